// Device, projection targets, textures and the Dear ImGui set-up of the renderer.
#include "render/renderer_win.h"

#include <d3dcompiler.h>
#include <dxgi1_5.h>

#include <cstring>
#include <utility>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "render/adapter_choice.h"
#include "render/render_rules.h"
#include "render/shaders.h"
#include "render/warp.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "ui/widgets.h"

namespace {

constexpr UINT kProjectionFlags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
constexpr size_t kWarpVertBytes = 28;

std::vector<AdapterInfo> DescribeAdapters(IDXGIFactory1* factory) {
    std::vector<AdapterInfo> list;
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter1> adapter;
        if (factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND) break;
        AdapterInfo info;
        DXGI_ADAPTER_DESC1 desc{};
        if (!adapter || FAILED(adapter->GetDesc1(&desc))) {
            info.describable = false;
        } else {
            info.name = WideToUtf8(desc.Description);
            info.vendorId = desc.VendorId;
            info.dedicatedVideoMemory = desc.DedicatedVideoMemory;
            info.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        }
        list.push_back(info);
    }
    return list;
}

}  // namespace

HRESULT CreateDeviceWithLevels(CreateDeviceFn create, IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                               ID3D11Device** device, ID3D11DeviceContext** context, D3D_FEATURE_LEVEL* obtained) {
    static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                               D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    HRESULT hr = create(adapter, driverType, nullptr, 0, levels, 4, D3D11_SDK_VERSION, device, obtained, context);
    if (hr == E_INVALIDARG) {
        hr = create(adapter, driverType, nullptr, 0, levels + 1, 3, D3D11_SDK_VERSION, device, obtained, context);
    }
    return hr;
}

Renderer::Renderer() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comInitialised_ = SUCCEEDED(hr);
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imageFactory)))) {
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imageFactory));
    }
}

Renderer::~Renderer() {
    if (imguiDx11_) ImGui_ImplDX11_Shutdown();
    if (imguiWin32_) ImGui_ImplWin32_Shutdown();
    if (imguiContext_) ImGui::DestroyContext();
    if (context) {
        context->ClearState();
        context->Flush();
    }
    offscreenLayers.clear();
    for (ProjectionTarget& t : targets) ReleaseProjectionTarget(t);
    targets.clear();
    savedView.Reset();
    savedDepthStencilView.Reset();
    redTexture.Reset();
    greenTexture.Reset();
    whiteTexture.Reset();
    mainView.Reset();
    mainSwapChain.Reset();
    context.Reset();
    device.Reset();
    factory2.Reset();
    factory.Reset();
    imageFactory.Reset();
    if (comInitialised_) CoUninitialize();
}

HRESULT Renderer::InitD3D(HWND mainWindow, HWND firstOutputWindow, int adapterIndex) {
    HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    if (FAILED(hr)) {
        Log("ERROR", "InitD3D: CreateDXGIFactory1 falhou: " + HresultHex(hr));
        return hr;
    }
    factory.As(&factory2);

    // Adapter: the requested one unless it is missing or a software rasteriser.
    const std::vector<AdapterInfo> adapters = DescribeAdapters(factory.Get());
    const AdapterChoice choice = ChooseAdapter(adapters, adapterIndex);
    ComPtr<IDXGIAdapter1> adapter;
    if (choice.index >= 0) factory->EnumAdapters1(static_cast<UINT>(choice.index), &adapter);
    if (choice.replaced) Log("INFO", AdapterReplacedLogText(adapters[static_cast<size_t>(choice.index)].name));

    CreateDeviceFn create = createDevice ? createDevice : D3D11CreateDevice;
    hr = CreateDeviceWithLevels(create, adapter.Get(), adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
                                &device, &context, &featureLevel);
    if (FAILED(hr)) {
        Log("WARN", "GPU indisponivel \xE2\x80\x94 usando WARP (render por software, modo degradado).");
        device.Reset();
        context.Reset();
        hr = CreateDeviceWithLevels(create, nullptr, D3D_DRIVER_TYPE_WARP, &device, &context, &featureLevel);
        if (FAILED(hr)) {
            device.Reset();
            context.Reset();
            Log("ERROR", "Falha ao criar device D3D11.");
            return hr;
        }
        usingWarp = true;
    }

    // The control window's swap chain.
    DXGI_SWAP_CHAIN_DESC sd{};
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.SampleDesc.Count = 1;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.BufferCount = 2;
    sd.OutputWindow = mainWindow;
    sd.Windowed = TRUE;
    sd.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    hr = factory->CreateSwapChain(device.Get(), &sd, &mainSwapChain);
    if (FAILED(hr) || !mainSwapChain) {
        Log("ERROR", "InitD3D: falha ao criar a swap chain da janela de controle: " + HresultHex(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    {
        ComPtr<ID3D11Texture2D> back;
        if (SUCCEEDED(mainSwapChain->GetBuffer(0, IID_PPV_ARGS(&back)))) {
            device->CreateRenderTargetView(back.Get(), nullptr, &mainView);
            D3D11_TEXTURE2D_DESC td{};
            back->GetDesc(&td);
            mainViewport = {0.0f, 0.0f, static_cast<float>(td.Width), static_cast<float>(td.Height), 0.0f, 1.0f};
        }
    }

    // Weak GPU and multisampling.
    {
        ComPtr<IDXGIDevice> dxgiDevice;
        ComPtr<IDXGIAdapter> used;
        DXGI_ADAPTER_DESC desc{};
        if (SUCCEEDED(device.As(&dxgiDevice)) && SUCCEEDED(dxgiDevice->GetAdapter(&used)) &&
            SUCCEEDED(used->GetDesc(&desc))) {
            adapterName = WideToUtf8(desc.Description);
            if (IsWeakGpuVendor(desc.VendorId)) {
                weakGpu = true;
                Log("INFO", "GPU integrada Intel: modo GPU fraca (sem MSAA, projecao 30fps, sem mips por frame)");
            }
        }
        UINT quality = 0;
        if (FAILED(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &quality))) quality = 0;
        msaaSamples = ChooseMsaaSamples(weakGpu, quality);
    }

    // The renderer works without it; the first output then stays hidden until
    // the reconciliation of channels and monitors makes its target.
    if (AddProjectionTarget(firstOutputWindow) < 0)
        Log("WARNING", "InitD3D: primeira saida sem projection target; nova tentativa na reconciliacao");

    hr = CompileShaders();
    if (FAILED(hr)) return hr;

    // Buffers.
    if (!EnsureDynamicBuffer(pointBuffer, pointCapacity, kInitialPointCapacity, kWarpVertBytes,
                             D3D11_BIND_VERTEX_BUFFER) ||
        !EnsureDynamicBuffer(indexBuffer, indexCapacity, kInitialIndexCapacity, sizeof(uint16_t),
                             D3D11_BIND_INDEX_BUFFER)) {
        Log("ERROR", "InitD3D: falha ao criar os buffers de desenho");
        return E_OUTOFMEMORY;
    }
    // The 65 x 65 mesh always has the same triangles: its index list is made once.
    {
        std::vector<uint32_t> grid;
        AppendGridIndices(kWarpMeshSide, kWarpMeshSide, grid);
        const std::vector<uint16_t> grid16(grid.begin(), grid.end());
        D3D11_BUFFER_DESC bd{};
        bd.ByteWidth = static_cast<UINT>(grid16.size() * sizeof(uint16_t));
        bd.Usage = D3D11_USAGE_IMMUTABLE;
        bd.BindFlags = D3D11_BIND_INDEX_BUFFER;
        const D3D11_SUBRESOURCE_DATA init{grid16.data(), 0, 0};
        if (FAILED(device->CreateBuffer(&bd, &init, &warpMeshIndexBuffer))) {
            Log("ERROR", "InitD3D: falha ao criar os buffers de desenho");
            return E_OUTOFMEMORY;
        }
    }
    auto makeConstant = [&](ComPtr<ID3D11Buffer>& buffer, UINT bytes, const void* initial) {
        D3D11_BUFFER_DESC bd{};
        bd.ByteWidth = bytes;
        bd.Usage = D3D11_USAGE_DYNAMIC;
        bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        D3D11_SUBRESOURCE_DATA init{initial, 0, 0};
        return device->CreateBuffer(&bd, initial ? &init : nullptr, &buffer);
    };
    const CbBlend blend0 = NeutralBlend();
    const CbColor colour0 = NeutralColor();
    if (FAILED(makeConstant(cbWarp, sizeof(CbWarp), nullptr)) ||
        FAILED(makeConstant(cbBlend, sizeof(CbBlend), &blend0)) ||
        FAILED(makeConstant(cbColor, sizeof(CbColor), &colour0))) {
        Log("ERROR", "InitD3D: falha ao criar os constant buffers");
        return E_OUTOFMEMORY;
    }

    CreatePipelineStates();

    InitImGui(mainWindow);

    CreateSolidColorTexture(0xFFFF0000u, &redTexture);
    CreateSolidColorTexture(0xFF00FF00u, &greenTexture);
    CreateSolidColorTexture(0xFFFFFFFFu, &whiteTexture);
    return S_OK;
}

// The sampler, blend, rasterizer and depth-stencil states every draw picks
// from; a state that cannot be made leaves the pipeline's default in its place.
void Renderer::CreatePipelineStates() {
    D3D11_SAMPLER_DESC smp{};
    smp.Filter = D3D11_FILTER_ANISOTROPIC;
    smp.MaxAnisotropy = 16;
    smp.AddressU = smp.AddressV = smp.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
    smp.ComparisonFunc = D3D11_COMPARISON_NEVER;
    smp.MinLOD = 0.0f;
    smp.MaxLOD = D3D11_FLOAT32_MAX;
    device->CreateSamplerState(&smp, &sampler);
    D3D11_SAMPLER_DESC clamp = smp;
    clamp.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    clamp.MaxAnisotropy = 1;
    clamp.AddressU = clamp.AddressV = clamp.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    device->CreateSamplerState(&clamp, &clampSampler);

    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0].BlendEnable = TRUE;
    bd.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    bd.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    bd.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    device->CreateBlendState(&bd, &alphaBlendState);
    D3D11_BLEND_DESC nc{};
    nc.RenderTarget[0].BlendEnable = FALSE;
    nc.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    nc.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
    nc.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    nc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    nc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    nc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    nc.RenderTarget[0].RenderTargetWriteMask = 0;
    device->CreateBlendState(&nc, &noColourBlendState);

    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = D3D11_CULL_NONE;
    rd.FrontCounterClockwise = FALSE;
    rd.DepthClipEnable = TRUE;
    device->CreateRasterizerState(&rd, &rasterizerState);
    context->RSSetState(rasterizerState.Get());

    D3D11_DEPTH_STENCIL_DESC ds{};
    ds.DepthEnable = FALSE;
    ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    ds.DepthFunc = D3D11_COMPARISON_ALWAYS;
    ds.StencilEnable = FALSE;
    ds.StencilReadMask = ds.StencilWriteMask = 0xFF;
    ds.FrontFace = ds.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                  D3D11_COMPARISON_ALWAYS};
    device->CreateDepthStencilState(&ds, &depthOffState);
    D3D11_DEPTH_STENCIL_DESC inv = ds;
    inv.StencilEnable = TRUE;
    inv.FrontFace = inv.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INVERT,
                                    D3D11_COMPARISON_ALWAYS};
    device->CreateDepthStencilState(&inv, &stencilInvertState);
    D3D11_DEPTH_STENCIL_DESC eq = ds;
    eq.StencilEnable = TRUE;
    eq.StencilWriteMask = 0;
    eq.FrontFace = eq.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                  D3D11_COMPARISON_EQUAL};
    device->CreateDepthStencilState(&eq, &stencilEqualState);
}

bool Renderer::InitImGui(HWND mainWindow) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imguiContext_ = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ApplyUiStyle();

    wchar_t windowsDir[MAX_PATH] = {};
    std::wstring fonts = L"C:\\Windows";
    const UINT n = GetWindowsDirectoryW(windowsDir, MAX_PATH);
    if (n > 0 && n < MAX_PATH) fonts = windowsDir;
    fonts += L"\\Fonts\\";
    auto exists = [](const std::wstring& path) {
        const DWORD a = GetFileAttributesW(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    };
    static const ImWchar textRanges[] = {0x0020, 0x00FF, 0x0400, 0x04FF, 0};
#ifdef IMGUI_USE_WCHAR32
    static const ImWchar symbolRanges[] = {0x2000, 0x32FF, 0x1F000, 0x1F9FF, 0};
#else
    static const ImWchar symbolRanges[] = {0x2000, 0x32FF, 0};
#endif
    ImFont* font = nullptr;
    for (const wchar_t* name : {L"segoeui.ttf", L"calibri.ttf", L"arial.ttf"}) {
        const std::wstring path = fonts + name;
        if (!exists(path)) continue;
        ImFontConfig cfg;
        cfg.PixelSnapH = false;
        cfg.OversampleH = 2;
        cfg.OversampleV = 2;
        font = io.Fonts->AddFontFromFileTTF(WideToUtf8(path).c_str(), 19.0f, &cfg, textRanges);
        if (font) break;
    }
    if (!font) {
        io.Fonts->AddFontDefault();
    } else if (exists(fonts + L"seguiemj.ttf")) {
        ImFontConfig cfg;
        cfg.MergeMode = true;
        cfg.PixelSnapH = true;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        io.Fonts->AddFontFromFileTTF(WideToUtf8(fonts + L"seguiemj.ttf").c_str(), 19.0f, &cfg, symbolRanges);
    }

    imguiWin32_ = ImGui_ImplWin32_Init(mainWindow);
    imguiDx11_ = ImGui_ImplDX11_Init(device.Get(), context.Get());
    if (!imguiWin32_ || !imguiDx11_) Log("ERROR", "InitD3D: falha ao iniciar os back-ends do Dear ImGui");
    return imguiWin32_ && imguiDx11_;
}

HRESULT CompileShaderText(const char* text, const char* target, ComPtr<ID3DBlob>& code) {
    ComPtr<ID3DBlob> errors;
    const HRESULT hr =
        D3DCompile(text, std::strlen(text), nullptr, nullptr, nullptr, "main", target, 0, 0, &code, &errors);
    if (FAILED(hr) || !code) {
        std::string message;
        if (errors && errors->GetBufferSize() > 0)
            message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        while (!message.empty() && (message.back() == '\0' || message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        Log("ERROR", std::string("CompileShaders: falha ao compilar ") + target + " (" + HresultHex(hr) + "): " +
                         message);
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

HRESULT Renderer::CompileShaders() {
    if (!device) return E_FAIL;
    ComPtr<ID3DBlob> vsCode, psCode;
    HRESULT hr = CompileShaderText(kWarpVertexShader, "vs_4_0", vsCode);
    if (FAILED(hr)) return hr;
    hr = CompileShaderText(kWarpPixelShader, "ps_4_0", psCode);
    if (FAILED(hr)) return hr;
    hr = device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vertexShader);
    if (SUCCEEDED(hr))
        hr = device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &pixelShader);
    static const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    if (SUCCEEDED(hr))
        hr = device->CreateInputLayout(layout, 3, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &inputLayout);
    if (FAILED(hr)) Log("ERROR", "CompileShaders: falha ao criar shaders ou input layout: " + HresultHex(hr));
    return hr;
}

// ---------------------------------------------------------------------------
// Projection targets

void Renderer::ReleaseTargetViews(ProjectionTarget& t) {
    t.backBufferView.Reset();
    t.msaaView.Reset();
    t.msaaTexture.Reset();
    t.depthStencilView.Reset();
    t.depthStencilTexture.Reset();
}

void Renderer::ReleaseProjectionTarget(ProjectionTarget& t) {
    ReleaseTargetViews(t);
    if (t.waitable) CloseHandle(t.waitable);
    t.waitable = nullptr;
    t.swapChain2.Reset();
    t.swapChain.Reset();
}

void Renderer::CreateTargetMsaaBuffer(ProjectionTarget& t, UINT width, UINT height) {
    t.msaaView.Reset();
    t.msaaTexture.Reset();
    D3D11_TEXTURE2D_DESC td{};
    td.Width = width;
    td.Height = height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = static_cast<UINT>(t.samples);
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_RENDER_TARGET;
    if (SUCCEEDED(device->CreateTexture2D(&td, nullptr, &t.msaaTexture)))
        device->CreateRenderTargetView(t.msaaTexture.Get(), nullptr, &t.msaaView);
    if (t.msaaView) return;
    // Without its MSAA buffer the target draws into its back buffer from now
    // on; asking again at every bind would rebuild it every frame.
    t.msaaTexture.Reset();
    Log("WARNING", "Projection target sem MSAA " + std::to_string(t.samples) + "x (" + std::to_string(width) + "x" +
                       std::to_string(height) + "): desenhando direto no back buffer");
    t.samples = 1;
}

void Renderer::CreateTargetDepthStencil(ProjectionTarget& t, UINT width, UINT height) {
    t.depthStencilView.Reset();
    t.depthStencilTexture.Reset();
    // The stencil must match the view it is bound with: a target whose MSAA
    // buffer could not be made draws into its single-sample back buffer.
    D3D11_TEXTURE2D_DESC td{};
    td.Width = width;
    td.Height = height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    td.SampleDesc.Count = static_cast<UINT>(DepthStencilSampleCount(t.samples, t.msaaView != nullptr));
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (SUCCEEDED(device->CreateTexture2D(&td, nullptr, &t.depthStencilTexture)))
        device->CreateDepthStencilView(t.depthStencilTexture.Get(), nullptr, &t.depthStencilView);
}

HRESULT Renderer::BuildTargetViews(ProjectionTarget& t, const char** failure) {
    ComPtr<ID3D11Texture2D> back;
    if (FAILED(t.swapChain->GetBuffer(0, IID_PPV_ARGS(&back))) || !back) {
        if (failure) *failure = "GetBuffer falhou";
        return E_FAIL;
    }
    const HRESULT hr = device->CreateRenderTargetView(back.Get(), nullptr, &t.backBufferView);
    if (FAILED(hr)) {
        if (failure) *failure = "CreateRTV falhou";
        return hr;
    }
    D3D11_TEXTURE2D_DESC td{};
    back->GetDesc(&td);
    t.viewport = {0.0f, 0.0f, static_cast<float>(td.Width), static_cast<float>(td.Height), 0.0f, 1.0f};
    if (t.samples > 1) CreateTargetMsaaBuffer(t, td.Width, td.Height);
    CreateTargetDepthStencil(t, td.Width, td.Height);
    return S_OK;
}

// Every view of the swap chain's buffers must be gone (and unbound) before
// ResizeBuffers, or the call is rejected.
HRESULT Renderer::RebuildTargetBuffers(ProjectionTarget& t, UINT width, UINT height) {
    context->OMSetRenderTargets(0, nullptr, nullptr);
    ReleaseTargetViews(t);
    const HRESULT hr = t.swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, kProjectionFlags);
    if (FAILED(hr)) return hr;
    return BuildTargetViews(t);
}

HRESULT Renderer::CreateProjectionSC(HWND window, ProjectionTarget& t) {
    if (!factory2 || !device) return E_FAIL;
    if (!IsWindow(window)) return E_INVALIDARG;
    t.window = window;
    t.samples = msaaSamples;
    DXGI_SWAP_CHAIN_DESC1 sd{};
    sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.Stereo = FALSE;
    sd.SampleDesc.Count = 1;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.BufferCount = 2;
    sd.Scaling = DXGI_SCALING_STRETCH;
    sd.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    sd.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    sd.Flags = kProjectionFlags;
    ComPtr<IDXGISwapChain1> chain;
    HRESULT hr = factory2->CreateSwapChainForHwnd(device.Get(), window, &sd, nullptr, nullptr, &chain);
    if (FAILED(hr)) return hr;
    t.swapChain = chain;
    if (!t.swapChain) {
        Log("ERROR", "CreateProjectionSC: swapChain nulo");
        return E_FAIL;
    }
    // The frame-latency interface is missing on some systems: present without the wait.
    if (SUCCEEDED(t.swapChain.As(&t.swapChain2)) && t.swapChain2) {
        t.swapChain2->SetMaximumFrameLatency(1);
        t.waitable = t.swapChain2->GetFrameLatencyWaitableObject();
    }
    const char* failure = "";
    hr = BuildTargetViews(t, &failure);
    if (FAILED(hr)) Log("ERROR", std::string("CreateProjectionSC: ") + failure);
    return hr;
}

int Renderer::AddProjectionTarget(HWND window) {
    ProjectionTarget t;
    if (FAILED(CreateProjectionSC(window, t))) {
        ReleaseProjectionTarget(t);
        Log("ERROR", "AddProjectionTarget: falha ao criar swap chain");
        return -1;
    }
    targets.push_back(std::move(t));
    const int index = static_cast<int>(targets.size()) - 1;
    Log("INFO", "Projection target adicionado: idx=" + std::to_string(index));
    return index;
}

void Renderer::RemoveProjectionTarget(int index) {
    if (!ValidTarget(index)) return;
    if (context) context->OMSetRenderTargets(0, nullptr, nullptr);
    ReleaseProjectionTarget(targets[static_cast<size_t>(index)]);
    targets.erase(targets.begin() + index);
    Log("INFO", "Projection target removido: idx=" + std::to_string(index));
}

void Renderer::ResizeProjectionTarget(int index, int width, int height, bool force) {
    if (!ValidTarget(index) || width <= 0 || height <= 0) return;
    ProjectionTarget& t = targets[static_cast<size_t>(index)];
    if (!t.swapChain) return;
    DXGI_SWAP_CHAIN_DESC1 desc{};
    t.swapChain->GetDesc1(&desc);
    if (!force && desc.Width == static_cast<UINT>(width) && desc.Height == static_cast<UINT>(height)) return;
    const HRESULT hr = RebuildTargetBuffers(t, static_cast<UINT>(width), static_cast<UINT>(height));
    if (FAILED(hr)) {
        Log("ERROR", "ResizeProjectionTarget idx=" + std::to_string(index) + " falhou: " + HresultHex(hr));
        return;
    }
    Log("INFO", "ResizeProjectionTarget idx=" + std::to_string(index) + " -> " + std::to_string(width) + "x" +
                    std::to_string(height));
}

void Renderer::WaitForTarget(int index) {
    if (!ValidTarget(index)) return;
    const HANDLE h = targets[static_cast<size_t>(index)].waitable;
    if (h) WaitForSingleObjectEx(h, 100, TRUE);
}

ID3D11RenderTargetView* Renderer::ChosenView(const ProjectionTarget& t) const {
    switch (ChooseTargetView(t.samples, t.backBufferView != nullptr, t.msaaView != nullptr)) {
        case TargetView::Msaa: return t.msaaView.Get();
        case TargetView::BackBuffer: return t.backBufferView.Get();
        default: return nullptr;
    }
}

bool Renderer::SetRenderTargetProjection(int index) {
    if (!ValidTarget(index)) return false;
    ProjectionTarget& t = targets[static_cast<size_t>(index)];
    if (!t.swapChain) return false;

    auto clientSize = [&](UINT& w, UINT& h) {
        HWND window = t.window;
        HWND owner = nullptr;
        if (SUCCEEDED(t.swapChain->GetHwnd(&owner)) && owner) window = owner;
        RECT rc{};
        if (!window || !GetClientRect(window, &rc)) return false;
        if (rc.right - rc.left < 1 || rc.bottom - rc.top < 1) return false;
        w = static_cast<UINT>(rc.right - rc.left);
        h = static_cast<UINT>(rc.bottom - rc.top);
        return true;
    };

    // Recovery of a lost target.
    if (TargetNeedsRecovery(t.samples, t.backBufferView != nullptr, t.msaaView != nullptr)) {
        UINT w = 0, h = 0;
        if (!clientSize(w, h) || FAILED(RebuildTargetBuffers(t, w, h))) return false;
        Log("INFO", "SetRenderTargetProjection: canal " + std::to_string(index) + " recuperado");
    }

    // Follow the window's size.
    UINT w = 0, h = 0;
    if (!clientSize(w, h)) return false;
    if (static_cast<float>(w) != t.viewport.Width || static_cast<float>(h) != t.viewport.Height) {
        if (FAILED(RebuildTargetBuffers(t, w, h))) return false;
    }

    ID3D11RenderTargetView* view = ChosenView(t);
    if (!view) return false;
    context->OMSetRenderTargets(1, &view, t.depthStencilView.Get());
    context->RSSetViewports(1, &t.viewport);
    context->OMSetDepthStencilState(depthOffState.Get(), 0);
    return true;
}

void Renderer::ResolveProjectionTarget(int index) {
    if (!ValidTarget(index)) return;
    ProjectionTarget& t = targets[static_cast<size_t>(index)];
    if (t.samples < 2 || !t.msaaTexture || !t.swapChain) return;
    ComPtr<ID3D11Texture2D> back;
    if (SUCCEEDED(t.swapChain->GetBuffer(0, IID_PPV_ARGS(&back))) && back)
        context->ResolveSubresource(back.Get(), 0, t.msaaTexture.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
}

void Renderer::LoseProjectionTarget(int index, HRESULT hr) {
    if (!ValidTarget(index)) return;
    ProjectionTarget& t = targets[static_cast<size_t>(index)];
    context->OMSetRenderTargets(0, nullptr, nullptr);
    t.backBufferView.Reset();
    t.msaaView.Reset();
    t.msaaTexture.Reset();
    Log("WARNING", "Present() falhou no canal " + std::to_string(index) + " (HRESULT=" + HresultHex(hr) +
                       ") - aguardando WM_DISPLAYCHANGE");
}

void Renderer::PresentProjectionTarget(int index) {
    if (!ValidTarget(index)) return;
    ProjectionTarget& t = targets[static_cast<size_t>(index)];
    if (!t.swapChain) return;
    ResolveProjectionTarget(index);
    const HRESULT hr = t.swapChain->Present(PresentSyncInterval(weakGpu), 0);
    if (FAILED(hr)) LoseProjectionTarget(index, hr);
}

void Renderer::SetTargetViewport(int index) {
    if (!ValidTarget(index)) return;
    context->RSSetViewports(1, &targets[static_cast<size_t>(index)].viewport);
}

void Renderer::BindMainTarget() {
    if (!context) return;
    ID3D11RenderTargetView* view = mainView.Get();
    context->OMSetRenderTargets(1, &view, nullptr);
    context->RSSetViewports(1, &mainViewport);
}

void Renderer::PresentMain() {
    if (mainSwapChain) mainSwapChain->Present(0, 0);
}

void Renderer::ResizeMainSwapChain(int width, int height) {
    if (!mainSwapChain || width <= 0 || height <= 0) return;
    context->OMSetRenderTargets(0, nullptr, nullptr);
    mainView.Reset();
    if (FAILED(mainSwapChain->ResizeBuffers(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                            DXGI_FORMAT_UNKNOWN, 0)))
        return;
    ComPtr<ID3D11Texture2D> back;
    if (SUCCEEDED(mainSwapChain->GetBuffer(0, IID_PPV_ARGS(&back))) && back)
        device->CreateRenderTargetView(back.Get(), nullptr, &mainView);
    mainViewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
}

void Renderer::BeginFrame() {
    if (!context) return;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mainView) context->ClearRenderTargetView(mainView.Get(), clear);
    for (ProjectionTarget& t : targets) {
        if (ID3D11RenderTargetView* view = ChosenView(t)) context->ClearRenderTargetView(view, clear);
        if (t.depthStencilView) context->ClearDepthStencilView(t.depthStencilView.Get(), D3D11_CLEAR_STENCIL, 1.0f, 0);
    }
}

// ---------------------------------------------------------------------------
// Textures

HRESULT DecodeImageFile(IWICImagingFactory* factory, const std::wstring& path, int maxSize, uint32_t featureLevel,
                        DecodedImage& out) {
    if (!factory) return E_FAIL;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  &decoder)))
        return E_FAIL;
    ComPtr<IWICBitmapFrameDecode> frame;
    HRESULT hr = decoder->GetFrame(0, &frame);
    if (FAILED(hr)) return hr;
    UINT w = 0, h = 0;
    hr = frame->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    if (w == 0 || h == 0) return E_FAIL;
    if (!ImageWithinTextureLimit(w, h, featureLevel)) {
        out = DecodedImage{w, h, {}};
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }

    ComPtr<IWICBitmapSource> source = frame;
    const PixelSize size = FitImageSize(w, h, maxSize);
    if (size.width != w || size.height != h) {
        ComPtr<IWICBitmapScaler> scaler;
        hr = factory->CreateBitmapScaler(&scaler);
        if (FAILED(hr)) return hr;
        // High-quality cubic where the imaging component has it, else Fant.
        hr = scaler->Initialize(frame.Get(), size.width, size.height, static_cast<WICBitmapInterpolationMode>(4));
        if (FAILED(hr)) hr = scaler->Initialize(frame.Get(), size.width, size.height, WICBitmapInterpolationModeFant);
        if (FAILED(hr)) return hr;
        source = scaler;
    }
    ComPtr<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(&converter);
    if (FAILED(hr)) return hr;
    hr = converter->Initialize(source.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return hr;
    const UINT stride = 4 * size.width;
    DecodedImage image;
    image.width = size.width;
    image.height = size.height;
    image.pixels.resize(static_cast<size_t>(stride) * size.height);
    hr = converter->CopyPixels(nullptr, stride, static_cast<UINT>(image.pixels.size()), image.pixels.data());
    if (FAILED(hr)) return hr;
    out = std::move(image);
    return S_OK;
}

HRESULT Renderer::UploadImageTexture(const DecodedImage& image, ID3D11ShaderResourceView** out) {
    if (!device || !out || image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
        return E_INVALIDARG;
    // Full mip chain: level 0 is uploaded after creation (initial data would
    // have to cover every level), then the chain is generated from it.
    D3D11_TEXTURE2D_DESC td{};
    td.Width = image.width;
    td.Height = image.height;
    td.MipLevels = 0;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    td.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ComPtr<ID3D11Texture2D> texture;
    HRESULT hr = device->CreateTexture2D(&td, nullptr, &texture);
    if (FAILED(hr)) return hr;
    context->UpdateSubresource(texture.Get(), 0, nullptr, image.pixels.data(), 4 * image.width, 0);
    ComPtr<ID3D11ShaderResourceView> view;
    hr = device->CreateShaderResourceView(texture.Get(), nullptr, &view);
    if (SUCCEEDED(hr)) {
        context->GenerateMips(view.Get());
        *out = view.Detach();
    }
    return hr;
}

void LogImageTooLarge(const DecodedImage& refused, uint32_t featureLevel, const std::wstring& path) {
    Log("WARN", ImageTooLargeLogText(refused.width, refused.height, TextureSideLimit(featureLevel), WideToUtf8(path)));
}

HRESULT Renderer::LoadTextureFromFile(const std::wstring& path, ID3D11ShaderResourceView** out, int maxSize) {
    if (!imageFactory || !device || !out) return E_FAIL;
    DecodedImage image;
    const uint32_t level = static_cast<uint32_t>(device->GetFeatureLevel());
    const HRESULT hr = DecodeImageFile(imageFactory.Get(), path, maxSize, level, image);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) LogImageTooLarge(image, level, path);
    if (FAILED(hr)) return hr;
    return UploadImageTexture(image, out);
}

HRESULT CreatePixelTexture(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                           const void* pixels, ID3D11ShaderResourceView** out) {
    if (!device || !pixels || !out || width < 1 || height < 1) return E_INVALIDARG;
    D3D11_TEXTURE2D_DESC td{};
    td.Width = width;
    td.Height = height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = format;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_IMMUTABLE;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA init{pixels, width * 4, width * height * 4};
    ComPtr<ID3D11Texture2D> texture;
    HRESULT hr = device->CreateTexture2D(&td, &init, &texture);
    if (FAILED(hr)) return hr;
    return device->CreateShaderResourceView(texture.Get(), nullptr, out);
}

HRESULT Renderer::CreateProceduralGridTexture(ID3D11ShaderResourceView** out) {
    if (!device || !out) return E_FAIL;
    const std::vector<uint8_t> pixels = ProceduralGridPixels();
    return CreatePixelTexture(device.Get(), kGridWidth, kGridHeight, DXGI_FORMAT_R8G8B8A8_UNORM, pixels.data(), out);
}

HRESULT Renderer::CreateSolidColorTexture(uint32_t argb, ID3D11ShaderResourceView** out) {
    if (!device || !out) return E_FAIL;
    // 0xAARRGGBB in memory is B, G, R, A: exactly one B8G8R8A8 texel.
    return CreatePixelTexture(device.Get(), 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, &argb, out);
}
