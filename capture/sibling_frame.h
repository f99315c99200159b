// The sibling program's frames in shared memory: the header's layout, the
// rules that decide whether a frame is taken, the hand-over buffer between
// the reader thread and the main thread, and the reader's turn over the
// mapping operations handed in (sibling_frame_win.cpp hands in the named
// mapping and mutex; the native tests hand in a byte vector).
//
// The mapping is written by another process at any moment, so every decision
// is taken on one copy of its header, never on the live bytes, and every size
// is checked in 64 bits against the view's real size before a byte is copied.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/pixel_copy.h"

// "TRF1" as the header's first little-endian 32-bit word.
inline constexpr uint32_t kTaviroMagic = 0x31465254u;
inline constexpr uint64_t kTaviroHeaderBytes = 32;
// 3840 x 2160 x 4: a frame with more pixel bytes is ignored.
inline constexpr uint64_t kTaviroMaxFrameBytes = 33177600;
// Neither side may exceed the device's texture limit (a 16385 x 1 frame is
// within the byte limit but cannot become a texture).
inline constexpr uint32_t kTaviroMaxSide = kMaxPictureSide;
// The writer is alive while its tick is younger than this.
inline constexpr uint32_t kTaviroAliveMs = 1500;
inline constexpr uint32_t kTaviroPollMs = 30;      // mapped: the next look at the header
inline constexpr uint32_t kTaviroReopenMs = 500;   // no mapping: the next try to open it
inline constexpr uint32_t kTaviroMutexWaitMs = 50; // the copy goes on after this without the mutex

// One copy of the header's fields (bytes 0 to 23).
struct TaviroHeader {
    uint32_t magic = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sequence = 0;
    uint32_t active = 0;
    uint32_t tick = 0;
};

// The header of a view of at least kTaviroHeaderBytes bytes, read once.
TaviroHeader ReadTaviroHeader(const uint8_t* view);
// The writer's side of the same layout (the test writer uses it).
void WriteTaviroHeader(uint8_t* view, const TaviroHeader& header);

// width x height x 4 in 64 bits (UINT64_MAX when even that overflows).
uint64_t TaviroFrameBytes(uint32_t width, uint32_t height);
// The magic matches and the tick is fresh, by the unsigned 32-bit difference
// (a tick that wrapped around 2^32 still counts as fresh).
bool TaviroWriterAlive(const TaviroHeader& header, uint32_t nowTick);
// Neither side 0, none above kTaviroMaxSide, the pixels within kTaviroMaxFrameBytes.
bool TaviroSizeAccepted(uint32_t width, uint32_t height);
// A frame to take: the writer alive and active, another sequence than the
// last one taken, and an accepted size.
bool TaviroFrameWanted(const TaviroHeader& header, uint32_t lastSequence, uint32_t nowTick);
// The header's sequence lies behind the last one taken: a writer that started
// again (from its first number, or 0 before its first frame) on a mapping
// that was never let go.
bool TaviroWriterStartedAgain(const TaviroHeader& header, uint32_t lastSequence);
// The header and the announced pixels lie within a view of viewBytes bytes.
bool TaviroFrameFitsView(const TaviroHeader& header, uint64_t viewBytes);

// The hand-over between the reader thread and the main thread.
struct TaviroFrameBuffer {
    std::mutex frameMutex;  // guards frame, frameWidth, frameHeight
    std::vector<uint8_t> frame;
    uint32_t frameWidth = 0, frameHeight = 0;
    std::atomic<uint32_t> frameSequence{0};  // frames handed over; 0: none yet
    std::atomic<bool> running{false};
    std::atomic<bool> alive{false};
    std::atomic<bool> active{false};
    std::thread readerThread;
};

// Empties the hand-over and counts that as a hand-over, so that the main
// thread, whatever sequence it uploaded last, replaces its picture by none.
// Nothing happens when the buffer holds no frame.
void WithdrawTaviroFrame(TaviroFrameBuffer& buffer);

// A mapped view and its real size (the size of the pages mapped, not what a
// header claims).
struct TaviroView {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

// The reader's operations on the mapping. Every member must be set.
struct TaviroReaderOps {
    std::function<TaviroView()> open;           // opens and maps the mapping whole, and the mutex when it exists
    std::function<void()> close;                // unmaps the view, closes the mapping and the mutex
    std::function<bool(uint32_t waitMs)> lock;  // the named mutex; true when this thread now owns it
    std::function<void()> unlock;               // after a lock that returned true
    std::function<uint32_t()> tick;             // this computer's millisecond tick, low 32 bits
    std::function<void(uint32_t ms)> sleep;     // may return early when the reader is stopped
};

// The reader thread's own state.
struct TaviroReaderState {
    TaviroView view;              // bytes is null while the mapping is not open
    uint32_t lastSequence = 0;    // the last sequence taken (or refused after the mutex)
    std::vector<uint8_t> local;   // the frame being copied; swapped into the buffer
};

// One look at the mapping: opens it when needed, takes a new frame into the
// buffer, and returns how long to sleep before the next look. A writer that
// is no longer alive has its mapping closed, so that a writer that comes
// back (perhaps at another size) is found through a fresh mapping; a fresh
// mapping starts with no frame, whatever the one before showed, and so does
// a writer that started again on the mapping still held. A frame whose size
// is refused ends the picture shown.
uint32_t TaviroReaderTurn(TaviroReaderState& state, TaviroFrameBuffer& buffer, const TaviroReaderOps& ops);

// The reader thread's body: turns and sleeps until `running` is cleared, then
// closes the mapping.
void TaviroFrameReader(TaviroFrameBuffer& buffer, const TaviroReaderOps& ops);

// What the main thread's getter does with the buffer this call.
enum class TaviroViewStep {
    None,     // no frame to show: null
    Current,  // nothing new: the view it has
    Upload,   // a new hand-over: copy it into the texture (an empty one: null)
};
TaviroViewStep PlanTaviroView(const TaviroFrameBuffer& buffer, uint32_t lastUploaded);
