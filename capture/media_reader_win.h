// What cameras (camera_mf_win.cpp) and network streams (stream_mf_win.cpp)
// share: the one start of Media Foundation, the entry each opened source
// keeps, its worker thread, the source reader that hands out B, G, R, x
// frames whatever the decoder gives, and the texture upload on the main thread.
//
// Supports: readers that take RGB32 themselves, and readers that only give
// YUV (the colour converter then turns NV12 into RGB32); buffers that lock in
// two dimensions (their own pitch, top-down or bottom-up) and contiguous ones
// (the media type's default stride); a source whose size changes on reopening
// or mid-stream (the decoder's new type is taken with the sample it came with).
// Does not: log anything (workers never write the log), or read audio.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <functional>
#include <map>
#include <memory>

#include "capture/media_worker.h"

// One opened camera or stream, kept in the registry of its file while the
// frame loop uses it; retired (RetireIdleMediaEntries) once unused, and
// destroyed only after its worker has ended, so that the worker never meets
// a closed handle (its shared state it holds itself).
struct MFCamera {
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> srv;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    Microsoft::WRL::ComPtr<ID3D11Device> device;  // the device `texture` was made on
    int32_t width = 0, height = 0;                // size of `texture`
    bool ready = false;                           // texture and srv exist and hold a frame
    std::shared_ptr<NetShared> shared;
    HANDLE worker = nullptr;  // the worker thread; joined once it has ended, or (with a time-out) at shutdown
    HANDLE wake = nullptr;    // cuts the worker's waits short when it must stop
    uint64_t lastUseMs = 0;   // tick of the frame loop's last call for its picture
    bool stopping = false;    // retired: stop raised, waiting for the thread to end
};

// A decoded RGB32 sample into the shared frame: by the buffer's own pitch
// where it locks in two dimensions (top-down or bottom-up), else by the media
// type's default stride (0: packed top-down rows). False when the sample is
// smaller than the frame or of another size (it is dropped).
bool PublishMediaSample(NetShared& shared, IMFSample* sample, int32_t defaultStride);

// MFStartup once per process (full start-up); never shut down. True when it worked.
bool EnsureMediaFoundation();

// Makes a source reader for one open; runs on the worker thread (COM is
// initialised there). It may look at `shared.stop` to give up early.
using MediaReaderOpener = std::function<Microsoft::WRL::ComPtr<IMFSourceReader>(const NetShared& shared)>;

// Starts the entry's worker (its shared state connecting) unless it has one.
void StartMediaWorker(MFCamera& entry, MediaReaderOpener opener);

// The main thread's part of a getter: makes or remakes the texture at the
// frame's size, uploads a new frame, writes the aspect when a picture is
// shown. The entry's view, or null.
ID3D11ShaderResourceView* MediaEntryTexture(MFCamera& entry, ID3D11Device* device, float* aspect);

// Attributes for a reader with video processing on (for the RGB32 output).
Microsoft::WRL::ComPtr<IMFAttributes> MediaReaderAttributes();

// A kind's part of the upkeep (capture/source_upkeep.h) over its registry:
// each unused entry is taken out of the registry and its worker told to
// stop; it is closed and destroyed by the worker reaper, which the first
// worker plugs into the upkeep, once its thread has ended. Never waits.
template <typename Key>
void RetireIdleMediaEntries(std::map<Key, MFCamera*>& registry, const SourceUpkeepTurn& turn);

// Workers whose thread has not ended yet (retiring ones included), for the tests.
int32_t RunningMediaWorkers();

// Raises `stop` on every worker and waits for all of them, `timeoutMs` in all.
// A worker stuck in a device or network read past the time-out is left to
// the process's end. Returns the number of workers still running.
int32_t StopMediaWorkers(uint32_t timeoutMs);

// What shutdown gives all workers together.
inline constexpr uint32_t kMediaStopTimeoutMs = 2000;

// Raises the entry's stop and hands it to the reaper (see RetireIdleMediaEntries).
void StopMediaEntry(MFCamera* entry);

template <typename Key>
void RetireIdleMediaEntries(std::map<Key, MFCamera*>& registry, const SourceUpkeepTurn& turn) {
    RetireUnusedEntries(registry, turn, [](const MFCamera* e) { return e->lastUseMs; }, &StopMediaEntry);
}
