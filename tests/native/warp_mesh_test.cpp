#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/warp.h"

namespace {

std::vector<MapPoint> Quad(float tlx, float tly, float trx, float try_, float brx, float bry, float blx, float bly) {
    return {{tlx, tly, 0, 0, 0}, {trx, try_, 1, 0, 0}, {brx, bry, 1, 1, 0}, {blx, bly, 0, 1, 0}};
}

std::vector<MapPoint> DefaultCorners() { return Quad(-1, 1, 1, 1, 1, -1, -1, -1); }

struct Mesh {
    std::vector<WarpVert> pts;
    std::vector<uint32_t> idx;
};

Mesh Build(const std::vector<MapPoint>& points, bool fromScreen = false, SourceTransform t = {}) {
    Mesh m;
    BuildCurvedWarpMesh(points, m.pts, m.idx, fromScreen, t);
    return m;
}

const WarpVert& At(const Mesh& m, int i, int j) { return m.pts[static_cast<size_t>(j) * 65 + i]; }

}  // namespace

TEST(CurvedWarpMesh, DefaultQuadIsTheRegularGrid) {
    const Mesh m = Build(DefaultCorners());
    ASSERT_EQ(m.pts.size(), kWarpMeshPoints);
    ASSERT_EQ(m.idx.size(), kWarpMeshIndices);
    for (int j = 0; j <= 64; ++j) {
        for (int i = 0; i <= 64; ++i) {
            const WarpVert& v = At(m, i, j);
            ASSERT_NEAR(v.x, 2.0f * i / 64 - 1, 1e-5f) << i << "," << j;
            ASSERT_NEAR(v.y, 1 - 2.0f * j / 64, 1e-5f) << i << "," << j;
            ASSERT_EQ(v.z, 0.0f);
            ASSERT_NEAR(v.u, i / 64.0f, 1e-6f);
            ASSERT_NEAR(v.v, j / 64.0f, 1e-6f);
            ASSERT_EQ(v.qx, i / 64.0f);
            ASSERT_EQ(v.qy, j / 64.0f);
        }
    }
    // Two triangles per cell, cells row by row.
    const std::vector<uint32_t> firstCell = {0, 1, 65, 1, 66, 65};
    EXPECT_TRUE(std::equal(firstCell.begin(), firstCell.end(), m.idx.begin()));
    const std::vector<uint32_t> lastCell = {4158, 4159, 4223, 4159, 4224, 4223};
    EXPECT_TRUE(std::equal(lastCell.begin(), lastCell.end(), m.idx.end() - 6));
    EXPECT_EQ(*std::max_element(m.idx.begin(), m.idx.end()), 4224u);
}

TEST(CurvedWarpMesh, StraightEdgesFollowTheCornerPin) {
    const std::vector<std::vector<MapPoint>> quads = {
        Quad(-0.6f, 0.9f, 0.6f, 0.9f, 1.0f, -0.8f, -1.0f, -0.8f),
        Quad(-0.9f, 0.7f, 0.8f, 0.95f, 0.95f, -0.9f, -0.7f, -0.6f),
        // Extra straight border points (midpoints of edges) change nothing.
        [] {
            auto q = Quad(-0.9f, 0.7f, 0.8f, 0.95f, 0.95f, -0.9f, -0.7f, -0.6f);
            q.push_back({-0.05f, 0.825f, 0.5f, 0.0f, 0.0f});
            return q;
        }(),
    };
    for (size_t n = 0; n < quads.size(); ++n) {
        SCOPED_TRACE(n);
        const auto& q = quads[n];
        const Mesh m = Build(q);
        ASSERT_EQ(m.pts.size(), kWarpMeshPoints);
        const WarpMatrix h = CornerPinFromQuad(q);
        // Corner points equal the pin's corners.
        EXPECT_NEAR(At(m, 0, 0).x, q[0].x, 1e-6f);
        EXPECT_NEAR(At(m, 0, 0).y, q[0].y, 1e-6f);
        EXPECT_NEAR(At(m, 64, 0).x, q[1].x, 1e-6f);
        EXPECT_NEAR(At(m, 64, 0).y, q[1].y, 1e-6f);
        EXPECT_NEAR(At(m, 64, 64).x, q[2].x, 1e-6f);
        EXPECT_NEAR(At(m, 64, 64).y, q[2].y, 1e-6f);
        EXPECT_NEAR(At(m, 0, 64).x, q[3].x, 1e-6f);
        EXPECT_NEAR(At(m, 0, 64).y, q[3].y, 1e-6f);
        if (n == 2) continue;  // the midpoint of a projective edge is not its pin image
        for (int j = 0; j <= 64; ++j) {
            for (int i = 0; i <= 64; ++i) {
                const WarpPoint p = ApplyWarpMatrix(h.m, 2.0f * i / 64 - 1, 1 - 2.0f * j / 64);
                ASSERT_NEAR(At(m, i, j).x, p.x, 2e-5f) << i << "," << j;
                ASSERT_NEAR(At(m, i, j).y, p.y, 2e-5f) << i << "," << j;
            }
        }
    }
}

TEST(CurvedWarpMesh, CurvedCornersStillMeetThePin) {
    auto q = Quad(-0.8f, 0.8f, 0.9f, 0.7f, 0.8f, -0.9f, -0.7f, -0.8f);
    q[0].c = 0.4f;
    q[1].c = -0.3f;
    q[2].c = 1.5f;
    q[3].c = -2.0f;
    const Mesh m = Build(q);
    const int corner[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(At(m, corner[k][0], corner[k][1]).x, q[k].x, 1e-5f) << k;
        EXPECT_NEAR(At(m, corner[k][0], corner[k][1]).y, q[k].y, 1e-5f) << k;
    }
    for (const WarpVert& v : m.pts) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// The top edge of the default quad bent by the top-left point's curve: its
// middle sits at the sagitta c / 2 above (c > 0) or below (c < 0) the chord,
// for bends smaller and larger than the half-chord (1) alike.
TEST(CurvedWarpMesh, CurvedEdgePassesThroughItsSagitta) {
    for (float c : {0.00001f, -0.00001f, 0.05f, 0.2f, -0.2f, 1.0f, -1.0f, 1.9f, 2.0f, 2.5f, 3.0f, -3.0f, 6.0f,
                    -6.0f}) {
        SCOPED_TRACE(c);
        auto q = DefaultCorners();
        q[0].c = c;
        const Mesh m = Build(q);
        ASSERT_EQ(m.pts.size(), kWarpMeshPoints);
        EXPECT_NEAR(At(m, 32, 0).x, 0.0f, 1e-5f);
        EXPECT_NEAR(At(m, 32, 0).y, 1.0f + c / 2, 1e-5f);
        // The whole edge lies on the asked side of the chord and ends at the corners.
        for (int i = 0; i <= 64; ++i) {
            const float y = At(m, i, 0).y;
            if (c > 0) ASSERT_GE(y, 1.0f - 1e-5f) << i;
            else ASSERT_LE(y, 1.0f + 1e-5f) << i;
        }
        EXPECT_NEAR(At(m, 0, 0).x, -1.0f, 1e-5f);
        EXPECT_NEAR(At(m, 64, 0).x, 1.0f, 1e-5f);
        // The left edge takes the bottom-left point's curve (0): straight.
        for (int j = 0; j <= 64; ++j) ASSERT_NEAR(At(m, 0, j).x, -1.0f, 1e-5f) << j;
        // Texture and quad-local coordinates stay the regular grid.
        EXPECT_NEAR(At(m, 32, 0).u, 0.5f, 1e-6f);
        EXPECT_EQ(At(m, 32, 0).qy, 0.0f);
    }
}

// Each corner's curve bends the border segment that leaves it clockwise on
// the screen (top-left -> top-right -> bottom-right -> bottom-left): its middle
// moves outward by c / 2 (inward for c < 0), beyond the half-chord too, and
// the other three edges stay straight.
TEST(CurvedWarpMesh, EachCornerBendsTheSegmentLeavingIt) {
    struct Edge {
        const char* name;
        int i, j;        // the edge's middle in the mesh
        float ox, oy;    // outward direction
    };
    const Edge edges[4] = {{"top", 32, 0, 0, 1}, {"right", 64, 32, 1, 0}, {"bottom", 32, 64, 0, -1},
                           {"left", 0, 32, -1, 0}};
    for (int corner = 0; corner < 4; ++corner) {
        for (float c : {0.2f, -0.2f, 3.0f, -3.0f}) {
            SCOPED_TRACE(testing::Message() << "corner " << corner << " c " << c);
            auto q = DefaultCorners();
            q[static_cast<size_t>(corner)].c = c;
            const Mesh m = Build(q);
            ASSERT_EQ(m.pts.size(), kWarpMeshPoints);
            for (int e = 0; e < 4; ++e) {
                const Edge& edge = edges[e];
                const float bend = e == corner ? c / 2 : 0.0f;
                const WarpVert& v = At(m, edge.i, edge.j);
                // The undisturbed middle is the edge's own midpoint: (0, 1), (1, 0), (0, -1), (-1, 0).
                EXPECT_NEAR(v.x, edge.ox * (1 + bend), 1e-5f) << edge.name;
                EXPECT_NEAR(v.y, edge.oy * (1 + bend), 1e-5f) << edge.name;
            }
        }
    }
}

TEST(EdgeCurve, ArcsAndBumps) {
    // A horizontal edge from (-1, 0) to (1, 0), centroid below it.
    std::vector<EdgeKey> keys = {{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}};
    struct Case {
        float c;
        bool fromEnd;
        float t, x, y;
    };
    const std::vector<Case> cases = {
        {0.0f, false, 0.5f, 0.0f, 0.0f},
        {0.4f, false, 0.5f, 0.0f, 0.2f},
        {-0.4f, false, 0.5f, 0.0f, -0.2f},
        {3.0f, false, 0.5f, 0.0f, 1.5f},    // beyond the half-chord: the major arc
        {-3.0f, false, 0.5f, 0.0f, -1.5f},
        {2.0f, false, 0.5f, 0.0f, 1.0f},    // exactly a half circle
        {2.0f, false, 0.25f, -std::sqrt(0.5f), std::sqrt(0.5f)},
        {0.4f, true, 0.5f, 0.0f, 0.0f},     // curve taken from the end key (0)
        {0.00001f, false, 0.5f, 0.0f, 0.000005f},  // sine bump
        {0.4f, false, 0.0f, -1.0f, 0.0f},
        {0.4f, false, 1.0f, 1.0f, 0.0f},
        {0.4f, false, -3.0f, -1.0f, 0.0f},  // t clamped
        {0.4f, false, 7.0f, 1.0f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "c " << k.c << " t " << k.t << " fromEnd " << k.fromEnd);
        keys[0].c = k.c;
        const WarpPoint p = EvalEdgeCurve(keys, k.t, k.fromEnd, 0.0f, -1.0f);
        EXPECT_NEAR(p.x, k.x, 1e-6f);
        EXPECT_NEAR(p.y, k.y, 1e-6f);
    }
    // The arc keeps its radius along a major sweep.
    keys[0].c = 3.0f;  // h = 1.5, r = (2.25 + 1) / 3, centre (0, 1.5 - r)
    const double r = 3.25 / 3.0, cy = 1.5 - r;
    for (float t = 0.05f; t < 1.0f; t += 0.1f) {
        const WarpPoint p = EvalEdgeCurve(keys, t, false, 0.0f, -1.0f);
        EXPECT_NEAR(std::hypot(p.x, p.y - cy), r, 1e-5) << t;
    }

    EXPECT_EQ(EvalEdgeCurve(nullptr, 0, 0.5f, false, 0, 0).x, 0.0f);
    const EdgeKey one{0.3f, 0.7f, -0.2f, 1.0f};
    const WarpPoint single = EvalEdgeCurve(&one, 1, 0.9f, false, 0, 0);
    EXPECT_EQ(single.x, 0.7f);
    EXPECT_EQ(single.y, -0.2f);
    // Coincident keys: straight, no NaN.
    const std::vector<EdgeKey> same = {{0.0f, 0.5f, 0.5f, 1.0f}, {1.0f, 0.5f, 0.5f, 1.0f}};
    const WarpPoint p = EvalEdgeCurve(same, 0.5f, false, 0, 0);
    EXPECT_EQ(p.x, 0.5f);
    EXPECT_EQ(p.y, 0.5f);
}

TEST(EdgeCurve, SortByT) {
    std::vector<EdgeKey> keys = {{0.7f, 1, 0, 0}, {0.1f, 2, 0, 0}, {1.0f, 3, 0, 0}, {0.0f, 4, 0, 0}, {0.5f, 5, 0, 0}};
    SortEdgeKeysByT(keys);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1].t, keys[i].t);
    EXPECT_EQ(keys.front().x, 4.0f);
    EXPECT_EQ(keys.back().x, 3.0f);
}

TEST(CurvedWarpMesh, EdgeMembershipOfInnerAndFarPoints) {
    // A point just inside the top edge (v = 0.02) joins the top edge, which
    // then runs through it.
    auto q = DefaultCorners();
    q.push_back({0.0f, 1.2f, 0.5f, 0.02f, 0.0f});
    Mesh m = Build(q);
    EXPECT_NEAR(At(m, 32, 0).y, 1.2f, 1e-5f);

    // No point within 0.02 of the top edge (the upper corners sit at v = 0.4
    // and join only the side edges): the top edge is the straight line
    // between the corner points.
    std::vector<MapPoint> far = {{-1, 0.5f, 0.0f, 0.4f, 0}, {1, 0.5f, 1.0f, 0.4f, 0}, {1, -1, 1, 1, 0},
                                 {-1, -1, 0, 1, 0}};
    m = Build(far);
    ASSERT_EQ(m.pts.size(), kWarpMeshPoints);
    for (int i = 0; i <= 64; ++i) ASSERT_NEAR(At(m, i, 0).y, 0.5f, 1e-5f) << i;
}

TEST(CurvedWarpMesh, TooFewPointsClearTheOutputs) {
    Mesh m = Build(DefaultCorners());
    ASSERT_FALSE(m.pts.empty());
    auto three = DefaultCorners();
    three.pop_back();
    EXPECT_FALSE(BuildCurvedWarpMesh(three, m.pts, m.idx, false, SourceTransform{}));
    EXPECT_TRUE(m.pts.empty());
    EXPECT_TRUE(m.idx.empty());
    EXPECT_FALSE(BuildCurvedWarpMesh({}, m.pts, m.idx, false, SourceTransform{}));
    EXPECT_TRUE(m.pts.empty());

    // The grid builder too.
    BlendViewport vp;
    vp.cols = 2;
    vp.rows = 2;
    vp.mesh = DefaultCorners();
    std::swap(vp.mesh[2], vp.mesh[3]);  // row by row: TL TR BL BR
    ASSERT_TRUE(BuildGridMesh(vp, m.pts, m.idx, true, 1, 1, 0, 0, 0, 1));
    ASSERT_EQ(m.pts.size(), 4u);
    vp.mesh.pop_back();
    EXPECT_FALSE(BuildGridMesh(vp, m.pts, m.idx, true, 1, 1, 0, 0, 0, 1));
    EXPECT_TRUE(m.pts.empty());
    EXPECT_TRUE(m.idx.empty());
}

TEST(CurvedWarpMesh, TextureCoordinatesCarryTheSourceTransform) {
    SourceTransform t;
    t.scaleX = 2.0f;
    t.scaleY = 0.5f;
    t.offX = 0.1f;
    t.offY = -0.2f;
    t.rotDeg = 30.0f;
    t.aspect = 16.0f / 9.0f;
    const Mesh m = Build(DefaultCorners(), false, t);
    // The mesh corners sample what the quad draw's corners sample.
    const auto quad = SourceQuadTexCoords(t);
    const int corner[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(At(m, corner[k][0], corner[k][1]).u, quad[k].u, 1e-6f) << k;
        EXPECT_NEAR(At(m, corner[k][0], corner[k][1]).v, quad[k].v, 1e-6f) << k;
    }

    // A zero scale draws as scale 1: finite and equal to the untouched mesh.
    SourceTransform zero;
    zero.scaleX = 0.0f;
    zero.scaleY = 0.0f;
    const Mesh z = Build(DefaultCorners(), false, zero);
    const Mesh plain = Build(DefaultCorners());
    for (size_t k = 0; k < z.pts.size(); ++k) {
        ASSERT_TRUE(std::isfinite(z.pts[k].u) && std::isfinite(z.pts[k].v)) << k;
        ASSERT_EQ(z.pts[k].u, plain.pts[k].u) << k;
        ASSERT_EQ(z.pts[k].v, plain.pts[k].v) << k;
    }
}

TEST(CurvedWarpMesh, MaskModeTakesTextureFromScreenPosition) {
    // A shape in the right half of the screen: without the flag it carries the
    // whole picture; with it each point samples the picture under itself.
    const auto shape = Quad(0.1f, 0.8f, 0.9f, 0.6f, 0.7f, -0.5f, 0.2f, -0.9f);
    const Mesh m = Build(shape, true);
    ASSERT_EQ(m.pts.size(), kWarpMeshPoints);
    for (const WarpVert& v : m.pts) {
        ASSERT_NEAR(v.u, (v.x + 1) / 2, 1e-6f);
        ASSERT_NEAR(v.v, (1 - v.y) / 2, 1e-6f);
    }
    EXPECT_NEAR(At(m, 0, 0).x, 0.1f, 1e-6f);
    EXPECT_NEAR(At(m, 64, 64).y, -0.5f, 1e-6f);
}

TEST(CurvedWarpMesh, PostMatrixCarriesPositionsAndTexture) {
    const float half[16] = {0.5f, 0, 0, 0.25f, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<WarpVert> pts;
    std::vector<uint32_t> idx;
    ASSERT_TRUE(BuildCurvedWarpMesh(DefaultCorners(), pts, idx, false, true, 1, 1, 0, 0, 0, 1, half));
    ASSERT_EQ(pts.size(), kWarpMeshPoints);
    EXPECT_NEAR(pts[0].x, -0.25f, 1e-6f);
    EXPECT_NEAR(pts[0].y, 0.5f, 1e-6f);
    EXPECT_NEAR(pts[0].u, 0.375f, 1e-6f);  // the texture under the carried point
    EXPECT_NEAR(pts[0].v, 0.25f, 1e-6f);
    EXPECT_EQ(pts[0].qx, 0.0f);
    // The flag without a matrix leaves the positions where the outline puts them.
    ASSERT_TRUE(BuildCurvedWarpMesh(DefaultCorners(), pts, idx, false, true, 1, 1, 0, 0, 0, 1, nullptr));
    EXPECT_NEAR(pts[4224].x, 1.0f, 1e-6f);
    EXPECT_NEAR(pts[4224].u, 1.0f, 1e-6f);
}
