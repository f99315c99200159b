#include "render/source_transform.h"

#include <cmath>

float EffectiveSourceScale(float scale) {
    // Also catches NaN: the comparison is false for it.
    return std::fabs(scale) >= 1e-6f ? scale : 1.0f;
}

float EffectiveSourceAspect(float aspect) { return aspect > 0.0f ? aspect : 1.0f; }

bool IsIdentitySourceTransform(const SourceTransform& t) {
    return t.scaleX == 1.0f && t.scaleY == 1.0f && t.offX == 0.0f && t.offY == 0.0f && t.rotDeg == 0.0f;
}

PreparedSourceTransform PrepareSourceTransform(const SourceTransform& t) {
    PreparedSourceTransform p;
    p.turn = t.rotDeg != 0.0f;
    if (p.turn) {
        const float theta = t.rotDeg * kDegToRad;
        p.sinT = std::sin(theta);
        p.cosT = std::cos(theta);
    }
    p.aspect = EffectiveSourceAspect(t.aspect);
    p.scaleX = EffectiveSourceScale(t.scaleX);
    p.scaleY = EffectiveSourceScale(t.scaleY);
    p.offX = t.offX;
    p.offY = t.offY;
    return p;
}

namespace {

// The aspect-corrected turn of centred coordinates.
inline void Turn(float& cx, float& cy, const PreparedSourceTransform& p) {
    const float x = (p.cosT * p.aspect * cx - p.sinT * cy) / p.aspect;
    const float y = p.sinT * p.aspect * cx + p.cosT * cy;
    cx = x;
    cy = y;
}

}  // namespace

TexCoord SourceTexCoord(float cx, float cy, const PreparedSourceTransform& p) {
    if (p.turn) Turn(cx, cy, p);
    return {(cx - p.offX) / p.scaleX + 0.5f, (cy - p.offY) / p.scaleY + 0.5f};
}

TexCoord SourceTexCoordScaleFirst(float cx, float cy, const PreparedSourceTransform& p) {
    float u = (cx - p.offX) / p.scaleX;
    float v = (cy - p.offY) / p.scaleY;
    if (p.turn) Turn(u, v, p);
    return {u + 0.5f, v + 0.5f};
}

TexCoord SourceTexCoord(float cx, float cy, const SourceTransform& t) {
    return SourceTexCoord(cx, cy, PrepareSourceTransform(t));
}

TexCoord SourceTexCoordScaleFirst(float cx, float cy, const SourceTransform& t) {
    return SourceTexCoordScaleFirst(cx, cy, PrepareSourceTransform(t));
}

std::array<TexCoord, 4> SourceQuadTexCoords(const SourceTransform& t) {
    const PreparedSourceTransform p = PrepareSourceTransform(t);
    return {SourceTexCoord(-0.5f, -0.5f, p), SourceTexCoord(0.5f, -0.5f, p), SourceTexCoord(-0.5f, 0.5f, p),
            SourceTexCoord(0.5f, 0.5f, p)};
}

TexCoord RotateTexCoordAboutCentre(TexCoord uv, float rotDeg, float aspect) {
    SourceTransform t;
    t.rotDeg = rotDeg;
    t.aspect = aspect;
    const PreparedSourceTransform p = PrepareSourceTransform(t);
    float du = uv.u - 0.5f;
    float dv = uv.v - 0.5f;
    if (p.turn) Turn(du, dv, p);
    return {du + 0.5f, dv + 0.5f};
}
