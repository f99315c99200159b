// A stand-in for the NDI runtime, built under the runtime's file name, so
// that the receiver's real loader, look-ups and frame path run against it.
// Its finder knows these sources (every capture returns a new video frame):
//   "OSTREL (Azul)"      64 x 32 BGRA, bytes 20 40 C0 80, rows packed
//   "OSTREL (Verde)"     32 x 16 BGRX, bytes 10 C0 30 00, rows 16 bytes padded
//   "OSTREL (Torta)"     16 x 8 BGRA, a line stride shorter than a row
//   "OSTREL (Enorme)"    claims 100000 x 8 over a small buffer
//   "OSTREL (Crescente)" BGRA 10 x 5 for two frames, then 20 x 5
//   "OSTREL (Tardia)"    BGRA 8 x 8, listed from the third look at the list on
// "OstrelStandinFramesOut" tells how many frames were handed out and not yet
// given back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/ndi_abi.h"

namespace {

struct FakeSource {
    const char* name;
    uint32_t fourCC;
    uint8_t pixel[4];
};

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

const NdiSourceRecord kSources[] = {
    {"OSTREL (Azul)", "127.0.0.1:5961"},     {"OSTREL (Verde)", "127.0.0.1:5962"},
    {"OSTREL (Torta)", "127.0.0.1:5963"},    {"OSTREL (Enorme)", "127.0.0.1:5964"},
    {"OSTREL (Crescente)", "127.0.0.1:5965"}, {"OSTREL (Tardia)", "127.0.0.1:5966"},
};
constexpr uint32_t kSourceCount = sizeof(kSources) / sizeof(kSources[0]);

struct FakeReceiver {
    int source = -1;
    int frames = 0;
};

int g_finderLooks = 0;
int g_framesOut = 0;
int g_finderMarker = 0;

}  // namespace

extern "C" {

__declspec(dllexport) bool NDIlib_initialize() { return true; }
__declspec(dllexport) void NDIlib_destroy() {}

__declspec(dllexport) void* NDIlib_find_create_v2(const NdiFindSettings*) {
    g_finderLooks = 0;
    return &g_finderMarker;
}
__declspec(dllexport) void NDIlib_find_destroy(void*) {}

__declspec(dllexport) const NdiSourceRecord* NDIlib_find_get_current_sources(void* finder, uint32_t* count) {
    if (finder != &g_finderMarker || !count) return nullptr;
    ++g_finderLooks;
    *count = g_finderLooks >= 3 ? kSourceCount : kSourceCount - 1;
    return kSources;
}

__declspec(dllexport) void* NDIlib_recv_create_v3(const NdiRecvSettings* settings) {
    if (!settings || !settings->source.name || settings->colourFormat != kNdiColourBgrxBgra) return nullptr;
    for (uint32_t i = 0; i < kSourceCount; ++i)
        if (std::strcmp(settings->source.name, kSources[i].name) == 0) return new FakeReceiver{static_cast<int>(i), 0};
    return nullptr;
}
__declspec(dllexport) void NDIlib_recv_destroy(void* receiver) { delete static_cast<FakeReceiver*>(receiver); }

__declspec(dllexport) int32_t NDIlib_recv_capture_v2(void* receiver, NdiVideoFrameRecord* video, void*, void*,
                                                     uint32_t) {
    auto* r = static_cast<FakeReceiver*>(receiver);
    if (!r || !video) return kNdiFrameNone;
    ++r->frames;
    int32_t w = 0, h = 0, stride = 0, rowsAllocated = 0;
    uint32_t fourCC = FourCC('B', 'G', 'R', 'A');
    uint8_t px[4] = {0x20, 0x40, 0xC0, 0x80};
    switch (r->source) {
        case 0: w = 64; h = 32; stride = w * 4; break;
        case 1: w = 32; h = 16; stride = w * 4 + 16; fourCC = FourCC('B', 'G', 'R', 'X');
                px[0] = 0x10; px[1] = 0xC0; px[2] = 0x30; px[3] = 0x00; break;
        case 2: w = 16; h = 8; stride = w * 4 - 4; break;
        case 3: w = 100000; h = 8; stride = w * 4; rowsAllocated = 1; break;
        case 4: w = r->frames <= 2 ? 10 : 20; h = 5; stride = w * 4; break;
        default: w = 8; h = 8; stride = w * 4; px[0] = 0; px[1] = 0; px[2] = 0xFF; px[3] = 0xFF; break;
    }
    // The claimed size is not what is allocated for the hostile source: one short row.
    const size_t bytes = rowsAllocated ? 64 : static_cast<size_t>(stride > w * 4 ? stride : w * 4) * h;
    auto* data = new uint8_t[bytes];
    for (size_t i = 0; i + 3 < bytes; i += 4) std::memcpy(data + i, px, 4);
    *video = NdiVideoFrameRecord{};
    video->xres = w;
    video->yres = h;
    video->fourCC = fourCC;
    video->lineStride = stride;
    video->data = data;
    ++g_framesOut;
    return kNdiFrameVideo;
}

__declspec(dllexport) void NDIlib_recv_free_video_v2(void*, const NdiVideoFrameRecord* video) {
    if (!video || !video->data) return;
    delete[] video->data;
    --g_framesOut;
}

__declspec(dllexport) int OstrelStandinFramesOut() { return g_framesOut; }

}  // extern "C"
