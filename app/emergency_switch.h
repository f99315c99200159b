// The emergency switch (Ctrl+Alt+P): every output, capture and the blend
// group off at once, with what they were kept in memory for the restore.
// The window operations come in as steps from the Windows side, so that the
// switch runs over the records alone in the native tests. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "settings/records.h"

struct EmergencySavedChannel {
    int32_t channelId = 0;  // the restore finds its channel by id, not by position
    bool active = false;
    int32_t outputMonitor = 0;
    int32_t captureMonitor = 0;
    bool blendMember = false;
};

// What the switch saved, one entry per channel (memory only: the settings
// file holds the disabled state while the switch is in force).
extern std::vector<EmergencySavedChannel> emergencySaves;
extern bool emergencySavedBlendGroup;
// The switch is in force; the panel offers the restore.
extern bool emergencyActive;

struct EmergencySteps {
    std::function<void(Channel&)> hideOutput;
    // Placed on its output monitor and shown.
    std::function<void(Channel&)> placeAndShowOutput;
    std::function<void()> showControlWindow;  // shown and in front
    std::function<void()> setupBlendGroup;    // SetupBlendSurround
    std::function<void()> save;
    // Every output click-through, except the selected one's in edit mode.
    std::function<void()> clickThroughByMode;
};

inline constexpr char kEmergencyOnLine[] = "EMERGENCIA: captura/saida/blending DESATIVADOS (Ctrl+Alt+P)";
inline constexpr char kEmergencyKeptLine[] =
    "EMERGENCIA ja ativa: estado salvo anterior mantido para a restauracao";
inline constexpr char kEmergencyOffLine[] = "Emergencia desfeita: config restaurada.";
// Saves whose channel is gone (the list was reloaded or imported meanwhile).
inline constexpr char kEmergencyLostLine[] =
    " canal(is) salvo(s) pela emergencia nao existem mais - reative-os no painel";

// Saves each channel's state (unless the switch is in force already: a
// second press must not save the disabled state over the saved one), then
// turns every output, capture and the blend group off, leaves edit mode,
// shows the control window and saves the settings.
void EmergencyDisable(const EmergencySteps& steps);

// Puts the saved state back on the channels that still exist (by id), acquires
// their captures, shows the outputs that can open, sets the blend group up
// again when it was on, and saves.
void EmergencyRestore(const EmergencySteps& steps);
