// A settings document read aside from the live state, and swapped in only
// once it has read: the calibrator's reload and the import of a settings
// file share it, so that a broken file never tears down the running outputs.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/output_sync.h"
#include "settings/records.h"
#include "settings/settings_text.h"
#include "ui/language.h"

// What a settings document reads into, apart from the live state.
struct ScratchSettings {
    AppState app;
    bool simProjector = false;
    UiLanguage language{};
    int32_t nextChannelId = 1;
    SettingsLoadOutcome outcome = SettingsLoadOutcome::Failed;
};

// Reads the document into a scratch state; the live state (channels with
// their windows and targets included) is as it was afterwards, whatever the
// document holds. The scratch starts from the live options without channels,
// as a reload after emptying the channel list would.
ScratchSettings ParseSettingsAside(const std::string& text);
// The same with a document parsed beforehand (on a worker thread).
ScratchSettings ReadSettingsAside(const nlohmann::json& doc);

struct SettingsSwapSteps {
    OutputSyncSteps output;             // destroy every channel's output
    std::function<void()> syncOutputs;  // SyncChannelsWithMonitors
    std::function<void()> setupBlend;   // SetupBlendSurround
};

// The live channels' outputs torn down, the scratch made the live state,
// the outputs rebuilt by the reconciliation and the blend group set up.
void SwapInSettings(ScratchSettings&& scratch, const SettingsSwapSteps& steps);

// How many times a document was swapped in during this run: a window that
// works on a copy of the live state (the input-adjust window) starts again
// when it changes.
uint32_t SettingsLoadCount();
