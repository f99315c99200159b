// The output windows on a real desktop: a channel whose projection target
// could not be made is retried by the reconciliation and stays hidden until
// it has one; keep-on-top raises a covered real output but leaves simulated
// projector windows where they were placed, not topmost. Run with
// tools/with-wine --two-monitors.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/frame_loop_win.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/monitor_list.h"
#include "render/renderer_win.h"
#include "settings/log.h"
#include "settings/records.h"
#include "tests/support/screen_win.h"
#include "tests/win/render_test_support.h"
#include "tests/support/monitors_win.h"

// The shell's globals, which the program's entry point defines.
bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

bool Visible(const Channel& ch) { return IsWindowVisible(static_cast<HWND>(ch.outputWindow)) != FALSE; }
bool Topmost(HWND w) { return (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

struct OutputWindowsTest : ::testing::Test {
    void SetUp() override {
        rt::CaptureLog();
        g_app = AppState{};
        simProjector = false;
        RefreshMonitors();
        ASSERT_TRUE(RegisterProjectionClass(GetModuleHandleW(nullptr)));
    }
    void TearDown() override {
        for (Channel& ch : g_app.channels) DestroyChannelOutput(ch);
        g_app = AppState{};
        simProjector = false;
        SetOutputRenderer(nullptr);
        delete renderer;
        renderer = nullptr;
        if (mainWindow) DestroyWindow(mainWindow);
        mainWindow = nullptr;
        rt::PumpMessages();
        SetLogSink(nullptr, nullptr);
    }
};

TEST_F(OutputWindowsTest, TargetThatCouldNotBeMadeIsRetriedAndItsWindowHidden) {
    OSTREL_NEED_TWO_MONITORS(g_app.monitors.size() >= 2);
    mainWindow = rt::MakeWindow(320, 240, false);
    renderer = new Renderer();
    // InitD3D cannot make the first output's target (no window to make it
    // for): the renderer still comes up, and says so.
    ASSERT_EQ(renderer->InitD3D(mainWindow, nullptr, 0), S_OK);
    EXPECT_EQ(renderer->TargetCount(), 0);
    EXPECT_TRUE(rt::Logged("[WARNING] InitD3D: primeira saida sem projection target"));
    SetOutputRenderer(renderer);

    Channel first = NewChannel();
    first.captureMonitor = -1;  // no capture: this test is about the window and its target
    first.outputMonitor = 1;
    g_app.channels = {first};
    Channel& ch = g_app.channels[0];
    ch.outputWindow = CreateProjectionWindow();
    ASSERT_NE(ch.outputWindow, nullptr);
    StartFirstChannel();
    EXPECT_TRUE(ch.outputReady);
    EXPECT_EQ(ch.projectionTarget, -1);
    EXPECT_FALSE(Visible(ch));

    // While swap chains cannot be made, every reconciliation tries again and
    // the window stays hidden.
    ComPtr<IDXGIFactory2> factory = renderer->factory2;
    renderer->factory2.Reset();
    rt::LogLines().clear();
    SyncChannelsWithMonitors();
    SyncChannelsWithMonitors();
    EXPECT_EQ(rt::CountLogged("AddProjectionTarget: falha ao criar swap chain"), 2);
    EXPECT_EQ(ch.projectionTarget, -1);
    EXPECT_FALSE(Visible(ch));

    renderer->factory2 = factory;
    SyncChannelsWithMonitors();
    ASSERT_EQ(ch.projectionTarget, 0);
    EXPECT_EQ(renderer->targets[0].window, static_cast<HWND>(ch.outputWindow));
    EXPECT_TRUE(Visible(ch));
    // The target is drawable: a frame binds and presents.
    EXPECT_TRUE(renderer->SetRenderTargetProjection(0));
    renderer->PresentProjectionTarget(0);
    SyncChannelsWithMonitors();
    EXPECT_EQ(renderer->TargetCount(), 1);  // a channel with its target gets no second one
}

// Another program's topmost window covers the output entirely.
TEST_F(OutputWindowsTest, KeepOnTopLeavesSimulatedProjectorsNotTopmost) {
    testscreen::Quadrants cover;
    ASSERT_TRUE(cover.Start());
    struct Case {
        const char* what;
        bool simulated;
        bool raised;
    };
    for (const Case c : {Case{"simulated projector", true, false}, Case{"real projector", false, true}}) {
        simProjector = c.simulated;
        Channel ch = NewChannel();
        ch.captureMonitor = -1;
        ch.outputMonitor = 0;
        ch.outputReady = true;
        ch.allowPrimaryOutput = true;
        g_app.channels = {ch};
        Channel& out = g_app.channels[0];
        HWND w = CreateProjectionWindow();
        out.outputWindow = w;
        PlaceChannelOutputWindow(out);
        // As a real output once was: below the other program's window.
        if (!c.simulated) SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(w, SW_SHOWNOACTIVATE);
        rt::PumpMessages();
        ASSERT_FALSE(Topmost(w)) << c.what;
        Sleep(450);  // past keep-on-top's own 400 ms pause
        KeepProjectionOnTop();
        rt::PumpMessages();
        EXPECT_EQ(Topmost(w), c.raised) << c.what;
        DestroyChannelOutput(out);
        g_app.channels.clear();
    }
    cover.Stop();
}

}  // namespace
