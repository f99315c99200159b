// The part of the shutdown that comes before every join (see BeginShutdown).
#include "app/shell_win.h"
#include "settings/config_file.h"
#include "settings/records.h"

void MarkQuitting() {
    if (mainWindow) SetPropW(mainWindow, kQuittingProperty, reinterpret_cast<HANDLE>(1));
}

void BeginShutdown() {
    MarkQuitting();
    // The projectors first: they are what the audience sees.
    for (const Channel& ch : g_app.channels)
        if (ch.outputWindow) ShowWindow(static_cast<HWND>(ch.outputWindow), SW_HIDE);
    if (mainWindow) ShowWindow(mainWindow, SW_HIDE);
    DestroyIdentWindows();
    RemoveTrayIcon();
    if (instanceMutex) SaveUnsavedSettings();
}
