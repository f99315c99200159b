#include "app/output_windows_win.h"

#include <vector>

#include "app/edit_rules.h"
#include "app/shell_win.h"
#include "capture/monitor_capture_map.h"
#include "render/renderer_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"

namespace {

Renderer* g_outputRenderer = nullptr;
ProjectionInputHook g_inputHook = nullptr;
uint64_t lastKeepOnTop = 0;

constexpr DWORD kOverlappedBits = WS_OVERLAPPEDWINDOW;

HWND WindowOf(const Channel& ch) { return static_cast<HWND>(ch.outputWindow); }

// Capture exclusion needs Windows 10 2004; where the call is missing or
// refused, the window is simply seen by screen capture.
void ExcludeFromCapture(HWND window) {
    using AffinityFn = BOOL(WINAPI*)(HWND, DWORD);
    static const AffinityFn fn = reinterpret_cast<AffinityFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowDisplayAffinity")));
    if (fn) fn(window, WDA_EXCLUDEFROMCAPTURE);
}

bool SetExStyle(HWND window, LONG_PTR exStyle) {
    const LONG_PTR old = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (old == exStyle) return false;
    SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle);
    return true;
}

// The control window of this process.
HWND ControlWindow() {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, kControlClass, nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

ScreenRect ToScreenRect(const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; }

// False when the double-click is not for editing (outside edit mode, or on
// another channel's output).
bool InsertCornerFromDoubleClick(HWND window, LPARAM lParam) {
    const int32_t index = FindChannelByWindow(window);
    if (!g_app.editMode || index < 0 || index != g_app.selectedChannel) return false;
    RECT client{};
    GetClientRect(window, &client);
    const float w = static_cast<float>(client.right - client.left);
    const float h = static_cast<float>(client.bottom - client.top);
    if (!(w > 0.0f) || !(h > 0.0f)) return true;
    const float px = static_cast<float>(static_cast<short>(LOWORD(lParam)));
    const float py = static_cast<float>(static_cast<short>(HIWORD(lParam)));
    if (InsertCornerAtClick(g_app.channels[static_cast<size_t>(index)], px, py, w, h) >= 0) SaveSettings();
    return true;
}

void OpenPanelOnOutput(HWND window) {
    const int32_t index = FindChannelByWindow(window);
    if (index >= 0) g_app.selectedChannel = index;
    g_app.editMode = true;
    ApplyOutputClickThrough();
    if (HWND control = ControlWindow()) {
        SetWindowPos(control, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowWindow(control, SW_SHOW);
        SetForegroundWindow(control);
    }
}

}  // namespace

void SetOutputRenderer(Renderer* renderer) { g_outputRenderer = renderer; }
Renderer* OutputRenderer() { return g_outputRenderer; }

void SetProjectionInputHook(ProjectionInputHook hook) { g_inputHook = hook; }

bool RegisterProjectionClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC | CS_DBLCLKS;
    wc.lpfnWndProc = ProjectionWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kProjectionClass;
    if (RegisterClassExW(&wc)) return true;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateProjectionWindow() {
    HWND w = CreateWindowExW(kProjectionExStyle, kProjectionClass, kProjectionWindowTitle, WS_POPUP, 0, 0, 800, 600,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!w) return nullptr;
    SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA);
    ExcludeFromCapture(w);
    return w;
}

void EnsureProjectionWindow(Channel& ch) {
    if (!ch.outputWindow) {
        HWND w = CreateProjectionWindow();
        if (!w) return;
        ch.outputWindow = w;
        if (ch.captureMonitor >= 0 && !ch.capture) ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
    }
    // Also for a window whose target could not be made before.
    if (g_outputRenderer && ch.projectionTarget < 0)
        ch.projectionTarget = g_outputRenderer->AddProjectionTarget(WindowOf(ch));
}

void PlaceChannelOutputWindow(Channel& ch) {
    HWND w = WindowOf(ch);
    if (!w) return;
    const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    const bool captioned = (style & WS_CAPTION) == WS_CAPTION;
    if (simProjector) {
        if (!captioned) {
            SetWindowLongPtrW(w, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | kOverlappedBits);
            int32_t index = -1;
            for (size_t i = 0; i < g_app.channels.size(); ++i)
                if (&g_app.channels[i] == &ch) index = static_cast<int32_t>(i);
            const int32_t slot = SimulatedOutputSlot(index);
            SetWindowTextW(w, Utf8ToWide(SimulatedOutputTitle(slot)).c_str());
            const int32_t pos = SimulatedOutputPosition(slot);
            SetWindowPos(w, HWND_NOTOPMOST, pos, pos, kSimulatedOutputWidth, kSimulatedOutputHeight,
                         SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
        }
        RECT client{};
        GetClientRect(w, &client);
        if (g_outputRenderer && ch.projectionTarget >= 0 && client.right >= 1 && client.bottom >= 1)
            g_outputRenderer->ResizeProjectionTarget(ch.projectionTarget, client.right, client.bottom, false);
        return;
    }
    if (captioned) {
        SetWindowLongPtrW(w, GWL_STYLE, (style & ~static_cast<LONG_PTR>(kOverlappedBits)) | WS_POPUP);
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    if (!ValidMonitorIndex(ch.outputMonitor)) return;
    const Monitor& m = g_app.monitors[static_cast<size_t>(ch.outputMonitor)];
    SetWindowPos(w, HWND_TOPMOST, m.left, m.top, m.Width(), m.Height(), SWP_NOACTIVATE);
    if (g_outputRenderer && ch.projectionTarget >= 0)
        g_outputRenderer->ResizeProjectionTarget(ch.projectionTarget, m.Width(), m.Height(), false);
}

void StartFirstChannel() {
    Channel& ch = g_app.channels[0];
    HWND window = static_cast<HWND>(ch.outputWindow);
    ch.projectionTarget = g_outputRenderer && g_outputRenderer->TargetCount() > 0 ? 0 : -1;
    ch.outputReady = CanOpenOutput(ch);
    if (ch.captureMonitor >= 0) ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
    if (ch.outputReady && ch.projectionTarget >= 0) {
        PlaceChannelOutputWindow(ch);
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
        ShowWindow(window, SW_SHOW);
    } else {
        ShowWindow(window, SW_HIDE);
        if (!ch.outputReady) Log("LOG", "Iniciado sem projetor. Aguardando monitor secundario.");
    }
}

OutputSyncSteps RealOutputSyncSteps() {
    OutputSyncSteps s;
    s.removeTarget = [](int32_t index) {
        if (g_outputRenderer) g_outputRenderer->RemoveProjectionTarget(index);
    };
    s.destroyWindow = [](void* window) {
        if (window) DestroyWindow(static_cast<HWND>(window));
    };
    s.createOutput = [](Channel& ch) {
        EnsureProjectionWindow(ch);
        PlaceChannelOutputWindow(ch);
        SetClickThrough(WindowOf(ch), true);
    };
    s.showOutput = [](Channel& ch, bool show) {
        HWND w = WindowOf(ch);
        if (!w) return;
        if (show) {
            PlaceChannelOutputWindow(ch);
            ShowWindow(w, SW_SHOW);
        } else {
            ShowWindow(w, SW_HIDE);
        }
    };
    s.save = [] { SaveSettings(); };
    return s;
}

void DestroyChannelOutput(Channel& ch) { DestroyChannelOutput(ch, RealOutputSyncSteps()); }

void SyncChannelsWithMonitors() {
    if (!g_outputRenderer) return;
    SyncChannelsWithMonitors(RealOutputSyncSteps());
}

void SetClickThrough(HWND window, bool on) {
    if (!window) return;
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    SetExStyle(window, on ? (ex | WS_EX_TRANSPARENT) : (ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)));
}

void SetProjectionWindowsClickThrough(bool on) {
    for (Channel& ch : g_app.channels) SetClickThrough(WindowOf(ch), on);
}

void ApplyOutputClickThrough() {
    for (Channel& ch : g_app.channels) SetClickThrough(WindowOf(ch), OutputClickThrough(ch));
}

void UpdateOutputWindowStyles() {
    if (simProjector) return;
    const bool antiFlicker = g_app.antiFlicker && !g_app.editMode;
    for (Channel& ch : g_app.channels) {
        HWND w = WindowOf(ch);
        if (!w) continue;
        const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
        const bool layered = (ex & WS_EX_LAYERED) != 0;
        bool changed = false;
        if (antiFlicker && layered) {
            changed = SetExStyle(w, ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
        } else if (!antiFlicker && !layered) {
            changed = SetExStyle(w, ex | WS_EX_LAYERED);
            SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA);
        }
        if (changed)
            SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

void KeepProjectionOnTop() {
    if (!KeepOnTopDue(lastKeepOnTop, GetTickCount64())) return;
    const DWORD self = GetCurrentProcessId();
    std::vector<WindowAbove> above;
    for (Channel& ch : g_app.channels) {
        HWND w = WindowOf(ch);
        if (!w || !ch.outputReady || !IsWindowVisible(w)) continue;
        RECT r{};
        if (!GetWindowRect(w, &r)) continue;
        const ScreenRect output = ToScreenRect(r);
        above.clear();
        // A simulated projector needs no look at the windows above it.
        for (HWND a = simProjector ? nullptr : GetWindow(w, GW_HWNDPREV); a; a = GetWindow(a, GW_HWNDPREV)) {
            WindowAbove facts;
            RECT ar{};
            if (!GetWindowRect(a, &ar)) continue;
            facts.rect = ToScreenRect(ar);
            facts.visible = IsWindowVisible(a) != FALSE;
            DWORD pid = 0;
            GetWindowThreadProcessId(a, &pid);
            facts.ownProcess = pid == self;
            facts.clickThrough = (GetWindowLongPtrW(a, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
            above.push_back(facts);
        }
        if (OutputNeedsRaise(simProjector, output, above))
            SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK ProjectionWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool input = (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
                       (message >= WM_KEYFIRST && message <= WM_KEYLAST);
    if (input && g_inputHook && g_inputHook(window, message, wParam, lParam)) return 0;
    switch (message) {
        case WM_CLOSE:
            return 0;  // outputs close only through DestroyChannelOutput
        case WM_LBUTTONDBLCLK:
            if (InsertCornerFromDoubleClick(window, lParam)) return 0;
            break;
        case WM_RBUTTONUP:
            OpenPanelOnOutput(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
