// Size and pixel rules of the capture copies. A picture and the texture it
// goes into can differ in size (a monitor that changed mode while its engine
// lived, a texture made earlier by another path): every copy covers only the
// area both hold. GDI leaves the fourth byte of its pixels undefined (often
// 0), so its pictures are made opaque before they reach a texture.
#pragma once

#include <cstddef>
#include <cstdint>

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
