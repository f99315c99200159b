// A stand-in for the NDI runtime, built under the runtime's file name, so
// that the receiver's real loader, look-ups and frame path run against it.
// Its finder knows these sources (every capture returns a new video frame):
//   "OSTREL (Azul)"      64 x 32 BGRA, bytes 20 40 C0 80, rows packed
//   "OSTREL (Verde)"     32 x 16 BGRX, bytes 10 C0 30 00, rows 16 bytes padded
//   "OSTREL (Torta)"     16 x 8 BGRA, a line stride shorter than a row
//   "OSTREL (Enorme)"    claims 100000 x 8 over a small buffer
//   "OSTREL (Crescente)" BGRA 10 x 5 for two frames, then 20 x 5
//   "OSTREL (HD)"        1920 x 1080 BGRX, the top half orange (bytes 20 80 F0 00),
//                        the bottom half blue (A0 40 20 00), a new frame every
//                        1/60 s as a live source sends them (a capture between
//                        two frames gets none); the frame is made once, so
//                        that a capture costs the caller what a real runtime's
//                        hand-over costs: nothing
//   "OSTREL (Tardia)"    BGRA 8 x 8, listed from the third look at the list on
// "OstrelStandinFramesOut" tells how many frames were handed out and not yet
// given back; "OstrelStandinFramesServed" how many were handed out in all;
// "OstrelStandinReceivers" how many receivers exist (made and not destroyed),
// "OstrelStandinReceiversMade" how many were made in all.
#include <windows.h>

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
    {"OSTREL (Crescente)", "127.0.0.1:5965"}, {"OSTREL (HD)", "127.0.0.1:5967"},
    {"OSTREL (Tardia)", "127.0.0.1:5966"},
};
constexpr int kHdSource = 5;
constexpr int32_t kHdWidth = 1920, kHdHeight = 1080;
constexpr uint32_t kSourceCount = sizeof(kSources) / sizeof(kSources[0]);

struct FakeReceiver {
    int source = -1;
    int frames = 0;
};

int g_finderLooks = 0;
int g_framesOut = 0;
int g_framesServed = 0;
int g_finderMarker = 0;
int g_receivers = 0;
int g_receiversMade = 0;

// The HD source's one frame and when its next one is due.
std::vector<uint8_t> g_hdFrame;
LONGLONG g_hdNextTick = 0;

// A new HD frame every 1/60 s, on the performance counter.
bool HdFrameDue() {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    if (now.QuadPart < g_hdNextTick) return false;
    const LONGLONG period = freq.QuadPart / 60;
    g_hdNextTick = (g_hdNextTick == 0 || now.QuadPart - g_hdNextTick > period) ? now.QuadPart + period
                                                                                : g_hdNextTick + period;
    return true;
}

bool ServeHd(NdiVideoFrameRecord* video) {
    if (!HdFrameDue()) return false;
    if (g_hdFrame.empty()) {
        g_hdFrame.resize(static_cast<size_t>(kHdWidth) * kHdHeight * 4);
        const uint8_t top[4] = {0x20, 0x80, 0xF0, 0x00}, bottom[4] = {0xA0, 0x40, 0x20, 0x00};
        const size_t half = g_hdFrame.size() / 2;
        for (size_t i = 0; i < g_hdFrame.size(); i += 4) std::memcpy(g_hdFrame.data() + i, i < half ? top : bottom, 4);
    }
    *video = NdiVideoFrameRecord{};
    video->xres = kHdWidth;
    video->yres = kHdHeight;
    video->fourCC = FourCC('B', 'G', 'R', 'X');
    video->lineStride = kHdWidth * 4;
    video->data = g_hdFrame.data();
    ++g_framesOut;
    ++g_framesServed;
    return true;
}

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
        if (std::strcmp(settings->source.name, kSources[i].name) == 0) {
            ++g_receivers;
            ++g_receiversMade;
            return new FakeReceiver{static_cast<int>(i), 0};
        }
    return nullptr;
}
__declspec(dllexport) void NDIlib_recv_destroy(void* receiver) {
    if (receiver) --g_receivers;
    delete static_cast<FakeReceiver*>(receiver);
}

__declspec(dllexport) int32_t NDIlib_recv_capture_v2(void* receiver, NdiVideoFrameRecord* video, void*, void*,
                                                     uint32_t) {
    auto* r = static_cast<FakeReceiver*>(receiver);
    if (!r || !video) return kNdiFrameNone;
    if (r->source == kHdSource) return ServeHd(video) ? kNdiFrameVideo : kNdiFrameNone;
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
    ++g_framesServed;
    return kNdiFrameVideo;
}

__declspec(dllexport) void NDIlib_recv_free_video_v2(void*, const NdiVideoFrameRecord* video) {
    if (!video || !video->data) return;
    if (video->data != g_hdFrame.data()) delete[] video->data;
    --g_framesOut;
}

__declspec(dllexport) int OstrelStandinFramesOut() { return g_framesOut; }
__declspec(dllexport) int OstrelStandinFramesServed() { return g_framesServed; }
__declspec(dllexport) int OstrelStandinReceivers() { return g_receivers; }
__declspec(dllexport) int OstrelStandinReceiversMade() { return g_receiversMade; }

}  // extern "C"
