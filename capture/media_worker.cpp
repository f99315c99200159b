#include "capture/media_worker.h"

#include <new>

#include "capture/pixel_copy.h"
#include "capture/source_retry.h"

namespace {

// A clip more than this far behind the clock (a slow decode, a live source)
// is not hurried: the clock starts again from its next frame.
constexpr int64_t kPaceRebaseMs = 1000;
constexpr uint64_t kPaceMaxWaitMs = 1000;

bool OpenSource(NetShared& shared, const MediaWorkerOps& ops) {
    shared.attempts.fetch_add(1);
    MediaSize reported;
    if (!ops.open(reported)) return false;
    if (!SizeMediaFrame(shared, reported)) {
        ops.close();
        return false;
    }
    shared.opens.fetch_add(1);
    return true;
}

// Reads until the source ends or `stop`; true when at least one frame came.
bool ReadUntilEnd(NetShared& shared, const MediaWorkerOps& ops) {
    bool delivered = false;
    bool paced = false;
    int64_t baseSample = 0;
    uint64_t baseTick = 0;
    while (!shared.stop) {
        int64_t sampleMs = -1;
        const MediaRead r = ops.read(shared, sampleMs);
        if (r == MediaRead::Ended) break;
        if (r != MediaRead::Frame) continue;
        delivered = true;
        if (sampleMs < 0) continue;
        const uint64_t now = ops.nowMs();
        const int64_t behind = static_cast<int64_t>(now - baseTick) - (sampleMs - baseSample);
        if (!paced || behind > kPaceRebaseMs || sampleMs < baseSample) {
            paced = true;
            baseSample = sampleMs;
            baseTick = now;
            continue;
        }
        const uint64_t delay = MediaPaceDelayMs(baseSample, baseTick, sampleMs, now);
        if (delay > 0 && !shared.stop) ops.wait(delay);
    }
    return delivered;
}

}  // namespace

MediaSize MediaFrameSize(uint32_t reportedWidth, uint32_t reportedHeight) {
    MediaSize s{reportedWidth ? reportedWidth : kMediaDefaultWidth,
                reportedHeight ? reportedHeight : kMediaDefaultHeight};
    if (s.width > kMaxPictureSide || s.height > kMaxPictureSide) return MediaSize{};
    if (static_cast<uint64_t>(s.width) * s.height * 4u > kMaxMediaFrameBytes) return MediaSize{};
    return s;
}

bool SizeMediaFrame(NetShared& shared, MediaSize reported) {
    const MediaSize size = MediaFrameSize(reported.width, reported.height);
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (size.width != 0 && shared.width == size.width && shared.height == size.height && !shared.frame.empty())
        return true;
    // The old buffer goes first, so that a big one is not held twice.
    std::vector<uint8_t>().swap(shared.frame);
    shared.width = shared.height = 0;
    shared.newFrame = false;
    if (size.width == 0) return false;
    try {
        shared.frame.assign(static_cast<size_t>(size.width) * size.height * 4u, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    shared.width = size.width;
    shared.height = size.height;
    return true;
}

void RunMediaWorker(NetShared& shared, const MediaWorkerOps& ops) {
    SourceRetry retry;
    while (!shared.stop) {
        const uint64_t now = ops.nowMs();
        if (!RetryDue(retry, now)) {
            ops.wait(retry.nextTryMs - now);
            continue;
        }
        bool opened = false;
        try {
            opened = OpenSource(shared, ops);
            if (opened) {
                shared.state = kMediaConnected;
                const bool delivered = ReadUntilEnd(shared, ops);
                opened = false;
                ops.close();
                if (shared.stop) break;
                // It ended or dropped: back to connecting, and open again after the
                // back-off (from its start when frames came, further on when none did).
                shared.state = kMediaConnecting;
                if (delivered) NoteRetrySuccess(retry);
                NoteRetryFailure(retry, ops.nowMs());
                continue;
            }
        } catch (const std::bad_alloc&) {
            if (opened) ops.close();
            std::lock_guard<std::mutex> lock(shared.mutex);
            std::vector<uint8_t>().swap(shared.frame);
            shared.width = shared.height = 0;
            shared.newFrame = false;
        }
        shared.state = kMediaFailed;
        NoteRetryFailure(retry, ops.nowMs());
    }
}

bool PublishMediaFrame(NetShared& shared, const uint8_t* topRow, int64_t stride, uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!topRow || width == 0 || width != shared.width || height != shared.height) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4u;
    if (shared.frame.size() < rowBytes * height) return false;
    CopyPixelRows(shared.frame.data(), rowBytes, topRow, stride, rowBytes, height, true);
    shared.newFrame = true;
    return true;
}

uint64_t MediaPaceDelayMs(int64_t baseSampleMs, uint64_t baseTickMs, int64_t sampleMs, uint64_t nowMs) {
    if (sampleMs <= baseSampleMs) return 0;
    const uint64_t due = baseTickMs + static_cast<uint64_t>(sampleMs - baseSampleMs);
    if (due <= nowMs) return 0;
    const uint64_t delay = due - nowMs;
    return delay < kPaceMaxWaitMs ? delay : kPaceMaxWaitMs;
}

bool MediaShowsPicture(uint32_t sharedState, bool ready) { return ready && sharedState != kMediaFailed; }

int32_t MediaPickerState(bool hasEntry, uint32_t sharedState, bool ready) {
    if (!hasEntry) return kStreamNotOpened;
    if (sharedState == kMediaFailed) return kStreamFailed;
    if (ready && sharedState == kMediaConnected) return kStreamReady;
    return kStreamConnecting;
}

float MediaAspect(int32_t width, int32_t height) {
    if (height < 1) return 16.0f / 9.0f;
    return static_cast<float>(width) / static_cast<float>(height);
}

MediaUpkeep PlanMediaUpkeep(uint64_t lastUseMs, const SourceUpkeepTurn& turn, bool stopping, bool threadEnded) {
    if (stopping) return threadEnded ? MediaUpkeep::Reap : MediaUpkeep::Keep;
    return SourceUnused(lastUseMs, turn) ? MediaUpkeep::Stop : MediaUpkeep::Keep;
}
