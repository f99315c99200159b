#include "app/blend_plan.h"

#include <algorithm>
#include <cmath>

#include "render/blend_setup.h"
#include "render/source_transform.h"

namespace {

int32_t GroupCols() { return std::max(1, g_app.blendCols); }
int32_t GroupRows() { return std::max(1, g_app.blendRows); }

bool ValidViewport(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_app.blendViewports.size();
}

// The integer part of a grid coordinate, limited to 0..count - 1 (NaN: 0).
int32_t CellOf(float g, int32_t count) {
    if (!(g >= 1.0f)) return 0;
    if (g >= static_cast<float>(count)) return count - 1;
    return static_cast<int32_t>(g);
}

}  // namespace

float ClampBlendOverlap(float overlap) {
    if (!(overlap > 0.0f)) return 0.0f;  // also NaN
    return std::min(overlap, kBlendOverlapMax);
}

ColourParams BlendCellColour(const BlendVpColor& c) {
    const RgbGains gains = TemperatureTintGains(c);
    return {gains.r, gains.g, gains.b, c.br, c.gm, c.on};
}

BlendSurroundPlan PlanBlendSurround(const Channel& output, bool compositeMade, bool colourTest) {
    BlendSurroundPlan plan;
    const int32_t cols = GroupCols(), rows = GroupRows();
    const float ov = ClampBlendOverlap(g_app.blendOverlap);
    plan.cols = cols;
    plan.rows = rows;
    plan.overlap = ov;
    plan.cellW = 1.0f / (static_cast<float>(cols) - static_cast<float>(cols - 1) * ov);
    plan.cellH = 1.0f / (static_cast<float>(rows) - static_cast<float>(rows - 1) * ov);
    const LayerSize out = MonitorSizeOrDefault(output.outputMonitor);
    plan.outW = static_cast<float>(out.width);
    plan.outH = static_cast<float>(out.height);
    plan.vpW = plan.outW / static_cast<float>(cols);
    plan.vpH = plan.outH / static_cast<float>(rows);
    plan.aspect = plan.outH > 0.0f ? plan.outW / plan.outH : kDefaultAspect;
    plan.colourTest = colourTest;

    if (!compositeMade && !g_app.blendSources.empty()) {
        const Source& s = g_app.blendSources[0];
        plan.group.scaleX = EffectiveSourceScale(s.scaleX);
        plan.group.scaleY = EffectiveSourceScale(s.scaleY);
        plan.group.offX = s.offX;
        plan.group.offY = s.offY;
        plan.group.rotDeg = s.rot;
    }
    plan.group.aspect = plan.aspect;
    plan.groupWarp = g_app.blendSetCorners.size() >= 4 && !SetCornersAreDefault();
    plan.overscan = plan.groupWarp ? kGroupWarpOverscan : 1.0f;

    const bool measuredOk = !g_app.calibInvalidada;
    const size_t count = std::min(g_app.blendViewports.size(), static_cast<size_t>(cols) * static_cast<size_t>(rows));
    plan.cells.resize(count);
    for (size_t n = 0; n < count; ++n) {
        BlendCellPlan& c = plan.cells[n];
        const int32_t i = static_cast<int32_t>(n);
        c.index = i;
        c.col = i % cols;
        c.row = i / cols;
        c.viewport = {static_cast<float>(c.col) * plan.vpW, static_cast<float>(c.row) * plan.vpH, plan.vpW, plan.vpH};
        c.srcCol = g_app.blendReverseX ? cols - 1 - c.col : c.col;
        c.record = c.row * cols + c.srcCol;
        const bool recordOk = ValidViewport(c.record) && measuredOk;
        const BlendViewport* rec = recordOk ? &g_app.blendViewports[static_cast<size_t>(c.record)] : nullptr;

        // Slice of the group picture.
        c.sliceStart = static_cast<float>(c.srcCol) * plan.cellW * (1.0f - ov);
        c.sliceWidth = plan.cellW;
        if (rec && rec->sliceEnd > rec->sliceStart && rec->sliceStart >= kSliceStartTolerance) {
            c.sliceStart = rec->sliceStart;
            c.sliceWidth = rec->sliceEnd - rec->sliceStart;
        }
        c.rowStart = static_cast<float>(c.row) * plan.cellH * (1.0f - ov);
        c.uScale = 1.0f / c.sliceWidth;
        c.uOff = -0.5f - (c.sliceStart - 0.5f) / c.sliceWidth;
        c.vScale = 1.0f / plan.cellH;
        c.vOff = -0.5f - (c.rowStart - 0.5f) / plan.cellH;
        c.sx = plan.group.scaleX * c.uScale;
        c.sy = plan.group.scaleY * c.vScale;
        c.ox = plan.group.offX * c.uScale + c.uOff;
        c.oy = plan.group.offY * c.vScale + c.vOff;

        // Soft edges towards the neighbours.
        const float fs = g_app.blendFeatherScale > 0.0f ? g_app.blendFeatherScale : 1.0f;
        const float base = std::min(kBlendFeatherLimit, ov * fs);
        float fL = base, fR = base;
        if (rec) {
            if (rec->featherLeft >= 0.0f) fL = rec->featherLeft * fs;
            if (rec->featherRight >= 0.0f) fR = rec->featherRight * fs;
        }
        BlendVpUnion seam;
        seam.l = seam.r = seam.t = seam.b = 1.0f;
        seam.gm = 0.0f;
        if (c.record >= 0 && static_cast<size_t>(c.record) < g_app.blendVpUnion.size())
            seam = g_app.blendVpUnion[static_cast<size_t>(c.record)];
        EdgeParams& e = c.edges;
        e.left = c.srcCol > 0 ? fL * seam.l : 0.0f;
        e.right = c.srcCol < cols - 1 ? fR * seam.r : 0.0f;
        e.top = c.row > 0 ? base * seam.t : 0.0f;
        e.bottom = c.row < rows - 1 ? base * seam.b : 0.0f;
        ClampEdgeWidths(e.left, e.right);
        ClampEdgeWidths(e.top, e.bottom);
        e.gamma = seam.gm > 0.0f ? seam.gm : (output.blendGamma > 0.0f ? output.blendGamma : kDefaultBlendGamma);
        if (g_app.blendAvancado && rec) {
            if (e.left > 0.0f) e.skewLeft = rec->skew[0];
            if (e.right > 0.0f) e.skewRight = rec->skew[1];
        }

        // A cell without a colour record keeps the channel's own correction,
        // not the one an earlier cell set.
        if (c.record >= 0 && static_cast<size_t>(c.record) < g_app.blendVpColors.size()) {
            c.hasColour = true;
            c.colour = BlendCellColour(g_app.blendVpColors[static_cast<size_t>(c.record)]);
        } else {
            c.colour = {output.colGainR, output.colGainG, output.colGainB, output.colBrightness, output.colGamma,
                        output.colCorrEnabled};
        }

        // Outline and the picture transform it is drawn with.
        const BlendViewport& own = g_app.blendViewports[n];
        if (colourTest) {
            c.pa = 1.0f, c.pb = 1.0f, c.pe = 0.0f, c.pf = 0.0f;
        } else {
            c.pa = c.sx, c.pb = c.sy, c.pe = c.ox, c.pf = c.oy;
        }
        c.outline = own.points;
        if (plan.groupWarp) {
            for (MapPoint& p : c.outline) {
                p.x *= kGroupWarpOverscan;
                p.y *= kGroupWarpOverscan;
            }
            c.pa /= kGroupWarpOverscan;
            c.pb /= kGroupWarpOverscan;
            c.pe /= kGroupWarpOverscan;
            c.pf /= kGroupWarpOverscan;
        }
        c.measuredMesh = measuredOk && own.HasUsableMesh();
    }
    return plan;
}

WarpPoint MapThroughViewportMesh(const BlendViewport& vp, float lx, float ly, bool calibInvalid) {
    if (calibInvalid || !vp.HasUsableMesh()) return {lx, ly};
    const int32_t mc = vp.cols, mr = vp.rows;
    const float s = std::clamp((lx + 1.0f) / 2.0f, 0.0f, 1.0f);
    const float w = std::clamp((1.0f - ly) / 2.0f, 0.0f, 1.0f);
    const float fx = static_cast<float>(mc - 1) * s, fy = static_cast<float>(mr - 1) * w;
    const int32_t ix = std::clamp(static_cast<int32_t>(fx), 0, mc - 2);
    const int32_t iy = std::clamp(static_cast<int32_t>(fy), 0, mr - 2);
    const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
    auto at = [&](int32_t c, int32_t r) -> const MapPoint& { return vp.mesh[static_cast<size_t>(r * mc + c)]; };
    const MapPoint &p00 = at(ix, iy), &p10 = at(ix + 1, iy), &p01 = at(ix, iy + 1), &p11 = at(ix + 1, iy + 1);
    const float x = (p00.x * (1 - tx) + p10.x * tx) * (1 - ty) + (p01.x * (1 - tx) + p11.x * tx) * ty;
    const float y = (p00.y * (1 - tx) + p10.y * tx) * (1 - ty) + (p01.y * (1 - tx) + p11.y * tx) * ty;
    return {x, y};
}

std::vector<BlendMarker> PlanBlendMarkers(const Channel& output, const Source* activeWindow) {
    std::vector<BlendMarker> markers;
    const int32_t cols = GroupCols(), rows = GroupRows();
    const LayerSize out = MonitorSizeOrDefault(output.outputMonitor);
    const float cw = static_cast<float>(out.width) / static_cast<float>(cols);
    const float chh = static_cast<float>(out.height) / static_cast<float>(rows);
    const bool calib = g_app.calibInvalidada;

    auto placeInCell = [&](const std::vector<MapPoint>& pts) {
        for (size_t j = 0; j < pts.size(); ++j) {
            const float gx = (pts[j].x + 1.0f) / 2.0f * static_cast<float>(cols);
            const float gy = (1.0f - pts[j].y) / 2.0f * static_cast<float>(rows);
            const int32_t col = CellOf(gx, cols);
            const int32_t row = CellOf(gy, rows);
            WarpPoint p{2.0f * (gx - static_cast<float>(col)) - 1.0f, 1.0f - 2.0f * (gy - static_cast<float>(row))};
            const int32_t v = row * cols + col;
            if (ValidViewport(v)) p = MapThroughViewportMesh(g_app.blendViewports[static_cast<size_t>(v)], p.x, p.y, calib);
            BlendMarker m;
            m.viewport = {static_cast<float>(col) * cw, static_cast<float>(row) * chh, cw, chh};
            m.x = p.x;
            m.y = p.y;
            m.selected = static_cast<int64_t>(j) == g_app.selectedPoint;
            markers.push_back(m);
        }
    };

    if (activeWindow) {
        placeInCell(activeWindow->mapPts);
    } else if (selectedBlendViewport >= 0) {
        if (!ValidViewport(selectedBlendViewport)) return markers;
        const int32_t v = selectedBlendViewport;
        const BlendViewport& vp = g_app.blendViewports[static_cast<size_t>(v)];
        const PixelRect cell{static_cast<float>(v % cols) * cw, static_cast<float>(v / cols) * chh, cw, chh};
        for (size_t j = 0; j < vp.points.size(); ++j) {
            const WarpPoint p = MapThroughViewportMesh(vp, vp.points[j].x, vp.points[j].y, calib);
            markers.push_back({cell, p.x, p.y, static_cast<int64_t>(j) == g_app.selectedPoint});
        }
    } else {
        placeInCell(g_app.blendSetCorners);
    }
    return markers;
}
