// The pixel shader's arithmetic on the CPU: the edge-blend factor with its
// gamma ramps and skew, and the colour correction in linear light. The GPU
// tests compare rendered pixels against these.
#pragma once

#include <cstdint>

#include "render/cbuffers.h"

struct Rgba {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// 1 when width <= 0.0001, else clamp(d / width, 0, 1) ^ (1 / max(gamma, 0.1)).
float EdgeRamp(float d, float width, float gamma);

// The product of the four edge ramps at quad-local (qx, qy), with the left and
// right ramps slanted by the skews.
float EdgeBlendFactor(const CbBlend& bl, float qx, float qy);

// Unchanged when the correction is off; else per colour channel
// ((clamp(c)^2.2)^max(gamma, 0.001) * gain * brightness), clamped, ^(1/2.2).
Rgba ApplyColorCorrection(const CbColor& cc, Rgba c);

// The whole pixel: colour correction, then the colour channels times the edge factor.
Rgba ShadePixel(const CbBlend& bl, const CbColor& cc, Rgba texel, float qx, float qy);

// 8-bit unsigned-normalised conversions as the GPU does them.
float UnormToFloat(uint8_t v);
uint8_t FloatToUnorm(float v);
