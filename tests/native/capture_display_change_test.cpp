#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_grab.h"
#include "capture/duplication_setup.h"
#include "capture/monitor_list.h"

namespace {

Monitor At(int32_t left, int32_t top, int32_t width, int32_t height) {
    Monitor m;
    m.left = left;
    m.top = top;
    m.right = left + width;
    m.bottom = top + height;
    return m;
}

const MonitorRect kLeft{0, 0, 1920, 1080};
const MonitorRect kRight{1920, 0, 3840, 1080};

// The rebuilt list after a display change, and what the capture bound to
// DISPLAY2 (on the right, index 1) finds there.
TEST(CaptureDisplayChange, MonitorIsFoundAgainByItsDeviceName) {
    struct Case {
        const char* what;
        std::string bound;  // the capture's device name
        MonitorRect rect;
        bool wasGone;
        int32_t index;
        std::vector<Monitor> list;
        std::vector<std::string> names;
        MonitorFollow follow;
        std::string name;
        MonitorRect rectAfter;
    };
    const Case cases[] = {
        {"nothing changed", "D2", kRight, false, 1, {At(0, 0, 1920, 1080), At(1920, 0, 1920, 1080)}, {"D1", "D2"},
         MonitorFollow::Same, "D2", kRight},
        {"renumbered: the left display left, ours is now first", "D2", kRight, false, 1, {At(1920, 0, 1920, 1080)},
         {"D2"}, MonitorFollow::Same, "D2", kRight},
        {"renumbered and another display now at our index", "D2", kRight, false, 1,
         {At(1920, 0, 1920, 1080), At(0, 0, 1920, 1080)}, {"D2", "D3"}, MonitorFollow::Same, "D2", kRight},
        {"mode change", "D2", kRight, false, 1, {At(0, 0, 1920, 1080), At(1920, 0, 1280, 720)}, {"D1", "D2"},
         MonitorFollow::Moved, "D2", (MonitorRect{1920, 0, 3200, 720})},
        {"moved to the left of the primary", "D2", kRight, false, 1,
         {At(0, 0, 1920, 1080), At(-1920, 0, 1920, 1080)}, {"D1", "D2"}, MonitorFollow::Moved, "D2",
         (MonitorRect{-1920, 0, 0, 1080})},
        {"unplugged: another display at our index", "D2", kRight, false, 1,
         {At(0, 0, 1920, 1080), At(1920, 0, 1920, 1080)}, {"D1", "D3"}, MonitorFollow::Gone, "", MonitorRect{}},
        {"unplugged: only the primary left", "D2", kRight, false, 1, {At(0, 0, 1920, 1080)}, {"D1"},
         MonitorFollow::Gone, "", MonitorRect{}},
        {"back where it was after being gone", "D2", kRight, true, 1,
         {At(0, 0, 1920, 1080), At(1920, 0, 1920, 1080)}, {"D1", "D2"}, MonitorFollow::Moved, "D2", kRight},
        {"made for an unlisted index that is now listed", "", MonitorRect{}, true, 1,
         {At(0, 0, 1920, 1080), At(1920, 0, 1920, 1080)}, {"D1", "D2"}, MonitorFollow::Moved, "D2", kRight},
        {"made for an unlisted index still unlisted", "", MonitorRect{}, true, 3, {At(0, 0, 1920, 1080)}, {"D1"},
         MonitorFollow::Gone, "", MonitorRect{}},
    };
    for (const Case& c : cases) {
        const MonitorFollowResult r = FollowMonitor(c.bound, c.rect, c.wasGone, c.index, c.list, c.names);
        EXPECT_EQ(r.what, c.follow) << c.what;
        EXPECT_EQ(r.deviceName, c.name) << c.what;
        EXPECT_EQ(r.rect, c.rectAfter) << c.what;
    }
}

TEST(CaptureDisplayChange, OutputIsMatchedByNameOrRectangleNeverByNumber) {
    // DXGI lists the primary first; the monitor list may not.
    const std::vector<OutputReport> outputs = {{"D2", kRight}, {"D1", kLeft}, {"", {0, 1080, 1920, 2160}}};
    struct Case {
        const char* what;
        std::string name;
        MonitorRect rect;
        int32_t expected;
    } cases[] = {
        {"by name in another order", "D1", kLeft, 1},
        {"the name wins over a stale rectangle", "D2", kLeft, 0},
        {"a name DXGI does not report: by rectangle", "D9", {0, 1080, 1920, 2160}, 2},
        {"no name known: by rectangle", "", kRight, 0},
        {"neither: nothing, whatever the index", "D9", {5, 5, 10, 10}, -1},
        {"an empty rectangle matches nothing", "", MonitorRect{}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchOutput(outputs, c.name, c.rect), c.expected) << c.what;
}

// The DXGI side scripted: adapters with their outputs, devices that can or
// cannot be made, duplications that succeed or fail.
struct FakeDxgi {
    std::vector<OutputReport> renderer;
    std::vector<AdapterReport> adapters;
    std::vector<bool> deviceOk;  // per adapter; missing: true
    int32_t duplicateResult = kCaptureOk;
    int devicesMade = 0, devicesReleased = 0, adapterLists = 0;
    std::vector<std::string> announced;
    struct Dup {
        size_t adapter, output;
        bool own;
    };
    std::vector<Dup> duplicates;

    DuplicationSetupSteps Steps() {
        DuplicationSetupSteps s;
        s.rendererOutputs = [this] { return renderer; };
        s.adapters = [this] {
            ++adapterLists;
            return adapters;
        };
        s.createOwnDevice = [this](size_t a) {
            if (a < deviceOk.size() && !deviceOk[a]) return false;
            ++devicesMade;
            return true;
        };
        s.releaseOwnDevice = [this] { ++devicesReleased; };
        s.announceOtherAdapter = [this](const std::string& d) { announced.push_back(d); };
        s.duplicate = [this](size_t a, size_t o, bool own) {
            duplicates.push_back({a, o, own});
            return duplicateResult;
        };
        return s;
    }
};

TEST(DuplicationSetup, TheRenderersOutputsInAnotherOrder) {
    FakeDxgi dxgi;
    dxgi.renderer = {{"D2", kRight}, {"D1", kLeft}};
    DuplicationSetupState st;
    EXPECT_EQ(SetUpDuplication(st, dxgi.Steps(), "D1", kLeft), kCaptureOk);
    ASSERT_EQ(dxgi.duplicates.size(), 1u);
    EXPECT_EQ(dxgi.duplicates[0].adapter, kRendererAdapter);
    EXPECT_EQ(dxgi.duplicates[0].output, 1u);
    EXPECT_FALSE(dxgi.duplicates[0].own);
    EXPECT_FALSE(st.hybrid);
    EXPECT_EQ(dxgi.adapterLists, 0);
    EXPECT_EQ(dxgi.devicesMade, 0);
}

TEST(DuplicationSetup, AMonitorNoOutputShowsIsNotDuplicated) {
    FakeDxgi dxgi;
    dxgi.renderer = {{"D1", kLeft}, {"D2", kRight}};
    dxgi.adapters = {{1, "GPU A", dxgi.renderer}, {2, "GPU B", {}}};
    DuplicationSetupState st;
    // A display that left (its rectangle stale, its name unknown to DXGI):
    // not the renderer's output with the engine's number.
    EXPECT_EQ(SetUpDuplication(st, dxgi.Steps(), "D3", {3840, 0, 5760, 1080}), kCaptureFail);
    EXPECT_TRUE(dxgi.duplicates.empty());
    EXPECT_EQ(dxgi.devicesMade, 0);
}

// Two GPUs, the monitor on the second: the device of that adapter is made
// and announced once, and kept through every retry of a duplication that
// keeps failing there; a move to the renderer's adapter lets it go.
TEST(DuplicationSetup, OneDeviceOnATwoGpuRetry) {
    FakeDxgi dxgi;
    dxgi.renderer = {{"D1", kLeft}};
    dxgi.adapters = {{1, "GPU A", {{"D1", kLeft}}}, {2, "GPU B", {{"D2", kRight}}}};
    dxgi.duplicateResult = static_cast<int32_t>(0x887A0004u);  // DXGI_ERROR_UNSUPPORTED
    DuplicationSetupState st;
    const DuplicationSetupSteps steps = dxgi.Steps();
    for (int retry = 0; retry < 20; ++retry) {
        EXPECT_EQ(SetUpDuplication(st, steps, "D2", kRight), dxgi.duplicateResult);
        EXPECT_FALSE(st.hybrid);
    }
    EXPECT_EQ(dxgi.devicesMade, 1);
    EXPECT_EQ(dxgi.devicesReleased, 0);
    EXPECT_EQ(dxgi.announced, (std::vector<std::string>{"GPU B"}));
    ASSERT_EQ(dxgi.duplicates.size(), 20u);
    for (const FakeDxgi::Dup& d : dxgi.duplicates) {
        EXPECT_EQ(d.adapter, 1u);
        EXPECT_EQ(d.output, 0u);
        EXPECT_TRUE(d.own);
    }

    // It works at last: on the kept device.
    dxgi.duplicateResult = kCaptureOk;
    EXPECT_EQ(SetUpDuplication(st, steps, "D2", kRight), kCaptureOk);
    EXPECT_TRUE(st.hybrid);
    EXPECT_EQ(dxgi.devicesMade, 1);

    // The display is now driven by the renderer's adapter.
    dxgi.renderer = {{"D1", kLeft}, {"D2", kRight}};
    EXPECT_EQ(SetUpDuplication(st, steps, "D2", kRight), kCaptureOk);
    EXPECT_FALSE(st.hybrid);
    EXPECT_FALSE(st.ownDevice);
    EXPECT_EQ(dxgi.devicesReleased, 1);
    EXPECT_FALSE(dxgi.duplicates.back().own);
}

TEST(DuplicationSetup, AnAdapterWithoutADeviceIsPassedOver) {
    FakeDxgi dxgi;
    dxgi.renderer = {{"D1", kLeft}};
    dxgi.adapters = {{1, "GPU A", {{"D1", kLeft}}}, {2, "GPU B", {{"D2", kRight}}}, {3, "GPU C", {{"D2", kRight}}}};
    dxgi.deviceOk = {true, false, true};
    DuplicationSetupState st;
    EXPECT_EQ(SetUpDuplication(st, dxgi.Steps(), "D2", kRight), kCaptureOk);
    EXPECT_EQ(st.ownAdapter, 3u);
    EXPECT_EQ(dxgi.announced, (std::vector<std::string>{"GPU C"}));
    ASSERT_EQ(dxgi.duplicates.size(), 1u);
    EXPECT_EQ(dxgi.duplicates[0].adapter, 2u);
}

// A 3 x 2 surface whose pixels are numbered 0..5 row by row, rows padded to
// 16 bytes, turned upright for each DXGI rotation value.
TEST(DuplicationRotation, TheSurfaceIsTurnedUpright) {
    const uint32_t w = 3, h = 2;
    const size_t pitch = 16;
    std::vector<uint8_t> surface(pitch * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = y * w + x;
            std::memcpy(&surface[y * pitch + x * 4], &v, 4);
        }
    struct Case {
        int32_t dxgi;
        uint32_t width, height;
        std::vector<uint32_t> upright;  // row by row
    } cases[] = {
        {0, 3, 2, {0, 1, 2, 3, 4, 5}},  // unspecified
        {1, 3, 2, {0, 1, 2, 3, 4, 5}},  // identity
        {2, 2, 3, {3, 0, 4, 1, 5, 2}},  // 90: the left column, bottom up, is the top row
        {3, 3, 2, {5, 4, 3, 2, 1, 0}},  // 180
        {4, 2, 3, {2, 5, 1, 4, 0, 3}},  // 270: the right column, top down, is the top row
        {9, 3, 2, {0, 1, 2, 3, 4, 5}},  // unknown: as it comes
    };
    for (const Case& c : cases) {
        const OutputRotation r = RotationFromDxgi(c.dxgi);
        const PixelExtent e = UprightExtent(r, w, h);
        EXPECT_EQ(e.width, c.width) << c.dxgi;
        EXPECT_EQ(e.height, c.height) << c.dxgi;
        std::vector<uint32_t> out(static_cast<size_t>(e.width) * e.height, 0xFFFFFFFFu);
        RotateToUpright(r, surface.data(), pitch, w, h, reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out, c.upright) << c.dxgi;
    }
}

}  // namespace
