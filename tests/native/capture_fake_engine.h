// The engine is opaque to the portable code, which holds only pointers; the
// native tests stand it in with this, remembering its monitor.
#pragma once

#include <cstdint>

class CaptureEngine {
public:
    explicit CaptureEngine(int32_t m) : monitor(m) {}
    int32_t monitor;
};
