// The decisions of setting up one monitor's desktop duplication, kept apart
// from DXGI: which output is the monitor's (found by its device name or its
// rectangle, never by its number: DXGI numbers outputs per adapter, primary
// first, which need not be the monitor list's order), whether a device of
// another adapter is needed and when it is kept, and how a rotated output's
// surface is turned upright. The engine hands its DXGI work in as steps.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/monitor_list.h"

// One output as DXGI describes it.
struct OutputReport {
    std::string deviceName;  // the GDI device name of its desktop (UTF-8)
    MonitorRect rect;        // its desktop coordinates
};

// One adapter of the system with its outputs, in DXGI's order.
struct AdapterReport {
    uint64_t id = 0;  // the adapter's LUID
    std::string description;
    std::vector<OutputReport> outputs;
};

// The output that shows the monitor: the first with its device name, else the
// first whose desktop rectangle equals its rectangle (a name DXGI does not
// report); -1 when none (an empty rectangle matches nothing).
int32_t MatchOutput(const std::vector<OutputReport>& outputs, const std::string& deviceName, const MonitorRect& rect);

// Outlives the retries: the device made on the monitor's own adapter is kept
// while the monitor stays there, so that a duplication that keeps failing
// costs no device and no log line per retry.
struct DuplicationSetupState {
    bool hybrid = false;     // the duplication (if any) runs on the own device
    bool ownDevice = false;  // a device of another adapter is held
    uint64_t ownAdapter = 0;
};

inline constexpr size_t kRendererAdapter = static_cast<size_t>(-1);

// Every member must be set.
struct DuplicationSetupSteps {
    std::function<std::vector<OutputReport>()> rendererOutputs;  // outputs of the renderer's adapter
    std::function<std::vector<AdapterReport>()> adapters;        // every adapter of the system
    std::function<bool(size_t adapter)> createOwnDevice;         // a device on adapters()[adapter]
    std::function<void()> releaseOwnDevice;                      // and its context and staging copy
    std::function<void(const std::string& description)> announceOtherAdapter;  // once per device made
    // Duplicates output `output` of adapters()[adapter] (or of the renderer's
    // adapter for kRendererAdapter) on the own device or the renderer's.
    std::function<int32_t(size_t adapter, size_t output, bool onOwnDevice)> duplicate;
};

// (Re)creates the duplication of the monitor; kCaptureOk on success,
// kCaptureFail when no output shows it.
int32_t SetUpDuplication(DuplicationSetupState& state, const DuplicationSetupSteps& steps,
                         const std::string& deviceName, const MonitorRect& rect);

// A duplicated output's rotation (DXGI_MODE_ROTATION): its surface comes as
// the display scans out, not as the desktop stands.
enum class OutputRotation { Identity, Rotate90, Rotate180, Rotate270 };
OutputRotation RotationFromDxgi(int32_t value);

struct PixelExtent {
    uint32_t width = 0, height = 0;
};
// The desktop's size for a surface of this size.
PixelExtent UprightExtent(OutputRotation rotation, uint32_t surfaceWidth, uint32_t surfaceHeight);

// 32-bit pixels of a surface (rows `pitch` bytes apart) into the upright
// picture (tightly packed rows of UprightExtent's width), as the desktop
// stands.
void RotateToUpright(OutputRotation rotation, const uint8_t* surface, size_t pitch, uint32_t surfaceWidth,
                     uint32_t surfaceHeight, uint8_t* upright);
