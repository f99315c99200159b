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
