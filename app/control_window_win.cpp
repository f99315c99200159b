// The control window: the program's message hub (the tray icon is app/tray_win.cpp's).
#include <cstdio>
#include <cstring>

#include "app/frame_plan.h"
#include "app/shell_win.h"
#include "settings/config_file.h"
#include "settings/records.h"

HWINEVENTHOOK foregroundHook = nullptr;
std::string g_displayTopologySignature;

namespace {
BOOL CALLBACK AppendMonitorRect(HMONITOR, HDC, LPRECT rect, LPARAM param) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld,%ld;", static_cast<long>(rect->left), static_cast<long>(rect->top),
                  static_cast<long>(rect->right), static_cast<long>(rect->bottom));
    reinterpret_cast<std::string*>(param)->append(buf);
    return TRUE;
}

void ShowTrayMenu(HWND hwnd) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kCmdOpenPanel, L"Abrir Painel");
    AppendMenuW(menu, MF_STRING, kCmdQuit, L"Sair");
    POINT pt;
    GetCursorPos(&pt);
    SetForegroundWindow(hwnd);
    TrackPopupMenu(menu, TPM_BOTTOMALIGN, pt.x, pt.y, 0, hwnd, nullptr);
    DestroyMenu(menu);
}
}  // namespace

std::string DisplayTopologySignature() {
    std::string signature;
    EnumDisplayMonitors(nullptr, nullptr, AppendMonitorRect, reinterpret_cast<LPARAM>(&signature));
    return signature;
}

void CALLBACK ForegroundEventProc(HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
    DWORD pid = 0;
    if (hwnd) GetWindowThreadProcessId(hwnd, &pid);
    if (!hwnd || pid != GetCurrentProcessId()) keepOnTopRequested = true;
}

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
        case kTrayCallbackMessage:
            if (LOWORD(lParam) == WM_LBUTTONUP) ShowInterface(hwnd, false);
            if (LOWORD(lParam) == WM_RBUTTONUP) ShowTrayMenu(hwnd);
            break;
        case WM_SETTINGCHANGE:
            if (lParam && std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0 &&
                trayIcon.hWnd) {
                if (HICON icon = LoadTrayIcon()) {
                    trayIcon.hIcon = icon;
                    Shell_NotifyIconW(NIM_MODIFY, &trayIcon);
                }
            }
            break;
        case WM_CLOSE:
            // Closing keeps the program running in the tray.
            ShowWindow(hwnd, SW_HIDE);
            g_app.editMode = false;
            SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            return 0;
        case WM_DESTROY:
            RemoveTrayIcon();
            running = false;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
