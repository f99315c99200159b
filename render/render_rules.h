// Decisions of the renderer that need no graphics device: multisampling,
// present pacing, which view a projection target binds and when it must be
// rebuilt, the fit of image sizes, the procedural grid, and the limits of
// one mesh draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/records.h"  // kMaxMeshPoints

// Intel graphics count as a weak GPU: no multisampling, present every second
// vertical blank, no per-frame mip generation.
bool IsWeakGpuVendor(uint32_t vendorId);

// 4 when the GPU is not weak and 4x R8G8B8A8 multisampling has quality levels, else 1.
int ChooseMsaaSamples(bool weakGpu, uint32_t qualityLevelsAt4x);

// Sync interval of a projector present: 2 on a weak GPU, else 1.
uint32_t PresentSyncInterval(bool weakGpu);

// The rules below take a projection target's own sample count: the
// renderer's MSAA samples while the target has multisampling, 1 once its MSAA
// buffer could not be made (it then draws into its back buffer for good).

// The render-target view a projection target binds.
enum class TargetView { None, BackBuffer, Msaa };
TargetView ChooseTargetView(int targetSamples, bool hasBackBufferView, bool hasMsaaView);

// A target is lost (and rebuilt at the next bind) when a view it draws
// through is missing: the back-buffer view, and with multisampling the MSAA
// view too. A target that fell back to 1 sample needs only its back buffer.
bool TargetNeedsRecovery(int targetSamples, bool hasBackBufferView, bool hasMsaaView);

// The depth-stencil buffer must have the sample count of the view it is bound
// with: the target's samples while its MSAA view exists, else 1.
int DepthStencilSampleCount(int targetSamples, bool hasMsaaView);

// Image fit: a maximum m >= 1 that the image exceeds scales it to m on its
// longer side keeping the aspect; otherwise images beyond 4096 fit into 4096.
// Neither side ever ends below 1.
struct PixelSize {
    uint32_t width = 0, height = 0;
};
PixelSize FitImageSize(uint32_t width, uint32_t height, int maxSize);

// The longest side a 2D texture may have at a Direct3D feature level (given
// as its number, 0xb000 for 11_0): 16384 from 11_0, 8192 for 10_x, 4096 for
// 9_3, 2048 below. A picture beyond it is refused before any of its pixels
// are decoded, so a hostile or mistaken file never costs gigabytes.
uint32_t TextureSideLimit(uint32_t featureLevel);
bool ImageWithinTextureLimit(uint32_t width, uint32_t height, uint32_t featureLevel);
std::string ImageTooLargeLogText(uint32_t width, uint32_t height, uint32_t limit, const std::string& path);

// The procedural grid: 1920 x 1080 opaque black with one-pixel grey (136)
// lines at x = floor(i * 1919 / 12), i = 0..12, and y = floor(j * 1079 / 8), j = 0..8.
inline constexpr uint32_t kGridWidth = 1920;
inline constexpr uint32_t kGridHeight = 1080;
std::vector<uint32_t> GridLineColumns();
std::vector<uint32_t> GridLineRows();
// R8G8B8A8 pixels, row pitch 4 x width.
std::vector<uint8_t> ProceduralGridPixels();

// One mesh draw. The dynamic buffers grow to fit a mesh up to the caps; a
// mesh beyond them, or one whose indices reach past its points, is not drawn.
inline constexpr size_t kInitialPointCapacity = 16384;   // 0x70000 bytes of 28-byte points
inline constexpr size_t kInitialIndexCapacity = 65536;   // 16-bit indices
inline constexpr size_t kMaxMeshIndices = 6u << 20;

struct MeshDrawPlan {
    bool draw = false;
    size_t indexCount = 0;      // whole triangles only
    size_t pointCapacity = 0;   // buffer sizes needed (the current ones when they suffice)
    size_t indexCapacity = 0;   // in indices
    std::string rejectReason;   // log text when a non-empty mesh is refused
};
MeshDrawPlan PlanMeshDraw(size_t pointCount, size_t indexCount, uint32_t maxIndex, size_t pointCapacity,
                          size_t indexCapacity);

// "0x" and eight upper-case hexadecimal digits.
std::string HresultHex(long hr);
