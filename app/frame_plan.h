// What one turn of the frame loop does for every channel, decided without a
// window or a device: which picture path a channel takes (the capture drawn
// directly or a composed layer), its picture transform, the edge and colour
// constants of its final draw, corner pin or curved mesh, the mask, the grid
// overlay and the markers; which capture engines need a grab; the window
// visibility rule; the sibling-frame poll timing; and keeping a source's
// point map attached to its rectangle. frame_loop_win.cpp carries the
// decisions out. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/source_transform.h"
#include "render/warp.h"
#include "settings/records.h"

// Process-wide flags the frame loop reads; other units set them.
extern bool displayChangePause;   // a display change is settling: no grabs, no output drawing
extern bool keepOnTopRequested;   // raise the outputs at the end of this turn
extern bool projectionPaused;     // the calibration program runs: every output hidden
extern bool remoteShowGrid;       // the phone asked for the grid on every output
extern bool editingBlendGroup;    // direct editing works on the blend group
extern int32_t selectedChannelWindow;  // composition window of the selected channel being edited, -1 none
extern int32_t selectedBlendWindow;    // blend composition window being edited, -1 none

// Picture sizes where a monitor index is not valid.
inline constexpr uint32_t kDefaultLayerWidth = 1920;
inline constexpr uint32_t kDefaultLayerHeight = 1080;
inline constexpr float kDefaultAspect = 16.0f / 9.0f;

struct LayerSize {
    uint32_t width = kDefaultLayerWidth;
    uint32_t height = kDefaultLayerHeight;
};

// The monitor's rectangle size, 1920 x 1080 for an index that is not valid
// (or an empty rectangle).
LayerSize MonitorSizeOrDefault(int32_t monitor);
// Width / height of the monitor, 16/9 when the index is not valid or a side is not above 0.
float MonitorAspectOrDefault(int32_t monitor);

// The channel's only source is such a source: its capture is drawn directly.
bool ChannelUsesFastPath(const Channel& ch);

// The channel is the blend group's output: the group is on and the channel is
// active, ready and shows the blend-source monitor (a valid index).
bool IsBlendGroupOutput(const Channel& ch);

// The grid overlay of a channel this turn: the group's grid switch on the
// blend group's output, else showGrid in edit mode; on while the phone asks.
bool ChannelGridFlag(const Channel& ch);

// The channel, drawn this turn, needs its capture engine's picture: ready,
// with a projection target and a window that is visible, and, in edit mode,
// the selected channel or one without the grid overlay.
bool ChannelWantsGrab(const Channel& ch, size_t channelIndex, bool windowVisible);

// Monitors whose engines the blend group's composition needs this turn (kind
// 0 blend sources with a valid monitor), empty when the group is not composed:
// paused, group off, nothing to compose, no renderer or no blend-source channel.
std::vector<int32_t> BlendCaptureMonitors(bool rendererExists);

struct EdgeParams {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    float gamma = 1.0f;
    float skewLeft = 0.0f, skewRight = 0.0f;
};
struct ColourParams {
    float gainR = 1.0f, gainG = 1.0f, gainB = 1.0f;
    float brightness = 1.0f, gamma = 1.0f;
    bool on = false;
};

enum class WarpPath { CornerPin, Curved };

enum class MarkerList {
    None,
    BlendGroup,  // the blend group's marker step
    SourceMap,   // map points of composition window markerSource
    Mask,        // maskCorners
    Corners,     // corners
};

struct ChannelDrawPlan {
    bool gridOn = false;
    bool isEdited = false;

    // Picture: the capture directly, or the channel's sources composed into
    // the layer of the projection target's number.
    bool fastPath = false;
    int32_t fastPathMonitor = -1;
    bool switchCapture = false;  // the fast path's monitor differs from the capture in use
    LayerSize layer;             // size of the composed layer

    SourceTransform transform;   // aspect included
    bool transformIdentity = true;
    EdgeParams edges;
    ColourParams colour;

    bool blendOutput = false;    // the surround drawing replaces the channel's own warp

    WarpPath warp = WarpPath::CornerPin;
    std::array<float, 8> pinCorners{};  // corners 0, 1, 3, 2 (strip order)
    bool textureFromScreen = false;     // mask mode: the point list cuts a shape out of the screen
    bool masked = false;                // maskOnMapping
    bool copyMaskFromCorners = false;   // maskOnMapping with an empty mask: it becomes the corners
    bool writeMask = false;             // at least 3 mask points (after the copy)

    MarkerList markers = MarkerList::None;
    int32_t markerSource = -1;
};

// The plan of channel `channelIndex` of g_app for this turn.
ChannelDrawPlan PlanChannelDraw(const Channel& ch, size_t channelIndex);

// The points the plan's markers are drawn on (empty for None and BlendGroup).
const std::vector<MapPoint>* ChannelMarkerPoints(const Channel& ch, const ChannelDrawPlan& plan);

// The stencil fan of a mask: the centre (mean of the points) and every mask
// point, all with texture and quad-local coordinates (0.5, 0.5); triangles
// (0, k, k mod n + 1) for k = 1..n. False (outputs cleared) for fewer than 3 points.
bool BuildMaskFan(const std::vector<MapPoint>& mask, std::vector<WarpVert>& points,
                  std::vector<uint16_t>& indices);

// Keeps a mapped source's point map on its rectangle: when the rectangle
// moved or was resized since the map was made, the map points move with it
// (linearly, in output coordinates); the reference becomes the rectangle.
void RemapSourceMapPoints(Source& s);

// The source's point map is drawn as a curved mesh (on, at least 4 points).
bool SourceMapInUse(const Source& s);

// One projection target's turn: bind, wait for the swap chain, draw, present.
// The frame-latency wait (up to 100 ms) only ends early for a target that
// presents, so it comes after a bind that succeeded: a target that cannot be
// bound (a minimised simulated projector has no client area) is not drawn,
// not presented and not waited for. True when the target was presented.
struct TargetTurnSteps {
    std::function<bool()> bind;
    std::function<void()> wait;
    std::function<void()> draw;
    std::function<void()> present;
};
bool RunTargetTurn(const TargetTurnSteps& steps);

// After a channel passed the ready test, what its window needs.
enum class OutputWindowAction {
    ResizeAndShowNoActivate,  // simulated projector: follow the window, show without activating
    Hide,                     // edit and usability mode with the cursor on the output monitor
    Show,
};
OutputWindowAction PlanOutputWindow(const Channel& ch, bool cursorKnown, int32_t cursorX, int32_t cursorY);

// The periodic keep-on-top: true on every 15th call.
inline constexpr int32_t kKeepOnTopEveryTurns = 15;
bool KeepOnTopCounterDue(int32_t& counter);

// The sibling program's frame: polled every 30 ms while frames arrived in the
// last 3000 ms, else every 400 ms; a frame that stopped being new is dropped
// 500 ms after the last new one.
inline constexpr uint64_t kSiblingFastPollMs = 30;
inline constexpr uint64_t kSiblingSlowPollMs = 400;
inline constexpr uint64_t kSiblingActiveMs = 3000;
inline constexpr uint64_t kSiblingStaleMs = 500;

struct SiblingPollState {
    uint64_t lastPoll = 0;
    uint64_t lastFrame = 0;
    uint64_t lastNew = 0;
    bool seenNew = false;
};

uint64_t SiblingPollInterval(const SiblingPollState& s, uint64_t now);
// True when a poll is due now; the poll time is then taken.
bool SiblingPollDue(SiblingPollState& s, uint64_t now);
// The result of a poll; true when the returned texture is drawn as the overlay.
bool SiblingPollResult(SiblingPollState& s, uint64_t now, bool gotTexture, bool isNew);
