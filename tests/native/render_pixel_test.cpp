#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/cbuffers.h"
#include "render/pixel_reference.h"

TEST(RenderCbuffers, BlendPacking) {
    const CbBlend b = PackBlendParams(0.1f, 0.2f, 0.3f, 0.4f, 2.2f, 0.5f, -0.25f);
    const float expected[16] = {0.1f, 0.2f, 0.3f, 0.4f, 2.2f, 0, 0, 0, 0, 0, 0, 0, 0.5f, -0.25f, 0, 0};
    EXPECT_EQ(std::memcmp(&b, expected, sizeof expected), 0);
    // A gamma of 0 or less is written as 1.
    EXPECT_EQ(PackBlendParams(0, 0, 0, 0, 0.0f, 0, 0).bg[0], 1.0f);
    EXPECT_EQ(PackBlendParams(0, 0, 0, 0, -1.0f, 0, 0).bg[0], 1.0f);
    const CbBlend n = NeutralBlend();
    const float neutral[16] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&n, neutral, sizeof neutral), 0);
}

TEST(RenderCbuffers, ColorPacking) {
    const CbColor c = PackColorCorrection(1.1f, 0.9f, 0.8f, 1.2f, 0.7f, true);
    const float expected[8] = {1.1f, 0.9f, 0.8f, 1.2f, 0.7f, 1.0f, 0, 0};
    EXPECT_EQ(std::memcmp(&c, expected, sizeof expected), 0);
    EXPECT_EQ(PackColorCorrection(1, 1, 1, 1, 1, false).ccOn, 0.0f);
    const CbColor n = NeutralColor();
    const float neutral[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&n, neutral, sizeof neutral), 0);
    const CbWarp w = IdentityWarp();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(w.warp[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(RenderPixelReference, EdgeRamps) {
    // All widths 0: f = 1 everywhere.
    const CbBlend none = PackBlendParams(0, 0, 0, 0, 2.2f, 0, 0);
    EXPECT_EQ(EdgeBlendFactor(none, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(EdgeBlendFactor(none, 0.5f, 1.0f), 1.0f);

    struct Case {
        float l, r, t, b, gamma, qx, qy, f;
    };
    const Case cases[] = {
        {0.2f, 0, 0, 0, 1.0f, 0.1f, 0.5f, 0.5f},                         // left, linear
        {0.2f, 0, 0, 0, 1.0f, 0.2f, 0.5f, 1.0f},                         // full strength from the width on
        {0.2f, 0, 0, 0, 1.0f, 0.0f, 0.5f, 0.0f},                         // black at the edge
        {0.2f, 0, 0, 0, 2.2f, 0.1f, 0.5f, std::pow(0.5f, 1 / 2.2f)},     // about 0.73
        {0, 0.25f, 0, 0, 1.0f, 0.9f, 0.5f, 0.4f},                        // right
        {0, 0, 0.5f, 0, 1.0f, 0.5f, 0.25f, 0.5f},                        // top
        {0, 0, 0, 0.1f, 2.0f, 0.5f, 0.975f, std::sqrt(0.25f)},           // bottom, gamma 2
        {0.2f, 0, 0.2f, 0, 1.0f, 0.1f, 0.1f, 0.25f},                     // a corner multiplies
        {0.2f, 0, 0, 0, 0.05f, 0.1f, 0.5f, std::pow(0.5f, 10.0f)},       // gamma floored at 0.1
    };
    for (const Case& c : cases) {
        const CbBlend bl = PackBlendParams(c.l, c.r, c.t, c.b, c.gamma, 0, 0);
        EXPECT_NEAR(EdgeBlendFactor(bl, c.qx, c.qy), c.f, 1e-5f) << c.l << " " << c.r << " " << c.qx << " " << c.qy;
    }
}

TEST(RenderPixelReference, Skew) {
    // Left skew 0.2: the ramp's zero point is at qx = 0.1 at the top edge and at
    // qx = -0.1 (no fade at the very edge) at the bottom.
    const CbBlend bl = PackBlendParams(0.2f, 0, 0, 0, 1.0f, 0.2f, 0);
    EXPECT_NEAR(EdgeBlendFactor(bl, 0.1f, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(EdgeBlendFactor(bl, 0.2f, 0.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(EdgeBlendFactor(bl, 0.0f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(EdgeBlendFactor(bl, 0.1f, 0.5f), 0.5f, 1e-6f);
    // Right skew moves the right ramp likewise.
    const CbBlend br = PackBlendParams(0, 0.2f, 0, 0, 1.0f, 0, 0.2f);
    EXPECT_NEAR(EdgeBlendFactor(br, 1.0f, 0.0f), 0.5f, 1e-6f);  // fxR = 0.9 at the top
    EXPECT_NEAR(EdgeBlendFactor(br, 0.9f, 0.0f), 1.0f, 1e-6f);  // fxR = 0.8
    EXPECT_NEAR(EdgeBlendFactor(br, 0.9f, 1.0f), 0.0f, 1e-6f);  // fxR = 1.0 at the bottom
}

TEST(RenderPixelReference, ColorCorrection) {
    const Rgba in{0.25f, 0.5f, 0.75f, 0.6f};
    // Off: unchanged, whatever the values.
    Rgba out = ApplyColorCorrection(PackColorCorrection(2, 2, 2, 2, 2, false), in);
    EXPECT_EQ(out.r, in.r);
    EXPECT_EQ(out.b, in.b);
    // Neutral: unchanged up to float precision; alpha untouched.
    out = ApplyColorCorrection(PackColorCorrection(1, 1, 1, 1, 1, true), in);
    EXPECT_NEAR(out.r, 0.25f, 1e-5f);
    EXPECT_NEAR(out.g, 0.5f, 1e-5f);
    EXPECT_NEAR(out.b, 0.75f, 1e-5f);
    EXPECT_EQ(out.a, 0.6f);
    // A gain works in linear light: red gain 2 on 0.25 gives (0.25^2.2 * 2)^(1/2.2).
    out = ApplyColorCorrection(PackColorCorrection(2, 1, 1, 1, 1, true), in);
    EXPECT_NEAR(out.r, 0.25f * std::pow(2.0f, 1 / 2.2f), 1e-5f);
    EXPECT_NEAR(out.g, 0.5f, 1e-5f);
    // Brightness scales all three; results clamp at 1.
    out = ApplyColorCorrection(PackColorCorrection(1, 1, 1, 3, 1, true), in);
    EXPECT_EQ(out.b, 1.0f);
    EXPECT_NEAR(out.r, 0.25f * std::pow(3.0f, 1 / 2.2f), 1e-5f);
    // Gamma 2 in linear light squares the linear value: 0.5 -> 0.25 (display value 0.5^2 = 0.25).
    out = ApplyColorCorrection(PackColorCorrection(1, 1, 1, 1, 2, true), in);
    EXPECT_NEAR(out.g, 0.25f, 1e-5f);
    // Gamma 0 counts as 0.001: nearly everything goes to white.
    out = ApplyColorCorrection(PackColorCorrection(1, 1, 1, 1, 0, true), in);
    EXPECT_NEAR(out.r, std::pow(std::pow(std::pow(0.25f, 2.2f), 0.001f), 1 / 2.2f), 1e-5f);
    EXPECT_GT(out.r, 0.99f);
    // Inputs outside 0..1 are clamped first.
    out = ApplyColorCorrection(PackColorCorrection(1, 1, 1, 1, 1, true), Rgba{-0.5f, 1.5f, 0, 1});
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_NEAR(out.g, 1.0f, 1e-6f);
}

TEST(RenderPixelReference, ShadeAndUnorm) {
    const Rgba texel{1, 1, 1, 1};
    const Rgba out = ShadePixel(PackBlendParams(0.2f, 0, 0, 0, 1, 0, 0), NeutralColor(), texel, 0.1f, 0.5f);
    EXPECT_NEAR(out.r, 0.5f, 1e-6f);
    EXPECT_EQ(out.a, 1.0f);  // alpha is never faded
    EXPECT_EQ(FloatToUnorm(0.5f), 128);
    EXPECT_EQ(FloatToUnorm(-1.0f), 0);
    EXPECT_EQ(FloatToUnorm(2.0f), 255);
    EXPECT_EQ(FloatToUnorm(UnormToFloat(77)), 77);
}
