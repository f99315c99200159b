#include "app/output_sync.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "capture/monitor_capture_map.h"
#include "settings/log.h"

namespace {

bool syncInProgress = false;

void ClampSelectedChannel() {
    const int32_t last = static_cast<int32_t>(g_app.channels.size()) - 1;
    g_app.selectedChannel = std::clamp(g_app.selectedChannel, 0, std::max(last, 0));
}

bool MonitorHasChannel(int32_t m) {
    for (const Channel& ch : g_app.channels)
        if (ch.outputMonitor == m) return true;
    return false;
}

}  // namespace

void LowerProjectionTargetsAbove(int32_t removedIndex) {
    for (Channel& ch : g_app.channels)
        if (ch.projectionTarget > removedIndex) --ch.projectionTarget;
}

void DestroyChannelOutput(Channel& ch, const OutputSyncSteps& steps) {
    ReleaseMonitorCapture(ch);
    if (ch.projectionTarget >= 0) {
        const int32_t removed = ch.projectionTarget;
        steps.removeTarget(removed);
        ch.projectionTarget = -1;
        LowerProjectionTargetsAbove(removed);
    }
    if (ch.outputWindow) steps.destroyWindow(ch.outputWindow);
    ch.outputWindow = nullptr;
}

std::vector<bool> DuplicateOutputChannels(const std::vector<Channel>& channels) {
    std::map<int32_t, size_t> keeper;  // output monitor -> channel kept
    for (size_t i = 0; i < channels.size(); ++i) {
        const int32_t m = channels[i].outputMonitor;
        if (m < 0) continue;
        auto it = keeper.find(m);
        if (it == keeper.end())
            keeper.emplace(m, i);
        else if (!channels[it->second].active && channels[i].active)
            it->second = i;
    }
    std::vector<bool> duplicate(channels.size(), false);
    for (size_t i = 0; i < channels.size(); ++i) {
        const int32_t m = channels[i].outputMonitor;
        duplicate[i] = m >= 0 && keeper[m] != i;
    }
    return duplicate;
}

void SyncChannelsWithMonitors(const OutputSyncSteps& steps) {
    if (syncInProgress) return;
    syncInProgress = true;

    for (Channel& ch : g_app.channels) ch.outputReady = ch.active && CanOpenOutput(ch);

    // Duplicate output monitors.
    const std::vector<bool> duplicate = DuplicateOutputChannels(g_app.channels);
    std::vector<Channel*> doomed;
    for (size_t i = 0; i < duplicate.size(); ++i)
        if (duplicate[i]) doomed.push_back(&g_app.channels[i]);
    if (!doomed.empty()) {
        // Outputs go first (target indices shift while all channels are still
        // in the list), then the records.
        for (Channel* ch : doomed) DestroyChannelOutput(*ch, steps);
        std::vector<Channel> kept;
        kept.reserve(g_app.channels.size() - doomed.size());
        for (size_t i = 0; i < g_app.channels.size(); ++i)
            if (!duplicate[i]) kept.push_back(std::move(g_app.channels[i]));
        g_app.channels = std::move(kept);
        MarkPointListsRestructured();
        ClampSelectedChannel();
        steps.save();
        Log("INFO", "Canais duplicados removidos; restaram " + std::to_string(g_app.channels.size()));
    }

    // Monitors without a channel (the primary one aside).
    const int32_t monitorCount = static_cast<int32_t>(g_app.monitors.size());
    for (int32_t m = 0; m < monitorCount; ++m) {
        if (m == g_app.primaryMonitor || MonitorHasChannel(m)) continue;
        Channel* orphan = nullptr;
        for (Channel& ch : g_app.channels) {
            if (ch.outputMonitor >= monitorCount) {
                orphan = &ch;
                break;
            }
        }
        if (orphan) {
            orphan->outputMonitor = m;
            orphan->captureMonitor = m;
            ReleaseMonitorCapture(*orphan);
            orphan->capture = AcquireMonitorCapture(*orphan, m);
            // Its old monitor made it not ready above; it is now.
            orphan->outputReady = orphan->active && CanOpenOutput(*orphan);
            continue;
        }
        Channel ch = NewChannel();
        ch.captureMonitor = ch.outputMonitor = m;
        ch.outputReady = true;
        g_app.channels.push_back(std::move(ch));
        Channel& added = g_app.channels.back();
        steps.createOutput(added);
        steps.showOutput(added, true);
        steps.save();
        Log("INFO", "Canal auto-criado para monitor " + std::to_string(m));
    }

    // Run-time parts of channels loaded from the settings, and another try at
    // the projection target of a window that has none (its making failed).
    for (Channel& ch : g_app.channels) {
        if (!ch.outputReady || (ch.outputWindow && ch.projectionTarget >= 0)) continue;
        const bool loaded = !ch.outputWindow;
        steps.createOutput(ch);
        if (loaded)
            Log("INFO", "Runtime criado para canal carregado do config (monitor " +
                            std::to_string(ch.outputMonitor) + ")");
    }

    // A window without a target is never drawn: it stays hidden, so that it
    // does not cover the monitor with a frozen picture.
    for (Channel& ch : g_app.channels) {
        if (!ch.outputWindow) continue;
        steps.showOutput(ch, ch.outputReady && ch.outputMonitor >= 0 && ch.projectionTarget >= 0);
    }

    ClampSelectedChannel();
    syncInProgress = false;
}

int32_t SimulatedOutputSlot(int32_t channelIndex) {
    return channelIndex < 0 || channelIndex > 15 ? 0 : channelIndex;
}

int32_t SimulatedOutputPosition(int32_t slot) { return 80 + 48 * slot; }

std::string SimulatedOutputTitle(int32_t slot) {
    return "PROJETOR SIMULADO \xE2\x80\x94 Canal " + std::to_string(slot + 1);
}

float NearestOnSegment(const MapPoint& a, const MapPoint& b, float x, float y) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    if (len2 <= 1e-9f) return 0.5f;
    return std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0f, 1.0f);
}

int32_t InsertCornerAtClick(Channel& ch, float px, float py, float w, float h) {
    if (!(w > 0.0f) || !(h > 0.0f)) return -1;
    const float x = 2.0f * px / w - 1.0f;
    const float y = 1.0f - 2.0f * py / h;
    const size_t n = ch.corners.size();
    if (n == 0) return -1;
    int32_t best = -1;
    float bestDistance = 0.2f;
    for (size_t i = 0; i < n; ++i) {
        const MapPoint& a = ch.corners[i];
        const MapPoint& b = ch.corners[(i + 1) % n];
        const float t = NearestOnSegment(a, b, x, y);
        const float d = std::hypot(x - (a.x + t * (b.x - a.x)), y - (a.y + t * (b.y - a.y)));
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int32_t>(i);
        }
    }
    if (best < 0) return -1;
    const size_t j = (static_cast<size_t>(best) + 1) % n;
    const MapPoint& start = ch.corners[j == 0 ? n - 1 : j - 1];
    const MapPoint& end = ch.corners[j];
    const float t = NearestOnSegment(start, end, x, y);
    MapPoint p;
    p.x = x;
    p.y = y;
    p.u = start.u + t * (end.u - start.u);
    p.v = start.v + t * (end.v - start.v);
    p.c = 0.0f;
    ch.corners.insert(ch.corners.begin() + static_cast<std::ptrdiff_t>(j), p);
    if (!ch.maskOnMapping) {
        if (!ch.maskCustomized) ch.maskCorners = ch.corners;
    } else {
        ch.maskCustomized = true;
    }
    g_app.selectedPoint = static_cast<int32_t>(j);
    return static_cast<int32_t>(j);
}

bool KeepOnTopDue(uint64_t& lastTick, uint64_t now) {
    if (lastTick != 0 && now - lastTick < kKeepOnTopPeriodMs) return false;
    lastTick = now;
    return true;
}

bool WindowForcesRaise(const ScreenRect& output, const WindowAbove& above) {
    if (!above.visible || above.ownProcess || above.clickThrough || output.Empty()) return false;
    const int64_t w = std::min<int64_t>(output.right, above.rect.right) - std::max<int64_t>(output.left, above.rect.left);
    const int64_t h = std::min<int64_t>(output.bottom, above.rect.bottom) - std::max<int64_t>(output.top, above.rect.top);
    if (w <= 0 || h <= 0) return false;
    // Areas in double: exact for any real screen, no overflow for absurd rectangles.
    const double covered = static_cast<double>(w) * static_cast<double>(h);
    const double area = (static_cast<double>(output.right) - output.left) *
                        (static_cast<double>(output.bottom) - output.top);
    return covered * 100.0 >= area * 15.0;
}

bool OutputNeedsRaise(bool simulatedProjector, const ScreenRect& output, const std::vector<WindowAbove>& above) {
    if (simulatedProjector) return false;
    for (const WindowAbove& w : above)
        if (WindowForcesRaise(output, w)) return true;
    return false;
}
