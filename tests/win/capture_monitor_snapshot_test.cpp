// The capture monitor's still taken off the main thread: the picture it
// delivers, what the main thread pays for it (start, polls, the texture)
// against the copy done in one go on the main thread, and a second start
// abandoning the first.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "capture/capture_engine_win.h"
#include "capture/monitor_list.h"
#include "capture/monitor_snapshot_win.h"
#include "capwin_support.h"
#include "render_test_support.h"

namespace {

constexpr unsigned kColour = 0x1EA0DC;  // RGB 30, 160, 220
constexpr uint8_t kR = 30, kG = 160, kB = 220;
constexpr double kFrameMs = 1000.0 / 60.0;

bool NearColour(const uint8_t* px, uint8_t r, uint8_t g, uint8_t b) {
    return std::abs(px[0] - r) <= 2 && std::abs(px[1] - g) <= 2 && std::abs(px[2] - b) <= 2;
}

double NowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

class MonitorSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        g_app = AppState{};
        RefreshMonitors();
        ASSERT_GE(g_app.monitors.size(), 2u) << "run with tools/with-wine --two-monitors";
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
        const Monitor& m1 = g_app.monitors[1];
        ASSERT_TRUE(window.Start(m1.left, m1.top, m1.Width(), m1.Height(), kColour, true));
        Sleep(300);
    }
    void TearDown() override {
        window.Stop();
        setup.Stop();
        g_app = AppState{};
    }
    Renderer& R() { return *setup.renderer; }

    // Polls as the panel does, once per frame, until the still is done; the
    // main thread's time spent in the polls and the wall time until done.
    bool PollUntilDone(ComPtr<ID3D11ShaderResourceView>& view, int32_t& w, int32_t& h, double& worstPollMs,
                       double& wallMs) {
        const double start = NowMs();
        worstPollMs = 0.0;
        for (int frame = 0; frame < 600; ++frame) {
            const double t0 = NowMs();
            const bool done = FinishMonitorSnapshot(R().device.Get(), view, w, h);
            worstPollMs = std::max(worstPollMs, NowMs() - t0);
            if (done) {
                wallMs = NowMs() - start;
                return true;
            }
            Sleep(16);
        }
        return false;
    }

    rt::RenderSetup setup;
    capwin::ColourWindow window;
};

TEST_F(MonitorSnapshot, TheStillArrivesWithoutHoldingUpTheMainThread) {
    // The copy in one go, for comparison.
    ComPtr<ID3D11ShaderResourceView> direct;
    int dw = 0, dh = 0;
    double syncMs = 1e9;
    for (int i = 0; i < 3; ++i) {
        direct.Reset();
        const double t0 = NowMs();
        ASSERT_TRUE(CaptureMonitorSnapshot(1, R().device.Get(), &direct, &dw, &dh));
        syncMs = std::min(syncMs, NowMs() - t0);
    }

    const double t0 = NowMs();
    ASSERT_TRUE(StartMonitorSnapshot(1));
    const double startMs = NowMs() - t0;
    ComPtr<ID3D11ShaderResourceView> view;
    int32_t w = 0, h = 0;
    double worstPollMs = 0.0, wallMs = 0.0;
    ASSERT_TRUE(PollUntilDone(view, w, h, worstPollMs, wallMs));
    std::printf("still of 1920 x 1080: on the main thread %.1f ms; off it: start %.2f ms, worst poll %.1f ms "
                "(the texture included), done after %.0f ms\n",
                syncMs, startMs, worstPollMs, wallMs);
    RecordProperty("sync_ms", static_cast<int>(syncMs));
    RecordProperty("worst_poll_ms", static_cast<int>(worstPollMs));

    ASSERT_TRUE(view);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    const rt::Image img = rt::ReadTexture(R(), rt::TextureOf(view.Get()).Get());
    EXPECT_TRUE(NearColour(img.At(960, 540), kR, kG, kB));
    EXPECT_EQ(img.At(960, 540)[3], 255);
    // The outputs may miss at most a frame or two while the still is taken.
    EXPECT_LT(startMs, kFrameMs);
    EXPECT_LT(worstPollMs, 2.0 * kFrameMs);
    EXPECT_FALSE(FinishMonitorSnapshot(R().device.Get(), view, w, h)) << "one result per start";
}

TEST_F(MonitorSnapshot, ASecondStartAbandonsTheFirstAndABadIndexStartsNothing) {
    ASSERT_TRUE(StartMonitorSnapshot(1));
    ASSERT_TRUE(StartMonitorSnapshot(0));
    ComPtr<ID3D11ShaderResourceView> view;
    int32_t w = 0, h = 0;
    double worst = 0.0, wall = 0.0;
    ASSERT_TRUE(PollUntilDone(view, w, h, worst, wall));
    ASSERT_TRUE(view);
    const rt::Image img = rt::ReadTexture(R(), rt::TextureOf(view.Get()).Get());
    EXPECT_FALSE(NearColour(img.At(960, 540), kR, kG, kB)) << "monitor 0 does not show monitor 1's window";
    Sleep(500);  // the abandoned copy ends meanwhile
    EXPECT_FALSE(FinishMonitorSnapshot(R().device.Get(), view, w, h)) << "its result is dropped";

    EXPECT_FALSE(StartMonitorSnapshot(2));
    EXPECT_FALSE(StartMonitorSnapshot(-1));
    EXPECT_FALSE(FinishMonitorSnapshot(R().device.Get(), view, w, h));
}

}  // namespace
