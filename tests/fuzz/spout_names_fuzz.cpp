// Any bytes as another program's Spout mappings: the name list, one slot and
// a sender's info record. Every name read is a valid, unrepeated name of the
// list; a record that passes has a handle and sides within the texture limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/pixel_copy.h"
#include "capture/spout_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> names = ParseSpoutSenderNames(data, size);
    if (names.size() > size / kSpoutNameSlot) std::abort();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || names[i].size() >= kSpoutNameSlot || names[i].find('\0') != std::string::npos)
            std::abort();
        for (size_t j = 0; j < i; ++j)
            if (names[i] == names[j]) std::abort();
    }
    if (SpoutSendersForPicker(names).size() > names.size()) std::abort();
    if (ParseSpoutSlotName(data, size).size() >= kSpoutNameSlot) std::abort();
    SpoutSenderInfo info;
    if (ReadSpoutSenderInfo(data, size, info) == SpoutInfoVerdict::Ok) {
        if (!info.shareHandle || !info.width || !info.height || info.width > kMaxPictureSide ||
            info.height > kMaxPictureSide)
            std::abort();
    }
    return 0;
}
