// The control panel's hook-up: the frame loop's panel hooks and what the panel
// asks of the Windows side (g_panelSeams). Start-up calls it once, after the
// tray icon is added and before the first turn of the frame loop.
#pragma once

#include <string>

void InstallMainPanel();

// The tray balloon of the control window's icon: information icon, no sound;
// the title is cut to 63 and the text to 255 UTF-16 units. False when there is
// no tray icon or the shell refused.
bool ShowTrayBalloon(const std::string& title, const std::string& text);
