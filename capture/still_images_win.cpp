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

bool LoadImageTexture(const std::wstring& path) {
    if (!renderer || !renderer->device) return false;
    // The renderer's loader converts to 8-bit RGBA whatever the file holds
    // (paletted, 16-bit) and fits large photos into 4096 on their longer side.
    ComPtr<ID3D11ShaderResourceView> view;
    const HRESULT hr = renderer->LoadTextureFromFile(path, view.GetAddressOf(), 0);
    if (FAILED(hr) || !view) {
        // The refusal of an oversized picture has said so already.
        if (hr != HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))
            Log("WARN", "Imagem nao carregada (" + HresultHex(hr) + "): " + WideToUtf8(path));
        return false;
    }
    g_blendPhoto = view;
    return true;
}

ID3D11ShaderResourceView* GetBlendPhoto() { return g_blendPhoto.Get(); }

void ReleaseBlendPhoto() { g_blendPhoto.Reset(); }

void ReleaseStillImages() {
    g_blendPhoto.Reset();
    g_testPattern.Reset();
}
