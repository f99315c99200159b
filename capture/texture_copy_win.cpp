#include "capture/texture_copy_win.h"

CopyExtent TextureExtent(ID3D11Texture2D* texture) {
    if (!texture) return CopyExtent{};
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    return CopyExtent{d.Width, d.Height};
}

bool CopyTextureClamped(ID3D11DeviceContext* context, ID3D11Texture2D* dst, ID3D11Texture2D* src) {
    if (!context || !dst || !src) return false;
    const CopyExtent s = TextureExtent(src), d = TextureExtent(dst);
    const CopyExtent e = CommonExtent(s.width, s.height, d.width, d.height);
    if (e.Empty()) return false;
    if (s.width == d.width && s.height == d.height) {
        context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
        return true;
    }
    const D3D11_BOX box{0, 0, 0, e.width, e.height, 1};
    context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, &box);
    return true;
}

bool UploadPixelsClamped(ID3D11DeviceContext* context, ID3D11Texture2D* dst, const void* pixels, uint32_t pitch,
                         uint32_t srcW, uint32_t srcH) {
    if (!context || !dst || !pixels) return false;
    const CopyExtent d = TextureExtent(dst);
    const CopyExtent e = CommonExtent(srcW, srcH, d.width, d.height);
    if (e.Empty()) return false;
    const D3D11_BOX box{0, 0, 0, e.width, e.height, 1};
    context->UpdateSubresource(dst, 0, &box, pixels, pitch, 0);
    return true;
}

bool CreateDynamicBgraTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                              Microsoft::WRL::ComPtr<ID3D11Texture2D>& texture,
                              Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>& view) {
    texture.Reset();
    view.Reset();
    if (!device) return false;
    D3D11_TEXTURE2D_DESC td{};
    td.Width = width;
    td.Height = height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DYNAMIC;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateTexture2D(&td, nullptr, &texture))) return false;
    if (FAILED(device->CreateShaderResourceView(texture.Get(), nullptr, &view))) {
        texture.Reset();
        return false;
    }
    return true;
}

uint64_t TextureBytes(ID3D11Texture2D* texture) {
    if (!texture) return 0;
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    return MipChainBytes(d.Width, d.Height, d.MipLevels) * (d.ArraySize ? d.ArraySize : 1);
}
