// The input-adjust window: where the operator lays out one channel's picture
// sources (or the blend group's) as composition windows, zooms, shifts and
// rotates each, and sees the part of the capture that the output samples
// over a still of the capture monitor. It covers the whole control window
// while open. Edits act on the projection at once and are saved as each
// edit ends; "Save and close" keeps them, Cancel puts back what the window
// found on opening, and the close button keeps the window edits and puts
// back only a channel's own source transform. The drawing is portable; the
// Windows side hands in the snapshot, the control window's size and the
// stream state through InputAdjustFeeds. Main thread only, inside the
// panel's frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imgui.h"
#include "settings/records.h"
#include "ui/input_adjust_rules.h"

// A still picture of a monitor as the panel draws it.
struct InputAdjustImage {
    ImTextureID texture = ImTextureID_Invalid;  // invalid: the still failed
    int32_t width = 0, height = 0;
};

struct InputAdjustFeeds {
    // Starts taking a still of monitor `monitor`; it arrives through
    // takeSnapshot, some frames later. A new request replaces one in flight.
    std::function<void(int32_t monitor)> requestSnapshot;
    // True once the requested still is done (its texture invalid when it failed).
    std::function<bool(InputAdjustImage& image)> takeSnapshot;
    std::function<void(ImTextureID texture)> releaseSnapshot;
    // The control window's client size, kept where it is; `raise` also
    // brings it to the top and shows it (on opening).
    std::function<void(int32_t width, int32_t height, bool raise)> resizeControlWindow;
    // 0 not opened yet, 1 connecting, 2 ready, 3 failed.
    std::function<int32_t(const std::string& address)> streamState;
};
void SetInputAdjustFeeds(InputAdjustFeeds feeds);

inline constexpr int32_t kInputAdjustBlendSource = -2;

struct InputAdjustState {
    bool open = false;
    int32_t channel = -1;  // the edited channel, or kInputAdjustBlendSource
    InputAdjustImage snapshot;
    bool snapshotPending = false;
    // What the window found on opening; put back on leaving without saving.
    InputAdjustSnapshot opened;
    int32_t selectedWindow = 0;  // kept between openings
    bool snapping = true;        // kept between openings
    WindowDrag drag;
};
extern InputAdjustState g_inputAdjust;
// The blend source's working copy (g_inputAdjustEdit) is made for this opening.
extern bool g_inputAdjustCopyMade;

// Opens the window on channel `channel` (an index, or kInputAdjustBlendSource).
void OpenInputAdjust(int32_t channel);
// One frame of the window; nothing visible while it is closed.
void DrawInputAdjustWindow();

inline constexpr int32_t kAdjustWindowWidth = 960, kAdjustWindowHeight = 740;
inline constexpr int32_t kPanelWindowWidth = 480, kPanelWindowHeight = 600;

// The Windows side's feeds (input_adjust_win.cpp), once at start-up.
void InstallInputAdjustFeeds();
