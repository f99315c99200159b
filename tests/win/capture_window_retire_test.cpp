// Window captures let go once no source shows their window. The system here
// may have no Windows.Graphics.Capture to start one (Wine has none), so the
// entries go in as a started capture is kept (tests/support/window_capture_win.h),
// and the real registry and upkeep let them go.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "capture/graphics_capture_win.h"
#include "capture/source_upkeep.h"
#include "capture/texture_copy_win.h"
#include "render_test_support.h"
#include "tests/support/window_capture_win.h"

namespace {

using Microsoft::WRL::ComPtr;

class WindowCaptureRetire : public ::testing::Test {
protected:
    void SetUp() override {
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
    }
    void TearDown() override {
        // Whatever a failed test left goes with the device.
        SourceUpkeep all;
        PlugSourceKind(all, &RetireIdleWindowCaptures);
        RunSourceUpkeep(all, UINT64_MAX / 2, false);
        setup.Stop();
    }
    ComPtr<ID3D11Texture2D> Adopt(HWND window, uint32_t w, uint32_t h, uint64_t usedMs) {
        return AdoptWindowCaptureOfSize(setup.renderer->device.Get(), window, w, h, usedMs);
    }
    static ULONG References(ID3D11Texture2D* t) {
        t->AddRef();
        return t->Release();
    }
    rt::RenderSetup setup;
};

// Two slideshow windows, each made anew at a service: the first one's
// capture goes once it has been off every channel for the whole wait,
// never while drawing is paused, and its wait starts again after a pause.
TEST_F(WindowCaptureRetire, CaptureOfAWindowNobodyShowsIsLetGoButKeptThroughAPause) {
    const HWND first = reinterpret_cast<HWND>(0x1010), second = reinterpret_cast<HWND>(0x2020);
    constexpr uint64_t W = kSourceRetireAfterMs;
    const uint64_t t0 = 1000000;
    ComPtr<ID3D11Texture2D> a = Adopt(first, 1920, 1080, t0);
    ComPtr<ID3D11Texture2D> b = Adopt(second, 1920, 1080, t0 + W);
    ASSERT_TRUE(a && b);
    const std::vector<SourceRetirer>& plugged = ProcessSourceUpkeep().kinds;
    EXPECT_NE(std::find(plugged.begin(), plugged.end(), &RetireIdleWindowCaptures), plugged.end());
    EXPECT_EQ(GetWindowCaptureStats().captures, 2);
    EXPECT_EQ(GetWindowCaptureStats().textureBytes, 2 * MipChainBytes(1920, 1080, 11));
    const ULONG held = References(a.Get());

    SourceUpkeep upkeep;
    PlugSourceKind(upkeep, &RetireIdleWindowCaptures);
    RunSourceUpkeep(upkeep, t0 + W - 1, false);
    EXPECT_EQ(GetWindowCaptureStats().captures, 2);
    RunSourceUpkeep(upkeep, t0 + 30 * W, true);  // a long calibration run
    EXPECT_EQ(GetWindowCaptureStats().captures, 2);
    const uint64_t resumed = t0 + 30 * W + 20;
    RunSourceUpkeep(upkeep, resumed, false);
    RunSourceUpkeep(upkeep, resumed + W - 1, false);
    EXPECT_EQ(GetWindowCaptureStats().captures, 2) << "let go before its whole wait after the pause";
    RunSourceUpkeep(upkeep, resumed + W, false);
    EXPECT_EQ(GetWindowCaptureStats().captures, 0);
    EXPECT_EQ(GetWindowCaptureStats().textureBytes, 0u);
    // Texture and view released: only the test's own reference is left.
    EXPECT_LT(References(a.Get()), held);
    EXPECT_EQ(References(a.Get()), 1u);
    EXPECT_EQ(References(b.Get()), 1u);
}

}  // namespace
