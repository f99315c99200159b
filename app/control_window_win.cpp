// The control window: the program's message hub.
#include "app/shell_win.h"
#include "settings/config_file.h"
#include "settings/records.h"

void ShowInterface(HWND window, bool openWindows) {
    if (openWindows)
        for (Channel& ch : g_app.channels) ch.showGrid = false;
    g_app.editMode = true;
    const int sel = g_app.selectedChannel;
    if (sel >= 0 && static_cast<size_t>(sel) < g_app.channels.size()) {
        HWND out = static_cast<HWND>(g_app.channels[static_cast<size_t>(sel)].outputWindow);
        if (out) SetWindowLongPtrW(out, GWL_EXSTYLE, GetWindowLongPtrW(out, GWL_EXSTYLE) & ~WS_EX_TRANSPARENT);
    }
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    if (openWindows) SaveSettings();
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != 0 && msg == g_msgShowInterface) {
        ShowInterface(hwnd, false);
        return 0;
    }
    if (msg != 0 && msg == g_msgOpenWindows) {
        ShowInterface(hwnd, true);
        return 0;
    }
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kCmdOpenPanel) ShowInterface(hwnd, false);
            if (LOWORD(wParam) == kCmdQuit) running = false;
            break;
        case WM_CLOSE:
            // Closing keeps the program running in the tray.
            ShowWindow(hwnd, SW_HIDE);
            g_app.editMode = false;
            SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            return 0;
        case WM_DESTROY:
            running = false;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
