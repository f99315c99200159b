// The control window: the program's message hub. The tray icon and its menu,
// the emergency hotkey, the hand-over messages of a second start, display
// changes with their debounced resync, the tray icon's theme, the swap chain
// size and closing to the tray all arrive here (the icon itself is
// tray_win.cpp's). The rules are
// control_rules.h and emergency_switch.h; this side does the window work.
#include <cstdio>
#include <cstring>

#include "app/control_rules.h"
#include "app/emergency_switch.h"
#include "app/frame_loop_win.h"
#include "app/frame_plan.h"
#include "app/modal_turns.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_list.h"
#include "imgui.h"
#include "render/blend_setup.h"
#include "render/renderer_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/records.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HWINEVENTHOOK foregroundHook = nullptr;
std::string g_displayTopologySignature;
ControlWindowSeams g_controlSeams;
// Explorer broadcasts this when it (re)starts; its tray then holds no icon of ours.
UINT g_msgTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

BOOL CALLBACK MonitorSignatureEnumProc(HMONITOR, HDC, LPRECT rect, LPARAM param) {
    AppendMonitorSignature(*reinterpret_cast<std::string*>(param), rect->left, rect->top, rect->right,
                           rect->bottom);
    return TRUE;
}

std::string BuildMonitorSignature() {
    std::string signature;
    EnumDisplayMonitors(nullptr, nullptr, MonitorSignatureEnumProc, reinterpret_cast<LPARAM>(&signature));
    return signature;
}

void CALLBACK ForegroundEventProc(HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
    DWORD pid = 0;
    if (hwnd) GetWindowThreadProcessId(hwnd, &pid);
    if (!hwnd || pid != GetCurrentProcessId()) keepOnTopRequested = true;
}

bool HasUndetectedDisplay() {
    std::vector<DisplayDeviceReport> devices;
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &dd, 0); ++i) {
        devices.push_back({(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0,
                           (dd.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0});
        dd = {};
        dd.cb = sizeof dd;
    }
    return DisplayLeftUndetected(devices, g_app.monitors.size());
}

void ShowInterface(HWND window, bool openWindows) {
    if (openWindows)
        for (Channel& ch : g_app.channels) ch.showGrid = false;
    g_app.editMode = true;
    ApplyOutputClickThrough();
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    if (openWindows) SaveSettings();
}

namespace {

EmergencySteps WindowEmergencySteps() {
    EmergencySteps s;
    s.hideOutput = [](Channel& ch) { ShowWindow(static_cast<HWND>(ch.outputWindow), SW_HIDE); };
    s.placeAndShowOutput = [](Channel& ch) {
        PlaceChannelOutputWindow(ch);
        ShowWindow(static_cast<HWND>(ch.outputWindow), SW_SHOW);
    };
    s.showControlWindow = [] {
        if (!mainWindow) return;
        ShowWindow(mainWindow, SW_SHOW);
        SetForegroundWindow(mainWindow);
    };
    s.setupBlendGroup = [] { SetupBlendSurround(); };
    s.save = [] { SaveSettings(); };
    // The one rule of which outputs take the mouse, as the frame loop applies it.
    s.clickThroughByMode = ApplyOutputClickThrough;
    return s;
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

void OnDisplayChange(HWND hwnd) {
    const std::string current = BuildMonitorSignature();
    if (!DisplayChangeIsReal(g_displayTopologySignature, current)) {
        Log("LOG", kDisplayChangeIgnoredLine);
        return;
    }
    Log("LOG", kDisplayChangeRealLine);
    displayChangePause = true;
    // Re-armed by every change of a burst: the resync runs once, after the last.
    KillTimer(hwnd, kDisplayResyncTimer);
    SetTimer(hwnd, kDisplayResyncTimer, kDisplayResyncDelayMs, nullptr);
}

void DisplayResync(HWND hwnd) {
    KillTimer(hwnd, kDisplayResyncTimer);
    RefreshMonitors();
    ResyncMonitorCaptures();
    SyncChannelsWithMonitors();
    displayChangePause = false;
    g_displayTopologySignature = BuildMonitorSignature();
    if (IsWindowVisible(hwnd)) {
        // Two size changes make the swap chain follow the new monitor layout.
        RECT r{};
        GetWindowRect(hwnd, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
        SetWindowPos(hwnd, nullptr, 0, 0, w, h + 1, flags);
        SetWindowPos(hwnd, nullptr, 0, 0, w, h, flags);
    }
    if (renderer)
        for (const TargetResize& t : ResyncTargetResizes(g_app.channels, g_app.monitors))
            renderer->ResizeProjectionTarget(t.target, t.width, t.height, true);
    Log("LOG", DisplayResyncLine(g_app.monitors.size()));
}

void SwapTrayIconForTheme() {
    if (!trayIcon.hWnd) return;
    if (HICON icon = LoadTrayIcon()) {
        trayIcon.hIcon = icon;
        Shell_NotifyIconW(NIM_MODIFY, &trayIcon);
    }
}

// The caption button under a press that has not been released yet (0: none).
uint32_t g_pressedCaptionButton = 0;

// A press on a caption button tracked without the system's loop (see
// CaptionButtonCommand): the press takes the mouse, and the frame loop runs on
// until the release. True when the message was the press's.
bool TrackCaptionButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCLBUTTONDOWN && IsCaptionButton(static_cast<uint32_t>(wParam))) {
        g_pressedCaptionButton = static_cast<uint32_t>(wParam);
        SetCapture(hwnd);
        return true;
    }
    if (!g_pressedCaptionButton) return false;
    if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) != hwnd) {
        g_pressedCaptionButton = 0;  // another window took the mouse: the press is void
        return false;
    }
    if (msg != WM_LBUTTONUP) return false;
    const uint32_t pressed = g_pressedCaptionButton;
    g_pressedCaptionButton = 0;
    ReleaseCapture();
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(hwnd, &at);
    const LPARAM screen = MAKELPARAM(at.x, at.y);
    const uint32_t released = static_cast<uint32_t>(DefWindowProcW(hwnd, WM_NCHITTEST, 0, screen));
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const CaptionButtonFacts facts{(style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
                                   IsZoomed(hwnd) != FALSE};
    if (const uint32_t command = CaptionButtonCommand(pressed, released, facts))
        SendMessageW(hwnd, WM_SYSCOMMAND, command, screen);
    return true;
}

// Closing keeps the program running in the tray.
LRESULT OnClose(HWND hwnd) {
    const ControlWindowSeams& seams = g_controlSeams;
    const bool noticeActive = seams.noticeActive && seams.noticeActive();
    const ControlClose action =
        DecideControlClose(noticeActive, seams.noticeCanClose && seams.noticeCanClose(),
                           seams.noticeLinkOpened && seams.noticeLinkOpened());
    if (action == ControlClose::Ignore) return 0;
    if (action == ControlClose::CloseNoticeThenHide && seams.closeNotice) seams.closeNotice();
    ShowWindow(hwnd, SW_HIDE);
    g_app.editMode = false;
    // The panel no longer runs to clear it each frame.
    editingBlendGroup = false;
    SetProjectionWindowsClickThrough(true);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return 0;
}

}  // namespace

void EmergencyDisable() { EmergencyDisable(WindowEmergencySteps()); }
void EmergencyRestore() { EmergencyRestore(WindowEmergencySteps()); }

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Before the panel's handler: the release ends a press the panel never saw.
    if (TrackCaptionButton(hwnd, msg, wParam, lParam)) return 0;
    if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wParam, lParam)) return 1;
    if (msg == WM_HOTKEY && wParam == kEmergencyHotkeyId) {
        EmergencyDisable();
        return 0;
    }
    if (msg != 0 && msg == g_msgShowInterface) {
        ShowInterface(hwnd, false);
        return 0;
    }
    if (msg != 0 && msg == g_msgOpenWindows) {
        ShowInterface(hwnd, true);
        return 0;
    }
    if (msg != 0 && msg == g_msgTaskbarCreated) {
        // A restarted Explorer has lost our icon: add it again.
        if (trayIcon.hWnd) AddTrayIcon();
        return 0;
    }
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kCmdOpenPanel) ShowInterface(hwnd, false);
            if (LOWORD(wParam) == kCmdQuit) {
                MarkQuitting();
                running = false;
            }
            break;
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            EnterModalLoop(hwnd);
            break;
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            LeaveModalLoop(hwnd);
            break;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The system may end the process as soon as this returns: what the
            // operator must not lose happens here, the rest after the loop.
            if (wParam) {
                BeginShutdown();
                running = false;
            }
            return 0;
        case WM_TIMER:
            if (wParam == kModalTurnTimer) {
                RunModalTurn();
                return 0;
            }
            if (wParam == kDisplayResyncTimer) DisplayResync(hwnd);
            if (wParam == kIdentifyTimer) {
                KillTimer(hwnd, kIdentifyTimer);
                DestroyIdentWindows();
            }
            break;
        case kTrayCallbackMessage:
            if (LOWORD(lParam) == WM_LBUTTONUP) ShowInterface(hwnd, false);
            if (LOWORD(lParam) == WM_RBUTTONUP) ShowTrayMenu(hwnd);
            break;
        case WM_DISPLAYCHANGE:
            OnDisplayChange(hwnd);
            break;
        case WM_DESTROY:
            RemoveTrayIcon();
            running = false;
            return 0;
        case WM_SIZE:
            if (renderer && wParam != SIZE_MINIMIZED && LOWORD(lParam) != 0 && HIWORD(lParam) != 0)
                renderer->ResizeMainSwapChain(LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_SETTINGCHANGE:
            if (lParam && std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0)
                SwapTrayIconForTheme();
            break;
        case WM_CLOSE:
            return OnClose(hwnd);
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
