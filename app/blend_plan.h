// The blend group's drawing on its output, decided without a device: for
// every virtual projector (cell) of the group its part of the output, the
// slice of the group picture it shows, its soft edges towards its neighbours
// with the seam adjustments, ramp gamma and skews, its colour, and whether its
// measured mesh or its outline (with the group warp's overscan) carries the
// picture; and where the crosshairs of the edited point list go.
// blend_draw_win.cpp draws the plan. Works on g_app; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/frame_plan.h"
#include "render/warp.h"
#include "settings/records.h"

inline constexpr float kBlendOverlapMax = 0.4f;
inline constexpr float kBlendFeatherLimit = 0.45f;
inline constexpr float kGroupWarpOverscan = 1.12f;
inline constexpr float kDefaultBlendGamma = 2.2f;
inline constexpr float kSliceStartTolerance = -0.001f;
inline constexpr int32_t kBlendLayerIndex = 128;  // offscreen layer of the group picture

// An overlap as the group is drawn with it: 0..kBlendOverlapMax, NaN as 0.
// Every division by cols - (cols - 1) * overlap goes through it, so that no
// stored value can make a cell infinite or negative.
float ClampBlendOverlap(float overlap);

struct PixelRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct BlendCellPlan {
    int32_t index = 0;       // the physical cell: its outline and mesh are viewport `index`
    int32_t col = 0, row = 0;
    int32_t srcCol = 0;      // column of the group picture it shows (mirrored with blendReverseX)
    int32_t record = 0;      // viewport record of slice, feathers, skews, seams and colour
    PixelRect viewport;      // part of the output, in pixels

    float sliceStart = 0.0f, sliceWidth = 0.0f, rowStart = 0.0f;
    float uScale = 1.0f, uOff = 0.0f, vScale = 1.0f, vOff = 0.0f;
    // The group transform carried into this cell's slice.
    float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;

    EdgeParams edges;
    bool hasColour = false;  // the cell has a colour record of its own
    ColourParams colour;     // that record's correction, else the channel's

    // The picture transform (a, b, e, f) the outline path draws with: the
    // whole test pattern under the colour test, and divided by the overscan
    // while the group warp is on.
    float pa = 1.0f, pb = 1.0f, pe = 0.0f, pf = 0.0f;
    bool measuredMesh = false;
    std::vector<MapPoint> outline;  // viewport `index`'s points, scaled by the overscan under the group warp
};

struct BlendSurroundPlan {
    int32_t cols = 1, rows = 1;
    float overlap = 0.0f;
    float cellW = 1.0f, cellH = 1.0f;
    float outW = 1920.0f, outH = 1080.0f;
    float vpW = 1920.0f, vpH = 1080.0f;
    float aspect = 16.0f / 9.0f;
    SourceTransform group;   // sx, sy, ox, oy, rot of the group picture
    bool groupWarp = false;  // blend-set corners edited: the group mesh carries every cell
    float overscan = 1.0f;   // k: 1.12 with the group warp, else 1
    bool colourTest = false;
    std::vector<BlendCellPlan> cells;
};

// The plan for the blend group's output channel. compositeMade: the group
// picture was composed into its layer this turn (its transform is then the
// identity). colourTest: the panel's colour test replaces the picture by the
// test pattern in every cell.
BlendSurroundPlan PlanBlendSurround(const Channel& output, bool compositeMade, bool colourTest);

// The gains of a cell's colour record: temperature warms red and cools blue
// by 0.3 per unit, tint takes 0.22 of green per unit; none below 0.
ColourParams BlendCellColour(const BlendVpColor& c);

// A cell-local point (lx, ly) carried through viewport vp's measured mesh
// (bilinear within the mesh's cells); unchanged without a usable mesh.
WarpPoint MapThroughViewportMesh(const BlendViewport& vp, float lx, float ly, bool calibInvalid);

struct BlendMarker {
    PixelRect viewport;
    float x = 0.0f, y = 0.0f;
    bool selected = false;
};

// The crosshairs of the blend group's edited list, each with the part of the
// output it is drawn in: the active blend composition window's map points
// (activeWindow, null when none), else the selected viewport's points mapped
// through its mesh, else the blend-set corners; group points are placed in
// the cell that contains them.
std::vector<BlendMarker> PlanBlendMarkers(const Channel& output, const Source* activeWindow);
