#include <gtest/gtest.h>

#include "capture/test_pattern.h"

// The four bands and two halves, read at their edges.
TEST(TestPattern, KnownPixels) {
    struct Case {
        uint32_t x, y;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {0, 0, 255, 255, 255},     {63, 127, 255, 255, 255},  {64, 0, 191, 191, 191},   {127, 127, 191, 191, 191},
        {128, 0, 128, 128, 128},   {191, 64, 128, 128, 128},  {192, 0, 64, 64, 64},     {255, 127, 64, 64, 64},
        {0, 128, 200, 40, 40},     {63, 255, 200, 40, 40},    {64, 128, 40, 200, 40},   {127, 255, 40, 200, 40},
        {128, 128, 40, 40, 200},   {191, 255, 40, 40, 200},   {192, 128, 128, 128, 128}, {255, 255, 128, 128, 128},
    };
    const std::vector<uint8_t> pixels = TestPatternPixels();
    ASSERT_EQ(pixels.size(), 256u * 1024u);
    for (const Case& c : cases) {
        const Rgba8 p = TestPatternPixel(c.x, c.y);
        EXPECT_EQ(p.r, c.r) << c.x << "," << c.y;
        EXPECT_EQ(p.g, c.g) << c.x << "," << c.y;
        EXPECT_EQ(p.b, c.b) << c.x << "," << c.y;
        const size_t at = static_cast<size_t>(c.y) * 1024 + c.x * 4;
        EXPECT_EQ(pixels[at], c.r);
        EXPECT_EQ(pixels[at + 1], c.g);
        EXPECT_EQ(pixels[at + 2], c.b);
    }
    for (size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255) << "alpha at byte " << i;
}
