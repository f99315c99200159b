// The frame-loop turn with the control panel shown against hidden: one
// channel of 1920 x 1080 capturing monitor 0 onto monitor 1, the panel's
// duties and DrawMainPanel hooked in as the program hooks them. Rounds of the
// two cases alternate; each round's wall and CPU time per turn is kept, and
// the report gives the median of the rounds and their spread.
//   bench_panel_loop.exe [turns per round] [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/frame_loop_win.h"
#include "app/panel_wiring_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "render/renderer_win.h"
#include "settings/log.h"
#include "tests/support/screen_win.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;
Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> logoTexture;
HINSTANCE appInstance = nullptr;
UINT g_msgOpenWindows = 0;
UINT g_msgShowInterface = 0;

namespace {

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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    SetLogSink([](const std::string&) {}, nullptr);
    RefreshMonitors();
    mainWindow = testscreen::PlainWindow(L"bench control", 100, 100, 480, 600, false);
    HWND output = testscreen::PlainWindow(L"bench output", testscreen::kW, 0, testscreen::kW, testscreen::kH, true);
    renderer = new Renderer();
    if (renderer->InitD3D(mainWindow, output, 0) != 0) {
        std::printf("no renderer\n");
        return 1;
    }
    InstallCaptureEngines(renderer);
    InstallMainPanel();
    Channel ch = NewChannel();
    ch.captureMonitor = 0;
    ch.outputMonitor = 1;
    ch.outputReady = true;
    ch.outputWindow = output;
    ch.projectionTarget = 0;
    g_app.channels = {ch};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    for (int i = 0; i < 800 && !(g_app.channels[0].capture && g_app.channels[0].capture->srv); ++i) RunFrameTurn();

    std::vector<double> wall[2], cpu[2];
    for (int r = 0; r < rounds; ++r)
        for (int shown = 0; shown < 2; ++shown) {
            ShowWindow(mainWindow, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
            for (int i = 0; i < 10; ++i) RunFrameTurn();
            const double t0 = Now(), c0 = CpuSeconds();
            for (int i = 0; i < turns; ++i) RunFrameTurn();
            wall[shown].push_back((Now() - t0) * 1000.0 / turns);
            cpu[shown].push_back((CpuSeconds() - c0) * 1000.0 / turns);
        }
    for (int shown = 0; shown < 2; ++shown) {
        const auto [lo, hi] = std::minmax_element(wall[shown].begin(), wall[shown].end());
        std::printf("bench_panel_loop: panel %s: %.2f ms per turn (CPU %.2f ms), round medians %.2f..%.2f ms "
                    "(%d rounds of %d turns)\n",
                    shown ? "shown " : "hidden", Median(wall[shown]), Median(cpu[shown]), *lo, *hi, rounds, turns);
    }
    ReleaseAllMonitorCaptures();
    delete renderer;
    renderer = nullptr;
    return 0;
}
