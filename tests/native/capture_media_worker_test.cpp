// The camera and stream worker over a scripted source and a clock of its own:
// when it opens (the back-off after failures and after ends), what it hands
// over, how it paces a clip; the main thread's rules for what it sees; and
// the address forms the stream worker falls back to.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "capture/media_address.h"
#include "capture/media_worker.h"

namespace {

// One scripted source: each open either fails or gives `framesPerOpen`
// frames of `frameMs` sample time apart, then ends. The worker is stopped
// once `maxOpens` opens were tried.
struct ScriptedSource {
    NetShared shared;
    uint64_t now = 0;
    std::vector<bool> openWorks;  // per attempt; the last entry repeats
    MediaSize size{4, 2};
    int framesPerOpen = 0;
    int64_t frameMs = -1;  // -1: samples without time
    uint32_t maxOpens = 6;
    std::vector<uint64_t> openTimes;
    int closes = 0;
    int framesThisOpen = 0;

    MediaWorkerOps Ops() {
        MediaWorkerOps ops;
        ops.open = [this](MediaSize& reported) {
            openTimes.push_back(now);
            if (openTimes.size() >= maxOpens) shared.stop = true;
            const size_t i = openTimes.size() - 1;
            const bool works = openWorks[i < openWorks.size() ? i : openWorks.size() - 1];
            framesThisOpen = 0;
            reported = size;
            return works;
        };
        ops.read = [this](NetShared& s, int64_t& ms) {
            if (framesThisOpen >= framesPerOpen) return MediaRead::Ended;
            std::vector<uint8_t> px(static_cast<size_t>(s.width) * s.height * 4, static_cast<uint8_t>(framesThisOpen));
            ms = frameMs < 0 ? -1 : 500 + framesThisOpen * frameMs;  // clips need not start at 0
            ++framesThisOpen;
            now += 3;  // a decode takes a little time
            return PublishMediaFrame(s, px.data(), s.width * 4, s.width, s.height) ? MediaRead::Frame
                                                                                  : MediaRead::Skipped;
        };
        ops.close = [this] { ++closes; };
        ops.nowMs = [this] { return now; };
        ops.wait = [this](uint64_t ms) { now += ms; };
        return ops;
    }
    void Run() { RunMediaWorker(shared, Ops()); }
};

TEST(CaptureMediaWorker, OpensAreTriedOnTheBackOffSchedule) {
    struct Case {
        const char* what;
        std::vector<bool> openWorks;
        int framesPerOpen;
        std::vector<uint64_t> openTimes;
        uint32_t finalState;
    } cases[] = {
        // A missing file or camera: 1, 2, 4, 8, 16 s, then never more than 30 s.
        {"never opens", {false}, 0, {0, 1000, 3000, 7000, 15000, 31000, 61000, 91000}, kMediaFailed},
        // A clip that plays and ends is opened again a second after its end, every time.
        {"plays and ends", {true}, 3, {0, 1009, 2018, 3027}, kMediaConnected},
        // Opens but ends before its first frame: that backs off like a failure.
        {"opens, no frames", {true}, 0, {0, 1000, 3000, 7000, 15000}, kMediaConnected},
        // Fails twice, then plays: the wait after its end starts again at 1 s.
        {"fails then plays", {false, false, true}, 2, {0, 1000, 3000, 4006, 5012}, kMediaConnected},
    };
    for (const Case& c : cases) {
        ScriptedSource src;
        src.openWorks = c.openWorks;
        src.framesPerOpen = c.framesPerOpen;
        src.maxOpens = static_cast<uint32_t>(c.openTimes.size());
        src.Run();
        EXPECT_EQ(src.openTimes, c.openTimes) << c.what;
        EXPECT_EQ(src.shared.attempts.load(), c.openTimes.size()) << c.what;
        EXPECT_EQ(src.shared.state.load(), c.finalState) << c.what;
        // Every open that worked is closed once.
        EXPECT_EQ(static_cast<uint32_t>(src.closes), src.shared.opens.load()) << c.what;
    }
}

TEST(CaptureMediaWorker, EndedStreamWaitsAsConnectingAndKeepsItsFrame) {
    ScriptedSource src;
    src.openWorks = {true, false};
    src.framesPerOpen = 2;
    src.maxOpens = 2;
    // Look at the shared state between the end and the reopen.
    MediaWorkerOps ops = src.Ops();
    uint32_t stateWhileWaiting = 0;
    bool frameWhileWaiting = false;
    ops.wait = [&](uint64_t ms) {
        stateWhileWaiting = src.shared.state;
        frameWhileWaiting = src.shared.newFrame;
        src.now += ms;
    };
    RunMediaWorker(src.shared, ops);
    EXPECT_EQ(stateWhileWaiting, kMediaConnecting);
    EXPECT_TRUE(frameWhileWaiting);
    EXPECT_EQ(src.shared.frame[0], 1);  // the last frame's pixels
    EXPECT_EQ(src.shared.frame[3], 255);
    EXPECT_EQ(src.shared.state.load(), kMediaFailed);  // the reopen failed
}

TEST(CaptureMediaWorker, StopEndsTheWorkerInItsWaitAndInItsReads) {
    {
        ScriptedSource src;
        src.openWorks = {false};
        MediaWorkerOps ops = src.Ops();
        ops.wait = [&](uint64_t ms) {
            src.now += ms;
            src.shared.stop = true;  // the shutdown's event cuts the first wait short
        };
        RunMediaWorker(src.shared, ops);
        EXPECT_EQ(src.openTimes.size(), 1u);
    }
    {
        ScriptedSource src;
        src.openWorks = {true};
        src.framesPerOpen = 1000000;
        MediaWorkerOps ops = src.Ops();
        int reads = 0;
        auto read = ops.read;
        ops.read = [&](NetShared& s, int64_t& ms) {
            if (++reads == 5) s.stop = true;
            return read(s, ms);
        };
        RunMediaWorker(src.shared, ops);
        EXPECT_EQ(reads, 5);
        EXPECT_EQ(src.closes, 1);
        EXPECT_EQ(src.openTimes.size(), 1u);
    }
}

TEST(CaptureMediaWorker, ClipIsPacedBySampleTimes) {
    ScriptedSource src;
    src.openWorks = {true};
    src.framesPerOpen = 11;
    src.frameMs = 100;
    src.maxOpens = 2;
    src.Run();
    // Ten steps of 100 ms of sample time end 1000 ms after the first frame
    // (decoded at 3 ms); the decode's own 3 ms per frame are part of them, not
    // added to them. The reopen follows a second later.
    ASSERT_EQ(src.openTimes.size(), 2u);
    EXPECT_EQ(src.openTimes[1], 3u + 1000u + 1000u);

    // Samples without time (a live source) are not paced at all.
    ScriptedSource live;
    live.openWorks = {true};
    live.framesPerOpen = 11;
    live.maxOpens = 2;
    live.Run();
    ASSERT_EQ(live.openTimes.size(), 2u);
    EXPECT_EQ(live.openTimes[1], 33u + 1000u);
}

TEST(CaptureMediaWorker, PaceDelayTable) {
    struct Case {
        int64_t baseSample;
        uint64_t baseTick;
        int64_t sample;
        uint64_t now;
        uint64_t delay;
    } cases[] = {
        {0, 1000, 40, 1000, 40},        // on time: wait for the frame's moment
        {666, 1000, 706, 1010, 30},     // a clip that starts late, 10 ms of decode
        {0, 1000, 40, 1050, 0},         // behind the clock
        {0, 1000, 0, 1000, 0},          // the first frame
        {100, 1000, 50, 1000, 0},       // time went back (a seek, a loop)
        {0, 1000, 60000, 1000, 1000},   // a gap in the times: never more than a second
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaPaceDelayMs(c.baseSample, c.baseTick, c.sample, c.now), c.delay)
            << c.baseSample << " " << c.baseTick << " " << c.sample << " " << c.now;
}

TEST(CaptureMediaWorker, ReportedSizeTakesDefaultsAndTheTextureLimit) {
    struct Case {
        uint32_t w, h, outW, outH;
    } cases[] = {
        {320, 240, 320, 240}, {0, 0, 640, 480},         {0, 360, 640, 360},   {1280, 0, 1280, 480},
        {16385, 240, 0, 0},   {320, 100000, 0, 0},
        // Within the texture limit but not the byte cap: a 1 GiB frame is refused.
        {16384, 16384, 0, 0}, {7680, 4320, 7680, 4320}, {7681, 4320, 0, 0}, {16384, 1, 16384, 1},
    };
    for (const Case& c : cases) {
        const MediaSize s = MediaFrameSize(c.w, c.h);
        EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h;
    }
    // A source that reports a size beyond a limit fails its open (and is
    // closed) without a buffer ever being made for it.
    for (const MediaSize huge : {MediaSize{20000, 10}, MediaSize{16384, 16384}}) {
        ScriptedSource src;
        src.openWorks = {true};
        src.size = huge;
        src.maxOpens = 2;
        src.Run();
        EXPECT_EQ(src.shared.opens.load(), 0u) << huge.width;
        EXPECT_EQ(src.closes, 2) << huge.width;
        EXPECT_EQ(src.shared.state.load(), kMediaFailed) << huge.width;
        EXPECT_TRUE(src.shared.frame.empty()) << huge.width;
        EXPECT_EQ(src.openTimes, (std::vector<uint64_t>{0, 1000})) << "tried again on the back-off";
    }
}

// A decoder that reports another size mid-stream (its real coded size, known
// only at its first output): the frame takes the new size and reading goes
// on; a size beyond the limits leaves no frame and ends the read.
TEST(CaptureMediaWorker, FrameFollowsASizeChangeMidStream) {
    NetShared s;
    ASSERT_TRUE(SizeMediaFrame(s, MediaSize{0, 0}));  // no size reported yet: the default
    EXPECT_EQ(s.width, kMediaDefaultWidth);
    std::vector<uint8_t> px(6 * 2 * 4, 0x33);
    EXPECT_FALSE(PublishMediaFrame(s, px.data(), 24, 6, 2));
    ASSERT_TRUE(SizeMediaFrame(s, MediaSize{6, 2}));
    EXPECT_EQ(s.width, 6u);
    EXPECT_EQ(s.height, 2u);
    EXPECT_EQ(s.frame.size(), 48u);
    EXPECT_TRUE(PublishMediaFrame(s, px.data(), 24, 6, 2));
    // The same size again keeps the published pixels.
    ASSERT_TRUE(SizeMediaFrame(s, MediaSize{6, 2}));
    EXPECT_EQ(s.frame[0], 0x33);
    EXPECT_TRUE(s.newFrame);
    // Beyond the limits: refused, and nothing is left that could be shown.
    EXPECT_FALSE(SizeMediaFrame(s, MediaSize{16384, 16384}));
    EXPECT_TRUE(s.frame.empty());
    EXPECT_EQ(s.width, 0u);
    EXPECT_FALSE(s.newFrame);

    // Through the worker: a read that brings a new size and its sample.
    ScriptedSource src;
    src.openWorks = {true};
    src.maxOpens = 2;
    MediaWorkerOps ops = src.Ops();
    int reads = 0;
    ops.read = [&](NetShared& sh, int64_t& ms) {
        ms = -1;
        ++reads;
        if (reads == 1 && !SizeMediaFrame(sh, MediaSize{6, 2})) return MediaRead::Ended;
        if (reads == 3) sh.stop = true;
        return PublishMediaFrame(sh, px.data(), 24, 6, 2) ? MediaRead::Frame : MediaRead::Skipped;
    };
    RunMediaWorker(src.shared, ops);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(src.shared.opens.load(), 1u);  // no reopen for the change
    EXPECT_EQ(src.shared.width, 6u);
    EXPECT_EQ(src.shared.frame[4], 0x33);
}

// Memory that cannot be had on the worker, in an open or in a read: the
// worker lives on, shows nothing and tries again on the back-off.
TEST(CaptureMediaWorker, AllocationFailureFailsTheSourceAndKeepsTheWorker) {
    for (const bool inRead : {false, true}) {
        SCOPED_TRACE(inRead ? "in a read" : "in an open");
        ScriptedSource src;
        src.openWorks = {true};
        src.framesPerOpen = 2;
        src.maxOpens = 3;
        MediaWorkerOps ops = src.Ops();
        auto open = ops.open;
        auto read = ops.read;
        int reads = 0;
        uint32_t stateAfterThrow = 0;
        bool frameAfterThrow = true;
        ops.open = [&](MediaSize& reported) {
            const bool works = open(reported);
            if (!inRead && src.openTimes.size() == 1) throw std::bad_alloc();
            return works;
        };
        ops.read = [&](NetShared& sh, int64_t& ms) {
            if (inRead && ++reads == 2) throw std::bad_alloc();
            return read(sh, ms);
        };
        auto wait = ops.wait;
        ops.wait = [&](uint64_t ms) {
            if (src.openTimes.size() == 1) {
                stateAfterThrow = src.shared.state;
                frameAfterThrow = !src.shared.frame.empty() || src.shared.newFrame;
            }
            wait(ms);
        };
        ASSERT_NO_THROW(RunMediaWorker(src.shared, ops));
        EXPECT_EQ(stateAfterThrow, kMediaFailed);
        EXPECT_FALSE(frameAfterThrow);
        EXPECT_EQ(src.openTimes, (std::vector<uint64_t>{0, inRead ? 1003u : 1000u, inRead ? 2009u : 2006u}));
        EXPECT_EQ(src.shared.state.load(), kMediaConnected);  // the later opens played
        EXPECT_EQ(static_cast<uint32_t>(src.closes), src.shared.opens.load());
    }
}

TEST(CaptureMediaWorker, UnusedSourcesRetireAndEndedOnesAreReaped) {
    struct Case {
        uint64_t lastUse, now;
        bool stopping, ended;
        MediaUpkeep want;
    } cases[] = {
        {1000, 1000, false, false, MediaUpkeep::Keep},                         // drawn this turn
        {1000, 1000 + kSourceRetireAfterMs - 1, false, false, MediaUpkeep::Keep},
        {1000, 1000 + kSourceRetireAfterMs, false, false, MediaUpkeep::Stop},   // unused for the whole wait
        {1000, 1000 + 600000, false, true, MediaUpkeep::Stop},                 // a worker that ended on its own too
        {2000, 1000, false, false, MediaUpkeep::Keep},                         // a use after the clock's reading
        {1000, 900000, true, false, MediaUpkeep::Keep},                        // still ending: never waited for
        {1000, 1001, true, true, MediaUpkeep::Reap},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanMediaUpkeep(c.lastUse, SourceUpkeepTurn{c.now, 0}, c.stopping, c.ended), c.want)
            << c.lastUse << " " << c.now << " " << c.stopping << c.ended;
}

TEST(CaptureMediaWorker, PublishCopiesByStrideAndRefusesOtherSizes) {
    NetShared s;
    s.width = 2;
    s.height = 2;
    s.frame.assign(16, 0);
    // Rows 12 bytes apart (padded), stored bottom-up: the top row is the second in memory.
    std::vector<uint8_t> buffer(24, 0xEE);
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(0x10 + i);       // bottom row
    for (int i = 0; i < 8; ++i) buffer[12 + i] = static_cast<uint8_t>(0x20 + i);  // top row
    ASSERT_TRUE(PublishMediaFrame(s, buffer.data() + 12, -12, 2, 2));
    const std::vector<uint8_t> want = {0x20, 0x21, 0x22, 255, 0x24, 0x25, 0x26, 255,
                                       0x10, 0x11, 0x12, 255, 0x14, 0x15, 0x16, 255};
    EXPECT_EQ(s.frame, want);
    EXPECT_TRUE(s.newFrame);

    s.newFrame = false;
    EXPECT_FALSE(PublishMediaFrame(s, buffer.data(), 12, 3, 2));  // another size: dropped
    EXPECT_FALSE(PublishMediaFrame(s, buffer.data(), 12, 2, 1));
    EXPECT_FALSE(PublishMediaFrame(s, nullptr, 12, 2, 2));
    EXPECT_FALSE(s.newFrame);
    EXPECT_EQ(s.frame, want);
}

TEST(CaptureMediaWorker, MainThreadStateRules) {
    struct Case {
        bool hasEntry;
        uint32_t state;
        bool ready;
        int32_t picker;
        bool shows;
    } cases[] = {
        {false, 0, false, kStreamNotOpened, false},
        {true, kMediaConnecting, false, kStreamConnecting, false},
        {true, kMediaConnected, false, kStreamConnecting, false},  // waiting for its texture
        {true, kMediaConnected, true, kStreamReady, true},
        {true, kMediaConnecting, true, kStreamConnecting, true},  // ended, reopening: last picture stays
        {true, kMediaFailed, true, kStreamFailed, false},         // the reopen failed: no frozen picture
        {true, kMediaFailed, false, kStreamFailed, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaPickerState(c.hasEntry, c.state, c.ready), c.picker) << c.state << c.ready;
        if (c.hasEntry) {
            EXPECT_EQ(MediaShowsPicture(c.state, c.ready), c.shows) << c.state << c.ready;
        }
    }
    EXPECT_FLOAT_EQ(MediaAspect(320, 240), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(MediaAspect(320, 0), 16.0f / 9.0f);
}

TEST(CaptureMediaAddress, HttpAndFileForms) {
    struct Case {
        const char* url;
        bool http;
        const char* path;
    } cases[] = {
        {"http://127.0.0.1:8080/clip.mp4", true, ""},
        {"HTTPS://cam.local/live", true, ""},
        {"rtsp://user:pw@cam/live", false, ""},
        {"httpx://a/b", false, ""},
        {"http:/a", false, ""},
        {"file:///C:/clips/a%20b.mp4", false, "C:/clips/a b.mp4"},
        {"file://C:/clip.avi", false, "C:/clip.avi"},
        {"file:///D|/clip.avi", false, "D:/clip.avi"},
        {"file://server/share/clip.mp4", false, "//server/share/clip.mp4"},
        {"FILE:///c:/x.mp4", false, "c:/x.mp4"},
        {"file:///home/x.mp4", false, ""},      // no drive: nothing Windows opens
        {"file:///C:/a%2", false, ""},          // broken escape
        {"file:///C:/a%zz", false, ""},
        {"file:///C:/a%00b", false, ""},        // no NUL inside a path
        {"file://", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHttpStreamAddress(c.url), c.http) << c.url;
        EXPECT_EQ(LocalPathFromFileAddress(c.url), c.path) << c.url;
    }
}

}  // namespace
