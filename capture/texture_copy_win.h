// Copies into capture textures that never reach past the smaller side, for
// pictures whose size differs from the texture made earlier.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

#include "capture/pixel_copy.h"

// Width and height of subresource 0.
CopyExtent TextureExtent(ID3D11Texture2D* texture);

// Subresource 0 of `src` into subresource 0 of `dst` over the area both hold
// (the whole resource when their sizes agree). False when nothing was copied.
bool CopyTextureClamped(ID3D11DeviceContext* context, ID3D11Texture2D* dst, ID3D11Texture2D* src);

// Rows of 4-byte pixels (a srcW x srcH picture with `pitch` bytes per row)
// into subresource 0 of `dst`, over the area both hold. False when nothing was copied.
bool UploadPixelsClamped(ID3D11DeviceContext* context, ID3D11Texture2D* dst, const void* pixels, uint32_t pitch,
                         uint32_t srcW, uint32_t srcH);

// A width x height B8G8R8A8 texture the CPU writes (dynamic, one mip) and its
// view, for pictures uploaded from memory each frame. False (both reset) when
// the device refuses either.
bool CreateDynamicBgraTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                              Microsoft::WRL::ComPtr<ID3D11Texture2D>& texture,
                              Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>& view);

// The memory the texture holds (MipChainBytes of its description); 0 for none.
uint64_t TextureBytes(ID3D11Texture2D* texture);
