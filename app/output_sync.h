// Reconciling the channels with the monitors, and the rules of the output
// windows that need no window: which channel keeps which output monitor,
// which channels get or lose their outputs, the projection-target indices,
// the simulated-projector placement and the keep-on-top test. The window
// operations themselves come in as OutputSyncSteps from the Windows side.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/records.h"

// After removing projection target `removedIndex`: every channel's index
// above it goes down by one.
void LowerProjectionTargetsAbove(int32_t removedIndex);

struct OutputSyncSteps {
    std::function<void(int32_t targetIndex)> removeTarget;  // RemoveProjectionTarget
    std::function<void(void* window)> destroyWindow;
    // Output window and projection target for the channel (each when it has
    // none: a window whose target failed gets another try), placed on its
    // output monitor and click-through; not yet shown.
    std::function<void(Channel&)> createOutput;
    // Show: placed on its monitor and shown; else hidden.
    std::function<void(Channel&, bool show)> showOutput;
    std::function<void()> save;
};

// Releases the channel's capture, removes its projection target (lowering
// the indices above it) and destroys its window.
void DestroyChannelOutput(Channel& ch, const OutputSyncSteps& steps);

// The index of the channel that keeps each output monitor among channels
// sharing it: the first active one, else the first. Returns, for every
// channel, whether it is a duplicate to remove.
std::vector<bool> DuplicateOutputChannels(const std::vector<Channel>& channels);

// The whole reconciliation: ready flags, duplicates removed, uncovered
// monitors (other than the primary) taken over by a channel whose monitor is
// gone or given a new channel, run-time parts for loaded channels (and the
// missing projection target of a window), and visibility (only with a
// target). Does nothing while a reconciliation is running.
void SyncChannelsWithMonitors(const OutputSyncSteps& steps);

// Simulated projector: the cascade slot of the channel at `channelIndex`
// (0 above 15), its window position (80 + 48 k) and title number k + 1.
int32_t SimulatedOutputSlot(int32_t channelIndex);
inline constexpr int32_t kSimulatedOutputWidth = 880;
inline constexpr int32_t kSimulatedOutputHeight = 528;
int32_t SimulatedOutputPosition(int32_t slot);
std::string SimulatedOutputTitle(int32_t slot);  // UTF-8

// The parameter of the point of segment a-b nearest to (x, y), within 0..1;
// 0.5 for a segment of (almost) no length.
float NearestOnSegment(const MapPoint& a, const MapPoint& b, float x, float y);

// Double-click on an output at client pixel (px, py) of a w x h client area:
// inserts a corner on the nearest edge closer than 0.2 (output coordinates),
// with texture coordinates interpolated along the edge, keeps the mask in step
// as the channel's mask settings ask, and makes it the selected point. Returns
// the new point's index, or -1 when nothing was inserted. The caller saves.
int32_t InsertCornerAtClick(Channel& ch, float px, float py, float w, float h);

// Keep-on-top: at most once per kKeepOnTopPeriodMs.
inline constexpr uint64_t kKeepOnTopPeriodMs = 400;
bool KeepOnTopDue(uint64_t& lastTick, uint64_t now);

struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

struct WindowAbove {
    bool visible = false;
    bool ownProcess = false;
    bool clickThrough = false;
    ScreenRect rect;
};

// A window above an output forces it up when it is visible, of another
// process, not click-through, and covers at least 15 % of the output's area.
bool WindowForcesRaise(const ScreenRect& output, const WindowAbove& above);
// Keep-on-top of one output, given the windows above it in z-order (nearest
// first): a simulated projector is placed not topmost and stays so; a real
// output is raised when one of those windows forces it up.
bool OutputNeedsRaise(bool simulatedProjector, const ScreenRect& output, const std::vector<WindowAbove>& above);
