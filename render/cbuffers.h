// The three constant buffers of the draw shaders, laid out byte for byte as
// the shaders declare them ("CB" at b0 of the first stage, "BL" at b1 and
// "CC" at b2 of the pixel shader), and the rules that fill them.
#pragma once

#include <cstdint>

// "CB": the warp matrix, 16 floats row by row; the first stage multiplies it
// by the column (x, y, 0, 1).
struct CbWarp {
    float warp[16];
};

// "BL": edge blending.
struct CbBlend {
    float blrtb[4];  // edge widths left, right, top, bottom (fractions of the quad)
    float bg[4];     // x: ramp gamma
    float boff[4];   // reserved
    float bskew[4];  // x: left-edge skew, y: right-edge skew
};

// "CC": colour correction in linear light.
struct CbColor {
    float ccGain[3];
    float ccBright;
    float ccGamma;
    float ccOn;  // 1 on, 0 off
    float ccPad[2];
};

static_assert(sizeof(CbWarp) == 64, "CB is 64 bytes");
static_assert(sizeof(CbBlend) == 64, "BL is 64 bytes");
static_assert(sizeof(CbColor) == 32, "CC is 32 bytes");

CbWarp IdentityWarp();
CbWarp WarpFromMatrix(const float matrix[16]);

// A gamma of 0 or less is written as 1.
CbBlend PackBlendParams(float left, float right, float top, float bottom, float gamma, float skewLeft,
                        float skewRight);
// All widths 0, gamma 1, skews 0: every pixel keeps its colour.
CbBlend NeutralBlend();

CbColor PackColorCorrection(float gainR, float gainG, float gainB, float brightness, float gamma, bool on);
// Gains, brightness and gamma 1, correction off.
CbColor NeutralColor();
