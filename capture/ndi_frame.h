// The checks an NDI video frame passes before its pixels are copied, over the
// plain values of the runtime's frame record. The runtime is a library loaded
// from outside the program: its record's data pointer, resolution, line
// stride and pixel format are taken as claims and checked before a byte is read.
#pragma once

#include <cstddef>
#include <cstdint>

// A pixel format code: four ASCII bytes, the first in the low byte.
constexpr uint32_t NdiFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
inline constexpr uint32_t kNdiFourCCBgra = NdiFourCC('B', 'G', 'R', 'A');
inline constexpr uint32_t kNdiFourCCBgrx = NdiFourCC('B', 'G', 'R', 'X');

// The fields of a received video frame that the copy relies on.
struct NdiVideoFrameInfo {
    int32_t xres = 0, yres = 0;
    uint32_t fourCC = 0;
    int32_t lineStride = 0;  // bytes from one row to the next
    const uint8_t* data = nullptr;
};

enum class NdiFrameVerdict {
    Ok,
    NoData,      // no data pointer
    BadSize,     // a side below 1 or above the texture limit
    BadStride,   // rows shorter than xres x 4 bytes
    BadFormat,   // not BGRA or BGRX
};
NdiFrameVerdict CheckNdiVideoFrame(const NdiVideoFrameInfo& frame);

// Copies a frame that passes the checks into a dstWidth x dstHeight picture
// whose rows are dstPitch bytes apart: yres rows of xres x 4 bytes, row y
// from data + y x lineStride. BGRX pixels get alpha 255 (their fourth byte
// is undefined); BGRA keeps its alpha. False, with nothing written, when the
// frame fails a check or the picture is not of the frame's size.
bool CopyNdiVideoFrame(const NdiVideoFrameInfo& frame, uint8_t* dst, size_t dstPitch, uint32_t dstWidth,
                       uint32_t dstHeight);
