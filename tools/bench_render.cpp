// Renderer timing on the real device, step by step. N borderless 1920 x 1080
// outputs are drawn for K frames per variant:
//   bare    one textured quad per output, neutral constants;
//   layer   the source composed into the output's layer first, the layer drawn;
//   mask    a mask fan written into the stencil, the quad drawn through it;
//   mesh    the picture drawn through the curved warp mesh instead of the quad;
//   blend   edge blending and colour correction on;
//   markers four corner crosshairs over the quad;
//   full    all of them together, as a channel with every feature on.
// The variants alternate in several rounds (the machines are noisy); each
// prints its median ms per frame with the spread (min..max over the rounds)
// and its median ratio against the bare pass of the same round.
//   bench_render [N] [K] [--rounds R] [--hold SECONDS]
// --hold keeps drawing the full path afterwards (for a screenshot).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/frame_plan.h"
#include "render/mesh_cache.h"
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
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"OstrelBenchOutput", L"bench",
                           WS_POPUP | (visible ? WS_VISIBLE : 0), x, y, w, h, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void WaitIdle(Renderer& r) {
    D3D11_QUERY_DESC qd{D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> q;
    if (FAILED(r.device->CreateQuery(&qd, &q))) return;
    r.context->End(q.Get());
    BOOL done = FALSE;
    while (r.context->GetData(q.Get(), &done, sizeof done, 0) == S_FALSE) Sleep(0);
}

enum Step : unsigned { kLayer = 1, kMask = 2, kMesh = 4, kBlend = 8, kMarkers = 16 };

struct Variant {
    const char* name;
    unsigned steps;
};
const Variant kVariants[] = {{"bare", 0},          {"layer", kLayer},     {"mask", kMask},
                             {"mesh", kMesh},      {"blend", kBlend},     {"markers", kMarkers},
                             {"full", kLayer | kMask | kMesh | kBlend | kMarkers}};
constexpr size_t kVariantCount = sizeof kVariants / sizeof kVariants[0];

struct Output {
    int target = -1;
    std::vector<MapPoint> corners;
    std::vector<MapPoint> mask;
    CachedMesh mesh;
    std::vector<WarpVert> fan;
    std::vector<uint16_t> fanIndices;
};

// The curved warp mesh of the output, as the frame loop gets it for a draw:
// built again only when the corners or the transform change.
const std::vector<WarpVert>& ChannelMesh(Output& o) {
    SourceTransform t;
    t.aspect = 16.0f / 9.0f;
    o.mesh.BeginKey();
    o.mesh.Add(o.corners);
    o.mesh.Add(false);
    o.mesh.Add(t);
    if (o.mesh.Changed()) o.mesh.built = BuildCurvedWarpMesh(o.corners, o.mesh.points, o.mesh.indices, false, t);
    return o.mesh.points;
}

void DrawOutput(Renderer& r, Output& o, ID3D11ShaderResourceView* source, unsigned steps, float phase) {
    r.WaitForTarget(o.target);
    if (!r.SetRenderTargetProjection(o.target)) return;
    ID3D11ShaderResourceView* picture = source;
    if (steps & kLayer) {
        r.EnsureOffscreenTarget(o.target, 1920, 1080);
        r.BeginOffscreenTarget(o.target);
        r.DrawSourceInRect(source, 0, 0, 1, 1, 0.95f, 0.95f, 0.0f, 0.0f, 1.0f + 0.002f * phase, 16.0f / 9.0f);
        r.EndOffscreenTarget();
        picture = r.GetOffscreenTargetSRV(o.target);
    }
    if (steps & kBlend) {
        r.SetBlendParams(0.18f, 0.18f, 0.0f, 0.0f, 2.2f, 0.05f, -0.05f);
        r.SetColorCorrection(1.05f, 1.0f, 0.95f, 1.02f, 1.1f, true);
    } else {
        r.SetBlendParams(0, 0, 0, 0, 1, 0, 0);
        r.SetColorCorrection(1, 1, 1, 1, 1, false);
    }
    if (steps & kMask) {
        BuildMaskFan(o.mask, o.fan, o.fanIndices);
        r.BeginMaskWrite(o.target);
        r.DrawMesh(r.whiteTexture.Get(), o.fan, o.fanIndices, false, false);
        r.BeginMaskedDraw(o.target);
    } else {
        r.EndMaskedDraw(o.target);
    }
    if (steps & kMesh) {
        r.DrawWarpMesh(picture, ChannelMesh(o), false, true);
    } else {
        r.DrawQuadFull(picture, IdentityWarp().warp, false);
    }
    if (steps & kMask) r.EndMaskedDraw(o.target);
    if (steps & kMarkers) {
        r.SetBlendParams(0, 0, 0, 0, 1, 0, 0);
        for (size_t i = 0; i < o.corners.size(); ++i) r.DrawCrosshair(o.corners[i].x, o.corners[i].y, i == 0);
    }
    r.PresentProjectionTarget(o.target);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    int outputs = 2, frames = 100, rounds = 5;
    double holdSeconds = 0;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            holdSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (positional == 0) {
            outputs = std::max(1, std::atoi(argv[i]));
            ++positional;
        } else {
            frames = std::max(1, std::atoi(argv[i]));
            ++positional;
        }
    }
    SetProcessDPIAware();
    SetLogSink([](const std::string&) {}, nullptr);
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
    for (int i = 1; i < outputs; ++i)
        outs[static_cast<size_t>(i)].target = r.AddProjectionTarget(windows[static_cast<size_t>(i)]);
    for (Output& o : outs) {
        o.corners = {{-0.85f, 0.8f, 0, 0, 0.15f}, {0.9f, 0.9f, 1, 0, 0.0f}, {0.8f, -0.85f, 1, 1, -0.1f},
                     {-0.9f, -0.8f, 0, 1, 0.0f}};
        o.mask = {{-0.95f, 0.95f, 0, 0, 0}, {0.95f, 0.95f, 1, 0, 0}, {0.95f, -0.95f, 1, 1, 0.2f},
                  {0.0f, -0.6f, 0.5f, 1, 0}, {-0.95f, -0.95f, 0, 1, 0}};
    }
    ComPtr<ID3D11ShaderResourceView> grid;
    r.CreateProceduralGridTexture(&grid);
    std::printf("adapter %s, feature level 0x%X, MSAA %d, weak GPU %d, %d outputs of 1920x1080, %d frames x %d "
                "rounds per variant\n",
                r.adapterName.c_str(), static_cast<unsigned>(r.featureLevel), r.msaaSamples, r.weakGpu ? 1 : 0,
                outputs, frames, rounds);

    using Clock = std::chrono::steady_clock;
    auto run = [&](unsigned steps) {
        for (int f = 0; f < 5; ++f) {  // warm-up
            r.BeginFrame();
            for (Output& o : outs) DrawOutput(r, o, grid.Get(), steps, float(f));
            Pump();
        }
        WaitIdle(r);
        const auto start = Clock::now();
        for (int f = 0; f < frames; ++f) {
            r.BeginFrame();
            for (Output& o : outs) DrawOutput(r, o, grid.Get(), steps, float(f % 50));
            Pump();
        }
        WaitIdle(r);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    };

    // ms[v][round]; the order of the variants turns by one every round.
    std::vector<std::vector<double>> ms(kVariantCount);
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < kVariantCount; ++k) {
            const size_t v = (k + static_cast<size_t>(round)) % kVariantCount;
            ms[v].push_back(run(kVariants[v].steps));
        }
    for (size_t v = 0; v < kVariantCount; ++v) {
        std::vector<double> ratio;
        for (int round = 0; round < rounds; ++round)
            ratio.push_back(ms[0][static_cast<size_t>(round)] > 0
                                ? ms[v][static_cast<size_t>(round)] / ms[0][static_cast<size_t>(round)]
                                : 0.0);
        const auto [lo, hi] = std::minmax_element(ms[v].begin(), ms[v].end());
        const auto [rlo, rhi] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("%-8s %7.3f ms per frame (%.3f..%.3f)  vs bare %.2f (%.2f..%.2f)\n", kVariants[v].name,
                    Median(ms[v]), *lo, *hi, Median(ratio), *rlo, *rhi);
    }

    if (holdSeconds > 0) {
        const auto until = Clock::now() + std::chrono::duration<double>(holdSeconds);
        int f = 0;
        while (Clock::now() < until) {
            r.BeginFrame();
            for (Output& o : outs) DrawOutput(r, o, grid.Get(), kVariants[kVariantCount - 1].steps, float(f++ % 50));
            Pump();
        }
    }
    for (HWND w : windows) DestroyWindow(w);
    DestroyWindow(control);
    return 0;
}
