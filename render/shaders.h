// The two shader texts of every draw, compiled at start with targets vs_4_0
// and ps_4_0 (entry "main"). Written in the HLSL subset that every compiler
// we run on accepts: no ternary operator, no helper functions, no step, sin,
// exp2 or log2; matrices declared row_major.
#pragma once

// First stage: p = warp x (x, y, 0, 1); position (p.x, p.y, 0, p.w); texture
// and quad-local coordinates pass through.
extern const char kWarpVertexShader[];

// Pixel stage: sample, colour correction in linear light ("CC"), then the
// edge-blend factor with gamma ramps and skew ("BL").
extern const char kWarpPixelShader[];
