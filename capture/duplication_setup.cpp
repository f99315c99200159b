/*
 * Finds the output that shows a monitor, decides which device duplicates it, and maps a rotated
 * surface to the upright picture. SetUpDuplication searches the renderer's outputs first and asks
 * for the system's adapters only when none of them matches. The state carries the own device from
 * call to call, so a retry on the same adapter goes straight to duplicating. The rotation
 * functions keep no state.
 */
#include "capture/duplication_setup.h"

#include <cstring>

#include "capture/capture_grab.h"

int32_t MatchOutput(const std::vector<OutputReport>& outputs, const std::string& deviceName, const MonitorRect& rect) {
    // An empty name skips this pass; it would otherwise match an output whose own name is empty.
    if (!deviceName.empty())
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].deviceName == deviceName) return static_cast<int32_t>(i);
    if (rect.Width() <= 0 || rect.Height() <= 0) return -1;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].rect == rect) return static_cast<int32_t>(i);
    return -1;
}

namespace {

void DropOwnDevice(DuplicationSetupState& state, const DuplicationSetupSteps& steps) {
    if (state.ownDevice) steps.releaseOwnDevice();
    state.ownDevice = false;
    state.ownAdapter = 0;
}

int32_t Duplicate(DuplicationSetupState& state, const DuplicationSetupSteps& steps, size_t adapter, size_t output,
                  bool own) {
    const int32_t hr = steps.duplicate(adapter, output, own);
    // Set only on success. After a failed attempt hybrid is false while ownDevice stays true, so
    // the next retry reuses the device.
    state.hybrid = own && hr == kCaptureOk;
    return hr;
}

}  // namespace

int32_t SetUpDuplication(DuplicationSetupState& state, const DuplicationSetupSteps& steps,
                         const std::string& deviceName, const MonitorRect& rect) {
    state.hybrid = false;
    const int32_t own = MatchOutput(steps.rendererOutputs(), deviceName, rect);
    if (own >= 0) {
        DropOwnDevice(state, steps);
        return Duplicate(state, steps, kRendererAdapter, static_cast<size_t>(own), false);
    }
    const std::vector<AdapterReport> adapters = steps.adapters();
    for (size_t a = 0; a < adapters.size(); ++a) {
        const int32_t output = MatchOutput(adapters[a].outputs, deviceName, rect);
        if (output < 0) continue;
        // The adapter is compared by id, not by index, because the list is fetched again on each
        // call and positions may shift.
        if (!state.ownDevice || state.ownAdapter != adapters[a].id) {
            // Dropping first keeps the state truthful: if the creation below fails, it records no
            // device and the loop goes on to the next adapter.
            DropOwnDevice(state, steps);
            if (!steps.createOwnDevice(a)) continue;
            state.ownDevice = true;
            state.ownAdapter = adapters[a].id;
            steps.announceOtherAdapter(adapters[a].description);
        }
        return Duplicate(state, steps, a, static_cast<size_t>(output), true);
    }
    return kCaptureFail;
}

OutputRotation RotationFromDxgi(int32_t value) {
    switch (value) {
        case 2: return OutputRotation::Rotate90;
        case 3: return OutputRotation::Rotate180;
        case 4: return OutputRotation::Rotate270;
        default: return OutputRotation::Identity;  // identity, or unspecified
    }
}

PixelExtent UprightExtent(OutputRotation rotation, uint32_t surfaceWidth, uint32_t surfaceHeight) {
    if (rotation == OutputRotation::Rotate90 || rotation == OutputRotation::Rotate270)
        return {surfaceHeight, surfaceWidth};
    return {surfaceWidth, surfaceHeight};
}

void RotateToUpright(OutputRotation rotation, const uint8_t* surface, size_t pitch, uint32_t surfaceWidth,
                     uint32_t surfaceHeight, uint8_t* upright) {
    const PixelExtent out = UprightExtent(rotation, surfaceWidth, surfaceHeight);
    for (uint32_t y = 0; y < out.height; ++y) {
        uint8_t* row = upright + static_cast<size_t>(y) * out.width * 4;
        for (uint32_t x = 0; x < out.width; ++x) {
            // Where the desktop's pixel (x, y) lies on the surface.
            uint32_t sx = x, sy = y;
            switch (rotation) {
                case OutputRotation::Rotate90:  // the desktop is the surface turned a quarter clockwise
                    sx = y;
                    // On a surface 4 wide and 3 high the desktop is 3 by 4. Its pixel (0, 0) reads
                    // surface (0, 2), the bottom left, and (2, 0) reads surface (0, 0), so the
                    // surface's top left lands at the top right.
                    sy = surfaceHeight - 1 - x;
                    break;
                case OutputRotation::Rotate180:
                    sx = surfaceWidth - 1 - x;
                    sy = surfaceHeight - 1 - y;
                    break;
                case OutputRotation::Rotate270:  // a quarter anticlockwise
                    sx = surfaceWidth - 1 - y;
                    sy = x;
                    break;
                case OutputRotation::Identity:
                    break;
            }
            std::memcpy(row + static_cast<size_t>(x) * 4, surface + sy * pitch + static_cast<size_t>(sx) * 4, 4);
        }
    }
}
