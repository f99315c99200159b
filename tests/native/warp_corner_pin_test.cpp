/*
 * Checks the 4x4 matrices that carry the -1..1 square onto a quad given by its four corners, and
 * back again. Convex quads are run through the forward matrix and its inverse, with an
 * independently computed diagonal crossing as the reference for the centre. Fixed matrices then
 * pin down the exact entries and the conversion from MapPoint order. Degenerate corner sets are
 * held only to finite entries and to mapped points that are not NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/warp.h"

namespace {

struct Quad {
    const char* what;
    float c[8];  // strip order: top-left, top-right, bottom-left, bottom-right
};

// Crossing of the diagonals top-left..bottom-right and top-right..bottom-left.
WarpPoint DiagonalCrossing(const float c[8]) {
    const double x1 = c[0], y1 = c[1], x2 = c[6], y2 = c[7];  // TL -> BR
    const double x3 = c[2], y3 = c[3], x4 = c[4], y4 = c[5];  // TR -> BL
    // Zero when the diagonals are parallel, which cannot happen in a convex quad. For the keystone
    // quad den is -5.44, a is -0.42 and b is 0.42, so the crossing is (0, 0.2625).
    const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    const double a = x1 * y2 - y1 * x2, b = x3 * y4 - y3 * x4;
    return {static_cast<float>((a * (x3 - x4) - (x1 - x2) * b) / den),
            static_cast<float>((a * (y3 - y4) - (y1 - y2) * b) / den)};
}

const std::vector<Quad> kConvexQuads = {
    {"default quad", {-1, 1, 1, 1, -1, -1, 1, -1}},
    {"half size", {-0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f}},
    {"keystone", {-0.6f, 0.9f, 0.6f, 0.9f, -1.0f, -0.8f, 1.0f, -0.8f}},
    {"irregular", {-0.9f, 0.7f, 0.8f, 0.95f, -0.7f, -0.6f, 0.95f, -0.9f}},
    {"turned", {0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, -1.0f}},
    {"off-centre small", {0.2f, 0.9f, 0.9f, 0.85f, 0.25f, 0.1f, 0.95f, 0.2f}},
};

}  // namespace

TEST(CornerPin, MapsCornersExactlyAndCentreToDiagonalCrossing) {
    // Same strip order as Quad::c, so corner k here belongs to c[2k], c[2k+1].
    const float square[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const Quad& q : kConvexQuads) {
        SCOPED_TRACE(q.what);
        float m[16];
        ASSERT_EQ(ComputeCornerPinMatrix(m, q.c), m);
        for (int k = 0; k < 4; ++k) {
            const WarpPoint p = ApplyWarpMatrix(m, square[k][0], square[k][1]);
            EXPECT_NEAR(p.x, q.c[2 * k], 1e-5f) << "corner " << k;
            EXPECT_NEAR(p.y, q.c[2 * k + 1], 1e-5f) << "corner " << k;
        }
        // A perspective map keeps straight lines straight, so the centre, where the square's
        // diagonals cross, must land where the quad's diagonals cross. A bilinear map would give
        // the corner average instead: y 0.05 rather than 0.2625 for the keystone quad.
        const WarpPoint centre = ApplyWarpMatrix(m, 0.0f, 0.0f);
        const WarpPoint cross = DiagonalCrossing(q.c);
        EXPECT_NEAR(centre.x, cross.x, 1e-5f);
        EXPECT_NEAR(centre.y, cross.y, 1e-5f);

        // The shader's layout: row 2 is (0, 0, 1, 0), z passes untouched, w has no z term.
        EXPECT_EQ(m[2], 0.0f);
        EXPECT_EQ(m[6], 0.0f);
        EXPECT_EQ(m[8], 0.0f);
        EXPECT_EQ(m[9], 0.0f);
        EXPECT_EQ(m[10], 1.0f);
        EXPECT_EQ(m[11], 0.0f);
        EXPECT_EQ(m[14], 0.0f);
        EXPECT_EQ(m[15], 1.0f);

        // The inverse carries the corners back onto the square, and any point back to itself.
        float inv[16];
        ComputeInverseCornerPinMatrix(inv, q.c);
        for (int k = 0; k < 4; ++k) {
            const WarpPoint p = ApplyWarpMatrix(inv, q.c[2 * k], q.c[2 * k + 1]);
            EXPECT_NEAR(p.x, square[k][0], 1e-4f);
            EXPECT_NEAR(p.y, square[k][1], 1e-4f);
        }
        const WarpPoint there = ApplyWarpMatrix(m, 0.3f, -0.45f);
        const WarpPoint back = ApplyWarpMatrix(inv, there.x, there.y);
        EXPECT_NEAR(back.x, 0.3f, 1e-4f);
        EXPECT_NEAR(back.y, -0.45f, 1e-4f);
    }
}

TEST(CornerPin, KnownMatrices) {
    float m[16];
    const float def[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
    ComputeCornerPinMatrix(m, def);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], identity[i], 1e-6f) << i;

    // A parallelogram needs no perspective, so only the x and y scales, entries 0 and 5, differ
    // from the identity.
    const float half[8] = {-0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f};
    ComputeCornerPinMatrix(m, half);
    const float scaled[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], scaled[i], 1e-6f) << i;

    // MapPoint order (TL, TR, BR, BL) is taken as points 0, 1, 3, 2.
    std::vector<MapPoint> quad = {{-0.5f, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 1, 0, 0}, {0.5f, -0.5f, 1, 1, 0},
                                  {-0.5f, -0.5f, 0, 1, 0}};
    const WarpMatrix fromQuad = CornerPinFromQuad(quad);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(fromQuad.m[i], scaled[i], 1e-6f) << i;
    // Three points do not define a quad; the result is then exactly the identity, hence the
    // comparison without tolerance.
    const WarpMatrix tooFew = CornerPinFromQuad({quad[0], quad[1], quad[2]});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(tooFew.m[i], identity[i]) << i;
}

TEST(CornerPin, DegenerateCornersGiveFiniteMatrix) {
    // In the nearly collinear case the middle corner lies one float step, about 1.2e-7, off the
    // line. In the huge case a product of two coordinates is 1e60, beyond the float range of about
    // 3.4e38.
    const std::vector<Quad> cases = {
        {"three collinear", {-1, 1, 0, 1, 1, 1, 1, -1}},
        {"two equal", {-1, 1, -1, 1, -1, -1, 1, -1}},
        {"two equal diagonal", {0.3f, 0.3f, 1, 1, -1, -1, 0.3f, 0.3f}},
        {"all equal", {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"all on one line", {-1, -1, -0.3f, -0.3f, 0.4f, 0.4f, 1, 1}},
        {"nearly collinear", {-1, 1, 0, 1.0000001f, 1, 1, 1, -1}},
        {"huge", {-1e30f, 1e30f, 1e30f, 1e30f, -1e30f, -1e30f, 1e30f, -1e30f}},
    };
    for (const Quad& q : cases) {
        SCOPED_TRACE(q.what);
        float m[16];
        ComputeCornerPinMatrix(m, q.c);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m[i])) << "entry " << i << " = " << m[i];
        // Overwrites m, so the points below go through the inverse, not the forward matrix.
        ComputeInverseCornerPinMatrix(m, q.c);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m[i])) << "inverse entry " << i;
        for (float x : {-1.0f, 0.0f, 0.5f}) {
            const WarpPoint p = ApplyWarpMatrix(m, x, -x);
            // Only NaN is ruled out; an infinite coordinate would pass.
            EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
        }
    }
}
