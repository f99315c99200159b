// The input-adjust window's rules without Dear ImGui: snapping to guides and
// to other windows, drag and resize limits, where the sampled area lands on
// the preview, the window-list operations, the blend working copy and what
// leaving without saving puts back.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/records.h"
#include "ui/input_adjust_rules.h"

namespace {

Source Win(float x, float y, float w, float h) {
    Source s;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    return s;
}

constexpr float kEps = 1e-5f;

TEST(InputAdjustRules, SnapSpanTakesTheNearestGuideWithinTheThreshold) {
    const std::vector<float> guides = {0.0f, 0.5f, 1.0f};
    const struct {
        float start, length, expected;
        const char* why;
    } cases[] = {
        {0.52f, 0.3f, 0.5f, "start 0.02 from the middle"},
        {0.53f, 0.3f, 0.53f, "0.03 is outside the threshold"},
        {0.34f, 0.3f, 0.35f, "the centre 0.01 from the middle"},
        {0.18f, 0.8f, 0.2f, "the end 0.02 from the right edge"},
        {0.5f, 0.3f, 0.5f, "already on a guide"},
        {-0.01f, 0.2f, 0.0f, "a little outside comes back onto the edge"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SnapSpan(c.start, c.length, guides, kSnapThreshold), c.expected, kEps) << c.why;
    EXPECT_FLOAT_EQ(SnapSpan(0.52f, 0.3f, {}, kSnapThreshold), 0.52f) << "no guides";
    // Start and end equally near guides that pull opposite ways: the start wins.
    EXPECT_FLOAT_EQ(SnapSpan(-0.0078125f, 0.765625f, {0.0f, 0.75f}, kSnapThreshold), 0.0f);
    // The nearer guide wins over an earlier one.
    EXPECT_NEAR(SnapSpan(0.3f, 0.1f, {0.29f, 0.305f}, kSnapThreshold), 0.305f, kEps);
}

TEST(InputAdjustRules, MovedWindowSnapsOntoAnotherWindowsEdgeOnlyWithinTheThreshold) {
    // Window 0 ends at x 0.4; window 1 is 0.25 wide, its centre and end far from guides.
    const struct {
        float x;
        bool snapping;
        float expected;
    } cases[] = {
        {0.42f, true, 0.4f},
        {0.39f, true, 0.4f},
        {0.43f, true, 0.43f},
        {0.42f, false, 0.42f},
    };
    for (const auto& c : cases) {
        std::vector<Source> list = {Win(0.1f, 0.0f, 0.3f, 1.0f), Win(0.7f, 0.3f, 0.25f, 0.25f)};
        const WindowDrag drag{1, false, 0.7f, 0.3f, 0.25f, 0.25f};
        DragWindow(list, drag, c.x - 0.7f, 0.0f, c.snapping);
        EXPECT_NEAR(list[1].x, c.expected, kEps) << "dragged to " << c.x << (c.snapping ? " snapping" : "");
        EXPECT_NEAR(list[1].y, 0.3f, kEps) << "y has no guide near";
        EXPECT_NEAR(list[0].x, 0.1f, kEps) << "the other window stays";
    }
}

TEST(InputAdjustRules, DraggedWindowStaysInsideTheComposition) {
    std::vector<Source> list = {Win(0.2f, 0.2f, 0.3f, 0.4f)};
    const WindowDrag drag{0, false, 0.2f, 0.2f, 0.3f, 0.4f};
    DragWindow(list, drag, 5.0f, 5.0f, false);
    EXPECT_NEAR(list[0].x, 0.7f, kEps);
    EXPECT_NEAR(list[0].y, 0.6f, kEps);
    DragWindow(list, drag, -5.0f, -5.0f, true);
    EXPECT_NEAR(list[0].x, 0.0f, kEps);
    EXPECT_NEAR(list[0].y, 0.0f, kEps);
    EXPECT_NEAR(list[0].w, 0.3f, kEps) << "a move keeps the size";
}

TEST(InputAdjustRules, ASlowDragLeadsTheWindowAwayFromAGuide) {
    // The mouse travels 0.1 in steps of 0.005, each well inside the threshold;
    // the window must follow the mouse, not stay held by the guide it left.
    std::vector<Source> list = {Win(0.5f, 0.3f, 0.2f, 0.2f)};
    const WindowDrag drag{0, false, 0.5f, 0.3f, 0.2f, 0.2f};
    for (int step = 1; step <= 20; ++step) DragWindow(list, drag, 0.005f * static_cast<float>(step), 0.0f, true);
    EXPECT_NEAR(list[0].x, 0.6f, kEps);
}

TEST(InputAdjustRules, ResizeStopsAtTheEdgeAndAtTheSmallestSize) {
    const struct {
        float dw, dh, w, h;
        const char* why;
    } cases[] = {
        {0.5f, 0.6f, 0.5f, 0.4f, "past the right and bottom edges"},
        {-0.5f, -0.5f, kMinWindowSize, kMinWindowSize, "narrower than the smallest size"},
        {0.1f, -0.05f, 0.4f, 0.15f, "inside the limits"},
    };
    for (const auto& c : cases) {
        std::vector<Source> list = {Win(0.5f, 0.6f, 0.3f, 0.2f)};
        DragWindowSize(list, WindowDrag{0, true, 0.5f, 0.6f, 0.3f, 0.2f}, c.dw, c.dh, false);
        EXPECT_NEAR(list[0].w, c.w, kEps) << c.why;
        EXPECT_NEAR(list[0].h, c.h, kEps) << c.why;
        EXPECT_NEAR(list[0].x, 0.5f, kEps) << "a resize keeps the position";
    }
}

TEST(InputAdjustRules, ResizedEdgesSnapToOtherWindowsAndKeepTheirLimits) {
    // Window 1 starts at x 0.6 and y 0.45.
    std::vector<Source> list = {Win(0.1f, 0.1f, 0.3f, 0.3f), Win(0.6f, 0.45f, 0.3f, 0.3f)};
    Source& w = list[0];
    w.w = 0.49f;  // right edge 0.59, 0.01 from window 1's left
    w.h = 0.33f;  // bottom 0.43, 0.02 from window 1's top
    ResizeWindowSnapped(w, list, 0, kSnapThreshold);
    EXPECT_NEAR(w.w, 0.5f, kEps);
    EXPECT_NEAR(w.h, 0.35f, kEps);
    w.w = 0.45f;  // right edge 0.55: 0.05 from 0.5 and 0.6, stays
    ResizeWindowSnapped(w, list, 0, kSnapThreshold);
    EXPECT_NEAR(w.w, 0.45f, kEps);
    // A snap may not take a window below the smallest size.
    Source small = Win(0.01f, 0.0f, 0.02f, 0.5f);
    ResizeWindowSnapped(small, {small}, 0, kSnapThreshold);
    EXPECT_NEAR(small.w, kMinWindowSize, kEps);
}

TEST(InputAdjustRules, RotatePreviewPointPlacesTheSampledArea) {
    // A preview at (10, 20) of 200 x 100 pixels.
    const float L = 10.0f, T = 20.0f, W = 200.0f, H = 100.0f, cx = L + W / 2, cy = T + H / 2;
    Source s;
    const struct {
        float rot, scale, offX;
        float u, v, x, y;
        const char* why;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, -0.5f, -0.5f, L, T, "untouched: the corner is the preview's corner"},
        {0.0f, 1.0f, 0.0f, 0.5f, 0.5f, L + W, T + H, "untouched: the opposite corner"},
        {0.0f, 2.0f, 0.0f, 0.5f, 0.5f, cx + W / 4, cy + H / 4, "zoom 2 samples the middle half"},
        {0.0f, 1.0f, 0.5f, -0.5f, -0.5f, L - W / 2, T, "an offset moves the area the other way"},
        // A quarter turn: the output's top-right corner, 100 px right of and
        // 50 px above the centre, turns to 50 px right of and 100 px below it.
        {90.0f, 1.0f, 0.0f, 0.5f, -0.5f, cx + 50.0f, cy + 100.0f, "a quarter turn, in pixels"},
    };
    for (const auto& c : cases) {
        s.rot = c.rot;
        s.scaleX = s.scaleY = c.scale;
        s.offX = c.offX;
        const PreviewPoint p = RotatePreviewPoint(c.u, c.v, s, L, T, W, H);
        EXPECT_NEAR(p.x, c.x, 1e-3f) << c.why;
        EXPECT_NEAR(p.y, c.y, 1e-3f) << c.why;
    }
}

TEST(InputAdjustRules, RotatePreviewPointTurnsAboutTheCentreKeepingPixelDistances) {
    const float L = 0.0f, T = 0.0f, W = 320.0f, H = 180.0f;
    Source s;
    for (float deg : {30.0f, -45.0f, 135.0f, 180.0f}) {
        s.rot = deg;
        const float r = deg * 3.14159265f / 180.0f;
        for (const auto& uv : {std::pair{0.5f, -0.5f}, std::pair{-0.3f, 0.2f}}) {
            const PreviewPoint p = RotatePreviewPoint(uv.first, uv.second, s, L, T, W, H);
            const float px = uv.first * W, py = uv.second * H;  // the point in pixels from the centre
            const float dx = p.x - W / 2, dy = p.y - H / 2;
            EXPECT_NEAR(std::hypot(dx, dy), std::hypot(px, py), 0.05f) << deg;
            // The turn from the unturned point to the turned one is the rotation.
            const float turned = std::atan2(px * dy - py * dx, px * dx + py * dy);
            EXPECT_NEAR(std::remainder(turned - r, 2.0f * 3.14159265f), 0.0f, 1e-3f) << deg;
        }
    }
    s = Source{};
    s.scaleX = 0.0f;  // a file may hold it; the preview stays finite
    const PreviewPoint p = RotatePreviewPoint(0.5f, 0.5f, s, L, T, W, H);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(InputAdjustRules, PreviewSizeKeepsTheSnapshotsAspectWithinTheColumn) {
    const struct {
        int32_t w, h;
        float avail, maxH, ew, eh;
    } cases[] = {
        {1920, 1080, 600.0f, 0.55f * 700.0f, 600.0f, 337.5f},
        {1920, 1080, 600.0f, 0.55f * 400.0f, 391.11f, 220.0f},
        {0, 0, 160.0f, 500.0f, 160.0f, 90.0f},  // no snapshot: 16:9
        {1920, 1080, 10.0f, 500.0f, 20.0f, 20.0f},
    };
    for (const auto& c : cases) {
        const PreviewPoint s = PreviewSize(c.w, c.h, c.avail, c.maxH);
        EXPECT_NEAR(s.x, c.ew, 0.05f);
        EXPECT_NEAR(s.y, c.eh, 0.05f);
    }
}

TEST(InputAdjustRules, OverrunMarksTheSidesTheSampledAreaPasses) {
    Source s;
    CaptureOverrun o = SampledAreaOverrun(s);
    EXPECT_FALSE(o.left || o.right || o.top || o.bottom) << "zoom 1, no offset";
    s.scaleX = s.scaleY = 0.5f;
    o = SampledAreaOverrun(s);
    EXPECT_TRUE(o.left && o.right && o.top && o.bottom) << "zoom 0.5";
    s = Source{};
    s.offX = 0.2f;
    s.offY = -0.2f;
    o = SampledAreaOverrun(s);
    EXPECT_TRUE(o.left && !o.right && !o.top && o.bottom);
}

TEST(InputAdjustRules, CloneDeleteAndAdd) {
    std::vector<Source> list = {Win(0.93f, 0.2f, 0.05f, 0.3f), Win(0.0f, 0.0f, 0.5f, 0.5f)};
    list[0].name = "A";
    EXPECT_EQ(CloneWindow(list, 0), 1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, "A") << "the clone sits right after the cloned window";
    EXPECT_NEAR(list[1].x, 0.95f, kEps);
    EXPECT_NEAR(list[1].y, 0.24f, kEps);
    EXPECT_EQ(CloneWindow(list, 3), -1);
    EXPECT_EQ(list.size(), 3u);

    int32_t selected = 2;
    EXPECT_TRUE(DeleteWindow(list, 2, selected));
    EXPECT_EQ(selected, 1) << "the selection falls off the end onto the last window";
    EXPECT_TRUE(DeleteWindow(list, 0, selected));
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(DeleteWindow(list, 0, selected)) << "the last window stays";
    EXPECT_EQ(list.size(), 1u);

    const Source made = NewCompositionWindow(-1, "Tela");
    EXPECT_EQ(made.monitor, 0);
    EXPECT_EQ(made.type, SourceKindScreen);
    EXPECT_NEAR(made.x, 0.12f, kEps);
    EXPECT_NEAR(made.w, 0.42f, kEps);
    EXPECT_EQ(NewCompositionWindow(2, "x").monitor, 2);
}

TEST(InputAdjustRules, SendingToTheMappingGivesTheWindowItsRectangleAsPoints) {
    Source s = Win(0.25f, 0.25f, 0.5f, 0.5f);
    EXPECT_TRUE(ToggleSendToMapping(s));
    ASSERT_EQ(s.mapPts.size(), 4u);
    const float expected[4][4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 1, 1}, {-0.5f, -0.5f, 0, 1}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(s.mapPts[k].x, expected[k][0], kEps);
        EXPECT_NEAR(s.mapPts[k].y, expected[k][1], kEps);
        EXPECT_FLOAT_EQ(s.mapPts[k].u, expected[k][2]);
        EXPECT_FLOAT_EQ(s.mapPts[k].v, expected[k][3]);
    }
    EXPECT_EQ(s.mapRef, (std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f}));

    // Off and on again after a move: the edited points stay, the reference follows.
    s.mapPts[0].x = -0.9f;
    EXPECT_FALSE(ToggleSendToMapping(s));
    s.x = 0.1f;
    EXPECT_TRUE(ToggleSendToMapping(s));
    EXPECT_FLOAT_EQ(s.mapPts[0].x, -0.9f);
    EXPECT_FLOAT_EQ(s.mapRef[0], 0.1f);
}

TEST(InputAdjustRules, BlendWorkingCopyIsMadeOncePerOpening) {
    AppState app;
    app.blendSourceMonitor = 1;
    bool made = false;
    Channel copy;
    copy.srcScaleX = 3.0f;
    EXPECT_TRUE(PrepareBlendWorkingCopy(copy, made, app));
    EXPECT_TRUE(made);
    ASSERT_EQ(copy.sources.size(), 1u) << "an empty group list gets its default source";
    EXPECT_EQ(copy.captureMonitor, 1);
    EXPECT_FLOAT_EQ(copy.srcScaleX, 1.0f) << "the copy starts from a default channel";

    copy.sources[0].x = 0.3f;  // an edit in the window
    app.blendSources = {Win(0.0f, 0.0f, 1.0f, 1.0f), Win(0.5f, 0.0f, 0.5f, 1.0f)};
    EXPECT_FALSE(PrepareBlendWorkingCopy(copy, made, app)) << "later frames keep the edits";
    EXPECT_FLOAT_EQ(copy.sources[0].x, 0.3f);

    made = false;  // the next opening
    EXPECT_TRUE(PrepareBlendWorkingCopy(copy, made, app));
    EXPECT_EQ(copy.sources.size(), 2u);
}

TEST(InputAdjustRules, RestoreOnLeavingPutsBackTheSourcesAndTheTransform) {
    AppState app;
    Channel ch = NewChannel();
    ch.sources = {Win(0.0f, 0.0f, 1.0f, 1.0f)};
    ch.srcScaleX = 1.5f;
    ch.srcRotationDeg = 10.0f;
    app.channels = {ch};
    app.blendSources = {Win(0.0f, 0.0f, 0.5f, 1.0f)};

    const InputAdjustSnapshot opened = RememberInputAdjust(app, 0);
    Channel& edited = app.channels[0];
    edited.sources[0].scaleX = 4.0f;
    edited.sources[0].rot = 90.0f;
    edited.sources.push_back(Win(0.2f, 0.2f, 0.3f, 0.3f));
    edited.srcScaleX = 2.0f;
    edited.srcRotationDeg = -30.0f;
    const uint64_t generation = PointListsGeneration();
    ASSERT_TRUE(RestoreInputAdjust(app, opened));
    ASSERT_EQ(edited.sources.size(), 1u);
    EXPECT_FLOAT_EQ(edited.sources[0].scaleX, 1.0f);
    EXPECT_FLOAT_EQ(edited.sources[0].rot, 0.0f);
    EXPECT_FLOAT_EQ(edited.srcScaleX, 1.5f);
    EXPECT_FLOAT_EQ(edited.srcRotationDeg, 10.0f);
    EXPECT_NE(PointListsGeneration(), generation) << "places of the windows may have changed";

    const InputAdjustSnapshot blend = RememberInputAdjust(app, -2);
    app.blendSources.clear();
    ASSERT_TRUE(RestoreInputAdjust(app, blend));
    ASSERT_EQ(app.blendSources.size(), 1u);
    EXPECT_FLOAT_EQ(app.blendSources[0].w, 0.5f);

    // Another channel took the place: nothing is written into it.
    app.channels[0] = NewChannel();
    app.channels[0].srcScaleX = 7.0f;
    EXPECT_FALSE(RestoreInputAdjust(app, opened));
    EXPECT_FLOAT_EQ(app.channels[0].srcScaleX, 7.0f);
    EXPECT_FALSE(RestoreInputAdjust(app, RememberInputAdjust(app, 5))) << "no such channel";
}

}  // namespace
