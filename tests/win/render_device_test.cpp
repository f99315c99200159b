// The renderer's device, projection targets and textures, on the real
// Direct3D 11 of the system (Wine in the test runs).
#include <wincodec.h>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "render/render_rules.h"
#include "render_test_support.h"

namespace {

// Device creation that fails for every driver but WARP.
HRESULT WINAPI HardwareMissing(IDXGIAdapter* a, D3D_DRIVER_TYPE type, HMODULE s, UINT f, const D3D_FEATURE_LEVEL* l,
                               UINT n, UINT sdk, ID3D11Device** d, D3D_FEATURE_LEVEL* o, ID3D11DeviceContext** c) {
    if (type != D3D_DRIVER_TYPE_WARP) return DXGI_ERROR_UNSUPPORTED;
    return D3D11CreateDevice(a, type, s, f, l, n, sdk, d, o, c);
}

// A runtime that does not know feature level 11_1 rejects any list holding it.
int g_calls = 0;
HRESULT WINAPI No111(IDXGIAdapter* a, D3D_DRIVER_TYPE type, HMODULE s, UINT f, const D3D_FEATURE_LEVEL* l, UINT n,
                     UINT sdk, ID3D11Device** d, D3D_FEATURE_LEVEL* o, ID3D11DeviceContext** c) {
    ++g_calls;
    for (UINT i = 0; i < n; ++i)
        if (l[i] == D3D_FEATURE_LEVEL_11_1) return E_INVALIDARG;
    return D3D11CreateDevice(a, type, s, f, l, n, sdk, d, o, c);
}

HRESULT WINAPI NoDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                        ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
    return DXGI_ERROR_UNSUPPORTED;
}

// Writes a PNG of w x h with WIC; fill gives each pixel's RGBA.
template <typename Fill>
bool WritePng(const std::wstring& path, UINT w, UINT h, Fill fill) {
    ComPtr<IWICImagingFactory> f;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f)))) return false;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> enc;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(f->CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
        FAILED(f->CreateEncoder(GUID_ContainerFormatPng, nullptr, &enc)) ||
        FAILED(enc->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(enc->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(w, h)))
        return false;
    WICPixelFormatGUID fmt = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->SetPixelFormat(&fmt))) return false;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            uint8_t rgba[4];
            fill(x, y, rgba);
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = rgba[2];
            p[1] = rgba[1];
            p[2] = rgba[0];
            p[3] = rgba[3];
        }
    if (fmt == GUID_WICPixelFormat32bppBGRA) {
        if (FAILED(frame->WritePixels(h, w * 4, static_cast<UINT>(px.size()), px.data()))) return false;
    } else {
        return false;
    }
    return SUCCEEDED(frame->Commit()) && SUCCEEDED(enc->Commit());
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

class RenderDevice : public ::testing::Test {
protected:
    void SetUp() override { rt::CaptureLog(); }
    void TearDown() override { setup.Stop(); }
    rt::RenderSetup setup;
};

}  // namespace

TEST_F(RenderDevice, InitialisesDeviceTargetsShadersAndPanelLibrary) {
    setup.Start(320, 200);
    ASSERT_EQ(setup.initResult, S_OK);
    Renderer& r = *setup.renderer;
    EXPECT_TRUE(r.device && r.context && r.mainSwapChain && r.mainView);
    EXPECT_TRUE(r.vertexShader && r.pixelShader && r.inputLayout);
    EXPECT_TRUE(r.redTexture && r.greenTexture && r.whiteTexture);
    EXPECT_TRUE(r.cbWarp && r.cbBlend && r.cbColor && r.sampler);
    ASSERT_EQ(r.TargetCount(), 1);
    EXPECT_TRUE(rt::Logged("[INFO] Projection target adicionado: idx=0"));
    const ProjectionTarget& t = r.targets[0];
    EXPECT_EQ(t.viewport.Width, 320.0f);
    EXPECT_EQ(t.viewport.Height, 200.0f);
    EXPECT_TRUE(t.depthStencilView);
    // The frame-latency interface may be missing (it is under Wine): no wait then, and no failure.
    EXPECT_EQ(t.waitable != nullptr, t.swapChain2 != nullptr);
    r.WaitForTarget(0);
    if (r.msaaSamples > 1) {
        D3D11_TEXTURE2D_DESC md{}, dd{};
        ASSERT_TRUE(t.msaaTexture);
        t.msaaTexture->GetDesc(&md);
        t.depthStencilTexture->GetDesc(&dd);
        EXPECT_EQ(md.SampleDesc.Count, 4u);
        EXPECT_EQ(dd.SampleDesc.Count, 4u);
    }
    // "BL" and "CC" start neutral.
    D3D11_BUFFER_DESC bd{};
    r.cbBlend->GetDesc(&bd);
    EXPECT_EQ(bd.ByteWidth, 64u);
    r.cbColor->GetDesc(&bd);
    EXPECT_EQ(bd.ByteWidth, 32u);
    r.pointBuffer->GetDesc(&bd);
    EXPECT_EQ(bd.ByteWidth, 0x70000u);
    r.indexBuffer->GetDesc(&bd);
    EXPECT_EQ(bd.ByteWidth, 0x20000u);

    // Dear ImGui runs a frame on the control window.
    ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_GT(ImGui::GetIO().Fonts->Fonts.Size, 0);
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("probe");
    ImGui::Text("Configuracao");
    ImGui::End();
    ImGui::Render();
    r.BeginFrame();
    r.BindMainTarget();
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    r.PresentMain();

    // A full frame on the target.
    EXPECT_TRUE(r.SetRenderTargetProjection(0));
    r.DrawCrosshair(0.0f, 0.0f, true);
    r.PresentProjectionTarget(0);
    EXPECT_FALSE(rt::Logged("[ERROR]"));
    std::printf("adapter: %s, feature level 0x%X, MSAA %d, weak GPU %d, frame-latency interface %s\n",
                r.adapterName.c_str(), static_cast<unsigned>(r.featureLevel), r.msaaSamples, r.weakGpu ? 1 : 0,
                t.swapChain2 ? "yes" : "no");
}

TEST_F(RenderDevice, FallsBackToWarpWhenNoHardwareDevice) {
    setup.Start(64, 64, &HardwareMissing);
    ASSERT_EQ(setup.initResult, S_OK);
    EXPECT_TRUE(setup.renderer->usingWarp);
    EXPECT_TRUE(rt::Logged("[WARN] GPU indisponivel \xE2\x80\x94 usando WARP (render por software, modo degradado)."));
    EXPECT_EQ(setup.renderer->TargetCount(), 1);
}

TEST_F(RenderDevice, NoDeviceAtAllReturnsTheFailure) {
    setup.Start(64, 64, &NoDevice);
    EXPECT_EQ(setup.initResult, DXGI_ERROR_UNSUPPORTED);
    EXPECT_TRUE(rt::Logged("[ERROR] Falha ao criar device D3D11."));
    EXPECT_FALSE(setup.renderer->device);
    EXPECT_EQ(setup.renderer->TargetCount(), 0);
}

TEST_F(RenderDevice, RuntimeWithoutLevel111IsRetriedWithoutIt) {
    g_calls = 0;
    setup.Start(64, 64, &No111);
    ASSERT_EQ(setup.initResult, S_OK);
    EXPECT_EQ(g_calls, 2);
    EXPECT_FALSE(setup.renderer->usingWarp);  // the hardware device was made, no WARP detour
    EXPECT_FALSE(rt::Logged("WARP"));
    EXPECT_LE(setup.renderer->featureLevel, D3D_FEATURE_LEVEL_11_0);
}

TEST_F(RenderDevice, ShaderCompileFailureIsLoggedWithTheCompilerText) {
    ComPtr<ID3DBlob> code;
    const char* bad = "float4 main(float4 p : SV_POSITION) : SV_Target { return undefinedThing; }";
    const HRESULT hr = CompileShaderText(bad, "ps_4_0", code);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(rt::Logged("[ERROR] CompileShaders: falha ao compilar ps_4_0 (0x"));
    // The compiler's own message follows (it names the offending identifier or position).
    const std::string& line = rt::LogLines().back();
    EXPECT_GT(line.size(), std::string("[00:00:00] [ERROR] CompileShaders: falha ao compilar ps_4_0 (0x80004005): ").size());
    ComPtr<ID3DBlob> good;
    EXPECT_EQ(CompileShaderText("float4 main() : SV_Target { return float4(1, 0, 0, 1); }", "ps_4_0", good), S_OK);
    EXPECT_TRUE(good);
}

TEST_F(RenderDevice, TargetsAddRemoveAndShiftIndices) {
    setup.Start(64, 64);
    ASSERT_EQ(setup.initResult, S_OK);
    Renderer& r = *setup.renderer;
    HWND w1 = rt::MakeWindow(80, 60), w2 = rt::MakeWindow(90, 70);
    EXPECT_EQ(r.AddProjectionTarget(w1), 1);
    EXPECT_EQ(r.AddProjectionTarget(w2), 2);
    r.RemoveProjectionTarget(0);
    EXPECT_TRUE(rt::Logged("[INFO] Projection target removido: idx=0"));
    ASSERT_EQ(r.TargetCount(), 2);
    EXPECT_EQ(r.targets[0].window, w1);
    EXPECT_EQ(r.targets[1].window, w2);
    // Out-of-range indices do nothing.
    r.RemoveProjectionTarget(5);
    r.RemoveProjectionTarget(-1);
    EXPECT_FALSE(r.SetRenderTargetProjection(2));
    r.PresentProjectionTarget(-1);
    r.ResizeProjectionTarget(7, 10, 10, true);
    EXPECT_EQ(r.TargetCount(), 2);
    // A destroyed window gives -1 and the ERROR line, the vector unchanged.
    HWND gone = rt::MakeWindow(50, 50);
    DestroyWindow(gone);
    EXPECT_EQ(r.AddProjectionTarget(gone), -1);
    EXPECT_TRUE(rt::Logged("[ERROR] AddProjectionTarget: falha ao criar swap chain"));
    EXPECT_EQ(r.TargetCount(), 2);
    r.RemoveProjectionTarget(1);
    r.RemoveProjectionTarget(0);
    DestroyWindow(w1);
    DestroyWindow(w2);
}

// Resizing, loss after a failed present and recovery at the next bind, with
// and without multisampling.
class RenderTargetLife : public RenderDevice, public ::testing::WithParamInterface<int> {};

TEST_P(RenderTargetLife, ResizedLostAndRecovered) {
    setup.Start(200, 150);
    ASSERT_EQ(setup.initResult, S_OK);
    Renderer& r = *setup.renderer;
    if (GetParam() == 1 && r.msaaSamples != 1) {
        r.RemoveProjectionTarget(0);
        r.msaaSamples = 1;
        ASSERT_EQ(r.AddProjectionTarget(setup.outputWindow), 0);
    }
    ASSERT_EQ(r.msaaSamples, GetParam() == 1 ? 1 : r.msaaSamples);
    ProjectionTarget& t = r.targets[0];

    // Resize: same size without force does nothing; new size and force rebuild and log.
    rt::LogLines().clear();
    r.ResizeProjectionTarget(0, 200, 150, false);
    EXPECT_TRUE(rt::LogLines().empty());
    r.ResizeProjectionTarget(0, 200, 150, true);
    EXPECT_TRUE(rt::Logged("[INFO] ResizeProjectionTarget idx=0 -> 200x150"));
    ASSERT_TRUE(r.SetRenderTargetProjection(0));  // the resize ran while the target was bound
    r.ResizeProjectionTarget(0, 120, 90, false);
    EXPECT_TRUE(rt::Logged("[INFO] ResizeProjectionTarget idx=0 -> 120x90"));
    EXPECT_EQ(t.viewport.Width, 120.0f);
    EXPECT_EQ(t.viewport.Height, 90.0f);

    // The window grows: the next bind follows it without a log line.
    SetWindowPos(setup.outputWindow, nullptr, 0, 0, 240, 160, SWP_NOMOVE | SWP_NOZORDER);
    rt::PumpMessages();
    rt::LogLines().clear();
    ASSERT_TRUE(r.SetRenderTargetProjection(0));
    EXPECT_EQ(t.viewport.Width, 240.0f);
    EXPECT_EQ(t.viewport.Height, 160.0f);
    EXPECT_TRUE(rt::LogLines().empty());
    D3D11_TEXTURE2D_DESC dd{};
    t.depthStencilTexture->GetDesc(&dd);
    EXPECT_EQ(dd.Width, 240u);

    // Lost after a failed present: the frame start skips it, the next bind rebuilds it.
    r.LoseProjectionTarget(0, static_cast<HRESULT>(0x887A0005u));
    EXPECT_TRUE(rt::Logged("[WARNING] Present() falhou no canal 0 (HRESULT=0x887A0005) - aguardando WM_DISPLAYCHANGE"));
    EXPECT_FALSE(t.backBufferView);
    r.BeginFrame();
    r.PresentProjectionTarget(0);  // harmless on a lost target
    ASSERT_TRUE(r.SetRenderTargetProjection(0));
    EXPECT_TRUE(rt::Logged("[INFO] SetRenderTargetProjection: canal 0 recuperado"));
    EXPECT_TRUE(t.backBufferView);
    EXPECT_TRUE(t.depthStencilView);
    if (r.msaaSamples > 1) EXPECT_TRUE(t.msaaView);

    // A bound target whose MSAA buffer went missing while its back-buffer view
    // lives is still rebuilt: every view is released before the buffers are resized.
    if (r.msaaSamples > 1) {
        rt::LogLines().clear();
        t.msaaView.Reset();
        t.msaaTexture.Reset();
        ASSERT_TRUE(r.SetRenderTargetProjection(0));
        EXPECT_TRUE(rt::Logged("[INFO] SetRenderTargetProjection: canal 0 recuperado"));
        EXPECT_TRUE(t.msaaView);
        t.depthStencilTexture->GetDesc(&dd);
        EXPECT_EQ(dd.SampleDesc.Count, 4u);
    }

    // Drawn and presented after the recovery.
    r.BeginFrame();
    ASSERT_TRUE(r.SetRenderTargetProjection(0));
    ComPtr<ID3D11ShaderResourceView> gradient = rt::GradientTexture(r);
    r.DrawQuadFull(gradient.Get(), IdentityWarp().warp, false);
    const rt::Image img = rt::ReadTarget(r, 0);
    ASSERT_EQ(img.width, 240u);
    EXPECT_LE(rt::Diff(img.At(120, 80)[0], rt::GradientAt(120.5f / 240)), 2);
    EXPECT_LE(rt::Diff(img.At(120, 80)[1], rt::GradientAt(80.5f / 160)), 2);
    EXPECT_LE(rt::Diff(img.At(30, 150)[0], rt::GradientAt(30.5f / 240)), 2);
    const int failedPresents = rt::CountLogged("Present() falhou");
    r.PresentProjectionTarget(0);
    EXPECT_EQ(rt::CountLogged("Present() falhou"), failedPresents);

    // An empty client area keeps returning false, without a log line.
    r.LoseProjectionTarget(0, E_FAIL);
    SetWindowPos(setup.outputWindow, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
    rt::PumpMessages();
    RECT rc{};
    GetClientRect(setup.outputWindow, &rc);
    if (rc.right - rc.left < 1 || rc.bottom - rc.top < 1) {
        rt::LogLines().clear();
        EXPECT_FALSE(r.SetRenderTargetProjection(0));
        EXPECT_FALSE(r.SetRenderTargetProjection(0));
        EXPECT_TRUE(rt::LogLines().empty());
    }
}

// A target whose MSAA buffer cannot be made draws into its back buffer from
// then on: one WARNING line when it is made, and every later bind binds the
// back buffer without rebuilding the target or writing a line.
TEST_F(RenderDevice, TargetWithoutItsMsaaBufferBindsItsBackBufferWithNoFurtherRecovery) {
    setup.Start(200, 150);
    ASSERT_EQ(setup.initResult, S_OK);
    Renderer& r = *setup.renderer;
    r.RemoveProjectionTarget(0);
    r.msaaSamples = 64;  // beyond what any device multisamples: the buffer cannot be made
    rt::LogLines().clear();
    ASSERT_EQ(r.AddProjectionTarget(setup.outputWindow), 0);
    ProjectionTarget& t = r.targets[0];
    EXPECT_EQ(t.samples, 1);
    EXPECT_FALSE(t.msaaView);
    ASSERT_TRUE(t.backBufferView);
    ASSERT_TRUE(t.depthStencilTexture);
    D3D11_TEXTURE2D_DESC dd{};
    t.depthStencilTexture->GetDesc(&dd);
    EXPECT_EQ(dd.SampleDesc.Count, 1u);  // the stencil matches the view it is bound with
    EXPECT_EQ(rt::CountLogged("[WARNING] Projection target sem MSAA 64x (200x150): desenhando direto no back buffer"),
              1);
    const size_t linesAfterAdd = rt::LogLines().size();

    ComPtr<ID3D11ShaderResourceView> gradient = rt::GradientTexture(r);
    ID3D11RenderTargetView* backBuffer = t.backBufferView.Get();
    for (int frame = 0; frame < 30; ++frame) {
        r.BeginFrame();
        ASSERT_TRUE(r.SetRenderTargetProjection(0)) << frame;
        ComPtr<ID3D11RenderTargetView> bound;
        r.context->OMGetRenderTargets(1, &bound, nullptr);
        ASSERT_EQ(bound.Get(), backBuffer) << "rebuilt at frame " << frame;
        r.DrawQuadFull(gradient.Get(), IdentityWarp().warp, false);
        if (frame == 29) {
            const rt::Image img = rt::ReadTarget(r, 0);
            EXPECT_LE(rt::Diff(img.At(100, 75)[0], rt::GradientAt(100.5f / 200)), 2);
        }
        r.PresentProjectionTarget(0);
    }
    EXPECT_EQ(rt::LogLines().size(), linesAfterAdd) << rt::LogLines().back();
    EXPECT_EQ(rt::CountLogged("recuperado"), 0);

    // A lost target is rebuilt once, still without multisampling and without a second WARNING.
    r.LoseProjectionTarget(0, E_FAIL);
    ASSERT_TRUE(r.SetRenderTargetProjection(0));
    ASSERT_TRUE(r.SetRenderTargetProjection(0));
    EXPECT_EQ(rt::CountLogged("[INFO] SetRenderTargetProjection: canal 0 recuperado"), 1);
    EXPECT_EQ(rt::CountLogged("sem MSAA"), 1);
    EXPECT_FALSE(t.msaaView);
}

INSTANTIATE_TEST_SUITE_P(Msaa, RenderTargetLife, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "Off" : "On"; });

TEST_F(RenderDevice, ProceduralGridAndSolidTextures) {
    setup.Start(64, 64);
    ASSERT_EQ(setup.initResult, S_OK);
    Renderer& r = *setup.renderer;
    ComPtr<ID3D11ShaderResourceView> grid;
    ASSERT_EQ(r.CreateProceduralGridTexture(&grid), S_OK);
    const rt::Image img = rt::ReadTexture(r, rt::TextureOf(grid.Get()).Get());
    ASSERT_EQ(img.width, 1920u);
    ASSERT_EQ(img.height, 1080u);
    EXPECT_EQ(img.rgba, ProceduralGridPixels());
    EXPECT_EQ(img.At(159, 700)[1], 136);
    EXPECT_EQ(img.At(160, 700)[1], 0);

    ComPtr<ID3D11ShaderResourceView> solid;
    ASSERT_EQ(r.CreateSolidColorTexture(0x80112233u, &solid), S_OK);
    const rt::Image s = rt::ReadTexture(r, rt::TextureOf(solid.Get()).Get());
    ASSERT_EQ(s.width, 1u);
    EXPECT_EQ(s.At(0, 0)[0], 0x11);
    EXPECT_EQ(s.At(0, 0)[1], 0x22);
    EXPECT_EQ(s.At(0, 0)[2], 0x33);
    EXPECT_EQ(s.At(0, 0)[3], 0x80);
    const rt::Image red = rt::ReadTexture(r, rt::TextureOf(r.redTexture.Get()).Get());
    EXPECT_EQ(red.At(0, 0)[0], 255);
    EXPECT_EQ(red.At(0, 0)[1], 0);
}

TEST_F(RenderDevice, ImagesLoadWithTheFitRuleAndAFullMipChain) {
    setup.Start(64, 64);
    ASSERT_EQ(setup.initResult, S_OK);
    Renderer& r = *setup.renderer;
    const std::wstring wide = TempFile(L"ostrel_render_wide.png");
    const std::wstring small = TempFile(L"ostrel_render_small.png");
    const std::wstring thin = TempFile(L"ostrel_render_thin.png");
    ASSERT_TRUE(WritePng(wide, 8000, 2000, [](UINT, UINT, uint8_t* p) { p[0] = 10; p[1] = 200; p[2] = 30; p[3] = 255; }));
    ASSERT_TRUE(WritePng(small, 300, 200, [](UINT x, UINT y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 77;
        p[3] = 255;
    }));
    ASSERT_TRUE(WritePng(thin, 6000, 2, [](UINT, UINT, uint8_t* p) { p[0] = p[1] = p[2] = 90; p[3] = 255; }));

    struct Case {
        const std::wstring* path;
        int max;
        UINT w, h;
    };
    const Case cases[] = {{&wide, 0, 4096, 1024}, {&wide, 380, 380, 95}, {&small, 380, 300, 200}, {&thin, 380, 380, 1}};
    for (const Case& c : cases) {
        ComPtr<ID3D11ShaderResourceView> view;
        ASSERT_EQ(r.LoadTextureFromFile(*c.path, &view, c.max), S_OK);
        ComPtr<ID3D11Texture2D> tex = rt::TextureOf(view.Get());
        D3D11_TEXTURE2D_DESC td{};
        tex->GetDesc(&td);
        EXPECT_EQ(td.Width, c.w) << "max " << c.max;
        EXPECT_EQ(td.Height, c.h) << "max " << c.max;
        UINT levels = 1;
        for (UINT s = std::max(c.w, c.h); s > 1; s >>= 1) ++levels;
        EXPECT_EQ(td.MipLevels, levels);
        // Level 0 and the last level both carry the picture.
        const rt::Image top = rt::ReadTexture(r, tex.Get(), 0);
        const rt::Image last = rt::ReadTexture(r, tex.Get(), td.MipLevels - 1);
        ASSERT_EQ(last.width, 1u);
        if (c.path == &wide) {
            EXPECT_NEAR(top.At(c.w / 2, c.h / 2)[1], 200, 2);
            EXPECT_NEAR(last.At(0, 0)[0], 10, 2);
            EXPECT_NEAR(last.At(0, 0)[1], 200, 2);
            EXPECT_NEAR(last.At(0, 0)[2], 30, 2);
        } else if (c.path == &small) {
            EXPECT_EQ(top.At(123, 45)[0], 123);  // unscaled: exact pixels
            EXPECT_EQ(top.At(123, 45)[1], 45);
            EXPECT_EQ(top.At(299, 199)[2], 77);
            EXPECT_NEAR(last.At(0, 0)[2], 77, 2);
        } else {
            EXPECT_NEAR(last.At(0, 0)[0], 90, 2);
        }
    }

    // A missing file: E_FAIL, the out view untouched.
    ID3D11ShaderResourceView* untouched = reinterpret_cast<ID3D11ShaderResourceView*>(0x1234);
    EXPECT_EQ(r.LoadTextureFromFile(TempFile(L"ostrel_render_missing.png"), &untouched, 0), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<ID3D11ShaderResourceView*>(0x1234));
    DeleteFileW(wide.c_str());
    DeleteFileW(small.c_str());
    DeleteFileW(thin.c_str());
}
