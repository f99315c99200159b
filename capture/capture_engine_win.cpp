#include "capture/capture_engine_win.h"

#include <cstdio>
#include <vector>

#include "capture/graphics_capture_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/pixel_copy.h"
#include "capture/texture_copy_win.h"
#include "render/renderer_win.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/utf8_text.h"

using Microsoft::WRL::ComPtr;

namespace {

Renderer* g_captureRenderer = nullptr;

// The engine texture for a picture of this description: same size, format
// and samples, full mip chain, shader resource and render target.
bool CreatePictureTexture(CaptureEngine& e, const D3D11_TEXTURE2D_DESC& source) {
    e.srv.Reset();
    e.texture.Reset();
    D3D11_TEXTURE2D_DESC td = source;
    td.MipLevels = 0;
    td.ArraySize = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    td.CPUAccessFlags = 0;
    td.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    if (FAILED(e.device->CreateTexture2D(&td, nullptr, &e.texture))) {
        e.texture.Reset();
        return false;
    }
    e.device->CreateShaderResourceView(e.texture.Get(), nullptr, &e.srv);
    return true;
}

bool SameSize(ID3D11Texture2D* a, const D3D11_TEXTURE2D_DESC& b) {
    const CopyExtent e = TextureExtent(a);
    return e.width == b.Width && e.height == b.Height;
}

DXGI_FORMAT FormatOf(ID3D11Texture2D* t) {
    D3D11_TEXTURE2D_DESC d{};
    t->GetDesc(&d);
    return d.Format;
}

// Textures copy into each other only within one format family: a picture of
// another format (a GDI texture meeting a duplication frame) needs a new texture.
bool SameShape(ID3D11Texture2D* a, const D3D11_TEXTURE2D_DESC& b) {
    return SameSize(a, b) && FormatOf(a) == b.Format;
}

// The GDI path's texture format: B8G8R8X8, whose alpha reads as 1 whatever
// the fourth byte of GDI's pixels holds, where the device can sample, render
// to and build mips of it; else B8G8R8A8 with the alpha set on the CPU.
DXGI_FORMAT GdiTextureFormat(ID3D11Device* device) {
    UINT support = 0;
    const UINT needed = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                        D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
    if (SUCCEEDED(device->CheckFormatSupport(DXGI_FORMAT_B8G8R8X8_UNORM, &support)) && (support & needed) == needed)
        return DXGI_FORMAT_B8G8R8X8_UNORM;
    return DXGI_FORMAT_B8G8R8A8_UNORM;
}

ComPtr<ID3D11DeviceContext> ImmediateContext(ID3D11Device* device) {
    ComPtr<ID3D11DeviceContext> c;
    if (device) device->GetImmediateContext(&c);
    return c;
}

// A picture of another size (the monitor changed mode) or format (the
// texture was another path's): the texture is made again to match it. True
// when the texture matches; when it cannot be made the old one stays.
bool FollowPictureShape(CaptureEngine& e, const D3D11_TEXTURE2D_DESC& picture) {
    if (e.texture && SameShape(e.texture.Get(), picture)) return true;
    ComPtr<ID3D11Texture2D> oldTexture = e.texture;
    ComPtr<ID3D11ShaderResourceView> oldView = e.srv;
    if (CreatePictureTexture(e, picture)) return true;
    e.texture = oldTexture;
    e.srv = oldView;
    return false;
}

void RebuildMips(CaptureEngine& e, ID3D11DeviceContext* context) {
    if (e.generateMips && e.srv) context->GenerateMips(e.srv.Get());
}

MonitorRect RectOf(const RECT& r) { return MonitorRect{r.left, r.top, r.right, r.bottom}; }

// The adapter's outputs in DXGI's order, with what each reports of itself.
void ListOutputs(IDXGIAdapter* adapter, std::vector<ComPtr<IDXGIOutput>>& outputs, std::vector<OutputReport>& reports) {
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIOutput> output;
        if (adapter->EnumOutputs(i, &output) == DXGI_ERROR_NOT_FOUND) return;
        if (!output) continue;
        DXGI_OUTPUT_DESC d{};
        if (FAILED(output->GetDesc(&d))) continue;
        d.DeviceName[ARRAYSIZE(d.DeviceName) - 1] = L'\0';
        outputs.push_back(output);
        reports.push_back(OutputReport{WideToUtf8(d.DeviceName), RectOf(d.DesktopCoordinates)});
    }
}

// A staging copy of a frame of this description on `device`, kept while the
// size and the device stay.
bool EnsureStaging(CaptureEngine& e, ID3D11Device* device, const D3D11_TEXTURE2D_DESC& sd) {
    if (e.staging) {
        ComPtr<ID3D11Device> owner;
        e.staging->GetDevice(&owner);
        if (owner.Get() != device || !SameSize(e.staging.Get(), sd)) e.staging.Reset();
    }
    if (e.staging) return true;
    D3D11_TEXTURE2D_DESC st = sd;
    st.MipLevels = 1;
    st.ArraySize = 1;
    st.SampleDesc.Count = 1;
    st.SampleDesc.Quality = 0;
    st.Usage = D3D11_USAGE_STAGING;
    st.BindFlags = 0;
    st.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    st.MiscFlags = 0;
    if (FAILED(device->CreateTexture2D(&st, nullptr, &e.staging))) {
        e.staging.Reset();
        return false;
    }
    return true;
}

// The acquired frame into the engine's texture (made, or made again at the
// picture's size, when needed). A frame of another adapter comes over
// through memory; so does a rotated output's, which is turned upright on the
// way, so that the picture stands as the Windows.Graphics.Capture and GDI
// paths give it.
bool CopyFrame(CaptureEngine& e) {
    ComPtr<ID3D11Texture2D> source;
    if (!e.frame || FAILED(e.frame.As(&source)) || !source) return false;
    D3D11_TEXTURE2D_DESC sd{};
    source->GetDesc(&sd);
    D3D11_TEXTURE2D_DESC picture = sd;
    const PixelExtent upright = UprightExtent(e.rotation, sd.Width, sd.Height);
    picture.Width = upright.width;
    picture.Height = upright.height;
    // When the texture cannot follow the picture, the old one takes what fits.
    if (!FollowPictureShape(e, picture) && !e.texture) return false;
    ComPtr<ID3D11DeviceContext> context = ImmediateContext(e.device);
    const bool otherAdapter = e.hybrid && e.ownContext;
    if (!otherAdapter && e.rotation == OutputRotation::Identity) {
        CopyTextureClamped(context.Get(), e.texture.Get(), source.Get());
    } else {
        ID3D11Device* copyDevice = otherAdapter ? e.ownDevice.Get() : e.device;
        ComPtr<ID3D11DeviceContext> copyContext = otherAdapter ? e.ownContext : context;
        if (!EnsureStaging(e, copyDevice, sd)) return false;
        CopyTextureClamped(copyContext.Get(), e.staging.Get(), source.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(copyContext->Map(e.staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
            const CopyExtent s = TextureExtent(e.staging.Get());
            if (e.rotation == OutputRotation::Identity) {
                UploadPixelsClamped(context.Get(), e.texture.Get(), mapped.pData, mapped.RowPitch, s.width, s.height);
            } else {
                const PixelExtent u = UprightExtent(e.rotation, s.width, s.height);
                e.upright.resize(static_cast<size_t>(u.width) * u.height * 4);
                RotateToUpright(e.rotation, static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, s.width,
                                s.height, e.upright.data());
                UploadPixelsClamped(context.Get(), e.texture.Get(), e.upright.data(), u.width * 4, u.width, u.height);
            }
            copyContext->Unmap(e.staging.Get(), 0);
        }
    }
    RebuildMips(e, context.Get());
    return true;
}

struct MonitorByName {
    const std::wstring* name;
    HMONITOR found;
};

BOOL CALLBACK FindMonitorByName(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* search = reinterpret_cast<MonitorByName*>(data);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        info.szDevice[ARRAYSIZE(info.szDevice) - 1] = L'\0';
        if (*search->name == info.szDevice) {
            search->found = monitor;
            return FALSE;
        }
    }
    return TRUE;
}

// The display handle of the engine's display, null when it is not there:
// never the display nearest to where it was.
HMONITOR EngineMonitorHandle(const CaptureEngine& e) {
    if (e.deviceName.empty()) return nullptr;
    const std::wstring name = Utf8ToWide(e.deviceName);
    MonitorByName search{&name, nullptr};
    EnumDisplayMonitors(nullptr, nullptr, FindMonitorByName, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The Windows.Graphics.Capture picture of the engine's display, copied into
// the texture (made again when the picture's size or format differs: the
// display changed mode, or the texture was another path's).
bool GraphicsCapturePicture(CaptureEngine& e) {
    HMONITOR monitor = EngineMonitorHandle(e);
    if (!monitor) return false;
    ID3D11Texture2D* source = GetMonitorCaptureTexture(monitor, e.device);
    if (!source) return false;
    D3D11_TEXTURE2D_DESC sd{};
    source->GetDesc(&sd);
    if (!FollowPictureShape(e, sd)) return false;
    ComPtr<ID3D11DeviceContext> context = ImmediateContext(e.device);
    CopyTextureClamped(context.Get(), e.texture.Get(), source);
    RebuildMips(e, context.Get());
    return true;
}

// Top-down 32-bit pixels of a screen area; false when GDI cannot give them.
bool ReadScreen(int32_t left, int32_t top, uint32_t width, uint32_t height, void* pixels) {
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, static_cast<int>(width), static_cast<int>(height)) : nullptr;
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, static_cast<int>(width), static_cast<int>(height), screen, left, top, SRCCOPY);
        SelectObject(memory, old);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = static_cast<LONG>(width);
        bi.bmiHeader.biHeight = -static_cast<LONG>(height);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        ok = GetDIBits(memory, bitmap, 0, height, pixels, &bi, DIB_RGB_COLORS) == static_cast<int>(height);
        DeleteObject(bitmap);
    }
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

void FreeGdiCopy(GdiScreenCopy& g) {
    if (g.memory && g.previous) SelectObject(g.memory, g.previous);
    if (g.bitmap) DeleteObject(g.bitmap);
    if (g.memory) DeleteDC(g.memory);
    if (g.screen) ReleaseDC(nullptr, g.screen);
    g = GdiScreenCopy{};
}

// The engine's device contexts and DIB section for a copy of this size.
bool EnsureGdiCopy(GdiScreenCopy& g, uint32_t width, uint32_t height) {
    if (g.bitmap && g.width == width && g.height == height) return true;
    FreeGdiCopy(g);
    g.screen = GetDC(nullptr);
    if (!g.screen) return false;
    g.memory = CreateCompatibleDC(g.screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = static_cast<LONG>(width);
    bi.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    if (g.memory) g.bitmap = CreateDIBSection(g.memory, &bi, DIB_RGB_COLORS, &g.pixels, nullptr, 0);
    if (!g.bitmap || !g.pixels) {
        FreeGdiCopy(g);
        return false;
    }
    g.previous = SelectObject(g.memory, g.bitmap);
    g.width = width;
    g.height = height;
    return true;
}

CaptureEngine* CreateEngine(int32_t monitorIndex) {
    if (!g_captureRenderer || !g_captureRenderer->device) return nullptr;
    auto* engine = new CaptureEngine();
    SelectMonitor(*engine, g_captureRenderer->device.Get(), monitorIndex, !g_captureRenderer->weakGpu);
    return engine;
}

void DestroyEngine(CaptureEngine* engine) {
    if (!engine) return;
    CaptureEngineRelease(*engine);
    delete engine;
}

}  // namespace

CaptureEngine::CaptureEngine() {
    steps.initDuplication = [this] { return static_cast<int32_t>(InitDuplication(*this)); };
    steps.releaseDuplication = [this] {
        frame.Reset();
        duplication.Reset();
    };
    steps.acquireFrame = [this](uint32_t waitMs) {
        if (!duplication) return kCapturePending;
        DXGI_OUTDUPL_FRAME_INFO info{};
        frame.Reset();
        return static_cast<int32_t>(duplication->AcquireNextFrame(waitMs, &info, &frame));
    };
    steps.releaseFrame = [this] {
        frame.Reset();
        if (duplication) duplication->ReleaseFrame();
    };
    steps.copyFrame = [this] { return CopyFrame(*this); };
    steps.graphicsCapture = [this] { return GraphicsCapturePicture(*this); };
    steps.gdiCapture = [this] { return static_cast<int32_t>(GdiCaptureMonitor(*this)); };
    steps.hasTexture = [this] { return texture != nullptr; };
    steps.dropPicture = [this] {
        srv.Reset();
        texture.Reset();
        FreeGdiCopy(gdi);
    };
}

CaptureEngine::~CaptureEngine() { FreeGdiCopy(gdi); }

namespace {

void LogMonitorGone(const CaptureEngine& e) {
    char line[128];
    std::snprintf(line, sizeof(line), "CaptureEngine: Monitor %d nao encontrado - captura em preto", e.monitorIndex);
    Log("WARN", line);
}

// Binds the engine to a display (its name and rectangle) and starts over on
// it; a display that is not there leaves the engine black.
void BindDisplay(CaptureEngine& e, const std::string& deviceName, const MonitorRect& rect) {
    CaptureEndTurn(e.turn, e.grab, e.steps);
    FreeGdiCopy(e.gdi);
    e.srv.Reset();
    e.texture.Reset();
    e.deviceName = deviceName;
    e.monitorRect = rect;
    e.rotation = OutputRotation::Identity;
    char line[128];
    std::snprintf(line, sizeof(line), "CaptureEngine: Monitor %d selecionado (%dx%d)", e.monitorIndex,
                  e.monitorRect.Width(), e.monitorRect.Height());
    Log("INFO", line);
    if (deviceName.empty()) {
        CaptureMonitorGone(e.grab, e.steps);
        LogMonitorGone(e);
        return;
    }
    CaptureSelectMonitor(e.grab, e.steps);  // clears the duplication and tries it once
}

}  // namespace

void SelectMonitor(CaptureEngine& e, ID3D11Device* device, int32_t monitorIndex, bool generateMips) {
    e.device = device;
    e.monitorIndex = monitorIndex;
    e.generateMips = generateMips;
    BindDisplay(e, MonitorDeviceName(monitorIndex), MonitorRectByIndex(monitorIndex));
}

namespace {

// Before the engine starts over on its display, or stops with it: its
// duplication and the device of another adapter go (the display may have
// left that adapter).
void DropDuplication(CaptureEngine& e) {
    CaptureEndTurn(e.turn, e.grab, e.steps);
    e.steps.releaseDuplication();
    e.grab.duplication = false;
    e.setup = DuplicationSetupState{};
    e.staging.Reset();
    e.ownContext.Reset();
    e.ownDevice.Reset();
    e.hybrid = false;
}

}  // namespace

void FollowMonitorChange(CaptureEngine& e) {
    const bool wasGone = e.grab.monitorGone;
    const MonitorFollowResult r =
        FollowMonitor(e.deviceName, e.monitorRect, wasGone, e.monitorIndex, g_app.monitors, g_app.monitorDeviceNames);
    switch (r.what) {
        case MonitorFollow::Same:
            break;
        case MonitorFollow::Moved:
            // The old duplication shows the old mode, or nothing.
            DropDuplication(e);
            BindDisplay(e, r.deviceName, r.rect);
            break;
        case MonitorFollow::Gone:
            if (wasGone) break;
            DropDuplication(e);
            CaptureMonitorGone(e.grab, e.steps);
            LogMonitorGone(e);
            break;
    }
}

void ResyncMonitorCaptures() {
    for (auto& [index, entry] : g_monitorCaptures)
        if (entry.engine) FollowMonitorChange(*entry.engine);
}

HRESULT InitDuplication(CaptureEngine& e) {
    e.frame.Reset();
    e.duplication.Reset();
    e.staging.Reset();
    e.hybrid = false;
    if (!e.device) return E_FAIL;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(e.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgiDevice.GetAddressOf()))) ||
        FAILED(dxgiDevice->GetAdapter(&adapter)) || !adapter)
        return E_FAIL;

    std::vector<ComPtr<IDXGIOutput>> rendererOutputs;
    std::vector<ComPtr<IDXGIAdapter1>> adapters;
    std::vector<std::vector<ComPtr<IDXGIOutput>>> adapterOutputs;

    DuplicationSetupSteps steps;
    steps.rendererOutputs = [&] {
        std::vector<OutputReport> reports;
        ListOutputs(adapter.Get(), rendererOutputs, reports);
        return reports;
    };
    steps.adapters = [&] {
        std::vector<AdapterReport> reports;
        ComPtr<IDXGIFactory1> factory;
        if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.GetAddressOf()))))
            return reports;
        for (UINT a = 0;; ++a) {
            ComPtr<IDXGIAdapter1> other;
            if (factory->EnumAdapters1(a, &other) == DXGI_ERROR_NOT_FOUND) break;
            if (!other) continue;
            DXGI_ADAPTER_DESC1 desc{};
            other->GetDesc1(&desc);
            desc.Description[ARRAYSIZE(desc.Description) - 1] = L'\0';
            AdapterReport report;
            report.id = (static_cast<uint64_t>(static_cast<uint32_t>(desc.AdapterLuid.HighPart)) << 32) |
                        desc.AdapterLuid.LowPart;
            report.description = WideToUtf8(desc.Description);
            adapterOutputs.emplace_back();
            ListOutputs(other.Get(), adapterOutputs.back(), report.outputs);
            adapters.push_back(other);
            reports.push_back(std::move(report));
        }
        return reports;
    };
    steps.createOwnDevice = [&](size_t a) {
        ComPtr<ID3D11Device> dev;
        ComPtr<ID3D11DeviceContext> ctx;
        if (FAILED(D3D11CreateDevice(adapters[a].Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                     D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, &dev, nullptr,
                                     &ctx)))
            return false;
        e.ownDevice = dev;
        e.ownContext = ctx;
        return true;
    };
    steps.releaseOwnDevice = [&] {
        e.staging.Reset();
        e.ownContext.Reset();
        e.ownDevice.Reset();
    };
    steps.announceOtherAdapter = [](const std::string& description) {
        Log("INFO", "CaptureEngine: tela pertence a OUTRA GPU (" + TruncateUtf8(description, 200) +
                        ") \xE2\x80\x94 captura HIBRIDA ativada");
    };
    steps.duplicate = [&](size_t a, size_t o, bool own) -> int32_t {
        ComPtr<IDXGIOutput> output = a == kRendererAdapter ? rendererOutputs[o] : adapterOutputs[a][o];
        ComPtr<IDXGIOutput1> output1;
        if (FAILED(output.As(&output1)) || !output1) return kCaptureFail;
        IUnknown* on = own ? static_cast<IUnknown*>(e.ownDevice.Get()) : static_cast<IUnknown*>(e.device);
        const HRESULT hr = output1->DuplicateOutput(on, &e.duplication);
        if (FAILED(hr) || !e.duplication) {
            e.duplication.Reset();
            return FAILED(hr) ? static_cast<int32_t>(hr) : kCaptureFail;
        }
        DXGI_OUTDUPL_DESC desc{};
        e.duplication->GetDesc(&desc);
        e.rotation = RotationFromDxgi(static_cast<int32_t>(desc.Rotation));
        return kCaptureOk;
    };
    const int32_t hr = SetUpDuplication(e.setup, steps, e.deviceName, e.monitorRect);
    e.hybrid = e.setup.hybrid;
    return static_cast<HRESULT>(hr);
}

HRESULT CaptureEngineGrab(CaptureEngine& e, ID3D11Texture2D** out) {
    const CaptureGrabResult r = CaptureGrabInTurn(e.turn, e.grab, e.steps);
    if (r.handedOut && e.texture && out) {
        *out = e.texture.Get();
        (*out)->AddRef();
    }
    return static_cast<HRESULT>(r.code);
}

void CaptureEngineReleaseFrame(CaptureEngine& e) { CaptureEndTurn(e.turn, e.grab, e.steps); }

void CaptureEngineRelease(CaptureEngine& e) {
    CaptureEndTurn(e.turn, e.grab, e.steps);
    FreeGdiCopy(e.gdi);
    e.setup = DuplicationSetupState{};
    e.staging.Reset();
    e.ownContext.Reset();
    e.ownDevice.Reset();
    e.srv.Reset();
    e.texture.Reset();
    e.frame.Reset();
    e.duplication.Reset();
    e.grab.duplication = false;
}

HRESULT GdiCaptureMonitor(CaptureEngine& e) {
    const CopyExtent size = GdiCaptureSize(e.monitorRect.Width(), e.monitorRect.Height(),
                                           GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    if (size.Empty() || !e.device) return E_FAIL;
    GdiScreenCopy& g = e.gdi;
    if (!EnsureGdiCopy(g, size.width, size.height)) return E_FAIL;
    if (!BitBlt(g.memory, 0, 0, static_cast<int>(size.width), static_cast<int>(size.height), g.screen,
                e.monitorRect.left, e.monitorRect.top, SRCCOPY))
        return E_FAIL;
    GdiFlush();  // the DIB section's memory holds the picture only after the flush
    if (!e.texture) {
        D3D11_TEXTURE2D_DESC td{};
        td.Width = size.width;
        td.Height = size.height;
        td.Format = GdiTextureFormat(e.device);
        td.SampleDesc.Count = 1;
        if (!CreatePictureTexture(e, td)) return E_FAIL;
    }
    // GDI leaves the fourth byte undefined: a texture whose alpha is read
    // (one made by another path, or where X8 is not offered) gets it set here.
    if (FormatOf(e.texture.Get()) != DXGI_FORMAT_B8G8R8X8_UNORM)
        SetOpaqueAlpha(static_cast<uint8_t*>(g.pixels), static_cast<size_t>(size.width) * size.height);
    ComPtr<ID3D11DeviceContext> context = ImmediateContext(e.device);
    // The texture may be of another size (made by duplication before a mode change).
    UploadPixelsClamped(context.Get(), e.texture.Get(), g.pixels, size.width * 4, size.width, size.height);
    RebuildMips(e, context.Get());
    return S_OK;
}

bool ReadScreenRgba(int32_t left, int32_t top, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba) {
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    if (!ReadScreen(left, top, width, height, rgba.data())) return false;
    BgraToOpaqueRgba(rgba.data(), static_cast<size_t>(width) * height);
    return true;
}

bool CaptureMonitorSnapshot(int32_t index, ID3D11Device* device, ID3D11ShaderResourceView** view, int* width,
                            int* height) {
    if (!device || !view || !ValidMonitorIndex(index)) return false;
    const Monitor& m = g_app.monitors[static_cast<size_t>(index)];
    if (m.Width() < 1 || m.Height() < 1) return false;
    const uint32_t w = static_cast<uint32_t>(m.Width()), h = static_cast<uint32_t>(m.Height());
    std::vector<uint8_t> pixels;
    if (!ReadScreenRgba(m.left, m.top, w, h, pixels)) return false;

    ComPtr<ID3D11ShaderResourceView> made;
    if (FAILED(CreatePixelTexture(device, w, h, DXGI_FORMAT_R8G8B8A8_UNORM, pixels.data(), &made))) return false;
    *view = made.Detach();
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return true;
}

void InstallCaptureEngines(Renderer* renderer) {
    g_captureRenderer = renderer;
    CaptureEngineFactory f;
    f.create = &CreateEngine;
    f.destroy = &DestroyEngine;
    SetCaptureEngineFactory(f);
}
