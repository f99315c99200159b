// The few records and entry points of the NDI runtime that the receiver
// uses, as the runtime's C interface passes them (64-bit Windows, C calling
// convention). The runtime is optional: it is loaded at the first NDI use
// (from the folders of capture/ndi_runtime_path.h) and its functions are
// looked up by name, so the program starts and runs without it. Nothing
// here links against it.
#pragma once

#include <cstdint>

// The runtime's file name.
inline constexpr wchar_t kNdiRuntimeFileName[] = L"Processing.NDI.Lib.x64.dll";

struct NdiSourceRecord {
    const char* name = nullptr;     // the source's name, UTF-8
    const char* address = nullptr;  // where it is reached; unused here
};

struct NdiFindSettings {
    bool showLocalSources = true;
    const char* groups = nullptr;
    const char* extraAddresses = nullptr;
};

inline constexpr int32_t kNdiColourBgrxBgra = 0;  // 4 bytes a pixel, BGRX or BGRA
inline constexpr int32_t kNdiBandwidthHighest = 100;

struct NdiRecvSettings {
    NdiSourceRecord source;
    int32_t colourFormat = kNdiColourBgrxBgra;
    int32_t bandwidth = kNdiBandwidthHighest;
    bool allowVideoFields = false;
    const char* receiverName = nullptr;
};

// One received video frame, filled by the runtime.
struct NdiVideoFrameRecord {
    int32_t xres = 0, yres = 0;
    uint32_t fourCC = 0;
    int32_t frameRateN = 0, frameRateD = 0;
    float pictureAspect = 0.0f;
    int32_t frameFormat = 0;
    int64_t timecode = 0;
    uint8_t* data = nullptr;
    int32_t lineStride = 0;  // bytes from one row to the next
    const char* metadata = nullptr;
    int64_t timestamp = 0;
};

// What a capture returned.
inline constexpr int32_t kNdiFrameNone = 0;
inline constexpr int32_t kNdiFrameVideo = 1;

using NdiInstance = void*;

using NdiInitializeFn = bool (*)();
using NdiDestroyFn = void (*)();
using NdiFindCreateFn = NdiInstance (*)(const NdiFindSettings* settings);
using NdiFindDestroyFn = void (*)(NdiInstance finder);
using NdiFindCurrentSourcesFn = const NdiSourceRecord* (*)(NdiInstance finder, uint32_t* count);
using NdiRecvCreateFn = NdiInstance (*)(const NdiRecvSettings* settings);
using NdiRecvDestroyFn = void (*)(NdiInstance receiver);
using NdiRecvCaptureFn = int32_t (*)(NdiInstance receiver, NdiVideoFrameRecord* video, void* audio, void* metadata,
                                     uint32_t timeoutMs);
using NdiRecvFreeVideoFn = void (*)(NdiInstance receiver, const NdiVideoFrameRecord* video);

// The entry points' names in the runtime.
inline constexpr char kNdiInitializeName[] = "NDIlib_initialize";
inline constexpr char kNdiDestroyName[] = "NDIlib_destroy";
inline constexpr char kNdiFindCreateName[] = "NDIlib_find_create_v2";
inline constexpr char kNdiFindDestroyName[] = "NDIlib_find_destroy";
inline constexpr char kNdiFindCurrentSourcesName[] = "NDIlib_find_get_current_sources";
inline constexpr char kNdiRecvCreateName[] = "NDIlib_recv_create_v3";
inline constexpr char kNdiRecvDestroyName[] = "NDIlib_recv_destroy";
inline constexpr char kNdiRecvCaptureName[] = "NDIlib_recv_capture_v2";
inline constexpr char kNdiRecvFreeVideoName[] = "NDIlib_recv_free_video_v2";
