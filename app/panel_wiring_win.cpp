#include "app/panel_wiring_win.h"

#include <cwchar>

#include "app/frame_loop_win.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "remote/http_request.h"
#include "settings/paths.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"

bool ShowTrayBalloon(const std::string& title, const std::string& text) {
    if (!trayIcon.hWnd) return false;
    NOTIFYICONDATAW balloon = trayIcon;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    const std::wstring wideTitle = Utf8ToWide(title), wideText = Utf8ToWide(text);
    wcsncpy(balloon.szInfoTitle, wideTitle.c_str(), 63);
    balloon.szInfoTitle[63] = L'\0';
    wcsncpy(balloon.szInfo, wideText.c_str(), 255);
    balloon.szInfo[255] = L'\0';
    return Shell_NotifyIconW(NIM_MODIFY, &balloon) != FALSE;
}

void InstallMainPanel() {
    PanelSeams& s = g_panelSeams;
    s.drainRemoteCommands = [] { DrainRemoteCommands(); };
    // Place of SetRemoteHandlers(HandleRemoteCommand, BuildRemoteStateJson),
    // once the phone's command handler is in.
    // Place of WatchCalibratorAndConfig, once the calibrator watch is in.
    s.updateOutputWindowStyles = [] { UpdateOutputWindowStyles(); };
    // Place of GetServerNotice, RenderNoticeHtml and HandleNoticeAction, once
    // the notice units are in; until then no notice is ever active.
    s.emergencyRestore = [] { EmergencyRestore(); };
    s.logoTexture = []() -> ImTextureID {
        return logoTexture ? static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(logoTexture.Get()))
                           : ImTextureID_Invalid;
    };
    // Place of the updater's getters and StartDownloadAndInstall, the settings
    // popup, the pairing dialog and the input-adjust window, once they are in.
    s.showTrayBalloon = &ShowTrayBalloon;
    s.openWebAddress = [](const char* address) {
        ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
    };
    g_frameSeams.panelDuties = &RunPanelDuties;
    g_frameSeams.drawPanel = &DrawMainPanel;
}
