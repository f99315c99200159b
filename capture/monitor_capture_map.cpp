#include "capture/monitor_capture_map.h"

MonitorCaptureMap g_monitorCaptures;

namespace {

CaptureEngineFactory g_factory;

void DestroyEntry(MonitorCaptureMap::iterator it) {
    if (it->second.engine && g_factory.destroy) g_factory.destroy(it->second.engine);
    g_monitorCaptures.erase(it);
}

// Finds or makes the monitor's entry with an engine; end() when none can be made.
MonitorCaptureMap::iterator EntryWithEngine(int32_t monitorIndex, bool& made) {
    made = false;
    auto it = g_monitorCaptures.find(monitorIndex);
    if (it != g_monitorCaptures.end() && it->second.engine) return it;
    CaptureEngine* engine = g_factory.create ? g_factory.create(monitorIndex) : nullptr;
    if (!engine) {
        if (it != g_monitorCaptures.end() && it->second.refCount == 0) g_monitorCaptures.erase(it);
        return g_monitorCaptures.end();
    }
    if (it == g_monitorCaptures.end()) it = g_monitorCaptures.emplace(monitorIndex, MonitorCaptureEntry{}).first;
    it->second.engine = engine;
    made = true;
    return it;
}

}  // namespace

void SetCaptureEngineFactory(const CaptureEngineFactory& factory) { g_factory = factory; }

CaptureEngine* AcquireMonitorCapture(Channel& ch, int32_t monitorIndex) {
    if (monitorIndex < 0) {
        ReleaseMonitorCapture(ch);
        return nullptr;
    }
    if (ch.captureMonitorInUse == monitorIndex) {
        auto held = g_monitorCaptures.find(monitorIndex);
        if (held != g_monitorCaptures.end() && held->second.engine && held->second.refCount > 0) {
            ch.capture = held->second.engine;
            return ch.capture;
        }
    }
    ReleaseMonitorCapture(ch);
    bool made = false;
    auto it = EntryWithEngine(monitorIndex, made);
    if (it == g_monitorCaptures.end()) return nullptr;
    ++it->second.refCount;
    ch.captureMonitorInUse = monitorIndex;
    ch.capture = it->second.engine;
    return ch.capture;
}

void ReleaseMonitorCapture(Channel& ch) {
    if (ch.captureMonitorInUse >= 0) {
        auto it = g_monitorCaptures.find(ch.captureMonitorInUse);
        if (it != g_monitorCaptures.end()) {
            if (it->second.refCount > 0) --it->second.refCount;
            if (it->second.refCount < 1) DestroyEntry(it);
        }
    }
    ch.captureMonitorInUse = -1;
    ch.capture = nullptr;
}

CaptureEngine* EnsureMonitorCaptureEngine(int32_t monitorIndex) {
    if (monitorIndex < 0) return nullptr;
    bool made = false;
    auto it = EntryWithEngine(monitorIndex, made);
    if (it == g_monitorCaptures.end()) return nullptr;
    if (made) ++it->second.refCount;
    return it->second.engine;
}

void ReleaseAllMonitorCaptures() {
    for (Channel& ch : g_app.channels) {
        ch.capture = nullptr;
        ch.captureMonitorInUse = -1;
    }
    while (!g_monitorCaptures.empty()) DestroyEntry(g_monitorCaptures.begin());
}
