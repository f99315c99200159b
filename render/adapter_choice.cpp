#include "render/adapter_choice.h"

#include "settings/utf8_text.h"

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

std::string AdapterReplacedLogText(const std::string& adapterName) {
    const std::string line = "Adaptador escolhido e SOFTWARE (render pela CPU) \xE2\x80\x94 trocando pela GPU real: " +
                             TruncateUtf8(adapterName, 127);
    return TruncateUtf8(line, 255);
}
