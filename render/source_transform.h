// Placement of a picture source inside the quad or mesh it is drawn through:
// scale, offset and rotation expressed in the source's texture coordinates.
// Shared by the CPU mesh builders and the renderer's quad draws, so that both
// place a source identically.
#pragma once

#include <array>

// Degrees to radians, in single precision as the draws use it.
inline constexpr float kDegToRad = 0.017453292f;

// The scale a source is actually drawn with. A scale of 0 (or one so close to
// 0 that dividing by it overflows, or NaN) would give infinite texture
// coordinates; it is drawn as 1. Negative scales mirror and stay as they are.
float EffectiveSourceScale(float scale);

// The aspect a rotation is corrected with: 1 when the aspect is not above 0.
float EffectiveSourceAspect(float aspect);

struct SourceTransform {
    float scaleX = 1.0f, scaleY = 1.0f;
    float offX = 0.0f, offY = 0.0f;   // in texture units
    float rotDeg = 0.0f;              // about the quad's centre, aspect corrected
    float aspect = 1.0f;              // width / height of the output
};

struct TexCoord {
    float u = 0.0f, v = 0.0f;
};

// True when the transform draws the picture unchanged (scale 1, offset 0, no turn).
bool IsIdentitySourceTransform(const SourceTransform& t);

// Texture coordinates of a point with centred coordinates (cx, cy) (-0.5..0.5
// across the quad, y downward): rotate first (x stretched by the aspect
// before the turn and shrunk after it), then offset and scale:
//   u = ((cos a cx - sin cy) / a - offX) / scaleX + 0.5
//   v = (sin a cx + cos cy - offY) / scaleY + 0.5
// Scales pass through EffectiveSourceScale.
TexCoord SourceTexCoord(float cx, float cy, const SourceTransform& t);

// The variant of the blend viewports' measured meshes: offset and scale
// first, then the aspect-corrected turn about the centre.
TexCoord SourceTexCoordScaleFirst(float cx, float cy, const SourceTransform& t);

// Texture coordinates of the four corners of a quad strip in strip order
// (top-left, top-right, bottom-left, bottom-right).
std::array<TexCoord, 4> SourceQuadTexCoords(const SourceTransform& t);

// A transform with its turn and scales worked out once, for meshes that place
// thousands of points with the same transform. Gives the same coordinates as
// SourceTexCoord.
struct PreparedSourceTransform {
    bool turn = false;
    float sinT = 0.0f, cosT = 1.0f, aspect = 1.0f;
    float scaleX = 1.0f, scaleY = 1.0f, offX = 0.0f, offY = 0.0f;
};
PreparedSourceTransform PrepareSourceTransform(const SourceTransform& t);
TexCoord SourceTexCoord(float cx, float cy, const PreparedSourceTransform& p);
TexCoord SourceTexCoordScaleFirst(float cx, float cy, const PreparedSourceTransform& p);

// Turns texture coordinates (u, v) about (0.5, 0.5) by rotDeg degrees in the
// aspect-corrected space (aspect 1 when not above 0).
TexCoord RotateTexCoordAboutCentre(TexCoord uv, float rotDeg, float aspect);
