// The built-in test pattern shown on the blend viewports during the colour
// test: 256 x 256 RGBA, opaque, four vertical bands of 64 columns; the top
// half greys 255, 191, 128, 64, the bottom half red, green, blue (200 on
// their own channel, 40 on the others) and grey 128.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kTestPatternSide = 256;

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The colour at column x, row y (both below kTestPatternSide).
Rgba8 TestPatternPixel(uint32_t x, uint32_t y);

// The whole pattern, rows top-down, a row pitch of 1024 bytes.
std::vector<uint8_t> TestPatternPixels();
