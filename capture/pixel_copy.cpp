#include "capture/pixel_copy.h"

#include <algorithm>
#include <cstring>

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

PixelRows PlanScanlineRows(uint64_t bufferBytes, uint64_t scanline0Offset, int64_t pitch, uint32_t width,
                           uint32_t height) {
    if (width == 0 || height == 0) return PixelRows{};
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4u;
    // The magnitude in unsigned arithmetic, so that the most negative pitch does not overflow.
    const uint64_t step = pitch < 0 ? 0u - static_cast<uint64_t>(pitch) : static_cast<uint64_t>(pitch);
    if (step < rowBytes || rowBytes > bufferBytes) return PixelRows{};
    // The distance from the top row to the last one, (height - 1) x step, must not wrap.
    const uint64_t spans = height - 1u;
    if (spans > 0 && step > (bufferBytes - rowBytes) / spans) return PixelRows{};
    const uint64_t span = spans * step;
    // The lowest and highest addressed rows.
    if (pitch >= 0) {
        if (scanline0Offset > bufferBytes - rowBytes - span) return PixelRows{};
    } else {
        if (scanline0Offset < span || scanline0Offset > bufferBytes - rowBytes) return PixelRows{};
    }
    return PixelRows{scanline0Offset, pitch, true};
}

PixelRows PlanRgb32Rows(uint64_t bufferBytes, int64_t defaultStride, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return PixelRows{};
    const int64_t stride = defaultStride == 0 ? static_cast<int64_t>(width) * 4 : defaultStride;
    if (stride > 0) return PlanScanlineRows(bufferBytes, 0, stride, width, height);
    // Bottom-up: the first row in memory is the picture's last.
    const uint64_t step = 0u - static_cast<uint64_t>(stride);
    const uint64_t spans = height - 1u;
    if (spans > 0 && step > bufferBytes / spans) return PixelRows{};
    return PlanScanlineRows(bufferBytes, spans * step, stride, width, height);
}

void CopyPixelRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, int64_t srcStride, size_t rowBytes,
                   uint32_t rows, bool opaque) {
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* out = dst + static_cast<size_t>(y) * dstPitch;
        std::memcpy(out, src + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(srcStride), rowBytes);
        if (opaque) SetOpaqueAlpha(out, rowBytes / 4);
    }
}

uint64_t MipChainBytes(uint32_t width, uint32_t height, uint32_t mipLevels) {
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < mipLevels && level < 32; ++level) {
        const uint64_t w = width >> level, h = height >> level;
        bytes += (w ? w : 1) * (h ? h : 1) * 4u;
        if (w <= 1 && h <= 1) break;
    }
    return bytes;
}
