#include "render/render_rules.h"

#include <algorithm>
#include <cstdio>

#include "render/adapter_choice.h"

bool IsWeakGpuVendor(uint32_t vendorId) { return vendorId == kVendorIntel; }

int ChooseMsaaSamples(bool weakGpu, uint32_t qualityLevelsAt4x) {
    return (!weakGpu && qualityLevelsAt4x > 0) ? 4 : 1;
}

uint32_t PresentSyncInterval(bool weakGpu) { return weakGpu ? 2u : 1u; }

TargetView ChooseTargetView(int targetSamples, bool hasBackBufferView, bool hasMsaaView) {
    if (targetSamples > 1 && hasMsaaView) return TargetView::Msaa;
    return hasBackBufferView ? TargetView::BackBuffer : TargetView::None;
}

bool TargetNeedsRecovery(int targetSamples, bool hasBackBufferView, bool hasMsaaView) {
    return !hasBackBufferView || (targetSamples > 1 && !hasMsaaView);
}

int DepthStencilSampleCount(int targetSamples, bool hasMsaaView) {
    return (targetSamples > 1 && hasMsaaView) ? targetSamples : 1;
}

PixelSize FitImageSize(uint32_t width, uint32_t height, int maxSize) {
    PixelSize out{width, height};
    if (width == 0 || height == 0) return out;
    int m = 0;
    if (maxSize >= 1 && (width > static_cast<uint32_t>(maxSize) || height > static_cast<uint32_t>(maxSize))) {
        m = maxSize;
    } else if (width > 4096 || height > 4096) {
        m = 4096;
    }
    if (m == 0) return out;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > 1.0f) {
        out.width = static_cast<uint32_t>(m);
        out.height = static_cast<uint32_t>(static_cast<float>(m) / aspect);
    } else {
        out.height = static_cast<uint32_t>(m);
        out.width = static_cast<uint32_t>(static_cast<float>(m) * aspect);
    }
    out.width = std::max(out.width, 1u);
    out.height = std::max(out.height, 1u);
    return out;
}

std::vector<uint32_t> GridLineColumns() {
    std::vector<uint32_t> xs;
    for (uint32_t i = 0; i <= 12; ++i) xs.push_back(i * (kGridWidth - 1) / 12);
    return xs;
}

std::vector<uint32_t> GridLineRows() {
    std::vector<uint32_t> ys;
    for (uint32_t j = 0; j <= 8; ++j) ys.push_back(j * (kGridHeight - 1) / 8);
    return ys;
}

std::vector<uint8_t> ProceduralGridPixels() {
    std::vector<uint8_t> px(static_cast<size_t>(kGridWidth) * kGridHeight * 4, 0);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    auto grey = [&](uint32_t x, uint32_t y) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kGridWidth + x) * 4];
        p[0] = p[1] = p[2] = 136;
    };
    for (uint32_t x : GridLineColumns())
        for (uint32_t y = 0; y < kGridHeight; ++y) grey(x, y);
    for (uint32_t y : GridLineRows())
        for (uint32_t x = 0; x < kGridWidth; ++x) grey(x, y);
    return px;
}

MeshDrawPlan PlanMeshDraw(size_t pointCount, size_t indexCount, uint32_t maxIndex, size_t pointCapacity,
                          size_t indexCapacity) {
    MeshDrawPlan plan;
    plan.pointCapacity = pointCapacity;
    plan.indexCapacity = indexCapacity;
    const size_t whole = indexCount - indexCount % 3;
    if (pointCount == 0 || whole == 0) return plan;
    char text[200];
    if (pointCount > kMaxMeshPoints || whole > kMaxMeshIndices) {
        std::snprintf(text, sizeof text, "DrawMesh: malha grande demais ignorada (%zu pontos, %zu indices; limite %zu e %zu)",
                      pointCount, whole, kMaxMeshPoints, kMaxMeshIndices);
        plan.rejectReason = text;
        return plan;
    }
    if (static_cast<size_t>(maxIndex) >= pointCount) {
        std::snprintf(text, sizeof text, "DrawMesh: malha ignorada, indice %u fora dos %zu pontos", maxIndex,
                      pointCount);
        plan.rejectReason = text;
        return plan;
    }
    plan.draw = true;
    plan.indexCount = whole;
    plan.pointCapacity = std::max(pointCapacity, pointCount);
    plan.indexCapacity = std::max(indexCapacity, whole);
    return plan;
}

std::string HresultHex(long hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

uint32_t TextureSideLimit(uint32_t featureLevel) {
    if (featureLevel >= 0xb000) return 16384;
    if (featureLevel >= 0xa000) return 8192;
    if (featureLevel >= 0x9300) return 4096;
    return 2048;
}

bool ImageWithinTextureLimit(uint32_t width, uint32_t height, uint32_t featureLevel) {
    const uint32_t limit = TextureSideLimit(featureLevel);
    return width <= limit && height <= limit;
}

std::string ImageTooLargeLogText(uint32_t width, uint32_t height, uint32_t limit, const std::string& path) {
    return "Imagem recusada: " + std::to_string(width) + "x" + std::to_string(height) +
           " passa do limite de textura do dispositivo (" + std::to_string(limit) + "): " + path;
}
