#include <gtest/gtest.h>

#include <cmath>

#include "app/frame_plan.h"
#include "render/blend_setup.h"

namespace {

Monitor MakeMonitor(int32_t index, int32_t left, int32_t width, int32_t height) {
    Monitor m;
    m.index = index;
    m.left = left;
    m.top = 0;
    m.right = left + width;
    m.bottom = height;
    return m;
}

struct FramePlanTest : ::testing::Test {
    void SetUp() override {
        g_app = AppState{};
        simProjector = false;
        displayChangePause = projectionPaused = remoteShowGrid = editingBlendGroup = false;
        selectedChannelWindow = -1;
        g_app.monitors = {MakeMonitor(0, 0, 1920, 1080), MakeMonitor(1, 1920, 3840, 1080)};
        g_app.primaryMonitor = 0;
    }
    void TearDown() override {
        g_app = AppState{};
        remoteShowGrid = editingBlendGroup = false;
        selectedChannelWindow = -1;
    }
    static Channel ReadyChannel() {
        Channel ch;
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.projectionTarget = 0;
        ch.outputWindow = reinterpret_cast<void*>(0x10);
        return ch;
    }
    static Source Screen(float x, float y, float w, float h, int32_t monitor = 0) {
        Source s;
        s.x = x, s.y = y, s.w = w, s.h = h;
        s.monitor = monitor;
        return s;
    }
};

TEST_F(FramePlanTest, PicturePathOfTheChannelsSources) {
    Source camera = Screen(0, 0, 1, 1);
    camera.type = SourceKindCamera;
    struct Case {
        const char* what;
        std::vector<Source> sources;
        bool fast;
    };
    const Case cases[] = {
        {"within the tolerance", {Screen(0.0005f, 0, 1, 0.9995f)}, true},
        {"shifted beyond it", {Screen(0.002f, 0, 1, 1)}, false},
        {"full-frame camera", {camera}, false},
        {"two screens", {Screen(0, 0, 1, 1), Screen(0, 0, 1, 1)}, false},
        {"no source yet", {}, false},
    };
    for (const Case& c : cases) {
        Channel ch = ReadyChannel();
        ch.sources = c.sources;
        const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
        EXPECT_EQ(plan.fastPath, c.fast) << c.what;
        if (!c.fast) {
            // The layer has the capture monitor's size.
            EXPECT_EQ(plan.layer.width, 1920u) << c.what;
            EXPECT_EQ(plan.layer.height, 1080u) << c.what;
        }
    }
}

TEST_F(FramePlanTest, SourceScaleIsAppliedOnceOnEitherPath) {
    // Fast path: the capture is drawn through the corner pin with scale 2.
    Channel ch = ReadyChannel();
    Source s = Screen(0, 0, 1, 1);
    s.scaleX = s.scaleY = 2.0f;
    ch.sources = {s};
    ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
    EXPECT_TRUE(plan.fastPath);
    EXPECT_FALSE(plan.transformIdentity);
    EXPECT_EQ(plan.transform.scaleX, 2.0f);
    // Composed: the layer already holds the scaled source, drawn without a second scale.
    ch.sources[0].type = SourceKindCamera;
    plan = PlanChannelDraw(ch, 0);
    EXPECT_FALSE(plan.fastPath);
    EXPECT_TRUE(plan.transformIdentity);
    EXPECT_EQ(plan.transform.scaleX, 1.0f);
}

TEST_F(FramePlanTest, FastPathFollowsTheSourcesMonitor) {
    Channel ch = ReadyChannel();
    ch.captureMonitorInUse = 0;
    ch.sources = {Screen(0, 0, 1, 1, 1)};
    ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
    EXPECT_TRUE(plan.switchCapture);
    EXPECT_EQ(plan.fastPathMonitor, 1);
    EXPECT_NEAR(plan.transform.aspect, 3840.0f / 1080.0f, 1e-5f);  // the new capture monitor's aspect
    ch.captureMonitorInUse = 1;
    EXPECT_FALSE(PlanChannelDraw(ch, 0).switchCapture);
    ch.sources[0].monitor = 7;  // not a monitor: the capture stays
    ch.captureMonitorInUse = 0;
    plan = PlanChannelDraw(ch, 0);
    EXPECT_FALSE(plan.switchCapture);
    EXPECT_NEAR(plan.transform.aspect, 16.0f / 9.0f, 1e-6f);
}

TEST_F(FramePlanTest, AspectAndLayerFallBackForAMissingMonitor) {
    Channel ch = ReadyChannel();
    ch.captureMonitor = 5;
    Source cam = Screen(0, 0, 1, 1);
    cam.type = SourceKindNetwork;
    ch.sources = {cam};
    const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
    EXPECT_EQ(plan.layer.width, 1920u);
    EXPECT_EQ(plan.layer.height, 1080u);
    EXPECT_NEAR(plan.transform.aspect, 16.0f / 9.0f, 1e-6f);
}

TEST_F(FramePlanTest, WarpPathByCorners) {
    auto withCurve = [](float c) {
        auto q = DefaultQuad();
        q[2].c = c;
        return q;
    };
    auto five = DefaultQuad();
    five.insert(five.begin() + 1, MapPoint{0.0f, 1.0f, 0.5f, 0.0f, 0.0f});
    struct Case {
        const char* what;
        std::vector<MapPoint> corners;
        bool maskMode;
        WarpPath expected;
    };
    const Case cases[] = {
        {"four straight corners", DefaultQuad(), false, WarpPath::CornerPin},
        {"tiny curve", withCurve(0.001f), false, WarpPath::CornerPin},
        {"five corners", five, false, WarpPath::Curved},
        {"one curve of 0.3", withCurve(0.3f), false, WarpPath::Curved},
        {"negative curve", withCurve(-0.3f), false, WarpPath::Curved},
        {"mask mode", DefaultQuad(), true, WarpPath::Curved},
        {"three corners", {DefaultQuad()[0], DefaultQuad()[1], DefaultQuad()[2]}, false, WarpPath::Curved},
    };
    for (const Case& c : cases) {
        Channel ch = ReadyChannel();
        ch.corners = c.corners;
        ch.maskMode = c.maskMode;
        const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
        EXPECT_EQ(plan.warp, c.expected) << c.what;
        EXPECT_EQ(plan.textureFromScreen, c.maskMode) << c.what;
    }
}

TEST_F(FramePlanTest, CornerPinTakesTheCornersInStripOrder) {
    Channel ch = ReadyChannel();
    ch.corners = {{-0.9f, 0.8f}, {0.7f, 0.9f}, {0.6f, -0.5f}, {-0.8f, -0.7f}};
    const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
    const std::array<float, 8> expected{-0.9f, 0.8f, 0.7f, 0.9f, -0.8f, -0.7f, 0.6f, -0.5f};
    EXPECT_EQ(plan.pinCorners, expected);
}

TEST_F(FramePlanTest, MaskOnMapping) {
    struct Case {
        const char* what;
        bool onMapping;
        std::vector<MapPoint> mask;
        bool copy, write;
    };
    const Case cases[] = {
        {"off", false, {}, false, false},
        {"empty mask becomes the corners", true, {}, true, true},
        {"two mask points: nothing written", true, {{0, 0}, {1, 1}}, false, false},
        {"three mask points", true, {{0, 0}, {1, 1}, {1, 0}}, false, true},
    };
    for (const Case& c : cases) {
        Channel ch = ReadyChannel();
        ch.maskOnMapping = c.onMapping;
        ch.maskCorners = c.mask;
        const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
        EXPECT_EQ(plan.masked, c.onMapping) << c.what;
        EXPECT_EQ(plan.copyMaskFromCorners, c.copy) << c.what;
        EXPECT_EQ(plan.writeMask, c.write) << c.what;
    }
}

TEST_F(FramePlanTest, GridFlag) {
    struct Case {
        const char* what;
        bool group, edit, showGrid, blendShowGrid, remote;
        int32_t blendSourceMonitor;
        bool expected;
    };
    const Case cases[] = {
        {"plain, grid off", false, false, false, false, false, 1, false},
        {"showGrid outside edit mode", false, false, true, false, false, 1, false},
        {"showGrid in edit mode", false, true, true, false, false, 1, true},
        {"group output takes the group's grid", true, false, false, true, false, 1, true},
        {"group output ignores showGrid", true, true, true, false, false, 1, false},
        {"group on, channel not its output", true, true, true, false, false, 0, true},
        {"phone forces it", false, false, false, false, true, 1, true},
    };
    for (const Case& c : cases) {
        g_app.blendGroupEnabled = c.group;
        g_app.editMode = c.edit;
        g_app.blendShowGrid = c.blendShowGrid;
        g_app.blendSourceMonitor = c.blendSourceMonitor;
        remoteShowGrid = c.remote;
        Channel ch = ReadyChannel();
        ch.showGrid = c.showGrid;
        EXPECT_EQ(PlanChannelDraw(ch, 0).gridOn, c.expected) << c.what;
    }
}

TEST_F(FramePlanTest, EdgesOnlyOnTheBlendSourceChannelOfAnEnabledGroup) {
    struct Case {
        bool blendEnabled, group;
        int32_t blendSourceMonitor;
        bool edges;
    };
    const Case cases[] = {{true, true, 1, true}, {false, true, 1, false}, {true, false, 1, false}, {true, true, 0, false}};
    for (const Case& c : cases) {
        g_app.blendGroupEnabled = c.group;
        g_app.blendSourceMonitor = c.blendSourceMonitor;
        Channel ch = ReadyChannel();
        ch.blendEnabled = c.blendEnabled;
        ch.blendLeft = 0.1f, ch.blendRight = 0.2f, ch.blendTop = 0.3f, ch.blendBottom = 0.4f;
        ch.blendGamma = 1.8f;
        ch.colCorrEnabled = true;
        ch.colGainR = 0.5f;
        const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
        if (c.edges) {
            EXPECT_EQ(plan.edges.left, 0.1f);
            EXPECT_EQ(plan.edges.bottom, 0.4f);
            EXPECT_EQ(plan.edges.gamma, 1.8f);
        } else {
            EXPECT_EQ(plan.edges.left + plan.edges.right + plan.edges.top + plan.edges.bottom, 0.0f);
            EXPECT_EQ(plan.edges.gamma, 1.0f);
        }
        // Colour correction holds whatever the path.
        EXPECT_TRUE(plan.colour.on);
        EXPECT_EQ(plan.colour.gainR, 0.5f);
    }
}

TEST_F(FramePlanTest, MarkersOfTheEditedChannel) {
    Source mapped = Screen(0, 0, 0.5f, 1);
    mapped.mapOn = true;
    mapped.mapPts = DefaultQuad();
    Source unmapped = Screen(0.5f, 0, 0.5f, 1);
    struct Case {
        const char* what;
        bool edit;
        int32_t selected, window;
        bool maskOnMapping, groupOutput, editingGroup;
        MarkerList expected;
    };
    const Case cases[] = {
        {"not in edit mode", false, 0, -1, false, false, false, MarkerList::None},
        {"another channel is selected", true, 1, -1, false, false, false, MarkerList::None},
        {"corners", true, 0, -1, false, false, false, MarkerList::Corners},
        {"mask on mapping", true, 0, -1, true, false, false, MarkerList::Mask},
        {"mapped window", true, 0, 0, true, false, false, MarkerList::SourceMap},
        {"unmapped window", true, 0, 1, false, false, false, MarkerList::Corners},
        {"window index beyond the list", true, 0, 5, false, false, false, MarkerList::Corners},
        {"group output, editing the group", true, 0, -1, false, true, true, MarkerList::BlendGroup},
        {"group output, not editing the group", true, 0, -1, false, true, false, MarkerList::None},
        {"group output, group page left open out of edit mode", false, 0, -1, false, true, true, MarkerList::None},
    };
    for (const Case& c : cases) {
        g_app.editMode = c.edit;
        g_app.selectedChannel = c.selected;
        g_app.blendGroupEnabled = c.groupOutput;
        g_app.blendSourceMonitor = 1;
        editingBlendGroup = c.editingGroup;
        selectedChannelWindow = c.window;
        Channel ch = ReadyChannel();
        ch.sources = {mapped, unmapped};
        ch.maskOnMapping = c.maskOnMapping;
        ch.maskCorners = {{0, 0}, {1, 0}, {0, 1}};
        const ChannelDrawPlan plan = PlanChannelDraw(ch, 0);
        EXPECT_EQ(plan.markers, c.expected) << c.what;
        const std::vector<MapPoint>* pts = ChannelMarkerPoints(ch, plan);
        if (c.expected == MarkerList::SourceMap) {
            EXPECT_EQ(pts, &ch.sources[0].mapPts);
        }
        if (c.expected == MarkerList::Mask) {
            EXPECT_EQ(pts, &ch.maskCorners);
        }
        if (c.expected == MarkerList::Corners) {
            EXPECT_EQ(pts, &ch.corners);
        }
        if (c.expected == MarkerList::None || c.expected == MarkerList::BlendGroup) {
            EXPECT_EQ(pts, nullptr);
        }
    }
}

TEST_F(FramePlanTest, WhichChannelsNeedAGrab) {
    struct Case {
        const char* what;
        bool ready, visible, edit, showGrid;
        int32_t target, selected;
        bool window, expected;
    };
    const Case cases[] = {
        {"visible ready channel", true, true, false, false, 0, 0, true, true},
        {"not ready", false, true, false, false, 0, 0, true, false},
        {"hidden window", true, false, false, false, 0, 0, true, false},
        {"no target", true, true, false, false, -1, 0, true, false},
        {"no window", true, true, false, false, 0, 0, false, false},
        {"edit mode, other channel with grid", true, true, true, true, 0, 1, true, false},
        {"edit mode, other channel without grid", true, true, true, false, 0, 1, true, true},
        {"edit mode, selected channel with grid", true, true, true, true, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        g_app.editMode = c.edit;
        g_app.selectedChannel = c.selected;
        Channel ch = ReadyChannel();
        ch.outputReady = c.ready;
        ch.projectionTarget = c.target;
        ch.showGrid = c.showGrid;
        if (!c.window) ch.outputWindow = nullptr;
        EXPECT_EQ(ChannelWantsGrab(ch, 0, c.visible), c.expected) << c.what;
    }
}

TEST_F(FramePlanTest, BlendGroupCaptureMonitors) {
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    Channel ch = ReadyChannel();
    g_app.channels = {ch};
    Source cam = Screen(0, 0, 1, 1);
    cam.type = SourceKindCamera;
    g_app.blendSources = {Screen(0, 0, 0.5f, 1, 0), Screen(0.5f, 0, 0.5f, 1, 9), cam};
    EXPECT_EQ(BlendCaptureMonitors(true), std::vector<int32_t>{0});  // monitor 9 is not valid, cameras need none
    EXPECT_TRUE(BlendCaptureMonitors(false).empty());
    displayChangePause = true;
    EXPECT_TRUE(BlendCaptureMonitors(true).empty());
    displayChangePause = false;
    g_app.blendSources = {Screen(0, 0, 1, 1, 0)};  // drawn directly, not composed
    EXPECT_TRUE(BlendCaptureMonitors(true).empty());
    g_app.blendSources = {Screen(0, 0, 0.5f, 1, 0)};
    g_app.channels[0].outputMonitor = 0;  // no blend-source channel
    EXPECT_TRUE(BlendCaptureMonitors(true).empty());
}

TEST_F(FramePlanTest, MaskFan) {
    const std::vector<MapPoint> mask{{-1, 1}, {1, 1}, {1, -1}, {-0.5f, -1}};
    std::vector<WarpVert> pts;
    std::vector<uint16_t> idx;
    ASSERT_TRUE(BuildMaskFan(mask, pts, idx));
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_FLOAT_EQ(pts[0].x, 0.125f);
    EXPECT_FLOAT_EQ(pts[0].y, 0.0f);
    EXPECT_EQ(pts[4].x, -0.5f);
    for (const WarpVert& v : pts) EXPECT_TRUE(v.u == 0.5f && v.v == 0.5f && v.qx == 0.5f && v.qy == 0.5f);
    const std::vector<uint16_t> expected{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    EXPECT_EQ(idx, expected);
    EXPECT_FALSE(BuildMaskFan({{0, 0}, {1, 1}}, pts, idx));
    EXPECT_TRUE(pts.empty());
    EXPECT_TRUE(idx.empty());
}

TEST_F(FramePlanTest, SourceMapFollowsItsRectangle) {
    Source s = Screen(0.5f, 0.0f, 0.5f, 0.5f);
    s.mapOn = true;
    // The rectangle's corners in output coordinates: x 0..1, y 1..0.
    s.mapPts = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0.5f, 0.5f}};
    s.mapRef = {0.5f, 0.0f, 0.5f, 0.5f};
    // Moved to the bottom-left quarter: x -1..0, y 0..-1.
    s.x = 0.0f, s.y = 0.5f;
    RemapSourceMapPoints(s);
    EXPECT_FLOAT_EQ(s.mapPts[0].x, -1.0f);
    EXPECT_FLOAT_EQ(s.mapPts[0].y, 0.0f);
    EXPECT_FLOAT_EQ(s.mapPts[2].x, 0.0f);
    EXPECT_FLOAT_EQ(s.mapPts[2].y, -1.0f);
    EXPECT_FLOAT_EQ(s.mapPts[4].x, -0.5f);
    EXPECT_FLOAT_EQ(s.mapPts[4].y, -0.5f);
    EXPECT_EQ(s.mapRef, (std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f}));
    // Doubled in size from there: every point scales about the left-top corner.
    s.w = s.h = 1.0f;
    s.y = 0.0f;
    RemapSourceMapPoints(s);
    EXPECT_FLOAT_EQ(s.mapPts[2].x, 1.0f);
    EXPECT_FLOAT_EQ(s.mapPts[2].y, -1.0f);
    EXPECT_FLOAT_EQ(s.mapPts[0].x, -1.0f);
    EXPECT_FLOAT_EQ(s.mapPts[0].y, 1.0f);
    // Unchanged rectangle: nothing moves.
    const auto before = s.mapPts;
    RemapSourceMapPoints(s);
    EXPECT_EQ(s.mapPts[4].x, before[4].x);
}

TEST_F(FramePlanTest, SourceMapWithoutAUsableReference) {
    struct Case {
        const char* what;
        bool mapOn;
        size_t points;
        std::array<float, 4> ref;
        bool refTaken;
    };
    const Case cases[] = {
        {"no reference yet", true, 4, {0, 0, -1, -1}, true},
        {"reference of zero width in output terms", true, 4, {0.2f, 0.2f, 1e-8f, 0.5f}, true},
        {"map off", false, 4, {0, 0, -1, -1}, false},
        {"three points", true, 3, {0, 0, -1, -1}, false},
    };
    for (const Case& c : cases) {
        Source s = Screen(0.25f, 0.25f, 0.5f, 0.5f);
        s.mapOn = c.mapOn;
        s.mapPts.assign(c.points, MapPoint{0.3f, -0.3f});
        s.mapRef = c.ref;
        RemapSourceMapPoints(s);
        for (const MapPoint& p : s.mapPts) EXPECT_TRUE(p.x == 0.3f && p.y == -0.3f) << c.what;
        EXPECT_EQ(s.mapRef == (std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f}), c.refTaken) << c.what;
    }
}

TEST_F(FramePlanTest, OutputWindowVisibility) {
    Channel ch = ReadyChannel();  // output monitor 1: x 1920..5760, y 0..1080
    struct Case {
        const char* what;
        bool sim, edit, usability, cursorKnown;
        int32_t x, y;
        OutputWindowAction expected;
    };
    const Case cases[] = {
        {"simulated projector", true, true, true, true, 2000, 10, OutputWindowAction::ResizeAndShowNoActivate},
        {"cursor on the output in usability mode", false, true, true, true, 2000, 10, OutputWindowAction::Hide},
        {"cursor on the output's left edge", false, true, true, true, 1920, 0, OutputWindowAction::Hide},
        {"cursor on the output's far corner", false, true, true, true, 5760, 1080, OutputWindowAction::Hide},
        {"cursor beside it", false, true, true, true, 1919, 10, OutputWindowAction::Show},
        {"usability mode off", false, true, false, true, 2000, 10, OutputWindowAction::Show},
        {"edit mode off", false, false, true, true, 2000, 10, OutputWindowAction::Show},
        {"cursor unknown", false, true, true, false, 2000, 10, OutputWindowAction::Show},
    };
    for (const Case& c : cases) {
        simProjector = c.sim;
        g_app.editMode = c.edit;
        g_app.usabilityMode = c.usability;
        EXPECT_EQ(PlanOutputWindow(ch, c.cursorKnown, c.x, c.y), c.expected) << c.what;
    }
    simProjector = false;
}

TEST_F(FramePlanTest, KeepOnTopEveryFifteenthTurn) {
    int32_t counter = 0;
    int due = 0;
    for (int turn = 1; turn <= 45; ++turn)
        if (KeepOnTopCounterDue(counter)) {
            ++due;
            EXPECT_EQ(turn % 15, 0);
        }
    EXPECT_EQ(due, 3);
}

// Drives the sibling poll with a clock in 10 ms steps: the sibling delivers a
// new frame at every poll until `freezeAt`, then the same frame until
// `stopAt`, then nothing.
TEST_F(FramePlanTest, SiblingFramesArrivingFrozenAndStopped) {
    SiblingPollState s;
    const uint64_t start = 100000, freezeAt = start + 1000, stopAt = start + 3000, end = start + 8000;
    bool overlay = false;
    uint64_t lastShown = 0, lastNewPoll = 0;
    std::vector<uint64_t> pollsAfterStop;
    for (uint64_t now = start; now <= end; now += 10) {
        if (!SiblingPollDue(s, now)) continue;
        const bool got = now < stopAt;
        const bool isNew = now < freezeAt;
        if (isNew) lastNewPoll = now;
        overlay = SiblingPollResult(s, now, got, isNew);
        if (overlay) lastShown = now;
        if (now >= stopAt) pollsAfterStop.push_back(now);
    }
    EXPECT_FALSE(overlay);
    // Frozen frames stay for 500 ms after the last new one, then go.
    EXPECT_GE(lastShown, lastNewPoll + 470);
    EXPECT_LE(lastShown, lastNewPoll + 500);
    // Polls stay fast (30 ms) until 3000 ms after the last texture, then every 400 ms.
    ASSERT_GE(pollsAfterStop.size(), 3u);
    const uint64_t lastTexture = s.lastFrame;
    for (size_t i = 1; i < pollsAfterStop.size(); ++i) {
        const uint64_t gap = pollsAfterStop[i] - pollsAfterStop[i - 1];
        if (pollsAfterStop[i - 1] - lastTexture > 3000) {
            EXPECT_EQ(gap, 400u);
        }
        if (pollsAfterStop[i] - lastTexture <= 3000) {
            EXPECT_EQ(gap, 30u);
        }
    }
}

TEST_F(FramePlanTest, SiblingStartsSlowAndSpeedsUpWithTheFirstFrame) {
    SiblingPollState s;
    const uint64_t now = 500000;
    EXPECT_EQ(SiblingPollInterval(s, now), 400u);
    ASSERT_TRUE(SiblingPollDue(s, now));
    EXPECT_FALSE(SiblingPollDue(s, now + 399));
    // A frame that is not new but was never preceded by a new one is shown.
    EXPECT_TRUE(SiblingPollResult(s, now, true, false));
    EXPECT_EQ(SiblingPollInterval(s, now + 10), 30u);
    EXPECT_TRUE(SiblingPollDue(s, now + 30));
}

}  // namespace

// The frame-latency wait runs out its 100 ms on a target that never
// presents; a target that cannot be bound (a minimised window) is not waited for.
TEST(TargetTurn, WaitsOnlyForATargetThatWillPresent) {
    struct Case {
        bool bound;
        std::string calls;
        bool presented;
    } cases[] = {{false, "bind", false}, {true, "bind wait draw present", true}};
    for (const Case& c : cases) {
        std::string calls;
        auto note = [&calls](const char* step) { calls += calls.empty() ? step : std::string(" ") + step; };
        TargetTurnSteps steps;
        steps.bind = [&] {
            note("bind");
            return c.bound;
        };
        steps.wait = [&] { note("wait"); };
        steps.draw = [&] { note("draw"); };
        steps.present = [&] { note("present"); };
        EXPECT_EQ(RunTargetTurn(steps), c.presented) << c.bound;
        EXPECT_EQ(calls, c.calls) << c.bound;
    }
}
