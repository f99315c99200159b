#include "app/settings_swap.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "app/emergency_switch.h"

namespace {

uint32_t g_settingsLoads = 0;

ScratchSettings LoadAside(const std::function<SettingsLoadOutcome()>& load) {
    std::vector<Channel> liveChannels = std::move(g_app.channels);
    g_app.channels.clear();
    const AppState liveRest = g_app;
    const bool liveSim = simProjector;
    const UiLanguage liveLanguage = GetLanguage();
    const int32_t liveNextId = nextChannelId;

    ScratchSettings s;
    // Running out of memory on a large document fails the read; the live
    // state is put back below either way.
    try {
        s.outcome = load();
    } catch (const std::bad_alloc&) {
        s.outcome = SettingsLoadOutcome::Failed;
    }
    s.app = std::move(g_app);
    s.simProjector = simProjector;
    s.language = GetLanguage();
    s.nextChannelId = nextChannelId;

    g_app = liveRest;
    g_app.channels = std::move(liveChannels);
    simProjector = liveSim;
    SetLanguage(liveLanguage);
    nextChannelId = liveNextId;
    return s;
}

}  // namespace

uint32_t SettingsLoadCount() { return g_settingsLoads; }

ScratchSettings ParseSettingsAside(const std::string& text) {
    return LoadAside([&text] { return ApplySettingsText(text); });
}

ScratchSettings ReadSettingsAside(const nlohmann::json& doc) {
    return LoadAside([&doc] { return ApplySettingsDocument(doc); });
}

void SwapInSettings(ScratchSettings&& scratch, const SettingsSwapSteps& steps) {
    // The new channels get new ids: the emergency switch's saves find theirs
    // again by place, as the document lists them, before the reconciliation
    // moves any output.
    const EmergencyCarry emergency = CarryEmergencySaves(g_app.channels);
    for (Channel& ch : g_app.channels) DestroyChannelOutput(ch, steps.output);
    g_app.channels.clear();
    g_app = std::move(scratch.app);
    TakeEmergencySaves(emergency.saves);
    simProjector = scratch.simProjector;
    SetLanguage(scratch.language);
    nextChannelId = scratch.nextChannelId;
    g_app.selectedChannel = 0;
    ++g_settingsLoads;
    MarkPointListsRestructured();

    if (steps.syncOutputs) steps.syncOutputs();
    if (g_app.blendGroupEnabled && steps.setupBlend) steps.setupBlend();
    const int32_t count = static_cast<int32_t>(g_app.channels.size());
    if (g_app.selectedChannel >= count) g_app.selectedChannel = std::max(count - 1, 0);
}
