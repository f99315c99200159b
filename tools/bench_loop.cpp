// Frame-loop timing: the real frame turn with 1, 2 and 4 channels of
// 1920 x 1080 (each its own output window, all capturing monitor 0 through
// one shared engine, drawn through a moved corner pin), and in the same run
// the renderer's bare pass on the same outputs (clear, bind, one full quad of
// the same capture picture, present). Prints wall time and CPU time per turn
// and the ratio of the two passes.
//   bench_loop.exe [turns]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/frame_loop_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "render/renderer_win.h"
#include "render/warp.h"
#include "settings/log.h"
#include "tests/support/screen_win.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

constexpr int kW = 1920, kH = 1080;

HWND MakeWindow(int x, bool visible) { return testscreen::PlainWindow(L"bench", x, 0, kW, kH, visible); }

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

double CpuSeconds() {
    FILETIME create, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &create, &exit, &kernel, &user);
    auto secs = [](const FILETIME& t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void BarePass(ID3D11ShaderResourceView* picture, int targets) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Pump();
    renderer->BeginFrame();
    for (int t = 0; t < targets; ++t) {
        renderer->WaitForTarget(t);
        if (!renderer->SetRenderTargetProjection(t)) continue;
        renderer->DrawQuadFull(picture, identity, false);
        renderer->PresentProjectionTarget(t);
    }
    renderer->PresentMain();
}

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::atoi(argv[1]) : 300;
    SetLogSink([](const std::string&) {}, nullptr);
    RefreshMonitors();
    mainWindow = MakeWindow(0, false);
    std::vector<HWND> outputs;
    for (int i = 0; i < 4; ++i) outputs.push_back(MakeWindow(i % 2 == 0 ? kW : 0, true));
    Pump();
    renderer = new Renderer();
    if (renderer->InitD3D(mainWindow, outputs[0], 0) != 0) {
        std::printf("no renderer\n");
        return 1;
    }
    for (int i = 1; i < 4; ++i) renderer->AddProjectionTarget(outputs[static_cast<size_t>(i)]);
    InstallCaptureEngines(renderer);
    std::printf("adapter: %s, MSAA %d, %d monitors\n", renderer->adapterName.c_str(), renderer->msaaSamples,
                static_cast<int>(g_app.monitors.size()));

    const std::vector<MapPoint> corners{{-0.8f, 0.9f, 0, 0}, {0.9f, 0.7f, 1, 0}, {0.7f, -0.8f, 1, 1}, {-0.9f, -0.6f, 0, 1}};
    for (int n : {1, 2, 4}) {
        ReleaseAllMonitorCaptures();
        g_app.channels.clear();
        for (int i = 0; i < 4; ++i) ShowWindow(outputs[static_cast<size_t>(i)], i < n ? SW_SHOWNOACTIVATE : SW_HIDE);
        for (int i = 0; i < n; ++i) {
            Channel ch = NewChannel();
            ch.captureMonitor = 0;
            ch.outputMonitor = 1;
            ch.outputReady = true;
            ch.outputWindow = outputs[static_cast<size_t>(i)];
            ch.projectionTarget = i;
            ch.corners = corners;
            g_app.channels.push_back(ch);
        }
        for (Channel& ch : g_app.channels) ch.capture = AcquireMonitorCapture(ch, 0);
        // The capture's first picture (after its retries under Wine).
        for (int i = 0; i < 800 && !(g_app.channels[0].capture && g_app.channels[0].capture->srv); ++i) RunFrameTurn();
        ID3D11ShaderResourceView* picture =
            g_app.channels[0].capture ? g_app.channels[0].capture->srv.Get() : nullptr;
        for (int i = 0; i < 20; ++i) RunFrameTurn();

        double t0 = Now(), c0 = CpuSeconds();
        int presented = 0;
        for (int i = 0; i < turns; ++i) {
            RunFrameTurn();
            presented += LastFrameTurnStats().channelsPresented;
        }
        const double loopMs = (Now() - t0) * 1000.0 / turns, loopCpu = (CpuSeconds() - c0) * 1000.0 / turns;

        for (int i = 0; i < 20; ++i) BarePass(picture, n);
        t0 = Now();
        c0 = CpuSeconds();
        for (int i = 0; i < turns; ++i) BarePass(picture, n);
        const double bareMs = (Now() - t0) * 1000.0 / turns, bareCpu = (CpuSeconds() - c0) * 1000.0 / turns;

        std::printf("%d channel(s), %d turns: frame turn %.2f ms (CPU %.2f ms), bare pass %.2f ms (CPU %.2f ms), "
                    "ratio %.2f, presents per turn %.2f\n",
                    n, turns, loopMs, loopCpu, bareMs, bareCpu, bareMs > 0 ? loopMs / bareMs : 0.0,
                    static_cast<double>(presented) / turns);
    }
    ReleaseAllMonitorCaptures();
    delete renderer;
    renderer = nullptr;
    return 0;
}
