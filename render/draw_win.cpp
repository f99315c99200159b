// The draw vocabulary of the renderer: quads, meshes, the crosshair, the
// blend and colour constants, stencil masks and offscreen layers.
#include <algorithm>
#include <cstring>

#include "render/render_rules.h"
#include "render/renderer_win.h"
#include "render/source_transform.h"
#include "render/warp.h"
#include "settings/log.h"

namespace {
constexpr float kBlendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr UINT kStride = sizeof(WarpVert);
}  // namespace

bool Renderer::EnsureDynamicBuffer(ComPtr<ID3D11Buffer>& buffer, size_t& capacity, size_t needed,
                                   size_t elementSize, UINT bindFlags) {
    if (buffer && capacity >= needed) return true;
    if (!device) return false;
    const size_t grown = std::max(needed, capacity + capacity / 2);
    D3D11_BUFFER_DESC bd{};
    bd.ByteWidth = static_cast<UINT>(grown * elementSize);
    bd.Usage = D3D11_USAGE_DYNAMIC;
    bd.BindFlags = bindFlags;
    bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Buffer> made;
    if (FAILED(device->CreateBuffer(&bd, nullptr, &made))) return false;
    buffer = made;
    capacity = grown;
    return true;
}

void Renderer::WriteBuffer(ID3D11Buffer* buffer, const void* data, size_t bytes) {
    if (!buffer) return;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
    std::memcpy(mapped.pData, data, bytes);
    context->Unmap(buffer, 0);
}

void Renderer::BindPipeline(ID3D11ShaderResourceView* texture, const CbWarp& warp, bool alphaBlend, bool colour,
                            ID3D11SamplerState* samplerState) {
    WriteBuffer(cbWarp.Get(), &warp, sizeof warp);
    ID3D11Buffer* vb = pointBuffer.Get();
    const UINT stride = kStride, offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->IASetInputLayout(inputLayout.Get());
    context->VSSetShader(vertexShader.Get(), nullptr, 0);
    ID3D11Buffer* vsCb = cbWarp.Get();
    context->VSSetConstantBuffers(0, 1, &vsCb);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, &texture);
    ID3D11SamplerState* smp = samplerState ? samplerState : sampler.Get();
    context->PSSetSamplers(0, 1, &smp);
    ID3D11Buffer* psCb[2] = {cbBlend.Get(), cbColor.Get()};
    context->PSSetConstantBuffers(1, 2, psCb);
    context->RSSetState(rasterizerState.Get());
    ID3D11BlendState* blend = colour ? (alphaBlend ? alphaBlendState.Get() : nullptr) : noColourBlendState.Get();
    context->OMSetBlendState(blend, kBlendFactor, 0xFFFFFFFFu);
}

int64_t Renderer::WritePoints(const WarpVert* points, size_t count) {
    if (!pointBuffer || count > pointCapacity) return -1;
    // Draws earlier in the frame may still read what lies below pointsInUse:
    // append behind it, and discard the whole buffer only when it is full.
    D3D11_MAP mode = D3D11_MAP_WRITE_NO_OVERWRITE;
    if (pointsInUse > pointCapacity || count > pointCapacity - pointsInUse) {
        mode = D3D11_MAP_WRITE_DISCARD;
        pointsInUse = 0;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(pointBuffer.Get(), 0, mode, 0, &mapped))) return -1;
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + pointsInUse * sizeof(WarpVert), points,
                count * sizeof(WarpVert));
    context->Unmap(pointBuffer.Get(), 0);
    const size_t first = pointsInUse;
    pointsInUse += count;
    return static_cast<int64_t>(first);
}

void Renderer::DrawStrip(ID3D11ShaderResourceView* texture, const float matrix[16], const WarpVert* corners,
                         bool alphaBlend, ID3D11SamplerState* samplerState) {
    if (!context || !pointBuffer) return;
    const int64_t first = WritePoints(corners, 4);
    if (first < 0) return;
    BindPipeline(texture, WarpFromMatrix(matrix), alphaBlend, true, samplerState);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->Draw(4, static_cast<UINT>(first));
}

void Renderer::DrawQuad(ID3D11ShaderResourceView* texture, const float matrix[16], float leftU, float topV,
                        float rightU, float bottomV, bool alphaBlend) {
    const WarpVert corners[4] = {
        {-1.0f, 1.0f, 0.0f, leftU, topV, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.0f, rightU, topV, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f, leftU, bottomV, 0.0f, 1.0f},
        {1.0f, -1.0f, 0.0f, rightU, bottomV, 1.0f, 1.0f},
    };
    DrawStrip(texture, matrix, corners, alphaBlend);
}

void Renderer::DrawQuadFull(ID3D11ShaderResourceView* texture, const float matrix[16], bool alphaBlend) {
    DrawQuad(texture, matrix, 0.0f, 0.0f, 1.0f, 1.0f, alphaBlend);
}

void Renderer::DrawSourceQuad(ID3D11ShaderResourceView* texture, const float matrix[16], float scaleX, float scaleY,
                              float offsetX, float offsetY, float rotationDeg, float aspect, bool alphaBlend) {
    const std::array<TexCoord, 4> uv =
        SourceQuadTexCoords(SourceTransform{scaleX, scaleY, offsetX, offsetY, rotationDeg, aspect});
    const WarpVert corners[4] = {
        {-1.0f, 1.0f, 0.0f, uv[0].u, uv[0].v, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.0f, uv[1].u, uv[1].v, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f, uv[2].u, uv[2].v, 0.0f, 1.0f},
        {1.0f, -1.0f, 0.0f, uv[3].u, uv[3].v, 1.0f, 1.0f},
    };
    DrawStrip(texture, matrix, corners, alphaBlend);
}

void Renderer::DrawSourceInRect(ID3D11ShaderResourceView* texture, float rx, float ry, float rw, float rh,
                                float scaleX, float scaleY, float offsetX, float offsetY, float rotationDeg,
                                float aspect) {
    if (!context || !texture || !(rw > 0.0f) || !(rh > 0.0f)) return;
    UINT count = 1;
    D3D11_VIEWPORT before{};
    context->RSGetViewports(&count, &before);
    const D3D11_VIEWPORT rect{before.TopLeftX + rx * before.Width, before.TopLeftY + ry * before.Height,
                              before.Width * rw, before.Height * rh, 0.0f, 1.0f};
    context->RSSetViewports(1, &rect);
    const CbBlend bl = NeutralBlend();
    const CbColor cc = NeutralColor();
    WriteBuffer(cbBlend.Get(), &bl, sizeof bl);
    WriteBuffer(cbColor.Get(), &cc, sizeof cc);
    const CbWarp identity = IdentityWarp();
    if (scaleX == 1.0f && scaleY == 1.0f && offsetX == 0.0f && offsetY == 0.0f && rotationDeg == 0.0f)
        DrawQuadFull(texture, identity.warp, false);
    else
        DrawSourceQuad(texture, identity.warp, scaleX, scaleY, offsetX, offsetY, rotationDeg, aspect, false);
    context->RSSetViewports(1, &before);
}

template <typename Index>
void Renderer::DrawIndexed(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points,
                           const std::vector<Index>& indices, bool alphaBlend, bool colour) {
    if (!context || points.empty() || indices.empty()) return;
    const size_t whole = indices.size() - indices.size() % 3;
    uint32_t maxIndex = 0;
    for (size_t i = 0; i < whole; ++i) maxIndex = std::max<uint32_t>(maxIndex, indices[i]);
    constexpr bool wide = sizeof(Index) == 4;
    size_t& capacity = wide ? index32Capacity : indexCapacity;
    const MeshDrawPlan plan = PlanMeshDraw(points.size(), indices.size(), maxIndex, pointCapacity, capacity);
    if (!plan.draw) {
        // Said once per mesh size, not every frame.
        if (!plan.rejectReason.empty() &&
            (points.size() != lastRejectedPoints_ || indices.size() != lastRejectedIndices_)) {
            Log("WARNING", plan.rejectReason);
            lastRejectedPoints_ = points.size();
            lastRejectedIndices_ = indices.size();
        }
        return;
    }
    ComPtr<ID3D11Buffer>& ib = wide ? indexBuffer32 : indexBuffer;
    ID3D11Buffer* before = pointBuffer.Get();
    if (!EnsureDynamicBuffer(pointBuffer, pointCapacity, plan.pointCapacity, sizeof(WarpVert),
                             D3D11_BIND_VERTEX_BUFFER) ||
        !EnsureDynamicBuffer(ib, capacity, plan.indexCapacity, sizeof(Index), D3D11_BIND_INDEX_BUFFER))
        return;
    if (pointBuffer.Get() != before) pointsInUse = pointCapacity;  // a new buffer starts with a discard
    const int64_t first = WritePoints(points.data(), points.size());
    if (first < 0) return;
    WriteBuffer(ib.Get(), indices.data(), plan.indexCount * sizeof(Index));
    BindPipeline(texture, IdentityWarp(), alphaBlend, colour);
    context->IASetIndexBuffer(ib.Get(), wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->DrawIndexed(static_cast<UINT>(plan.indexCount), 0, static_cast<INT>(first));
}

void Renderer::DrawMesh(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points,
                        const std::vector<uint16_t>& indices, bool alphaBlend, bool colour) {
    DrawIndexed(texture, points, indices, alphaBlend, colour);
}

void Renderer::DrawMesh(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points,
                        const std::vector<uint32_t>& indices, bool alphaBlend, bool colour) {
    DrawIndexed(texture, points, indices, alphaBlend, colour);
}

void Renderer::DrawWarpMesh(ID3D11ShaderResourceView* texture, const std::vector<WarpVert>& points, bool alphaBlend,
                            bool colour) {
    if (!context || !warpMeshIndexBuffer || points.size() != kWarpMeshPoints) return;
    const int64_t first = WritePoints(points.data(), points.size());
    if (first < 0) return;
    BindPipeline(texture, IdentityWarp(), alphaBlend, colour);
    context->IASetIndexBuffer(warpMeshIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->DrawIndexed(static_cast<UINT>(kWarpMeshIndices), 0, static_cast<INT>(first));
}

void Renderer::DrawCrosshair(float x, float y, bool selected) {
    ID3D11ShaderResourceView* tex = selected ? greenTexture.Get() : redTexture.Get();
    // Through the clamped sampler the 1 x 1 colour shows at full strength.
    auto bar = [&](float hx, float hy) {
        const float m[16] = {hx, 0, 0, x, 0, hy, 0, y, 0, 0, 1, 0, 0, 0, 0, 1};
        const WarpVert corners[4] = {
            {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
            {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
            {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
            {1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        };
        DrawStrip(tex, m, corners, true, clampSampler.Get());
    };
    bar(0.04f, 0.003f);
    bar(0.003f, 0.04f);
}

void Renderer::SetBlendParams(float left, float right, float top, float bottom, float gamma, float skewLeft,
                              float skewRight) {
    if (!context) return;
    const CbBlend bl = PackBlendParams(left, right, top, bottom, gamma, skewLeft, skewRight);
    WriteBuffer(cbBlend.Get(), &bl, sizeof bl);
}

void Renderer::SetColorCorrection(float gainR, float gainG, float gainB, float brightness, float gamma, bool on) {
    if (!context) return;
    const CbColor cc = PackColorCorrection(gainR, gainG, gainB, brightness, gamma, on);
    WriteBuffer(cbColor.Get(), &cc, sizeof cc);
}

void Renderer::SetTargetSubViewport(int index, float x, float y, float width, float height) {
    if (!ValidTarget(index) || !context) return;
    const D3D11_VIEWPORT vp{x, y, width, height, 0.0f, 1.0f};
    context->RSSetViewports(1, &vp);
}

void Renderer::BeginMaskWrite(int index) {
    if (!ValidTarget(index) || !targets[static_cast<size_t>(index)].depthStencilView) return;
    context->OMSetBlendState(noColourBlendState.Get(), kBlendFactor, 0xFFFFFFFFu);
    context->OMSetDepthStencilState(stencilInvertState.Get(), 1);
}

void Renderer::BeginMaskedDraw(int index) {
    if (!ValidTarget(index) || !targets[static_cast<size_t>(index)].depthStencilView) return;
    context->OMSetBlendState(alphaBlendState.Get(), kBlendFactor, 0xFFFFFFFFu);
    context->OMSetDepthStencilState(stencilEqualState.Get(), 255);
}

void Renderer::EndMaskedDraw(int index) {
    if (!ValidTarget(index)) return;
    context->OMSetBlendState(alphaBlendState.Get(), kBlendFactor, 0xFFFFFFFFu);
    context->OMSetDepthStencilState(depthOffState.Get(), 0);
}

void Renderer::EnsureOffscreenTarget(int index, uint32_t width, uint32_t height) {
    if (index < 0 || !device) return;
    if (offscreenLayers.size() < static_cast<size_t>(index) + 1) offscreenLayers.resize(static_cast<size_t>(index) + 1);
    OffscreenTarget& layer = offscreenLayers[static_cast<size_t>(index)];
    if (layer.texture && layer.width == width && layer.height == height) return;
    layer.srv.Reset();
    layer.rtv.Reset();
    layer.texture.Reset();
    layer.width = width;
    layer.height = height;
    D3D11_TEXTURE2D_DESC td{};
    td.Width = std::max(width, 1u);
    td.Height = std::max(height, 1u);
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    if (width == 0 || height == 0 || FAILED(device->CreateTexture2D(&td, nullptr, &layer.texture))) {
        layer.texture.Reset();
        if (!layer.failed)
            Log("ERROR", "EnsureOffscreenTarget: camada " + std::to_string(index) + " (" + std::to_string(width) + "x" +
                             std::to_string(height) + ") nao pode ser criada; o canal fica preto");
        layer.failed = true;
        return;
    }
    layer.failed = false;
    D3D11_RENDER_TARGET_VIEW_DESC rd{};
    rd.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    rd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    device->CreateRenderTargetView(layer.texture.Get(), &rd, &layer.rtv);
    D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
    sd.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    sd.Texture2D.MostDetailedMip = 0;
    sd.Texture2D.MipLevels = 1;
    device->CreateShaderResourceView(layer.texture.Get(), &sd, &layer.srv);
}

void Renderer::BeginOffscreenTarget(int index) {
    if (index < 0 || static_cast<size_t>(index) >= offscreenLayers.size() || !context) return;
    OffscreenTarget& layer = offscreenLayers[static_cast<size_t>(index)];
    if (!layer.rtv) return;
    UINT count = 1;
    context->RSGetViewports(&count, &savedViewport);
    if (count == 0) savedViewport = D3D11_VIEWPORT{};
    savedView.Reset();
    savedDepthStencilView.Reset();
    context->OMGetRenderTargets(1, &savedView, &savedDepthStencilView);
    hasSavedViews = true;
    ID3D11RenderTargetView* view = layer.rtv.Get();
    // The layer's texture may still sit in the pixel stage from an earlier draw.
    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
    context->OMSetRenderTargets(1, &view, nullptr);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(view, black);
    const D3D11_VIEWPORT vp{0.0f, 0.0f, static_cast<float>(layer.width), static_cast<float>(layer.height), 0.0f, 1.0f};
    context->RSSetViewports(1, &vp);
}

void Renderer::EndOffscreenTarget() {
    if (!hasSavedViews || !context) return;
    ID3D11RenderTargetView* view = savedView.Get();
    context->OMSetRenderTargets(1, &view, savedDepthStencilView.Get());
    savedView.Reset();
    savedDepthStencilView.Reset();
    hasSavedViews = false;
    context->RSSetViewports(1, &savedViewport);
}

ID3D11ShaderResourceView* Renderer::GetOffscreenTargetSRV(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= offscreenLayers.size()) return nullptr;
    return offscreenLayers[static_cast<size_t>(index)].srv.Get();
}
