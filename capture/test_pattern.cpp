#include "capture/test_pattern.h"

Rgba8 TestPatternPixel(uint32_t x, uint32_t y) {
    const uint32_t band = (x / 64) & 3;
    if (y < kTestPatternSide / 2) {
        static const uint8_t greys[4] = {255, 191, 128, 64};
        const uint8_t v = greys[band];
        return {v, v, v, 255};
    }
    static const Rgba8 lower[4] = {{200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}, {128, 128, 128, 255}};
    return lower[band];
}

std::vector<uint8_t> TestPatternPixels() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kTestPatternSide) * kTestPatternSide * 4);
    size_t i = 0;
    for (uint32_t y = 0; y < kTestPatternSide; ++y)
        for (uint32_t x = 0; x < kTestPatternSide; ++x) {
            const Rgba8 p = TestPatternPixel(x, y);
            pixels[i++] = p.r;
            pixels[i++] = p.g;
            pixels[i++] = p.b;
            pixels[i++] = p.a;
        }
    return pixels;
}
