#include <gtest/gtest.h>

#include <cmath>

#include "app/blend_plan.h"
#include "render/blend_setup.h"

namespace {

struct BlendPlanTest : ::testing::Test {
    Channel out;
    void SetUp() override {
        g_app = AppState{};
        selectedBlendViewport = -1;
        Monitor m0, m1;
        m0.right = 1920, m0.bottom = 1080;
        m1.index = 1, m1.left = 1920, m1.right = 1920 + 3840, m1.bottom = 1080;
        g_app.monitors = {m0, m1};
        g_app.blendGroupEnabled = true;
        g_app.blendSourceMonitor = 1;
        out.outputMonitor = 1;
        out.outputReady = true;
        SyncBlendArrays(false);
    }
    void TearDown() override {
        g_app = AppState{};
        selectedBlendViewport = -1;
    }
    BlendSurroundPlan Plan(bool composite = true, bool colourTest = false) {
        SyncBlendArrays(false);
        return PlanBlendSurround(out, composite, colourTest);
    }
};

TEST_F(BlendPlanTest, TwoColumnsWithOverlap015) {
    const BlendSurroundPlan p = Plan();
    ASSERT_EQ(p.cells.size(), 2u);
    EXPECT_FLOAT_EQ(p.cellW, 1.0f / 1.85f);
    // 3840 x 1080 output: two parts of 1920 x 1080.
    EXPECT_NEAR(p.aspect, 3.5556f, 1e-4f);
    struct Expect {
        float sliceStart, left, right, x;
    };
    const Expect e[] = {{0.0f, 0.0f, 0.15f, 0.0f}, {0.4595f, 0.15f, 0.0f, 1920.0f}};
    for (size_t i = 0; i < 2; ++i) {
        const BlendCellPlan& c = p.cells[i];
        EXPECT_NEAR(c.sliceStart, e[i].sliceStart, 1e-4f) << i;
        EXPECT_FLOAT_EQ(c.sliceWidth, 1.0f / 1.85f) << i;
        EXPECT_NEAR(c.edges.left, e[i].left, 1e-6f) << i;
        EXPECT_NEAR(c.edges.right, e[i].right, 1e-6f) << i;
        EXPECT_EQ(c.edges.top, 0.0f);
        EXPECT_EQ(c.edges.bottom, 0.0f);
        EXPECT_FLOAT_EQ(c.edges.gamma, 2.2f);
        EXPECT_EQ(c.viewport.x, e[i].x);
        EXPECT_EQ(c.viewport.width, 1920.0f);
        EXPECT_EQ(c.viewport.height, 1080.0f);
        // The slice transform puts the slice's left edge at u = sliceStart and
        // its right edge at sliceStart + sliceWidth.
        const float uLeft = (-0.5f - c.pe) / c.pa + 0.5f, uRight = (0.5f - c.pe) / c.pa + 0.5f;
        EXPECT_NEAR(uLeft, c.sliceStart, 1e-5f) << i;
        EXPECT_NEAR(uRight, c.sliceStart + c.sliceWidth, 1e-5f) << i;
        EXPECT_FALSE(c.measuredMesh);
    }
}

TEST_F(BlendPlanTest, ReversedColumnsTakeTheirSlicesFromTheOtherEnd) {
    g_app.blendReverseX = true;
    const BlendSurroundPlan p = Plan();
    ASSERT_EQ(p.cells.size(), 2u);
    EXPECT_EQ(p.cells[0].srcCol, 1);
    EXPECT_EQ(p.cells[0].record, 1);
    EXPECT_NEAR(p.cells[0].sliceStart, 0.4595f, 1e-4f);
    EXPECT_NEAR(p.cells[0].edges.left, 0.15f, 1e-6f);
    EXPECT_EQ(p.cells[0].edges.right, 0.0f);
    EXPECT_EQ(p.cells[0].viewport.x, 0.0f);  // still drawn in the left part
    EXPECT_EQ(p.cells[1].sliceStart, 0.0f);
    EXPECT_NEAR(p.cells[1].edges.right, 0.15f, 1e-6f);
    EXPECT_EQ(p.cells[1].edges.left, 0.0f);
}

TEST_F(BlendPlanTest, OverlapAndFeatherScaleRules) {
    struct Case {
        const char* what;
        float overlap, featherScale;
        float cellW, feather;
    };
    const Case cases[] = {
        {"overlap above the limit", 0.6f, 1.0f, 1.0f / 1.6f, 0.4f},
        {"negative overlap", -0.2f, 1.0f, 0.5f, 0.0f},
        {"feather scale 0 counts as 1", 0.15f, 0.0f, 1.0f / 1.85f, 0.15f},
        {"feather scale 4 reaches the limit", 0.15f, 4.0f, 1.0f / 1.85f, 0.45f},
        {"feather scale 2", 0.15f, 2.0f, 1.0f / 1.85f, 0.3f},
    };
    for (const Case& c : cases) {
        g_app.blendOverlap = c.overlap;
        g_app.blendFeatherScale = c.featherScale;
        const BlendSurroundPlan p = Plan();
        EXPECT_FLOAT_EQ(p.cellW, c.cellW) << c.what;
        EXPECT_NEAR(p.cells[0].edges.right, c.feather, 1e-6f) << c.what;
        EXPECT_NEAR(p.cells[1].edges.left, c.feather, 1e-6f) << c.what;
    }
}

TEST_F(BlendPlanTest, SeamFactorsAndMeasuredFeathers) {
    // Three columns: the middle cell has both edges.
    g_app.blendCols = 3;
    g_app.blendOverlap = 0.15f;
    g_app.blendFeatherScale = 4.0f;  // base 0.45
    SyncBlendArrays(false);
    g_app.blendVpUnion[1].l = 2.0f;
    g_app.blendVpUnion[1].r = 2.0f;
    g_app.blendVpUnion[1].gm = 1.6f;
    BlendSurroundPlan p = Plan();
    // 0.9 each, then normalised to a sum of 1.
    EXPECT_NEAR(p.cells[1].edges.left, 0.5f, 1e-6f);
    EXPECT_NEAR(p.cells[1].edges.right, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(p.cells[1].edges.gamma, 1.6f);
    EXPECT_FLOAT_EQ(p.cells[0].edges.gamma, 2.2f);

    // Measured feathers count unless the calibration was invalidated.
    g_app.blendFeatherScale = 1.0f;
    g_app.blendVpUnion[1] = BlendVpUnion{};
    g_app.blendViewports[1].featherLeft = 0.1f;
    g_app.blendViewports[1].featherRight = -1.0f;  // unset: the base
    p = Plan();
    EXPECT_NEAR(p.cells[1].edges.left, 0.1f, 1e-6f);
    EXPECT_NEAR(p.cells[1].edges.right, 0.15f, 1e-6f);
    g_app.calibInvalidada = true;
    p = Plan();
    EXPECT_NEAR(p.cells[1].edges.left, 0.15f, 1e-6f);
}

TEST_F(BlendPlanTest, ChannelGammaWhenTheSeamHasNone) {
    out.blendGamma = 1.8f;
    EXPECT_FLOAT_EQ(Plan().cells[0].edges.gamma, 1.8f);
    out.blendGamma = 0.0f;
    EXPECT_FLOAT_EQ(Plan().cells[0].edges.gamma, 2.2f);
}

TEST_F(BlendPlanTest, MeasuredSliceAndSkews) {
    SyncBlendArrays(false);
    BlendViewport& vp = g_app.blendViewports[1];
    vp.sliceStart = 0.4f;
    vp.sliceEnd = 1.0f;
    vp.skew = {0.2f, 0.3f};
    BlendSurroundPlan p = Plan();
    EXPECT_FLOAT_EQ(p.cells[1].sliceStart, 0.4f);
    EXPECT_FLOAT_EQ(p.cells[1].sliceWidth, 0.6f);
    EXPECT_EQ(p.cells[1].edges.skewLeft, 0.0f);  // skews only in advanced mode
    g_app.blendAvancado = true;
    p = Plan();
    EXPECT_FLOAT_EQ(p.cells[1].edges.skewLeft, 0.2f);
    EXPECT_EQ(p.cells[1].edges.skewRight, 0.0f);  // no right edge on the last column
    // A slice that starts too far below 0 is not taken.
    g_app.blendViewports[1].sliceStart = -0.01f;
    p = Plan();
    EXPECT_NEAR(p.cells[1].sliceStart, 0.4595f, 1e-4f);
}

TEST_F(BlendPlanTest, CellColourFromTemperatureAndTint) {
    struct Case {
        float tp, tn;
        float r, g, b;
    };
    const Case cases[] = {{1.0f, 0.0f, 1.3f, 1.0f, 0.7f}, {0.0f, 1.0f, 1.0f, 0.78f, 1.0f}, {-4.0f, 0.0f, 0.0f, 1.0f, 2.2f}};
    for (const Case& c : cases) {
        SyncBlendArrays(false);
        BlendVpColor& col = g_app.blendVpColors[0];
        col.tp = c.tp;
        col.tn = c.tn;
        col.br = 0.9f;
        col.on = true;
        const BlendSurroundPlan p = Plan();
        ASSERT_TRUE(p.cells[0].hasColour);
        EXPECT_NEAR(p.cells[0].colour.gainR, c.r, 1e-6f);
        EXPECT_NEAR(p.cells[0].colour.gainG, c.g, 1e-6f);
        EXPECT_NEAR(p.cells[0].colour.gainB, c.b, 1e-6f);
        EXPECT_FLOAT_EQ(p.cells[0].colour.brightness, 0.9f);
        EXPECT_TRUE(p.cells[0].colour.on);
    }
    // A cell without a colour record of its own takes the channel's
    // correction, not the one the cell before it set.
    g_app.blendCols = 2;
    g_app.blendRows = 1;
    SyncBlendArrays(false);
    g_app.blendVpColors.resize(1);
    g_app.blendVpColors[0] = BlendVpColor{};
    g_app.blendVpColors[0].r = 0.5f;
    g_app.blendVpColors[0].on = true;
    out.colGainR = 0.8f;
    out.colGainB = 1.2f;
    out.colBrightness = 1.1f;
    out.colCorrEnabled = true;
    const BlendSurroundPlan p = PlanBlendSurround(out, true, false);
    ASSERT_EQ(p.cells.size(), 2u);
    EXPECT_NEAR(p.cells[0].colour.gainR, 0.5f, 1e-6f);
    EXPECT_FALSE(p.cells[1].hasColour);
    EXPECT_FLOAT_EQ(p.cells[1].colour.gainR, 0.8f);
    EXPECT_FLOAT_EQ(p.cells[1].colour.gainB, 1.2f);
    EXPECT_FLOAT_EQ(p.cells[1].colour.brightness, 1.1f);
    EXPECT_TRUE(p.cells[1].colour.on);
}

TEST_F(BlendPlanTest, GroupTransformAndColourTest) {
    Source s;
    s.scaleX = 0.0f;  // counts as 1
    s.scaleY = 2.0f;
    s.offX = 0.1f;
    s.rot = 90.0f;
    s.w = 0.5f;
    g_app.blendSources = {s};
    BlendSurroundPlan p = Plan(false);
    EXPECT_EQ(p.group.scaleX, 1.0f);
    EXPECT_EQ(p.group.scaleY, 2.0f);
    EXPECT_EQ(p.group.rotDeg, 90.0f);
    const BlendCellPlan& c = p.cells[0];
    EXPECT_FLOAT_EQ(c.sx, c.uScale);
    EXPECT_FLOAT_EQ(c.sy, 2.0f * c.vScale);
    EXPECT_FLOAT_EQ(c.ox, 0.1f * c.uScale + c.uOff);
    // The composed picture already holds the source's placement.
    p = Plan(true);
    EXPECT_EQ(p.group.scaleY, 1.0f);
    EXPECT_EQ(p.group.rotDeg, 0.0f);
    // Colour test: the whole test pattern in every cell.
    p = Plan(false, true);
    for (const BlendCellPlan& cell : p.cells)
        EXPECT_TRUE(cell.pa == 1.0f && cell.pb == 1.0f && cell.pe == 0.0f && cell.pf == 0.0f);
}

TEST_F(BlendPlanTest, GroupWarpOverscan) {
    SyncBlendArrays(false);
    EXPECT_FALSE(Plan().groupWarp);
    g_app.blendSetCorners[1].x = 0.9f;
    const BlendSurroundPlan p = Plan();
    ASSERT_TRUE(p.groupWarp);
    EXPECT_FLOAT_EQ(p.overscan, 1.12f);
    const BlendCellPlan& c = p.cells[1];
    EXPECT_FLOAT_EQ(c.outline[1].x, 1.12f);
    EXPECT_FLOAT_EQ(c.outline[1].y, 1.12f);
    EXPECT_FLOAT_EQ(c.pa, c.sx / 1.12f);
    EXPECT_FLOAT_EQ(c.pe, c.ox / 1.12f);
}

TEST_F(BlendPlanTest, MeasuredMeshUse) {
    SyncBlendArrays(false);
    BlendViewport& vp = g_app.blendViewports[0];
    vp.cols = 2;
    vp.rows = 2;
    vp.mesh = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    EXPECT_TRUE(Plan().cells[0].measuredMesh);
    EXPECT_FALSE(Plan().cells[1].measuredMesh);
    vp.mesh.pop_back();
    EXPECT_FALSE(Plan().cells[0].measuredMesh);
    g_app.blendViewports[0].mesh.push_back({1, -1});
    g_app.calibInvalidada = true;
    EXPECT_FALSE(Plan().cells[0].measuredMesh);
}

TEST_F(BlendPlanTest, GridSizesAndMissingOutputMonitor) {
    struct Case {
        int32_t cols, rows, monitor;
        size_t cells;
        float vpW, vpH;
    };
    const Case cases[] = {
        {2, 1, 1, 2, 1920.0f, 1080.0f},
        {0, -1, 1, 1, 3840.0f, 1080.0f},  // counts of 0 or less are 1
        {2, 2, 7, 4, 960.0f, 540.0f},     // a monitor that is gone: 1920 x 1080
    };
    for (const Case& c : cases) {
        g_app.blendCols = c.cols;
        g_app.blendRows = c.rows;
        out.outputMonitor = c.monitor;
        const BlendSurroundPlan p = Plan();
        EXPECT_EQ(p.cells.size(), c.cells);
        EXPECT_EQ(p.vpW, c.vpW);
        EXPECT_EQ(p.vpH, c.vpH);
    }
    // Fewer viewport records than cells: only the records there are get drawn.
    g_app.blendCols = 2;
    g_app.blendRows = 1;
    out.outputMonitor = 1;
    SyncBlendArrays(false);
    g_app.blendViewports.pop_back();
    EXPECT_EQ(PlanBlendSurround(out, true, false).cells.size(), 1u);
}

TEST_F(BlendPlanTest, TwoRowsFeatherTopAndBottom) {
    g_app.blendCols = 1;
    g_app.blendRows = 2;
    const BlendSurroundPlan p = Plan();
    ASSERT_EQ(p.cells.size(), 2u);
    EXPECT_NEAR(p.cells[0].edges.bottom, 0.15f, 1e-6f);
    EXPECT_EQ(p.cells[0].edges.top, 0.0f);
    EXPECT_NEAR(p.cells[1].edges.top, 0.15f, 1e-6f);
    EXPECT_NEAR(p.cells[1].rowStart, 0.85f / 1.85f, 1e-6f);
    EXPECT_EQ(p.cells[1].viewport.y, 540.0f);
}

TEST_F(BlendPlanTest, MarkersOfTheGroupOutline) {
    // Default group outline over 2 x 1 cells: its left corners fall in cell 0,
    // its right corners in cell 1, each at that cell's own outer edge.
    SyncBlendArrays(false);
    g_app.selectedPoint = 1;
    const std::vector<BlendMarker> m = PlanBlendMarkers(out, nullptr);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].viewport.x, 0.0f);
    EXPECT_FLOAT_EQ(m[0].x, -1.0f);
    EXPECT_FLOAT_EQ(m[0].y, 1.0f);
    EXPECT_EQ(m[1].viewport.x, 1920.0f);
    EXPECT_FLOAT_EQ(m[1].x, 1.0f);
    EXPECT_TRUE(m[1].selected);
    EXPECT_FALSE(m[0].selected);
    EXPECT_EQ(m[2].viewport.x, 1920.0f);
    EXPECT_FLOAT_EQ(m[2].y, -1.0f);
}

TEST_F(BlendPlanTest, MarkersOfASelectedViewportThroughItsMesh) {
    SyncBlendArrays(false);
    BlendViewport& vp = g_app.blendViewports[1];
    vp.cols = 2;
    vp.rows = 2;
    // A mesh that shrinks the cell to its middle half.
    vp.mesh = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    selectedBlendViewport = 1;
    std::vector<BlendMarker> m = PlanBlendMarkers(out, nullptr);
    ASSERT_EQ(m.size(), 4u);
    for (const BlendMarker& k : m) EXPECT_EQ(k.viewport.x, 1920.0f);
    EXPECT_FLOAT_EQ(m[0].x, -0.5f);
    EXPECT_FLOAT_EQ(m[0].y, 0.5f);
    EXPECT_FLOAT_EQ(m[2].x, 0.5f);
    EXPECT_FLOAT_EQ(m[2].y, -0.5f);
    selectedBlendViewport = 5;  // not a viewport: nothing
    EXPECT_TRUE(PlanBlendMarkers(out, nullptr).empty());
    // A composition window's map points go before the viewport selection.
    Source w;
    w.mapPts = {{0.5f, 0.0f}};
    m = PlanBlendMarkers(out, &w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].viewport.x, 1920.0f);
    // 0.5 of the group is the middle of cell 1, carried through its mesh.
    EXPECT_FLOAT_EQ(m[0].x, 0.0f);
    EXPECT_FLOAT_EQ(m[0].y, 0.0f);
}

TEST_F(BlendPlanTest, MapThroughMeshClampsToTheMesh) {
    BlendViewport vp;
    vp.cols = 3;
    vp.rows = 2;
    vp.mesh = {{-1, 1}, {0, 1}, {1, 1}, {-1, -1}, {0, -1}, {2, -1}};
    struct Case {
        float lx, ly, x, y;
    };
    const Case cases[] = {{-1, 1, -1, 1}, {1, -1, 2, -1}, {5, -5, 2, -1}, {0.5f, 0, 0.75f, 0}};
    for (const Case& c : cases) {
        const WarpPoint p = MapThroughViewportMesh(vp, c.lx, c.ly, false);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.lx << "," << c.ly;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.lx << "," << c.ly;
    }
    const WarpPoint p = MapThroughViewportMesh(vp, 0.3f, 0.2f, true);
    EXPECT_FLOAT_EQ(p.x, 0.3f);
}

}  // namespace
