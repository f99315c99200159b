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
// Given a folder with cam0.avi .. cam3.avi (camera-like clips), the sources
// mode instead times one channel showing stream 3 after the operator clicked
// through streams 0, 1 and 2: with the upkeep of every turn that stops the
// workers nobody shows (they have been retired after their 5 s) against
// without it (all four decode on), alternating in rounds; the process CPU
// time per turn includes the workers' decoding.
//   bench_loop.exe sources [turns] [rounds] [clip folder]
// The window sources' mode shows ten window sources on one channel one after
// another, then the tenth past the retiring wait, and gives the GPU memory
// the window captures hold and the frame turn, with the upkeep of every turn
// that lets go of the captures nobody shows against without it, alternating
// in rounds. Where the system has no Windows.Graphics.Capture (Wine) each
// window's capture goes into the registry holding the texture a capture of a
// 1920 x 1080 window holds; getter calls, registry and upkeep are the real ones.
//   bench_loop.exe sources windows [turns] [rounds]
// The stall mode times the frame turns (one channel capturing monitor 0 onto
// monitor 1, the panel's duties hooked in, the panel hidden) while one action
// runs, from its start until its result is in plus a few turns: the import of
// a 5 MB JSON file that is no settings file (picked by mistake), the
// Blending tab's test image (a 6000 x 4000 JPEG, as tests/win/still_images.sh
// makes it) and the input-adjust window's still of monitor 0. The file
// dialogs are answered through their test hook. The actions take turns in
// rounds; each line gives the longest and the median turn of an action, as
// the median over the rounds with their spread (min..max).
//   bench_loop.exe stall PHOTO.jpg [rounds]
// The transfer mode times the frame turns as the stall mode does while the
// settings popup's export writes to a slow folder (a stand-in write step that
// waits 400 ms first) and while a large real settings file (a 65 x 65 mesh
// on every projector of the blend group) is imported, each also with its
// write or read on the main thread as they ran before, and the import with
// its parse on the main thread as it ran before. The rows alternate in
// rounds; each line as in the stall mode. The import rebuilds the output
// window, so the prefix wants Managed = N (Wine's hides wait 2 s otherwise):
//   tools/with-wine --two-monitors -- bash -c 'wine reg add "HKCU\Software\Wine\X11 Driver" /v Managed
//     /t REG_SZ /d N /f; wineserver -w; cd build/win && wine bench_loop.exe transfer [rounds]'
// The calibrator mode measures the stall of the calibration program's launch
// and of the reload after it: one channel capturing monitor 0 onto monitor 1,
// the panel's duties hooked in as the program hooks them (the watch runs among
// them), our calibrator stand-in installed where the plug-in goes. Runs of a
// fixed length alternate in rounds: quiet, and one in which the stand-in is
// launched (it rewrites config.json and ends after a second). Each line gives
// the longest turn against the median turn of the same run, and the launch's
// and the reload's own turns.
//   bench_loop.exe calibrator [ms per run] [rounds]
// The modal mode runs turns while an operator action happens and prints, per
// action, the longest turn against the median turn of the same run (turns
// timed from one turn's step 9 to the next, nested ones included), with the
// real control window and one channel capturing monitor 0 onto monitor 1.
// Each action is a row of kModalActions; the rows alternate in rounds. Needs
// the X display of tools/with-wine (xdotool drives the pointer) and Wine's
// own window captions (there is no window manager to draw them), so:
//   tools/with-wine --two-monitors -- bash -c 'wine reg add "HKCU\Software\Wine\X11 Driver" /v Decorated
//     /t REG_SZ /d N /f; wineserver -w; cd build/win && wine bench_loop.exe modal [rounds]' 
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/calibrator_watch_win.h"
#include "app/frame_loop_win.h"
#include "app/frame_plan.h"
#include "app/output_windows_win.h"
#include "app/panel_wiring_win.h"
#include "app/settings_transfer_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "capture/monitor_snapshot_win.h"
#include "capture/still_images_win.h"
#include "capture/ndi_abi.h"
#include "capture/media_reader_win.h"
#include "capture/graphics_capture_win.h"
#include "capture/ndi_win.h"
#include "capture/source_upkeep.h"
#include "capture/stream_mf_win.h"
#include "capture/window_list_win.h"
#include "capture/sibling_frame_win.h"
#include "online/plugin_win.h"
#include "render/renderer_win.h"
#include "render/warp.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"
#include "tests/support/window_capture_win.h"
#include "ui/blend_photo_import_win.h"
#include "ui/file_dialog_win.h"
#include "ui/settings_popup.h"
#include "ui/tab_rules.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"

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

// ---- streams the operator clicked through ----------------------------------

void StreamsAfterSwitchingBench(HWND output, const std::string& folder, int turns, int rounds) {
    ReleaseAllMonitorCaptures();
    ShowWindow(output, SW_SHOWNOACTIVATE);
    Channel ch = OutputChannel(output, 0);
    Source stream;
    stream.type = SourceKindNetwork;
    ch.sources = {stream};
    g_app.channels = {ch};
    g_frameSeams.network = GetNetworkTexture;
    const auto address = [&](int k) { return "file://" + folder + "/cam" + std::to_string(k) + ".avi"; };
    const auto show = [&](int k, int n) {
        g_app.channels[0].sources[0].address = address(k);
        for (int i = 0; i < n; ++i) RunFrameTurn();
    };
    const char* const names[2] = {"streams kept (no upkeep)", "streams retired"};
    std::vector<double> wall[2], cpu[2], workers[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int retire = (k + round) % 2;
            g_frameSeams.sourceUpkeep = retire ? &RunProcessSourceUpkeep : nullptr;
            for (int i = 0; i < 3; ++i) show(i, 20);  // the picker's clicks
            // Past the retiring wait in both variants, the shown stream playing.
            const ULONGLONG settle = GetTickCount64() + kSourceRetireAfterMs + 1000;
            while (GetTickCount64() < settle) show(3, 1);
            const double t0 = Now(), c0 = CpuSeconds();
            show(3, turns);
            wall[retire].push_back((Now() - t0) * 1000.0 / turns);
            cpu[retire].push_back((CpuSeconds() - c0) * 1000.0 / turns);
            workers[retire].push_back(RunningMediaWorkers());
        }
    g_frameSeams.sourceUpkeep = nullptr;
    for (int v = 0; v < 2; ++v) {
        const Spread w = SpreadOf(wall[v]), c = SpreadOf(cpu[v]), n = SpreadOf(workers[v]);
        std::printf("%s, %d rounds of %d turns: frame turn %.2f ms (%.2f..%.2f), CPU %.2f ms (%.2f..%.2f), "
                    "workers running %.0f (%.0f..%.0f), stream 3 state %d\n",
                    names[v], rounds, turns, w.median, w.lo, w.hi, c.median, c.lo, c.hi, n.median, n.lo, n.hi,
                    GetNetworkStreamState(address(3)));
    }
    StopMediaWorkers(kMediaStopTimeoutMs);
}

// ---- window sources shown one after another ----------------------------------

// Ten windows of a slideshow program, each made anew at a service: the
// window key of the channel's one source names the window shown now.
constexpr int kSlideWindows = 10;
HWND g_slides[kSlideWindows] = {};
HWND SlideByKey(const std::string& key) {
    const int k = std::atoi(key.c_str());
    return k >= 0 && k < kSlideWindows ? g_slides[k] : nullptr;
}

// One channel shows ten window sources one after another (the operator's
// picks, or a slideshow's windows), then the tenth past the retiring wait:
// the GPU memory the window captures hold and the frame turn, with the upkeep
// of every turn against without it, alternating in rounds.
void WindowSourcesBench(HWND output, int turns, int rounds) {
    ReleaseAllMonitorCaptures();
    ShowWindow(output, SW_SHOWNOACTIVATE);
    Channel ch = OutputChannel(output, 0);
    Source window;
    window.type = SourceKindWindow;
    ch.sources = {window};
    g_app.channels = {ch};
    for (HWND& w : g_slides) w = testscreen::PlainWindow(L"slide", 0, 0, 320, 180, false);
    g_frameSeams.window = GetWindowCaptureTexture;
    g_frameSeams.findWindowByKey = SlideByKey;
    const auto dropAll = [] {
        SourceUpkeep all;
        PlugSourceKind(all, &RetireIdleWindowCaptures);
        RunSourceUpkeep(all, UINT64_MAX / 2, false);
    };
    const char* const names[2] = {"window captures kept (no upkeep)", "window captures retired"};
    std::vector<double> wall[2], cpu[2], megabytes[2], held[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int retire = (k + round) % 2;
            g_frameSeams.sourceUpkeep = retire ? &RunProcessSourceUpkeep : nullptr;
            for (int slide = 0; slide < kSlideWindows; ++slide) {
                g_app.channels[0].sources[0].address = std::to_string(slide);
                // What the capture of a 1920 x 1080 window holds once it delivered a frame.
                AdoptWindowCaptureOfSize(renderer->device.Get(), g_slides[slide], kW, kH, GetTickCount64());
                for (int i = 0; i < 20; ++i) RunFrameTurn();
            }
            const ULONGLONG settle = GetTickCount64() + kSourceRetireAfterMs + 1000;
            while (GetTickCount64() < settle) RunFrameTurn();
            const double t0 = Now(), c0 = CpuSeconds();
            for (int i = 0; i < turns; ++i) RunFrameTurn();
            wall[retire].push_back((Now() - t0) * 1000.0 / turns);
            cpu[retire].push_back((CpuSeconds() - c0) * 1000.0 / turns);
            const WindowCaptureStats stats = GetWindowCaptureStats();
            megabytes[retire].push_back(static_cast<double>(stats.textureBytes) / (1024.0 * 1024.0));
            held[retire].push_back(stats.captures);
            dropAll();
        }
    g_frameSeams.sourceUpkeep = nullptr;
    g_frameSeams.findWindowByKey = FindWindowByKey;
    for (int v = 0; v < 2; ++v) {
        const Spread w = SpreadOf(wall[v]), c = SpreadOf(cpu[v]), m = SpreadOf(megabytes[v]), n = SpreadOf(held[v]);
        std::printf("%s, %d rounds of %d turns: texture memory held %.1f MB (%.1f..%.1f) in %.0f captures "
                    "(%.0f..%.0f), frame turn %.2f ms (%.2f..%.2f), CPU %.2f ms (%.2f..%.2f)\n",
                    names[v], rounds, turns, m.median, m.lo, m.hi, n.median, n.lo, n.hi, w.median, w.lo, w.hi,
                    c.median, c.lo, c.hi);
    }
    for (HWND w : g_slides) DestroyWindow(w);
}

// ---- stalls ------------------------------------------------------------------

// One action of the stall mode: started once, then asked after every turn
// whether its result is in.
struct StallAction {
    const char* name;
    std::function<void()> start;
    std::function<bool()> done;
};

// The file dialogs' test hook: the worker announces itself in NAME.open and
// takes its answer from NAME.
struct DialogAnswer {
    std::wstring name;
    bool Announced() const { return GetFileAttributesW((name + L".open").c_str()) != INVALID_FILE_ATTRIBUTES; }
    void Give(const std::wstring& path) const {
        DeleteFileW((name + L".open").c_str());
        testfiles::WriteBytes(name + L".tmp", WideToUtf8(path));
        MoveFileExW((name + L".tmp").c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    void Answer(const std::wstring& path) const {
        for (int i = 0; i < 2000 && !Announced(); ++i) {
            RunFrameTurn();
            Sleep(1);
        }
        Give(path);
    }
    // The same from a thread of its own, so that every turn meanwhile is
    // timed on its own rather than inside the action's start.
    void AnswerBeside(const std::wstring& path) const {
        std::thread([self = *this, path] {
            for (int i = 0; i < 4000 && !self.Announced(); ++i) Sleep(1);
            self.Give(path);
        }).detach();
    }
};

std::wstring FullPath(const std::wstring& name) {
    wchar_t full[MAX_PATH];
    GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// Each action in turn, the order turning every round; per action the longest
// and the median turn, as the median over the rounds with their spread.
void TimeStallActions(const StallAction* actions, size_t count, int rounds) {
    std::vector<std::vector<double>> longest(count), median(count);
    std::vector<int> unfinished(count, 0);
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < count; ++k) {
            // The order of the actions turns every round.
            const size_t a = (k + static_cast<size_t>(round)) % count;
            for (int i = 0; i < 10; ++i) RunFrameTurn();
            std::vector<double> turnMs;
            double t0 = Now();
            actions[a].start();
            // Turns the hook's answer took count too: they ran while the action did.
            bool done = false;
            for (int i = 0; i < 3000 && !done; ++i) {
                RunFrameTurn();
                const double t1 = Now();
                turnMs.push_back((t1 - t0) * 1000.0);
                t0 = t1;
                done = actions[a].done();
            }
            for (int i = 0; i < 5; ++i) {
                RunFrameTurn();
                const double t1 = Now();
                turnMs.push_back((t1 - t0) * 1000.0);
                t0 = t1;
            }
            unfinished[a] += done ? 0 : 1;
            longest[a].push_back(*std::max_element(turnMs.begin(), turnMs.end()));
            median[a].push_back(SpreadOf(turnMs).median);
        }
    for (size_t a = 0; a < count; ++a) {
        const Spread l = SpreadOf(longest[a]), m = SpreadOf(median[a]);
        std::printf("%s, %d rounds: longest turn %.1f ms (%.1f..%.1f), median turn %.2f ms (%.2f..%.2f)%s\n",
                    actions[a].name, rounds, l.median, l.lo, l.hi, m.median, m.lo, m.hi,
                    unfinished[a] ? " (some rounds never finished)" : "");
    }
}

void StallBench(HWND output, const std::wstring& photo, int rounds) {
    ShowWindow(output, SW_SHOWNOACTIVATE);
    InstallMainPanel();
    g_app.channels = {OutputChannel(output, 0)};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    WaitForFirstPicture();
    const DialogAnswer dialog{FullPath(L"bench_dialog_answer")};
    SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", dialog.name.c_str());
    // A JSON document of 5 MB that is not a settings file.
    const std::wstring wrongFile = FullPath(L"bench_wrong.json");
    std::string numbers = "[0";
    while (numbers.size() < 5u * 1000 * 1000) numbers += ",1234567";
    testfiles::WriteBytes(wrongFile, numbers + "]");
    const std::wstring photoPath = FullPath(photo);

    const StallAction actions[] = {
        {"import of a 5 MB file",
         [&] {
             g_settingsPopup.statusText.clear();
             StartSettingsImport();
             dialog.Answer(wrongFile);
         },
         [] { return !g_settingsPopup.statusText.empty(); }},
        {"6000x4000 test image",
         [&] {
             ReleaseBlendPhoto();
             g_blendingTab.blendPhotoName.clear();
             std::string name;
             StartBlendPhotoImport(name);
             dialog.Answer(photoPath);
         },
         [] { return !g_blendingTab.blendPhotoName.empty(); }},
        {"input-adjust still",
         [] { StartMonitorSnapshot(0); },
         [] {
             Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
             int32_t w = 0, h = 0;
             return FinishMonitorSnapshot(renderer->device.Get(), view, w, h);
         }},
    };
    TimeStallActions(actions, sizeof actions / sizeof actions[0], rounds);
    SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", nullptr);
    DeleteFileW(wrongFile.c_str());
    ReleaseBlendPhoto();
}

// ---- settings files --------------------------------------------------------

// How long the stand-in of a slow folder (a USB stick, a network share) holds
// each write of an exported file.
constexpr DWORD kSlowWriteMs = 400;

// A dialog's job with its work moved onto the main thread, as the export and
// the import ran before: the "before" rows beside the program's own.
void StartOnMainThread(bool save, FileDialogJob job) {
    FileDialogRequest request;
    request.save = save;
    request.fileName = save ? L"OstrelDareda.zqm" : L"";
    StartFileDialog(request, [job](const std::wstring& path) {
        job.work(path);
        job.onChosen(path);
    });
}

void ReportToPopup(const SettingsTransferResult& result) {
    g_settingsPopup.statusOk = result.ok;
    g_settingsPopup.statusText = result.text;
}

// The import as it ran before its document was handed over: the worker reads
// and checks the file, and the main thread parses it again.
void StartImportParsedOnMainThread(const SettingsTransferSteps& steps) {
    auto read = std::make_shared<SettingsFileRead>();
    FileDialogRequest request;
    StartFileDialog(
        request,
        [read, steps](const std::wstring&) {
            if (read->ok) read->document = ParseSettingsDocument(read->text);
            ReportToPopup(ApplySettingsFile(std::move(*read), steps));
        },
        [read, steps](const std::wstring& path) { *read = ReadSettingsFile(path, steps.readFile); });
}

void TransferBench(HWND output, int rounds) {
    ShowWindow(output, SW_SHOWNOACTIVATE);
    InstallMainPanel();
    g_app.channels = {OutputChannel(output, 0)};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    WaitForFirstPicture();
    // A large real settings file: a 65 x 65 measured mesh on every projector
    // of the blend group, written from the running state so that each import
    // brings the same setup back.
    g_app.blendCols = 2;
    g_app.blendRows = 1;
    g_app.blendViewports.resize(2);
    for (BlendViewport& vp : g_app.blendViewports) {
        vp.cols = vp.rows = 65;
        vp.mesh.clear();
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c) {
                MapPoint p;
                p.x = -1.0f + 2.0f * c / 64.0f + 0.0012345f * r;
                p.y = 1.0f - 2.0f * r / 64.0f - 0.0006789f * c;
                p.u = c / 64.0f;
                p.v = r / 64.0f;
                vp.mesh.push_back(p);
            }
    }
    std::string text;
    BuildSettingsText(text);
    const std::wstring largeFile = FullPath(L"bench_large.zqm");
    testfiles::WriteBytes(largeFile, text);
    const std::wstring exported = FullPath(L"bench_export.zqm");
    std::printf("settings file of %.1f MB\n", text.size() / 1e6);

    const DialogAnswer dialog{FullPath(L"bench_dialog_answer")};
    SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", dialog.name.c_str());
    SettingsTransferSteps slow = RealTransferSteps();
    slow.writeExport = [real = slow.writeExport](const std::wstring& path, const std::string& t,
                                                 std::vector<LogNote>& notes) {
        Sleep(kSlowWriteMs);
        return real(path, t, notes);
    };
    auto reported = [] { return !g_settingsPopup.statusText.empty(); };
    auto answer = [&](const std::wstring& path) {
        g_settingsPopup.statusText.clear();
        return [&dialog, path] { dialog.AnswerBeside(path); };
    };
    const StallAction actions[] = {
        {"export to a slow folder",
         [&] {
             auto a = answer(exported);
             StartSettingsExportWith(slow);
             a();
         },
         reported},
        {"export to a slow folder, written on the main thread",
         [&] {
             auto a = answer(exported);
             StartOnMainThread(true, SettingsExportJob(slow, ReportToPopup));
             a();
         },
         reported},
        {"import of the large settings file",
         [&] {
             auto a = answer(largeFile);
             StartSettingsImport();
             a();
         },
         reported},
        {"import of the large settings file, parsed again on the main thread",
         [&] {
             auto a = answer(largeFile);
             StartImportParsedOnMainThread(RealTransferSteps());
             a();
         },
         reported},
        {"import of the large settings file, read on the main thread",
         [&] {
             auto a = answer(largeFile);
             StartOnMainThread(false, SettingsImportJob(RealTransferSteps(), ReportToPopup));
             a();
         },
         reported},
    };
    TimeStallActions(actions, sizeof actions / sizeof actions[0], rounds);
    SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", nullptr);
    DeleteFileW(largeFile.c_str());
    DeleteFileW(exported.c_str());
}

bool InstallCalibratorStandIn() {
    const std::wstring plugins = GetPluginsFolder();
    CreateDirectoryW(FolderOf(plugins).c_str(), nullptr);
    CreateDirectoryW(plugins.c_str(), nullptr);
    const std::wstring standin = FolderOf(ModulePath()) + L"\\calibrator_standin.exe";
    if (!CopyFileW(standin.c_str(), (plugins + L"\\OstrelCalibrator.exe").c_str(), FALSE)) return false;
    // A calibrator in the user's plug-in folder starts only as it was installed.
    if (!RecordInstalledCalibrator(plugins)) return false;
    SetEnvironmentVariableW(L"OSTREL_CALIBRATOR_STANDIN", L"--write valid --corner -0.9,0.9 --exit-after 1000");
    return !FindCalibratorExe().empty();
}

void PrintSpread(const char* what, const std::vector<double>& v) {
    const Spread s = SpreadOf(v);
    std::printf("  %s %.2f ms (%.2f..%.2f)", what, s.median, s.lo, s.hi);
}

void CalibratorStall(HWND output, int runMs, int rounds) {
    ShowWindow(output, SW_SHOWNOACTIVATE);
    g_app.channels = {OutputChannel(output, 0)};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    // A reload rebuilds the output as the program does: a projection window.
    RegisterProjectionClass(GetModuleHandleW(nullptr));
    SetOutputRenderer(renderer);
    WaitForFirstPicture();
    g_panelSeams.watchCalibratorAndConfig = [] { WatchCalibratorAndConfig(); };
    g_frameSeams.panelDuties = &RunPanelDuties;
    if (!InstallCalibratorStandIn()) {
        std::printf("calibrator stand-in not installed\n");
        return;
    }
    SaveSettings();
    {
        // What CreateProcessW alone costs here, to set the launch turn against.
        std::wstring cmd = L"\"" + FindCalibratorExe() + L"\" --no-window --write none --exit-after 0";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const double t0 = Now();
        if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("CreateProcessW of the stand-in alone: %.2f ms\n", (Now() - t0) * 1000.0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    for (int i = 0; i < 30; ++i) RunFrameTurn();
    std::vector<double> median[2], longest[2], ratio[2], launchTurn, launchCall, reloadTurn;
    int unfinished = 0;
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            // The order of the two cases turns every round.
            const int launch = (k + round) % 2;
            std::vector<double> turnMs;
            double launchMs = 0, callMs = 0, reloadMs = 0;
            bool launched = false, reloaded = false;
            const double start = Now();
            while ((Now() - start) * 1000.0 < runMs) {
                const bool launchNow = launch && !launched && turnMs.size() == 10;
                const bool pausedBefore = projectionPaused;
                const double t0 = Now();
                if (launchNow) {
                    LaunchCalibrator();
                    callMs = (Now() - t0) * 1000.0;
                }
                RunFrameTurn();
                const double ms = (Now() - t0) * 1000.0;
                turnMs.push_back(ms);
                if (launchNow) launched = true, launchMs = ms;
                if (launched && pausedBefore && !projectionPaused) reloaded = true, reloadMs = ms;
            }
            if (launch) {
                launchTurn.push_back(launchMs);
                launchCall.push_back(callMs);
                if (reloaded) reloadTurn.push_back(reloadMs);
                if (!reloaded) ++unfinished;
                for (int i = 0; i < 2000 && projectionPaused; ++i) RunFrameTurn();
            }
            const Spread s = SpreadOf(turnMs);
            median[launch].push_back(s.median);
            longest[launch].push_back(s.hi);
            ratio[launch].push_back(s.median > 0 ? s.hi / s.median : 0.0);
        }
    for (int launch = 0; launch < 2; ++launch) {
        std::printf("%s, %d rounds of %d ms:", launch ? "calibrator launched" : "quiet", rounds, runMs);
        PrintSpread("median turn", median[launch]);
        PrintSpread("longest turn", longest[launch]);
        const Spread r = SpreadOf(ratio[launch]);
        std::printf("  longest/median %.1f (%.1f..%.1f)\n", r.median, r.lo, r.hi);
    }
    std::printf("launch turn:");
    PrintSpread("", launchTurn);
    std::printf(", of it LaunchCalibrator:");
    PrintSpread("", launchCall);
    std::printf("; reload turn:");
    PrintSpread("", reloadTurn);
    std::printf("; runs whose reload did not finish in time: %d\n", unfinished);
    DeleteFileW((GetPluginsFolder() + L"\\OstrelCalibrator.exe").c_str());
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

struct ModalAction {
    const char* name;
    void (*begin)();  // starts the action between two turns
    double seconds;   // turns are timed this long from there
};
// Further actions are further rows.
const ModalAction kModalActions[] = {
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

void ModalStallBench(HWND output, int rounds) {
    ShowWindow(output, SW_SHOWNOACTIVATE);
    ShowWindow(mainWindow, SW_SHOW);
    g_app.channels = {OutputChannel(output, 0)};
    g_app.channels[0].capture = AcquireMonitorCapture(g_app.channels[0], 0);
    WaitForFirstPicture();
    g_frameSeams.projectionTick = NoteTurn;
    constexpr size_t kRows = sizeof kModalActions / sizeof kModalActions[0];
    std::vector<double> longest[kRows], median[kRows], ratio[kRows];
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < kRows; ++k) {
            const size_t row = (k + static_cast<size_t>(round)) % kRows;
            const ModalAction& a = kModalActions[row];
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
                    kModalActions[row].name, static_cast<int>(longest[row].size()), l.median, l.lo, l.hi, m.median,
                    m.lo, m.hi, r.median, r.lo, r.hi);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // each line as it comes, also from a run cut short
    const bool panel = argc > 1 && std::strcmp(argv[1], "panel") == 0;
    const bool sources = argc > 1 && std::strcmp(argv[1], "sources") == 0;
    const bool stall = argc > 2 && std::strcmp(argv[1], "stall") == 0;
    const bool calibrator = argc > 1 && std::strcmp(argv[1], "calibrator") == 0;
    const bool modal = argc > 1 && std::strcmp(argv[1], "modal") == 0;
    const bool transfer = argc > 1 && std::strcmp(argv[1], "transfer") == 0;
    // "sources windows": the window sources' mode, its own numbers after it.
    const bool windowSources = sources && argc > 2 && std::strcmp(argv[2], "windows") == 0;
    if (windowSources) {
        --argc;
        ++argv;
    }
    std::wstring stallPhoto;
    if (stall) {
        stallPhoto = Utf8ToWide(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (panel || sources || calibrator || modal || transfer) {
        --argc;
        ++argv;
    }
    const int turns = std::max(1, argc > 1 ? std::atoi(argv[1]) : calibrator ? 5000 : panel ? 100 : 60);
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : panel ? 7 : 5);
    SetLogSink([](const std::string&) {}, nullptr);
    RefreshMonitors();
    const bool oneOutput = panel || stall || calibrator || modal || transfer;
    mainWindow = modal       ? RealControlWindow()
                 : oneOutput ? testscreen::PlainWindow(L"bench control", 100, 100, 480, 600, false)
                             : MakeWindow(0, false);
    std::vector<HWND> outputs;
    for (int i = 0; i < (oneOutput ? 1 : 4); ++i) outputs.push_back(MakeWindow(i % 2 == 0 ? kW : 0, true));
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
    if (stall)
        StallBench(outputs[0], stallPhoto, argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    else if (panel)
        PanelShownAgainstHidden(outputs[0], turns, rounds);
    else if (windowSources)
        WindowSourcesBench(outputs[0], turns, rounds);
    else if (sources && argc > 3)
        StreamsAfterSwitchingBench(outputs[0], argv[3], turns, rounds);
    else if (sources)
        SourcesBench(outputs, turns, rounds);
    else if (calibrator)
        CalibratorStall(outputs[0], turns, rounds);
    else if (transfer)
        TransferBench(outputs[0], std::max(1, argc > 1 ? std::atoi(argv[1]) : 5));
    else if (modal)
        ModalStallBench(outputs[0], std::max(1, argc > 1 ? std::atoi(argv[1]) : 5));
    else
        LoopAgainstBarePass(outputs, turns, rounds);
    ReleaseAllMonitorCaptures();
    delete renderer;
    renderer = nullptr;
    return 0;
}
