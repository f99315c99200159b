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

void RebuildMips(CaptureEngine& e, ID3D11DeviceContext* context) {
    if (e.generateMips && e.srv) context->GenerateMips(e.srv.Get());
}

bool SameRect(const RECT& r, const MonitorRect& m) {
    return r.left == m.left && r.top == m.top && r.right == m.right && r.bottom == m.bottom;
}

// The first output of the adapter whose desktop rectangle is the monitor's.
ComPtr<IDXGIOutput> OutputAt(IDXGIAdapter* adapter, const MonitorRect& rect) {
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIOutput> output;
        if (adapter->EnumOutputs(i, &output) == DXGI_ERROR_NOT_FOUND) return nullptr;
        if (!output) continue;
        DXGI_OUTPUT_DESC d{};
        if (SUCCEEDED(output->GetDesc(&d)) && SameRect(d.DesktopCoordinates, rect)) return output;
    }
}

// The acquired frame into the engine's texture (made, or made again at the
// frame's size, when needed).
bool CopyFrame(CaptureEngine& e) {
    ComPtr<ID3D11Texture2D> source;
    if (!e.frame || FAILED(e.frame.As(&source)) || !source) return false;
    D3D11_TEXTURE2D_DESC sd{};
    source->GetDesc(&sd);
    if (!e.texture || !SameShape(e.texture.Get(), sd)) {
        // A picture of another size (the monitor changed mode) or format (the
        // texture was the GDI path's): the texture follows it; when that
        // cannot be made the old one takes what fits.
        ComPtr<ID3D11Texture2D> oldTexture = e.texture;
        ComPtr<ID3D11ShaderResourceView> oldView = e.srv;
        if (!CreatePictureTexture(e, sd)) {
            e.texture = oldTexture;
            e.srv = oldView;
            if (!e.texture) return false;
        }
    }
    ComPtr<ID3D11DeviceContext> context = ImmediateContext(e.device);
    if (!e.hybrid || !e.ownContext) {
        CopyTextureClamped(context.Get(), e.texture.Get(), source.Get());
    } else {
        if (e.staging && !SameSize(e.staging.Get(), sd)) e.staging.Reset();
        if (!e.staging) {
            D3D11_TEXTURE2D_DESC st = sd;
            st.MipLevels = 1;
            st.ArraySize = 1;
            st.SampleDesc.Count = 1;
            st.SampleDesc.Quality = 0;
            st.Usage = D3D11_USAGE_STAGING;
            st.BindFlags = 0;
            st.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            st.MiscFlags = 0;
            if (FAILED(e.ownDevice->CreateTexture2D(&st, nullptr, &e.staging))) {
                e.staging.Reset();
                return false;
            }
        }
        CopyTextureClamped(e.ownContext.Get(), e.staging.Get(), source.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(e.ownContext->Map(e.staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
            const CopyExtent s = TextureExtent(e.staging.Get());
            UploadPixelsClamped(context.Get(), e.texture.Get(), mapped.pData, mapped.RowPitch, s.width, s.height);
            e.ownContext->Unmap(e.staging.Get(), 0);
        }
    }
    RebuildMips(e, context.Get());
    return true;
}

// The Windows.Graphics.Capture picture of the monitor nearest to the engine's
// rectangle, copied into the texture when their sizes agree.
bool GraphicsCapturePicture(CaptureEngine& e) {
    const RECT r{e.monitorRect.left, e.monitorRect.top, e.monitorRect.right, e.monitorRect.bottom};
    HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    ID3D11Texture2D* source = GetMonitorCaptureTexture(monitor, e.device);
    if (!source) return false;
    D3D11_TEXTURE2D_DESC sd{};
    source->GetDesc(&sd);
    if (e.texture && SameSize(e.texture.Get(), sd) && FormatOf(e.texture.Get()) != sd.Format) {
        // The GDI path's texture of the same size: made again in the picture's format.
        e.srv.Reset();
        e.texture.Reset();
    }
    if (!e.texture && !CreatePictureTexture(e, sd)) return false;
    if (!SameShape(e.texture.Get(), sd)) return false;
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
}

CaptureEngine::~CaptureEngine() { FreeGdiCopy(gdi); }

void SelectMonitor(CaptureEngine& e, ID3D11Device* device, int32_t monitorIndex, bool generateMips) {
    CaptureEndTurn(e.turn, e.grab, e.steps);
    FreeGdiCopy(e.gdi);
    e.device = device;
    e.monitorIndex = monitorIndex;
    e.generateMips = generateMips;
    e.srv.Reset();
    e.texture.Reset();
    e.monitorRect = MonitorRectByIndex(monitorIndex);
    char line[128];
    std::snprintf(line, sizeof(line), "CaptureEngine: Monitor %d selecionado (%dx%d)", monitorIndex,
                  e.monitorRect.Width(), e.monitorRect.Height());
    Log("INFO", line);
    CaptureSelectMonitor(e.grab, e.steps);  // clears the duplication and tries it once
}

HRESULT InitDuplication(CaptureEngine& e) {
    e.frame.Reset();
    e.duplication.Reset();
    if (!e.device) return E_FAIL;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(e.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgiDevice.GetAddressOf()))) ||
        FAILED(dxgiDevice->GetAdapter(&adapter)) || !adapter)
        return E_FAIL;

    const bool haveRect = e.monitorRect.Width() > 0;
    ComPtr<IDXGIOutput> output;
    if (haveRect) output = OutputAt(adapter.Get(), e.monitorRect);

    e.hybrid = false;
    e.ownDevice.Reset();
    e.ownContext.Reset();
    e.staging.Reset();

    if (!output && haveRect) {
        ComPtr<IDXGIFactory1> factory;
        if (SUCCEEDED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.GetAddressOf())))) {
            for (UINT a = 0; !output; ++a) {
                ComPtr<IDXGIAdapter1> other;
                if (factory->EnumAdapters1(a, &other) == DXGI_ERROR_NOT_FOUND) break;
                if (!other) continue;
                ComPtr<IDXGIOutput> candidate = OutputAt(other.Get(), e.monitorRect);
                if (!candidate) continue;
                ComPtr<ID3D11Device> dev;
                ComPtr<ID3D11DeviceContext> ctx;
                if (FAILED(D3D11CreateDevice(other.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                             D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, &dev,
                                             nullptr, &ctx)))
                    continue;
                e.ownDevice = dev;
                e.ownContext = ctx;
                output = candidate;
                e.hybrid = true;
                DXGI_ADAPTER_DESC1 desc{};
                other->GetDesc1(&desc);
                desc.Description[ARRAYSIZE(desc.Description) - 1] = L'\0';
                Log("INFO", "CaptureEngine: tela pertence a OUTRA GPU (" +
                                TruncateUtf8(WideToUtf8(desc.Description), 200) +
                                ") \xE2\x80\x94 captura HIBRIDA ativada");
            }
        }
    }
    if (!output) {
        if (e.monitorIndex < 0 || FAILED(adapter->EnumOutputs(static_cast<UINT>(e.monitorIndex), &output)) || !output)
            return E_FAIL;
    }
    ComPtr<IDXGIOutput1> output1;
    if (FAILED(output.As(&output1)) || !output1) return E_FAIL;
    IUnknown* on = e.hybrid ? static_cast<IUnknown*>(e.ownDevice.Get()) : static_cast<IUnknown*>(e.device);
    const HRESULT hr = output1->DuplicateOutput(on, &e.duplication);
    if (FAILED(hr) || !e.duplication) {
        e.duplication.Reset();
        e.hybrid = false;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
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
