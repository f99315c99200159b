#include <gtest/gtest.h>

#include "settings/records.h"

namespace {

struct RecordsTest : ::testing::Test {
    void SetUp() override {
        g_app = AppState{};
        simProjector = false;
    }
    void Monitors(int n, int primary = 0) {
        g_app.monitors.assign(static_cast<size_t>(n), Monitor{});
        g_app.primaryMonitor = primary;
    }
};

TEST_F(RecordsTest, CanOpenOutputCases) {
    struct Case {
        int monitors;
        bool sim;
        int output;
        bool allowPrimary;
        bool expected;
    };
    const Case cases[] = {
        {1, false, 0, true, false},   // one monitor is never enough without simulation
        {1, true, 5, false, true},    // simulation: any monitor list will do
        {0, true, 0, false, false},   // ... but not an empty one
        {2, false, 1, false, true},
        {2, false, 0, false, false},  // the primary monitor
        {2, false, 0, true, true},    // unless allowed
        {2, false, 2, false, false},  // out of range
        {2, false, -1, false, false},
    };
    for (const Case& c : cases) {
        Monitors(c.monitors);
        simProjector = c.sim;
        Channel ch;
        ch.outputMonitor = c.output;
        ch.allowPrimaryOutput = c.allowPrimary;
        EXPECT_EQ(CanOpenOutput(ch), c.expected) << c.monitors << " monitors, output " << c.output;
    }
}

TEST_F(RecordsTest, OutputMonitorUsable) {
    Monitors(2);
    Channel ch;
    ch.active = false;
    ch.outputMonitor = 1;
    EXPECT_TRUE(OutputMonitorUsable(ch));
    ch.active = true;
    ch.outputReady = false;
    EXPECT_FALSE(OutputMonitorUsable(ch));
    ch.outputReady = true;
    EXPECT_TRUE(OutputMonitorUsable(ch));
    ch.outputMonitor = 7;
    EXPECT_FALSE(OutputMonitorUsable(ch));
    simProjector = true;
    EXPECT_TRUE(OutputMonitorUsable(ch));
}

TEST_F(RecordsTest, FindBlendSourceChannelSkipsInactiveAndNotReady) {
    Monitors(3);
    g_app.blendSourceMonitor = 2;
    Channel inactive, notReady, first, second;
    inactive.active = false;
    inactive.outputReady = true;
    inactive.outputMonitor = 2;
    notReady.outputMonitor = 2;
    first.outputReady = second.outputReady = true;
    first.outputMonitor = second.outputMonitor = 2;
    g_app.channels = {inactive, notReady, first, second};
    EXPECT_EQ(FindBlendSourceChannel(), 2);
    g_app.blendSourceMonitor = 5;  // not a valid monitor
    g_app.channels[2].outputMonitor = g_app.channels[3].outputMonitor = 5;
    EXPECT_EQ(FindBlendSourceChannel(), -1);
}

TEST_F(RecordsTest, EnsureDefaultChannelSourceCarriesTheTransformOnce) {
    Channel ch;
    ch.captureMonitor = 3;
    ch.srcScaleX = 2.0f;
    ch.srcRotationDeg = 90.0f;
    EnsureDefaultChannelSource(ch);
    EnsureDefaultChannelSource(ch);
    ASSERT_EQ(ch.sources.size(), 1u);
    const Source& s = ch.sources[0];
    EXPECT_EQ(s.name, "Tela");
    EXPECT_EQ(s.type, SourceKindScreen);
    EXPECT_EQ(s.monitor, 3);
    EXPECT_FLOAT_EQ(s.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(s.scaleY, 1.0f);
    EXPECT_FLOAT_EQ(s.rot, 90.0f);
    EXPECT_FLOAT_EQ(s.w, 1.0f);
    EXPECT_FALSE(s.HasMapRef());
}

TEST_F(RecordsTest, SmallPredicates) {
    EXPECT_STREQ(SourceKindName(0), "Tela");
    EXPECT_STREQ(SourceKindName(4), "Network");
    EXPECT_STREQ(SourceKindName(5), "?");
    EXPECT_STREQ(SourceKindName(-1), "?");

    EXPECT_FALSE(AnyBlendMember());
    g_app.channels.resize(2);
    g_app.channels[1].blendMember = true;
    EXPECT_TRUE(AnyBlendMember());
    int w1 = 0, w2 = 0;
    g_app.channels[1].outputWindow = &w1;
    EXPECT_EQ(FindChannelByWindow(&w1), 1);
    EXPECT_EQ(FindChannelByWindow(&w2), -1);
    EXPECT_EQ(FindChannelByWindow(nullptr), -1);

    EXPECT_FALSE(HasBlendViewportMesh());
    BlendViewport vp;
    vp.cols = 2;
    vp.rows = 2;
    g_app.blendViewports.push_back(vp);
    EXPECT_FALSE(HasBlendViewportMesh());  // no points yet
    g_app.blendViewports[0].mesh.resize(1);
    EXPECT_TRUE(HasBlendViewportMesh());
    EXPECT_FALSE(g_app.blendViewports[0].HasUsableMesh());  // fewer than cols x rows
}

TEST_F(RecordsTest, DefaultChannelMonitors) {
    struct Case {
        int monitors, primary, capture, output;
    };
    const Case cases[] = {{3, 0, 1, 1}, {3, 1, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 1}};
    for (const Case& c : cases) {
        Monitors(c.monitors, c.primary);
        int cap = -5, out = -5;
        DefaultChannelMonitors(cap, out);
        EXPECT_EQ(cap, c.capture) << c.monitors << "/" << c.primary;
        EXPECT_EQ(out, c.output) << c.monitors << "/" << c.primary;
    }
}

TEST_F(RecordsTest, NewChannelTakesTheNextId) {
    nextChannelId = 7;
    EXPECT_EQ(NewChannel().id, 7);
    EXPECT_EQ(NewChannel().id, 8);
    EXPECT_EQ(nextChannelId, 9);
}

}  // namespace
