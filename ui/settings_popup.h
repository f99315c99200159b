// The settings popup "SetupPopup": the phone remote's pairing dialog, the
// interface language, the manual update check, export and import of settings
// files and the reset of all settings.
// Main thread only; what it asks of the Windows side goes through g_panelSeams.
#pragma once

#include <string>

struct SettingsPopupState {
    std::string statusText;   // the last export or import result, kept for the run
    bool statusOk = true;
    bool resetConfirmShown = false;
};

extern SettingsPopupState g_settingsPopup;

// Draws the popup when it is open; every frame of the main window.
void DrawSettingsPopup();
