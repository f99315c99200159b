#include "capture/sibling_frame.h"

#include <cstring>
#include <new>

namespace {

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr size_t kHeaderFieldBytes = 24;

}  // namespace

TaviroHeader ReadTaviroHeader(const uint8_t* view) {
    // One copy out of the shared bytes; the writer may change them meanwhile,
    // and every field used afterwards must come from the same read.
    uint8_t raw[kHeaderFieldBytes];
    std::memcpy(raw, view, sizeof raw);
    TaviroHeader h;
    h.magic = Word(raw + 0);
    h.width = Word(raw + 4);
    h.height = Word(raw + 8);
    h.sequence = Word(raw + 12);
    h.active = Word(raw + 16);
    h.tick = Word(raw + 20);
    return h;
}

void WriteTaviroHeader(uint8_t* view, const TaviroHeader& header) {
    PutWord(view + 0, header.magic);
    PutWord(view + 4, header.width);
    PutWord(view + 8, header.height);
    PutWord(view + 12, header.sequence);
    PutWord(view + 16, header.active);
    PutWord(view + 20, header.tick);
}

uint64_t TaviroFrameBytes(uint32_t width, uint32_t height) {
    // Two 32-bit sides always multiply within 64 bits; the four bytes may not.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    return pixels > UINT64_MAX / 4 ? UINT64_MAX : pixels * 4u;
}

bool TaviroWriterAlive(const TaviroHeader& header, uint32_t nowTick) {
    return header.magic == kTaviroMagic && static_cast<uint32_t>(nowTick - header.tick) < kTaviroAliveMs;
}

bool TaviroSizeAccepted(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && width <= kTaviroMaxSide && height <= kTaviroMaxSide &&
           TaviroFrameBytes(width, height) <= kTaviroMaxFrameBytes;
}

bool TaviroFrameWanted(const TaviroHeader& header, uint32_t lastSequence, uint32_t nowTick) {
    return TaviroWriterAlive(header, nowTick) && header.active != 0 && header.sequence != lastSequence &&
           TaviroSizeAccepted(header.width, header.height);
}

bool TaviroWriterStartedAgain(const TaviroHeader& header, uint32_t lastSequence) {
    // Behind the last sequence taken by less than half the 32-bit range; a
    // count that wrapped past 2^32 is ahead, not behind.
    return lastSequence != 0 && header.sequence != lastSequence &&
           static_cast<uint32_t>(lastSequence - header.sequence) < 0x80000000u;
}

bool TaviroFrameFitsView(const TaviroHeader& header, uint64_t viewBytes) {
    return viewBytes >= kTaviroHeaderBytes &&
           TaviroFrameBytes(header.width, header.height) <= viewBytes - kTaviroHeaderBytes;
}

namespace {

// Under frameMutex.
void CountHandOver(TaviroFrameBuffer& b) {
    uint32_t next = b.frameSequence.load() + 1;
    if (next == 0) next = 1;  // 0 means "no frame yet"
    b.frameSequence = next;
}

void HandOver(TaviroReaderState& s, TaviroFrameBuffer& b, const TaviroHeader& h) {
    std::lock_guard<std::mutex> lock(b.frameMutex);
    s.local.swap(b.frame);
    b.frameWidth = h.width;
    b.frameHeight = h.height;
    CountHandOver(b);
}

void CloseView(TaviroReaderState& s, const TaviroReaderOps& ops) {
    ops.close();
    s.view = TaviroView{};
}

}  // namespace

uint32_t TaviroReaderTurn(TaviroReaderState& s, TaviroFrameBuffer& b, const TaviroReaderOps& ops) {
    if (!s.view.bytes) {
        s.view = ops.open();
        if (s.view.bytes && s.view.size < kTaviroHeaderBytes) CloseView(s, ops);
        if (!s.view.bytes) {
            b.alive = false;
            b.active = false;
            return kTaviroReopenMs;
        }
        // A fresh mapping may belong to a writer that started again from its
        // first sequence number, and until its first good frame there is
        // nothing of it to show: not the last frame of the writer before.
        s.lastSequence = 0;
        WithdrawTaviroFrame(b);
    }

    const TaviroHeader h = ReadTaviroHeader(s.view.bytes);
    const bool alive = TaviroWriterAlive(h, ops.tick());
    b.alive = alive;
    b.active = alive && h.active != 0;
    if (!alive) {
        // Holding the mapping of a writer that went away would keep its old
        // object (and its old size) alive for the writer's next start.
        CloseView(s, ops);
        return kTaviroReopenMs;
    }
    // A writer started again within the liveness wait writes into the mapping
    // we still hold, counting from its first sequence number again: nothing
    // of the run before is its picture.
    if (TaviroWriterStartedAgain(h, s.lastSequence)) {
        s.lastSequence = 0;
        WithdrawTaviroFrame(b);
    }
    if (h.active != 0 && h.sequence != s.lastSequence && !TaviroSizeAccepted(h.width, h.height)) {
        // A frame we will not show must not leave the one before it on screen.
        WithdrawTaviroFrame(b);
        s.lastSequence = h.sequence;
        return kTaviroPollMs;
    }
    if (!TaviroFrameWanted(h, s.lastSequence, ops.tick())) return kTaviroPollMs;

    const bool owned = ops.lock(kTaviroMutexWaitMs);
    const TaviroHeader again = ReadTaviroHeader(s.view.bytes);
    const bool sizeOk = TaviroSizeAccepted(again.width, again.height) && TaviroFrameFitsView(again, s.view.size);
    const bool take = sizeOk && TaviroFrameWanted(again, s.lastSequence, ops.tick());
    bool copied = false;
    if (take) {
        const uint64_t bytes = TaviroFrameBytes(again.width, again.height);
        try {
            s.local.resize(static_cast<size_t>(bytes));
            std::memcpy(s.local.data(), s.view.bytes + kTaviroHeaderBytes, static_cast<size_t>(bytes));
            copied = true;
        } catch (const std::bad_alloc&) {
            // Out of memory: leaving the reader thread with it would end the
            // process. The frame is tried again after the reopen's wait.
            std::vector<uint8_t>().swap(s.local);
        }
    }
    if (owned) ops.unlock();
    if (take && !copied) return kTaviroReopenMs;

    if (take) HandOver(s, b, again);
    if (!sizeOk) WithdrawTaviroFrame(b);
    // A frame whose size is refused is not looked at again (nor its mutex taken).
    if (take || !sizeOk) s.lastSequence = again.sequence;
    return kTaviroPollMs;
}

void WithdrawTaviroFrame(TaviroFrameBuffer& b) {
    std::lock_guard<std::mutex> lock(b.frameMutex);
    if (b.frame.empty() && b.frameWidth == 0 && b.frameHeight == 0) return;
    b.frame.clear();
    b.frameWidth = b.frameHeight = 0;
    CountHandOver(b);
}

void TaviroFrameReader(TaviroFrameBuffer& buffer, const TaviroReaderOps& ops) {
    TaviroReaderState state;
    while (buffer.running) ops.sleep(TaviroReaderTurn(state, buffer, ops));
    if (state.view.bytes) ops.close();
    buffer.alive = false;
    buffer.active = false;
}

TaviroViewStep PlanTaviroView(const TaviroFrameBuffer& buffer, uint32_t lastUploaded) {
    if (!buffer.alive || !buffer.active) return TaviroViewStep::None;
    const uint32_t sequence = buffer.frameSequence;
    if (sequence == 0) return TaviroViewStep::None;
    return sequence == lastUploaded ? TaviroViewStep::Current : TaviroViewStep::Upload;
}
