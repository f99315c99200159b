// The Windows side of the panel's seams that exist today: the shell's
// pop-ups and start-up record, and the output windows. The other entries
// stay null until their units are in.
#include "ui/panel_seams.h"

#include <windows.h>

#include "app/output_windows_win.h"
#include "app/shell_win.h"

void InstallWindowsPanelSeams() {
    PanelSeams& s = g_panelSeams;
    s.identifyMonitors = IdentifyMonitors;
    s.hasUndetectedDisplay = HasUndetectedDisplay;
    s.captureExclusionSupported = IsWindows10Build19041OrLater;
    s.hideOutputWindow = [](Channel& ch) { ShowWindow(static_cast<HWND>(ch.outputWindow), SW_HIDE); };
    s.showOutputWindow = [](Channel& ch) {
        PlaceChannelOutputWindow(ch);
        const HWND window = static_cast<HWND>(ch.outputWindow);
        ShowWindow(window, SW_SHOW);
        if (g_app.editMode) SetClickThrough(window, false);
    };
    s.setClickThrough = [](void* window, bool on) { SetClickThrough(static_cast<HWND>(window), on); };
    s.setProjectionWindowsClickThrough = SetProjectionWindowsClickThrough;
    s.setStartWithWindows = SetStartWithWindows;
    s.hideControlWindow = [] {
        SetWindowPos(mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowWindow(mainWindow, SW_HIDE);
    };
}
