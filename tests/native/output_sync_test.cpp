#include <gtest/gtest.h>

#include <string>

#include "app/output_sync.h"
#include "capture/monitor_capture_map.h"
#include "settings/log.h"
#include "tests/native/capture_fake_engine.h"

namespace {

std::vector<std::string> g_lines;
void KeepLine(const std::string& line) { g_lines.push_back(line); }
CaptureEngine* MakeEngine(int32_t m) { return new CaptureEngine(m); }
void FreeEngine(CaptureEngine* e) { delete e; }

void* Handle(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + n)); }

// Windows and projection targets as the fake desktop holds them.
struct FakeOutputs {
    std::vector<int> targets;  // target index -> id of the channel it was made for
    std::vector<void*> destroyed;
    std::vector<int32_t> created;  // channel ids
    std::vector<std::pair<int32_t, bool>> shown;
    int saves = 0;
    int nextWindow = 1;
    bool targetsFail = false;  // the renderer cannot make a swap chain
    int targetAttempts = 0;

    OutputSyncSteps Steps() {
        OutputSyncSteps s;
        s.removeTarget = [this](int32_t i) {
            ASSERT_LT(static_cast<size_t>(i), targets.size());
            targets.erase(targets.begin() + i);
        };
        s.destroyWindow = [this](void* w) { destroyed.push_back(w); };
        s.createOutput = [this](Channel& ch) {
            if (!ch.outputWindow) {
                ch.outputWindow = Handle(nextWindow++);
                if (ch.captureMonitor >= 0 && !ch.capture) ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
                created.push_back(ch.id);
            }
            if (ch.projectionTarget >= 0) return;
            ++targetAttempts;
            if (targetsFail) return;
            ch.projectionTarget = static_cast<int32_t>(targets.size());
            targets.push_back(ch.id);
        };
        s.showOutput = [this](Channel& ch, bool show) { shown.emplace_back(ch.id, show); };
        s.save = [this] { ++saves; };
        return s;
    }
};

struct OutputSyncTest : ::testing::Test {
    FakeOutputs out;
    void SetUp() override {
        g_app = AppState{};
        g_app.channels.reserve(16);  // the helpers below hand out references
        simProjector = false;
        nextChannelId = 1;
        g_lines.clear();
        SetLogSink(&KeepLine, nullptr);
        SetCaptureEngineFactory({&MakeEngine, &FreeEngine});
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        ReleaseAllMonitorCaptures();
        SetCaptureEngineFactory({});
        g_app = AppState{};
        simProjector = false;
    }
    void Monitors(int n, int primary = 0) {
        g_app.monitors.assign(static_cast<size_t>(n), Monitor{});
        for (int i = 0; i < n; ++i) g_app.monitors[static_cast<size_t>(i)].index = i;
        g_app.primaryMonitor = primary;
    }
    // A channel on `output` that already has its window and target.
    Channel& Running(int32_t output, bool active = true) {
        Channel ch = NewChannel();
        ch.captureMonitor = ch.outputMonitor = output;
        ch.active = active;
        g_app.channels.push_back(ch);
        Channel& added = g_app.channels.back();
        out.Steps().createOutput(added);
        return added;
    }
    // A channel as loaded from the settings: no run-time parts.
    Channel& Loaded(int32_t output, bool active = true) {
        Channel ch = NewChannel();
        ch.captureMonitor = ch.outputMonitor = output;
        ch.active = active;
        g_app.channels.push_back(ch);
        return g_app.channels.back();
    }
    bool LogHas(const std::string& text) const {
        for (const std::string& l : g_lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    bool ShownLast(int32_t id, bool show) const {
        for (auto it = out.shown.rbegin(); it != out.shown.rend(); ++it)
            if (it->first == id) return it->second == show;
        return false;
    }
};

TEST_F(OutputSyncTest, TargetShiftAfterRemoval) {
    g_app.channels.resize(4);
    const int32_t before[] = {0, 3, -1, 2};
    for (size_t i = 0; i < 4; ++i) g_app.channels[i].projectionTarget = before[i];
    LowerProjectionTargetsAbove(1);
    const int32_t after[] = {0, 2, -1, 1};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g_app.channels[i].projectionTarget, after[i]) << i;
}

TEST_F(OutputSyncTest, DuplicateRule) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, bool>> channels;  // output monitor, active
        std::vector<bool> duplicate;
    };
    const Case cases[] = {
        {"later one goes", {{1, true}, {1, true}}, {false, true}},
        {"active kept over inactive", {{1, false}, {1, true}}, {true, false}},
        {"both inactive: first kept", {{1, false}, {1, false}}, {false, true}},
        {"no output monitor never duplicates", {{-1, true}, {-1, true}}, {false, false}},
        {"three on one, second active", {{2, false}, {2, true}, {2, true}}, {true, false, true}},
        {"different monitors", {{1, true}, {2, true}, {1, false}}, {false, false, true}},
    };
    for (const Case& c : cases) {
        std::vector<Channel> list;
        for (auto [m, active] : c.channels) {
            Channel ch;
            ch.outputMonitor = m;
            ch.active = active;
            list.push_back(ch);
        }
        EXPECT_EQ(DuplicateOutputChannels(list), c.duplicate) << c.what;
    }
}

TEST_F(OutputSyncTest, DuplicatesRemovedWithWindowAndTarget) {
    Monitors(4);
    Running(1);                          // target 0
    Channel& dup = Running(1);           // target 1
    Running(2);                          // target 2
    Running(3);                          // target 3
    void* dupWindow = dup.outputWindow;
    const int32_t dupId = dup.id;
    g_app.selectedChannel = 3;

    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 3u);
    for (const Channel& ch : g_app.channels) EXPECT_NE(ch.id, dupId);
    EXPECT_EQ(out.destroyed, std::vector<void*>{dupWindow});
    EXPECT_EQ(g_app.channels[0].projectionTarget, 0);  // below the removed one: stays
    EXPECT_EQ(g_app.channels[1].projectionTarget, 1);  // above it: one down
    EXPECT_EQ(g_app.channels[2].projectionTarget, 2);
    ASSERT_EQ(out.targets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out.targets[i], g_app.channels[i].id);  // indices still match
    EXPECT_EQ(g_app.selectedChannel, 2);
    EXPECT_EQ(out.saves, 1);
    EXPECT_TRUE(LogHas("[INFO] Canais duplicados removidos; restaram 3"));
    EXPECT_EQ(g_monitorCaptures[1].refCount, 1u);  // the removed channel gave its use back
}

TEST_F(OutputSyncTest, DuplicatesKeepTheActiveChannel) {
    Monitors(2);
    Channel& idle = Running(1, false);
    const int32_t idleId = idle.id;
    Channel& live = Running(1, true);
    const int32_t liveId = live.id;
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_EQ(g_app.channels[0].id, liveId);
    EXPECT_NE(g_app.channels[0].id, idleId);
    EXPECT_EQ(g_app.channels[0].projectionTarget, 0);
    EXPECT_TRUE(ShownLast(liveId, true));
}

TEST_F(OutputSyncTest, NewChannelForUncoveredMonitor) {
    Monitors(3);  // primary 0
    Running(1);
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 2u);
    const Channel& made = g_app.channels[1];
    EXPECT_EQ(made.outputMonitor, 2);
    EXPECT_EQ(made.captureMonitor, 2);
    EXPECT_TRUE(made.outputReady);
    EXPECT_EQ(made.id, 2);
    EXPECT_EQ(nextChannelId, 3);
    EXPECT_NE(made.outputWindow, nullptr);
    EXPECT_EQ(made.captureMonitorInUse, 2);
    EXPECT_TRUE(ShownLast(made.id, true));
    EXPECT_EQ(out.saves, 1);
    EXPECT_TRUE(LogHas("[INFO] Canal auto-criado para monitor 2"));
    EXPECT_FALSE(LogHas("monitor 0"));  // the primary monitor gets none

    // Nothing left to do: a second pass changes nothing.
    out.created.clear();
    SyncChannelsWithMonitors(out.Steps());
    EXPECT_EQ(g_app.channels.size(), 2u);
    EXPECT_TRUE(out.created.empty());
    EXPECT_EQ(out.saves, 1);
}

TEST_F(OutputSyncTest, ChannelOfAGoneMonitorTakesOverAndIsShown) {
    Monitors(3);
    Running(1);
    Channel& orphan = Loaded(3);  // monitor 3 is gone
    const int32_t orphanId = orphan.id;
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 2u);  // no new channel
    const Channel& c = g_app.channels[1];
    EXPECT_EQ(c.id, orphanId);
    EXPECT_EQ(c.outputMonitor, 2);
    EXPECT_EQ(c.captureMonitor, 2);
    EXPECT_EQ(c.captureMonitorInUse, 2);
    // Ready in the same pass: its run-time parts are made and it is shown.
    EXPECT_TRUE(c.outputReady);
    EXPECT_NE(c.outputWindow, nullptr);
    EXPECT_TRUE(ShownLast(orphanId, true));
    EXPECT_TRUE(LogHas("Runtime criado para canal carregado do config (monitor 2)"));
    EXPECT_FALSE(LogHas("auto-criado"));
}

TEST_F(OutputSyncTest, InactiveOrphanTakesOverButStaysHidden) {
    Monitors(3);
    Running(1);
    Channel& orphan = Running(5, false);
    const int32_t orphanId = orphan.id;
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 2u);
    EXPECT_EQ(g_app.channels[1].outputMonitor, 2);
    EXPECT_FALSE(g_app.channels[1].outputReady);
    EXPECT_TRUE(ShownLast(orphanId, false));
}

TEST_F(OutputSyncTest, MonitorsGone) {
    Monitors(1);  // only the primary is left
    Channel& a = Running(1);
    const int32_t id = a.id;
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_FALSE(g_app.channels[0].outputReady);
    EXPECT_TRUE(ShownLast(id, false));  // hidden, kept
    EXPECT_EQ(g_app.channels[0].outputMonitor, 1);
    EXPECT_EQ(out.saves, 0);
}

TEST_F(OutputSyncTest, LoadedChannelsGetRuntimeParts) {
    Monitors(3);
    Loaded(1);
    Loaded(2, false);       // inactive: no output
    Loaded(-1);             // output off
    g_app.selectedChannel = 9;
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 3u);
    EXPECT_NE(g_app.channels[0].outputWindow, nullptr);
    EXPECT_EQ(g_app.channels[1].outputWindow, nullptr);
    EXPECT_EQ(g_app.channels[2].outputWindow, nullptr);
    EXPECT_TRUE(LogHas("[INFO] Runtime criado para canal carregado do config (monitor 1)"));
    EXPECT_EQ(g_app.selectedChannel, 2);
}

TEST_F(OutputSyncTest, SimulatedProjector) {
    simProjector = true;
    Monitors(1);
    Loaded(1);  // a monitor that does not exist still opens in a simulated window
    SyncChannelsWithMonitors(out.Steps());
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_TRUE(g_app.channels[0].outputReady);
    EXPECT_NE(g_app.channels[0].outputWindow, nullptr);
    EXPECT_TRUE(ShownLast(g_app.channels[0].id, true));

    const int32_t slots[][2] = {{0, 0}, {1, 1}, {2, 2}, {15, 15}, {16, 0}, {-1, 0}};
    for (const auto& s : slots) EXPECT_EQ(SimulatedOutputSlot(s[0]), s[1]) << s[0];
    EXPECT_EQ(SimulatedOutputPosition(0), 80);
    EXPECT_EQ(SimulatedOutputPosition(1), 128);
    EXPECT_EQ(SimulatedOutputPosition(2), 176);
    EXPECT_EQ(SimulatedOutputTitle(2), "PROJETOR SIMULADO \xE2\x80\x94 Canal 3");
}

TEST_F(OutputSyncTest, NoReentry) {
    Monitors(3);
    Running(1);
    OutputSyncSteps steps = out.Steps();
    int inner = 0;
    auto create = steps.createOutput;
    steps.createOutput = [&](Channel& ch) {
        // A window created inside the pass may dispatch a display change.
        SyncChannelsWithMonitors(steps);
        ++inner;
        create(ch);
    };
    SyncChannelsWithMonitors(steps);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(g_app.channels.size(), 2u);
}

// A window whose projection target could not be made is never drawn: it
// stays hidden, and every reconciliation tries the target again until it
// exists; the window itself is not made twice.
TEST_F(OutputSyncTest, MissingTargetIsRetriedAndItsWindowHidden) {
    Monitors(2);
    Running(1);
    g_app.channels[0].projectionTarget = -1;  // as if InitD3D's target had failed
    out.targets.clear();
    out.targetAttempts = 0;
    out.targetsFail = true;
    SyncChannelsWithMonitors(out.Steps());
    const int32_t id = g_app.channels[0].id;
    EXPECT_EQ(g_app.channels[0].projectionTarget, -1);
    EXPECT_EQ(out.targetAttempts, 1);
    EXPECT_TRUE(ShownLast(id, false));
    EXPECT_EQ(out.created.size(), 1u);

    SyncChannelsWithMonitors(out.Steps());
    EXPECT_EQ(out.targetAttempts, 2);
    EXPECT_TRUE(ShownLast(id, false));

    out.targetsFail = false;
    SyncChannelsWithMonitors(out.Steps());
    EXPECT_EQ(g_app.channels[0].projectionTarget, 0);
    EXPECT_EQ(out.targetAttempts, 3);
    EXPECT_TRUE(ShownLast(id, true));
    EXPECT_EQ(out.created.size(), 1u);
    EXPECT_FALSE(LogHas("Runtime criado"));  // not a loaded channel

    SyncChannelsWithMonitors(out.Steps());
    EXPECT_EQ(out.targetAttempts, 3);  // a channel with its target is left alone
}

TEST_F(OutputSyncTest, KeepOnTopRule) {
    const ScreenRect output{0, 0, 1000, 1000};
    WindowAbove w;
    w.visible = true;
    struct Case {
        const char* what;
        ScreenRect rect;
        bool visible, own, clickThrough;
        bool expected;
    };
    const Case cases[] = {
        {"10 % covered", {0, 0, 100, 1000}, true, false, false, false},
        {"15 % covered", {0, 0, 150, 1000}, true, false, false, true},
        {"just under 15 %", {0, 0, 149, 1000}, true, false, false, false},
        {"fully covered", {-50, -50, 2000, 2000}, true, false, false, true},
        {"beside it", {1000, 0, 2000, 1000}, true, false, false, false},
        {"invisible", {0, 0, 1000, 1000}, false, false, false, false},
        {"our own window", {0, 0, 1000, 1000}, true, true, false, false},
        {"click-through", {0, 0, 1000, 1000}, true, false, true, false},
    };
    for (const Case& c : cases) {
        w.rect = c.rect;
        w.visible = c.visible;
        w.ownProcess = c.own;
        w.clickThrough = c.clickThrough;
        EXPECT_EQ(WindowForcesRaise(output, w), c.expected) << c.what;
    }
    // Huge rectangles do not overflow.
    const ScreenRect big{-2000000000, -2000000000, 2000000000, 2000000000};
    w = WindowAbove{true, false, false, big};
    EXPECT_TRUE(WindowForcesRaise(big, w));

    WindowAbove own{true, true, false, {0, 0, 1000, 1000}};
    WindowAbove other{true, false, false, {0, 0, 500, 1000}};
    EXPECT_TRUE(OutputNeedsRaise(false, output, {own, other}));  // own windows are passed over
    EXPECT_FALSE(OutputNeedsRaise(false, output, {own}));
    EXPECT_FALSE(OutputNeedsRaise(false, ScreenRect{}, {other}));
    // A simulated projector was placed not topmost on purpose: never raised.
    EXPECT_FALSE(OutputNeedsRaise(true, output, {other}));

    uint64_t last = 0;
    EXPECT_TRUE(KeepOnTopDue(last, 10000));
    EXPECT_FALSE(KeepOnTopDue(last, 10399));
    EXPECT_TRUE(KeepOnTopDue(last, 10400));
    EXPECT_EQ(last, 10400u);
}

TEST_F(OutputSyncTest, DoubleClickInsertsACorner) {
    Channel ch;
    // 0.1 below the top edge of the default quad, in the middle: P = (0, 0.9).
    EXPECT_EQ(InsertCornerAtClick(ch, 500, 50, 1000, 1000), 1);
    ASSERT_EQ(ch.corners.size(), 5u);
    EXPECT_FLOAT_EQ(ch.corners[1].x, 0.0f);
    EXPECT_FLOAT_EQ(ch.corners[1].y, 0.9f);
    EXPECT_FLOAT_EQ(ch.corners[1].u, 0.5f);
    EXPECT_FLOAT_EQ(ch.corners[1].v, 0.0f);
    EXPECT_EQ(ch.corners[1].c, 0.0f);
    EXPECT_EQ(g_app.selectedPoint, 1);
    EXPECT_EQ(ch.maskCorners.size(), 5u);  // the mask follows while not customised

    struct Case {
        const char* what;
        float px, py;
        int32_t expected;
    };
    const Case cases[] = {
        {"centre: no edge near", 500, 500, -1},
        {"left edge, three quarters down", 40, 750, 0},  // the closing edge: inserted at the front
        {"bottom edge near the right", 900, 990, 3},
    };
    for (const Case& c : cases) {
        Channel fresh;
        EXPECT_EQ(InsertCornerAtClick(fresh, c.px, c.py, 1000, 1000), c.expected) << c.what;
    }
    Channel left;
    InsertCornerAtClick(left, 40, 750, 1000, 1000);
    EXPECT_FLOAT_EQ(left.corners[0].u, 0.0f);
    EXPECT_FLOAT_EQ(left.corners[0].v, 0.75f);  // from corner 3 (v 1) towards corner 0 (v 0)

    Channel customised;
    customised.maskCustomized = true;
    customised.maskCorners = DefaultQuad();
    InsertCornerAtClick(customised, 500, 50, 1000, 1000);
    EXPECT_EQ(customised.maskCorners.size(), 4u);
    Channel onMapping;
    onMapping.maskOnMapping = true;
    InsertCornerAtClick(onMapping, 500, 50, 1000, 1000);
    EXPECT_TRUE(onMapping.maskCustomized);
    EXPECT_TRUE(onMapping.maskCorners.empty());

    Channel none;
    none.corners.clear();
    EXPECT_EQ(InsertCornerAtClick(none, 500, 50, 1000, 1000), -1);
    EXPECT_EQ(InsertCornerAtClick(none, 500, 50, 0, 1000), -1);
}

}  // namespace
