#include "render/pixel_reference.h"

#include <algorithm>
#include <cmath>

namespace {
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

float CorrectChannel(const CbColor& cc, float c, float gain) {
    float lin = std::pow(Clamp01(c), 2.2f);
    lin = std::pow(lin, std::max(cc.ccGamma, 0.001f));
    lin = lin * gain * cc.ccBright;
    return std::pow(Clamp01(lin), 1.0f / 2.2f);
}
}  // namespace

float EdgeRamp(float d, float width, float gamma) {
    if (width <= 0.0001f) return 1.0f;
    return std::pow(Clamp01(d / width), 1.0f / std::max(gamma, 0.1f));
}

float EdgeBlendFactor(const CbBlend& bl, float qx, float qy) {
    const float g = bl.bg[0];
    const float fxL = Clamp01(qx + bl.bskew[0] * (qy - 0.5f));
    const float fxR = Clamp01(qx + bl.bskew[1] * (qy - 0.5f));
    return EdgeRamp(fxL, bl.blrtb[0], g) * EdgeRamp(1.0f - fxR, bl.blrtb[1], g) * EdgeRamp(qy, bl.blrtb[2], g) *
           EdgeRamp(1.0f - qy, bl.blrtb[3], g);
}

Rgba ApplyColorCorrection(const CbColor& cc, Rgba c) {
    if (!(cc.ccOn > 0.5f)) return c;
    c.r = CorrectChannel(cc, c.r, cc.ccGain[0]);
    c.g = CorrectChannel(cc, c.g, cc.ccGain[1]);
    c.b = CorrectChannel(cc, c.b, cc.ccGain[2]);
    return c;
}

Rgba ShadePixel(const CbBlend& bl, const CbColor& cc, Rgba texel, float qx, float qy) {
    Rgba c = ApplyColorCorrection(cc, texel);
    const float f = EdgeBlendFactor(bl, qx, qy);
    c.r *= f;
    c.g *= f;
    c.b *= f;
    return c;
}

float UnormToFloat(uint8_t v) { return static_cast<float>(v) / 255.0f; }

uint8_t FloatToUnorm(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}
