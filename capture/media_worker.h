// The reading side of a camera or a network stream, without the platform:
// the state a worker shares with the main thread, the worker's loop over
// injected steps (open, read, close, clock, wait), and the rules the main
// thread applies to what the worker published.
//
// Both kinds are read on a worker thread of their own, so the main thread
// never waits on a device or a network. A source that fails to open, or that
// ends or drops, is opened again on the back-off of source_retry.h; while it
// waits its state says so, and a failed source shows nothing instead of a
// frozen picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/source_upkeep.h"

// NetShared::state.
inline constexpr uint32_t kMediaConnecting = 1;  // opening, or waiting to open again after an end
inline constexpr uint32_t kMediaConnected = 2;
inline constexpr uint32_t kMediaFailed = 3;  // the last open failed; the next try waits for the back-off

// GetNetworkStreamState's answers.
inline constexpr int32_t kStreamNotOpened = 0;
inline constexpr int32_t kStreamConnecting = 1;
inline constexpr int32_t kStreamReady = 2;
inline constexpr int32_t kStreamFailed = 3;

// The size a reader that reports none is read at.
inline constexpr uint32_t kMediaDefaultWidth = 640;
inline constexpr uint32_t kMediaDefaultHeight = 480;
// The most a frame may hold (an 8K picture): a source claiming more is
// refused rather than given a buffer of up to 1 GiB on its worker.
inline constexpr uint64_t kMaxMediaFrameBytes = 7680ull * 4320ull * 4ull;

// What a source's worker and the main thread share (each holds it by a shared pointer).
struct NetShared {
    std::atomic<uint32_t> state{kMediaConnecting};
    std::atomic<bool> stop{false};
    std::atomic<bool> newFrame{false};  // a frame was put into `frame` since the last upload
    std::mutex mutex;                   // guards frame, width and height
    // The newest frame: width x height pixels of B, G, R, 255, top row first, packed.
    std::vector<uint8_t> frame;
    uint32_t width = 0, height = 0;  // set at each open and at a size change mid-stream (SizeMediaFrame)
    // For the panel and the tests: opens tried, and opens that worked.
    std::atomic<uint32_t> attempts{0};
    std::atomic<uint32_t> opens{0};
};

struct MediaSize {
    uint32_t width = 0, height = 0;
};

// A reported size with the defaults for a missing side (0 -> 640 x 480), or
// {0, 0} when a side exceeds the device's texture limit or the frame would
// exceed kMaxMediaFrameBytes (the open fails).
MediaSize MediaFrameSize(uint32_t reportedWidth, uint32_t reportedHeight);

// Sizes the shared frame for a reported size (MediaFrameSize's rules), on the
// worker: at an open and when the decoder reports another size mid-stream.
// False, with no frame left, when the size is refused or its buffer cannot be
// had; the frame's pixels are kept when the size is the same.
bool SizeMediaFrame(NetShared& shared, MediaSize reported);

enum class MediaRead {
    Frame,    // a frame was published into the shared buffer
    Skipped,  // no frame this time (a gap, a short sample, a decoder that wants more input)
    Ended,    // end of stream, a read error or a size that cannot be taken: close and open again
};

// The steps of one source's worker. `read` publishes through PublishMediaFrame
// and gives the sample's time in milliseconds (-1 when it has none).
struct MediaWorkerOps {
    std::function<bool(MediaSize& reported)> open;
    std::function<MediaRead(NetShared& shared, int64_t& sampleTimeMs)> read;
    std::function<void()> close;
    std::function<uint64_t()> nowMs;
    std::function<void(uint64_t ms)> wait;  // returns early once `stop` is raised
};

// The worker: open (on the back-off after failures), read until the source
// ends, close, and open again, until `stop` is raised. A retry counts as a
// success only once a frame arrived, so that a source that opens and ends at
// once still backs off. File clips are paced by their sample times (a live
// source delivers at its own pace and so never waits here). Memory that
// cannot be had (a step throwing std::bad_alloc) fails the source like a
// failed open: nothing is shown and it is tried again on the back-off; an
// exception must never leave a worker thread, which would end the process.
void RunMediaWorker(NetShared& shared, const MediaWorkerOps& ops);

// Copies a top-row-first picture whose rows lie `stride` bytes apart (negative:
// stored bottom-up) into the shared frame, opaque, and raises newFrame. False
// (nothing changes) when the picture's size is not the shared frame's.
bool PublishMediaFrame(NetShared& shared, const uint8_t* topRow, int64_t stride, uint32_t width, uint32_t height);

// How long to wait after a frame of time `sampleMs` so that the clip plays at
// its own rate: the clock started at `baseTickMs` for sample time `baseSampleMs`.
// Never more than a second; a sample behind the clock waits 0.
uint64_t MediaPaceDelayMs(int64_t baseSampleMs, uint64_t baseTickMs, int64_t sampleMs, uint64_t nowMs);

// The main thread's view of a source entry.
// Its picture is drawn only while it is ready and its last open did not fail.
bool MediaShowsPicture(uint32_t sharedState, bool ready);
// GetNetworkStreamState for an entry (hasEntry false: 0 not opened yet).
int32_t MediaPickerState(bool hasEntry, uint32_t sharedState, bool ready);
// The aspect a getter writes: width / height, 16/9 when the height is below 1.
float MediaAspect(int32_t width, int32_t height);

// Retiring a camera or stream nobody draws (capture/source_upkeep.h): its
// worker is stopped (a camera's light goes off, its device is free for other
// programs, a clip is no longer fetched and decoded), and the entry goes
// once its thread has ended. A later call opens the source afresh.
enum class MediaUpkeep {
    Keep,  // in use, or still ending
    Stop,  // unused (SourceUnused): raise stop, never wait for it
    Reap,  // stopped and its thread has ended: close and forget it
};
MediaUpkeep PlanMediaUpkeep(uint64_t lastUseMs, const SourceUpkeepTurn& turn, bool stopping, bool threadEnded);
