#include "app/emergency_switch.h"

#include <algorithm>
#include <string>

#include "capture/monitor_capture_map.h"
#include "settings/log.h"

std::vector<EmergencySavedChannel> emergencySaves;
bool emergencySavedBlendGroup = false;
bool emergencyActive = false;

void EmergencyDisable(const EmergencySteps& steps) {
    const bool keepSaves = emergencyActive;
    if (!keepSaves) {
        emergencySaves.clear();
        emergencySavedBlendGroup = g_app.blendGroupEnabled;
    }
    for (Channel& ch : g_app.channels) {
        if (!keepSaves)
            emergencySaves.push_back({ch.id, ch.active, ch.outputMonitor, ch.captureMonitor, ch.blendMember});
        ch.outputReady = false;
        ch.active = false;
        ch.blendMember = false;
        ReleaseMonitorCapture(ch);
        if (ch.outputWindow) steps.hideOutput(ch);
    }
    g_app.blendGroupEnabled = false;
    g_app.editMode = false;
    steps.clickThroughByMode();
    emergencyActive = true;
    steps.showControlWindow();
    steps.save();
    Log("WARN", kEmergencyOnLine);
    if (keepSaves) Log("WARN", kEmergencyKeptLine);
}

void EmergencyRestore(const EmergencySteps& steps) {
    g_app.blendGroupEnabled = emergencySavedBlendGroup;
    size_t lost = 0;
    for (const EmergencySavedChannel& saved : emergencySaves) {
        const auto it = std::find_if(g_app.channels.begin(), g_app.channels.end(),
                                     [&](const Channel& c) { return c.id == saved.channelId; });
        if (it == g_app.channels.end()) {
            ++lost;
            continue;
        }
        Channel& ch = *it;
        ch.active = saved.active;
        ch.outputMonitor = saved.outputMonitor;
        ch.captureMonitor = saved.captureMonitor;
        ch.blendMember = saved.blendMember;
        if (ch.captureMonitor >= 0) ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
        ch.outputReady = ch.active && CanOpenOutput(ch);
        if (ch.outputReady && ch.outputWindow) steps.placeAndShowOutput(ch);
    }
    // A window hidden while it took the mouse would come back blocking it.
    steps.clickThroughByMode();
    if (g_app.blendGroupEnabled) steps.setupBlendGroup();
    emergencyActive = false;
    steps.save();
    Log("INFO", kEmergencyOffLine);
    if (lost > 0) Log("WARN", std::to_string(lost) + kEmergencyLostLine);
}
