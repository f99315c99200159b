#include <gtest/gtest.h>

#include <string>

#include "capture/monitor_capture_map.h"
#include "tests/native/capture_fake_engine.h"
#include "render/blend_setup.h"
#include "settings/log.h"

namespace {

int g_saves = 0;
void CountSave() { ++g_saves; }

std::vector<std::string> g_lines;
void KeepLine(const std::string& line) { g_lines.push_back(line); }

struct BlendSetupTest : ::testing::Test {
    void SetUp() override {
        g_app = AppState{};
        simProjector = false;
        selectedBlendViewport = -1;
        g_saves = 0;
        g_lines.clear();
        SetLogSink(&KeepLine, nullptr);
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        ReleaseAllMonitorCaptures();
        SetCaptureEngineFactory({});
        g_app = AppState{};
    }
};

bool IsFresh(const BlendViewport& vp) {
    const auto q = DefaultQuad();
    if (vp.points.size() != 4 || vp.cols != 0 || vp.rows != 0 || !vp.mesh.empty()) return false;
    for (size_t i = 0; i < 4; ++i)
        if (vp.points[i].x != q[i].x || vp.points[i].y != q[i].y || vp.points[i].u != q[i].u ||
            vp.points[i].v != q[i].v || vp.points[i].c != 0.0f)
            return false;
    return vp.sliceStart == -1.0f && vp.sliceEnd == -1.0f && vp.featherLeft == -1.0f &&
           vp.featherRight == -1.0f && vp.skew[0] == 0.0f && vp.skew[1] == 0.0f;
}

TEST_F(BlendSetupTest, ArraysForSeveralGrids) {
    struct Case {
        int cols, rows;
        size_t expected;
    };
    const Case cases[] = {{2, 1, 2}, {3, 2, 6}, {1, 1, 1}, {0, 3, 3}, {-2, -5, 1}, {4, 0, 4}};
    for (const Case& c : cases) {
        g_app = AppState{};
        g_app.blendCols = c.cols;
        g_app.blendRows = c.rows;
        SyncBlendArrays(false);
        EXPECT_EQ(g_app.blendViewports.size(), c.expected) << c.cols << "x" << c.rows;
        EXPECT_EQ(g_app.blendVpColors.size(), c.expected);
        EXPECT_EQ(g_app.blendVpUnion.size(), c.expected);
        for (const BlendViewport& vp : g_app.blendViewports) EXPECT_TRUE(IsFresh(vp));
        EXPECT_EQ(g_app.blendSetCorners.size(), 4u);
    }
}

TEST_F(BlendSetupTest, GrowingTheGridRebuildsViewportsAndKeepsRecords) {
    g_app.blendCols = 2;
    g_app.blendRows = 2;
    SyncBlendArrays(false);
    g_app.blendViewports[1].points[0].x = -0.5f;
    g_app.blendViewports[1].cols = 3;
    g_app.blendVpColors[1].r = 0.5f;
    g_app.blendVpUnion[3].l = 0.7f;

    // Idempotent: a second call changes nothing.
    SyncBlendArrays(false);
    EXPECT_EQ(g_app.blendViewports[1].points[0].x, -0.5f);
    EXPECT_EQ(g_app.blendViewports[1].cols, 3);

    g_app.blendCols = 3;
    selectedBlendViewport = 5;
    SyncBlendArrays(false);
    ASSERT_EQ(g_app.blendViewports.size(), 6u);
    for (const BlendViewport& vp : g_app.blendViewports) EXPECT_TRUE(IsFresh(vp));
    EXPECT_EQ(g_app.blendVpColors[1].r, 0.5f);   // the first records stay
    EXPECT_EQ(g_app.blendVpUnion[3].l, 0.7f);
    EXPECT_EQ(g_app.blendVpColors[5].r, 1.0f);   // new ones take the defaults
    EXPECT_FALSE(g_app.blendVpColors[5].on);
    EXPECT_EQ(g_app.blendVpUnion[5].gm, 0.0f);
    EXPECT_EQ(selectedBlendViewport, 5);

    selectedBlendViewport = 6;
    SyncBlendArrays(false);
    EXPECT_EQ(selectedBlendViewport, -1);

    // Shrinking drops the records at the end.
    g_app.blendCols = 1;
    g_app.blendRows = 1;
    SyncBlendArrays(false);
    EXPECT_EQ(g_app.blendVpColors.size(), 1u);
    EXPECT_EQ(g_app.blendVpUnion.size(), 1u);
}

TEST_F(BlendSetupTest, ViewportWithTooFewPointsRebuildsAll) {
    SyncBlendArrays(false);
    g_app.blendViewports[0].points[0].y = 0.25f;
    g_app.blendViewports[1].points.resize(3);
    SyncBlendArrays(false);
    EXPECT_TRUE(IsFresh(g_app.blendViewports[0]));
    EXPECT_TRUE(IsFresh(g_app.blendViewports[1]));
}

TEST_F(BlendSetupTest, SetCornersAndReset) {
    g_app.blendSetCorners = DefaultQuad();
    g_app.blendSetCorners.pop_back();  // three points: replaced
    SyncBlendArrays(false);
    EXPECT_EQ(g_app.blendSetCorners.size(), 4u);
    EXPECT_TRUE(SetCornersAreDefault());

    g_app.blendSetCorners[2].x = 0.8f;
    g_app.blendViewports[0].featherLeft = 0.2f;
    SyncBlendArrays(false);
    EXPECT_EQ(g_app.blendSetCorners[2].x, 0.8f);  // four edited points stay
    EXPECT_FALSE(SetCornersAreDefault());
    SyncBlendArrays(true);
    EXPECT_TRUE(SetCornersAreDefault());
    EXPECT_TRUE(IsFresh(g_app.blendViewports[0]));
}

TEST_F(BlendSetupTest, SetCornersAreDefaultCases) {
    struct Case {
        const char* what;
        void (*change)(std::vector<MapPoint>&);
        bool expected;
    };
    const Case cases[] = {
        {"default", [](std::vector<MapPoint>&) {}, true},
        {"empty", [](std::vector<MapPoint>& p) { p.clear(); }, true},
        {"within tolerance", [](std::vector<MapPoint>& p) { p[1].x += 0.00005f; p[3].c = 0.00009f; }, true},
        {"moved", [](std::vector<MapPoint>& p) { p[1].y -= 0.001f; }, false},
        {"curved", [](std::vector<MapPoint>& p) { p[0].c = 0.01f; }, false},
        {"texture coordinates do not count", [](std::vector<MapPoint>& p) { p[0].u = 0.3f; }, true},
        {"five points", [](std::vector<MapPoint>& p) { p.push_back(p[0]); }, false},
        {"three points", [](std::vector<MapPoint>& p) { p.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        g_app.blendSetCorners = DefaultQuad();
        c.change(g_app.blendSetCorners);
        EXPECT_EQ(SetCornersAreDefault(), c.expected) << c.what;
    }
}

TEST_F(BlendSetupTest, EdgeWidthClamping) {
    struct Case {
        float a, b, ea, eb;
    };
    const Case cases[] = {
        {0.95f, 0.5f, 0.9f / 1.4f, 0.5f / 1.4f},
        {0.3f, 0.4f, 0.3f, 0.4f},
        {0.95f, 0.0f, 0.9f, 0.0f},
        {0.9f, 0.9f, 0.5f, 0.5f},
        {0.5f, 0.5f, 0.5f, 0.5f},  // a sum of exactly 1 stays
        {2.0f, 3.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        float a = c.a, b = c.b;
        ClampEdgeWidths(a, b);
        EXPECT_NEAR(a, c.ea, 1e-5f) << c.a << "," << c.b;
        EXPECT_NEAR(b, c.eb, 1e-5f) << c.a << "," << c.b;
    }
}

TEST_F(BlendSetupTest, TemperatureAndTint) {
    struct Case {
        float r, g, b, tp, tn;
        float er, eg, eb;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 0, 1.3f, 1.0f, 0.7f},
        {1, 1, 1, -4, 0, 0.0f, 1.0f, 2.2f},       // a negative red gain is raised to 0
        {1, 1, 1, 0, 1, 1.0f, 0.78f, 1.0f},
        {1, 1, 1, 0, 5, 1.0f, 0.0f, 1.0f},        // green below 0
        {0.5f, 2, 0.8f, 0.5f, -1, 0.575f, 2.44f, 0.68f},
        {1, 1, 1, 0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        BlendVpColor col;
        col.r = c.r;
        col.g = c.g;
        col.b = c.b;
        col.tp = c.tp;
        col.tn = c.tn;
        const RgbGains g = TemperatureTintGains(col);
        EXPECT_NEAR(g.r, c.er, 1e-5f) << c.tp << "," << c.tn;
        EXPECT_NEAR(g.g, c.eg, 1e-5f) << c.tp << "," << c.tn;
        EXPECT_NEAR(g.b, c.eb, 1e-5f) << c.tp << "," << c.tn;
    }
}

Source Rect(float x, float y, float w, float h, int32_t kind = SourceKindScreen) {
    Source s;
    s.type = kind;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    return s;
}

TEST_F(BlendSetupTest, NeedComposite) {
    EXPECT_FALSE(BlendSourcesNeedComposite());
    g_app.blendSources = {Rect(0, 0, 1, 1)};
    EXPECT_FALSE(BlendSourcesNeedComposite());
    g_app.blendSources = {Rect(0.0005f, 0.001f, 0.9995f, 0.999f)};
    EXPECT_FALSE(BlendSourcesNeedComposite());
    g_app.blendSources = {Rect(0, 0, 1, 1, SourceKindCamera)};
    EXPECT_TRUE(BlendSourcesNeedComposite());
    g_app.blendSources = {Rect(0, 0, 0.5f, 1)};
    EXPECT_TRUE(BlendSourcesNeedComposite());
    g_app.blendSources = {Rect(0.01f, 0, 1, 1)};
    EXPECT_TRUE(BlendSourcesNeedComposite());
    g_app.blendSources = {Rect(0, 0, 1, 1), Rect(0, 0, 1, 1)};
    EXPECT_TRUE(BlendSourcesNeedComposite());
}

TEST_F(BlendSetupTest, FillSourceRect) {
    struct Case {
        const char* what;
        std::vector<Source> list;
        size_t index;
        float x, y, w, h;
    };
    const Case cases[] = {
        {"beside a window on the right", {Rect(0.1f, 0.1f, 0.2f, 0.2f), Rect(0.5f, 0, 0.5f, 1)}, 0, 0, 0, 0.5f, 1},
        {"alone fills the frame", {Rect(0.3f, 0.3f, 0.1f, 0.1f)}, 0, 0, 0, 1, 1},
        {"between left and right", {Rect(0, 0, 0.2f, 1), Rect(0.4f, 0.4f, 0.1f, 0.1f), Rect(0.8f, 0, 0.2f, 1)},
         1, 0.2f, 0, 0.6f, 1},
        {"below a window", {Rect(0, 0, 1, 0.25f), Rect(0.3f, 0.5f, 0.2f, 0.2f)}, 1, 0, 0.25f, 1, 0.75f},
        {"overlapping on both axes does not limit",
         {Rect(0.1f, 0.1f, 0.4f, 0.4f), Rect(0.3f, 0.3f, 0.4f, 0.4f)}, 0, 0, 0, 1, 1},
        {"touching within the tolerance counts as beside",
         {Rect(0.1f, 0.1f, 0.4f, 0.2f), Rect(0.497f, 0, 0.5f, 1)}, 0, 0, 0, 0.497f, 1},
        {"vertical pass uses the new width",
         {Rect(0.4f, 0.4f, 0.2f, 0.2f), Rect(0, 0, 0.1f, 0.2f), Rect(0.7f, 0.8f, 0.3f, 0.2f)},
         0, 0, 0.2f, 1, 0.6f},  // with the old width neither neighbour would limit it
    };
    for (const Case& c : cases) {
        std::vector<Source> list = c.list;
        FillSourceRect(list[c.index], list, c.index);
        const Source& s = list[c.index];
        EXPECT_NEAR(s.x, c.x, 1e-6f) << c.what;
        EXPECT_NEAR(s.y, c.y, 1e-6f) << c.what;
        EXPECT_NEAR(s.w, c.w, 1e-6f) << c.what;
        EXPECT_NEAR(s.h, c.h, 1e-6f) << c.what;
    }
}

TEST_F(BlendSetupTest, DefaultBlendSource) {
    g_app.blendSourceMonitor = 2;
    EnsureDefaultBlendSource();
    ASSERT_EQ(g_app.blendSources.size(), 1u);
    const Source& s = g_app.blendSources[0];
    EXPECT_EQ(s.type, SourceKindScreen);
    EXPECT_EQ(s.name, "Fonte");
    EXPECT_EQ(s.monitor, 2);
    EXPECT_EQ(s.w, 1.0f);
    EXPECT_FALSE(s.mapOn);
    EXPECT_FALSE(s.HasMapRef());
    EnsureDefaultBlendSource();
    EXPECT_EQ(g_app.blendSources.size(), 1u);
}

TEST_F(BlendSetupTest, SurroundWithoutSourceChannelOnlySaves) {
    g_app.monitors.resize(2);
    g_app.blendSourceMonitor = 1;
    SetupBlendSurround(&CountSave);
    EXPECT_EQ(g_saves, 1);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(g_app.blendViewports.size(), 2u);  // arrays are synced anyway
}

CaptureEngine* MakeEngine(int32_t m) { return new CaptureEngine(m); }
void FreeEngine(CaptureEngine* e) { delete e; }

TEST_F(BlendSetupTest, SurroundSetsUpTheSourceChannel) {
    SetCaptureEngineFactory({&MakeEngine, &FreeEngine});
    g_app.monitors.resize(3);
    g_app.blendSourceMonitor = 2;
    g_app.blendCols = 3;
    g_app.blendRows = 0;
    Channel ch;
    ch.outputMonitor = 2;
    ch.outputReady = true;
    ch.captureMonitor = 0;
    ch.srcScaleX = 2.0f;
    ch.srcOffsetY = 0.3f;
    ch.srcRotationDeg = 90.0f;
    ch.blendGamma = 0.0f;
    g_app.channels.push_back(ch);
    AcquireMonitorCapture(g_app.channels[0], 0);
    Source blendSrc = Rect(0.2f, 0, 0.5f, 1);
    blendSrc.monitor = 0;
    g_app.blendSources = {blendSrc};

    SetupBlendSurround(&CountSave);
    const Channel& c = g_app.channels[0];
    EXPECT_EQ(c.captureMonitor, 2);
    EXPECT_EQ(c.captureMonitorInUse, 2);
    ASSERT_NE(c.capture, nullptr);
    EXPECT_EQ(c.capture->monitor, 2);
    EXPECT_EQ(g_monitorCaptures.count(0), 0u);  // the old use was given back
    ASSERT_EQ(c.sources.size(), 1u);
    const Source& s = c.sources[0];
    EXPECT_EQ(s.type, SourceKindScreen);
    EXPECT_EQ(s.monitor, 2);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.w, 1.0f);
    EXPECT_EQ(s.scaleX, 1.0f);  // untouched, not the channel's old scale
    EXPECT_EQ(s.offY, 0.0f);
    EXPECT_EQ(s.rot, 0.0f);
    EXPECT_EQ(c.srcScaleX, 1.0f);
    EXPECT_EQ(c.srcOffsetY, 0.0f);
    EXPECT_EQ(c.srcRotationDeg, 0.0f);
    EXPECT_TRUE(c.blendEnabled);
    EXPECT_FLOAT_EQ(c.blendGamma, 2.2f);
    EXPECT_EQ(g_app.blendSources[0].monitor, 2);
    EXPECT_EQ(g_app.blendSources[0].x, 0.2f);  // only its monitor follows
    EXPECT_EQ(g_saves, 1);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("[INFO] Blending surround: tela 3 dividida em 3x1 projetores virtuais"),
              std::string::npos)
        << g_lines[0];

    // A second set-up keeps the one use.
    SetupBlendSurround(&CountSave);
    EXPECT_EQ(g_monitorCaptures[2].refCount, 1u);
}

TEST_F(BlendSetupTest, SurroundLeavesOtherSourcesAlone) {
    g_app.monitors.resize(2);
    g_app.blendSourceMonitor = 1;
    Channel ch;
    ch.outputMonitor = 1;
    ch.outputReady = true;
    Source cam = Rect(0, 0, 0.5f, 0.5f, SourceKindCamera);
    ch.sources = {cam};
    g_app.channels.push_back(ch);
    g_app.blendSources = {Rect(0, 0, 1, 1, SourceKindNdi)};
    g_app.blendSources[0].monitor = 0;
    SetupBlendSurround(&CountSave);
    EXPECT_EQ(g_app.channels[0].sources[0].type, SourceKindCamera);
    EXPECT_EQ(g_app.channels[0].sources[0].w, 0.5f);
    EXPECT_EQ(g_app.blendSources[0].monitor, 0);
    EXPECT_EQ(g_app.channels[0].captureMonitor, 1);
}

}  // namespace
