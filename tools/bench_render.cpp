// Renderer timing on the real device: N borderless 1920 x 1080 outputs drawn
// for K frames through the full path (source composed into a layer, curved
// warp mesh rebuilt per frame, stencil mask, edge blending, colour
// correction, corner markers) and, on the same device, through a bare pass
// (one textured quad, neutral constants). Prints ms per frame and the ratio.
//   bench_render [N] [K] [--hold SECONDS]
// --hold keeps drawing the full path afterwards (for a screenshot).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/renderer_win.h"
#include "render/warp.h"
#include "settings/log.h"

namespace {

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HWND MakeOutput(int x, int y, int w, int h, bool visible) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"OstrelBenchOutput";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"OstrelBenchOutput", L"bench", WS_POPUP | (visible ? WS_VISIBLE : 0), x, y, w, h,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void WaitIdle(Renderer& r) {
    D3D11_QUERY_DESC qd{D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> q;
    if (FAILED(r.device->CreateQuery(&qd, &q))) return;
    r.context->End(q.Get());
    BOOL done = FALSE;
    while (r.context->GetData(q.Get(), &done, sizeof done, 0) == S_FALSE) Sleep(0);
}

struct Output {
    int target = -1;
    std::vector<MapPoint> corners;
    std::vector<MapPoint> mask;
    std::vector<WarpVert> mesh, maskMesh;
    std::vector<uint32_t> indices, maskIndices;
};

// One output through the full path.
void DrawFull(Renderer& r, Output& o, ID3D11ShaderResourceView* picture, float phase) {
    r.WaitForTarget(o.target);
    if (!r.SetRenderTargetProjection(o.target)) return;
    // Compose the source into the channel's layer.
    r.EnsureOffscreenTarget(o.target, 1920, 1080);
    r.BeginOffscreenTarget(o.target);
    r.DrawSourceInRect(picture, 0, 0, 1, 1, 0.95f, 0.95f, 0.0f, 0.0f, 1.0f + 0.002f * phase, 16.0f / 9.0f);
    r.EndOffscreenTarget();
    // The mask shape into the stencil.
    BuildCurvedWarpMesh(o.mask, o.maskMesh, o.maskIndices, true, SourceTransform{});
    r.BeginMaskWrite(o.target);
    r.DrawMesh(r.whiteTexture.Get(), o.maskMesh, o.maskIndices, false, false);
    r.BeginMaskedDraw(o.target);
    // The warp mesh, rebuilt every frame as the frame loop does.
    SourceTransform t;
    t.aspect = 16.0f / 9.0f;
    BuildCurvedWarpMesh(o.corners, o.mesh, o.indices, false, t);
    r.SetBlendParams(0.18f, 0.18f, 0.0f, 0.0f, 2.2f, 0.05f, -0.05f);
    r.SetColorCorrection(1.05f, 1.0f, 0.95f, 1.02f, 1.1f, true);
    r.DrawMesh(r.GetOffscreenTargetSRV(o.target), o.mesh, o.indices, true, true);
    r.EndMaskedDraw(o.target);
    r.SetBlendParams(0, 0, 0, 0, 1, 0, 0);
    r.SetColorCorrection(1, 1, 1, 1, 1, false);
    for (size_t i = 0; i < o.corners.size(); ++i) r.DrawCrosshair(o.corners[i].x, o.corners[i].y, i == 0);
    r.PresentProjectionTarget(o.target);
}

void DrawBare(Renderer& r, const Output& o, ID3D11ShaderResourceView* picture) {
    r.WaitForTarget(o.target);
    if (!r.SetRenderTargetProjection(o.target)) return;
    r.DrawQuadFull(picture, IdentityWarp().warp, false);
    r.PresentProjectionTarget(o.target);
}

}  // namespace

int main(int argc, char** argv) {
    int outputs = 2, frames = 200;
    double holdSeconds = 0;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            holdSeconds = std::atof(argv[++i]);
        } else if (positional == 0) {
            outputs = std::max(1, std::atoi(argv[i]));
            ++positional;
        } else {
            frames = std::max(1, std::atoi(argv[i]));
            ++positional;
        }
    }
    SetProcessDPIAware();
    HWND control = MakeOutput(0, 0, 480, 600, false);
    std::vector<HWND> windows;
    for (int i = 0; i < outputs; ++i) windows.push_back(MakeOutput(0, 0, 1920, 1080, true));
    Pump();

    Renderer r;
    const HRESULT hr = r.InitD3D(control, windows[0], 0);
    if (FAILED(hr)) {
        std::printf("InitD3D failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::vector<Output> outs(static_cast<size_t>(outputs));
    outs[0].target = 0;
    for (int i = 1; i < outputs; ++i) outs[static_cast<size_t>(i)].target = r.AddProjectionTarget(windows[static_cast<size_t>(i)]);
    for (Output& o : outs) {
        o.corners = {{-0.85f, 0.8f, 0, 0, 0.15f}, {0.9f, 0.9f, 1, 0, 0.0f}, {0.8f, -0.85f, 1, 1, -0.1f},
                     {-0.9f, -0.8f, 0, 1, 0.0f}};
        o.mask = {{-0.95f, 0.95f, 0, 0, 0}, {0.95f, 0.95f, 1, 0, 0}, {0.95f, -0.95f, 1, 1, 0.2f},
                  {-0.95f, -0.95f, 0, 1, 0}};
    }
    ComPtr<ID3D11ShaderResourceView> grid;
    r.CreateProceduralGridTexture(&grid);
    std::printf("adapter %s, feature level 0x%X, MSAA %d, weak GPU %d, %d outputs of 1920x1080, %d frames\n",
                r.adapterName.c_str(), static_cast<unsigned>(r.featureLevel), r.msaaSamples, r.weakGpu ? 1 : 0,
                outputs, frames);

    using Clock = std::chrono::steady_clock;
    auto run = [&](bool full) {
        for (int f = 0; f < 10; ++f) {  // warm-up
            r.BeginFrame();
            for (Output& o : outs) full ? DrawFull(r, o, grid.Get(), float(f)) : DrawBare(r, o, grid.Get());
            Pump();
        }
        WaitIdle(r);
        const auto start = Clock::now();
        for (int f = 0; f < frames; ++f) {
            r.BeginFrame();
            for (Output& o : outs) full ? DrawFull(r, o, grid.Get(), float(f)) : DrawBare(r, o, grid.Get());
            Pump();
        }
        WaitIdle(r);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    };
    const double bare = run(false);
    const double full = run(true);
    std::printf("bare pass: %.3f ms per frame\n", bare);
    std::printf("full warp+blend+colour path: %.3f ms per frame\n", full);
    std::printf("ratio full / bare: %.2f\n", bare > 0 ? full / bare : 0.0);

    if (holdSeconds > 0) {
        const auto until = Clock::now() + std::chrono::duration<double>(holdSeconds);
        int f = 0;
        while (Clock::now() < until) {
            r.BeginFrame();
            for (Output& o : outs) DrawFull(r, o, grid.Get(), float(f++ % 50));
            Pump();
        }
    }
    for (HWND w : windows) DestroyWindow(w);
    DestroyWindow(control);
    return 0;
}
