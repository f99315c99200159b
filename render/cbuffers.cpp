#include "render/cbuffers.h"

#include <cstring>

CbWarp IdentityWarp() {
    CbWarp m{};
    m.warp[0] = m.warp[5] = m.warp[10] = m.warp[15] = 1.0f;
    return m;
}

CbWarp WarpFromMatrix(const float matrix[16]) {
    CbWarp m{};
    std::memcpy(m.warp, matrix, sizeof(m.warp));
    return m;
}

CbBlend PackBlendParams(float left, float right, float top, float bottom, float gamma, float skewLeft,
                        float skewRight) {
    CbBlend b{};
    b.blrtb[0] = left;
    b.blrtb[1] = right;
    b.blrtb[2] = top;
    b.blrtb[3] = bottom;
    b.bg[0] = gamma > 0.0f ? gamma : 1.0f;
    b.bskew[0] = skewLeft;
    b.bskew[1] = skewRight;
    return b;
}

CbBlend NeutralBlend() { return PackBlendParams(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f); }

CbColor PackColorCorrection(float gainR, float gainG, float gainB, float brightness, float gamma, bool on) {
    CbColor c{};
    c.ccGain[0] = gainR;
    c.ccGain[1] = gainG;
    c.ccGain[2] = gainB;
    c.ccBright = brightness;
    c.ccGamma = gamma;
    c.ccOn = on ? 1.0f : 0.0f;
    return c;
}

CbColor NeutralColor() { return PackColorCorrection(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, false); }
