#include "render/blend_setup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "capture/monitor_capture_map.h"
#include "settings/log.h"

int32_t selectedBlendViewport = -1;

int32_t BlendViewportCount() {
    return std::max(g_app.blendRows, 1) * std::max(g_app.blendCols, 1);
}

BlendViewport FreshBlendViewport() {
    BlendViewport vp;
    vp.points = DefaultQuad();
    return vp;
}

void SyncBlendArrays(bool reset) {
    const size_t count = static_cast<size_t>(BlendViewportCount());
    g_app.blendVpColors.resize(count);
    g_app.blendVpUnion.resize(count);
    if (reset || g_app.blendSetCorners.size() < 4) g_app.blendSetCorners = DefaultQuad();

    bool rebuild = reset || g_app.blendViewports.size() != count;
    for (const BlendViewport& vp : g_app.blendViewports)
        if (vp.points.size() < 4) rebuild = true;
    if (rebuild) {
        g_app.blendViewports.assign(count, FreshBlendViewport());
        MarkPointListsRestructured();
    }

    if (selectedBlendViewport >= static_cast<int32_t>(count)) selectedBlendViewport = -1;
}

void SetupBlendSurround(void (*save)()) {
    SyncBlendArrays(false);
    const int32_t index = FindBlendSourceChannel();
    if (index < 0) {
        if (save) save();
        return;
    }
    const int32_t monitor = g_app.blendSourceMonitor;
    Channel& ch = g_app.channels[static_cast<size_t>(index)];
    if (ch.captureMonitorInUse != monitor) {
        ch.captureMonitor = monitor;
        ReleaseMonitorCapture(ch);
        ch.capture = AcquireMonitorCapture(ch, monitor);
    }
    EnsureDefaultChannelSource(ch);
    if (ch.sources.size() == 1 && ch.sources[0].type == SourceKindScreen) {
        Source& s = ch.sources[0];
        s.monitor = monitor;
        s.x = s.y = 0.0f;
        s.w = s.h = 1.0f;
        s.scaleX = s.scaleY = 1.0f;
        s.offX = s.offY = 0.0f;
        s.rot = 0.0f;
    }
    if (!g_app.blendSources.empty() && g_app.blendSources[0].type == SourceKindScreen)
        g_app.blendSources[0].monitor = monitor;
    ch.srcScaleX = ch.srcScaleY = 1.0f;
    ch.srcOffsetX = ch.srcOffsetY = 0.0f;
    ch.srcRotationDeg = 0.0f;
    ch.blendEnabled = true;
    if (ch.blendGamma <= 0.0f) ch.blendGamma = 2.2f;

    if (save) save();
    Log("INFO", "Blending surround: tela " + std::to_string(monitor + 1) + " dividida em " +
                    std::to_string(std::max(g_app.blendCols, 1)) + "x" +
                    std::to_string(std::max(g_app.blendRows, 1)) + " projetores virtuais");
}

void EnsureDefaultBlendSource() {
    if (!g_app.blendSources.empty()) return;
    Source s;
    s.type = SourceKindScreen;
    s.name = "Fonte";
    s.monitor = g_app.blendSourceMonitor;
    s.device = 0;
    s.mapOn = false;
    s.mapRef = {0.0f, 0.0f, -1.0f, -1.0f};
    g_app.blendSources.push_back(s);
}

bool SetCornersAreDefault() {
    const std::vector<MapPoint>& pts = g_app.blendSetCorners;
    if (pts.empty()) return true;
    if (pts.size() != 4) return false;
    const std::vector<MapPoint> quad = DefaultQuad();
    for (size_t i = 0; i < 4; ++i) {
        if (std::fabs(pts[i].x - quad[i].x) > 0.0001f || std::fabs(pts[i].y - quad[i].y) > 0.0001f ||
            std::fabs(pts[i].c) > 0.0001f)
            return false;
    }
    return true;
}

bool BlendSourcesNeedComposite() {
    const std::vector<Source>& list = g_app.blendSources;
    if (list.empty()) return false;
    if (list.size() >= 2) return true;
    return !IsFullFrameScreenSource(list[0]);
}

void ClampEdgeWidths(float& first, float& second) {
    first = std::min(first, 0.9f);
    second = std::min(second, 0.9f);
    const float sum = first + second;
    if (sum > 1.0f) {
        first /= sum;
        second /= sum;
    }
}

RgbGains TemperatureTintGains(const BlendVpColor& c) {
    RgbGains g;
    g.r = std::max(0.0f, c.r * (1.0f + 0.3f * c.tp));
    g.g = std::max(0.0f, c.g * (1.0f - 0.22f * c.tn));
    g.b = std::max(0.0f, c.b * (1.0f - 0.3f * c.tp));
    return g;
}

void FillSourceRect(Source& w, const std::vector<Source>& list, size_t index) {
    constexpr float kTol = 0.005f;
    float left = 0.0f, right = 1.0f;
    for (size_t j = 0; j < list.size(); ++j) {
        if (j == index) continue;
        const Source& o = list[j];
        if (!(o.y < w.y + w.h && o.y + o.h > w.y)) continue;
        if (o.x >= w.x + w.w - kTol) right = std::min(right, o.x);
        if (w.x + kTol >= o.x + o.w) left = std::max(left, o.x + o.w);
    }
    w.x = left;
    w.w = right - left;

    float top = 0.0f, bottom = 1.0f;
    for (size_t j = 0; j < list.size(); ++j) {
        if (j == index) continue;
        const Source& o = list[j];
        if (!(o.x < w.x + w.w && o.x + o.w > w.x)) continue;
        if (o.y >= w.y + w.h - kTol) bottom = std::min(bottom, o.y);
        if (w.y + kTol >= o.y + o.h) top = std::max(top, o.y + o.h);
    }
    w.y = top;
    w.h = bottom - top;
}
