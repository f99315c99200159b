#include <gtest/gtest.h>

#include <deque>

#include "capture/capture_grab.h"

namespace {

// A scripted engine: every operation records its call and answers from its script.
struct FakeEngine {
    std::deque<int32_t> initResults;  // empty: kCaptureFail
    std::deque<int32_t> acquireResults;  // empty: kCaptureWaitTimeout
    bool texture = false;
    bool copyOk = true;
    bool wgcOk = true;
    int32_t gdiResult = kCaptureOk;
    int inits = 0, acquires = 0, copies = 0, wgc = 0, gdi = 0, frameReleases = 0, dupReleases = 0, drops = 0;
    uint32_t lastWait = 0;

    CaptureGrabSteps Steps() {
        CaptureGrabSteps s;
        s.initDuplication = [this] {
            ++inits;
            if (initResults.empty()) return kCaptureFail;
            const int32_t r = initResults.front();
            initResults.pop_front();
            return r;
        };
        s.releaseDuplication = [this] { ++dupReleases; };
        s.acquireFrame = [this](uint32_t wait) {
            ++acquires;
            lastWait = wait;
            if (acquireResults.empty()) return kCaptureWaitTimeout;
            const int32_t r = acquireResults.front();
            acquireResults.pop_front();
            return r;
        };
        s.releaseFrame = [this] { ++frameReleases; };
        s.copyFrame = [this] {
            ++copies;
            if (copyOk) texture = true;
            return copyOk;
        };
        s.graphicsCapture = [this] {
            ++wgc;
            if (wgcOk) texture = true;
            return wgcOk;
        };
        s.gdiCapture = [this] {
            ++gdi;
            if (gdiResult == kCaptureOk) texture = true;
            return gdiResult;
        };
        s.hasTexture = [this] { return texture; };
        s.dropPicture = [this] {
            ++drops;
            texture = false;
        };
        return s;
    }
};

TEST(CaptureGrab, DuplicationThatNeverComesFallsBackAfter299Pending) {
    FakeEngine e;
    CaptureGrabState st;
    const CaptureGrabSteps steps = e.Steps();
    CaptureSelectMonitor(st, steps);
    EXPECT_EQ(e.inits, 1);
    EXPECT_EQ(CurrentCaptureState(st), CaptureState::Retrying);

    std::vector<int> initCalls;
    for (int call = 1; call <= 299; ++call) {
        const int before = e.inits;
        const CaptureGrabResult r = CaptureGrab(st, steps);
        ASSERT_EQ(r.code, kCapturePending) << call;
        EXPECT_FALSE(r.handedOut);
        if (e.inits != before) initCalls.push_back(call);
    }
    EXPECT_EQ(initCalls, (std::vector<int>{1, 31, 61, 91, 121, 151, 181, 211, 241, 271}));
    EXPECT_EQ(e.wgc, 0);
    EXPECT_EQ(e.gdi, 0);

    CaptureGrabResult r = CaptureGrab(st, steps);  // the 300th call is served by a fallback
    EXPECT_EQ(r.code, kCaptureOk);
    EXPECT_TRUE(r.handedOut);
    EXPECT_EQ(CurrentCaptureState(st), CaptureState::Fallback);
    EXPECT_EQ(e.wgc, 1);
    EXPECT_EQ(e.gdi, 0);

    // No Windows.Graphics.Capture picture: GDI serves.
    e.wgcOk = false;
    r = CaptureGrab(st, steps);
    EXPECT_EQ(r.code, kCaptureOk);
    EXPECT_EQ(e.gdi, 1);
    e.gdiResult = kCaptureFail;
    r = CaptureGrab(st, steps);
    EXPECT_EQ(r.code, kCaptureFail);
    EXPECT_FALSE(r.handedOut);
}

TEST(CaptureGrab, FallbackRetriesEverySixtiethCallAndRecoversInTheSameCall) {
    FakeEngine e;
    CaptureGrabState st;
    const CaptureGrabSteps steps = e.Steps();
    CaptureSelectMonitor(st, steps);
    for (int call = 1; call <= 300; ++call) CaptureGrab(st, steps);
    ASSERT_TRUE(st.fallbackMode);
    EXPECT_EQ(st.retryCounter, 301);

    const int initsAtFallback = e.inits;
    std::vector<int> retryAt;
    for (int call = 301; call <= 480; ++call) {
        const int before = e.inits;
        CaptureGrab(st, steps);
        if (e.inits != before) retryAt.push_back(st.retryCounter);
    }
    EXPECT_EQ(retryAt, (std::vector<int>{360, 420, 480}));
    EXPECT_EQ(e.inits, initsAtFallback + 3);

    // The next retry succeeds: the same call already delivers a duplicated frame.
    for (int i = 0; i < 58; ++i) CaptureGrab(st, steps);  // up to 539
    e.initResults = {kCaptureOk};
    e.acquireResults = {kCaptureOk};
    const int wgcBefore = e.wgc, gdiBefore = e.gdi;
    const CaptureGrabResult r = CaptureGrab(st, steps);
    EXPECT_EQ(r.code, kCaptureOk);
    EXPECT_TRUE(r.handedOut);
    EXPECT_EQ(e.copies, 1);
    EXPECT_EQ(e.wgc, wgcBefore);
    EXPECT_EQ(e.gdi, gdiBefore);
    EXPECT_EQ(CurrentCaptureState(st), CaptureState::Duplicating);
    EXPECT_EQ(st.retryCounter, 0);
    EXPECT_TRUE(st.frameHeld);
}

TEST(CaptureGrab, DuplicatingResults) {
    struct Case {
        const char* what;
        bool texture;   // a picture exists before the call
        int32_t acquire;
        bool copyOk;
        int32_t code;
        bool handedOut;
        bool duplicationAfter;
        bool frameHeld;
    };
    const Case cases[] = {
        {"new frame", false, kCaptureOk, true, kCaptureOk, true, true, true},
        {"copy cannot be prepared", false, kCaptureOk, false, kCaptureFail, false, true, true},
        {"idle desktop, last picture", true, kCaptureWaitTimeout, true, kCaptureOk, true, true, false},
        {"idle desktop, no picture yet", false, kCaptureWaitTimeout, true, kCaptureWaitTimeout, false, true, false},
        {"access lost, last picture", true, kCaptureAccessLost, true, kCaptureOk, true, false, false},
        {"access lost, no picture", false, kCaptureAccessLost, true, kCapturePending, false, false, false},
        {"access denied", true, kCaptureAccessDenied, true, kCaptureOk, true, false, false},
        {"other failure", true, static_cast<int32_t>(0x887A0022u), true, static_cast<int32_t>(0x887A0022u), false,
         true, false},
    };
    for (const Case& c : cases) {
        FakeEngine e;
        e.initResults = {kCaptureOk};
        e.texture = c.texture;
        e.copyOk = c.copyOk;
        e.acquireResults = {c.acquire};
        CaptureGrabState st;
        const CaptureGrabSteps steps = e.Steps();
        CaptureSelectMonitor(st, steps);
        st.retryCounter = 5;
        const CaptureGrabResult r = CaptureGrab(st, steps);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.handedOut, c.handedOut) << c.what;
        EXPECT_EQ(st.duplication, c.duplicationAfter) << c.what;
        EXPECT_EQ(st.frameHeld, c.frameHeld) << c.what;
        EXPECT_EQ(e.lastWait, 16u) << c.what;
        if (c.acquire == kCaptureOk || c.acquire == kCaptureAccessLost || c.acquire == kCaptureAccessDenied)
            EXPECT_EQ(st.retryCounter, 0) << c.what;
        else
            EXPECT_EQ(st.retryCounter, 5) << c.what;
    }
}

TEST(CaptureGrab, AccessLostRecreatesAtTheNextCall) {
    FakeEngine e;
    e.initResults = {kCaptureOk, kCaptureOk};
    e.acquireResults = {kCaptureOk, kCaptureAccessLost, kCaptureOk};
    CaptureGrabState st;
    const CaptureGrabSteps steps = e.Steps();
    CaptureSelectMonitor(st, steps);
    EXPECT_TRUE(CaptureGrab(st, steps).handedOut);
    CaptureReleaseFrame(st, steps);
    EXPECT_EQ(e.frameReleases, 1);

    const CaptureGrabResult lost = CaptureGrab(st, steps);  // the last picture meanwhile
    EXPECT_EQ(lost.code, kCaptureOk);
    EXPECT_TRUE(lost.handedOut);
    EXPECT_EQ(CurrentCaptureState(st), CaptureState::Retrying);
    CaptureReleaseFrame(st, steps);
    EXPECT_EQ(e.frameReleases, 1);  // nothing held

    EXPECT_EQ(e.inits, 1);
    const CaptureGrabResult back = CaptureGrab(st, steps);
    EXPECT_EQ(e.inits, 2);
    EXPECT_EQ(back.code, kCaptureOk);
    EXPECT_EQ(e.copies, 2);
    EXPECT_EQ(CurrentCaptureState(st), CaptureState::Duplicating);
}

TEST(CaptureGrab, FrameReleaseOnlyWhenHeld) {
    FakeEngine e;
    e.initResults = {kCaptureOk};
    e.acquireResults = {kCaptureOk, kCaptureInvalidCall};
    CaptureGrabState st;
    const CaptureGrabSteps steps = e.Steps();
    CaptureSelectMonitor(st, steps);
    CaptureReleaseFrame(st, steps);  // nothing held yet
    EXPECT_EQ(e.frameReleases, 0);
    EXPECT_TRUE(CaptureGrab(st, steps).handedOut);
    // A second grab in the same turn: the duplication refuses, nothing handed out.
    const CaptureGrabResult second = CaptureGrab(st, steps);
    EXPECT_EQ(second.code, kCaptureInvalidCall);
    EXPECT_FALSE(second.handedOut);
    EXPECT_EQ(e.copies, 1);
    CaptureReleaseFrame(st, steps);
    CaptureReleaseFrame(st, steps);
    EXPECT_EQ(e.frameReleases, 1);
}

// The frame loop's turn: a second grab before the end-of-turn release runs
// no step and hands out the first grab's picture; the next turn grabs again.
TEST(CaptureGrab, ASecondGrabInOneTurnReusesTheFirst) {
    struct Case {
        const char* what;
        bool duplication;
    };
    for (const Case c : {Case{"duplication", true}, Case{"GDI fallback", false}}) {
        FakeEngine e;
        if (c.duplication) e.initResults = {kCaptureOk};
        e.acquireResults = {kCaptureOk, kCaptureOk};
        e.wgcOk = false;
        CaptureGrabState st;
        CaptureTurn turn;
        const CaptureGrabSteps steps = e.Steps();
        CaptureSelectMonitor(st, steps);
        if (!c.duplication)
            for (int i = 1; i < kFallbackAfterGrabs; ++i) CaptureGrab(st, steps);  // on to the fallback
        const int copiesBefore = e.copies, gdiBefore = e.gdi, acquiresBefore = e.acquires;
        const CaptureGrabResult first = CaptureGrabInTurn(turn, st, steps);
        EXPECT_EQ(first.code, kCaptureOk) << c.what;
        EXPECT_TRUE(first.handedOut) << c.what;
        const CaptureGrabResult second = CaptureGrabInTurn(turn, st, steps);
        EXPECT_EQ(second.code, kCaptureOk) << c.what;
        EXPECT_TRUE(second.handedOut) << c.what;
        EXPECT_EQ(e.copies + e.gdi + e.acquires, copiesBefore + gdiBefore + acquiresBefore + (c.duplication ? 2 : 1))
            << c.what << ": the second grab ran a step";
        CaptureEndTurn(turn, st, steps);
        EXPECT_EQ(e.frameReleases, c.duplication ? 1 : 0) << c.what;
        CaptureGrabInTurn(turn, st, steps);
        EXPECT_EQ(e.copies + e.gdi + e.acquires, copiesBefore + gdiBefore + acquiresBefore + (c.duplication ? 4 : 2))
            << c.what << ": the next turn grabs again";
        CaptureEndTurn(turn, st, steps);
    }
}

TEST(CaptureGrab, RetryingHandsOutTheLastPicture) {
    FakeEngine e;
    e.texture = true;  // kept from an earlier duplication
    CaptureGrabState st;
    const CaptureGrabSteps steps = e.Steps();
    CaptureSelectMonitor(st, steps);
    const CaptureGrabResult r = CaptureGrab(st, steps);
    EXPECT_EQ(r.code, kCaptureOk);
    EXPECT_TRUE(r.handedOut);
    EXPECT_EQ(e.acquires, 0);
}

}  // namespace

// A display that left: whatever state the engine was in, its held frame goes
// back, its picture goes, and no later grab runs a capture step (a fallback
// aimed at nothing would copy another display).
TEST(CaptureGrab, AGoneMonitorGrabsNothingInAnyState) {
    struct Case {
        const char* what;
        int grabsBefore;  // grabs after the selection, before the display leaves
        bool duplicates;
    } cases[] = {{"duplicating with a held frame", 1, true}, {"retrying", 5, false}, {"in fallback", 320, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEngine e;
        CaptureGrabState st;
        const CaptureGrabSteps steps = e.Steps();
        if (c.duplicates) {
            e.initResults = {kCaptureOk};
            e.acquireResults = {kCaptureOk};
        }
        CaptureSelectMonitor(st, steps);
        e.texture = true;  // the picture from before the change
        for (int i = 0; i < c.grabsBefore; ++i) CaptureGrab(st, steps);
        EXPECT_EQ(st.frameHeld, c.duplicates);

        CaptureMonitorGone(st, steps);
        EXPECT_EQ(e.frameReleases, c.duplicates ? 1 : 0);
        EXPECT_FALSE(e.texture);
        EXPECT_FALSE(st.duplication);
        const int inits = e.inits, wgc = e.wgc, gdi = e.gdi, acquires = e.acquires;
        CaptureTurn turn;
        for (int i = 0; i < 700; ++i) {
            const CaptureGrabResult r = CaptureGrabInTurn(turn, st, steps);
            ASSERT_FALSE(r.handedOut) << i;
            ASSERT_NE(r.code, kCaptureOk) << i;
            CaptureEndTurn(turn, st, steps);
        }
        EXPECT_EQ(e.inits, inits);
        EXPECT_EQ(e.wgc, wgc);
        EXPECT_EQ(e.gdi, gdi);
        EXPECT_EQ(e.acquires, acquires);
        EXPECT_FALSE(e.texture);

        // A new selection (the display is back) starts over.
        e.initResults = {kCaptureOk};
        CaptureSelectMonitor(st, steps);
        EXPECT_FALSE(st.monitorGone);
        EXPECT_EQ(e.inits, inits + 1);
    }
}
