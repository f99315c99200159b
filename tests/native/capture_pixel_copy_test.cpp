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

namespace {

// Decoder buffers: rows top-down or bottom-up, packed or padded, and claims
// that do not fit the buffer.
TEST(CapturePixelCopy, Rgb32RowsFollowTheRealStride) {
    struct Case {
        const char* what;
        uint64_t buffer;
        int64_t stride;
        uint32_t w, h;
        bool valid;
        uint64_t top;
    } cases[] = {
        {"packed top-down", 32, 16, 4, 2, true, 0},
        {"no stride reported: packed top-down", 32, 0, 4, 2, true, 0},
        {"padded rows", 48, 32, 4, 2, true, 0},  // the last row needs no padding
        {"padded rows, buffer one byte short", 47, 32, 4, 2, false, 0},
        {"bottom-up", 32, -16, 4, 2, true, 16},
        {"bottom-up padded", 64, -32, 4, 2, true, 32},
        {"bottom-up padded, buffer short", 47, -32, 4, 2, false, 0},
        {"stride shorter than a row", 32, 12, 4, 2, false, 0},
        {"negative stride shorter than a row", 32, -12, 4, 2, false, 0},
        {"buffer smaller than the picture", 31, 16, 4, 2, false, 0},
        {"width 0", 32, 16, 0, 2, false, 0},
        {"height 0", 32, 16, 4, 0, false, 0},
        // (rows - 1) x stride wraps to 0 in 64 bits.
        {"most negative stride", 4096, INT64_MIN, 4, 3, false, 0},
        {"stride x rows past 2^64", 4096, int64_t{1} << 62, 4, 5, false, 0},
        {"1920x1080 packed", 1920ull * 1080 * 4, 0, 1920, 1080, true, 0},
        {"1920x1080 bottom-up", 1920ull * 1080 * 4, -7680, 1920, 1080, true, 1920ull * 1079 * 4},
    };
    for (const Case& c : cases) {
        const PixelRows r = PlanRgb32Rows(c.buffer, c.stride, c.w, c.h);
        EXPECT_EQ(r.valid, c.valid) << c.what;
        if (r.valid && c.valid) {
            EXPECT_EQ(r.topRowOffset, c.top) << c.what;
        }
    }

    // A buffer locked in two dimensions: the top row's place is given.
    EXPECT_TRUE(PlanScanlineRows(64, 48, -16, 4, 4).valid);
    EXPECT_FALSE(PlanScanlineRows(64, 32, -16, 4, 4).valid);  // the bottom row would lie before the buffer
    EXPECT_TRUE(PlanScanlineRows(80, 16, 16, 4, 4).valid);
    EXPECT_FALSE(PlanScanlineRows(79, 16, 16, 4, 4).valid);
}

TEST(CapturePixelCopy, BottomUpPaddedRowsArriveTopDownAndOpaque) {
    // 2 x 3 picture, rows 12 bytes apart (4 bytes of padding), stored bottom-up:
    // memory row 0 is the picture's row 2. Each pixel is (row, col, 0x99, alpha 0).
    const uint32_t w = 2, h = 3;
    const int64_t stride = -12;
    std::vector<uint8_t> buffer(36, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &buffer[(h - 1 - y) * 12 + x * 4];
            p[0] = static_cast<uint8_t>(y), p[1] = static_cast<uint8_t>(x), p[2] = 0x99, p[3] = 0;
        }
    const PixelRows rows = PlanRgb32Rows(buffer.size(), stride, w, h);
    ASSERT_TRUE(rows.valid);
    std::vector<uint8_t> out(h * 16, 0);  // a mapped texture with a 16-byte row pitch
    CopyPixelRows(out.data(), 16, buffer.data() + rows.topRowOffset, rows.stride, w * 4, h, true);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &out[y * 16 + x * 4];
            EXPECT_EQ(p[0], y) << x << "," << y;
            EXPECT_EQ(p[1], x) << x << "," << y;
            EXPECT_EQ(p[2], 0x99);
            EXPECT_EQ(p[3], 255);
        }
        EXPECT_EQ(out[y * 16 + 8], 0) << "the padding is not copied";
    }
}

}  // namespace
