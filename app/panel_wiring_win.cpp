#include "app/panel_wiring_win.h"

#include <atomic>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/calibrator_watch_win.h"
#include "app/frame_loop_win.h"
#include "app/output_windows_win.h"
#include "app/settings_transfer_win.h"
#include "app/shell_win.h"
#include "online/notice_win.h"
#include "online/update_win.h"
#include "remote/http_request.h"
#include "remote/phone_commands.h"
#include "remote/server_win.h"
#include "settings/paths.h"
#include "ui/input_adjust.h"
#include "ui/notice_html.h"
#include "ui/panel_main.h"
#include "ui/file_dialog_win.h"
#include "ui/panel_seams.h"
#include "ui/settings_popup.h"
#include "ui/tab_rules.h"
#include "ui/remote_modal.h"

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

namespace {

// The pairing dialog's adapter list. Asking Windows takes long on a PC with
// many adapters, so it is asked on a thread of its own when the dialog opens
// and every few seconds after; the frames show the last list. The state is
// never freed, so that a listing still under way at exit writes to live
// memory.
struct AdapterListCache {
    std::mutex mutex;
    std::vector<std::string> addresses;
    std::atomic<bool> listing{false};
    AdapterListSchedule schedule;  // main thread only
};
AdapterListCache& Adapters() {
    static AdapterListCache* cache = new AdapterListCache;
    return *cache;
}

std::vector<std::string> LanAddressesForDialog() {
    AdapterListCache& cache = Adapters();
    if (AdapterListDue(cache.schedule, GetTickCount64(), cache.listing)) {
        cache.listing = true;
        std::thread([&cache] {
            std::vector<std::string> list = ListLanIPv4();
            {
                std::lock_guard<std::mutex> lock(cache.mutex);
                cache.addresses = std::move(list);
            }
            cache.listing = false;
        }).detach();
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.addresses;
}

// The pairing dialog's view of the server. The url is made from the address
// list of the same frame, so both agree.
void InstallRemoteModalSeams() {
    RemoteModalSeams& r = g_remoteModalSeams;
    r.isRunning = IsRemoteRunning;
    r.start = [](int port) {
        char text[16] = {};
        const DWORD n = GetEnvironmentVariableA("OSTREL_REMOTE_PORT", text, sizeof text);
        StartRemoteServer(RemotePortSetting(n > 0 && n < sizeof text ? text : nullptr, port));
    };
    r.restart = RestartRemoteServer;
    r.facts = [] {
        RemoteModalFacts facts;
        facts.addresses = LanAddressesForDialog();
        facts.port = GetRemotePort();
        facts.code = GetPairingCode();
        facts.url = FormatRemoteUrl(facts.addresses.empty() ? "127.0.0.1" : facts.addresses.front(), facts.port,
                                    facts.code);
        facts.phoneSeen = PhoneSeenRecently();
        return facts;
    };
}

}  // namespace

void InstallMainPanel() {
    PanelSeams& s = g_panelSeams;
    s.drainRemoteCommands = [] {
        DrainRemoteCommands();
        FlushRemoteSave();  // the phone's throttled edits
    };
    // The phone's handlers are registered at start-up (InstallRemoteHandlers).
    s.watchCalibratorAndConfig = [] { WatchCalibratorAndConfig(); };
    s.updateOutputWindowStyles = [] { UpdateOutputWindowStyles(); };
    s.getServerNotice = [] {
        // The fetch writes every other field before it sets active: look at
        // them only while it is set.
        PanelNotice copy;
        const ServerNotice& notice = GetServerNotice();
        if (!notice.active.load(std::memory_order_acquire)) return copy;
        copy.active = true;
        copy.html = notice.html;
        copy.button1Show = notice.button1Show;
        copy.button1Label = notice.button1Label;
        copy.button1Action = notice.button1Action;
        copy.button2Show = notice.button2Show;
        copy.button2Label = notice.button2Label;
        copy.button2Action = notice.button2Action;
        copy.canClose = notice.canClose;
        copy.linkOpened = notice.linkOpened;
        return copy;
    };
    s.renderNoticeHtml = [](const std::string& html) { RenderNoticeHtml(html); };
    s.handleNoticeAction = [](const std::string& action) { HandleNoticeAction(action); };
    s.emergencyRestore = [] { EmergencyRestore(); };
    s.logoTexture = []() -> ImTextureID {
        return logoTexture ? static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(logoTexture.Get()))
                           : ImTextureID_Invalid;
    };
    s.isUpdateAvailable = IsUpdateAvailable;
    s.isDownloading = IsDownloading;
    s.getUpdateProgress = GetUpdateProgress;
    s.getLatestVersion = GetLatestVersion;
    s.startDownloadAndInstall = StartDownloadAndInstall;
    s.lastDownloadFailed = LastDownloadFailed;
    s.getUpdateStatusText = GetUpdateStatusText;
    s.drawSettingsPopup = &DrawSettingsPopup;
    s.startManualUpdateCheck = [] { StartUpdateCheck(true); };
    s.getUpdateState = [] { return static_cast<int32_t>(GetUpdateState()); };
    s.requestReset = [] { resetRequested = true; };
    s.exportSettingsFile = StartSettingsExport;
    s.importSettingsFile = StartSettingsImport;
    InstallRemoteModalSeams();
    s.drawRemoteControlModal = &DrawRemoteControlModal;
    s.openRemoteModal = [] { OpenRemoteControlModal(); };
    InstallInputAdjustFeeds();
    s.drawInputAdjustWindow = &DrawInputAdjustWindow;
    s.openInputAdjust = &OpenInputAdjust;
    s.showTrayBalloon = &ShowTrayBalloon;
    // Off the frame loop, as the notice's links are.
    s.openWebAddress = [](const char* address) { OpenWebAddress(address, SW_SHOWNORMAL); };
    // A closed file dialog's result is applied here, on the main thread,
    // whether or not the panel is drawn this turn.
    g_frameSeams.panelDuties = [] {
        PollFileDialogs();
        RunPanelDuties();
    };
    g_frameSeams.drawPanel = &DrawMainPanel;
    g_frameSeams.colourTestOn = [] { return colourTestOn; };
}
