// The single Direct3D 11 renderer: device and context, the control window's
// swap chain, one flip-model projection target per output window, the two
// shaders with their fixed pipeline objects, offscreen composition layers,
// and the draw vocabulary every channel is composed of. Main thread only.
// The decisions live in render_rules.h, adapter_choice.h and cbuffers.h;
// this side turns them into calls.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <d3dcommon.h>
#include <dxgi1_3.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/cbuffers.h"

struct WarpVert;  // render/warp.h

using Microsoft::WRL::ComPtr;

// The device-creation entry point (D3D11CreateDevice); tests substitute their own.
using CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                        UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                        UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* obtained,
                                        ID3D11DeviceContext** context);

// Feature levels 11_1, 11_0, 10_1, 10_0; a runtime that does not know 11_1
// rejects the whole list with E_INVALIDARG, and the call is repeated without it.
HRESULT CreateDeviceWithLevels(CreateDeviceFn create, IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                               ID3D11Device** device, ID3D11DeviceContext** context, D3D_FEATURE_LEVEL* obtained);

// Compiles one shader text (entry "main"); a failure logs the compiler's
// message at "ERROR" and is returned.
HRESULT CompileShaderText(const char* text, const char* target, ComPtr<ID3DBlob>& code);

// A one-level, immutable texture of the given pixels (rows of width x 4
// bytes) and its shader-resource view (one reference into out).
HRESULT CreatePixelTexture(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                           const void* pixels, ID3D11ShaderResourceView** out);

// One projector output. A plain record held by value; its objects are
// released by the renderer (ReleaseProjectionTarget), never by a destructor.
struct ProjectionTarget {
    ComPtr<IDXGISwapChain1> swapChain;
    ComPtr<IDXGISwapChain2> swapChain2;  // null where the system has no frame-latency interface
    HANDLE waitable = nullptr;           // frame-latency waitable object, or null
    ComPtr<ID3D11RenderTargetView> backBufferView;
    ComPtr<ID3D11Texture2D> msaaTexture;
    ComPtr<ID3D11RenderTargetView> msaaView;
    ComPtr<ID3D11Texture2D> depthStencilTexture;
    ComPtr<ID3D11DepthStencilView> depthStencilView;
    D3D11_VIEWPORT viewport{};
    HWND window = nullptr;
    // The target's own sample count: the renderer's MSAA samples until its
    // MSAA buffer could not be made, then 1 for the rest of its life (it
    // draws into its back buffer and is not rebuilt for the missing buffer).
    int32_t samples = 1;
};

// One composition layer: B8G8R8A8, one mip level, render target and shader resource.
struct OffscreenTarget {
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> rtv;
    ComPtr<ID3D11ShaderResourceView> srv;
    uint32_t width = 0, height = 0;
    bool failed = false;  // the last attempt to make it failed (said once in the log)
};

// A picture as 8-bit RGBA rows of width x 4 bytes.
struct DecodedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The decoding half of LoadTextureFromFile, through the given imaging
// factory, so that it can run on a thread of its own (one with COM of its
// own, the factory made there; it writes no log line): converted to 8-bit
// RGBA, fitted into maxSize on its longer side (0: as it is), refused past
// the texture limit of a device of that feature level with
// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), `out` then holding the file's
// size without pixels (for LogImageTooLarge). Else `out` is untouched on failure.
HRESULT DecodeImageFile(IWICImagingFactory* factory, const std::wstring& path, int maxSize, uint32_t featureLevel,
                        DecodedImage& out);
// The log line of that refusal; main thread.
void LogImageTooLarge(const DecodedImage& refused, uint32_t featureLevel, const std::wstring& path);

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Device, control-window swap chain, first projection target, shaders,
    // pipeline objects, Dear ImGui. 0 on success; otherwise the failure (no
    // device, no control-window swap chain, a shader that does not compile),
    // logged at "ERROR", and the renderer must not be used further.
    HRESULT InitD3D(HWND mainWindow, HWND firstOutputWindow, int adapterIndex);

    // Projection targets, addressed by index; an index out of range does nothing.
    int AddProjectionTarget(HWND outputWindow);
    HRESULT CreateProjectionSC(HWND outputWindow, ProjectionTarget& target);
    void RemoveProjectionTarget(int index);
    void ResizeProjectionTarget(int index, int width, int height, bool force);
    void WaitForTarget(int index);
    bool SetRenderTargetProjection(int index);
    void PresentProjectionTarget(int index);
    // Resolves the MSAA buffer into buffer 0 (the first step of a present).
    void ResolveProjectionTarget(int index);
    // What a failed present does: unbinds, releases the back-buffer view and
    // the MSAA buffer, logs the WARNING line; the next bind rebuilds it.
    void LoseProjectionTarget(int index, HRESULT hr);
    void SetTargetViewport(int index);
    int TargetCount() const { return static_cast<int>(targets.size()); }

    void BindMainTarget();
    void PresentMain();
    void ResizeMainSwapChain(int width, int height);
    void BeginFrame();

    // Textures (the out view receives one reference; untouched on failure).
    // A picture wider or taller than the device's texture limit is refused
    // with a log line and HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
    HRESULT LoadTextureFromFile(const std::wstring& path, ID3D11ShaderResourceView** out, int maxSize);
    // The second half of it, for a picture decoded elsewhere (DecodeImageFile).
    HRESULT UploadImageTexture(const DecodedImage& image, ID3D11ShaderResourceView** out);
    HRESULT CreateProceduralGridTexture(ID3D11ShaderResourceView** out);
    HRESULT CreateSolidColorTexture(uint32_t argb, ID3D11ShaderResourceView** out);
    HRESULT CompileShaders();

    // Draws, into whatever target is bound. Matrices are 16 floats row by row.
    void DrawQuad(ID3D11ShaderResourceView* texture, const float matrix[16], float leftU, float topV, float rightU,
                  float bottomV, bool alphaBlend);
    void DrawQuadFull(ID3D11ShaderResourceView* texture, const float matrix[16], bool alphaBlend);
    void DrawSourceQuad(ID3D11ShaderResourceView* texture, const float matrix[16], float scaleX, float scaleY,
                        float offsetX, float offsetY, float rotationDeg, float aspect, bool alphaBlend);
    void DrawSourceInRect(ID3D11ShaderResourceView* texture, float rx, float ry, float rw, float rh, float scaleX,
                          float scaleY, float offsetX, float offsetY, float rotationDeg, float aspect);
    void DrawMesh(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points,
                  const std::vector<uint16_t>& indices, bool alphaBlend, bool colour);
    void DrawMesh(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points,
                  const std::vector<uint32_t>& indices, bool alphaBlend, bool colour);
    // A 65 x 65 warp mesh (BuildCurvedWarpMesh's kWarpMeshPoints points),
    // drawn with the renderer's immutable index list of that grid.
    void DrawWarpMesh(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points, bool alphaBlend,
                      bool colour);
    void DrawCrosshair(float x, float y, bool selected);
    void SetBlendParams(float left, float right, float top, float bottom, float gamma, float skewLeft,
                        float skewRight);
    void SetColorCorrection(float gainR, float gainG, float gainB, float brightness, float gamma, bool on);
    void SetTargetSubViewport(int index, float x, float y, float width, float height);

    // Stencil masks of a projection target (even-odd rule).
    void BeginMaskWrite(int index);
    void BeginMaskedDraw(int index);
    void EndMaskedDraw(int index);

    // Offscreen layers (not nested).
    void EnsureOffscreenTarget(int index, uint32_t width, uint32_t height);
    void BeginOffscreenTarget(int index);
    void EndOffscreenTarget();
    ID3D11ShaderResourceView* GetOffscreenTargetSRV(int index) const;

    // Fields, read directly by the capture, source and panel code; written here only.
    ComPtr<IWICImagingFactory> imageFactory;
    ComPtr<IDXGIFactory1> factory;
    ComPtr<IDXGIFactory2> factory2;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<IDXGISwapChain> mainSwapChain;
    ComPtr<ID3D11RenderTargetView> mainView;
    D3D11_VIEWPORT mainViewport{};
    std::vector<ProjectionTarget> targets;
    int32_t msaaSamples = 1;
    bool weakGpu = false;
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11InputLayout> inputLayout;
    ComPtr<ID3D11Buffer> pointBuffer;
    ComPtr<ID3D11Buffer> indexBuffer;    // 16-bit
    ComPtr<ID3D11Buffer> indexBuffer32;  // made when a mesh needs 32-bit indices
    ComPtr<ID3D11Buffer> warpMeshIndexBuffer;  // the 65 x 65 mesh's indices, immutable
    ComPtr<ID3D11Buffer> cbWarp, cbBlend, cbColor;
    ComPtr<ID3D11SamplerState> sampler;
    // The markers' sampler: point filtering, clamped, so that their 1 x 1
    // colours read whole (the border sampler mixes its transparent black into
    // a 1 x 1 texture everywhere, not only at the edges).
    ComPtr<ID3D11SamplerState> clampSampler;
    ComPtr<ID3D11BlendState> alphaBlendState, noColourBlendState;
    ComPtr<ID3D11DepthStencilState> depthOffState, stencilInvertState, stencilEqualState;
    ComPtr<ID3D11RasterizerState> rasterizerState;
    ComPtr<ID3D11ShaderResourceView> redTexture, greenTexture, whiteTexture;
    std::vector<OffscreenTarget> offscreenLayers;
    D3D11_VIEWPORT savedViewport{};
    ComPtr<ID3D11RenderTargetView> savedView;
    ComPtr<ID3D11DepthStencilView> savedDepthStencilView;
    bool hasSavedViews = false;

    D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_10_0;
    std::string adapterName;  // UTF-8 description of the device's adapter
    bool usingWarp = false;
    size_t pointCapacity = 0;   // in points
    size_t indexCapacity = 0;   // 16-bit indices
    size_t index32Capacity = 0; // 32-bit indices
    size_t pointsInUse = SIZE_MAX;  // points written since the point buffer's last discard (none yet: discard next)
    CreateDeviceFn createDevice = nullptr;  // D3D11CreateDevice unless a test sets it

private:
    void ReleaseProjectionTarget(ProjectionTarget& target);
    void ReleaseTargetViews(ProjectionTarget& target);
    // Back-buffer view, viewport, MSAA buffer and stencil for the swap chain's
    // current buffers; on failure *failure names the step that failed.
    HRESULT BuildTargetViews(ProjectionTarget& target, const char** failure = nullptr);
    // Unbinds, releases the views, resizes the buffers to width x height and
    // builds the views again; the first failure is returned.
    HRESULT RebuildTargetBuffers(ProjectionTarget& target, UINT width, UINT height);
    void CreatePipelineStates();
    void CreateTargetMsaaBuffer(ProjectionTarget& target, UINT width, UINT height);
    void CreateTargetDepthStencil(ProjectionTarget& target, UINT width, UINT height);
    bool ValidTarget(int index) const { return index >= 0 && index < static_cast<int>(targets.size()); }
    ID3D11RenderTargetView* ChosenView(const ProjectionTarget& target) const;
    bool EnsureDynamicBuffer(ComPtr<ID3D11Buffer>& buffer, size_t& capacity, size_t needed, size_t elementSize,
                             UINT bindFlags);
    template <typename Index>
    void DrawIndexed(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points,
                     const std::vector<Index>& indices, bool alphaBlend, bool colour);
    void DrawStrip(ID3D11ShaderResourceView* texture, const float matrix[16], const WarpVert* corners,
                   bool alphaBlend, ID3D11SamplerState* samplerState = nullptr);
    // Writes points into the point buffer: appended without overwriting what
    // earlier draws of the frame still read, or after a discard when they do
    // not fit; the first point's place in the buffer, or -1.
    int64_t WritePoints(const WarpVert* points, size_t count);
    // samplerState null: the renderer's sampler.
    void BindPipeline(ID3D11ShaderResourceView* texture, const CbWarp& warp, bool alphaBlend, bool colour,
                      ID3D11SamplerState* samplerState = nullptr);
    void WriteBuffer(ID3D11Buffer* buffer, const void* data, size_t bytes);
    bool InitImGui(HWND mainWindow);

    bool comInitialised_ = false;
    bool imguiContext_ = false;
    bool imguiWin32_ = false;
    bool imguiDx11_ = false;
    size_t lastRejectedPoints_ = 0, lastRejectedIndices_ = 0;
};
