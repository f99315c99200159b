#include "remote/phone_commands.h"

#include <algorithm>
#include <string>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "render/blend_setup.h"
#include "render/warp.h"
#include "ui/widget_rules.h"

static_assert(kRemoteMaxPoints == kWarpMeshPoints, "the phone's cap is the warp mesh's size");

namespace {

// The last command that went through the undo step, for grouping repeats.
struct UndoGrouping {
    std::string lastName;
    uint64_t lastTick = 0;
};
UndoGrouping g_grouping;
// The panel's rule for a held control: the phone's repeats are one held edit.
SaveThrottle g_saveThrottle;

double Seconds(uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

void SaveEdit(const RemoteCommandSteps& steps) {
    if (g_saveThrottle.Step(true, true, false, Seconds(steps.nowMs)) && steps.save) steps.save();
}

bool ValidChannel(int32_t index) { return index >= 0 && static_cast<size_t>(index) < g_app.channels.size(); }

bool IsPointEdit(const std::string& name) {
    return name == "mover" || name == "curva" || name == "novo" || name == "apagar" || name == "pos";
}

bool IsRepeatable(const std::string& name) { return name == "mover" || name == "curva" || name == "pos"; }

// One undo snapshot per edit, one for a run of quick repeats.
void UndoStep(const RemoteCommand& cmd, const std::vector<MapPoint>* points, uint64_t now) {
    const bool repeat = IsRepeatable(cmd.name) && cmd.name == g_grouping.lastName && now >= g_grouping.lastTick &&
                        now - g_grouping.lastTick < kRemoteRepeatMs;
    if (!repeat) TakeUndoSnapshotOf(RemoteEditTargetKey(), points);
    g_grouping.lastName = cmd.name;
    g_grouping.lastTick = now;
}

void ChooseTarget(int32_t index) {
    const std::vector<int32_t> channels = ListMappableChannels();
    int64_t k = index;
    if (IsBlendTargetActive()) {
        if (index == 0) {
            remoteBlendTarget = true;
            g_app.selectedPoint = 0;
            return;
        }
        k = static_cast<int64_t>(index) - 1;
    }
    if (k < 0 || k >= static_cast<int64_t>(channels.size())) return;
    remoteBlendTarget = false;
    g_app.selectedChannel = channels[static_cast<size_t>(k)];
    g_app.selectedPoint = 0;
}

void ChooseSub(int32_t index) {
    if (IsBlendTargetActive() && remoteBlendTarget) {
        const int32_t v = UsableBlendViewportCount();
        const std::vector<int32_t> windows = ListBlendWindowsWithPoints(g_app.blendSources);
        if (index < 0 || index > v + static_cast<int32_t>(windows.size())) return;
        remoteSub = index;
        g_app.selectedPoint = 0;
        selectedBlendWindow = index > v ? windows[static_cast<size_t>(index - v - 1)] : -1;
        return;
    }
    if (!ValidChannel(g_app.selectedChannel)) return;
    const std::vector<int32_t> windows =
        ListBlendWindowsWithPoints(g_app.channels[static_cast<size_t>(g_app.selectedChannel)].sources);
    if (index == 0)
        selectedChannelWindow = -1;
    else if (index >= 1 && index <= static_cast<int32_t>(windows.size()))
        selectedChannelWindow = windows[static_cast<size_t>(index - 1)];
    g_app.selectedPoint = 0;
}

// "novo": the midpoint of the selected point and the next one, right after it.
void InsertAfterSelected(std::vector<MapPoint>& points) {
    const size_t n = points.size();
    if (n < 2 || n >= kRemoteMaxPoints) return;
    const size_t i = static_cast<size_t>(g_app.selectedPoint);
    const MapPoint& a = points[i];
    const MapPoint& b = points[(i + 1) % n];
    MapPoint mid;
    mid.x = (a.x + b.x) * 0.5f;
    mid.y = (a.y + b.y) * 0.5f;
    mid.u = (a.u + b.u) * 0.5f;
    mid.v = (a.v + b.v) * 0.5f;
    mid.c = 0.0f;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(i + 1), mid);
    ++g_app.selectedPoint;
}

// "apagar": an outline keeps at least four points.
void DeleteSelected(std::vector<MapPoint>& points) {
    if (points.size() < 5) return;
    points.erase(points.begin() + g_app.selectedPoint);
    const int32_t n = static_cast<int32_t>(points.size());
    if (g_app.selectedPoint >= n) g_app.selectedPoint = n - 1;
}

void ToggleGrid() {
    remoteShowGrid = !remoteShowGrid;
    if (IsBlendTargetActive())
        g_app.blendShowGrid = remoteShowGrid;
    else if (ValidChannel(g_app.selectedChannel))
        g_app.channels[static_cast<size_t>(g_app.selectedChannel)].showGrid = remoteShowGrid;
}

// The commands that work on the selected point itself.
void EditSelectedPoint(const RemoteCommand& cmd, MapPoint& p) {
    if (cmd.name == "mover") {
        const float step = cmd.coarse ? kRemoteCoarseStep : kRemoteFineStep;
        p.x += step * std::clamp(cmd.x, -1.0f, 1.0f);
        p.y += step * std::clamp(cmd.y, -1.0f, 1.0f);
        g_app.editMode = true;
    } else if (cmd.name == "pos") {
        p.x = std::clamp(cmd.x, -kDragClamp, kDragClamp);
        p.y = std::clamp(cmd.y, -kDragClamp, kDragClamp);
        g_app.editMode = true;
    } else if (cmd.name == "curva") {
        p.c = std::clamp(cmd.curve, -1.0f, 1.0f);
    }
}

}  // namespace

std::vector<int32_t> ListMappableChannels() { return ListSelectableChannels(); }

bool IsBlendTargetActive() { return g_app.blendGroupEnabled && FindBlendSourceChannel() >= 0; }

// The phone's own choice (group or channel, sub-target) kept within what
// exists. The panel's selection is not touched: the state document reads the
// target every turn, and the operator's choice must stay until the phone acts.
void RepairRemoteChoice() {
    if (!IsBlendTargetActive()) remoteBlendTarget = false;
    if (!remoteBlendTarget) return;
    const int32_t v = UsableBlendViewportCount();
    const int32_t windows = static_cast<int32_t>(ListBlendWindowsWithPoints(g_app.blendSources).size());
    if (remoteSub < 0 || remoteSub > v + windows) remoteSub = 0;
}

std::vector<MapPoint>* RemoteTargetPoints() {
    RepairRemoteChoice();
    if (remoteBlendTarget) {
        const int32_t v = UsableBlendViewportCount();
        if (remoteSub > v) {
            const std::vector<int32_t> windows = ListBlendWindowsWithPoints(g_app.blendSources);
            const int32_t window = windows[static_cast<size_t>(remoteSub - v - 1)];
            return &g_app.blendSources[static_cast<size_t>(window)].mapPts;
        }
        if (remoteSub == 0) return &g_app.blendSetCorners;
        return &g_app.blendViewports[static_cast<size_t>(remoteSub - 1)].points;
    }
    const int32_t channel = RemoteTargetChannel();
    if (channel < 0) return nullptr;
    Channel& ch = g_app.channels[static_cast<size_t>(channel)];
    if (Source* window = ActiveChannelWindow(ch)) return &window->mapPts;
    return ch.maskOnMapping ? &ch.maskCorners : &ch.corners;
}

void CommitRemoteSelection() {
    RepairRemoteChoice();
    if (remoteBlendTarget) {
        if (remoteSub >= 1 && remoteSub <= UsableBlendViewportCount()) selectedBlendViewport = remoteSub - 1;
        return;
    }
    const int32_t channel = RemoteTargetChannel();
    if (channel >= 0) g_app.selectedChannel = channel;
}

void HandleRemoteCommand(const RemoteCommand& cmd, const RemoteCommandSteps& steps) {
    // The server refuses these already; a command from anywhere else is
    // held to the same rule, since it would reach the settings file.
    if (!RemoteCommandNumbersFinite(cmd)) return;
    std::vector<MapPoint>* points = RemoteTargetPoints();
    if (!points) return;
    CommitRemoteSelection();
    if (IsPointEdit(cmd.name)) UndoStep(cmd, points, steps.nowMs);
    const int32_t n = static_cast<int32_t>(points->size());
    if (g_app.selectedPoint < 0 || g_app.selectedPoint >= n) g_app.selectedPoint = 0;
    // An empty list (a mask not drawn yet) has no selected point to edit.
    const bool hasPoint = n > 0;

    if (cmd.name == "alvo") {
        ChooseTarget(cmd.index);
        CommitRemoteSelection();
    } else if (cmd.name == "sub") {
        ChooseSub(cmd.index);
        CommitRemoteSelection();
    } else if (cmd.name == "sel") {
        if (cmd.index >= 0 && cmd.index < n) g_app.selectedPoint = cmd.index;
    } else if (cmd.name == "mover" || cmd.name == "pos" || cmd.name == "curva") {
        if (hasPoint) EditSelectedPoint(cmd, (*points)[static_cast<size_t>(g_app.selectedPoint)]);
        if (hasPoint) SaveEdit(steps);
    } else if (cmd.name == "novo") {
        InsertAfterSelected(*points);
        SaveEdit(steps);
    } else if (cmd.name == "apagar") {
        DeleteSelected(*points);
        SaveEdit(steps);
    } else if (cmd.name == "undo") {
        if (UndoSwapFor(RemoteEditTargetKey(), points, nullptr)) SaveEdit(steps);
    } else if (cmd.name == "gradil") {
        ToggleGrid();
        SaveEdit(steps);
    }
}

bool FlushRemoteSave(const RemoteCommandSteps& steps) {
    if (!g_saveThrottle.Step(false, true, false, Seconds(steps.nowMs))) return false;
    if (steps.save) steps.save();
    return true;
}

bool RemoteSavePending() { return g_saveThrottle.pending; }

void ResetRemoteSelection() {
    remoteBlendTarget = true;
    remoteSub = 0;
    remoteShowGrid = false;
    g_grouping = UndoGrouping{};
    g_saveThrottle = SaveThrottle{};
}
