#include <gtest/gtest.h>

#include <vector>

#include "capture/pixel_copy.h"

namespace {

struct ExtentCase {
    uint32_t srcW, srcH, dstW, dstH, w, h;
};

TEST(CapturePixelCopy, CopiesCoverOnlyTheAreaBothSidesHold) {
    const ExtentCase cases[] = {
        {1920, 1080, 1920, 1080, 1920, 1080},  // same size: whole
        {2560, 1440, 1920, 1080, 1920, 1080},  // picture grew: texture bounds the copy
        {1280, 720, 1920, 1080, 1280, 720},    // picture shrank: picture bounds it
        {2560, 720, 1920, 1080, 1920, 720},    // wider but lower
        {0, 1080, 1920, 1080, 0, 0},           // nothing to copy
        {1920, 1080, 1920, 0, 0, 0},
    };
    for (const ExtentCase& c : cases) {
        const CopyExtent e = CommonExtent(c.srcW, c.srcH, c.dstW, c.dstH);
        EXPECT_EQ(e.width, c.w) << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH;
        EXPECT_EQ(e.height, c.h) << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH;
        EXPECT_EQ(e.Empty(), c.w == 0);
    }
}

TEST(CapturePixelCopy, GdiSizeFallsBackToThePrimaryScreen) {
    struct Case {
        int32_t mw, mh, sw, sh;
        uint32_t w, h;
    } cases[] = {
        {1920, 1080, 2560, 1440, 1920, 1080},
        {0, 0, 2560, 1440, 2560, 1440},   // index beyond the list: zero rectangle
        {1920, 0, 2560, 1440, 2560, 1440},
        {-5, 1080, 800, 600, 800, 600},
        {0, 0, 0, 0, 0, 0},               // no screen either: nothing
    };
    for (const Case& c : cases) {
        const CopyExtent e = GdiCaptureSize(c.mw, c.mh, c.sw, c.sh);
        EXPECT_EQ(e.width, c.w) << c.mw << "x" << c.mh;
        EXPECT_EQ(e.height, c.h) << c.mw << "x" << c.mh;
    }
}

TEST(CapturePixelCopy, GdiPixelsBecomeOpaque) {
    std::vector<uint8_t> px = {10, 20, 30, 0, 40, 50, 60, 7};
    SetOpaqueAlpha(px.data(), 2);
    EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

    std::vector<uint8_t> snap = {10, 20, 30, 0, 40, 50, 60, 7};
    BgraToOpaqueRgba(snap.data(), 2);
    EXPECT_EQ(snap, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
}

}  // namespace
