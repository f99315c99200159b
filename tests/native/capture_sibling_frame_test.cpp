#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "capture/sibling_frame.h"

namespace {

constexpr uint32_t kNow = 100000;

TaviroHeader Live(uint32_t w, uint32_t h, uint32_t seq) {
    TaviroHeader hd;
    hd.magic = kTaviroMagic;
    hd.width = w;
    hd.height = h;
    hd.sequence = seq;
    hd.active = 1;
    hd.tick = kNow - 10;
    return hd;
}

TEST(CaptureSiblingFrame, HeaderIsReadFromTheWritersByteLayout) {
    // What the sibling program writes: "TRF1", 640, 360, sequence 7, active, tick 0x01020304.
    const uint8_t bytes[32] = {'T', 'R', 'F', '1', 0x80, 0x02, 0, 0, 0x68, 0x01, 0, 0, 7, 0, 0, 0,
                               1,   0,   0,   0,   0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const TaviroHeader h = ReadTaviroHeader(bytes);
    EXPECT_EQ(h.magic, kTaviroMagic);
    EXPECT_EQ(h.width, 640u);
    EXPECT_EQ(h.height, 360u);
    EXPECT_EQ(h.sequence, 7u);
    EXPECT_EQ(h.active, 1u);
    EXPECT_EQ(h.tick, 0x01020304u);

    uint8_t written[32];
    std::memset(written, 0xAA, sizeof written);
    WriteTaviroHeader(written, h);
    EXPECT_EQ(std::memcmp(written, bytes, sizeof bytes), 0);
}

TEST(CaptureSiblingFrame, FrameIsTakenOnlyWithAValidHeader) {
    struct Case {
        const char* what;
        TaviroHeader h;
        uint32_t last;
        uint32_t now;
        bool alive, wanted;
    };
    auto with = [](TaviroHeader h, auto change) {
        change(h);
        return h;
    };
    const Case cases[] = {
        {"1920x1080, new sequence", Live(1920, 1080, 2), 1, kNow, true, true},
        {"3840x2160: the limit", Live(3840, 2160, 2), 1, kNow, true, true},
        {"one column more", Live(3841, 2160, 2), 1, kNow, true, false},
        {"one row more", Live(3840, 2161, 2), 1, kNow, true, false},
        {"width 0", Live(0, 1080, 2), 1, kNow, true, false},
        {"height 0", Live(1920, 0, 2), 1, kNow, true, false},
        {"16384 x 1: within the side cap", Live(16384, 1, 2), 1, kNow, true, true},
        {"16385 x 1: few bytes, too wide for a texture", Live(16385, 1, 2), 1, kNow, true, false},
        {"1 x 16385", Live(1, 16385, 2), 1, kNow, true, false},
        // width x height x 4 in 32 bits would be 4, 0 and 8 bytes.
        {"0x40000001 x 1 wraps 32 bits", Live(0x40000001u, 1, 2), 1, kNow, true, false},
        {"65536 x 16384 wraps to 0", Live(65536, 16384, 2), 1, kNow, true, false},
        {"0x80000001 x 2", Live(0x80000001u, 2, 2), 1, kNow, true, false},
        {"same sequence", Live(1920, 1080, 5), 5, kNow, true, false},
        {"a lower sequence is another frame", Live(1920, 1080, 1), 9, kNow, true, true},
        {"inactive", with(Live(64, 64, 2), [](TaviroHeader& h) { h.active = 0; }), 1, kNow, true, false},
        {"wrong magic", with(Live(64, 64, 2), [](TaviroHeader& h) { h.magic = 0x46525431u; }), 1, kNow, false, false},
        {"tick 1499 ms old", with(Live(64, 64, 2), [](TaviroHeader& h) { h.tick = kNow - 1499; }), 1, kNow, true, true},
        {"tick 1500 ms old", with(Live(64, 64, 2), [](TaviroHeader& h) { h.tick = kNow - 1500; }), 1, kNow, false, false},
        {"tick wrapped past 2^32", with(Live(64, 64, 2), [](TaviroHeader& h) { h.tick = 0xFFFFFF00u; }), 1, 0x100u,
         true, true},
        {"tick ahead of ours", with(Live(64, 64, 2), [](TaviroHeader& h) { h.tick = kNow + 5; }), 1, kNow, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaviroWriterAlive(c.h, c.now), c.alive) << c.what;
        EXPECT_EQ(TaviroFrameWanted(c.h, c.last, c.now), c.wanted) << c.what;
    }
}

TEST(CaptureSiblingFrame, PixelsMustLieWithinTheRealView) {
    struct Case {
        uint32_t w, h;
        uint64_t view;
        bool fits;
    } cases[] = {
        {16, 16, 32 + 16 * 16 * 4, true},
        {16, 16, 32 + 16 * 16 * 4 - 1, false},
        {3840, 2160, 32 + 33177600ull, true},
        {3840, 2160, 33177600ull, false},             // the header's 32 bytes come first
        {0xFFFFFFFFu, 0xFFFFFFFFu, ~0ull, false},     // w x h x 4 is past 2^64
        {0x80000000u, 0x80000000u, 32, false},         // ... and would wrap to 0
        {1, 1, 20, false},                             // a view smaller than a header
    };
    for (const Case& c : cases) EXPECT_EQ(TaviroFrameFitsView(Live(c.w, c.h, 1), c.view), c.fits) << c.w << " " << c.view;
    EXPECT_EQ(TaviroFrameBytes(65536, 16384), 1ull << 32);
    EXPECT_EQ(TaviroFrameBytes(0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);
}

// A mapping in a byte vector, with the reader's operations over it.
struct FakeMapping {
    bool exists = true;
    std::vector<uint8_t> mem;
    uint32_t now = kNow;
    bool lockOwns = true;
    std::function<void()> duringLock;  // the writer acting while the reader waits
    int opens = 0, closes = 0, locks = 0, unlocks = 0;
    bool isOpen = false;

    void Publish(uint32_t w, uint32_t h, uint32_t seq, uint8_t fill, size_t viewBytes = 0) {
        const size_t need = 32 + static_cast<size_t>(w) * h * 4;
        mem.assign(viewBytes ? viewBytes : need, 0);
        WriteTaviroHeader(mem.data(), Live(w, h, seq));
        std::memset(mem.data() + 32, fill, std::min(need, mem.size()) - 32);
    }
    void SetHeader(const TaviroHeader& h) { WriteTaviroHeader(mem.data(), h); }
    TaviroHeader Header() const { return ReadTaviroHeader(mem.data()); }

    TaviroReaderOps Ops() {
        TaviroReaderOps ops;
        ops.open = [this] {
            ++opens;
            if (!exists) return TaviroView{};
            isOpen = true;
            return TaviroView{mem.data(), mem.size()};
        };
        ops.close = [this] {
            ++closes;
            isOpen = false;
        };
        ops.lock = [this](uint32_t waitMs) {
            EXPECT_EQ(waitMs, kTaviroMutexWaitMs);
            ++locks;
            if (duringLock) duringLock();
            return lockOwns;
        };
        ops.unlock = [this] { ++unlocks; };
        ops.tick = [this] { return now; };
        ops.sleep = [](uint32_t) {};
        return ops;
    }
};

class SiblingReader : public ::testing::Test {
protected:
    uint32_t Turn() { return TaviroReaderTurn(state, buffer, ops); }
    std::vector<uint8_t> Frame() {
        std::lock_guard<std::mutex> lock(buffer.frameMutex);
        return buffer.frame;
    }
    FakeMapping map;
    TaviroReaderOps ops = map.Ops();
    TaviroReaderState state;
    TaviroFrameBuffer buffer;
};

TEST_F(SiblingReader, NoMappingIsTriedAgainEvery500Ms) {
    map.exists = false;
    EXPECT_EQ(Turn(), kTaviroReopenMs);
    EXPECT_EQ(Turn(), kTaviroReopenMs);
    EXPECT_EQ(map.opens, 2);
    EXPECT_FALSE(buffer.alive);
    EXPECT_EQ(PlanTaviroView(buffer, 0), TaviroViewStep::None);
}

TEST_F(SiblingReader, NewFramesAreHandedOverOnceUnderTheMutex) {
    map.Publish(4, 2, 1, 0x5A);
    EXPECT_EQ(Turn(), kTaviroPollMs);
    EXPECT_TRUE(buffer.alive);
    EXPECT_TRUE(buffer.active);
    EXPECT_EQ(buffer.frameSequence, 1u);
    EXPECT_EQ(buffer.frameWidth, 4u);
    EXPECT_EQ(buffer.frameHeight, 2u);
    EXPECT_EQ(Frame(), std::vector<uint8_t>(32, 0x5A));
    EXPECT_EQ(map.locks, 1);
    EXPECT_EQ(map.unlocks, 1);
    EXPECT_EQ(PlanTaviroView(buffer, 0), TaviroViewStep::Upload);
    EXPECT_EQ(PlanTaviroView(buffer, 1), TaviroViewStep::Current);

    // The same sequence: nothing copied, the mutex not taken.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Turn(), kTaviroPollMs);
    EXPECT_EQ(buffer.frameSequence, 1u);
    EXPECT_EQ(map.locks, 1);

    // A new one, while the mutex wait times out: the copy goes on, nothing is released.
    map.lockOwns = false;
    map.Publish(4, 2, 2, 0x11);
    Turn();
    EXPECT_EQ(buffer.frameSequence, 2u);
    EXPECT_EQ(Frame(), std::vector<uint8_t>(32, 0x11));
    EXPECT_EQ(map.unlocks, 1);

    // The writer clears its active flag: alive, not active, nothing to show.
    TaviroHeader h = map.Header();
    h.active = 0;
    h.sequence = 3;
    map.SetHeader(h);
    Turn();
    EXPECT_TRUE(buffer.alive);
    EXPECT_FALSE(buffer.active);
    EXPECT_EQ(buffer.frameSequence, 2u);
    EXPECT_EQ(PlanTaviroView(buffer, 1), TaviroViewStep::None);
}

TEST_F(SiblingReader, SizesThatChangeDuringTheMutexWaitAreCheckedAgain) {
    struct Case {
        const char* what;
        uint32_t w, h;
        bool taken;
    } cases[] = {
        {"grows past the view", 64, 64, false},
        {"grows past the limit", 3841, 2160, false},
        {"wraps 32 bits", 0x40000001u, 1, false},
        {"shrinks within the view", 2, 2, true},
    };
    uint32_t seq = 0;
    for (const Case& c : cases) {
        map.Publish(8, 8, ++seq, 0x33);
        map.duringLock = [&] { map.SetHeader(Live(c.w, c.h, seq)); };
        const uint32_t before = buffer.frameSequence;
        const int locks = map.locks;
        Turn();
        EXPECT_EQ(buffer.frameSequence, before + (c.taken ? 1 : 0)) << c.what;
        if (c.taken) {
            EXPECT_EQ(buffer.frameWidth, c.w) << c.what;
            EXPECT_EQ(Frame().size(), static_cast<size_t>(c.w) * c.h * 4) << c.what;
        }
        // Taken or refused, that frame is not looked at again.
        map.duringLock = nullptr;
        Turn();
        EXPECT_EQ(map.locks, locks + 1) << c.what;
    }
}

TEST_F(SiblingReader, HeaderClaimingMoreThanTheViewHoldsIsRefused) {
    map.Publish(64, 64, 1, 0x44, 32 + 16 * 16 * 4);  // a small view announcing 64 x 64
    Turn();
    Turn();
    EXPECT_EQ(buffer.frameSequence, 0u);
    EXPECT_EQ(map.locks, 1);
    EXPECT_TRUE(buffer.alive);
    EXPECT_EQ(PlanTaviroView(buffer, 0), TaviroViewStep::None);

    // That writer goes; the next one maps too little to hold a header: let go at once.
    map.now += kTaviroAliveMs;
    EXPECT_EQ(Turn(), kTaviroReopenMs);
    map.now = kNow;
    map.mem.assign(20, 0);
    EXPECT_EQ(Turn(), kTaviroReopenMs);
    EXPECT_EQ(map.closes, 2);
    EXPECT_FALSE(map.isOpen);
    EXPECT_FALSE(buffer.alive);
}

TEST_F(SiblingReader, WriterThatGoesAndComesBackIsFoundThroughAFreshMapping) {
    map.Publish(4, 4, 1, 0x10);
    Turn();
    ASSERT_EQ(buffer.frameSequence, 1u);

    // The writer stops renewing its tick: 1500 ms later it is gone, although
    // the mapping still holds its last frame, and the mapping is let go.
    map.now += kTaviroAliveMs - 11;  // the tick was written 10 ms before kNow
    EXPECT_EQ(Turn(), kTaviroPollMs);
    EXPECT_TRUE(buffer.alive);
    map.now += 1;
    EXPECT_EQ(Turn(), kTaviroReopenMs);
    EXPECT_FALSE(buffer.alive);
    EXPECT_FALSE(map.isOpen);
    EXPECT_EQ(PlanTaviroView(buffer, 1), TaviroViewStep::None);
    map.exists = false;
    EXPECT_EQ(Turn(), kTaviroReopenMs);

    // It starts again at another size, counting from 1 as before.
    map.exists = true;
    map.now = kNow;
    map.Publish(8, 2, 1, 0x20);
    EXPECT_EQ(Turn(), kTaviroPollMs);
    EXPECT_TRUE(map.isOpen);
    EXPECT_EQ(buffer.frameSequence, 3u);  // the old frame withdrawn, then the new one
    EXPECT_EQ(buffer.frameWidth, 8u);
    EXPECT_EQ(Frame(), std::vector<uint8_t>(64, 0x20));
    EXPECT_EQ(PlanTaviroView(buffer, 1), TaviroViewStep::Upload);
}

// The writer comes back through a fresh mapping, alive and active, but with
// nothing to take yet: the main thread, which uploaded the old writer's last
// frame, must meet an empty hand-over (and draw nothing), never "Current".
TEST_F(SiblingReader, FreshMappingShowsNothingUntilItsFirstGoodFrame) {
    struct Case {
        const char* what;
        std::function<void(FakeMapping&)> comeBack;
    } cases[] = {
        {"a header whose sizes do not fit its mapping",
         [](FakeMapping& m) { m.Publish(64, 64, 1, 0x20, 32 + 8 * 8 * 4); }},
        {"before its first frame", [](FakeMapping& m) { m.Publish(8, 8, 0, 0x20); }},
    };
    for (const Case& c : cases) {
        FakeMapping mapping;
        TaviroReaderOps readerOps = mapping.Ops();
        TaviroReaderState reader;
        TaviroFrameBuffer buf;
        mapping.Publish(4, 4, 5, 0x10);
        TaviroReaderTurn(reader, buf, readerOps);
        const uint32_t uploaded = buf.frameSequence;  // what the main thread shows
        ASSERT_EQ(PlanTaviroView(buf, uploaded), TaviroViewStep::Current) << c.what;

        mapping.now += kTaviroAliveMs;  // gone: the mapping is let go
        EXPECT_EQ(TaviroReaderTurn(reader, buf, readerOps), kTaviroReopenMs) << c.what;
        mapping.now = kNow;
        c.comeBack(mapping);
        for (int i = 0; i < 3; ++i) TaviroReaderTurn(reader, buf, readerOps);
        EXPECT_TRUE(mapping.isOpen) << c.what;
        EXPECT_TRUE(buf.alive && buf.active) << c.what;
        EXPECT_EQ(PlanTaviroView(buf, uploaded), TaviroViewStep::Upload) << c.what;
        {
            std::lock_guard<std::mutex> lock(buf.frameMutex);
            EXPECT_TRUE(buf.frame.empty()) << c.what;
            EXPECT_EQ(buf.frameWidth, 0u) << c.what;
        }

        // Its first good frame is the picture.
        mapping.Publish(2, 2, 7, 0x30);
        TaviroReaderTurn(reader, buf, readerOps);
        std::lock_guard<std::mutex> lock(buf.frameMutex);
        EXPECT_EQ(buf.frame, std::vector<uint8_t>(16, 0x30)) << c.what;
    }
}

// On the mapping the reader holds, with a picture shown: a header it will
// not take, or a writer that started again before the old tick went stale,
// ends that picture (the main thread meets an empty hand-over); a header
// with nothing new, or a count that wrapped, does not.
TEST_F(SiblingReader, RefusedHeaderOrWriterStartedAgainEndsThePictureShown) {
    enum class Then { Kept, Ended, Replaced };
    struct Case {
        const char* what;
        uint32_t shownSequence;
        std::function<void(FakeMapping&)> next;
        Then then;
    } cases[] = {
        {"claims more than the view holds", 5, [](FakeMapping& m) { m.SetHeader(Live(64, 64, 6)); }, Then::Ended},
        {"beyond the limit", 5, [](FakeMapping& m) { m.SetHeader(Live(3841, 2160, 6)); }, Then::Ended},
        {"width 0", 5, [](FakeMapping& m) { m.SetHeader(Live(0, 4, 6)); }, Then::Ended},
        {"started again, before its first frame", 5, [](FakeMapping& m) { m.SetHeader(Live(4, 4, 0)); }, Then::Ended},
        {"started again, its first frame refused", 5, [](FakeMapping& m) { m.SetHeader(Live(64, 64, 1)); },
         Then::Ended},
        {"started again with a good frame", 5, [](FakeMapping& m) { m.Publish(4, 4, 1, 0x60); }, Then::Replaced},
        {"the same sequence", 5, [](FakeMapping& m) { m.SetHeader(Live(4, 4, 5)); }, Then::Kept},
        {"a count that wrapped", 0xFFFFFFFFu, [](FakeMapping& m) { m.Publish(4, 4, 0, 0x60); }, Then::Replaced},
        {"a newer frame", 5, [](FakeMapping& m) { m.Publish(4, 4, 6, 0x60); }, Then::Replaced},
    };
    for (const Case& c : cases) {
        FakeMapping mapping;
        TaviroReaderOps readerOps = mapping.Ops();
        TaviroReaderState reader;
        TaviroFrameBuffer buf;
        mapping.Publish(4, 4, c.shownSequence, 0x10);
        TaviroReaderTurn(reader, buf, readerOps);
        const uint32_t uploaded = buf.frameSequence;
        ASSERT_EQ(PlanTaviroView(buf, uploaded), TaviroViewStep::Current) << c.what;

        c.next(mapping);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(TaviroReaderTurn(reader, buf, readerOps), kTaviroPollMs) << c.what;
        EXPECT_EQ(mapping.opens, 1) << c.what;  // all on the mapping held from the start
        EXPECT_TRUE(buf.alive && buf.active) << c.what;
        std::vector<uint8_t> frame;
        {
            std::lock_guard<std::mutex> lock(buf.frameMutex);
            frame = buf.frame;
        }
        switch (c.then) {
            case Then::Kept:
                EXPECT_EQ(PlanTaviroView(buf, uploaded), TaviroViewStep::Current) << c.what;
                EXPECT_EQ(frame, std::vector<uint8_t>(64, 0x10)) << c.what;
                break;
            case Then::Ended:
                EXPECT_EQ(PlanTaviroView(buf, uploaded), TaviroViewStep::Upload) << c.what;
                EXPECT_TRUE(frame.empty()) << c.what;
                break;
            case Then::Replaced:
                EXPECT_EQ(PlanTaviroView(buf, uploaded), TaviroViewStep::Upload) << c.what;
                EXPECT_EQ(frame, std::vector<uint8_t>(64, 0x60)) << c.what;
                break;
        }

        // The writer's next good frame is the picture.
        mapping.Publish(2, 2, 9, 0x30);
        TaviroReaderTurn(reader, buf, readerOps);
        std::lock_guard<std::mutex> lock(buf.frameMutex);
        EXPECT_EQ(buf.frame, std::vector<uint8_t>(16, 0x30)) << c.what;
    }
}

TEST_F(SiblingReader, HandOverCountNeverReturnsToZero) {
    buffer.frameSequence = 0xFFFFFFFFu;
    map.Publish(1, 1, 1, 0x01);
    Turn();
    EXPECT_EQ(buffer.frameSequence, 1u);
}

TEST_F(SiblingReader, ThreadBodyEndsAfterTheSleepThatFollowsTheStop) {
    map.Publish(2, 2, 1, 0x77);
    int sleeps = 0;
    ops.sleep = [&](uint32_t) {
        if (++sleeps == 3) buffer.running = false;
    };
    buffer.running = true;
    TaviroFrameReader(buffer, ops);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(buffer.frameSequence, 1u);
    EXPECT_EQ(map.closes, 1);
    EXPECT_FALSE(map.isOpen);
    EXPECT_FALSE(buffer.alive);
}

}  // namespace
