// Direct editing of the mapping points on the outputs, the edit-target keys
// that name a point list, and the program's single undo slot.
//
// Two editors: the channel editor on the selected channel's output (its
// corners, its mask corners or one composition window's point map) and the
// blend editor on the blend-source output (the blend set's corners, one blend
// viewport in its cell of the grid, or one blend composition window). Both
// poll the input once per frame; everything the OS knows (keys, cursor,
// client size, windows in front) comes in as an EditInput record, and the
// three things the editor does to the OS (save, capture and release the
// mouse) go out through EditSteps. edit_input_win.cpp fills the record.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/records.h"

// The phone's own blend selection (the phone command handler sets them):
// the phone edits the blend group, and which part of it (0 the set, 1..V a
// viewport, above V a blend composition window).
extern bool remoteBlendTarget;
extern int32_t remoteSub;

struct UndoSlot {
    std::string undoKey;
    std::vector<MapPoint> undoPoints;
    bool undoValid = false;
    // PointListsGeneration() when taken; a later restructuring voids it.
    uint64_t generation = 0;
};
extern UndoSlot g_undo;

// Edit-target keys: "ch:<i>:c" corners, "ch:<i>:m" mask corners, "ch:<i>:w<j>"
// point map of composition window j, "bset" the blend set's corners,
// "bvp:<k>" blend viewport k, "bwin:<j>" blend composition window j.
std::string ChannelCornersKey(int32_t channel);
std::string ChannelMaskKey(int32_t channel);
std::string ChannelWindowKey(int32_t channel, int32_t window);
std::string BlendViewportKey(int32_t viewport);
std::string BlendWindowKey(int32_t window);
inline constexpr char kBlendSetKey[] = "bset";

// A composition window is mapped: "mapOn" and at least 4 points.
bool SourceIsMapped(const Source& s);
// The indices, ascending, of the mapped sources of the list.
std::vector<int32_t> ListBlendWindowsWithPoints(const std::vector<Source>& sources);
// The channel's source at selectedChannelWindow when it is mapped, else null.
Source* ActiveChannelWindow(Channel& ch);
// The blend source at selectedBlendWindow when it is mapped, else null.
Source* ActiveBlendWindow();

// The panel's current edit target: its key and list; false when none.
bool EditTargetKey(std::string& key, std::vector<MapPoint>*& points);
// The phone's current edit target, or the empty text.
std::string RemoteEditTargetKey();
// The channel the phone edits while it is not on the blend group: the
// selected channel when the phone may choose it, else the first one it may
// choose; -1 when there is none. Reading it changes no selection.
int32_t RemoteTargetChannel();
// The blend viewports the phone can pick: the grid's cells that have a
// viewport record, min(cols x rows, number of viewports).
int32_t UsableBlendViewportCount();

bool CanUndo();
bool RemoteCanUndo();
// The slot is valid and was taken under this key in the current generation.
bool UndoSlotMatches(const std::string& key);
void TakeUndoSnapshot();
void TakeUndoSnapshotOf(const std::string& key, const std::vector<MapPoint>* points);
// Exchanges the list with the slot when the key matches; the slot keeps its
// key, so the next swap brings the change back. `save` runs after a swap.
bool UndoSwap(void (*save)());
bool UndoSwapFor(const std::string& key, std::vector<MapPoint>* points, void (*save)());
// The same, saving the settings file (Windows, edit_input_win.cpp).
void UndoSwap();
void UndoSwapFor(const std::string& key, std::vector<MapPoint>* points);

// Insertion on the nearest edge of the closed outline p[0..n-1] for cursor
// (qx, qy): the new point lies on that edge (x, y, u and v interpolated, c 0)
// and is inserted between the edge's ends. Ties go to the first edge. The
// new index, or -1 for fewer than 2 points.
int32_t InsertOnNearestEdge(std::vector<MapPoint>& points, float qx, float qy);

struct NdcPoint {
    float x = 0.0f, y = 0.0f;
};
// Client pixel of a w x h area to output coordinates, without clamping.
NdcPoint ClientPixelToNdc(float px, float py, float w, float h);
// The blend grid's columns and rows (at least 1 each).
int32_t BlendGridCols();
int32_t BlendGridRows();
// The pixel relative to cell `cell` of the blend grid over a w x h client
// area, clamped into the cell and converted over it.
NdcPoint CellPixelToNdc(int32_t cell, float px, float py, float w, float h);
// The blend editor's conversion: over the whole area (clamped to it), or, in
// cell mode, over the cell of selectedBlendViewport.
NdcPoint PixelToEditNdc(float px, float py, float w, float h, bool cellMode);

// The arrow-key step of this frame: dt since the last call (0.016 s for the
// first), at most 0.05 s, times 0.3 with Shift, else 0.06.
float NudgeStep(uint64_t nowMs, bool shift);

// What a drag was grabbed on: the list's edit-target key, the list itself,
// its length then, the point lists' generation, and the channel whose list it
// is (-1 for a blend list).
struct DragOrigin {
    std::string key;
    const std::vector<MapPoint>* list = nullptr;
    size_t length = 0;
    uint64_t generation = 0;
    int32_t channel = -1;
};
DragOrigin DragOriginOf(const std::string& key, const std::vector<MapPoint>& list, int32_t channel);
// A drag goes on only while the editor still works on the list it grabbed,
// unchanged in length: a point added or removed under it (keys, the phone, a
// double-click) or another edit target would hand the dragged index to
// another point, or to another list under the first one's undo key.
bool DragStillOnItsList(const DragOrigin& origin, const std::string& key, const std::vector<MapPoint>* list);

// What the OS says this frame. The key flags are "down now"; cursor and
// client size are those of EditWindow() (zero when there is none).
struct EditInput {
    bool ctrl = false, shift = false;  // the thread's key state
    bool z = false, del = false, p = false;
    std::array<bool, 9> digits{};      // "1" to "9"
    bool left = false, right = false, up = false, down = false;
    bool mouseDown = false;            // left button
    bool keyboardTaken = false;        // a text field of the panel has the keyboard
    const void* foreground = nullptr;
    const void* controlWindow = nullptr;
    const void* windowUnderCursor = nullptr;
    int32_t cursorX = 0, cursorY = 0;  // client pixels of EditWindow()
    int32_t clientW = 0, clientH = 0;
    uint64_t nowMs = 0;
};

struct EditSteps {
    void (*save)() = nullptr;
    void (*captureMouse)(void* window) = nullptr;
    void (*releaseMouse)() = nullptr;
};

// The output window that this frame's editing reads the cursor of: the
// blend-source output when the blend editor runs, else the selected channel's
// output; null when nothing is edited.
void* EditWindow();

// The one rule for the outputs' click-through style: every output lets the
// mouse through except, in edit mode, the one being edited (EditWindow()).
// A click-through output is passed over by WindowFromPoint, so the editor
// would see no press on it.
bool OutputClickThrough(const Channel& ch);

// One frame of editing (the frame loop calls it every turn).
void HandleProjectionEditInput(const EditInput& in, const EditSteps& steps);
// The blend editor; HandleProjectionEditInput sends the frame here.
void HandleOutputDirectEdit(const EditInput& in, const EditSteps& steps);
// Reads the OS state and runs the frame (Windows, edit_input_win.cpp).
void HandleProjectionEditInput();

// Forgets the editors' memory of the previous frame and the nudge clock, and
// empties the undo slot (start-up state; the tests use it).
void ResetEditState();

inline constexpr float kGrabRadiusPx = 30.0f;
inline constexpr float kDragJumpLimit = 0.15f;
inline constexpr float kDragClamp = 2.0f;
inline constexpr float kNudgeRate = 0.06f;
inline constexpr float kNudgeRateShift = 0.3f;
inline constexpr float kNudgeMaxDt = 0.05f;
inline constexpr float kNudgeFirstDt = 0.016f;
