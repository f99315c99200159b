#include "settings/records.h"

AppState g_app;
bool simProjector = false;
int32_t nextChannelId = 1;
Channel g_inputAdjustEdit;

std::vector<MapPoint> DefaultQuad() {
    return {
        {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {1.0f, -1.0f, 1.0f, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
    };
}

const char* SourceKindName(int32_t kind) {
    switch (kind) {
        case SourceKindScreen: return "Tela";
        case SourceKindCamera: return "Camera";
        case SourceKindNdi: return "NDI";
        case SourceKindSpout: return "Spout";
        case SourceKindNetwork: return "Network";
        default: return "?";
    }
}

bool IsFullFrameScreenSource(const Source& s) {
    return s.type == SourceKindScreen && s.w >= 0.999f && s.h >= 0.999f && s.x <= 0.001f && s.y <= 0.001f;
}

bool BlendViewport::HasUsableMesh() const {
    return cols >= 2 && rows >= 2 &&
           mesh.size() >= static_cast<size_t>(cols) * static_cast<size_t>(rows);
}

Channel NewChannel() {
    Channel ch;
    ch.id = nextChannelId++;
    return ch;
}

bool ValidMonitorIndex(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_app.monitors.size();
}

bool CanOpenOutput(const Channel& ch) {
    if (simProjector) return !g_app.monitors.empty();
    if (g_app.monitors.size() < 2 || !ValidMonitorIndex(ch.outputMonitor)) return false;
    return ch.outputMonitor != g_app.primaryMonitor || ch.allowPrimaryOutput;
}

bool OutputMonitorUsable(const Channel& ch) {
    if (ch.active && !ch.outputReady) return false;
    if (!simProjector && (g_app.monitors.size() < 2 || !ValidMonitorIndex(ch.outputMonitor))) return false;
    return true;
}

bool IsBlendSourceChannel(const Channel& ch) {
    return ch.active && ch.outputReady && ValidMonitorIndex(ch.outputMonitor) &&
           ch.outputMonitor == g_app.blendSourceMonitor;
}

int32_t FindBlendSourceChannel() {
    for (size_t i = 0; i < g_app.channels.size(); ++i)
        if (IsBlendSourceChannel(g_app.channels[i])) return static_cast<int32_t>(i);
    return -1;
}

bool AnyBlendMember() {
    for (const Channel& ch : g_app.channels)
        if (ch.blendMember) return true;
    return false;
}

int32_t FindChannelByWindow(const void* window) {
    if (!window) return -1;
    for (size_t i = 0; i < g_app.channels.size(); ++i)
        if (g_app.channels[i].outputWindow == window) return static_cast<int32_t>(i);
    return -1;
}

bool HasBlendViewportMesh() {
    for (const BlendViewport& vp : g_app.blendViewports)
        if (vp.cols >= 2 && vp.rows >= 2 && !vp.mesh.empty()) return true;
    return false;
}

void EnsureDefaultChannelSource(Channel& ch) {
    if (!ch.sources.empty()) return;
    Source s;
    s.type = SourceKindScreen;
    s.name = "Tela";
    s.scaleX = ch.srcScaleX;
    s.scaleY = ch.srcScaleY;
    s.offX = ch.srcOffsetX;
    s.offY = ch.srcOffsetY;
    s.rot = ch.srcRotationDeg;
    s.monitor = ch.captureMonitor;
    ch.sources.push_back(s);
}

void DefaultChannelMonitors(int32_t& captureMonitor, int32_t& outputMonitor) {
    for (size_t i = 0; i < g_app.monitors.size(); ++i) {
        if (static_cast<int32_t>(i) != g_app.primaryMonitor) {
            captureMonitor = outputMonitor = static_cast<int32_t>(i);
            return;
        }
    }
    captureMonitor = 0;
    outputMonitor = 1;
}

namespace {
uint64_t pointListsGeneration = 0;
}

void MarkPointListsRestructured() { ++pointListsGeneration; }
uint64_t PointListsGeneration() { return pointListsGeneration; }
