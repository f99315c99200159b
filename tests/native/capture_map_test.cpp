#include <gtest/gtest.h>

#include <vector>

#include "capture/monitor_capture_map.h"

#include "tests/native/capture_fake_engine.h"

namespace {

int g_created = 0;
int g_destroyed = 0;
bool g_rendererPresent = true;

CaptureEngine* CreateFake(int32_t monitor) {
    if (!g_rendererPresent) return nullptr;
    ++g_created;
    return new CaptureEngine(monitor);
}
void DestroyFake(CaptureEngine* e) {
    ++g_destroyed;
    delete e;
}

struct CaptureMapTest : ::testing::Test {
    void SetUp() override {
        g_created = g_destroyed = 0;
        g_rendererPresent = true;
        SetCaptureEngineFactory({&CreateFake, &DestroyFake});
    }
    void TearDown() override {
        ReleaseAllMonitorCaptures();
        SetCaptureEngineFactory({});
        g_app = AppState{};
    }
    static uint32_t Count(int32_t m) {
        auto it = g_monitorCaptures.find(m);
        return it == g_monitorCaptures.end() ? 0 : it->second.refCount;
    }
};

TEST_F(CaptureMapTest, SharedEngineLivesWhileUsed) {
    Channel a, b;
    CaptureEngine* ea = AcquireMonitorCapture(a, 1);
    CaptureEngine* eb = AcquireMonitorCapture(b, 1);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea, eb);
    EXPECT_EQ(ea->monitor, 1);
    EXPECT_EQ(a.capture, ea);
    EXPECT_EQ(a.captureMonitorInUse, 1);
    EXPECT_EQ(Count(1), 2u);
    EXPECT_EQ(g_created, 1);

    ReleaseMonitorCapture(a);
    EXPECT_EQ(a.capture, nullptr);
    EXPECT_EQ(a.captureMonitorInUse, -1);
    EXPECT_EQ(Count(1), 1u);
    EXPECT_EQ(g_destroyed, 0);
    ReleaseMonitorCapture(b);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(g_monitorCaptures.empty());
}

TEST_F(CaptureMapTest, ReleaseTwiceOrWithoutUseLeavesOthersAlone) {
    Channel a, b;
    AcquireMonitorCapture(a, 0);
    AcquireMonitorCapture(b, 0);
    Channel copyOfA = a;  // a copy that also believes it holds a's use
    ReleaseMonitorCapture(a);
    ReleaseMonitorCapture(a);  // already released: nothing
    EXPECT_EQ(Count(0), 1u);
    Channel never;
    ReleaseMonitorCapture(never);
    EXPECT_EQ(Count(0), 1u);

    // More releases than uses: the count stops at zero and the engine goes,
    // instead of wrapping round and living for ever.
    ReleaseMonitorCapture(b);
    ReleaseMonitorCapture(copyOfA);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(g_monitorCaptures.empty());
    Channel c;
    ASSERT_NE(AcquireMonitorCapture(c, 0), nullptr);
    EXPECT_EQ(Count(0), 1u);
    ReleaseMonitorCapture(c);
    EXPECT_TRUE(g_monitorCaptures.empty());

    // An entry whose count is already zero: a release must not wrap it round.
    g_monitorCaptures[5] = MonitorCaptureEntry{CreateFake(5), 0};
    Channel stale;
    stale.captureMonitorInUse = 5;
    ReleaseMonitorCapture(stale);
    EXPECT_EQ(g_monitorCaptures.count(5), 0u);
    EXPECT_EQ(stale.captureMonitorInUse, -1);
}

TEST_F(CaptureMapTest, AcquireWithoutReleaseDoesNotLeakAUse) {
    Channel a;
    AcquireMonitorCapture(a, 0);
    AcquireMonitorCapture(a, 0);  // same monitor again: still one use
    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(g_created, 1);
    AcquireMonitorCapture(a, 2);  // moves: the old use is given back
    EXPECT_EQ(Count(0), 0u);
    EXPECT_EQ(g_monitorCaptures.count(0), 0u);
    EXPECT_EQ(Count(2), 1u);
    ReleaseMonitorCapture(a);
    EXPECT_EQ(g_created, 2);
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(CaptureMapTest, NoEngineNoUse) {
    Channel a;
    EXPECT_EQ(AcquireMonitorCapture(a, -1), nullptr);
    EXPECT_EQ(a.captureMonitorInUse, -1);
    g_rendererPresent = false;
    EXPECT_EQ(AcquireMonitorCapture(a, 0), nullptr);
    EXPECT_EQ(a.captureMonitorInUse, -1);
    EXPECT_EQ(a.capture, nullptr);
    EXPECT_TRUE(g_monitorCaptures.empty());
    SetCaptureEngineFactory({});  // nothing installed behaves the same
    EXPECT_EQ(AcquireMonitorCapture(a, 0), nullptr);
    EXPECT_EQ(EnsureMonitorCaptureEngine(0), nullptr);
    EXPECT_TRUE(g_monitorCaptures.empty());
}

TEST_F(CaptureMapTest, CompositionSourceEngineAndShutdown) {
    CaptureEngine* e = EnsureMonitorCaptureEngine(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(EnsureMonitorCaptureEngine(3), e);  // counted once only
    EXPECT_EQ(Count(3), 1u);
    g_app.channels.resize(1);
    EXPECT_EQ(AcquireMonitorCapture(g_app.channels[0], 3), e);
    EXPECT_EQ(Count(3), 2u);
    ReleaseMonitorCapture(g_app.channels[0]);
    EXPECT_EQ(Count(3), 1u);  // the composition's use keeps it
    AcquireMonitorCapture(g_app.channels[0], 4);
    ReleaseAllMonitorCaptures();
    EXPECT_TRUE(g_monitorCaptures.empty());
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(g_app.channels[0].capture, nullptr);
    EXPECT_EQ(g_app.channels[0].captureMonitorInUse, -1);
}

}  // namespace
