// The tray icon: the program's one visible presence while the control window
// is hidden, and its balloon for what the operator must know at once.
#include <thread>

#include "app/shell_win.h"

NOTIFYICONDATAW trayIcon{};

bool IsSystemLightTheme() {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return false;
    return value != 0;
}

HICON LoadTrayIcon() {
    const int id = IsSystemLightTheme() ? 101 : 102;
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED));
}

void AddTrayIcon() {
    trayIcon = {};
    trayIcon.cbSize = sizeof(NOTIFYICONDATAW);
    trayIcon.hWnd = mainWindow;
    trayIcon.uID = 1;
    trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon.uCallbackMessage = kTrayCallbackMessage;
    trayIcon.hIcon = LoadTrayIcon();
    if (!trayIcon.hIcon) trayIcon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wcsncpy(trayIcon.szTip, L"Ostrel Dareda Pro", 127);
    Shell_NotifyIconW(NIM_ADD, &trayIcon);
}

void RemoveTrayIcon() {
    if (trayIcon.hWnd) Shell_NotifyIconW(NIM_DELETE, &trayIcon);
    trayIcon.hWnd = nullptr;
}

void TellOperatorDeviceLost() {
    static constexpr wchar_t kTitle[] = L"Ostrel Dareda - placa de video perdida";
    static constexpr wchar_t kText[] =
        L"A placa de video foi perdida varias vezes seguidas e a projecao parou. O programa tenta "
        L"relancar sozinho em alguns minutos; se nao voltar, reinicie o computador.";
    if (trayIcon.hWnd) {
        NOTIFYICONDATAW balloon = trayIcon;
        balloon.uFlags = NIF_INFO;
        balloon.dwInfoFlags = NIIF_WARNING;
        wcsncpy(balloon.szInfoTitle, kTitle, 63);
        wcsncpy(balloon.szInfo, kText, 255);
        if (Shell_NotifyIconW(NIM_MODIFY, &balloon)) return;
    }
    // No tray to show it: a message box of its own, so that the loop runs on
    // (and may relaunch later) while it waits for the operator.
    std::thread([] { MessageBoxW(nullptr, kText, kTitle, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND); })
        .detach();
}
