#include "app/edit_rules.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/frame_plan.h"
#include "app/output_sync.h"
#include "render/blend_setup.h"
#include "ui/widget_rules.h"

bool remoteBlendTarget = true;
int32_t remoteSub = 0;
UndoSlot g_undo;

namespace {

// What each editor remembers of the previous frame.
struct EditorMemory {
    NdcPoint last;              // last drag position
    bool prevDelete = false;
    bool prevInsert = false;
    bool prevArrow = false;
    bool holdSnapshot = false;  // the current arrow hold took its snapshot
};

struct EditMemory {
    bool prevUndo = false;
    // The list the current drag (draggedPoint) was grabbed on, for either editor.
    DragOrigin drag;
    // A drag was cut short: no new grab until the button is let go.
    bool waitRelease = false;
    EditorMemory channel;
    EditorMemory blend;
    bool clockStarted = false;
    uint64_t clock = 0;
};
EditMemory mem;

// The editing keys of this frame after the front-window and text-field rules.
struct EditKeys {
    bool del = false, insert = false;
    std::array<bool, 9> digits{};
    bool left = false, right = false, up = false, down = false;
    bool AnyArrow() const { return left || right || up || down; }
};

EditKeys KeysWhen(const EditInput& in, bool allowed) {
    EditKeys k;
    if (!allowed || in.keyboardTaken) return k;
    k.del = in.del;
    k.insert = in.p && !in.ctrl;
    k.digits = in.digits;
    k.left = in.left;
    k.right = in.right;
    k.up = in.up;
    k.down = in.down;
    return k;
}

bool ValidChannel(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_app.channels.size();
}

bool InList(int32_t index, const std::vector<MapPoint>& list) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

// The control window or the output of any channel is in front.
bool ProgramInFront(const EditInput& in) {
    if (!in.foreground) return false;
    if (in.foreground == in.controlWindow) return true;
    for (const Channel& ch : g_app.channels)
        if (ch.outputWindow && ch.outputWindow == in.foreground) return true;
    return false;
}

bool ChannelTarget(int32_t index, std::string& key, std::vector<MapPoint>*& points) {
    if (!ValidChannel(index)) return false;
    Channel& ch = g_app.channels[static_cast<size_t>(index)];
    if (Source* w = ActiveChannelWindow(ch)) {
        key = ChannelWindowKey(index, selectedChannelWindow);
        points = &w->mapPts;
    } else if (ch.maskOnMapping) {
        key = ChannelMaskKey(index);
        points = &ch.maskCorners;
    } else {
        key = ChannelCornersKey(index);
        points = &ch.corners;
    }
    return true;
}

bool BlendTarget(std::string& key, std::vector<MapPoint>*& points, bool& cellMode) {
    cellMode = false;
    if (Source* w = ActiveBlendWindow()) {
        key = BlendWindowKey(selectedBlendWindow);
        points = &w->mapPts;
        return true;
    }
    if (selectedBlendViewport < 0) {
        key = kBlendSetKey;
        points = &g_app.blendSetCorners;
        return true;
    }
    if (static_cast<size_t>(selectedBlendViewport) >= g_app.blendViewports.size()) return false;
    key = BlendViewportKey(selectedBlendViewport);
    points = &g_app.blendViewports[static_cast<size_t>(selectedBlendViewport)].points;
    cellMode = true;
    return true;
}

// This frame goes to the blend editor.
bool BlendEditorRuns() {
    if (!g_app.blendGroupEnabled) return false;
    if (editingBlendGroup) return true;
    return ValidChannel(g_app.selectedChannel) &&
           IsBlendSourceChannel(g_app.channels[static_cast<size_t>(g_app.selectedChannel)]);
}

// The list the editor that runs this frame works on. The blend editor also
// runs for the blend-source channel while the panel shows no blend page; its
// undo must still name the blend list it edits.
bool EditorTarget(std::string& key, std::vector<MapPoint>*& points) {
    if (BlendEditorRuns()) {
        bool cellMode = false;
        return BlendTarget(key, points, cellMode);
    }
    return ChannelTarget(g_app.selectedChannel, key, points);
}

void Save(const EditSteps& steps) {
    if (steps.save) steps.save();
}

void ClampSelectedInto(const std::vector<MapPoint>& list) {
    const int32_t n = static_cast<int32_t>(list.size());
    g_app.selectedPoint = std::clamp(g_app.selectedPoint, 0, std::max(n - 1, 0));
}

void MovePoint(MapPoint& p, float dx, float dy, bool clamp) {
    p.x += dx;
    p.y += dy;
    if (clamp) {
        p.x = std::clamp(p.x, -kDragClamp, kDragClamp);
        p.y = std::clamp(p.y, -kDragClamp, kDragClamp);
    }
}

// A drag step: frames that jump 0.15 or more are dropped, the drag goes on
// from the new place.
void DragTo(std::vector<MapPoint>& list, NdcPoint& last, NdcPoint now, bool& moved) {
    moved = false;
    if (InList(g_app.draggedPoint, list) && std::fabs(now.x - last.x) < kDragJumpLimit &&
        std::fabs(now.y - last.y) < kDragJumpLimit) {
        MovePoint(list[static_cast<size_t>(g_app.draggedPoint)], now.x - last.x, now.y - last.y, true);
        moved = true;
    }
    last = now;
}

void ApplyDigits(const EditKeys& keys, const std::vector<MapPoint>& list) {
    for (size_t i = 0; i < 9 && i < list.size(); ++i)
        if (keys.digits[i]) g_app.selectedPoint = static_cast<int32_t>(i);
}

// An untouched mask follows the corners while it is not drawn.
void KeepMaskInStep(Channel& ch) {
    if (!ch.maskOnMapping && !ch.maskCustomized) ch.maskCorners = ch.corners;
}

void MarkMask(Channel& ch) {
    if (ch.maskOnMapping) ch.maskCustomized = true;
}

NdcPoint ClampedClientNdc(const EditInput& in) {
    const float w = static_cast<float>(in.clientW), h = static_cast<float>(in.clientH);
    return ClientPixelToNdc(std::clamp(static_cast<float>(in.cursorX), 0.0f, w),
                            std::clamp(static_cast<float>(in.cursorY), 0.0f, h), w, h);
}

bool CursorInClient(const EditInput& in) {
    return in.cursorX >= 0 && in.cursorX <= in.clientW && in.cursorY >= 0 && in.cursorY <= in.clientH;
}

void StartDrag(int32_t index, const std::string& key, const std::vector<MapPoint>& list, int32_t channel) {
    g_app.draggedPoint = g_app.selectedPoint = index;
    mem.drag = DragOriginOf(key, list, channel);
}

// Ends a drag whose list changed under it, as a release would (the moves so
// far are kept and saved), and waits for the button to be let go.
void CutDragWhenListChanged(const EditSteps& steps, const std::string& key, const std::vector<MapPoint>& list) {
    if (g_app.draggedPoint < 0 || DragStillOnItsList(mem.drag, key, &list)) return;
    if (ValidChannel(mem.drag.channel)) MarkMask(g_app.channels[static_cast<size_t>(mem.drag.channel)]);
    if (steps.releaseMouse) steps.releaseMouse();
    Save(steps);
    g_app.draggedPoint = -1;
    mem.drag = DragOrigin{};
    mem.waitRelease = true;
}

// The channel editor's mouse: grab the first point within 30 px, drag it,
// save on release. A press grabs only on the output itself, not on a window
// lying over it.
void ChannelMouseStep(const EditInput& in, const EditSteps& steps, Channel& ch, const std::string& key,
                      std::vector<MapPoint>& list) {
    void* window = ch.outputWindow;
    const float w = static_cast<float>(in.clientW), h = static_cast<float>(in.clientH);
    EditorMemory& m = mem.channel;
    CutDragWhenListChanged(steps, key, list);
    if (!in.mouseDown) mem.waitRelease = false;
    if (in.mouseDown && g_app.draggedPoint < 0 && !mem.waitRelease) {
        if (CursorInClient(in) && in.windowUnderCursor == window) {
            for (size_t i = 0; i < list.size(); ++i) {
                const float px = (list[i].x + 1.0f) * 0.5f * w, py = (1.0f - list[i].y) * 0.5f * h;
                if (std::hypot(px - static_cast<float>(in.cursorX), py - static_cast<float>(in.cursorY)) <
                    kGrabRadiusPx) {
                    TakeUndoSnapshotOf(key, &list);
                    StartDrag(static_cast<int32_t>(i), key, list, g_app.selectedChannel);
                    m.last = ClampedClientNdc(in);
                    if (steps.captureMouse) steps.captureMouse(window);
                    break;
                }
            }
        }
    }
    if (in.mouseDown && g_app.draggedPoint >= 0) {
        bool moved = false;
        DragTo(list, m.last, ClampedClientNdc(in), moved);
        if (moved) KeepMaskInStep(ch);
    } else if (!in.mouseDown) {
        if (g_app.draggedPoint >= 0) {
            MarkMask(ch);
            if (steps.releaseMouse) steps.releaseMouse();
            Save(steps);
        }
        g_app.draggedPoint = -1;
    }
}

// The channel editor: the mouse and keys on a channel's points.
void HandleChannelEdit(const EditInput& in, const EditSteps& steps) {
    if (!ValidChannel(g_app.selectedChannel)) return;
    Channel& ch = g_app.channels[static_cast<size_t>(g_app.selectedChannel)];
    if (ch.maskOnMapping && ch.maskCorners.empty() && !ActiveChannelWindow(ch)) ch.maskCorners = ch.corners;
    std::string key;
    std::vector<MapPoint>* listPtr = nullptr;
    ChannelTarget(g_app.selectedChannel, key, listPtr);
    std::vector<MapPoint>& list = *listPtr;
    void* window = ch.outputWindow;
    if (!window) return;
    if (!list.empty() && !InList(g_app.selectedPoint, list)) g_app.selectedPoint = 0;
    if (in.clientW <= 0 || in.clientH <= 0) return;
    const float w = static_cast<float>(in.clientW), h = static_cast<float>(in.clientH);
    EditorMemory& m = mem.channel;

    ChannelMouseStep(in, steps, ch, key, list);

    // Keys, only with one of the program's windows in front.
    const EditKeys keys = KeysWhen(in, ProgramInFront(in));
    if (keys.del && !m.prevDelete && list.size() >= 5 && InList(g_app.selectedPoint, list)) {
        TakeUndoSnapshotOf(key, &list);
        list.erase(list.begin() + g_app.selectedPoint);
        ClampSelectedInto(list);
        KeepMaskInStep(ch);
        MarkMask(ch);
        Save(steps);
    }
    m.prevDelete = keys.del;
    if (keys.insert && !m.prevInsert && list.size() >= 2) {
        TakeUndoSnapshotOf(key, &list);
        const NdcPoint q = ClientPixelToNdc(static_cast<float>(in.cursorX), static_cast<float>(in.cursorY), w, h);
        g_app.selectedPoint = InsertOnNearestEdge(list, q.x, q.y);
        KeepMaskInStep(ch);
        MarkMask(ch);
        Save(steps);
    }
    m.prevInsert = keys.insert;
    ApplyDigits(keys, list);

    if (!InList(g_app.selectedPoint, list)) return;
    const float step = NudgeStep(in.nowMs, in.shift);
    const bool arrow = keys.AnyArrow();
    if (arrow && !m.holdSnapshot) {
        TakeUndoSnapshotOf(key, &list);
        m.holdSnapshot = true;
    }
    if (!arrow) m.holdSnapshot = false;
    if (arrow) {
        MapPoint& p = list[static_cast<size_t>(g_app.selectedPoint)];
        // The channel's own lists may be nudged past the drag limits.
        MovePoint(p, step * (static_cast<float>(keys.right) - static_cast<float>(keys.left)),
                  step * (static_cast<float>(keys.up) - static_cast<float>(keys.down)), false);
        KeepMaskInStep(ch);
    }
    if (!arrow && m.prevArrow) {
        MarkMask(ch);
        Save(steps);
    }
    m.prevArrow = arrow;
}

// The blend editor's grab: the nearest point within 30 px (the lower index
// on equal distances), placed over the whole area or the selected cell; -1
// for none.
int32_t NearestBlendPoint(const std::vector<MapPoint>& list, float cx, float cy, float w, float h, bool cellMode) {
    float left = 0.0f, top = 0.0f, areaW = w, areaH = h;
    if (cellMode) {
        const int32_t cols = BlendGridCols();
        areaW = w / static_cast<float>(cols);
        areaH = h / static_cast<float>(BlendGridRows());
        left = static_cast<float>(selectedBlendViewport % cols) * areaW;
        top = static_cast<float>(selectedBlendViewport / cols) * areaH;
    }
    int32_t nearest = -1;
    float nearestDistance = kGrabRadiusPx;
    for (size_t i = 0; i < list.size(); ++i) {
        const float px = left + (list[i].x + 1.0f) * 0.5f * areaW;
        const float py = top + (1.0f - list[i].y) * 0.5f * areaH;
        const float d = std::hypot(px - cx, py - cy);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = static_cast<int32_t>(i);
        }
    }
    return nearest;
}

}  // namespace

std::string ChannelCornersKey(int32_t channel) { return "ch:" + std::to_string(channel) + ":c"; }
std::string ChannelMaskKey(int32_t channel) { return "ch:" + std::to_string(channel) + ":m"; }
std::string ChannelWindowKey(int32_t channel, int32_t window) {
    return "ch:" + std::to_string(channel) + ":w" + std::to_string(window);
}
std::string BlendViewportKey(int32_t viewport) { return "bvp:" + std::to_string(viewport); }
std::string BlendWindowKey(int32_t window) { return "bwin:" + std::to_string(window); }

bool SourceIsMapped(const Source& s) { return s.mapOn && s.mapPts.size() >= 4; }

std::vector<int32_t> ListBlendWindowsWithPoints(const std::vector<Source>& sources) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < sources.size(); ++i)
        if (SourceIsMapped(sources[i])) out.push_back(static_cast<int32_t>(i));
    return out;
}

Source* ActiveChannelWindow(Channel& ch) {
    const int32_t w = selectedChannelWindow;
    if (w < 0 || static_cast<size_t>(w) >= ch.sources.size()) return nullptr;
    Source& s = ch.sources[static_cast<size_t>(w)];
    return SourceIsMapped(s) ? &s : nullptr;
}

Source* ActiveBlendWindow() {
    const int32_t w = selectedBlendWindow;
    if (w < 0 || static_cast<size_t>(w) >= g_app.blendSources.size()) return nullptr;
    Source& s = g_app.blendSources[static_cast<size_t>(w)];
    return SourceIsMapped(s) ? &s : nullptr;
}

bool EditTargetKey(std::string& key, std::vector<MapPoint>*& points) {
    if (editingBlendGroup && g_app.blendGroupEnabled && FindBlendSourceChannel() >= 0) {
        bool cellMode = false;
        return BlendTarget(key, points, cellMode);
    }
    return ChannelTarget(g_app.selectedChannel, key, points);
}

std::string RemoteEditTargetKey() {
    if (g_app.blendGroupEnabled && FindBlendSourceChannel() >= 0 && remoteBlendTarget) {
        const int32_t v = UsableBlendViewportCount();
        if (remoteSub > v) {
            const std::vector<int32_t> windows = ListBlendWindowsWithPoints(g_app.blendSources);
            const int32_t entry = remoteSub - v - 1;
            if (static_cast<size_t>(entry) < windows.size()) return BlendWindowKey(windows[static_cast<size_t>(entry)]);
        }
        if (remoteSub != 0) return BlendViewportKey(remoteSub - 1);
        return kBlendSetKey;
    }
    std::string key;
    std::vector<MapPoint>* points = nullptr;
    if (ChannelTarget(RemoteTargetChannel(), key, points)) return key;
    return {};
}

int32_t RemoteTargetChannel() {
    const std::vector<int32_t> channels = ListSelectableChannels();
    if (channels.empty()) return -1;
    if (std::find(channels.begin(), channels.end(), g_app.selectedChannel) != channels.end())
        return g_app.selectedChannel;
    return channels.front();
}

DragOrigin DragOriginOf(const std::string& key, const std::vector<MapPoint>& list, int32_t channel) {
    DragOrigin o;
    o.key = key;
    o.list = &list;
    o.length = list.size();
    o.generation = PointListsGeneration();
    o.channel = channel;
    return o;
}

bool DragStillOnItsList(const DragOrigin& origin, const std::string& key, const std::vector<MapPoint>* list) {
    return list && list == origin.list && key == origin.key && list->size() == origin.length &&
           origin.generation == PointListsGeneration();
}

bool UndoSlotMatches(const std::string& key) {
    return g_undo.undoValid && g_undo.generation == PointListsGeneration() && !key.empty() && key == g_undo.undoKey;
}

bool CanUndo() {
    std::string key;
    std::vector<MapPoint>* points = nullptr;
    return EditTargetKey(key, points) && UndoSlotMatches(key);
}

bool RemoteCanUndo() { return UndoSlotMatches(RemoteEditTargetKey()); }

void TakeUndoSnapshotOf(const std::string& key, const std::vector<MapPoint>* points) {
    if (!points || key.empty()) return;
    g_undo.undoPoints = *points;
    g_undo.undoKey = key;
    g_undo.undoValid = true;
    g_undo.generation = PointListsGeneration();
}

void TakeUndoSnapshot() {
    std::string key;
    std::vector<MapPoint>* points = nullptr;
    if (EditTargetKey(key, points)) TakeUndoSnapshotOf(key, points);
}

bool UndoSwapFor(const std::string& key, std::vector<MapPoint>* points, void (*save)()) {
    if (!points || !UndoSlotMatches(key)) return false;
    std::swap(*points, g_undo.undoPoints);
    // A mask that follows its channel's outline follows it back, too.
    for (Channel& ch : g_app.channels)
        if (points == &ch.corners) KeepMaskInStep(ch);
    const int32_t n = static_cast<int32_t>(points->size());
    if (g_app.selectedPoint >= n) g_app.selectedPoint = std::max(n - 1, 0);
    if (g_app.selectedPoint < 0 && n > 0) g_app.selectedPoint = 0;
    if (save) save();
    return true;
}

bool UndoSwap(void (*save)()) {
    std::string key;
    std::vector<MapPoint>* points = nullptr;
    return EditTargetKey(key, points) && UndoSwapFor(key, points, save);
}

int32_t InsertOnNearestEdge(std::vector<MapPoint>& p, float qx, float qy) {
    const size_t n = p.size();
    if (n < 2) return -1;
    float best = 1e9f;
    float bestT = 0.0f;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        const MapPoint& a = p[i];
        const MapPoint& b = p[(i + 1) % n];
        const float t = NearestOnSegment(a, b, qx, qy);
        const float d = std::hypot(qx - (a.x + t * (b.x - a.x)), qy - (a.y + t * (b.y - a.y)));
        if (d < best) {
            best = d;
            bestT = t;
            j = (i + 1) % n;
        }
    }
    const MapPoint& from = p[j == 0 ? n - 1 : j - 1];
    const MapPoint& to = p[j];
    MapPoint added;
    added.x = from.x + (to.x - from.x) * bestT;
    added.y = from.y + (to.y - from.y) * bestT;
    added.u = from.u + (to.u - from.u) * bestT;
    added.v = from.v + (to.v - from.v) * bestT;
    added.c = 0.0f;
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(j), added);
    return static_cast<int32_t>(j);
}

NdcPoint ClientPixelToNdc(float px, float py, float w, float h) {
    return {2.0f * px / w - 1.0f, 1.0f - 2.0f * py / h};
}

int32_t UsableBlendViewportCount() {
    return std::min(BlendGridCols() * BlendGridRows(), static_cast<int32_t>(g_app.blendViewports.size()));
}

int32_t BlendGridCols() { return std::max(g_app.blendCols, 1); }
int32_t BlendGridRows() { return std::max(g_app.blendRows, 1); }

NdcPoint CellPixelToNdc(int32_t cell, float px, float py, float w, float h) {
    const int32_t cols = BlendGridCols();
    const float cellW = w / static_cast<float>(cols), cellH = h / static_cast<float>(BlendGridRows());
    const int32_t k = std::max(cell, 0);
    const float left = static_cast<float>(k % cols) * cellW, top = static_cast<float>(k / cols) * cellH;
    return ClientPixelToNdc(std::clamp(px - left, 0.0f, cellW), std::clamp(py - top, 0.0f, cellH), cellW, cellH);
}

NdcPoint PixelToEditNdc(float px, float py, float w, float h, bool cellMode) {
    if (cellMode) return CellPixelToNdc(selectedBlendViewport, px, py, w, h);
    return ClientPixelToNdc(std::clamp(px, 0.0f, w), std::clamp(py, 0.0f, h), w, h);
}

float NudgeStep(uint64_t nowMs, bool shift) {
    float dt = kNudgeFirstDt;
    if (mem.clockStarted) dt = nowMs >= mem.clock ? static_cast<float>(nowMs - mem.clock) / 1000.0f : 0.0f;
    dt = std::min(dt, kNudgeMaxDt);
    mem.clock = nowMs;
    mem.clockStarted = true;
    return dt * (shift ? kNudgeRateShift : kNudgeRate);
}

void* EditWindow() {
    if (!g_app.editMode || g_app.channels.empty()) return nullptr;
    if (BlendEditorRuns()) {
        const int32_t b = FindBlendSourceChannel();
        return b >= 0 ? g_app.channels[static_cast<size_t>(b)].outputWindow : nullptr;
    }
    if (!ValidChannel(g_app.selectedChannel)) return nullptr;
    return g_app.channels[static_cast<size_t>(g_app.selectedChannel)].outputWindow;
}

bool OutputClickThrough(const Channel& ch) {
    void* edited = EditWindow();
    return !edited || ch.outputWindow != edited;
}

void HandleProjectionEditInput(const EditInput& in, const EditSteps& steps) {
    if (!g_app.editMode || g_app.channels.empty()) return;
    // Ctrl+Z only with one of the program's windows in front and no text
    // field taking the keyboard; a held shortcut undoes once.
    const bool undo = in.ctrl && in.z && !in.keyboardTaken && ProgramInFront(in);
    if (undo && !mem.prevUndo) {
        std::string key;
        std::vector<MapPoint>* points = nullptr;
        if (EditorTarget(key, points)) UndoSwapFor(key, points, steps.save);
    }
    mem.prevUndo = undo;
    if (BlendEditorRuns()) {
        HandleOutputDirectEdit(in, steps);
        return;
    }
    HandleChannelEdit(in, steps);
}

void HandleOutputDirectEdit(const EditInput& in, const EditSteps& steps) {
    const int32_t b = FindBlendSourceChannel();
    if (b < 0) return;
    void* window = g_app.channels[static_cast<size_t>(b)].outputWindow;
    if (!window || g_app.blendViewports.empty()) return;
    SyncBlendArrays(false);
    if (in.clientW <= 0 || in.clientH <= 0) return;
    const float w = static_cast<float>(in.clientW), h = static_cast<float>(in.clientH);
    const int32_t cols = BlendGridCols(), rows = BlendGridRows();
    const float cellW = w / static_cast<float>(cols), cellH = h / static_cast<float>(rows);
    const float cx = static_cast<float>(in.cursorX), cy = static_cast<float>(in.cursorY);
    const int32_t col = std::clamp(static_cast<int32_t>(cx / cellW), 0, cols - 1);
    const int32_t row = std::clamp(static_cast<int32_t>(cy / cellH), 0, rows - 1);
    const int32_t cursorCell = row * cols + col;

    std::string key;
    std::vector<MapPoint>* listPtr = nullptr;
    bool cellMode = false;
    if (!BlendTarget(key, listPtr, cellMode)) return;
    std::vector<MapPoint>& list = *listPtr;
    EditorMemory& m = mem.blend;

    CutDragWhenListChanged(steps, key, list);
    if (!in.mouseDown) mem.waitRelease = false;
    if (in.mouseDown && g_app.draggedPoint < 0 && !mem.waitRelease && CursorInClient(in) &&
        (!cellMode || cursorCell == selectedBlendViewport) && in.windowUnderCursor == window) {
        const int32_t nearest = NearestBlendPoint(list, cx, cy, w, h, cellMode);
        if (nearest >= 0) {
            TakeUndoSnapshotOf(key, &list);
            StartDrag(nearest, key, list, -1);
            m.last = PixelToEditNdc(cx, cy, w, h, cellMode);
            if (steps.captureMouse) steps.captureMouse(window);
        }
    }
    if (in.mouseDown && g_app.draggedPoint >= 0) {
        bool moved = false;
        DragTo(list, m.last, PixelToEditNdc(cx, cy, w, h, cellMode), moved);
    } else if (!in.mouseDown) {
        if (g_app.draggedPoint >= 0) {
            if (steps.releaseMouse) steps.releaseMouse();
            Save(steps);
        }
        g_app.draggedPoint = -1;
    }

    const bool inFront = in.foreground && (in.foreground == window || in.foreground == in.controlWindow);
    const EditKeys keys = KeysWhen(in, inFront);
    if (!list.empty() && !InList(g_app.selectedPoint, list)) g_app.selectedPoint = 0;
    ApplyDigits(keys, list);
    if (keys.del && !m.prevDelete && list.size() >= 5 && InList(g_app.selectedPoint, list)) {
        TakeUndoSnapshotOf(key, &list);
        list.erase(list.begin() + g_app.selectedPoint);
        ClampSelectedInto(list);
        Save(steps);
    }
    m.prevDelete = keys.del;
    if (keys.insert && !m.prevInsert && list.size() >= 2) {
        TakeUndoSnapshotOf(key, &list);
        const NdcPoint q = PixelToEditNdc(cx, cy, w, h, cellMode);
        g_app.selectedPoint = InsertOnNearestEdge(list, q.x, q.y);
        Save(steps);
    }
    m.prevInsert = keys.insert;

    if (!InList(g_app.selectedPoint, list)) return;
    const float step = NudgeStep(in.nowMs, in.shift);
    const bool arrow = keys.AnyArrow();
    if (arrow && !m.prevArrow) TakeUndoSnapshotOf(key, &list);
    const float dx = step * (static_cast<float>(keys.right) - static_cast<float>(keys.left));
    const float dy = step * (static_cast<float>(keys.up) - static_cast<float>(keys.down));
    if (dx != 0.0f || dy != 0.0f) MovePoint(list[static_cast<size_t>(g_app.selectedPoint)], dx, dy, true);
    if (!arrow && m.prevArrow) Save(steps);
    m.prevArrow = arrow;
}

void ResetEditState() {
    mem = EditMemory{};
    g_undo = UndoSlot{};
}
