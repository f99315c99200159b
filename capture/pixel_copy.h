// Size and pixel rules of the capture copies. A picture and the texture it
// goes into can differ in size (a monitor that changed mode while its engine
// lived, a texture made earlier by another path): every copy covers only the
// area both hold. GDI leaves the fourth byte of its pixels undefined (often
// 0), so its pictures are made opaque before they reach a texture.
#pragma once

#include <cstddef>
#include <cstdint>

// The device's texture limit per side: no picture from outside the program
// is taken larger than this.
inline constexpr uint32_t kMaxPictureSide = 16384;

struct CopyExtent {
    uint32_t width = 0, height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};

// The area that a copy from a srcW x srcH picture into a dstW x dstH texture
// may touch: the smaller of both in each direction.
CopyExtent CommonExtent(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH);

// The size of a GDI copy of a monitor: its own rectangle, or the primary
// screen's size when the rectangle has no area (a monitor index beyond the list).
CopyExtent GdiCaptureSize(int32_t monitorWidth, int32_t monitorHeight, int32_t screenWidth, int32_t screenHeight);

// Sets the fourth byte of `count` 4-byte pixels to 255.
void SetOpaqueAlpha(uint8_t* pixels, size_t count);

// B, G, R, x pixels -> R, G, B, 255, in place.
void BgraToOpaqueRgba(uint8_t* pixels, size_t count);

// Where the rows of a picture of 4-byte pixels lie in a buffer that a decoder
// handed over: the top row at `topRowOffset`, each next row `stride` bytes on
// (a negative stride: the rows are stored bottom-up).
struct PixelRows {
    uint64_t topRowOffset = 0;
    int64_t stride = 0;
    bool valid = false;
};

// The rows of a width x height picture in a buffer of bufferBytes whose top
// row starts at scanline0Offset with `pitch` bytes to the next row (a buffer
// locked in two dimensions gives both). Invalid when a row is shorter than
// width x 4 bytes or any row reaches outside the buffer.
PixelRows PlanScanlineRows(uint64_t bufferBytes, uint64_t scanline0Offset, int64_t pitch, uint32_t width,
                           uint32_t height);
// The rows of an RGB32 picture in a contiguous buffer, by the stride its media
// type reports: positive top-down, negative bottom-up (the top row is the
// last one in memory), 0 when the type reports none (packed top-down rows).
// Padded rows (a stride above width x 4) are fine; nothing assumes width x 4.
PixelRows PlanRgb32Rows(uint64_t bufferBytes, int64_t defaultStride, uint32_t width, uint32_t height);

// `rows` rows of rowBytes bytes from the top row `src` (each next row `srcStride`
// bytes on, which may be negative) into dst rows `dstPitch` bytes apart;
// every fourth byte set to 255 when `opaque`.
void CopyPixelRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, int64_t srcStride, size_t rowBytes,
                   uint32_t rows, bool opaque);

// The memory a texture of 4-byte pixels holds: every level of a chain of
// `mipLevels` levels (each half the one before, at least 1 x 1).
uint64_t MipChainBytes(uint32_t width, uint32_t height, uint32_t mipLevels);
