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
// The sources mode times one channel of each source kind that another program
// feeds, against the screen-captured channel, alternating in rounds: the
// screen alone; the screen with the sibling program's frames over it (our own
// writer process publishing 1920 x 1080 at 60 frames a second); and a channel
// composed from the NDI stand-in runtime's 1920 x 1080 source (60 new frames a
// second). For each: the turn time, and how long the main thread spent inside
// the source's getter per turn, split into calls that found no new frame (any
// wait for a source would show there) and calls that uploaded one.
//   bench_loop.exe sources [turns] [rounds]
// The stall mode runs turns while an operator action happens and prints, per
// action, the longest turn against the median turn of the same run (turns
// timed from one turn's step 9 to the next, nested ones included), with the
// real control window and one channel capturing monitor 0 onto monitor 1.
// Each action is a row of kStallActions; the rows alternate in rounds. Needs
// the X display of tools/with-wine (xdotool drives the pointer) and Wine's
// own window captions (there is no window manager to draw them), so:
//   tools/with-wine --two-monitors -- bash -c 'wine reg add "HKCU\Software\Wine\X11 Driver" /v Decorated
//     /t REG_SZ /d N /f; wineserver -w; cd build/win && wine bench_loop.exe stall [rounds]' 
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop_win.h"
#include "app/panel_wiring_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "capture/ndi_abi.h"
#include "capture/ndi_win.h"
#include "capture/sibling_frame_win.h"
#include "render/renderer_win.h"
#include "render/warp.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"

#include <thread>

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

// ---- sources fed by other programs ----------------------------------------

// What the main thread spent inside one source's getter.
struct GetterTime {
    double idleSeconds = 0, uploadSeconds = 0;  // calls without a new frame, calls with an upload
    double idleMax = 0;
    int idleCalls = 0, uploadCalls = 0;
    void Add(double seconds, bool uploaded) {
        if (uploaded) {
            uploadSeconds += seconds;
            ++uploadCalls;
        } else {
            idleSeconds += seconds;
            idleMax = std::max(idleMax, seconds);
            ++idleCalls;
        }
    }
};
GetterTime g_getter;

int (*g_ndiServed)() = nullptr;  // the stand-in's count of frames handed out

ID3D11ShaderResourceView* TimedSibling(ID3D11Device* device, bool* isNew) {
    const double t0 = Now();
    ID3D11ShaderResourceView* view = GetTaviroTexture(device, isNew);
    g_getter.Add(Now() - t0, isNew && *isNew);
    return view;
}

ID3D11ShaderResourceView* TimedNdi(const std::string& name, ID3D11Device* device, float* aspect) {
    const int before = g_ndiServed ? g_ndiServed() : 0;
    const double t0 = Now();
    ID3D11ShaderResourceView* view = GetNdiTexture(name, device, aspect);
    const double took = Now() - t0;
    g_getter.Add(took, g_ndiServed && g_ndiServed() != before);
    return view;
}

// The sibling writer, publishing until the bench ends it.
struct WriterProcess {
    PROCESS_INFORMATION pi{};
    bool Start() {
        std::wstring cmd = L"\"" + FolderOf(ModulePath()) +
                           L"\\sibling_writer.exe\" --interval 16 --life 600000 1920x1080:1EA0DC:0";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    }
    ~WriterProcess() {
        if (!pi.hProcess) return;
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

enum Variant { kScreen, kSibling, kNdi, kVariants };
const char* const kVariantNames[kVariants] = {"screen", "screen + sibling frames", "NDI stand-in"};

// Channel 0 captures monitor 0, channel 1 is composed from the NDI source;
// a variant projects the channel it measures and takes the other's output
// away (the loop shows the window of every channel whose output is ready).
void SetVariant(Variant v, const std::vector<HWND>& outputs) {
    for (int i = 0; i < 2; ++i) {
        const bool on = (i == 1) == (v == kNdi);
        g_app.channels[static_cast<size_t>(i)].outputReady = on;
        ShowWindow(outputs[static_cast<size_t>(i)], on ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
    g_frameSeams.siblingFrame = v == kSibling ? &TimedSibling : nullptr;
    for (int i = 0; i < 30; ++i) RunFrameTurn();
}

void SourcesBench(const std::vector<HWND>& outputs, int turns, int rounds) {
    ReleaseAllMonitorCaptures();
    g_app.channels.clear();
    for (size_t i = 2; i < outputs.size(); ++i) ShowWindow(outputs[i], SW_HIDE);
    for (int i = 0; i < 2; ++i) {
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.outputWindow = outputs[static_cast<size_t>(i)];
        ch.projectionTarget = i;
        g_app.channels.push_back(ch);
    }
    Source ndi;
    ndi.type = SourceKindNdi;
    ndi.address = "OSTREL (HD)";
    g_app.channels[1].sources = {ndi};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);

    SetNdiRuntimeFolder(FolderOf(ModulePath()) + L"\\ndi_standin");
    g_frameSeams.ndi = &TimedNdi;
    if (!IsNdiAvailable()) std::printf("sources: the NDI stand-in did not load\n");
    if (HMODULE m = GetModuleHandleW(kNdiRuntimeFileName))
        g_ndiServed = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "OstrelStandinFramesServed")));
    WriterProcess writer;
    if (!writer.Start()) std::printf("sources: sibling_writer.exe did not start\n");

    // The capture's first picture, the writer's first frames (the reader
    // runs from here on in every variant, so all pay for its copies).
    SetVariant(kSibling, outputs);
    for (int i = 0; i < 800 && !(g_app.channels[0].capture && g_app.channels[0].capture->srv); ++i) RunFrameTurn();
    bool seen = false;
    for (int i = 0; i < 400 && !seen; ++i) {
        RunFrameTurn();
        seen = g_getter.uploadCalls > 0;
        Sleep(1);
    }
    if (!seen) std::printf("sources: no sibling frame arrived\n");

    struct Figures {
        std::vector<double> turnMs, cpuMs, getterUs, idleUs, uploadUs, uploadsPerTurn;
        double idleMaxUs = 0;
        int idleCalls = 0;
    } figures[kVariants];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < kVariants; ++k) {
            const Variant v = static_cast<Variant>((k + round) % kVariants);
            SetVariant(v, outputs);
            g_getter = GetterTime{};
            const double t0 = Now(), c0 = CpuSeconds();
            for (int i = 0; i < turns; ++i) RunFrameTurn();
            Figures& f = figures[v];
            f.turnMs.push_back((Now() - t0) * 1000.0 / turns);
            f.cpuMs.push_back((CpuSeconds() - c0) * 1000.0 / turns);
            f.getterUs.push_back((g_getter.idleSeconds + g_getter.uploadSeconds) * 1e6 / turns);
            f.idleUs.push_back(g_getter.idleCalls ? g_getter.idleSeconds * 1e6 / g_getter.idleCalls : 0.0);
            f.uploadUs.push_back(g_getter.uploadCalls ? g_getter.uploadSeconds * 1e6 / g_getter.uploadCalls : 0.0);
            f.uploadsPerTurn.push_back(static_cast<double>(g_getter.uploadCalls) / turns);
            f.idleMaxUs = std::max(f.idleMaxUs, g_getter.idleMax * 1e6);
            f.idleCalls += g_getter.idleCalls;
        }
    }
    g_frameSeams.siblingFrame = nullptr;
    g_frameSeams.ndi = nullptr;
    for (int v = 0; v < kVariants; ++v) {
        const Figures& f = figures[v];
        const Spread tm = SpreadOf(f.turnMs), cpu = SpreadOf(f.cpuMs), g = SpreadOf(f.getterUs),
                     idle = SpreadOf(f.idleUs), up = SpreadOf(f.uploadUs), n = SpreadOf(f.uploadsPerTurn);
        std::printf("%s, %d rounds of %d turns: frame turn %.2f ms (%.2f..%.2f), CPU %.2f ms (%.2f..%.2f)", kVariantNames[v],
                    rounds, turns, tm.median, tm.lo, tm.hi, cpu.median, cpu.lo, cpu.hi);
        if (v == kScreen) {
            std::printf("; no getter\n");
            continue;
        }
        std::printf("; in the getter %.1f us per turn (%.1f..%.1f); %d calls without a new frame, %.1f us each "
                    "(%.1f..%.1f, longest %.1f us); uploads %.2f per turn (%.2f..%.2f), %.0f us each (%.0f..%.0f)\n",
                    g.median, g.lo, g.hi, f.idleCalls, idle.median, idle.lo, idle.hi, f.idleMaxUs, n.median, n.lo,
                    n.hi, up.median, up.lo, up.hi);
    }
    StopTaviroReader();
    ShutdownNdi();
}

// ---- stalls while the operator acts ----------------------------------------

std::vector<double> g_turnStarts;  // seconds, one per turn (step 9)

void NoteTurn(bool) { g_turnStarts.push_back(Now()); }

// The tray menu as a right-click on the icon opens it, closed after 2 s by a
// timer of the menu's own loop.
void HoldTrayMenu() {
    PostMessageW(mainWindow, kTrayCallbackMessage, 1, WM_RBUTTONUP);
    SetTimer(nullptr, 0, 2000, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        EndMenu();
    });
}

// The X server's pointer drags the control window by its caption for about 2 s.
void DragCaption() {
    SetWindowPos(mainWindow, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetForegroundWindow(mainWindow);
    RECT r{};
    GetWindowRect(mainWindow, &r);
    const int x = r.left + 200, y = r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    std::string cmd = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1";
    for (int i = 1; i <= 5; ++i)
        cmd += " sleep 0.4 mousemove " + std::to_string(x + 20 * i) + " " + std::to_string(y + 10 * i);
    cmd += " sleep 0.2 mouseup 1";
    std::thread([cmd] { testprogram::XdoTool(cmd); }).detach();
}

struct StallAction {
    const char* name;
    void (*begin)();  // starts the action between two turns
    double seconds;   // turns are timed this long from there
};
// Further actions are further rows.
const StallAction kStallActions[] = {
    {"tray menu held open for 2 s", HoldTrayMenu, 3.0},
    {"caption drag of the control window", DragCaption, 3.5},
};

HWND RealControlWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kControlClass;
    RegisterClassExW(&wc);
    return CreateWindowExW(WS_EX_APPWINDOW, kControlClass, L"bench control", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           100, 100, 480, 600, nullptr, nullptr, wc.hInstance, nullptr);
}

void StallBench(HWND output, int rounds) {
    ShowWindow(output, SW_SHOWNOACTIVATE);
    ShowWindow(mainWindow, SW_SHOW);
    g_app.channels = {OutputChannel(output, 0)};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    WaitForFirstPicture();
    g_frameSeams.projectionTick = NoteTurn;
    constexpr size_t kRows = sizeof kStallActions / sizeof kStallActions[0];
    std::vector<double> longest[kRows], median[kRows], ratio[kRows];
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < kRows; ++k) {
            const size_t row = (k + static_cast<size_t>(round)) % kRows;
            const StallAction& a = kStallActions[row];
            const double settle = Now() + 0.5;
            while (Now() < settle) RunFrameTurn();
            g_turnStarts = {Now()};  // an action that holds up the next turn counts from here
            a.begin();
            const double end = Now() + a.seconds;
            while (Now() < end) RunFrameTurn();
            std::vector<double> turns;
            for (size_t i = 1; i < g_turnStarts.size(); ++i) turns.push_back((g_turnStarts[i] - g_turnStarts[i - 1]) * 1e3);
            if (turns.empty()) continue;
            const Spread t = SpreadOf(turns);
            longest[row].push_back(t.hi);
            median[row].push_back(t.median);
            ratio[row].push_back(t.median > 0 ? t.hi / t.median : 0.0);
        }
    g_frameSeams.projectionTick = nullptr;
    for (size_t row = 0; row < kRows; ++row) {
        const Spread l = SpreadOf(longest[row]), m = SpreadOf(median[row]), r = SpreadOf(ratio[row]);
        std::printf("%s, %d rounds: longest turn %.1f ms (%.1f..%.1f), median turn %.2f ms (%.2f..%.2f), "
                    "longest/median %.1f (%.1f..%.1f)\n",
                    kStallActions[row].name, static_cast<int>(longest[row].size()), l.median, l.lo, l.hi, m.median,
                    m.lo, m.hi, r.median, r.lo, r.hi);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // each line as it comes, also from a run cut short
    const bool panel = argc > 1 && std::strcmp(argv[1], "panel") == 0;
    const bool sources = argc > 1 && std::strcmp(argv[1], "sources") == 0;
    const bool stall = argc > 1 && std::strcmp(argv[1], "stall") == 0;
    if (panel || sources || stall) {
        --argc;
        ++argv;
    }
    const int turns = std::max(1, argc > 1 ? std::atoi(argv[1]) : panel ? 100 : 60);
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : panel ? 7 : 5);
    SetLogSink([](const std::string&) {}, nullptr);
    RefreshMonitors();
    mainWindow = stall   ? RealControlWindow()
                 : panel ? testscreen::PlainWindow(L"bench control", 100, 100, 480, 600, false)
                         : MakeWindow(0, false);
    std::vector<HWND> outputs;
    for (int i = 0; i < (panel || stall ? 1 : 4); ++i) outputs.push_back(MakeWindow(i % 2 == 0 ? kW : 0, true));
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
    else if (sources)
        SourcesBench(outputs, turns, rounds);
    else if (stall)
        StallBench(outputs[0], std::max(1, argc > 1 ? std::atoi(argv[1]) : 5));
    else
        LoopAgainstBarePass(outputs, turns, rounds);
    ReleaseAllMonitorCaptures();
    delete renderer;
    renderer = nullptr;
    return 0;
}
