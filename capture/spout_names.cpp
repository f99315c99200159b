#include "capture/spout_names.h"

#include <algorithm>
#include <cstring>

#include "capture/pixel_copy.h"

namespace {

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

std::string ParseSpoutSlotName(const uint8_t* bytes, size_t size) {
    if (!bytes) return {};
    const size_t n = std::min(size, kSpoutNameSlot);
    const void* end = std::memchr(bytes, 0, n);
    if (!end) return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<const uint8_t*>(end) - bytes);
}

std::vector<std::string> ParseSpoutSenderNames(const uint8_t* bytes, size_t size) {
    std::vector<std::string> names;
    if (!bytes) return names;
    for (size_t at = 0; at + kSpoutNameSlot <= size; at += kSpoutNameSlot) {
        std::string name = ParseSpoutSlotName(bytes + at, kSpoutNameSlot);
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> SpoutSendersForPicker(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (!EqualsIgnoringAsciiCase(n, kSiblingSpoutSender)) out.push_back(n);
    return out;
}

bool ValidSpoutSenderName(const std::string& name) {
    return !name.empty() && name.size() < kSpoutNameSlot && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

SpoutInfoVerdict ReadSpoutSenderInfo(const uint8_t* bytes, size_t size, SpoutSenderInfo& out) {
    out = SpoutSenderInfo{};
    if (!bytes || size < kSpoutSenderInfoBytes) return SpoutInfoVerdict::TooShort;
    SpoutSenderInfo info;
    info.shareHandle = Word(bytes);
    info.width = Word(bytes + 4);
    info.height = Word(bytes + 8);
    info.format = Word(bytes + 12);
    info.usage = Word(bytes + 16);
    if (info.shareHandle == 0) return SpoutInfoVerdict::NoHandle;
    if (info.width == 0 || info.height == 0 || info.width > kMaxPictureSide || info.height > kMaxPictureSide)
        return SpoutInfoVerdict::BadSize;
    if (SpoutViewFormat(info.format) == 0) return SpoutInfoVerdict::BadFormat;
    out = info;
    return SpoutInfoVerdict::Ok;
}

std::string SpoutAccessMutexName(const std::string& sender) { return sender + kSpoutAccessMutexSuffix; }

uint32_t SpoutViewFormat(uint32_t textureFormat) {
    // DXGI numbers: texture format -> view format.
    static constexpr uint32_t kViews[][2] = {
        {0, 87},                                    // the default: B8G8R8A8_UNORM
        {1, 2},   {2, 2},                           // R32G32B32A32 typeless, float
        {9, 10},  {10, 10}, {11, 11}, {13, 13},     // R16G16B16A16 typeless, float, unorm, snorm
        {23, 24}, {24, 24},                         // R10G10B10A2 typeless, unorm
        {26, 26},                                   // R11G11B10_FLOAT
        {27, 28}, {28, 28}, {29, 29}, {31, 31},     // R8G8B8A8 typeless, unorm, sRGB, snorm
        {67, 67},                                   // R9G9B9E5_SHAREDEXP
        {87, 87}, {88, 88}, {89, 89},               // B8G8R8A8, B8G8R8X8, R10G10B10_XR_BIAS_A2
        {90, 87}, {91, 91}, {92, 88}, {93, 93},     // B8G8R8A8 / B8G8R8X8 typeless and sRGB
    };
    for (const auto& v : kViews)
        if (v[0] == textureFormat) return v[1];
    return 0;
}

float SpoutAspect(const SpoutSenderInfo& info) {
    return info.height == 0 ? 16.0f / 9.0f : static_cast<float>(info.width) / static_cast<float>(info.height);
}
