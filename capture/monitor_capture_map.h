// The shared captures of the monitors: one CaptureEngine per monitor index
// with a use count. Channels enter and leave only through
// AcquireMonitorCapture and ReleaseMonitorCapture. How an engine is made and
// destroyed is installed by the Windows side (SetCaptureEngineFactory); until
// then, as without a renderer, no engine is made. Main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "settings/records.h"

struct MonitorCaptureEntry {
    CaptureEngine* engine = nullptr;  // owned
    uint32_t refCount = 0;
};
using MonitorCaptureMap = std::map<int32_t, MonitorCaptureEntry>;

extern MonitorCaptureMap g_monitorCaptures;

struct CaptureEngineFactory {
    // A new engine bound to the monitor, or null (no renderer, no device).
    CaptureEngine* (*create)(int32_t monitorIndex) = nullptr;
    // Releases the engine's resources and deletes it.
    void (*destroy)(CaptureEngine* engine) = nullptr;
};
void SetCaptureEngineFactory(const CaptureEngineFactory& factory);

// The engine of the monitor, with one more use recorded in the channel
// (captureMonitorInUse and capture). A use the channel already holds is
// released first, or kept when it is of the same monitor, so that a
// forgotten release never leaves a use behind. Null when the index is
// negative or no engine can be made; the channel then holds no use.
CaptureEngine* AcquireMonitorCapture(Channel& ch, int32_t monitorIndex);

// Drops the channel's use; the engine is destroyed with its last use. A
// channel holding no use, or a count already at zero, changes nothing else.
void ReleaseMonitorCapture(Channel& ch);

// For composition sources of the frame loop: the monitor's engine, made (and
// counted once) when the entry has none. Null when none can be made.
CaptureEngine* EnsureMonitorCaptureEngine(int32_t monitorIndex);

// Shutdown: destroys every engine and empties the map. Channels' captures
// are cleared too.
void ReleaseAllMonitorCaptures();
