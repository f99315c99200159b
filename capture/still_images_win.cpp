#include "capture/still_images_win.h"

#include <wrl/client.h>

#include "capture/test_pattern.h"
#include "render/render_rules.h"
#include "render/renderer_win.h"
#include "settings/log.h"
#include "settings/paths.h"

using Microsoft::WRL::ComPtr;

extern Renderer* renderer;

namespace {
ComPtr<ID3D11ShaderResourceView> g_testPattern;
ComPtr<ID3D11ShaderResourceView> g_blendPhoto;
}  // namespace

ID3D11ShaderResourceView* GetTestPatternTexture() {
    if (g_testPattern) return g_testPattern.Get();
    if (!renderer || !renderer->device) return nullptr;
    const std::vector<uint8_t> pixels = TestPatternPixels();
    CreatePixelTexture(renderer->device.Get(), kTestPatternSide, kTestPatternSide, DXGI_FORMAT_R8G8B8A8_UNORM,
                       pixels.data(), g_testPattern.ReleaseAndGetAddressOf());
    return g_testPattern.Get();
}

HRESULT DecodeImageOnThisThread(const std::wstring& path, uint32_t featureLevel, DecodedImage& out) {
    // A thread that already has COM (in either model) keeps it as it is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HRESULT hr = E_FAIL;
    {
        ComPtr<IWICImagingFactory> factory;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
        // The renderer's loader converts to 8-bit RGBA whatever the file
        // holds (paletted, 16-bit), as for every other picture of ours.
        if (factory) hr = DecodeImageFile(factory.Get(), path, 0, featureLevel, out);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return hr;
}

bool UseDecodedBlendPhoto(const std::wstring& path, HRESULT decoded, const DecodedImage& image) {
    if (!renderer || !renderer->device) return false;
    HRESULT hr = decoded;
    ComPtr<ID3D11ShaderResourceView> view;
    if (SUCCEEDED(hr)) hr = renderer->UploadImageTexture(image, &view);
    if (FAILED(hr) || !view) {
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))
            LogImageTooLarge(image, static_cast<uint32_t>(renderer->device->GetFeatureLevel()), path);
        else
            Log("WARN", "Imagem nao carregada (" + HresultHex(hr) + "): " + WideToUtf8(path));
        return false;
    }
    g_blendPhoto = view;
    return true;
}

bool LoadImageTexture(const std::wstring& path) {
    if (!renderer || !renderer->device) return false;
    DecodedImage image;
    const uint32_t level = static_cast<uint32_t>(renderer->device->GetFeatureLevel());
    return UseDecodedBlendPhoto(path, DecodeImageFile(renderer->imageFactory.Get(), path, 0, level, image), image);
}

ID3D11ShaderResourceView* GetBlendPhoto() { return g_blendPhoto.Get(); }

void ReleaseBlendPhoto() { g_blendPhoto.Reset(); }

void ReleaseStillImages() {
    g_blendPhoto.Reset();
    g_testPattern.Reset();
}
