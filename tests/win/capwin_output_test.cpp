// Output windows on two side-by-side monitors (0 primary at 0,0; 1 at its
// right): creation with target and capture, placement and moves, the
// simulated projector, reconciliation with the real window operations,
// styles, the window procedure and keep-on-top.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "render_test_support.h"
#include "capwin_support.h"
#include "settings/paths.h"

namespace {

RECT RectOf(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

std::wstring TitleOf(HWND w) {
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    return text;
}

LONG_PTR ExStyle(HWND w) { return GetWindowLongPtrW(w, GWL_EXSTYLE); }
LONG_PTR Style(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }
HWND Win(const Channel& ch) { return static_cast<HWND>(ch.outputWindow); }

bool SameRect(const RECT& r, const Monitor& m) {
    return r.left == m.left && r.top == m.top && r.right == m.right && r.bottom == m.bottom;
}

// `upper` is above `lower` in z-order.
bool Above(HWND upper, HWND lower) {
    for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == upper) return true;
    return false;
}

// The other program's window came up over the output. (No messages are
// pumped until the check: the X11 driver restacks our windows on its events.)
void PutBelow(HWND window, HWND over) {
    SetWindowPos(window, over, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

UINT TargetWidth(Renderer& r, int index) {
    DXGI_SWAP_CHAIN_DESC1 d{};
    r.targets[static_cast<size_t>(index)].swapChain->GetDesc1(&d);
    return d.Width;
}
UINT TargetHeight(Renderer& r, int index) {
    DXGI_SWAP_CHAIN_DESC1 d{};
    r.targets[static_cast<size_t>(index)].swapChain->GetDesc1(&d);
    return d.Height;
}

class CapwinOutput : public ::testing::Test {
protected:
    void SetUp() override {
        g_app = AppState{};
        simProjector = false;
        RefreshMonitors();
        ASSERT_GE(g_app.monitors.size(), 2u) << "run with tools/with-wine --two-monitors";
        ASSERT_EQ(g_app.primaryMonitor, 0);
        ASSERT_TRUE(RegisterProjectionClass(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(RegisterProjectionClass(GetModuleHandleW(nullptr)));  // a second time is fine
        rt::CaptureLog();
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
        ASSERT_EQ(R().TargetCount(), 1);  // the set-up's own window holds target 0
        SetOutputRenderer(setup.renderer);
        InstallCaptureEngines(setup.renderer);
    }
    void TearDown() override {
        for (Channel& ch : g_app.channels) DestroyChannelOutput(ch);
        ReleaseAllMonitorCaptures();
        InstallCaptureEngines(nullptr);
        SetOutputRenderer(nullptr);
        SetProjectionInputHook(nullptr);
        setup.Stop();
        simProjector = false;
        g_app = AppState{};
    }
    Renderer& R() { return *setup.renderer; }
    Channel& AddChannel(int32_t capture, int32_t output) {
        Channel ch = NewChannel();
        ch.captureMonitor = capture;
        ch.outputMonitor = output;
        g_app.channels.push_back(std::move(ch));
        return g_app.channels.back();
    }

    rt::RenderSetup setup;
};

TEST_F(CapwinOutput, OutputLandsOnItsMonitorWithItsStylesAndFollowsIt) {
    Channel& ch = AddChannel(1, 1);
    EnsureProjectionWindow(ch);
    HWND w = Win(ch);
    ASSERT_NE(w, nullptr);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    EXPECT_STREQ(cls, L"OstrelProj");
    EXPECT_EQ(TitleOf(w), L"Ostrel Projection");
    EXPECT_EQ(Style(w) & (WS_POPUP | WS_CAPTION), static_cast<LONG_PTR>(WS_POPUP));
    EXPECT_EQ(ExStyle(w) & 0x80088, 0x80088);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
    const RECT made = RectOf(w);
    EXPECT_EQ(made.left, 0);
    EXPECT_EQ(made.right - made.left, 800);
    EXPECT_EQ(made.bottom - made.top, 600);
    // Its target and its capture.
    EXPECT_EQ(ch.projectionTarget, 1);
    EXPECT_EQ(R().TargetCount(), 2);
    EXPECT_EQ(R().targets[1].window, w);
    EXPECT_EQ(ch.captureMonitorInUse, 1);
    ASSERT_NE(ch.capture, nullptr);
    EXPECT_EQ(g_monitorCaptures[1].engine, ch.capture);

    // A channel with a window is left alone.
    EnsureProjectionWindow(ch);
    EXPECT_EQ(Win(ch), w);
    EXPECT_EQ(R().TargetCount(), 2);

    PlaceChannelOutputWindow(ch);
    EXPECT_TRUE(SameRect(RectOf(w), g_app.monitors[1]));
    EXPECT_NE(ExStyle(w) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(TargetWidth(R(), 1), static_cast<UINT>(g_app.monitors[1].Width()));
    EXPECT_EQ(TargetHeight(R(), 1), static_cast<UINT>(g_app.monitors[1].Height()));

    // A new output monitor: the window follows.
    ch.outputMonitor = 0;
    PlaceChannelOutputWindow(ch);
    EXPECT_TRUE(SameRect(RectOf(w), g_app.monitors[0]));
    // An output monitor that is gone: the window stays where it was.
    ch.outputMonitor = 5;
    PlaceChannelOutputWindow(ch);
    EXPECT_TRUE(SameRect(RectOf(w), g_app.monitors[0]));

    DestroyChannelOutput(ch);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(ch.outputWindow, nullptr);
    EXPECT_EQ(ch.projectionTarget, -1);
    EXPECT_EQ(R().TargetCount(), 1);
    EXPECT_EQ(ch.capture, nullptr);
    EXPECT_TRUE(g_monitorCaptures.empty());
}

TEST_F(CapwinOutput, SimulatedProjectorsCascadeCaptionedAndComeBack) {
    simProjector = true;
    for (int i = 0; i < 3; ++i) AddChannel(-1, 1);
    for (Channel& ch : g_app.channels) {
        EnsureProjectionWindow(ch);
        PlaceChannelOutputWindow(ch);
    }
    for (int i = 0; i < 3; ++i) {
        const Channel& ch = g_app.channels[static_cast<size_t>(i)];
        HWND w = Win(ch);
        ASSERT_NE(w, nullptr);
        const RECT r = RectOf(w);
        EXPECT_EQ(r.left, 80 + 48 * i);
        EXPECT_EQ(r.top, 80 + 48 * i);
        EXPECT_EQ(r.right - r.left, 880);
        EXPECT_EQ(r.bottom - r.top, 528);
        EXPECT_EQ(Style(w) & WS_OVERLAPPEDWINDOW, static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
        EXPECT_EQ(Style(w) & WS_POPUP, 0);
        EXPECT_EQ(ExStyle(w) & WS_EX_TOPMOST, 0);
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_EQ(TitleOf(w), Utf8ToWide("PROJETOR SIMULADO \xE2\x80\x94 Canal " + std::to_string(i + 1)));
        RECT client{};
        GetClientRect(w, &client);
        EXPECT_EQ(TargetWidth(R(), ch.projectionTarget), static_cast<UINT>(client.right));
        EXPECT_EQ(TargetHeight(R(), ch.projectionTarget), static_cast<UINT>(client.bottom));
        EXPECT_EQ(ch.capture, nullptr);  // no capture monitor, no capture
    }
    // A second placement keeps the window where the operator may have moved it.
    HWND first = Win(g_app.channels[0]);
    SetWindowPos(first, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceChannelOutputWindow(g_app.channels[0]);
    EXPECT_EQ(RectOf(first).left, 300);

    // Back to a real projector: borderless, topmost, on its monitor.
    simProjector = false;
    PlaceChannelOutputWindow(g_app.channels[0]);
    EXPECT_EQ(Style(first) & WS_CAPTION, 0);
    EXPECT_NE(Style(first) & WS_POPUP, 0);
    EXPECT_NE(ExStyle(first) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(SameRect(RectOf(first), g_app.monitors[1]));
}

TEST_F(CapwinOutput, ReconciliationWithTheRealWindowOperations) {
    // No channel: one is made for monitor 1 (the primary gets none), shown there, click-through.
    SyncChannelsWithMonitors();
    ASSERT_EQ(g_app.channels.size(), 1u);
    Channel& made = g_app.channels[0];
    EXPECT_EQ(made.outputMonitor, 1);
    EXPECT_EQ(made.captureMonitor, 1);
    ASSERT_NE(Win(made), nullptr);
    EXPECT_TRUE(IsWindowVisible(Win(made)));
    EXPECT_TRUE(SameRect(RectOf(Win(made)), g_app.monitors[1]));
    EXPECT_NE(ExStyle(Win(made)) & WS_EX_TRANSPARENT, 0);
    EXPECT_EQ(made.projectionTarget, 1);
    EXPECT_EQ(made.captureMonitorInUse, 1);
    EXPECT_TRUE(rt::Logged("[INFO] Canal auto-criado para monitor 1"));

    // A duplicate of monitor 1 with its own window and target, and a channel
    // without output above it: the duplicate goes, the target above shifts down.
    Channel& dup = AddChannel(1, 1);
    EnsureProjectionWindow(dup);
    Channel& idle = AddChannel(0, -1);
    EnsureProjectionWindow(idle);
    ShowWindow(Win(idle), SW_SHOW);
    HWND dupWindow = Win(g_app.channels[1]);
    HWND idleWindow = Win(g_app.channels[2]);
    ASSERT_EQ(g_app.channels[2].projectionTarget, 3);
    g_app.selectedChannel = 2;
    SyncChannelsWithMonitors();
    ASSERT_EQ(g_app.channels.size(), 2u);
    EXPECT_FALSE(IsWindow(dupWindow));
    EXPECT_EQ(R().TargetCount(), 3);
    EXPECT_EQ(g_app.channels[0].projectionTarget, 1);
    EXPECT_EQ(g_app.channels[1].projectionTarget, 2);
    EXPECT_EQ(R().targets[2].window, idleWindow);
    EXPECT_FALSE(IsWindowVisible(idleWindow));  // no output monitor: hidden
    EXPECT_TRUE(IsWindowVisible(Win(g_app.channels[0])));
    EXPECT_EQ(g_app.selectedChannel, 1);
    EXPECT_TRUE(rt::Logged("[INFO] Canais duplicados removidos; restaram 2"));
    EXPECT_EQ(g_monitorCaptures[1].refCount, 1u);

    // An inactive channel is hidden.
    g_app.channels[0].active = false;
    SyncChannelsWithMonitors();
    EXPECT_FALSE(IsWindowVisible(Win(g_app.channels[0])));
    EXPECT_EQ(g_app.channels.size(), 2u);  // monitor 1 still has its channel
}

TEST_F(CapwinOutput, ChannelOfAGoneMonitorTakesOverTheFreeOne) {
    Channel& orphan = AddChannel(5, 5);
    SyncChannelsWithMonitors();
    ASSERT_EQ(g_app.channels.size(), 1u);
    const Channel& ch = g_app.channels[0];
    EXPECT_EQ(ch.outputMonitor, 1);
    EXPECT_EQ(ch.captureMonitor, 1);
    EXPECT_EQ(ch.captureMonitorInUse, 1);
    ASSERT_NE(Win(ch), nullptr);
    EXPECT_TRUE(IsWindowVisible(Win(ch)));
    EXPECT_TRUE(SameRect(RectOf(Win(ch)), g_app.monitors[1]));
    EXPECT_TRUE(rt::Logged("[INFO] Runtime criado para canal carregado do config (monitor 1)"));
    EXPECT_FALSE(rt::Logged("auto-criado"));
    (void)orphan;

    // Without a renderer nothing happens.
    SetOutputRenderer(nullptr);
    g_app.channels[0].outputMonitor = 1;
    AddChannel(1, 1);
    SyncChannelsWithMonitors();
    EXPECT_EQ(g_app.channels.size(), 2u);
    SetOutputRenderer(setup.renderer);
}

TEST_F(CapwinOutput, ClickThroughAndAntiFlickerStyles) {
    Channel& a = AddChannel(-1, 1);
    EnsureProjectionWindow(a);
    Channel& b = AddChannel(-1, 0);
    EnsureProjectionWindow(b);
    HWND wa = Win(g_app.channels[0]), wb = Win(g_app.channels[1]);

    SetProjectionWindowsClickThrough(true);
    EXPECT_NE(ExStyle(wa) & WS_EX_TRANSPARENT, 0);
    EXPECT_NE(ExStyle(wb) & WS_EX_TRANSPARENT, 0);
    SetClickThrough(wa, false);
    EXPECT_EQ(ExStyle(wa) & WS_EX_TRANSPARENT, 0);
    EXPECT_NE(ExStyle(wb) & WS_EX_TRANSPARENT, 0);
    SetClickThrough(nullptr, true);  // nothing

    struct Case {
        bool sim, antiFlicker, editMode, layered;
    } cases[] = {
        {false, true, false, false},  // anti-flicker in force: not layered
        {false, true, true, true},    // edit mode suspends it
        {false, false, false, true},
        {false, true, false, false},
        {true, false, false, false},  // simulated projector: left as it is
    };
    for (const Case& c : cases) {
        simProjector = c.sim;
        g_app.antiFlicker = c.antiFlicker;
        g_app.editMode = c.editMode;
        UpdateOutputWindowStyles();
        for (HWND w : {wa, wb}) {
            EXPECT_EQ((ExStyle(w) & WS_EX_LAYERED) != 0, c.layered)
                << c.sim << c.antiFlicker << c.editMode;
            EXPECT_NE(ExStyle(w) & WS_EX_TOPMOST, 0);
            EXPECT_EQ(ExStyle(wb) & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT);  // other bits kept
        }
    }
    simProjector = false;
    g_app.antiFlicker = false;
    UpdateOutputWindowStyles();
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(wa, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
}

bool SwallowDoubleClicks(HWND, UINT message, WPARAM, LPARAM) { return message == WM_LBUTTONDBLCLK; }

TEST_F(CapwinOutput, WindowProcedureInsertsCornersAndOpensThePanel) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kControlClass;
    RegisterClassW(&wc);
    HWND control = CreateWindowExW(0, kControlClass, L"control", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(control, nullptr);

    for (int i = 0; i < 2; ++i) {
        Channel& ch = AddChannel(-1, i == 0 ? 1 : 0);
        EnsureProjectionWindow(ch);
        PlaceChannelOutputWindow(ch);
        ShowWindow(Win(ch), SW_SHOWNOACTIVATE);
    }
    HWND w0 = Win(g_app.channels[0]), w1 = Win(g_app.channels[1]);
    RECT client{};
    GetClientRect(w0, &client);
    ASSERT_EQ(client.right, 1920);
    ASSERT_EQ(client.bottom, 1080);
    // 0.1 below the top edge of the default quad, in the middle: (0, 0.9).
    const LPARAM nearTop = MAKELPARAM(960, 54);

    // Closing is ignored.
    SendMessageW(w0, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w0));

    // Outside edit mode, or on another channel's output: nothing.
    g_app.selectedChannel = 0;
    SendMessageW(w0, WM_LBUTTONDBLCLK, 0, nearTop);
    EXPECT_EQ(g_app.channels[0].corners.size(), 4u);
    g_app.editMode = true;
    SendMessageW(w1, WM_LBUTTONDBLCLK, 0, nearTop);
    EXPECT_EQ(g_app.channels[1].corners.size(), 4u);
    EXPECT_EQ(g_app.channels[0].corners.size(), 4u);

    // The input hook takes the message before the window does.
    SetProjectionInputHook(&SwallowDoubleClicks);
    SendMessageW(w0, WM_LBUTTONDBLCLK, 0, nearTop);
    EXPECT_EQ(g_app.channels[0].corners.size(), 4u);
    SetProjectionInputHook(nullptr);

    SendMessageW(w0, WM_LBUTTONDBLCLK, 0, nearTop);
    const Channel& c0 = g_app.channels[0];
    ASSERT_EQ(c0.corners.size(), 5u);
    EXPECT_NEAR(c0.corners[1].x, 0.0f, 1e-3f);
    EXPECT_NEAR(c0.corners[1].y, 0.9f, 1e-2f);
    EXPECT_NEAR(c0.corners[1].u, 0.5f, 1e-3f);
    EXPECT_NEAR(c0.corners[1].v, 0.0f, 1e-6f);
    EXPECT_EQ(g_app.selectedPoint, 1);
    EXPECT_EQ(c0.maskCorners.size(), 5u);  // the mask follows

    // Right-click on channel 1's output: it is selected and takes the mouse,
    // the others are click-through, the panel comes up.
    g_app.editMode = false;
    SendMessageW(w1, WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(g_app.selectedChannel, 1);
    EXPECT_TRUE(g_app.editMode);
    EXPECT_EQ(ExStyle(w1) & WS_EX_TRANSPARENT, 0);
    EXPECT_NE(ExStyle(w0) & WS_EX_TRANSPARENT, 0);
    EXPECT_TRUE(IsWindowVisible(control));
    EXPECT_NE(ExStyle(control) & WS_EX_TOPMOST, 0);
    DestroyWindow(control);
}

TEST_F(CapwinOutput, OutputIsRaisedOverAnotherProgramsWindowFromFifteenPercent) {
    Channel& ch = AddChannel(-1, 1);
    EnsureProjectionWindow(ch);
    PlaceChannelOutputWindow(ch);
    ch.outputReady = true;
    ShowWindow(Win(ch), SW_SHOWNOACTIVATE);
    HWND out = Win(ch);
    const Monitor& m = g_app.monitors[1];

    // A topmost window of another program over 10 % of the output: left above it.
    capwin::ColourWindow small;
    ASSERT_TRUE(small.Start(m.left, m.top, m.Width(), m.Height() / 10, 0x00FF00, true));
    rt::PumpMessages();
    Sleep(450);
    PutBelow(out, small.hwnd);
    ASSERT_TRUE(Above(small.hwnd, out));
    KeepProjectionOnTop();
    EXPECT_TRUE(Above(small.hwnd, out));

    // One over 20 %: the output is raised above both.
    capwin::ColourWindow big;
    ASSERT_TRUE(big.Start(m.left, m.top + m.Height() / 2, m.Width(), m.Height() / 5, 0xFF0000, true));
    rt::PumpMessages();
    Sleep(450);
    PutBelow(out, big.hwnd);
    ASSERT_TRUE(Above(big.hwnd, out));
    KeepProjectionOnTop();
    EXPECT_TRUE(Above(out, big.hwnd));
    EXPECT_TRUE(Above(out, small.hwnd));
}

}  // namespace
