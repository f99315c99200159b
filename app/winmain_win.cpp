// The entry point: single instance, start-up, the loop and shutdown.
#include <cstring>
#include <vector>

#include "app/edit_rules.h"
#include "app/frame_loop_win.h"
#include "app/output_windows_win.h"
#include "app/relaunch_plan.h"
#include "app/panel_wiring_win.h"
#include "app/shell_win.h"
#include "capture/camera_mf_win.h"
#include "capture/capture_engine_win.h"
#include "capture/media_reader_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "capture/ndi_win.h"
#include "capture/sibling_frame_win.h"
#include "capture/source_upkeep.h"
#include "capture/still_images_win.h"
#include "capture/stream_mf_win.h"
#include "capture/spout_win.h"
#include "online/telemetry_win.h"
#include "online/notice_win.h"
#include "online/online_wiring_win.h"
#include "online/service_host_win.h"
#include "online/update_win.h"
#include "render/blend_setup.h"
#include "render/render_rules.h"
#include "render/renderer_win.h"
#include "remote/http_request.h"
#include "remote/phone_commands.h"
#include "remote/server_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/records.h"
#include "ui/language.h"
#include "ui/panel_seams.h"
#include "ui/widgets.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;
Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> logoTexture;
UINT g_msgOpenWindows = RegisterWindowMessageW(kMsgOpenWindowsName);
UINT g_msgShowInterface = RegisterWindowMessageW(kMsgShowInterfaceName);

namespace {

void SetPerMonitorDpiAwareness() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto fn = user32 ? reinterpret_cast<SetContextFn>(
                           reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                     : nullptr;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (fn) fn(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
}

// How long a start waits for a quitting instance to end: its shutdown joins
// workers for a few seconds at most.
constexpr DWORD kQuitWaitMs = 20000;

// A second start hands its request to the running instance and ends. While
// that instance quits, its loop takes no message any more: the start waits
// for the instance's mutex and then runs as the first instance (*afterQuit),
// or says that it could not.
bool HandOverToRunningInstance(bool openWindows, bool* afterQuit) {
    instanceMutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
    if (!InstanceMutexMeansSecondStart(instanceMutex != nullptr, GetLastError())) return false;
    std::vector<HWND> windows;
    std::vector<bool> quitting;
    for (HWND w = FindWindowExW(nullptr, nullptr, kControlClass, nullptr); w;
         w = FindWindowExW(nullptr, w, kControlClass, nullptr)) {
        windows.push_back(w);
        quitting.push_back(GetPropW(w, kQuittingProperty) != nullptr);
    }
    const int32_t picked = PickHandOverWindow(quitting);
    HWND other = picked < 0 ? nullptr : windows[static_cast<size_t>(picked)];
    if (other && quitting[static_cast<size_t>(picked)] && instanceMutex) {
        const DWORD waited = WaitForSingleObject(instanceMutex, kQuitWaitMs);
        // An instance that ended without releasing the mutex leaves it abandoned, and ours.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            *afterQuit = true;
            return false;
        }
        MessageBoxW(nullptr,
                    L"O Ostrel Dareda ainda esta encerrando a instancia anterior. Abra o programa de novo em "
                    L"alguns segundos.",
                    L"Ostrel Dareda", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    } else if (other) {
        AllowSetForegroundWindow(ASFW_ANY);
        PostMessageW(other, openWindows ? g_msgOpenWindows : g_msgShowInterface, 0, 0);
        SetForegroundWindow(other);
    }
    if (instanceMutex) CloseHandle(instanceMutex);
    instanceMutex = nullptr;
    return true;
}

// The installer leaves this file to turn start with Windows on once.
void HonourStartupPending() {
    HANDLE f = CreateFileW(L"startup_pending.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    CloseHandle(f);
    SetStartWithWindows(true);
    g_app.startWithWindows = true;
    SaveSettings();
    DeleteFileW(L"startup_pending.txt");
    Log("INFO", "startup_pending.txt detectado: registro de startup criado para usuario atual");
}

bool CreateControlWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = appInstance;
    wc.hIcon = LoadIconW(appInstance, MAKEINTRESOURCEW(101));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kControlClass;
    RegisterClassExW(&wc);
    const std::wstring title = std::wstring(L"Ostrel Dareda ") + kVersionText + L" [BLENDING]";
    mainWindow = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_TOPMOST, kControlClass, title.c_str(),
                                 WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 100, 100, 480, 600, nullptr, nullptr,
                                 appInstance, nullptr);
    return mainWindow != nullptr;
}

// The grid overlay image (PNG, else JPEG, else the procedural grid) and the logo.
void LoadImages() {
    Log("LOG", "Tentando carregar gradil: assets/gradil.png");
    gridTexture.Reset();
    if (FAILED(renderer->LoadTextureFromFile(L"assets/gradil.png", gridTexture.GetAddressOf(), 0))) {
        Log("LOG", "Tentando fallback: assets/gradil.jpg");
        renderer->LoadTextureFromFile(L"assets/gradil.jpg", gridTexture.GetAddressOf(), 0);
    }
    logoTexture.Reset();
    renderer->LoadTextureFromFile(L"assets/logo.png", logoTexture.GetAddressOf(), 380);
    if (!gridTexture) {
        Log("LOG", "Usando gradil procedural (fallback final)");
        renderer->CreateProceduralGridTexture(gridTexture.GetAddressOf());
    }
}

void DestroyRenderer() {
    InstallCaptureEngines(nullptr);
    SetOutputRenderer(nullptr);
    gridTexture.Reset();
    logoTexture.Reset();
    delete renderer;
    renderer = nullptr;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const bool openWindows = std::strstr(GetCommandLineA(), "-open_windows") != nullptr;
    bool afterQuit = false;
    if (HandOverToRunningInstance(openWindows, &afterQuit)) return 0;

    UseFileLog();
    Log("INFO", "Ostrel Dareda " + WideToUtf8(kVersionText) + " iniciado");
    appInstance = instance;
    SetPerMonitorDpiAwareness();

    const std::wstring modulePath = ModulePath();
    const std::wstring folder = FolderOf(modulePath);
    if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
    WriteInstallRecord(modulePath);

    RefreshMonitors();
    g_displayTopologySignature = BuildMonitorSignature();
    WarnOldWindows();
    SetLanguage(DetectUiLanguage());
    LoadSettings();
    ResumeEmergencyAfterRelaunch();
    SetPanelSaveFunction(&SaveSettings);
    InstallWindowsPanelSeams();
    g_app.startWithWindows = IsStartWithWindowsEnabled();
    LoadServiceHostSetting();
    WireOnlineServices();
    TelemetryStart();
    StartUpdateCheck(false);
    HonourStartupPending();
    if (g_app.startWithWindows) SetStartWithWindows(true);
    if (g_app.channels.empty()) {
        Channel ch = NewChannel();
        DefaultChannelMonitors(ch.captureMonitor, ch.outputMonitor);
        g_app.channels.push_back(std::move(ch));
    }

    if (!CreateControlWindow()) {
        Log("ERROR", "Nao foi possivel criar a janela de controle");
        TelemetryStop();
        ReleaseInstanceMutex();
        return 0;
    }
    StartNoticeFetch(mainWindow);
    g_controlSeams.noticeActive = IsNoticeActive;
    g_controlSeams.noticeCanClose = NoticeCanClose;
    g_controlSeams.noticeLinkOpened = NoticeLinkOpened;
    g_controlSeams.closeNotice = CloseNotice;
    g_frameSeams.noticeActive = IsNoticeActive;
    g_panelSeams.openNoticeAddress = OpenNoticeAddress;
    g_panelSeams.markNoticeLinkOpened = MarkNoticeLinkOpened;
    if (!RegisterHotKey(mainWindow, kEmergencyHotkeyId, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'P'))
        Log("WARN", "Nao foi possivel registrar o atalho de emergencia Ctrl+Alt+P");
    RegisterProjectionClass(appInstance);
    g_app.channels[0].outputWindow = CreateProjectionWindow();

    renderer = new Renderer();
    const HRESULT initResult =
        renderer->InitD3D(mainWindow, static_cast<HWND>(g_app.channels[0].outputWindow), g_app.adapterIdx);
    if (FAILED(initResult)) {
        // Without a device no turn of the frame loop can run.
        Log("ERROR", "Renderizador indisponivel (HRESULT=" + HresultHex(initResult) + ") - encerrando.");
        DestroyRenderer();
        UnregisterHotKey(mainWindow, kEmergencyHotkeyId);
        TelemetryStop();
        ReleaseInstanceMutex();
        return 0;
    }
    SetOutputRenderer(renderer);
    InstallCaptureEngines(renderer);
    StartFirstChannel();
    SyncChannelsWithMonitors();
    if (g_app.blendGroupEnabled) SetupBlendSurround();
    LoadImages();

    AddTrayIcon();
    ShowWindow(mainWindow, SW_HIDE);
    // A start that waited for a quitting instance does what its hand-over would have done.
    if (openWindows || afterQuit) ShowInterface(mainWindow, openWindows);
    foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, ForegroundEventProc, 0,
                                     0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    g_frameSeams.keepOnTop = KeepProjectionOnTop;
    g_frameSeams.siblingFrame = GetTaviroTexture;  // its reader starts at the loop's first poll
    g_frameSeams.camera = GetCameraTexture;        // each camera's and stream's worker starts at its first use
    g_frameSeams.network = GetNetworkTexture;
    g_frameSeams.sourceUpkeep = RunProcessSourceUpkeep;  // and stops once no source shows it
    g_frameSeams.ndi = GetNdiTexture;              // the runtime loads at the first NDI source, if present
    g_frameSeams.spout = GetSpoutTexture;
    g_frameSeams.blendPhoto = GetBlendPhoto;
    g_frameSeams.testPattern = GetTestPatternTexture;
    g_frameSeams.editInput = HandleProjectionEditInput;
    g_frameSeams.activeBlendWindow = []() -> const Source* { return ActiveBlendWindow(); };
    g_frameSeams.projectionTick = ProjectionTimeTick;
    // The phone's commands run from the first turn on (the panel's duties drain
    // them every turn); the server itself starts when the pairing dialog first opens.
    InstallRemoteHandlers();
    InstallMainPanel();

    while (running && RunFrameTurn()) {
    }

    // Shutdown: first what the operator sees (the outputs and the tray icon
    // gone) and the unsaved settings, then the joins: the sibling reader, the
    // media workers, the telemetry's last batch and the phone server.
    BeginShutdown();
    StopTaviroReader();
    StopMediaWorkers(kMediaStopTimeoutMs);
    TelemetryStop();
    ShutdownFrameLoop();
    StopRemoteServer();
    if (foregroundHook) UnhookWinEvent(foregroundHook);
    foregroundHook = nullptr;
    for (Channel& ch : g_app.channels) ch.capture = nullptr;
    ReleaseAllMonitorCaptures();
    ReleaseStillImages();
    RemoveTrayIcon();
    DestroyRenderer();
    ReleaseInstanceMutex();
    return 0;
}
