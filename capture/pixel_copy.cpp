#include "capture/pixel_copy.h"

#include <algorithm>

CopyExtent CommonExtent(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH) {
    CopyExtent e;
    e.width = std::min(srcW, dstW);
    e.height = std::min(srcH, dstH);
    if (e.Empty()) e = CopyExtent{};
    return e;
}

CopyExtent GdiCaptureSize(int32_t monitorWidth, int32_t monitorHeight, int32_t screenWidth, int32_t screenHeight) {
    int32_t w = monitorWidth, h = monitorHeight;
    if (w < 1 || h < 1) {
        w = screenWidth;
        h = screenHeight;
    }
    if (w < 1 || h < 1) return CopyExtent{};
    return CopyExtent{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

void SetOpaqueAlpha(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
}

void BgraToOpaqueRgba(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        std::swap(p[0], p[2]);
        p[3] = 255;
    }
}
