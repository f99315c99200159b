// A window capture as the getter keeps one once its window delivered a frame
// (a full mip chain it can generate, shader resource and render target),
// taken into the registry without the system's capture: for the tests and
// the benchmark where Windows.Graphics.Capture is absent (Wine).
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <utility>

#include "capture/graphics_capture_win.h"

// The capture's texture, with a reference of the caller's own (to see when
// the registry lets go of it); null when the device refuses it.
inline Microsoft::WRL::ComPtr<ID3D11Texture2D> AdoptWindowCaptureOfSize(ID3D11Device* device, HWND window,
                                                                        uint32_t width, uint32_t height,
                                                                        uint64_t usedMs) {
    D3D11_TEXTURE2D_DESC td{};
    td.Width = width;
    td.Height = height;
    td.MipLevels = 0;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    td.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    WindowCapture entry;
    if (FAILED(device->CreateTexture2D(&td, nullptr, &entry.texture))) return nullptr;
    device->CreateShaderResourceView(entry.texture.Get(), nullptr, &entry.srv);
    entry.width = width;
    entry.height = height;
    entry.aspect = static_cast<float>(width) / static_cast<float>(height ? height : 1);
    Microsoft::WRL::ComPtr<ID3D11Texture2D> kept = entry.texture;
    AdoptWindowCapture(window, std::move(entry), usedMs);
    return kept;
}
