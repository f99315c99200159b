// The Blending tab's preview geometry and its picking, the seam edges a
// projector offers, and the small value rules of the seam and colour
// sections.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/edit_rules.h"
#include "remote/phone_commands.h"
#include "render/blend_setup.h"
#include "settings/records.h"
#include "settings/settings_text.h"
#include "ui/tab_rules.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

class BlendPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_app = AppState{};
        g_blendingTab = BlendingTabState{};
        selectedBlendViewport = -1;
    }
    void TearDown() override {
        g_app = AppState{};
        g_blendingTab = BlendingTabState{};
        selectedBlendViewport = -1;
    }
    // A group of cols x rows with its viewports in place.
    void Group(int32_t cols, int32_t rows, float overlap, bool reversed = false) {
        g_app.blendCols = cols;
        g_app.blendRows = rows;
        SyncBlendArrays(true);
        g_app.blendOverlap = overlap;
        g_app.blendReverseX = reversed;
    }
};

TEST_F(BlendPreviewTest, CellSizes) {
    struct Case {
        int32_t cols, rows;
        float overlap, available;
        float cellW, cellH;
    };
    const Case cases[] = {
        {1, 1, 0.15f, 400, 400, 112},
        {2, 1, 0.2f, 500, 500 / 1.8f, 112},
        {3, 1, 0.15f, 460, 460 / 2.7f, 112},
        {2, 2, 0.25f, 300, 300 / 1.75f, 112 / 1.75f},
        {8, 4, 0.4f, 460, 460 / 5.2f, 112 / 2.8f},
        {8, 4, 0.0f, 460, 460 / 8.0f, 112 / 4.0f},
        {1, 1, 0.0f, 30, 80, 112},  // a narrow panel keeps the minimum width
        // Overlaps the file may hold, drawn as the projectors draw them.
        {2, 1, 1.0f, 500, 500 / 1.6f, 112},        // 2 - 1 x 1 = 1: cells as wide as the whole
        {2, 2, 2.0f, 500, 500 / 1.6f, 112 / 1.6f},  // would divide by 0
        {3, 1, 5.0f, 460, 460 / 2.2f, 112},         // would be negative
        {2, 1, kMaxFloat, 500, 500 / 1.6f, 112},
        {2, 1, kInf, 500, 500 / 1.6f, 112},
        {3, 2, -0.5f, 460, 460 / 3.0f, 56},
        {3, 2, -kMaxFloat, 460, 460 / 3.0f, 56},
        {4, 1, kNaN, 460, 115, 112},
    };
    for (const Case& c : cases) {
        Group(c.cols, c.rows, c.overlap);
        const PreviewGrid g = PlanBlendPreview(c.available);
        const std::string what = std::to_string(c.cols) + "x" + std::to_string(c.rows) + " overlap " +
                                 std::to_string(c.overlap);
        EXPECT_NEAR(g.cellW, c.cellW, 0.01f) << what;
        EXPECT_NEAR(g.cellH, c.cellH, 0.01f) << what;
        EXPECT_EQ(g.cells, c.cols * c.rows) << what;
    }
}

// Every grid the sliders allow at overlaps the sliders and a hand-edited file
// give: finite, positive cells that fill the preview exactly, neighbours
// overlapping by the overlap of a cell, and the centre of every cell picking
// its own viewport.
TEST_F(BlendPreviewTest, EveryGridFillsThePreviewAndPicksItsCells) {
    struct Overlap {
        float stored, drawn;
    };
    const Overlap overlaps[] = {{0.0f, 0.0f}, {0.15f, 0.15f}, {0.4f, 0.4f}, {0.41f, 0.4f}, {1.0f, 0.4f},
                                {7.0f, 0.4f}, {kInf, 0.4f},  {-0.2f, 0.0f}, {kNaN, 0.0f}};
    constexpr float kWidth = 456.0f;
    for (int32_t cols = 1; cols <= kMaxBlendCols; ++cols)
        for (int32_t rows = 1; rows <= kMaxBlendRows; ++rows)
            for (const Overlap& ov : overlaps)
                for (bool reversed : {false, true}) {
                    Group(cols, rows, ov.stored, reversed);
                    const PreviewGrid g = PlanBlendPreview(kWidth);
                    const std::string what = std::to_string(cols) + "x" + std::to_string(rows) + " overlap " +
                                             std::to_string(ov.stored) + (reversed ? " reversed" : "");
                    ASSERT_EQ(g.overlap, ov.drawn) << what;
                    ASSERT_TRUE(std::isfinite(g.cellW) && g.cellW > 0.0f && g.cellW <= kWidth) << what;
                    ASSERT_TRUE(std::isfinite(g.cellH) && g.cellH > 0.0f && g.cellH <= kPreviewHeight) << what;
                    ASSERT_EQ(g.cells, cols * rows) << what;

                    const PreviewCell last = PreviewCellAt(g, g.cells - 1);
                    EXPECT_NEAR(last.x + last.w, kWidth, 0.01f) << what;
                    EXPECT_NEAR(last.y + last.h, kPreviewHeight, 0.01f) << what;
                    if (cols > 1) {
                        const PreviewCell a = PreviewCellAt(g, 0), b = PreviewCellAt(g, 1);
                        EXPECT_NEAR(a.x + a.w - b.x, ov.drawn * g.cellW, 0.01f) << what;
                    }
                    for (int32_t k = 0; k < g.cells; ++k) {
                        const PreviewCell c = PreviewCellAt(g, k);
                        const int32_t row = k / cols, col = k % cols;
                        const int32_t want = reversed ? row * cols + (cols - 1 - col) : k;
                        ASSERT_EQ(c.viewport, want) << what << " cell " << k;
                        EXPECT_EQ(PreviewViewportAt(g, c.x + c.w * 0.5f, c.y + c.h * 0.5f, -1), want)
                            << what << " cell " << k;
                    }
                }
}

TEST_F(BlendPreviewTest, PickingInOverlapsAndOutside) {
    struct Case {
        const char* what;
        int32_t cols, rows;
        float overlap;
        bool reversed;
        int32_t selected;
        float x, y;
        int32_t picked;
    };
    // 2 x 1 at 0.2 over 500 pixels: cell 1 starts at 222.2, the cells overlap up to 277.8.
    const Case cases[] = {
        {"left cell", 2, 1, 0.2f, false, -1, 100, 50, 0},
        {"right cell", 2, 1, 0.2f, false, -1, 400, 50, 1},
        {"overlap: the later cell is on top", 2, 1, 0.2f, false, -1, 250, 50, 1},
        {"overlap: the selected cell is on top", 2, 1, 0.2f, false, 0, 250, 50, 0},
        {"left of the preview", 2, 1, 0.2f, false, -1, -1, 50, -1},
        {"right of the preview", 2, 1, 0.2f, false, -1, 510, 50, -1},
        {"below the preview", 2, 1, 0.2f, false, -1, 100, 112.5f, -1},
        {"reversed: the leftmost cell is P3", 3, 1, 0.15f, true, -1, 10, 50, 2},
        {"reversed: the rightmost cell is P1", 3, 1, 0.15f, true, -1, 490, 50, 0},
        {"2 x 2: bottom right", 2, 2, 0.2f, false, -1, 450, 100, 3},
        {"2 x 2: where all four overlap", 2, 2, 0.2f, false, -1, 250, 56, 3},
        {"2 x 2: where all four overlap, P1 selected", 2, 2, 0.2f, false, 0, 250, 56, 0},
        {"hostile overlap 3: cells drawn as at 0.4", 2, 1, 3.0f, false, -1, 100, 50, 0},
    };
    for (const Case& c : cases) {
        Group(c.cols, c.rows, c.overlap, c.reversed);
        const PreviewGrid g = PlanBlendPreview(500);
        EXPECT_EQ(PreviewViewportAt(g, c.x, c.y, c.selected), c.picked) << c.what;
    }
    // The band of a 2 x 1 grid at 0.2: cell 1 starts at 222.2 and the band is 55.6 wide.
    Group(2, 1, 0.2f);
    const PreviewGrid g = PlanBlendPreview(500);
    EXPECT_NEAR(PreviewCellAt(g, 1).x, 222.2f, 0.05f);
    EXPECT_NEAR(g.cellW * g.overlap, 55.6f, 0.05f);
}

// Fewer viewports than cells (before the arrays were synced) draw only the
// cells that have one.
TEST_F(BlendPreviewTest, OnlyCellsWithAViewportAreDrawn) {
    Group(2, 1, 0.1f);
    g_app.blendCols = 3;
    EXPECT_EQ(PlanBlendPreview(400).cells, 2);
    g_app.blendViewports.clear();
    const PreviewGrid g = PlanBlendPreview(400);
    EXPECT_EQ(g.cells, 0);
    EXPECT_EQ(PreviewViewportAt(g, 10, 10, -1), -1);
}

// A settings file's overlap reaches the preview as the projectors use it.
TEST_F(BlendPreviewTest, OverlapFromTheSettingsFile) {
    for (const char* overlap : {"2", "1", "1e300", "-1e300", "-3"}) {
        g_app = AppState{};
        ApplySettingsText(std::string(R"({"channels": [], "blendCols": 2, "blendRows": 2, "blendOverlap": )") +
                          overlap + "}");
        SyncBlendArrays(false);
        const PreviewGrid g = PlanBlendPreview(400);
        EXPECT_TRUE(std::isfinite(g.cellW) && g.cellW >= 200.0f && g.cellW <= 250.0f) << overlap << ": " << g.cellW;
        EXPECT_TRUE(std::isfinite(g.cellH) && g.cellH >= 56.0f && g.cellH <= 70.0f) << overlap << ": " << g.cellH;
    }
}

// The phone edits the group's points and its own selection, never the grid:
// whatever it sends, the preview's cells keep their sizes.
TEST_F(BlendPreviewTest, PhoneCommandsLeaveThePreviewGridAlone) {
    g_app.monitors = {{0, "1", 0, 0, 1920, 1080, ""}, {1, "2", 1920, 0, 3840, 1080, ""}};
    Channel ch = NewChannel();
    ch.outputMonitor = 1;
    ch.outputReady = true;
    g_app.channels.push_back(ch);
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    Group(3, 2, 0.2f);
    ResetEditState();
    ResetRemoteSelection();
    const PreviewGrid before = PlanBlendPreview(400);
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.5f};
    int32_t index = -5;
    for (const char* name : {"alvo", "sub", "sel", "mover", "pos", "curva", "novo", "apagar", "undo", "gradil"})
        for (float v : hostile) {
            RemoteCommand cmd;
            cmd.name = name;
            cmd.index = index++ % 9;
            cmd.x = cmd.y = cmd.curve = v;
            HandleRemoteCommand(cmd, RemoteCommandSteps{nullptr, 1000});
        }
    const PreviewGrid after = PlanBlendPreview(400);
    EXPECT_EQ(after.cols, before.cols);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.overlap, before.overlap);
    EXPECT_EQ(after.cellW, before.cellW);
    EXPECT_EQ(after.cellH, before.cellH);
    ResetEditState();
    ResetRemoteSelection();
}

TEST_F(BlendPreviewTest, SeamEdgesOfEachProjector) {
    struct Case {
        int32_t viewport, cols, rows;
        bool right, left, top, bottom;
    };
    const Case cases[] = {
        {0, 1, 1, false, false, false, false},
        {0, 2, 1, true, false, false, false},
        {1, 2, 1, false, true, false, false},
        {1, 3, 1, true, true, false, false},
        {0, 2, 2, true, false, false, true},
        {3, 2, 2, false, true, true, false},
        {5, 3, 3, false, true, true, true},
        {0, 0, -2, false, false, false, false},  // counts below 1 are 1
    };
    for (const Case& c : cases) {
        const SeamEdges e = SeamEdgesOf(c.viewport, c.cols, c.rows);
        const std::string what = "P" + std::to_string(c.viewport + 1) + " of " + std::to_string(c.cols) + "x" +
                                 std::to_string(c.rows);
        EXPECT_EQ(e.right, c.right) << what;
        EXPECT_EQ(e.left, c.left) << what;
        EXPECT_EQ(e.top, c.top) << what;
        EXPECT_EQ(e.bottom, c.bottom) << what;
        EXPECT_EQ(e.Any(), c.right || c.left || c.top || c.bottom) << what;
    }
}

TEST_F(BlendPreviewTest, ValueRules) {
    struct Percent {
        float factor;
        int32_t whole;
    };
    const Percent percents[] = {{0.254f, 25},  {-0.5f, -50}, {0.29f, 29},       {-0.999f, -99},
                                {0.0f, 0},     {kNaN, 0},    {1e30f, 1000000},  {-kInf, -1000000}};
    for (const Percent& p : percents) EXPECT_EQ(WholePercent(p.factor), p.whole) << p.factor;

    bool general = false;
    BlendVpUnion seam;
    EXPECT_FLOAT_EQ(ShownProjectorGamma(seam, 2.4f, &general), 2.4f);
    EXPECT_TRUE(general);
    seam.gm = 1.8f;
    EXPECT_FLOAT_EQ(ShownProjectorGamma(seam, 2.4f, &general), 1.8f);
    EXPECT_FALSE(general);
    seam.gm = kNaN;
    EXPECT_FLOAT_EQ(ShownProjectorGamma(seam, 2.4f, &general), 2.4f);
    EXPECT_TRUE(general);

    BlendVpColor colour{0.5f, 0.6f, 0.7f, 0.8f, 1.9f, -0.3f, 0.4f, true};
    ResetBlendColour(colour);
    const BlendVpColor neutral;
    EXPECT_EQ(colour.r, neutral.r);
    EXPECT_EQ(colour.g, neutral.g);
    EXPECT_EQ(colour.b, neutral.b);
    EXPECT_EQ(colour.br, neutral.br);
    EXPECT_EQ(colour.gm, neutral.gm);
    EXPECT_EQ(colour.tp, 0.0f);
    EXPECT_EQ(colour.tn, 0.0f);
    EXPECT_TRUE(colour.on) << "the correction stays on";
}

TEST_F(BlendPreviewTest, ThePickIsForgottenWhileTheGroupIsOff) {
    g_app.blendGroupEnabled = true;
    PickPreviewViewport(1);
    EXPECT_EQ(selectedBlendViewport, 1);
    StartBlendingTab();
    EXPECT_TRUE(g_blendingTab.previewPicked);
    g_app.blendGroupEnabled = false;
    StartBlendingTab();
    EXPECT_FALSE(g_blendingTab.previewPicked);
    EXPECT_FALSE(BlendSectionsShow());
}

}  // namespace
