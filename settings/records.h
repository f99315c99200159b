// The records every unit works on: points, sources, channels, the blend group's
// per-viewport records and the one process-wide AppState. Plain value types with
// their defaults in the member initialisers. Main thread only; nothing is locked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CaptureEngine;  // capture/; a channel only points at its shared engine

struct MapPoint {
    float x = 0.0f;  // NDC, -1 left .. 1 right
    float y = 0.0f;  // NDC, -1 bottom .. 1 top
    float u = 0.0f;  // texture, 0 left .. 1 right
    float v = 0.0f;  // texture, 0 top .. 1 bottom
    float c = 0.0f;  // curve of the edge that starts here (0 = straight)
};

// Top-left, top-right, bottom-right, bottom-left.
std::vector<MapPoint> DefaultQuad();

enum SourceKind : int32_t {
    SourceKindScreen = 0,
    SourceKindCamera = 1,
    SourceKindNdi = 2,
    SourceKindSpout = 3,
    SourceKindNetwork = 4,
    SourceKindWindow = 5,
};

const char* SourceKindName(int32_t kind);

struct Source {
    int32_t type = SourceKindScreen;
    std::string name;
    float x = 0.0f, y = 0.0f;
    float w = 1.0f, h = 1.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float offX = 0.0f, offY = 0.0f;
    float rot = 0.0f;
    int32_t monitor = 0;
    int32_t device = 0;
    std::string address;
    bool mapOn = false;
    std::vector<MapPoint> mapPts;
    std::array<float, 4> mapRef{0.0f, 0.0f, -1.0f, -1.0f};  // x, y, w, h; w or h <= 0: none yet

    bool HasMapRef() const { return mapRef[2] > 0.0f && mapRef[3] > 0.0f; }
};

// A screen source covering the whole frame: kind 0, w and h >= 0.999, x and
// y <= 0.001. Its capture is drawn directly, without a composition layer.
bool IsFullFrameScreenSource(const Source& s);

struct Channel {
    int32_t id = 0;
    int32_t captureMonitor = 0;
    int32_t outputMonitor = 1;
    bool showGrid = false;
    bool maskMode = false;
    bool maskOnMapping = false;
    bool outputReady = false;
    bool active = true;
    bool allowPrimaryOutput = false;
    bool maskCustomized = false;
    float srcScaleX = 1.0f, srcScaleY = 1.0f;
    float srcOffsetX = 0.0f, srcOffsetY = 0.0f;
    float srcRotationDeg = 0.0f;
    bool blendEnabled = false;
    bool blendMember = false;
    int32_t blendCellX = -1, blendCellY = -1;
    float blendLeft = 0.0f, blendRight = 0.0f, blendTop = 0.0f, blendBottom = 0.0f;
    float blendGamma = 2.2f;
    float colGainR = 1.0f, colGainG = 1.0f, colGainB = 1.0f;
    float colBrightness = 1.0f;
    float colGamma = 1.0f;
    bool colCorrEnabled = false;
    std::vector<Source> sources;
    std::vector<MapPoint> corners = DefaultQuad();
    std::vector<MapPoint> maskCorners;
    // Run time only, never stored.
    void* outputWindow = nullptr;  // HWND of the output window
    CaptureEngine* capture = nullptr;
    int32_t captureMonitorInUse = -1;
    int32_t projectionTarget = -1;
};

// The most points one mesh draw of the renderer takes; a measured mesh with
// more is dropped on loading, since it could never be drawn.
inline constexpr size_t kMaxMeshPoints = 1u << 20;

struct BlendViewport {
    std::vector<MapPoint> points;
    int32_t cols = 0, rows = 0;
    std::vector<MapPoint> mesh;  // row by row
    float sliceStart = -1.0f, sliceEnd = -1.0f;
    float featherLeft = -1.0f, featherRight = -1.0f;
    std::array<float, 2> skew{0.0f, 0.0f};

    bool HasUsableMesh() const;
};

struct BlendVpColor {
    float r = 1.0f, g = 1.0f, b = 1.0f, br = 1.0f, gm = 1.0f;
    float tp = 0.0f, tn = 0.0f;
    bool on = false;
};

struct BlendVpUnion {
    float l = 1.0f, r = 1.0f, t = 1.0f, b = 1.0f;
    float gm = 0.0f;  // <= 0: the channel's blend gamma
};

struct Monitor {
    int32_t index = 0;
    std::string label;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // virtual-screen pixels
    std::string friendlyName;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

struct AppState {
    bool editMode = false;
    bool usabilityMode = false;
    bool startWithWindows = false;
    bool antiFlicker = false;
    int32_t draggedPoint = -1;
    int32_t selectedPoint = 0;
    int32_t adapterIdx = 0;
    int32_t primaryMonitor = 0;
    int32_t selectedChannel = 0;
    bool blendGroupEnabled = false;
    bool calibInvalidada = false;
    bool blendShowGrid = false;
    std::vector<MapPoint> groupCorners = DefaultQuad();
    int32_t blendSourceMonitor = 0;
    std::vector<Source> blendSources;
    int32_t blendCols = 2, blendRows = 1;
    float blendOverlap = 0.15f;
    bool blendReverseX = false;
    std::vector<BlendViewport> blendViewports;
    bool blendAvancado = false;
    float blendFeatherScale = 1.0f;
    std::vector<BlendVpColor> blendVpColors;
    std::vector<BlendVpUnion> blendVpUnion;
    std::vector<MapPoint> blendSetCorners;
    std::vector<Channel> channels;
    std::vector<Monitor> monitors;
    // The GDI device name of each monitor ("\\.\DISPLAY2"), in the same order:
    // how a capture finds its display again after a display change has
    // renumbered the list.
    std::vector<std::string> monitorDeviceNames;
};

// Process-wide state, main thread only.
extern AppState g_app;
extern bool simProjector;
extern int32_t nextChannelId;
extern Channel g_inputAdjustEdit;  // the input-adjust window's working copy

// A new channel with the next identifier.
Channel NewChannel();

bool ValidMonitorIndex(int32_t index);
bool CanOpenOutput(const Channel& ch);
bool OutputMonitorUsable(const Channel& ch);
bool IsBlendSourceChannel(const Channel& ch);
int32_t FindBlendSourceChannel();
bool AnyBlendMember();
int32_t FindChannelByWindow(const void* window);
bool HasBlendViewportMesh();
void EnsureDefaultChannelSource(Channel& ch);

// The default channel of a first start: capture and output on the first
// monitor that is not the primary one; else capture 0, output 1.
void DefaultChannelMonitors(int32_t& captureMonitor, int32_t& outputMonitor);

// Point lists are named by their place (channel i, source j, viewport k).
// Whoever removes a channel or a composition window, reloads the settings or
// resizes the blend grid calls this, so that nothing taken under the old
// places (the undo slot) is written into whatever list sits there now.
void MarkPointListsRestructured();
uint64_t PointListsGeneration();
