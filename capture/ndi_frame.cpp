#include "capture/ndi_frame.h"

#include "capture/pixel_copy.h"

NdiFrameVerdict CheckNdiVideoFrame(const NdiVideoFrameInfo& frame) {
    if (!frame.data) return NdiFrameVerdict::NoData;
    if (frame.xres < 1 || frame.yres < 1 || static_cast<uint32_t>(frame.xres) > kMaxPictureSide ||
        static_cast<uint32_t>(frame.yres) > kMaxPictureSide)
        return NdiFrameVerdict::BadSize;
    if (static_cast<int64_t>(frame.lineStride) < static_cast<int64_t>(frame.xres) * 4) return NdiFrameVerdict::BadStride;
    if (frame.fourCC != kNdiFourCCBgra && frame.fourCC != kNdiFourCCBgrx) return NdiFrameVerdict::BadFormat;
    return NdiFrameVerdict::Ok;
}

bool CopyNdiVideoFrame(const NdiVideoFrameInfo& frame, uint8_t* dst, size_t dstPitch, uint32_t dstWidth,
                       uint32_t dstHeight) {
    if (!dst || CheckNdiVideoFrame(frame) != NdiFrameVerdict::Ok) return false;
    const uint32_t w = static_cast<uint32_t>(frame.xres), h = static_cast<uint32_t>(frame.yres);
    const size_t rowBytes = static_cast<size_t>(w) * 4u;
    if (w != dstWidth || h != dstHeight || dstPitch < rowBytes) return false;
    CopyPixelRows(dst, dstPitch, frame.data, frame.lineStride, rowBytes, h, frame.fourCC == kNdiFourCCBgrx);
    return true;
}
