#include "ui/input_adjust_rules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegToRad = 0.0174533f;
constexpr float kCloneShift = 0.04f;
constexpr float kCloneMaxStart = 0.95f;

struct Guides {
    std::vector<float> x, y;
};

// The composition's edges and middle, then every other window's edges and
// centre, in list order.
Guides GuidesFor(const std::vector<Source>& windows, size_t own) {
    Guides g;
    g.x = {0.0f, 0.5f, 1.0f};
    g.y = {0.0f, 0.5f, 1.0f};
    for (size_t j = 0; j < windows.size(); ++j) {
        if (j == own) continue;
        const Source& o = windows[j];
        g.x.insert(g.x.end(), {o.x, o.x + o.w / 2.0f, o.x + o.w});
        g.y.insert(g.y.end(), {o.y, o.y + o.h / 2.0f, o.y + o.h});
    }
    return g;
}

// The nearest guide strictly within the threshold, the earliest on ties.
float SnapEdge(float edge, const std::vector<float>& guides, float threshold) {
    float best = threshold, snapped = edge;
    for (float g : guides) {
        const float d = std::fabs(g - edge);
        if (d < best) {
            best = d;
            snapped = g;
        }
    }
    return snapped;
}

float KeepStartInside(float start, float length) {
    if (start > 1.0f - length) return 1.0f - length;
    if (start < 0.0f) return 0.0f;
    return start;
}

float KeepSizeInside(float start, float size) {
    if (size > 1.0f - start) return 1.0f - start;
    if (size < kMinWindowSize) return kMinWindowSize;
    return size;
}

// A stored scale of 0 would put the preview at infinity.
float UsableScale(float s) { return s == 0.0f ? 1.0f : s; }

}  // namespace

float SnapSpan(float start, float length, const std::vector<float>& guides, float threshold) {
    const float candidates[3] = {start, start + length / 2.0f, start + length};
    float best = threshold, shift = 0.0f;
    bool taken = false;
    for (float c : candidates) {
        for (float g : guides) {
            const float d = g - c;
            if (std::fabs(d) < best) {
                best = std::fabs(d);
                shift = d;
                taken = true;
            }
        }
    }
    return taken ? start + shift : start;
}

void MoveWindowSnapped(Source& window, const std::vector<Source>& windows, size_t own, float threshold) {
    const Guides g = GuidesFor(windows, own);
    window.x = KeepStartInside(SnapSpan(window.x, window.w, g.x, threshold), window.w);
    window.y = KeepStartInside(SnapSpan(window.y, window.h, g.y, threshold), window.h);
}

void ResizeWindowSnapped(Source& window, const std::vector<Source>& windows, size_t own, float threshold) {
    const Guides g = GuidesFor(windows, own);
    const float right = SnapEdge(window.x + window.w, g.x, threshold);
    const float bottom = SnapEdge(window.y + window.h, g.y, threshold);
    window.w = KeepSizeInside(window.x, right - window.x);
    window.h = KeepSizeInside(window.y, bottom - window.y);
}

void DragWindow(std::vector<Source>& windows, const WindowDrag& drag, float dx, float dy, bool snapping) {
    if (drag.window < 0 || static_cast<size_t>(drag.window) >= windows.size()) return;
    Source& w = windows[static_cast<size_t>(drag.window)];
    w.x = KeepStartInside(drag.x + dx, w.w);
    w.y = KeepStartInside(drag.y + dy, w.h);
    if (snapping) MoveWindowSnapped(w, windows, static_cast<size_t>(drag.window), kSnapThreshold);
}

void DragWindowSize(std::vector<Source>& windows, const WindowDrag& drag, float dx, float dy, bool snapping) {
    if (drag.window < 0 || static_cast<size_t>(drag.window) >= windows.size()) return;
    Source& w = windows[static_cast<size_t>(drag.window)];
    w.w = KeepSizeInside(w.x, drag.w + dx);
    w.h = KeepSizeInside(w.y, drag.h + dy);
    if (snapping) ResizeWindowSnapped(w, windows, static_cast<size_t>(drag.window), kSnapThreshold);
}

PreviewPoint RotatePreviewPoint(float u, float v, const Source& s, float left, float top, float width,
                                float height) {
    const float a = height > 0.0f ? width / height : 1.0f;
    const float r = s.rot * kDegToRad;
    const float c = std::cos(r), sn = std::sin(r);
    const float x = ((c * a * u - sn * v) / a - s.offX) / UsableScale(s.scaleX);
    const float y = (sn * a * u + c * v - s.offY) / UsableScale(s.scaleY);
    return {left + (x + 0.5f) * width, top + (y + 0.5f) * height};
}

PreviewPoint PreviewSize(int32_t snapshotWidth, int32_t snapshotHeight, float availableWidth, float maxHeight) {
    const float aspect = snapshotWidth > 0 && snapshotHeight > 0
                             ? static_cast<float>(snapshotWidth) / static_cast<float>(snapshotHeight)
                             : 1.77778f;
    float w = availableWidth, h = w / aspect;
    if (h > maxHeight) {
        h = maxHeight;
        w = aspect * maxHeight;
    }
    return {std::max(w, 20.0f), std::max(h, 20.0f)};
}

CaptureOverrun SampledAreaOverrun(const Source& s) {
    const float sx = UsableScale(s.scaleX), sy = UsableScale(s.scaleY);
    CaptureOverrun o;
    o.left = (-0.5f - s.offX) / sx + 0.5f < 0.0f;
    o.right = (0.5f - s.offX) / sx + 0.5f > 1.0f;
    o.top = (-0.5f - s.offY) / sy + 0.5f < 0.0f;
    o.bottom = (0.5f - s.offY) / sy + 0.5f > 1.0f;
    return o;
}

Source NewCompositionWindow(int32_t captureMonitor, const std::string& name) {
    Source s;
    s.type = SourceKindScreen;
    s.monitor = std::max(captureMonitor, 0);
    s.name = name;
    s.x = s.y = 0.12f;
    s.w = s.h = 0.42f;
    return s;
}

int32_t CloneWindow(std::vector<Source>& windows, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= windows.size()) return -1;
    Source copy = windows[static_cast<size_t>(index)];
    copy.x = std::min(copy.x + kCloneShift, kCloneMaxStart);
    copy.y = std::min(copy.y + kCloneShift, kCloneMaxStart);
    windows.insert(windows.begin() + index + 1, std::move(copy));
    return index + 1;
}

bool DeleteWindow(std::vector<Source>& windows, int32_t index, int32_t& selected) {
    if (windows.size() < 2 || index < 0 || static_cast<size_t>(index) >= windows.size()) return false;
    windows.erase(windows.begin() + index);
    if (selected >= static_cast<int32_t>(windows.size())) selected = static_cast<int32_t>(windows.size()) - 1;
    return true;
}

bool ToggleSendToMapping(Source& w) {
    w.mapOn = !w.mapOn;
    if (w.mapOn && w.mapPts.size() < 4) {
        const float l = 2.0f * w.x - 1.0f, r = 2.0f * (w.x + w.w) - 1.0f;
        const float t = 1.0f - 2.0f * w.y, b = 1.0f - 2.0f * (w.y + w.h);
        w.mapPts = {{l, t, 0.0f, 0.0f, 0.0f}, {r, t, 1.0f, 0.0f, 0.0f}, {r, b, 1.0f, 1.0f, 0.0f}, {l, b, 0.0f, 1.0f, 0.0f}};
    }
    if (w.mapOn) w.mapRef = {w.x, w.y, w.w, w.h};
    return w.mapOn;
}

bool PrepareBlendWorkingCopy(Channel& copy, bool& copyMade, const AppState& app) {
    if (copyMade) return false;
    copy = Channel{};
    copy.sources = app.blendSources;
    copy.captureMonitor = app.blendSourceMonitor;
    EnsureDefaultChannelSource(copy);
    copyMade = true;
    return true;
}

InputAdjustSnapshot RememberInputAdjust(const AppState& app, int32_t channel) {
    InputAdjustSnapshot s;
    s.channel = channel;
    if (channel == -2) {
        s.sources = app.blendSources;
        s.valid = true;
        return s;
    }
    if (channel < 0 || static_cast<size_t>(channel) >= app.channels.size()) return s;
    const Channel& ch = app.channels[static_cast<size_t>(channel)];
    s.channelId = ch.id;
    s.sources = ch.sources;
    s.srcScaleX = ch.srcScaleX;
    s.srcScaleY = ch.srcScaleY;
    s.srcOffsetX = ch.srcOffsetX;
    s.srcOffsetY = ch.srcOffsetY;
    s.srcRotationDeg = ch.srcRotationDeg;
    s.valid = true;
    return s;
}

bool InputAdjustChannelValid(const AppState& app, int32_t channel, int32_t channelId) {
    if (channel == -2) return true;
    return channel >= 0 && static_cast<size_t>(channel) < app.channels.size() &&
           app.channels[static_cast<size_t>(channel)].id == channelId;
}

bool RestoreSourceTransform(AppState& app, const InputAdjustSnapshot& s) {
    if (!s.valid || s.channel == -2 || !InputAdjustChannelValid(app, s.channel, s.channelId)) return false;
    Channel& ch = app.channels[static_cast<size_t>(s.channel)];
    ch.srcScaleX = s.srcScaleX;
    ch.srcScaleY = s.srcScaleY;
    ch.srcOffsetX = s.srcOffsetX;
    ch.srcOffsetY = s.srcOffsetY;
    ch.srcRotationDeg = s.srcRotationDeg;
    return true;
}

bool RestoreInputAdjust(AppState& app, const InputAdjustSnapshot& s) {
    if (!s.valid || !InputAdjustChannelValid(app, s.channel, s.channelId)) return false;
    if (s.channel == -2) {
        app.blendSources = s.sources;
    } else {
        app.channels[static_cast<size_t>(s.channel)].sources = s.sources;
        RestoreSourceTransform(app, s);
    }
    // Windows added or removed in the meantime change what each place names.
    MarkPointListsRestructured();
    return true;
}
