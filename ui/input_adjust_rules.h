// The decisions of the input-adjust window that need no Dear ImGui: snapping
// and limits of the composition windows on the canvas, where the sampled area
// lands on the preview, the window-list operations (add, clone, delete, send
// to the mapping), the blend source's working copy, and what the window
// remembers on opening so that leaving it without saving puts everything
// back. Composition coordinates are the unit square, x right and y down.
// Nothing here saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/records.h"

inline constexpr float kSnapThreshold = 0.022f;
inline constexpr float kMinWindowSize = 0.08f;

// The start of a span (start, start + length) moved so that its start, middle
// or end lies on the nearest guide strictly within the threshold; unchanged
// when none is. On equal distances the earlier candidate, then the earlier
// guide, wins.
float SnapSpan(float start, float length, const std::vector<float>& guides, float threshold);

// Window `own` of `windows` snapped by its position (edges and centre) to the
// composition's edges and middle and to the other windows, then kept inside.
void MoveWindowSnapped(Source& window, const std::vector<Source>& windows, size_t own, float threshold);
// The window's right and bottom edges snapped to the same guides, then its
// size kept between kMinWindowSize and the composition's edge.
void ResizeWindowSnapped(Source& window, const std::vector<Source>& windows, size_t own, float threshold);

// A drag of the canvas. The window is placed from where it was when the drag
// began plus the whole mouse travel (in composition units), so that a snap
// never holds a window that the mouse slowly leads away from a guide.
struct WindowDrag {
    int32_t window = -1;  // the dragged window, -1 none
    bool resizing = false;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;  // its rectangle at the start
};
// Moves: kept inside the composition, then snapped when asked.
void DragWindow(std::vector<Source>& windows, const WindowDrag& drag, float dx, float dy, bool snapping);
// Resizes from the bottom-right corner: kept between kMinWindowSize and the
// edge, then snapped when asked.
void DragWindowSize(std::vector<Source>& windows, const WindowDrag& drag, float dx, float dy, bool snapping);

// A point on the preview, in screen pixels.
struct PreviewPoint {
    float x = 0.0f, y = 0.0f;
};
// Where point (u, v) of the output's sampled area (-0.5..0.5 across) of the
// window lands on a preview of the capture at (left, top), width x height.
PreviewPoint RotatePreviewPoint(float u, float v, const Source& window, float left, float top, float width,
                                float height);

// The preview's size in a column of the given width whose image may be at
// most maxHeight high: the snapshot's aspect (16:9 without one), at least 20
// pixels each way.
PreviewPoint PreviewSize(int32_t snapshotWidth, int32_t snapshotHeight, float availableWidth, float maxHeight);

// The sides of the capture that the window's sampled area passes (rotation
// ignored): left, right, top, bottom.
struct CaptureOverrun {
    bool left = false, right = false, top = false, bottom = false;
};
CaptureOverrun SampledAreaOverrun(const Source& window);

// A new screen window of the capture monitor (monitor 0 when none), named
// `name`, at (0.12, 0.12) of size 0.42 x 0.42.
Source NewCompositionWindow(int32_t captureMonitor, const std::string& name);
// A copy of window `index` shifted by 0.04 (to at most 0.95) and inserted
// right after it; the copy's index. Nothing when the index is not valid
// (returns -1).
int32_t CloneWindow(std::vector<Source>& windows, int32_t index);
// Removes window `index` when at least two remain; the selection moves to
// the last window when it falls off the end. False when nothing was removed.
bool DeleteWindow(std::vector<Source>& windows, int32_t index, int32_t& selected);
// Flips the window's mapping: turning it on gives a window without map points
// its rectangle as four points; on, the reference rectangle follows the
// window. Returns the new state.
bool ToggleSendToMapping(Source& window);

// The blend source's working copy for one opening: the first frame resets
// it to a default channel holding the blend group's sources on the
// blend-source monitor (with at least one source) and sets the flag; later
// frames leave it. True when the copy was made now.
bool PrepareBlendWorkingCopy(Channel& copy, bool& copyMade, const AppState& app);

// What the window may change, as it was when it opened: the edited source
// list and, for a channel, its own source transform. `channel` is a channel
// index or -2 for the blend source; the channel's id tells a channel that
// another took the place of.
struct InputAdjustSnapshot {
    int32_t channel = -1;
    int32_t channelId = 0;
    std::vector<Source> sources;
    float srcScaleX = 1.0f, srcScaleY = 1.0f;
    float srcOffsetX = 0.0f, srcOffsetY = 0.0f;
    float srcRotationDeg = 0.0f;
    bool valid = false;
};
InputAdjustSnapshot RememberInputAdjust(const AppState& app, int32_t channel);
// Puts the remembered state back; false (and nothing changed) when the
// snapshot is empty or its channel is gone.
bool RestoreInputAdjust(AppState& app, const InputAdjustSnapshot& snapshot);
// Puts back only the channel's own source scale, offset and rotation; the
// source list stays. False (nothing changed) for the blend source, an empty
// snapshot or a channel that is gone.
bool RestoreSourceTransform(AppState& app, const InputAdjustSnapshot& snapshot);
// The edited channel at `channel` is still the one the window opened on.
bool InputAdjustChannelValid(const AppState& app, int32_t channel, int32_t channelId);
