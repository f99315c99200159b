// Decisions behind the panel's widgets that need no Dear ImGui: which channels
// the channel tabs offer, and when a continuous edit is written to disk.
#pragma once

#include <cstdint>
#include <vector>

// Channel indices (ascending) that the channel tabs and the phone's state
// document offer: outputs that can be shown (or inactive channels), without the
// blend-source channel while the blend group is on (the Blending tab owns it).
std::vector<int32_t> ListSelectableChannels();

// Writing the settings file flushes it to disk, too slow to do in every frame
// of a slider drag. A change made while the control is held is written at most
// once per interval and always when the edit ends; a change made in one go
// (a click, a wheel notch, a typed value confirmed) is written at once.
struct SaveThrottle {
    double interval = 0.25;  // seconds between saves while an edit lasts
    bool pending = false;    // a change not written yet
    double lastSave = -1.0e300;

    // One control, once per frame right after it was drawn: whether it changed
    // the value, whether it is still held, and whether its edit ended in this
    // frame. Returns true when the caller must save now.
    bool Step(bool changed, bool held, bool editEnded, double now);
    // At the end of the panel's frame: a change still pending once nothing is
    // held (its control vanished before its edit ended) is saved now.
    bool Idle(bool anyHeld, double now);

private:
    bool Saved(double now);
};
