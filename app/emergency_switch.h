// The emergency switch (Ctrl+Alt+P): every output, capture and the blend
// group off at once, with what they were kept in memory for the restore.
// The window operations come in as steps from the Windows side, so that the
// switch runs over the records alone in the native tests. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/records.h"

struct EmergencySavedChannel {
    // The restore finds its channel by id, not by position. Ids are never
    // negative: kNoEmergencyChannel marks a save whose channel was not found again.
    int32_t channelId = 0;
    bool active = false;
    int32_t outputMonitor = 0;
    int32_t captureMonitor = 0;
    bool blendMember = false;
};

// What the switch saved, one entry per channel (not in the settings file,
// which holds the disabled state while the switch is in force; a device-loss
// relaunch hands them over in a side file, below).
extern std::vector<EmergencySavedChannel> emergencySaves;
extern bool emergencySavedBlendGroup;
// The switch is in force; the panel offers the restore.
extern bool emergencyActive;
// A relaunch handed saves over that could not be read back: the channels
// stay off and nothing can restore them, so the panel says so until dismissed.
extern bool emergencyCarryLost;

inline constexpr int32_t kNoEmergencyChannel = -1;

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
inline constexpr char kEmergencyLostPanelText[] =
    " canal(is) salvo(s) nao existe(m) mais na lista: o botao abaixo nao o(s) reativa - reative-o(s) a mao.";
inline constexpr char kEmergencyResumedLine[] =
    "EMERGENCIA mantida apos o relancamento: a restauracao continua disponivel no painel";
inline constexpr char kEmergencyCarryLostPanelText[] =
    "EMERGÊNCIA: o estado salvo antes do relançamento não pôde ser lido. Os canais continuam desativados e "
    "não há como restaurá-los automaticamente: reative-os no painel.";
inline constexpr char kEmergencyFileIgnoredLine[] =
    "emergencia.json ilegivel ou grande demais - ignorado (os canais ficam desativados)";

// The saves outlive the channel ids, which are new after every load of the
// settings: a reload or an import swaps the channel list, and a relaunch
// after a lost graphics device loads it again. What survives both is the
// channel's position in the list and the output monitor the settings hold
// for it, so the saves travel keyed by those two.
struct EmergencyCarriedSave {
    int32_t index = -1;         // -1: its channel was gone already
    int32_t listedOutput = 0;   // that channel's outputMonitor when carried
    EmergencySavedChannel saved;
};

struct EmergencyCarry {
    bool blendGroup = false;
    std::vector<EmergencyCarriedSave> saves;
};

// The side file in the application-data folder that holds the saves while
// the program relaunches itself, read once and deleted by the next start.
inline constexpr char kEmergencyCarryFile[] = "emergencia.json";
inline constexpr size_t kEmergencyCarryMaxBytes = 65536;

// The current saves keyed by their channels' places in `channels`.
EmergencyCarry CarryEmergencySaves(const std::vector<Channel>& channels);
// The carried saves put back against g_app.channels: each to the channel at
// its index when that channel still lists the same output monitor, the rest
// kept unmatched (kNoEmergencyChannel), so that the panel can say so.
void TakeEmergencySaves(const std::vector<EmergencyCarriedSave>& saves);
// How many saves have no channel in g_app.channels.
size_t UnmatchedEmergencySaves();

std::string FormatEmergencyCarry(const EmergencyCarry& carry);
// False for a text over kEmergencyCarryMaxBytes, one that is not the
// formatted object (a key missing or of another type, a number outside
// int32, an index below -1 or given twice).
bool ParseEmergencyCarry(const std::string& text, EmergencyCarry& out);

// At start, the side file's text against the channels just loaded: the switch is in force again with its
// saves, so the panel offers the restore. Logs either way; for a text that
// does not parse, false and only emergencyCarryLost set.
bool ResumeEmergencyFromCarry(const std::string& text);

// Saves each channel's state (unless the switch is in force already: a
// second press must not save the disabled state over the saved one), then
// turns every output, capture and the blend group off, leaves edit mode,
// shows the control window and saves the settings.
void EmergencyDisable(const EmergencySteps& steps);

// Puts the saved state back on the channels that still exist (by id), acquires
// their captures, shows the outputs that can open, sets the blend group up
// again when it was on, and saves.
void EmergencyRestore(const EmergencySteps& steps);
