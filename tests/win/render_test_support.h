// Shared pieces of the renderer tests: windows, a log capture, textures with
// known contents and pixel read-back through a staging texture.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/renderer_win.h"
#include "settings/log.h"
#include "tests/support/screen_win.h"

namespace rt {

inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CaptureSink(const std::string& line) { LogLines().push_back(line); }
inline LogTime FixedClock() { return LogTime{}; }
inline void CaptureLog() {
    LogLines().clear();
    SetLogSink(&CaptureSink, &FixedClock);
}
inline bool Logged(const std::string& text) {
    for (const std::string& l : LogLines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}
inline int CountLogged(const std::string& text) {
    int n = 0;
    for (const std::string& l : LogLines()) n += l.find(text) != std::string::npos;
    return n;
}

inline HWND MakeWindow(int width, int height, bool visible = true, int x = 0, int y = 0) {
    return testscreen::PlainWindow(L"render test", x, y, width, height, visible);
}

inline void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// RGBA8 pixels of one subresource, whatever the 8-bit format (B8G8R8A8 and
// B8G8R8X8 are swapped), as a shader reads them: an X8 format's fourth byte
// is not alpha, which reads as 255.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Image ReadTexture(Renderer& r, ID3D11Texture2D* texture, UINT mip = 0) {
    Image img;
    D3D11_TEXTURE2D_DESC td{};
    texture->GetDesc(&td);
    const UINT w = std::max(1u, td.Width >> mip), h = std::max(1u, td.Height >> mip);
    D3D11_TEXTURE2D_DESC sd{};
    sd.Width = w;
    sd.Height = h;
    sd.MipLevels = 1;
    sd.ArraySize = 1;
    sd.Format = td.Format;
    sd.SampleDesc.Count = 1;
    sd.Usage = D3D11_USAGE_STAGING;
    sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(r.device->CreateTexture2D(&sd, nullptr, &staging))) return img;
    r.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, mip, nullptr);
    D3D11_MAPPED_SUBRESOURCE m{};
    if (FAILED(r.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    const bool opaque = td.Format == DXGI_FORMAT_B8G8R8X8_UNORM;
    const bool bgra = td.Format == DXGI_FORMAT_B8G8R8A8_UNORM || opaque;
    for (UINT y = 0; y < h; ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(m.pData) + static_cast<size_t>(y) * m.RowPitch;
        uint8_t* dst = &img.rgba[static_cast<size_t>(y) * w * 4];
        for (UINT x = 0; x < w; ++x) {
            dst[x * 4 + 0] = src[x * 4 + (bgra ? 2 : 0)];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + (bgra ? 0 : 2)];
            dst[x * 4 + 3] = opaque ? 255 : src[x * 4 + 3];
        }
    }
    r.context->Unmap(staging.Get(), 0);
    return img;
}

inline ComPtr<ID3D11Texture2D> TextureOf(ID3D11ShaderResourceView* view) {
    ComPtr<ID3D11Resource> res;
    view->GetResource(&res);
    ComPtr<ID3D11Texture2D> tex;
    res.As(&tex);
    return tex;
}

inline Image ReadLayer(Renderer& r, int layer) {
    return ReadTexture(r, r.offscreenLayers[static_cast<size_t>(layer)].texture.Get());
}

// Buffer 0 of a projection target after the MSAA resolve, before a present.
inline Image ReadTarget(Renderer& r, int index) {
    r.ResolveProjectionTarget(index);
    ComPtr<ID3D11Texture2D> back;
    r.targets[static_cast<size_t>(index)].swapChain->GetBuffer(0, IID_PPV_ARGS(&back));
    return ReadTexture(r, back.Get());
}

// 256 x 256 R8G8B8A8: R = x, G = y, B = 128, A = 255. Sampled with bilinear
// filtering at (u, v), red and green are u * 256 - 0.5 and v * 256 - 0.5.
inline ComPtr<ID3D11ShaderResourceView> GradientTexture(Renderer& r) {
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &px[(y * 256 + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 128;
            p[3] = 255;
        }
    ComPtr<ID3D11ShaderResourceView> view;
    CreatePixelTexture(r.device.Get(), 256, 256, DXGI_FORMAT_R8G8B8A8_UNORM, px.data(), &view);
    return view;
}

inline float GradientAt(float t) { return std::min(255.0f, std::max(0.0f, t * 256.0f - 0.5f)); }

// True when u and v lie far enough inside the texture that the border colour
// does not take part in the filtering.
inline bool WellInside(float u, float v, float margin = 3.0f / 256.0f) {
    return u > margin && u < 1.0f - margin && v > margin && v < 1.0f - margin;
}

// Pixel centre in normalised device coordinates.
inline float NdcX(uint32_t px, uint32_t width) { return (static_cast<float>(px) + 0.5f) / width * 2.0f - 1.0f; }
inline float NdcY(uint32_t py, uint32_t height) { return 1.0f - (static_cast<float>(py) + 0.5f) / height * 2.0f; }

inline int Diff(uint8_t a, float expected) { return static_cast<int>(std::lround(std::fabs(a - expected))); }

// A rendering set-up: hidden control window, one visible output window, an initialised renderer.
struct RenderSetup {
    HWND mainWindow = nullptr;
    HWND outputWindow = nullptr;
    Renderer* renderer = nullptr;
    HRESULT initResult = E_FAIL;

    void Start(int outputWidth, int outputHeight, CreateDeviceFn create = nullptr) {
        mainWindow = MakeWindow(320, 240, false);
        outputWindow = MakeWindow(outputWidth, outputHeight, true, 100, 100);
        PumpMessages();
        renderer = new Renderer();
        renderer->createDevice = create;
        initResult = renderer->InitD3D(mainWindow, outputWindow, 0);
    }
    void Stop() {
        delete renderer;
        renderer = nullptr;
        if (outputWindow) DestroyWindow(outputWindow);
        if (mainWindow) DestroyWindow(mainWindow);
        outputWindow = mainWindow = nullptr;
        PumpMessages();
    }
};

}  // namespace rt
