#include "render/warp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kCornerSrc[8] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};

void WriteMatrix(const double h[8], float out[16]) {
    float f[8];
    bool finite = true;
    for (int i = 0; i < 8; ++i) {
        f[i] = static_cast<float>(h[i]);
        if (!std::isfinite(f[i])) finite = false;
    }
    if (!finite) {
        // A nearly degenerate quad can solve to values beyond float range;
        // such a warp cannot be drawn, so it falls back to the plain quad.
        const float identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        std::copy(identity, identity + 8, f);
    }
    const float m[16] = {f[0], f[1], 0.0f, f[2], f[3], f[4], 0.0f, f[5],
                         0.0f, 0.0f, 1.0f, 0.0f, f[6], f[7], 0.0f, 1.0f};
    std::copy(m, m + 16, out);
}

}  // namespace

void SolveHomography(const float src[8], const float dst[8], double h[8]) {
    double a[8][9];
    for (int k = 0; k < 4; ++k) {
        const double X = src[2 * k], Y = src[2 * k + 1];
        const double x = dst[2 * k], y = dst[2 * k + 1];
        double* r0 = a[2 * k];
        double* r1 = a[2 * k + 1];
        const double row0[9] = {X, Y, 1, 0, 0, 0, -x * X, -x * Y, x};
        const double row1[9] = {0, 0, 0, X, Y, 1, -y * X, -y * Y, y};
        std::copy(row0, row0 + 9, r0);
        std::copy(row1, row1 + 9, r1);
    }
    for (int col = 0; col < 8; ++col) {
        int best = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
        if (best != col)
            for (int c = 0; c < 9; ++c) std::swap(a[col][c], a[best][c]);
        const double pivot = a[col][col];
        if (!(std::fabs(pivot) > 1e-9)) continue;
        for (int c = 0; c < 9; ++c) a[col][c] /= pivot;
        for (int r = 0; r < 8; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            if (f == 0.0) continue;
            for (int c = 0; c < 9; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int i = 0; i < 8; ++i) h[i] = std::isfinite(a[i][8]) ? a[i][8] : 0.0;
}

float* ComputeCornerPinMatrix(float out[16], const float corners[8]) {
    double h[8];
    SolveHomography(kCornerSrc, corners, h);
    WriteMatrix(h, out);
    return out;
}

float* ComputeInverseCornerPinMatrix(float out[16], const float corners[8]) {
    double h[8];
    SolveHomography(corners, kCornerSrc, h);
    WriteMatrix(h, out);
    return out;
}

WarpMatrix CornerPinFromQuad(const std::vector<MapPoint>& quad) {
    WarpMatrix m;
    if (quad.size() < 4) return m;  // the default quad: identity
    const float c[8] = {quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[3].x, quad[3].y, quad[2].x, quad[2].y};
    ComputeCornerPinMatrix(m.m, c);
    return m;
}

WarpPoint ApplyWarpMatrix(const float m[16], float x, float y) {
    float w = m[12] * x + m[13] * y + m[15];
    if (std::fabs(w) < 1e-6f) w = 1.0f;
    return {(m[0] * x + m[1] * y + m[3]) / w, (m[4] * x + m[5] * y + m[7]) / w};
}

// ---------------------------------------------------------------------------

void SortEdgeKeysByT(EdgeKey* begin, EdgeKey* end) {
    std::sort(begin, end, [](const EdgeKey& a, const EdgeKey& b) { return a.t < b.t; });
}

void SortEdgeKeysByT(std::vector<EdgeKey>& keys) { SortEdgeKeysByT(keys.data(), keys.data() + keys.size()); }

namespace {

constexpr double kPi = 3.14159265358979323846;

double WrapAngle(double a) {
    while (a > kPi) a -= 2.0 * kPi;
    while (a < -kPi) a += 2.0 * kPi;
    return a;
}

}  // namespace

WarpPoint EvalEdgeCurve(const EdgeKey* keys, size_t count, float t, bool curveFromEnd, float centroidX,
                        float centroidY) {
    if (count == 0) return {0.0f, 0.0f};
    if (count == 1) return {keys[0].x, keys[0].y};
    if (!(t >= 0.0f)) t = 0.0f;  // also NaN
    if (t > 1.0f) t = 1.0f;
    if (t <= keys[0].t) return {keys[0].x, keys[0].y};
    if (t >= keys[count - 1].t) return {keys[count - 1].x, keys[count - 1].y};

    size_t i = 0;
    while (i + 1 < count && !(keys[i].t <= t && t <= keys[i + 1].t)) ++i;
    if (i + 1 >= count) return {keys[count - 1].x, keys[count - 1].y};
    const EdgeKey& A = keys[i];
    const EdgeKey& B = keys[i + 1];
    const float span = B.t - A.t;
    const float f = span > 1e-6f ? (t - A.t) / span : 0.0f;
    const WarpPoint S{A.x + f * (B.x - A.x), A.y + f * (B.y - A.y)};

    const float c = curveFromEnd ? B.c : A.c;
    if (c == 0.0f) return S;

    const double dx = static_cast<double>(B.x) - A.x;
    const double dy = static_cast<double>(B.y) - A.y;
    const double L = std::sqrt(dx * dx + dy * dy);
    if (!(L > 1e-6)) return S;
    double nx = -dy / L, ny = dx / L;
    const double mx = 0.5 * (static_cast<double>(A.x) + B.x);
    const double my = 0.5 * (static_cast<double>(A.y) + B.y);
    if ((mx - centroidX) * nx + (my - centroidY) * ny < 0.0) {
        nx = -nx;
        ny = -ny;
    }

    const double h = std::fabs(static_cast<double>(c)) / 2.0;
    if (h > 1e-5) {
        const double sign = c > 0.0f ? 1.0 : -1.0;
        const double k = L / 2.0;
        const double r = (h * h + k * k) / (2.0 * h);
        const double cx = mx - sign * nx * (r - h);
        const double cy = my - sign * ny * (r - h);
        // Sweep from A through the arc's middle (the sagitta on the side the
        // sign asks) to B. Each half spans less than a half turn, so wrapping
        // the halves separately keeps the major arc when the sagitta exceeds
        // the half-chord.
        const double midX = mx + sign * nx * h;
        const double midY = my + sign * ny * h;
        const double aA = std::atan2(A.y - cy, A.x - cx);
        const double aM = std::atan2(midY - cy, midX - cx);
        const double aB = std::atan2(B.y - cy, B.x - cx);
        const double sweep = WrapAngle(aM - aA) + WrapAngle(aB - aM);
        const double phi = aA + f * sweep;
        return {static_cast<float>(cx + r * std::cos(phi)), static_cast<float>(cy + r * std::sin(phi))};
    }
    const double bump = std::sin(f * kPi) * (c / 2.0);
    return {static_cast<float>(S.x + bump * nx), static_cast<float>(S.y + bump * ny)};
}

WarpPoint EvalEdgeCurve(const std::vector<EdgeKey>& keys, float t, bool curveFromEnd, float centroidX,
                        float centroidY) {
    return EvalEdgeCurve(keys.data(), keys.size(), t, curveFromEnd, centroidX, centroidY);
}

void AppendGridIndices(int cols, int rows, std::vector<uint32_t>& outIndices) {
    if (cols < 2 || rows < 2) return;
    const uint32_t c = static_cast<uint32_t>(cols);
    for (uint32_t r = 0; r + 1 < static_cast<uint32_t>(rows); ++r) {
        for (uint32_t col = 0; col + 1 < c; ++col) {
            const uint32_t k = r * c + col;
            outIndices.push_back(k);
            outIndices.push_back(k + 1);
            outIndices.push_back(k + c);
            outIndices.push_back(k + 1);
            outIndices.push_back(k + c + 1);
            outIndices.push_back(k + c);
        }
    }
}

namespace {

// Per-thread key lists so that steady building allocates nothing.
struct EdgeLists {
    std::vector<EdgeKey> top, bottom, left, right;
};

}  // namespace

bool BuildCurvedWarpMesh(const std::vector<MapPoint>& points, std::vector<WarpVert>& outPoints,
                         std::vector<uint32_t>& outIndices, bool textureFromScreen, bool usePostMatrix,
                         float scaleX, float scaleY, float offX, float offY, float rotDeg, float aspect,
                         const float* postMatrix) {
    outPoints.clear();
    outIndices.clear();
    if (points.size() < 4) return false;

    // Corners: the points nearest to the four texture corners.
    const float cu[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float cv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    WarpPoint corner[4];
    for (int k = 0; k < 4; ++k) {
        float best = FLT_MAX;
        size_t bestIdx = 0;
        for (size_t p = 0; p < points.size(); ++p) {
            const float du = points[p].u - cu[k], dv = points[p].v - cv[k];
            const float d = du * du + dv * dv;
            if (d < best) {
                best = d;
                bestIdx = p;
            }
        }
        corner[k] = {points[bestIdx].x, points[bestIdx].y};
    }
    const WarpPoint TL = corner[0], TR = corner[1], BR = corner[2], BL = corner[3];

    static thread_local EdgeLists e;
    e.top.clear();
    e.bottom.clear();
    e.left.clear();
    e.right.clear();
    double sumX = 0.0, sumY = 0.0;
    for (const MapPoint& p : points) {
        const float m = std::min(std::min(p.u, 1.0f - p.u), std::min(p.v, 1.0f - p.v)) + 0.02f;
        if (p.v <= m) e.top.push_back({p.u, p.x, p.y, p.c});
        if (1.0f - p.v <= m) e.bottom.push_back({p.u, p.x, p.y, p.c});
        if (p.u <= m) e.left.push_back({p.v, p.x, p.y, p.c});
        if (1.0f - p.u <= m) e.right.push_back({p.v, p.x, p.y, p.c});
        sumX += p.x;
        sumY += p.y;
    }
    SortEdgeKeysByT(e.top);
    SortEdgeKeysByT(e.bottom);
    SortEdgeKeysByT(e.left);
    SortEdgeKeysByT(e.right);
    if (e.top.empty()) e.top = {{0.0f, TL.x, TL.y, 0.0f}, {1.0f, TR.x, TR.y, 0.0f}};
    if (e.bottom.empty()) e.bottom = {{0.0f, BL.x, BL.y, 0.0f}, {1.0f, BR.x, BR.y, 0.0f}};
    if (e.left.empty()) e.left = {{0.0f, TL.x, TL.y, 0.0f}, {1.0f, BL.x, BL.y, 0.0f}};
    if (e.right.empty()) e.right = {{0.0f, TR.x, TR.y, 0.0f}, {1.0f, BR.x, BR.y, 0.0f}};

    const bool post = usePostMatrix && postMatrix != nullptr;
    const bool perspective = !textureFromScreen && !usePostMatrix;
    float H[16];
    if (perspective) {
        const float c8[8] = {TL.x, TL.y, TR.x, TR.y, BL.x, BL.y, BR.x, BR.y};
        ComputeCornerPinMatrix(H, c8);
    }
    const float centX = static_cast<float>(sumX / static_cast<double>(points.size()));
    const float centY = static_cast<float>(sumY / static_cast<double>(points.size()));

    // Every edge point depends on one grid coordinate only: evaluate the four
    // edges once per step instead of once per mesh point.
    WarpPoint T[kWarpMeshSide], B[kWarpMeshSide], Lf[kWarpMeshSide], R[kWarpMeshSide];
    for (int n = 0; n < kWarpMeshSide; ++n) {
        const float a = static_cast<float>(n) * 0.015625f;
        T[n] = EvalEdgeCurve(e.top, a, false, centX, centY);
        B[n] = EvalEdgeCurve(e.bottom, a, true, centX, centY);
        Lf[n] = EvalEdgeCurve(e.left, a, true, centX, centY);
        R[n] = EvalEdgeCurve(e.right, a, false, centX, centY);
    }

    const PreparedSourceTransform pt =
        PrepareSourceTransform(SourceTransform{scaleX, scaleY, offX, offY, rotDeg, aspect});

    outPoints.reserve(kWarpMeshPoints);
    outIndices.reserve(kWarpMeshIndices);
    for (int j = 0; j < kWarpMeshSide; ++j) {
        const float t = static_cast<float>(j) * 0.015625f;
        for (int i = 0; i < kWarpMeshSide; ++i) {
            const float s = static_cast<float>(i) * 0.015625f;
            const float qx = (1 - s) * (1 - t) * TL.x + s * (1 - t) * TR.x + (1 - s) * t * BL.x + s * t * BR.x;
            const float qy = (1 - s) * (1 - t) * TL.y + s * (1 - t) * TR.y + (1 - s) * t * BL.y + s * t * BR.y;
            float px = (1 - t) * T[i].x + t * B[i].x + (1 - s) * Lf[j].x + s * R[j].x - qx;
            float py = (1 - t) * T[i].y + t * B[i].y + (1 - s) * Lf[j].y + s * R[j].y - qy;
            if (perspective) {
                const WarpPoint hp = ApplyWarpMatrix(H, 2.0f * s - 1.0f, 1.0f - 2.0f * t);
                px = px - qx + hp.x;
                py = py - qy + hp.y;
            }
            if (post) {
                const float* m = postMatrix;
                float w = m[12] * px + m[13] * py + m[15];
                if (std::fabs(w) < 1e-5f) w = 1.0f;
                const float nx = (m[0] * px + m[1] * py + m[3]) / w;
                const float ny = (m[4] * px + m[5] * py + m[7]) / w;
                px = nx;
                py = ny;
            }
            float ccx, ccy;
            if (textureFromScreen || post) {
                ccx = (px + 1.0f) * 0.5f - 0.5f;
                ccy = (1.0f - py) * 0.5f - 0.5f;
            } else {
                ccx = s - 0.5f;
                ccy = t - 0.5f;
            }
            const TexCoord uv = SourceTexCoord(ccx, ccy, pt);
            outPoints.push_back({px, py, 0.0f, uv.u, uv.v, s, t});
        }
    }
    AppendGridIndices(kWarpMeshSide, kWarpMeshSide, outIndices);
    return true;
}

bool BuildCurvedWarpMesh(const std::vector<MapPoint>& points, std::vector<WarpVert>& outPoints,
                         std::vector<uint32_t>& outIndices, bool textureFromScreen, const SourceTransform& t) {
    return BuildCurvedWarpMesh(points, outPoints, outIndices, textureFromScreen, false, t.scaleX, t.scaleY, t.offX,
                               t.offY, t.rotDeg, t.aspect, nullptr);
}
