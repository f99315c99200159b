#include "app/frame_plan.h"

#include <cmath>

#include "render/blend_setup.h"

bool displayChangePause = false;
bool keepOnTopRequested = false;
bool projectionPaused = false;
bool remoteShowGrid = false;
bool editingBlendGroup = false;
int32_t selectedChannelWindow = -1;
int32_t selectedBlendWindow = -1;

LayerSize MonitorSizeOrDefault(int32_t monitor) {
    LayerSize size;
    if (!ValidMonitorIndex(monitor)) return size;
    const Monitor& m = g_app.monitors[static_cast<size_t>(monitor)];
    if (m.Width() > 0 && m.Height() > 0) {
        size.width = static_cast<uint32_t>(m.Width());
        size.height = static_cast<uint32_t>(m.Height());
    }
    return size;
}

float MonitorAspectOrDefault(int32_t monitor) {
    if (!ValidMonitorIndex(monitor)) return kDefaultAspect;
    const Monitor& m = g_app.monitors[static_cast<size_t>(monitor)];
    if (m.Width() > 0 && m.Height() > 0) return static_cast<float>(m.Width()) / static_cast<float>(m.Height());
    return kDefaultAspect;
}

bool ChannelUsesFastPath(const Channel& ch) {
    return ch.sources.size() == 1 && IsFullFrameScreenSource(ch.sources[0]);
}

bool IsBlendGroupOutput(const Channel& ch) { return g_app.blendGroupEnabled && IsBlendSourceChannel(ch); }

bool ChannelGridFlag(const Channel& ch) {
    const bool grid = IsBlendGroupOutput(ch) ? g_app.blendShowGrid : (ch.showGrid && g_app.editMode);
    return grid || remoteShowGrid;
}

bool ChannelWantsGrab(const Channel& ch, size_t channelIndex, bool windowVisible) {
    if (!ch.outputReady || ch.projectionTarget < 0 || !ch.outputWindow || !windowVisible) return false;
    return !g_app.editMode || static_cast<int64_t>(channelIndex) == g_app.selectedChannel || !ch.showGrid;
}

std::vector<int32_t> BlendCaptureMonitors(bool rendererExists) {
    std::vector<int32_t> monitors;
    if (displayChangePause || !g_app.blendGroupEnabled || !rendererExists) return monitors;
    if (!BlendSourcesNeedComposite() || FindBlendSourceChannel() < 0) return monitors;
    for (const Source& s : g_app.blendSources)
        if (s.type == SourceKindScreen && ValidMonitorIndex(s.monitor)) monitors.push_back(s.monitor);
    return monitors;
}

ChannelDrawPlan PlanChannelDraw(const Channel& ch, size_t channelIndex) {
    ChannelDrawPlan plan;
    plan.gridOn = ChannelGridFlag(ch);
    plan.isEdited = g_app.editMode && static_cast<int64_t>(channelIndex) == g_app.selectedChannel;
    plan.blendOutput = IsBlendGroupOutput(ch);

    // The picture. A channel without sources gets its default screen source
    // before the turn plans it; planned as it is, no source means a layer.
    int32_t captureMonitor = ch.captureMonitor;
    plan.fastPath = ChannelUsesFastPath(ch);
    if (plan.fastPath) {
        const Source& s = ch.sources[0];
        plan.fastPathMonitor = s.monitor;
        if (ValidMonitorIndex(s.monitor) && s.monitor != ch.captureMonitorInUse) {
            plan.switchCapture = true;
            captureMonitor = s.monitor;
        }
        plan.transform.scaleX = s.scaleX;
        plan.transform.scaleY = s.scaleY;
        plan.transform.offX = s.offX;
        plan.transform.offY = s.offY;
        plan.transform.rotDeg = s.rot;
    } else {
        plan.layer = MonitorSizeOrDefault(ch.captureMonitor);
    }
    plan.transform.aspect = MonitorAspectOrDefault(captureMonitor);
    plan.transformIdentity = IsIdentitySourceTransform(plan.transform);

    // Edges only on the blend-source channel of an enabled group; colour always.
    if (ch.blendEnabled && g_app.blendGroupEnabled && IsBlendSourceChannel(ch)) {
        plan.edges.left = ch.blendLeft;
        plan.edges.right = ch.blendRight;
        plan.edges.top = ch.blendTop;
        plan.edges.bottom = ch.blendBottom;
        plan.edges.gamma = ch.blendGamma;
    }
    plan.colour = {ch.colGainR, ch.colGainG, ch.colGainB, ch.colBrightness, ch.colGamma, ch.colCorrEnabled};

    // Warp.
    bool curved = ch.corners.size() != 4 || ch.maskMode;
    for (const MapPoint& p : ch.corners)
        if (std::fabs(p.c) > 0.001f) curved = true;
    plan.warp = curved ? WarpPath::Curved : WarpPath::CornerPin;
    if (!curved) {
        const MapPoint* c = ch.corners.data();
        plan.pinCorners = {c[0].x, c[0].y, c[1].x, c[1].y, c[3].x, c[3].y, c[2].x, c[2].y};
    }
    plan.textureFromScreen = ch.maskMode;
    plan.masked = ch.maskOnMapping;
    if (plan.masked) {
        plan.copyMaskFromCorners = ch.maskCorners.empty();
        const size_t maskPoints = plan.copyMaskFromCorners ? ch.corners.size() : ch.maskCorners.size();
        plan.writeMask = maskPoints >= 3;
    }

    // Markers.
    // Only while editing: a blend page left open when the panel closed must
    // not leave its crosshairs on the live picture.
    if (editingBlendGroup && g_app.editMode && plan.blendOutput) {
        plan.markers = MarkerList::BlendGroup;
    } else if (plan.isEdited && !plan.blendOutput) {
        const int32_t w = selectedChannelWindow;
        if (w >= 0 && static_cast<size_t>(w) < ch.sources.size() && SourceMapInUse(ch.sources[static_cast<size_t>(w)])) {
            plan.markers = MarkerList::SourceMap;
            plan.markerSource = w;
        } else {
            plan.markers = ch.maskOnMapping ? MarkerList::Mask : MarkerList::Corners;
        }
    }
    return plan;
}

const std::vector<MapPoint>* ChannelMarkerPoints(const Channel& ch, const ChannelDrawPlan& plan) {
    switch (plan.markers) {
        case MarkerList::SourceMap:
            if (plan.markerSource >= 0 && static_cast<size_t>(plan.markerSource) < ch.sources.size())
                return &ch.sources[static_cast<size_t>(plan.markerSource)].mapPts;
            return nullptr;
        case MarkerList::Mask: return &ch.maskCorners;
        case MarkerList::Corners: return &ch.corners;
        default: return nullptr;
    }
}

bool BuildMaskFan(const std::vector<MapPoint>& mask, std::vector<WarpVert>& points, std::vector<uint16_t>& indices) {
    points.clear();
    indices.clear();
    const size_t n = mask.size();
    // The fan's indices are 16-bit: a mask beyond 65534 points is not a shape anyone edits.
    if (n < 3 || n > 65534) return false;
    double sx = 0.0, sy = 0.0;
    for (const MapPoint& p : mask) {
        sx += p.x;
        sy += p.y;
    }
    points.reserve(n + 1);
    indices.reserve(n * 3);
    points.push_back({static_cast<float>(sx / static_cast<double>(n)), static_cast<float>(sy / static_cast<double>(n)),
                      0.0f, 0.5f, 0.5f, 0.5f, 0.5f});
    for (const MapPoint& p : mask) points.push_back({p.x, p.y, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f});
    for (size_t k = 1; k <= n; ++k) {
        indices.push_back(0);
        indices.push_back(static_cast<uint16_t>(k));
        indices.push_back(static_cast<uint16_t>(k % n + 1));
    }
    return true;
}

bool SourceMapInUse(const Source& s) { return s.mapOn && s.mapPts.size() >= 4; }

void RemapSourceMapPoints(Source& s) {
    if (!SourceMapInUse(s)) return;
    const std::array<float, 4> now{s.x, s.y, s.w, s.h};
    if (s.mapRef[2] > 0.0f && s.mapRef[3] > 0.0f && s.mapRef != now) {
        const float oldL = 2.0f * s.mapRef[0] - 1.0f, oldR = 2.0f * (s.mapRef[0] + s.mapRef[2]) - 1.0f;
        const float oldT = 1.0f - 2.0f * s.mapRef[1], oldB = 1.0f - 2.0f * (s.mapRef[1] + s.mapRef[3]);
        const float newL = 2.0f * s.x - 1.0f, newR = 2.0f * (s.x + s.w) - 1.0f;
        const float newT = 1.0f - 2.0f * s.y, newB = 1.0f - 2.0f * (s.y + s.h);
        if (std::fabs(oldR - oldL) > 1e-6f && std::fabs(oldB - oldT) > 1e-6f) {
            for (MapPoint& p : s.mapPts) {
                p.x = (p.x - oldL) * (newR - newL) / (oldR - oldL) + newL;
                p.y = (p.y - oldT) * (newB - newT) / (oldB - oldT) + newT;
            }
        }
    }
    s.mapRef = now;
}

OutputWindowAction PlanOutputWindow(const Channel& ch, bool cursorKnown, int32_t cursorX, int32_t cursorY) {
    if (simProjector) return OutputWindowAction::ResizeAndShowNoActivate;
    if (g_app.editMode && g_app.usabilityMode && cursorKnown && ValidMonitorIndex(ch.outputMonitor)) {
        const Monitor& m = g_app.monitors[static_cast<size_t>(ch.outputMonitor)];
        if (cursorX >= m.left && cursorX <= m.right && cursorY >= m.top && cursorY <= m.bottom)
            return OutputWindowAction::Hide;
    }
    return OutputWindowAction::Show;
}

bool KeepOnTopCounterDue(int32_t& counter) {
    if (++counter < kKeepOnTopEveryTurns) return false;
    counter = 0;
    return true;
}

uint64_t SiblingPollInterval(const SiblingPollState& s, uint64_t now) {
    // A tick before the last frame (never the case with one clock) counts as recent.
    const uint64_t since = now >= s.lastFrame ? now - s.lastFrame : 0;
    return since < kSiblingActiveMs + 1 ? kSiblingFastPollMs : kSiblingSlowPollMs;
}

bool SiblingPollDue(SiblingPollState& s, uint64_t now) {
    const uint64_t since = now >= s.lastPoll ? now - s.lastPoll : 0;
    if (since < SiblingPollInterval(s, now)) return false;
    s.lastPoll = now;
    return true;
}

bool SiblingPollResult(SiblingPollState& s, uint64_t now, bool gotTexture, bool isNew) {
    if (!gotTexture) {
        s.seenNew = false;
        return false;
    }
    s.lastFrame = now;
    if (isNew) {
        s.lastNew = now;
        s.seenNew = true;
        return true;
    }
    return !s.seenNew || now - s.lastNew < kSiblingStaleMs + 1;
}

bool RunTargetTurn(const TargetTurnSteps& steps) {
    if (!steps.bind()) return false;
    steps.wait();
    steps.draw();
    steps.present();
    return true;
}
