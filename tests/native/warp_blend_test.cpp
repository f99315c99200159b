#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/warp.h"

namespace {

std::vector<MapPoint> Quad(float half) {
    return {{-half, half, 0, 0, 0}, {half, half, 1, 0, 0}, {half, -half, 1, 1, 0}, {-half, -half, 0, 1, 0}};
}

std::vector<WarpVert> CurvedMesh(const std::vector<MapPoint>& pts) {
    std::vector<WarpVert> m;
    std::vector<uint32_t> idx;
    BuildCurvedWarpMesh(pts, m, idx, false, SourceTransform{});
    return m;
}

// A measured mesh of cols x rows points spread evenly over the -1..1 square.
BlendViewport RegularViewport(int cols, int rows) {
    BlendViewport vp;
    vp.cols = cols;
    vp.rows = rows;
    vp.points = Quad(1.0f);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            vp.mesh.push_back({2.0f * c / (cols - 1) - 1, 1 - 2.0f * r / (rows - 1), 0, 0, 0});
    return vp;
}

}  // namespace

TEST(WarpMeshSampling, LastRowAndColumnAreReached) {
    // A mesh whose last column and row differ from the cell before them.
    const std::vector<WarpVert> m = CurvedMesh(Quad(1.0f));
    struct Case {
        float gx, gy, x, y;
    };
    const std::vector<Case> cases = {
        {0, 0, -1, 1},      {64, 0, 1, 1},         {0, 64, -1, -1},     {64, 64, 1, -1},
        {70, -5, 1, 1},     {63.5f, 0, 0.984375f, 1}, {32, 32, 0, 0},   {16.5f, 48.25f, -0.484375f, -0.5078125f},
    };
    for (const Case& c : cases) {
        const WarpPoint p = SampleWarpMesh(m, c.gx, c.gy);
        EXPECT_NEAR(p.x, c.x, 1e-5f) << c.gx << "," << c.gy;
        EXPECT_NEAR(p.y, c.y, 1e-5f) << c.gx << "," << c.gy;
    }
    const WarpPoint none = SampleWarpMesh({}, 64, 64);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

TEST(GridMesh, PositionsTextureAndIndices) {
    BlendViewport vp = RegularViewport(3, 2);
    vp.mesh[4].x = 0.25f;  // one measured point moved
    std::vector<WarpVert> pts;
    std::vector<uint32_t> idx;
    ASSERT_TRUE(BuildGridMesh(vp, pts, idx, false, 2, 2, 0, 0, 0, 1));
    ASSERT_EQ(pts.size(), 6u);
    EXPECT_EQ(pts[4].x, 0.25f);
    EXPECT_EQ(pts[4].qx, 0.5f);
    EXPECT_EQ(pts[4].qy, 1.0f);
    EXPECT_NEAR(pts[0].u, 0.25f, 1e-6f);  // scale 2: middle half
    EXPECT_NEAR(pts[5].v, 0.75f, 1e-6f);
    const std::vector<uint32_t> want = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
    EXPECT_EQ(idx, want);

    // Texture-is-grid ignores the transform; a zero scale is 1.
    ASSERT_TRUE(BuildGridMesh(vp, pts, idx, true, 5, 5, 0.3f, 0.3f, 45, 1));
    EXPECT_EQ(pts[5].u, 1.0f);
    EXPECT_EQ(pts[5].v, 1.0f);
    ASSERT_TRUE(BuildGridMesh(vp, pts, idx, false, 0, 0, 0, 0, 0, 1));
    EXPECT_NEAR(pts[5].u, 1.0f, 1e-6f);
    EXPECT_NEAR(pts[0].v, 0.0f, 1e-6f);

    for (auto [c, r] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}, std::pair{-3, 4}}) {
        BlendViewport bad = RegularViewport(3, 2);
        bad.cols = c;
        bad.rows = r;
        EXPECT_FALSE(BuildGridMesh(bad, pts, idx, false, 1, 1, 0, 0, 0, 1)) << c << "x" << r;
        EXPECT_TRUE(pts.empty());
    }
}

TEST(BlendMesh, RepositionsThroughCornersAndGroup) {
    const BlendViewport vp = RegularViewport(5, 4);
    std::vector<WarpVert> grid, pts;
    std::vector<uint32_t> idx;
    ASSERT_TRUE(BuildGridMesh(vp, grid, idx, false, 1, 1, 0, 0, 0, 1));

    // Default corners, no group warp: the measured positions stay.
    pts = grid;
    BuildBlendMesh(BlendGroupContext{}, vp, pts, 0, 0, Quad(1.0f));
    for (size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(pts[k].x, grid[k].x);

    // Corners at half size pull the regular mesh to half size.
    pts = grid;
    BuildBlendMesh(BlendGroupContext{}, vp, pts, 0, 0, Quad(0.5f));
    for (size_t k = 0; k < pts.size(); ++k) {
        EXPECT_NEAR(pts[k].x, grid[k].x * 0.5f, 1e-5f) << k;
        EXPECT_NEAR(pts[k].y, grid[k].y * 0.5f, 1e-5f) << k;
        EXPECT_EQ(pts[k].u, grid[k].u);
        EXPECT_EQ(pts[k].qx, grid[k].qx);
    }

    // A group warped to half size, one cell: the same effect through the group mesh.
    const std::vector<WarpVert> groupMesh = CurvedMesh(Quad(0.5f));
    BlendGroupContext ctx;
    ctx.groupWarp = true;
    ctx.groupMesh = &groupMesh;
    pts = grid;
    BuildBlendMesh(ctx, vp, pts, 0, 0, Quad(1.0f));
    for (size_t k = 0; k < pts.size(); ++k) {
        EXPECT_NEAR(pts[k].x, grid[k].x * 0.5f, 1e-5f) << k;
        EXPECT_NEAR(pts[k].y, grid[k].y * 0.5f, 1e-5f) << k;
    }

    // Too few points, or a viewport mesh shorter than its grid: untouched.
    pts = grid;
    pts.pop_back();
    const std::vector<WarpVert> before = pts;
    BuildBlendMesh(BlendGroupContext{}, vp, pts, 0, 0, Quad(0.5f));
    EXPECT_EQ(pts[0].x, before[0].x);
    BlendViewport shortMesh = vp;
    shortMesh.mesh.resize(3);
    pts = grid;
    BuildBlendMesh(BlendGroupContext{}, shortMesh, pts, 0, 0, Quad(0.5f));
    EXPECT_EQ(pts[0].x, grid[0].x);
}

TEST(BlendMesh, FailedCurvedCornerMeshIsNotReused) {
    const BlendViewport vp = RegularViewport(3, 3);
    std::vector<WarpVert> grid, pts;
    std::vector<uint32_t> idx;
    ASSERT_TRUE(BuildGridMesh(vp, grid, idx, false, 1, 1, 0, 0, 0, 1));
    BlendMeshWork work;

    // First a curved half-size outline fills the working mesh.
    auto curved = Quad(0.5f);
    curved[0].c = 0.3f;
    pts = grid;
    BuildBlendMesh(BlendGroupContext{}, vp, pts, 0, 0, curved, &work);
    ASSERT_EQ(work.points.size(), kWarpMeshPoints);

    // Then three curved points: no curved mesh can be made; the default quad
    // serves, so the regular mesh stays where it is instead of following the
    // previous outline.
    std::vector<MapPoint> three(curved.begin(), curved.begin() + 3);
    pts = grid;
    BuildBlendMesh(BlendGroupContext{}, vp, pts, 0, 0, three, &work);
    EXPECT_TRUE(work.points.empty());
    for (size_t k = 0; k < pts.size(); ++k) {
        EXPECT_NEAR(pts[k].x, grid[k].x, 1e-5f) << k;
        EXPECT_NEAR(pts[k].y, grid[k].y, 1e-5f) << k;
    }
}

TEST(WarpMeshFromCorners, GroupPostWarp) {
    const std::vector<WarpVert> plain = CurvedMesh(Quad(1.0f));
    const std::vector<WarpVert> identityGroup = plain;

    // Group warp off: nothing moves.
    std::vector<WarpVert> pts = plain;
    BuildWarpMeshFromCorners(BlendGroupContext{}, pts, 0, 0, Quad(0.5f));
    EXPECT_EQ(pts[0].x, -1.0f);

    // Identity group, one cell, scale 1: positions become the corners' bilinear map.
    BlendGroupContext ctx;
    ctx.groupWarp = true;
    ctx.groupMesh = &identityGroup;
    pts = plain;
    BuildWarpMeshFromCorners(ctx, pts, 0, 0, Quad(0.5f));
    for (size_t k = 0; k < pts.size(); ++k) {
        ASSERT_NEAR(pts[k].x, plain[k].x * 0.5f, 1e-5f) << k;
        ASSERT_NEAR(pts[k].y, plain[k].y * 0.5f, 1e-5f) << k;
    }
    // The last row and column land on the corners themselves.
    EXPECT_NEAR(pts[64].x, 0.5f, 1e-6f);
    EXPECT_NEAR(pts[4224].x, 0.5f, 1e-6f);
    EXPECT_NEAR(pts[4224].y, -0.5f, 1e-6f);

    // Two columns, overscan 1.12: cell 0 reaches 6 % of its width beyond its
    // right side (inside the group), and is held at the group's left border.
    ctx.cols = 2;
    ctx.scale = 1.12f;
    pts = plain;
    BuildWarpMeshFromCorners(ctx, pts, 0, 0, Quad(1.0f));
    EXPECT_NEAR(pts[64].x, 1.12f, 1e-5f);
    EXPECT_NEAR(pts[0].x, -1.0f, 1e-5f);
    EXPECT_NEAR(pts[32].x, 0.0f, 1e-5f);
    // Cell 1 of the same group: its left side reaches into cell 0.
    pts = plain;
    BuildWarpMeshFromCorners(ctx, pts, 1, 0, Quad(1.0f));
    EXPECT_NEAR(pts[0].x, -1.12f, 1e-5f);
    EXPECT_NEAR(pts[64].x, 1.0f, 1e-5f);

    // Too few points: untouched.
    pts.assign(10, WarpVert{});
    BuildWarpMeshFromCorners(ctx, pts, 0, 0, Quad(0.5f));
    EXPECT_EQ(pts[0].x, 0.0f);
}

TEST(WarpMeshFromCorners, RotateTexCoords) {
    std::vector<WarpVert> pts = CurvedMesh(Quad(1.0f));
    RotateMeshTexCoords(pts, 90, 2);
    EXPECT_NEAR(pts[0].u, 0.75f, 1e-6f);
    EXPECT_NEAR(pts[0].v, -0.5f, 1e-6f);
    EXPECT_EQ(pts[0].x, -1.0f);
}
