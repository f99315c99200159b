#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/source_transform.h"

TEST(SourceTransform, ScaleRule) {
    struct Case {
        float in, out;
    };
    const std::vector<Case> cases = {
        {0.0f, 1.0f},  {-0.0f, 1.0f}, {1e-9f, 1.0f}, {-1e-30f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {2.0f, 2.0f},  {0.5f, 0.5f},  {-1.0f, -1.0f}, {1e-3f, 1e-3f},
    };
    for (const Case& c : cases) EXPECT_EQ(EffectiveSourceScale(c.in), c.out) << c.in;
    EXPECT_EQ(EffectiveSourceAspect(0.0f), 1.0f);
    EXPECT_EQ(EffectiveSourceAspect(-2.0f), 1.0f);
    EXPECT_EQ(EffectiveSourceAspect(1.5f), 1.5f);
}

TEST(SourceTransform, QuadCorners) {
    struct Case {
        const char* what;
        SourceTransform t;
        TexCoord tl, tr, bl, br;
    };
    const std::vector<Case> cases = {
        {"identity", {}, {0, 0}, {1, 0}, {0, 1}, {1, 1}},
        {"scale 2 shows the middle half", {2, 2, 0, 0, 0, 1}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f},
         {0.75f, 0.75f}},
        {"offset moves in texture units", {1, 1, 0.25f, -0.5f, 0, 1}, {-0.25f, 0.5f}, {0.75f, 0.5f}, {-0.25f, 1.5f},
         {0.75f, 1.5f}},
        {"zero scale draws as 1", {0, 0, 0, 0, 0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}},
        {"rotation 90 aspect 2", {1, 1, 0, 0, 90, 2}, {0.75f, -0.5f}, {0.75f, 1.5f}, {0.25f, -0.5f},
         {0.25f, 1.5f}},
        {"rotation 180, non-positive aspect as 1", {1, 1, 0, 0, 180, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto q = SourceQuadTexCoords(c.t);
        const TexCoord want[4] = {c.tl, c.tr, c.bl, c.br};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(q[k].u, want[k].u, 1e-6f) << k;
            EXPECT_NEAR(q[k].v, want[k].v, 1e-6f) << k;
        }
    }
}

TEST(SourceTransform, ScaleFirstVariantAndCentreTurn) {
    // Offset then turn, against turn then offset: the blend viewports' grid
    // mesh and the quad draws differ in this order.
    const SourceTransform t{1, 1, 0.1f, 0, 90, 1};
    const TexCoord first = SourceTexCoordScaleFirst(-0.5f, -0.5f, t);
    EXPECT_NEAR(first.u, 1.0f, 1e-6f);
    EXPECT_NEAR(first.v, -0.1f, 1e-6f);
    const TexCoord turned = SourceTexCoord(-0.5f, -0.5f, t);
    EXPECT_NEAR(turned.u, 0.9f, 1e-6f);
    EXPECT_NEAR(turned.v, 0.0f, 1e-6f);

    const TexCoord c = RotateTexCoordAboutCentre({0.0f, 0.0f}, 90, 2);
    EXPECT_NEAR(c.u, 0.75f, 1e-6f);
    EXPECT_NEAR(c.v, -0.5f, 1e-6f);
    const TexCoord same = RotateTexCoordAboutCentre({0.3f, 0.8f}, 0, 2);
    EXPECT_EQ(same.u, 0.3f);
    EXPECT_EQ(same.v, 0.8f);

    EXPECT_TRUE(IsIdentitySourceTransform({}));
    EXPECT_FALSE(IsIdentitySourceTransform({1, 1, 0, 0, 0.5f, 1}));
}
