// Mesh builders of the blend group: the grid mesh over a viewport's measured
// points and the two passes that carry a cell's points through the group's
// overall warp and the cell's own corners.
#include <algorithm>
#include <cmath>

#include "render/warp.h"

namespace {

float Clamp(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;  // also NaN
    return v > hi ? hi : v;
}

// floor(v) limited to lo..hi, NaN counting as lo.
int ClampedFloor(float v, int lo, int hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return std::clamp(static_cast<int>(std::floor(v)), lo, hi);
}

struct Quad4 {
    WarpPoint tl, tr, br, bl;
};

// The first four points (top-left, top-right, bottom-right, bottom-left), or
// the default quad when there are fewer.
Quad4 CornersOf(const std::vector<MapPoint>& pts) {
    if (pts.size() < 4) return {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    return {{pts[0].x, pts[0].y}, {pts[1].x, pts[1].y}, {pts[2].x, pts[2].y}, {pts[3].x, pts[3].y}};
}

WarpPoint Bilinear(const Quad4& q, float s, float t) {
    const float topX = q.tl.x + (q.tr.x - q.tl.x) * s, topY = q.tl.y + (q.tr.y - q.tl.y) * s;
    const float botX = q.bl.x + (q.br.x - q.bl.x) * s, botY = q.bl.y + (q.br.y - q.bl.y) * s;
    return {topX + (botX - topX) * t, topY + (botY - topY) * t};
}

bool HasGroupMesh(const BlendGroupContext& ctx) {
    return ctx.groupWarp && ctx.groupMesh != nullptr && ctx.groupMesh->size() >= kWarpMeshPoints;
}

}  // namespace

WarpPoint SampleWarpMesh(const std::vector<WarpVert>& mesh, float gx, float gy) {
    if (mesh.size() < kWarpMeshPoints) return {0.0f, 0.0f};
    gx = Clamp(gx, 0.0f, 64.0f);
    gy = Clamp(gy, 0.0f, 64.0f);
    const int cx = std::min(static_cast<int>(gx), kWarpMeshCells - 1);
    const int cy = std::min(static_cast<int>(gy), kWarpMeshCells - 1);
    // Fraction against the clamped cell: at 64 it is 1, the last column/row.
    const float fx = gx - static_cast<float>(cx);
    const float fy = gy - static_cast<float>(cy);
    const WarpVert& p00 = mesh[static_cast<size_t>(cy) * kWarpMeshSide + cx];
    const WarpVert& p10 = mesh[static_cast<size_t>(cy) * kWarpMeshSide + cx + 1];
    const WarpVert& p01 = mesh[static_cast<size_t>(cy + 1) * kWarpMeshSide + cx];
    const WarpVert& p11 = mesh[static_cast<size_t>(cy + 1) * kWarpMeshSide + cx + 1];
    const float topX = p00.x + (p10.x - p00.x) * fx, topY = p00.y + (p10.y - p00.y) * fx;
    const float botX = p01.x + (p11.x - p01.x) * fx, botY = p01.y + (p11.y - p01.y) * fx;
    return {topX + (botX - topX) * fy, topY + (botY - topY) * fy};
}

bool BuildGridMesh(const BlendViewport& vp, std::vector<WarpVert>& outPoints, std::vector<uint32_t>& outIndices,
                   bool textureIsGrid, float scaleX, float scaleY, float offX, float offY, float rotDeg,
                   float aspect) {
    outPoints.clear();
    outIndices.clear();
    if (vp.cols < 2 || vp.rows < 2) return false;
    const size_t cols = static_cast<size_t>(vp.cols), rows = static_cast<size_t>(vp.rows);
    if (vp.mesh.size() < cols * rows) return false;

    const PreparedSourceTransform pt =
        PrepareSourceTransform(SourceTransform{scaleX, scaleY, offX, offY, rotDeg, aspect});

    outPoints.reserve(cols * rows);
    outIndices.reserve((cols - 1) * (rows - 1) * 6);
    for (size_t r = 0; r < rows; ++r) {
        const float ty = static_cast<float>(r) / static_cast<float>(rows - 1);
        for (size_t c = 0; c < cols; ++c) {
            const float tx = static_cast<float>(c) / static_cast<float>(cols - 1);
            const MapPoint& m = vp.mesh[r * cols + c];
            TexCoord uv{tx, ty};
            if (!textureIsGrid) uv = SourceTexCoordScaleFirst(tx - 0.5f, ty - 0.5f, pt);
            outPoints.push_back({m.x, m.y, 0.0f, uv.u, uv.v, tx, ty});
        }
    }
    AppendGridIndices(vp.cols, vp.rows, outIndices);
    return true;
}

void BuildBlendMesh(const BlendGroupContext& ctx, const BlendViewport& vp, std::vector<WarpVert>& points,
                    int cellCol, int cellRow, const std::vector<MapPoint>& cornerPoints, BlendMeshWork* work) {
    if (vp.cols < 2 || vp.rows < 2) return;
    const size_t cols = static_cast<size_t>(vp.cols), rows = static_cast<size_t>(vp.rows);
    // The mesh pass reads the viewport's own points: both lists must hold the grid.
    if (points.size() < cols * rows || vp.mesh.size() < cols * rows) return;

    const Quad4 q = CornersOf(cornerPoints);
    bool anyCurve = false;
    for (const MapPoint& p : cornerPoints)
        if (std::fabs(p.c) > 0.0001f) anyCurve = true;
    const Quad4 dq = CornersOf({});
    auto near = [](WarpPoint a, WarpPoint b) {
        return std::fabs(a.x - b.x) <= 0.0001f && std::fabs(a.y - b.y) <= 0.0001f;
    };
    const bool defaultCorners = cornerPoints.size() <= 4 && !anyCurve && near(q.tl, dq.tl) && near(q.tr, dq.tr) &&
                                near(q.br, dq.br) && near(q.bl, dq.bl);
    const bool groupPass = HasGroupMesh(ctx);
    if (defaultCorners && !groupPass) return;

    static BlendMeshWork ownWork;
    BlendMeshWork& w = work ? *work : ownWork;
    bool curvedUsable = false;
    if (cornerPoints.size() >= 5 || anyCurve) {
        BuildCurvedWarpMesh(cornerPoints, w.points, w.indices, false, false, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                            nullptr);
        curvedUsable = w.points.size() >= kWarpMeshPoints;
    }

    const float columns = static_cast<float>(std::max(ctx.cols, 1));
    const float rowsG = static_cast<float>(std::max(ctx.rows, 1));
    const float cx = static_cast<float>(cellCol), cy = static_cast<float>(cellRow);
    const int maxCol = vp.cols - 2, maxRow = vp.rows - 2;
    for (size_t k = 0; k < points.size(); ++k) {
        float s = static_cast<float>(k % cols) / static_cast<float>(cols - 1);
        float t = static_cast<float>(k / cols) / static_cast<float>(rows - 1);
        if (groupPass) {
            const WarpPoint g = SampleWarpMesh(*ctx.groupMesh, Clamp((cx + s) / columns * 64.0f, 0.0f, 64.0f),
                                               Clamp((cy + t) / rowsG * 64.0f, 0.0f, 64.0f));
            s = (g.x + 1.0f) * 0.5f * columns - cx;
            t = (1.0f - g.y) * 0.5f * rowsG - cy;
        }
        const WarpPoint c = curvedUsable
                                ? SampleWarpMesh(w.points, Clamp(64.0f * s, 0.0f, 64.0f), Clamp(64.0f * t, 0.0f, 64.0f))
                                : Bilinear(q, s, t);
        s = (c.x + 1.0f) * 0.5f;
        t = (1.0f - c.y) * 0.5f;

        const float x = static_cast<float>(cols - 1) * s;
        const float y = static_cast<float>(rows - 1) * t;
        const int ic = ClampedFloor(x, 0, maxCol);
        const int ir = ClampedFloor(y, 0, maxRow);
        const float fx = x - static_cast<float>(ic);
        const float fy = y - static_cast<float>(ir);
        const size_t base = static_cast<size_t>(ir) * cols + static_cast<size_t>(ic);
        const MapPoint& p00 = vp.mesh[base];
        const MapPoint& p10 = vp.mesh[base + 1];
        const MapPoint& p01 = vp.mesh[base + cols];
        const MapPoint& p11 = vp.mesh[base + cols + 1];
        const float topX = p00.x + (p10.x - p00.x) * fx, topY = p00.y + (p10.y - p00.y) * fx;
        const float botX = p01.x + (p11.x - p01.x) * fx, botY = p01.y + (p11.y - p01.y) * fx;
        points[k].x = topX + (botX - topX) * fy;
        points[k].y = topY + (botY - topY) * fy;
    }
}

void BuildWarpMeshFromCorners(const BlendGroupContext& ctx, std::vector<WarpVert>& points, int cellCol,
                              int cellRow, const std::vector<MapPoint>& cornerPoints) {
    if (!HasGroupMesh(ctx) || points.size() < kWarpMeshPoints) return;
    const Quad4 q = CornersOf(cornerPoints);
    const float columns = static_cast<float>(std::max(ctx.cols, 1));
    const float rowsG = static_cast<float>(std::max(ctx.rows, 1));
    const float cx = static_cast<float>(cellCol), cy = static_cast<float>(cellRow);
    for (int j = 0; j < kWarpMeshSide; ++j) {
        const float b = (static_cast<float>(j) / 64.0f - 0.5f) * ctx.scale + 0.5f;
        for (int i = 0; i < kWarpMeshSide; ++i) {
            const float a = (static_cast<float>(i) / 64.0f - 0.5f) * ctx.scale + 0.5f;
            const WarpPoint g = SampleWarpMesh(*ctx.groupMesh, Clamp((a + cx) / columns * 64.0f, 0.0f, 64.0f),
                                               Clamp((b + cy) / rowsG * 64.0f, 0.0f, 64.0f));
            const float s = (g.x + 1.0f) * 0.5f * columns - cx;
            const float t = (1.0f - g.y) * 0.5f * rowsG - cy;
            const WarpPoint p = Bilinear(q, s, t);
            WarpVert& v = points[static_cast<size_t>(j) * kWarpMeshSide + i];
            v.x = p.x;
            v.y = p.y;
        }
    }
}

void RotateMeshTexCoords(std::vector<WarpVert>& points, float rotDeg, float aspect) {
    if (rotDeg == 0.0f) return;
    SourceTransform st;
    st.rotDeg = rotDeg;
    st.aspect = aspect;
    const PreparedSourceTransform turn = PrepareSourceTransform(st);
    for (WarpVert& v : points) {
        const TexCoord uv = SourceTexCoord(v.u - 0.5f, v.v - 0.5f, turn);
        v.u = uv.u;
        v.v = uv.v;
    }
}
