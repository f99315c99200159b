// Frame-loop timing: the real frame turn with 1, 2 and 4 channels of
// 1920 x 1080 (each its own output window, all capturing monitor 0 through
// one shared engine, drawn through a moved corner pin), and in the same run
// the renderer's bare pass on the same outputs (one grab of the same engine,
// clear, bind, one full quad of its picture, present, the frame given back),
// so that both pay for the capture alike. The two alternate in several rounds
// (the machines are noisy); each line gives the median over the rounds with
// the spread (min..max) of the wall time and CPU time per turn and of the
// ratio of the two passes of the same round.
//   bench_loop.exe [turns] [rounds]
// The panel mode times the frame turn with the control panel shown against
// hidden instead: one channel capturing monitor 0 onto monitor 1, the panel
// hooked in as the program hooks it, the two cases alternating in rounds.
//   bench_loop.exe panel [turns] [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/frame_loop_win.h"
#include "app/panel_wiring_win.h"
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
// The program's own globals that the panel's hook-up reads.
Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> logoTexture;
HINSTANCE appInstance = nullptr;
UINT g_msgOpenWindows = 0;
UINT g_msgShowInterface = 0;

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

void BarePass(CaptureEngine* engine, int targets) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Pump();
    renderer->BeginFrame();
    if (engine) {
        ID3D11Texture2D* held = nullptr;
        CaptureEngineGrab(*engine, &held);
        if (held) held->Release();
    }
    ID3D11ShaderResourceView* picture = engine ? engine->srv.Get() : nullptr;
    for (int t = 0; t < targets; ++t) {
        renderer->WaitForTarget(t);
        if (!renderer->SetRenderTargetProjection(t)) continue;
        renderer->DrawQuadFull(picture, identity, false);
        renderer->PresentProjectionTarget(t);
    }
    if (engine) CaptureEngineReleaseFrame(*engine);
    renderer->PresentMain();
}

struct Spread {
    double median = 0, lo = 0, hi = 0;
};
Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    s.lo = v.front();
    s.hi = v.back();
    return s;
}

Channel OutputChannel(HWND output, int target) {
    Channel ch = NewChannel();
    ch.captureMonitor = 0;
    ch.outputMonitor = 1;
    ch.outputReady = true;
    ch.outputWindow = output;
    ch.projectionTarget = target;
    return ch;
}

// Turns until the first channel's capture has its first picture (after its
// retries under Wine).
void WaitForFirstPicture() {
    for (int i = 0; i < 800 && !(g_app.channels[0].capture && g_app.channels[0].capture->srv); ++i) RunFrameTurn();
}

void LoopAgainstBarePass(const std::vector<HWND>& outputs, int turns, int rounds) {
    const std::vector<MapPoint> corners{{-0.8f, 0.9f, 0, 0}, {0.9f, 0.7f, 1, 0}, {0.7f, -0.8f, 1, 1}, {-0.9f, -0.6f, 0, 1}};
    for (int n : {1, 2, 4}) {
        ReleaseAllMonitorCaptures();
        g_app.channels.clear();
        for (int i = 0; i < 4; ++i) ShowWindow(outputs[static_cast<size_t>(i)], i < n ? SW_SHOWNOACTIVATE : SW_HIDE);
        for (int i = 0; i < n; ++i) {
            Channel ch = OutputChannel(outputs[static_cast<size_t>(i)], i);
            ch.corners = corners;
            g_app.channels.push_back(ch);
        }
        for (Channel& ch : g_app.channels) ch.capture = AcquireMonitorCapture(ch, 0);
        WaitForFirstPicture();
        CaptureEngine* engine = g_app.channels[0].capture;
        for (int i = 0; i < 20; ++i) RunFrameTurn();

        std::vector<double> loopMs, loopCpu, bareMs, bareCpu, ratio;
        int presented = 0;
        for (int round = 0; round < rounds; ++round) {
            // The order of the two passes turns every round.
            for (int k = 0; k < 2; ++k) {
                const bool loop = (k + round) % 2 == 0;
                const double t0 = Now(), c0 = CpuSeconds();
                for (int i = 0; i < turns; ++i) {
                    if (loop) {
                        RunFrameTurn();
                        presented += LastFrameTurnStats().channelsPresented;
                    } else {
                        BarePass(engine, n);
                    }
                }
                const double ms = (Now() - t0) * 1000.0 / turns, cpu = (CpuSeconds() - c0) * 1000.0 / turns;
                (loop ? loopMs : bareMs).push_back(ms);
                (loop ? loopCpu : bareCpu).push_back(cpu);
            }
            ratio.push_back(bareMs.back() > 0 ? loopMs.back() / bareMs.back() : 0.0);
        }
        const Spread lm = SpreadOf(loopMs), lc = SpreadOf(loopCpu), bm = SpreadOf(bareMs), bc = SpreadOf(bareCpu),
                     rr = SpreadOf(ratio);
        std::printf("%d channel(s), %d rounds of %d turns: frame turn %.2f ms (%.2f..%.2f), CPU %.2f ms (%.2f..%.2f); "
                    "bare pass with grab %.2f ms (%.2f..%.2f), CPU %.2f ms (%.2f..%.2f); ratio %.2f (%.2f..%.2f); "
                    "presents per turn %.2f\n",
                    n, rounds, turns, lm.median, lm.lo, lm.hi, lc.median, lc.lo, lc.hi, bm.median, bm.lo, bm.hi,
                    bc.median, bc.lo, bc.hi, rr.median, rr.lo, rr.hi,
                    static_cast<double>(presented) / (static_cast<double>(turns) * rounds));
    }
}

void PanelShownAgainstHidden(HWND output, int turns, int rounds) {
    ShowWindow(output, SW_SHOWNOACTIVATE);
    InstallMainPanel();
    g_app.channels = {OutputChannel(output, 0)};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    WaitForFirstPicture();
    std::vector<double> wall[2], cpu[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            // The order of the two cases turns every round.
            const int shown = (k + round) % 2;
            ShowWindow(mainWindow, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
            for (int i = 0; i < 10; ++i) RunFrameTurn();
            const double t0 = Now(), c0 = CpuSeconds();
            for (int i = 0; i < turns; ++i) RunFrameTurn();
            wall[shown].push_back((Now() - t0) * 1000.0 / turns);
            cpu[shown].push_back((CpuSeconds() - c0) * 1000.0 / turns);
        }
    for (int shown = 0; shown < 2; ++shown) {
        const Spread w = SpreadOf(wall[shown]), c = SpreadOf(cpu[shown]);
        std::printf("panel %s, %d rounds of %d turns: frame turn %.2f ms (%.2f..%.2f), CPU %.2f ms (%.2f..%.2f)\n",
                    shown ? "shown " : "hidden", rounds, turns, w.median, w.lo, w.hi, c.median, c.lo, c.hi);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool panel = argc > 1 && std::strcmp(argv[1], "panel") == 0;
    if (panel) {
        --argc;
        ++argv;
    }
    const int turns = std::max(1, argc > 1 ? std::atoi(argv[1]) : panel ? 100 : 60);
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : panel ? 7 : 5);
    SetLogSink([](const std::string&) {}, nullptr);
    RefreshMonitors();
    mainWindow = panel ? testscreen::PlainWindow(L"bench control", 100, 100, 480, 600, false) : MakeWindow(0, false);
    std::vector<HWND> outputs;
    for (int i = 0; i < (panel ? 1 : 4); ++i) outputs.push_back(MakeWindow(i % 2 == 0 ? kW : 0, true));
    Pump();
    renderer = new Renderer();
    if (renderer->InitD3D(mainWindow, outputs[0], 0) != 0) {
        std::printf("no renderer\n");
        return 1;
    }
    for (size_t i = 1; i < outputs.size(); ++i) renderer->AddProjectionTarget(outputs[i]);
    InstallCaptureEngines(renderer);
    std::printf("adapter: %s, MSAA %d, %d monitors\n", renderer->adapterName.c_str(), renderer->msaaSamples,
                static_cast<int>(g_app.monitors.size()));
    if (panel)
        PanelShownAgainstHidden(outputs[0], turns, rounds);
    else
        LoopAgainstBarePass(outputs, turns, rounds);
    ReleaseAllMonitorCaptures();
    delete renderer;
    renderer = nullptr;
    return 0;
}
