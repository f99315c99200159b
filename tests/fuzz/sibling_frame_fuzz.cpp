// Any bytes as the shared mapping another process wrote, read by the reader's
// turns while the writer changes the header during the mutex wait (the second
// half of the input becomes the header then); every copy must stay within the
// mapped view, and what is handed over must be exactly the announced size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/sibling_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // The view holds exactly the input, in its own allocation, so that the
    // sanitizer sees any read past it.
    std::vector<uint8_t> view(data, data + size);
    const size_t half = size / 2;
    const uint32_t now = size >= 24 ? ReadTaviroHeader(data).tick + 1 : 0;

    TaviroFrameBuffer buffer;
    TaviroReaderState state;
    TaviroReaderOps ops;
    ops.open = [&] { return TaviroView{view.empty() ? nullptr : view.data(), view.size()}; };
    ops.close = [] {};
    ops.lock = [&](uint32_t) {
        if (half >= kTaviroHeaderBytes) std::memcpy(view.data(), data + half, 24);
        return true;
    };
    ops.unlock = [] {};
    ops.tick = [&] { return now; };
    ops.sleep = [](uint32_t) {};
    for (int i = 0; i < 3; ++i) {
        TaviroReaderTurn(state, buffer, ops);
        std::lock_guard<std::mutex> lock(buffer.frameMutex);
        if (buffer.frameSequence != 0 &&
            buffer.frame.size() != TaviroFrameBytes(buffer.frameWidth, buffer.frameHeight))
            std::abort();
        if (buffer.frameSequence != 0 && kTaviroHeaderBytes + buffer.frame.size() > view.size()) std::abort();
    }
    return 0;
}
