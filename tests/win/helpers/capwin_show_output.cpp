// Brings up one channel's output the way start-up does (control window,
// first output window, renderer, capture engines, reconciliation) with the
// channel projecting on monitor 1, and draws the procedural grid on it for
// the given number of seconds (default 10), for a look at the screen:
//   capwin_show_output.exe [SECONDS] [sim]
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "render/renderer_win.h"
#include "settings/records.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmd, int) {
    const int seconds = cmd && *cmd ? std::max(1, std::atoi(cmd)) : 10;
    simProjector = std::strstr(cmd, "sim") != nullptr;
    RefreshMonitors();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kControlClass;
    RegisterClassW(&wc);
    HWND control = CreateWindowExW(0, kControlClass, L"control", WS_POPUP, 0, 0, 480, 600, nullptr, nullptr,
                                   instance, nullptr);
    if (!control || !RegisterProjectionClass(instance)) return 2;

    Channel first = NewChannel();
    first.captureMonitor = 0;
    first.outputMonitor = 1;
    g_app.channels.push_back(first);
    Channel& ch = g_app.channels[0];
    HWND out = CreateProjectionWindow();
    ch.outputWindow = out;
    auto* renderer = new Renderer();
    if (FAILED(renderer->InitD3D(control, out, 0))) return 3;
    ch.projectionTarget = 0;
    SetOutputRenderer(renderer);
    InstallCaptureEngines(renderer);
    ch.outputReady = CanOpenOutput(ch);
    ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
    if (ch.outputReady) {
        PlaceChannelOutputWindow(ch);
        SetClickThrough(out, true);
        ShowWindow(out, SW_SHOW);
    }
    SyncChannelsWithMonitors();

    ComPtr<ID3D11ShaderResourceView> grid;
    renderer->CreateProceduralGridTexture(&grid);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    MSG msg;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        renderer->BeginFrame();
        for (const Channel& c : g_app.channels) {
            if (c.projectionTarget < 0 || !renderer->SetRenderTargetProjection(c.projectionTarget)) continue;
            renderer->DrawQuadFull(grid.Get(), identity, false);
            renderer->PresentProjectionTarget(c.projectionTarget);
        }
        Sleep(30);
    }
    ReleaseAllMonitorCaptures();
    delete renderer;
    return 0;
}
