#include "render/adapter_choice.h"

bool IsSoftwareAdapter(const AdapterInfo& info) {
    return !info.describable || info.software || info.vendorId == kVendorBasicRender;
}

AdapterChoice ChooseAdapter(const std::vector<AdapterInfo>& adapters, int requestedIndex) {
    AdapterChoice choice;
    if (requestedIndex >= 0 && static_cast<size_t>(requestedIndex) < adapters.size()) {
        choice.index = requestedIndex;
    } else if (!adapters.empty()) {
        choice.index = 0;
    }
    if (choice.index >= 0 && !IsSoftwareAdapter(adapters[static_cast<size_t>(choice.index)])) return choice;

    int best = -1;
    uint64_t bestMemory = 0;
    for (size_t i = 0; i < adapters.size(); ++i) {
        const AdapterInfo& a = adapters[i];
        if (!a.describable || a.software || a.vendorId == kVendorBasicRender) continue;
        if (best < 0 || a.dedicatedVideoMemory >= bestMemory) {
            best = static_cast<int>(i);
            bestMemory = a.dedicatedVideoMemory;
        }
    }
    if (best >= 0) {
        choice.index = best;
        choice.replaced = true;
    }
    return choice;
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string AdapterReplacedLogText(const std::string& adapterName) {
    const std::string line = "Adaptador escolhido e SOFTWARE (render pela CPU) \xE2\x80\x94 trocando pela GPU real: " +
                             CutUtf8(adapterName, 127);
    return CutUtf8(line, 255);
}
