// Warp geometry of the projection renderer, computed on the CPU: the corner
// pin (a homography from the -1..1 quad onto four corner points, in the matrix
// layout of the warp constant buffer) and the curved warp mesh (a 65 x 65 grid
// of points built from a list of border points with curve values), plus the
// mesh builders of the blend group. No device, no allocation beyond the
// output vectors, whose capacity is kept between calls.
//
// Output sizes: mesh builders fill plain vectors of WarpVert points and
// 32-bit indices. The 65 x 65 mesh is always kWarpMeshPoints points and
// kWarpMeshIndices indices. A grid mesh over a measured cols x rows mesh has
// cols x rows points and 6 (cols - 1)(rows - 1) indices; it is bounded only by
// the measured mesh it is built from, so its size can exceed what 16-bit
// indices or a fixed draw buffer hold: the renderer sizes its buffers from the
// vectors it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/source_transform.h"
#include "settings/records.h"

// One point of every draw, 28 bytes: position in clip space before the warp
// matrix (z always 0), source texture coordinates (v downward) and quad-local
// coordinates (0..1 across the warped quad, qx = 0 left, qy = 0 top).
struct WarpVert {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;
    float qx = 0.0f, qy = 0.0f;
};
static_assert(sizeof(WarpVert) == 28, "WarpVert is seven packed floats");

// One border point of a curved mesh on one of its four edges: position along
// the edge (0..1), the point's position and its curve value.
struct EdgeKey {
    float t = 0.0f, x = 0.0f, y = 0.0f, c = 0.0f;
};
static_assert(sizeof(EdgeKey) == 16, "EdgeKey is four packed floats");

struct WarpPoint {
    float x = 0.0f, y = 0.0f;
};

inline constexpr int kWarpMeshSide = 65;   // points per row and per column
inline constexpr int kWarpMeshCells = 64;  // cells per row and per column
inline constexpr size_t kWarpMeshPoints = 65 * 65;        // 4225
inline constexpr size_t kWarpMeshIndices = 64 * 64 * 6;   // 24576

// ---------------------------------------------------------------------------
// Corner pin

// A 4 x 4 matrix stored row by row, uploaded to the warp constant buffer
// unchanged; the first shader stage multiplies it by the column (x, y, 0, 1).
// For a homography h0..h7 (h8 = 1):
//   row 0: h0 h1 0 h2   row 1: h3 h4 0 h5   row 2: 0 0 1 0   row 3: h6 h7 0 1
struct WarpMatrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Solves the homography that maps the four source points src (x, y pairs) onto
// the four target points dst, by Gauss-Jordan elimination with partial
// pivoting in double precision; h receives h0..h7. A pivot not above 1e-9
// skips its column, so a degenerate quadrilateral gives a finite result
// (never NaN or infinity) without an error.
void SolveHomography(const float src[8], const float dst[8], double h[8]);

// The corner pin: corners holds four positions (x, y) in strip order
// (top-left, top-right, bottom-left, bottom-right), the images of the square's
// corners (-1, 1), (1, 1), (-1, -1), (1, -1). Writes and returns out.
// Callers holding MapPoint corners (top-left, top-right, bottom-right,
// bottom-left) pass points 0, 1, 3, 2.
float* ComputeCornerPinMatrix(float out[16], const float corners[8]);

// The inverse: the four corner positions (strip order) onto the square's corners.
float* ComputeInverseCornerPinMatrix(float out[16], const float corners[8]);

// The corner pin of a MapPoint quad in its usual order (points 0, 1, 3, 2);
// the default quad when it holds fewer than four points.
WarpMatrix CornerPinFromQuad(const std::vector<MapPoint>& quad);

// Applies a matrix of the layout above to (x, y) with the projective divide;
// a denominator below 1e-6 in magnitude counts as 1.
WarpPoint ApplyWarpMatrix(const float m[16], float x, float y);

// ---------------------------------------------------------------------------
// Curved warp mesh

// Sorts keys ascending by t (order of equal t unspecified).
void SortEdgeKeysByT(EdgeKey* begin, EdgeKey* end);
void SortEdgeKeysByT(std::vector<EdgeKey>& keys);

// The point at position t along an edge given by keys sorted by t. Between two
// neighbouring keys A, B the edge is straight, or an arc through A and B whose
// middle lies at the sagitta |c| / 2 from the chord, on the side away from the
// centroid for c > 0 and toward it for c < 0 (any |c|, also beyond the chord's
// half-length); for a sagitta of at most 1e-5 a sine bump of amplitude c / 2.
// c is B's curve with curveFromEnd set, else A's. No keys give (0, 0); one key
// its position.
WarpPoint EvalEdgeCurve(const EdgeKey* keys, size_t count, float t, bool curveFromEnd, float centroidX,
                        float centroidY);
WarpPoint EvalEdgeCurve(const std::vector<EdgeKey>& keys, float t, bool curveFromEnd, float centroidX,
                        float centroidY);

// The 65 x 65 mesh (kWarpMeshPoints points row by row from the top-left,
// kWarpMeshIndices indices, two triangles per cell) of a border-point list.
// Both outputs are cleared on entry; with fewer than 4 points they stay empty
// and false is returned. textureFromScreen takes each point's texture
// coordinates from its screen position (mask shapes) instead of its place in
// the grid; the source transform is then applied to them. With usePostMatrix
// and a postMatrix, every position is carried through that matrix (divide
// guard 1e-5) and the texture coordinates follow the carried position; the
// corner pin then is not used.
bool BuildCurvedWarpMesh(const std::vector<MapPoint>& points, std::vector<WarpVert>& outPoints,
                         std::vector<uint32_t>& outIndices, bool textureFromScreen, bool usePostMatrix,
                         float scaleX, float scaleY, float offX, float offY, float rotDeg, float aspect,
                         const float* postMatrix);

// The same with the transform as a record.
bool BuildCurvedWarpMesh(const std::vector<MapPoint>& points, std::vector<WarpVert>& outPoints,
                         std::vector<uint32_t>& outIndices, bool textureFromScreen, const SourceTransform& t);

// Appends the triangle-list indices of a cols x rows grid of points (row by
// row): for each cell k = r cols + c the triangles (k, k+1, k+cols) and
// (k+1, k+cols+1, k+cols). Nothing for fewer than 2 columns or rows.
void AppendGridIndices(int cols, int rows, std::vector<uint32_t>& outIndices);

// ---------------------------------------------------------------------------
// Blend group

// The blend group as the repositioning passes see it: whether the group's
// overall warp is on, the group's column and row counts (below 1 count as 1),
// the overscan scale of BuildWarpMeshFromCorners (1.12 in the frame loop) and
// the group mesh, a 65 x 65 BuildCurvedWarpMesh of the blend-set corners.
struct BlendGroupContext {
    bool groupWarp = false;
    int32_t cols = 1;
    int32_t rows = 1;
    float scale = 1.0f;
    const std::vector<WarpVert>* groupMesh = nullptr;
};

// Working lists of BuildBlendMesh, kept between calls so steady drawing does
// not allocate.
struct BlendMeshWork {
    std::vector<WarpVert> points;
    std::vector<uint32_t> indices;
};

// Bilinear sample of the positions of a 65 x 65 mesh at grid coordinates
// (gx, gy), each clamped to 0..64. The cell is clamped to 0..63 and the
// fraction is taken against that cell, so gx = 64 reaches the last column.
// (0, 0) when the mesh holds fewer than kWarpMeshPoints points.
WarpPoint SampleWarpMesh(const std::vector<WarpVert>& mesh, float gx, float gy);

// A mesh over a blend viewport's own measured cols x rows points. Both outputs
// are cleared on entry and stay empty for cols < 2, rows < 2 or too few mesh
// points (false returned). Texture coordinates are the grid position with
// textureIsGrid, else the source transform applied offset-and-scale first,
// then the turn.
bool BuildGridMesh(const BlendViewport& vp, std::vector<WarpVert>& outPoints, std::vector<uint32_t>& outIndices,
                   bool textureIsGrid, float scaleX, float scaleY, float offX, float offY, float rotDeg,
                   float aspect);

// Re-positions the points of a BuildGridMesh result of vp in cell (cellCol,
// cellRow) through the group's warp and the viewport's corner points. Texture
// and quad-local coordinates stay. work holds the builder's working lists
// (a builder-owned pair is used when null).
void BuildBlendMesh(const BlendGroupContext& ctx, const BlendViewport& vp, std::vector<WarpVert>& points,
                    int cellCol, int cellRow, const std::vector<MapPoint>& cornerPoints,
                    BlendMeshWork* work = nullptr);

// Re-positions the points of a 65 x 65 mesh of cell (cellCol, cellRow) through
// the group mesh, with the context's overscan scale, and the corner points.
// Does nothing with the group warp off or fewer than kWarpMeshPoints points.
void BuildWarpMeshFromCorners(const BlendGroupContext& ctx, std::vector<WarpVert>& points, int cellCol,
                              int cellRow, const std::vector<MapPoint>& cornerPoints);

// Turns every point's texture coordinates about (0.5, 0.5) (the blend cells'
// rotation after the group post-warp).
void RotateMeshTexCoords(std::vector<WarpVert>& points, float rotDeg, float aspect);
