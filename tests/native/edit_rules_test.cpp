#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "app/output_sync.h"
#include "remote/phone_commands.h"
#include "render/blend_setup.h"
#include "settings/log.h"
#include "settings/settings_text.h"

namespace {

int g_saves = 0;
int g_captures = 0;
int g_releases = 0;
void CountSave() { ++g_saves; }
void CountCapture(void*) { ++g_captures; }
void CountRelease() { ++g_releases; }
void DropLine(const std::string&) {}

void* Handle(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + n)); }
void* const kOut0 = Handle(1);
void* const kOut1 = Handle(2);
void* const kControl = Handle(9);
void* const kOtherProgram = Handle(20);

constexpr int kW = 1920, kH = 1080;

// Pixel of an output point over the whole client area.
int PxX(float x) { return static_cast<int>(std::lround((x + 1.0f) * 0.5f * kW)); }
int PxY(float y) { return static_cast<int>(std::lround((1.0f - y) * 0.5f * kH)); }

std::vector<MapPoint> Square(float half) {
    return {{-half, half, 0, 0, 0}, {half, half, 1, 0, 0}, {half, -half, 1, 1, 0}, {-half, -half, 0, 1, 0}};
}

Source Mapped(int points) {
    Source s;
    s.mapOn = true;
    for (int i = 0; i < points; ++i) s.mapPts.push_back({0.1f * static_cast<float>(i), 0.0f, 0, 0, 0});
    return s;
}

struct EditTest : ::testing::Test {
    uint64_t now = 1000;

    void SetUp() override {
        SetLogSink(&DropLine, nullptr);
        g_app = AppState{};
        simProjector = false;
        editingBlendGroup = false;
        selectedChannelWindow = -1;
        selectedBlendWindow = -1;
        selectedBlendViewport = -1;
        remoteBlendTarget = false;
        remoteSub = 0;
        ResetEditState();
        g_saves = g_captures = g_releases = 0;
        g_app.monitors = {{0, "1", 0, 0, 1920, 1080, ""}, {1, "2", 1920, 0, 3840, 1080, ""}};
        for (int i = 0; i < 2; ++i) {
            Channel ch = NewChannel();
            ch.captureMonitor = 0;
            ch.outputMonitor = i + 1;  // channel 1 shows a monitor that is not there
            ch.outputReady = i == 0;
            ch.outputWindow = i == 0 ? kOut0 : kOut1;
            g_app.channels.push_back(ch);
        }
        g_app.editMode = true;
    }
    void TearDown() override {
        g_app = AppState{};
        editingBlendGroup = false;
        selectedChannelWindow = selectedBlendWindow = selectedBlendViewport = -1;
        ResetEditState();
        SetLogSink(nullptr, nullptr);
    }

    Channel& Ch(size_t i) { return g_app.channels[i]; }

    // A frame with nothing pressed, output 0 in front and under the cursor.
    EditInput Idle(int cx = 5, int cy = 5) const {
        EditInput in;
        in.foreground = kOut0;
        in.controlWindow = kControl;
        in.windowUnderCursor = kOut0;
        in.cursorX = cx;
        in.cursorY = cy;
        in.clientW = kW;
        in.clientH = kH;
        return in;
    }
    EditInput Mouse(int cx, int cy) const {
        EditInput in = Idle(cx, cy);
        in.mouseDown = true;
        return in;
    }
    EditInput CtrlZ() const {
        EditInput in = Idle();
        in.ctrl = in.z = true;
        return in;
    }
    void Run(EditInput in, uint64_t stepMs = 16) {
        now += stepMs;
        in.nowMs = now;
        EditSteps steps;
        steps.save = CountSave;
        steps.captureMouse = CountCapture;
        steps.releaseMouse = CountRelease;
        HandleProjectionEditInput(in, steps);
    }
    // Blend group on, drawn by channel 0 on monitor 1, in a 2 x 1 grid.
    void BlendGroupOn() {
        g_app.blendGroupEnabled = true;
        g_app.blendSourceMonitor = 1;
        g_app.blendCols = 2;
        g_app.blendRows = 1;
        SyncBlendArrays(false);
        editingBlendGroup = true;
    }
};

// ---------------------------------------------------------------------------
// Keys

TEST_F(EditTest, EveryEditTargetKeyForm) {
    Ch(1).maskOnMapping = true;
    Ch(1).sources = {Source{}, Mapped(3), Mapped(4)};
    g_app.blendSources = {Mapped(4), Mapped(2), Mapped(5)};
    struct Case {
        const char* what;
        int channel, channelWindow, viewport, blendWindow;
        bool blend, groupOn;
        const char* key;  // empty: no target
        std::vector<MapPoint>* list;
    };
    BlendGroupOn();
    g_app.blendViewports.resize(2);
    const Case cases[] = {
        {"corners", 0, -1, -1, -1, false, true, "ch:0:c", &Ch(0).corners},
        {"mask on mapping", 1, -1, -1, -1, false, true, "ch:1:m", &Ch(1).maskCorners},
        {"mapped window", 1, 2, -1, -1, false, true, "ch:1:w2", &Ch(1).sources[2].mapPts},
        {"window of 3 points", 1, 1, -1, -1, false, true, "ch:1:m", &Ch(1).maskCorners},
        {"window out of range", 0, 7, -1, -1, false, true, "ch:0:c", &Ch(0).corners},
        {"no such channel", 5, -1, -1, -1, false, true, "", nullptr},
        {"blend set", 0, -1, -1, -1, true, true, "bset", &g_app.blendSetCorners},
        {"viewport", 0, -1, 1, -1, true, true, "bvp:1", &g_app.blendViewports[1].points},
        {"viewport out of range", 0, -1, 2, -1, true, true, "", nullptr},
        {"blend window", 0, -1, 1, 2, true, true, "bwin:2", &g_app.blendSources[2].mapPts},
        {"unmapped blend window", 0, -1, -1, 1, true, true, "bset", &g_app.blendSetCorners},
        {"blend page with the group off", 0, -1, -1, -1, true, false, "ch:0:c", &Ch(0).corners},
    };
    for (const Case& c : cases) {
        g_app.selectedChannel = c.channel;
        selectedChannelWindow = c.channelWindow;
        selectedBlendViewport = c.viewport;
        selectedBlendWindow = c.blendWindow;
        editingBlendGroup = c.blend;
        g_app.blendGroupEnabled = c.groupOn;
        std::string key;
        std::vector<MapPoint>* list = nullptr;
        EXPECT_EQ(EditTargetKey(key, list), c.list != nullptr) << c.what;
        if (c.list) {
            EXPECT_EQ(key, c.key) << c.what;
            EXPECT_EQ(list, c.list) << c.what;
        }
    }
}

TEST_F(EditTest, EveryRemoteEditTargetKeyForm) {
    BlendGroupOn();
    editingBlendGroup = false;
    g_app.blendSources = {Mapped(4), Mapped(2), Mapped(5)};  // mapped: 0 and 2
    // V = min(2 x 1, 2 viewports) = 2.
    struct Case {
        bool blend;
        int sub;
        const char* key;
    };
    const Case cases[] = {
        {true, 0, "bset"}, {true, 1, "bvp:0"}, {true, 2, "bvp:1"}, {true, 3, "bwin:0"},
        {true, 4, "bwin:2"}, {true, 5, "bvp:4"},  // past the mapped windows: read as a viewport
        {false, 3, ""},  // channel 0 draws the group: no channel the phone may choose
    };
    for (const Case& c : cases) {
        remoteBlendTarget = c.blend;
        remoteSub = c.sub;
        EXPECT_EQ(RemoteEditTargetKey(), c.key) << c.sub;
    }
    remoteBlendTarget = true;
    g_app.blendGroupEnabled = false;
    Ch(0).maskOnMapping = true;
    EXPECT_EQ(RemoteEditTargetKey(), "ch:0:m");
    g_app.selectedChannel = 2;  // no channel: the phone edits the first one it may choose
    EXPECT_EQ(RemoteEditTargetKey(), "ch:0:m");
    g_app.monitors.resize(1);
    EXPECT_EQ(RemoteEditTargetKey(), "");
    EXPECT_EQ(ListBlendWindowsWithPoints(g_app.blendSources), (std::vector<int32_t>{0, 2}));
}

// ---------------------------------------------------------------------------
// The undo slot

TEST_F(EditTest, UndoSwapRedoesAndIgnoresOtherLists) {
    EXPECT_FALSE(CanUndo());
    TakeUndoSnapshot();
    ASSERT_TRUE(CanUndo());
    Ch(0).corners[0].x = 0.5f;
    ASSERT_TRUE(UndoSwap(CountSave));
    EXPECT_EQ(Ch(0).corners[0].x, -1.0f);
    EXPECT_TRUE(CanUndo());  // the slot stays: a second undo redoes
    ASSERT_TRUE(UndoSwap(CountSave));
    EXPECT_EQ(Ch(0).corners[0].x, 0.5f);
    EXPECT_EQ(g_saves, 2);

    // Another list's key: nothing.
    g_app.selectedChannel = 1;
    EXPECT_FALSE(CanUndo());
    EXPECT_FALSE(UndoSwap(CountSave));
    EXPECT_EQ(Ch(1).corners[0].x, -1.0f);
    Ch(0).maskOnMapping = true;  // same channel, its mask: another key
    g_app.selectedChannel = 0;
    EXPECT_FALSE(UndoSwap(CountSave));
    EXPECT_EQ(g_saves, 2);

    // The phone's form, and the selected point kept inside the restored list.
    remoteBlendTarget = false;
    Ch(0).maskOnMapping = false;
    Ch(0).corners.push_back({0, 0, 0, 0, 0});  // 5 points now, slot holds 4
    g_app.selectedPoint = 4;
    EXPECT_TRUE(RemoteCanUndo());
    EXPECT_FALSE(UndoSwapFor("ch:1:c", &Ch(1).corners, CountSave));
    EXPECT_TRUE(UndoSwapFor(RemoteEditTargetKey(), &Ch(0).corners, CountSave));
    EXPECT_EQ(Ch(0).corners.size(), 4u);
    EXPECT_EQ(g_app.selectedPoint, 3);
    TakeUndoSnapshotOf("", &Ch(0).corners);
    TakeUndoSnapshotOf("ch:0:c", nullptr);
    EXPECT_EQ(g_undo.undoPoints.size(), 5u);  // neither replaced the slot
}

// After a change of which list sits under a key, an undo would write old
// points into another list: each such change empties the slot.
TEST_F(EditTest, StructuralChangesEmptyTheSlot) {
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case cases[] = {
        {"settings reloaded", [] { ApplySettingsText(R"({"channels": [{}, {}]})"); }},
        {"blend grid resized", [] {
             g_app.blendCols = 3;
             SyncBlendArrays(false);
         }},
        {"duplicate channel removed", [] {
             g_app.channels[1].outputMonitor = 1;
             OutputSyncSteps s;
             s.removeTarget = [](int32_t) {};
             s.destroyWindow = [](void*) {};
             s.createOutput = [](Channel&) {};
             s.showOutput = [](Channel&, bool) {};
             s.save = [] {};
             SyncChannelsWithMonitors(s);
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        SyncBlendArrays(false);
        g_app.selectedChannel = 1;
        TakeUndoSnapshot();
        ASSERT_TRUE(CanUndo()) << c.what;
        c.change();
        g_app.selectedChannel = std::min<int32_t>(1, static_cast<int32_t>(g_app.channels.size()) - 1);
        std::string key;
        std::vector<MapPoint>* list = nullptr;
        ASSERT_TRUE(EditTargetKey(key, list)) << c.what;
        EXPECT_FALSE(CanUndo()) << c.what;
        EXPECT_FALSE(UndoSwap(CountSave)) << c.what;
        EXPECT_FALSE(RemoteCanUndo()) << c.what;
    }
    // The unchanged grid repaired every frame is not a change.
    SetUp();
    SyncBlendArrays(false);
    TakeUndoSnapshot();
    SyncBlendArrays(false);
    EXPECT_TRUE(CanUndo());
}

TEST_F(EditTest, HeldCtrlZUndoesOnceOnlyWithTheProgramInFront) {
    TakeUndoSnapshot();
    Ch(0).corners[0].x = 0.5f;
    for (int i = 0; i < 5; ++i) Run(CtrlZ());
    EXPECT_EQ(Ch(0).corners[0].x, -1.0f);
    EXPECT_EQ(g_saves, 1);
    Run(Idle());
    Run(CtrlZ());  // pressed again: redo
    EXPECT_EQ(Ch(0).corners[0].x, 0.5f);
    Run(Idle());

    struct Case {
        const char* what;
        void* foreground;
        bool keyboardTaken;
        bool ctrl;
        bool undoes;
    };
    const Case cases[] = {
        {"another program in front", kOtherProgram, false, true, false},
        {"nothing in front", nullptr, false, true, false},
        {"a text field has the keyboard", kControl, true, true, false},
        {"Z without Ctrl", kOut0, false, false, false},
        {"the control window", kControl, false, true, true},
        {"another channel's output", kOut1, false, true, true},
    };
    for (const Case& c : cases) {
        const float before = Ch(0).corners[0].x;
        EditInput in = CtrlZ();
        in.foreground = c.foreground;
        in.keyboardTaken = c.keyboardTaken;
        in.ctrl = c.ctrl;
        Run(in);
        Run(Idle());
        EXPECT_EQ(Ch(0).corners[0].x != before, c.undoes) << c.what;
    }
    g_app.editMode = false;
    const float before = Ch(0).corners[0].x;
    Run(CtrlZ());
    EXPECT_EQ(Ch(0).corners[0].x, before);
}

// ---------------------------------------------------------------------------
// Delete, insert, digits

TEST_F(EditTest, DeleteNeedsFivePointsInsertNeedsTwo) {
    EditInput del = Idle();
    del.del = true;
    g_app.selectedPoint = 2;
    Run(del);
    EXPECT_EQ(Ch(0).corners.size(), 4u);
    EXPECT_EQ(g_saves, 0);
    Run(Idle());

    Ch(0).corners.push_back({-1, 0, 0, 0.5f, 0});
    g_app.selectedPoint = 4;
    Run(del);
    Run(del);  // held: once
    ASSERT_EQ(Ch(0).corners.size(), 4u);
    EXPECT_EQ(g_app.selectedPoint, 3);
    EXPECT_EQ(g_saves, 1);
    Run(Idle());
    Run(CtrlZ());
    EXPECT_EQ(Ch(0).corners.size(), 5u);  // the deletion undone
    Run(Idle());

    EditInput ins = Idle(PxX(0.0f), PxY(1.0f) + 20);
    ins.p = true;
    ins.ctrl = true;  // Ctrl+P inserts nothing
    Run(ins);
    EXPECT_EQ(Ch(0).corners.size(), 5u);
    Run(Idle());
    Ch(0).corners.resize(1);
    ins.ctrl = false;
    Run(ins);
    EXPECT_EQ(Ch(0).corners.size(), 1u);
    Run(Idle());
    Ch(0).corners = DefaultQuad();
    Run(ins);
    Run(ins);
    ASSERT_EQ(Ch(0).corners.size(), 5u);
    EXPECT_EQ(g_app.selectedPoint, 1);
    EXPECT_NEAR(Ch(0).corners[1].x, 0.0f, 1e-3f);
    EXPECT_EQ(Ch(0).corners[1].y, 1.0f);

    // Digits pick a point; the highest held wins; none past the list.
    EditInput digits = Idle();
    digits.digits[0] = digits.digits[2] = true;
    Run(digits);
    EXPECT_EQ(g_app.selectedPoint, 2);
    digits.digits = {};
    digits.digits[7] = true;
    Run(digits);
    EXPECT_EQ(g_app.selectedPoint, 2);
}

TEST_F(EditTest, InsertionOnTheNearestEdge) {
    struct Case {
        const char* what;
        float qx, qy;
        int32_t index;
        MapPoint added;
    };
    // The square of half size 0.5: edges 0 top, 1 right, 2 bottom, 3 left.
    const Case cases[] = {
        {"above the top edge", 0.1f, 0.7f, 1, {0.1f, 0.5f, 0.6f, 0.0f, 0.0f}},
        {"right of the right edge", 0.8f, -0.25f, 2, {0.5f, -0.25f, 1.0f, 0.75f, 0.0f}},
        {"left edge, last to first", -0.6f, 0.0f, 0, {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f}},
        {"the centre ties: the first edge", 0.0f, 0.0f, 1, {0.0f, 0.5f, 0.5f, 0.0f, 0.0f}},
        {"beyond a corner: t clamped", 0.9f, 0.9f, 1, {0.5f, 0.5f, 1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        std::vector<MapPoint> pts = Square(0.5f);
        pts[0].c = 0.3f;
        ASSERT_EQ(InsertOnNearestEdge(pts, c.qx, c.qy), c.index) << c.what;
        ASSERT_EQ(pts.size(), 5u);
        const MapPoint& p = pts[static_cast<size_t>(c.index)];
        EXPECT_NEAR(p.x, c.added.x, 1e-5f) << c.what;
        EXPECT_NEAR(p.y, c.added.y, 1e-5f) << c.what;
        EXPECT_NEAR(p.u, c.added.u, 1e-5f) << c.what;
        EXPECT_NEAR(p.v, c.added.v, 1e-5f) << c.what;
        EXPECT_EQ(p.c, 0.0f) << c.what;
    }
    std::vector<MapPoint> one{{0, 0, 0, 0, 0}};
    EXPECT_EQ(InsertOnNearestEdge(one, 0, 0), -1);
    std::vector<MapPoint> same{{0.2f, 0.2f, 0, 0, 0}, {0.2f, 0.2f, 1, 1, 0}};  // no length: the middle
    EXPECT_EQ(InsertOnNearestEdge(same, 0.9f, 0.9f), 1);
    EXPECT_NEAR(same[1].u, 0.5f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Dragging

TEST_F(EditTest, DragMovesSavesOnReleaseAndDropsJumps) {
    Ch(0).corners = Square(0.5f);
    const int x0 = PxX(-0.5f), y0 = PxY(0.5f);
    Run(Mouse(x0 + 10, y0 + 10));  // within 30 px of corner 0
    ASSERT_EQ(g_app.draggedPoint, 0);
    EXPECT_EQ(g_captures, 1);
    EXPECT_EQ(Ch(0).corners[0].x, -0.5f);  // grab frame: no move
    Run(Mouse(x0 + 10 + 96, y0 + 10));     // 0.1 to the right
    EXPECT_NEAR(Ch(0).corners[0].x, -0.4f, 1e-4f);
    Run(Mouse(x0 + 10 + 96 + 144, y0 + 10));  // 0.15 in one frame: dropped
    EXPECT_NEAR(Ch(0).corners[0].x, -0.4f, 1e-4f);
    Run(Mouse(x0 + 10 + 96 + 144, y0 + 10 + 54));  // goes on from the new place: 0.1 down
    EXPECT_NEAR(Ch(0).corners[0].x, -0.4f, 1e-4f);
    EXPECT_NEAR(Ch(0).corners[0].y, 0.4f, 1e-4f);
    EXPECT_EQ(g_saves, 0);
    Run(Idle());
    EXPECT_EQ(g_app.draggedPoint, -1);
    EXPECT_EQ(g_releases, 1);
    EXPECT_EQ(g_saves, 1);
    Run(CtrlZ());
    EXPECT_EQ(Ch(0).corners[0].x, -0.5f);
    EXPECT_EQ(Ch(0).corners[0].y, 0.5f);
}

TEST_F(EditTest, GrabRules) {
    // Two points within 30 px: the channel editor takes the earlier one.
    Ch(0).corners = Square(0.5f);
    Ch(0).corners[1] = {-0.49f, 0.5f, 0, 0, 0};
    Run(Mouse(PxX(-0.49f) + 2, PxY(0.5f)));
    EXPECT_EQ(g_app.draggedPoint, 0);
    Run(Idle());

    struct Case {
        const char* what;
        int dx;
        void* under;
        void* foreground;
        bool grabs;
    };
    const Case cases[] = {
        {"29 px away", 29, kOut0, kOut0, true},
        {"30 px away", 30, kOut0, kOut0, false},
        {"another window over the output", 0, kControl, kControl, false},
        {"another program in front", 0, kOut0, kOtherProgram, true},
    };
    Ch(0).corners = Square(0.5f);
    for (const Case& c : cases) {
        EditInput in = Mouse(PxX(0.5f) + c.dx, PxY(-0.5f));
        in.windowUnderCursor = c.under;
        in.foreground = c.foreground;
        Run(in);
        EXPECT_EQ(g_app.draggedPoint, c.grabs ? 2 : -1) << c.what;
        Run(Idle());
    }
    // Outside the client area nothing is grabbed even near a point.
    Ch(0).corners[0] = {-1.0f, 1.0f, 0, 0, 0};
    Run(Mouse(-3, -3));
    EXPECT_EQ(g_app.draggedPoint, -1);
}

TEST_F(EditTest, DragClampsToTwo) {
    Ch(0).corners[0] = {0.0f, 0.0f, 0, 0, 0};
    Run(Mouse(kW / 2, kH / 2));
    ASSERT_EQ(g_app.draggedPoint, 0);
    Ch(0).corners[0] = {1.99f, -1.99f, 0, 0, 0};  // a point nudged out before
    Run(Mouse(kW / 2 + 40, kH / 2 + 40));
    EXPECT_EQ(Ch(0).corners[0].x, 2.0f);
    EXPECT_EQ(Ch(0).corners[0].y, -2.0f);
    Run(Mouse(kW / 2 + 20, kH / 2 + 20));
    EXPECT_NEAR(Ch(0).corners[0].x, 2.0f - 40.0f / kW, 1e-5f);
}

// ---------------------------------------------------------------------------
// Arrow keys

TEST_F(EditTest, NudgeStepRates) {
    struct Case {
        uint64_t gapMs;
        bool shift;
        float step;
    };
    EXPECT_FLOAT_EQ(NudgeStep(5000, false), 0.016f * 0.06f);  // the first call ever
    const Case cases[] = {
        {10, false, 0.010f * 0.06f}, {10, true, 0.010f * 0.3f}, {50, false, 0.05f * 0.06f},
        {200, false, 0.05f * 0.06f}, {200, true, 0.05f * 0.3f}, {0, false, 0.0f},
    };
    uint64_t t = 5000;
    for (const Case& c : cases) {
        t += c.gapMs;
        EXPECT_FLOAT_EQ(NudgeStep(t, c.shift), c.step) << c.gapMs << (c.shift ? " shift" : "");
    }
}

TEST_F(EditTest, ArrowHoldMovesAboutSixHundredthsPerSecond) {
    g_app.selectedPoint = 0;
    EditInput right = Idle();
    right.right = true;
    Run(Idle());  // starts the clock
    for (int i = 0; i < 100; ++i) Run(right, 10);
    EXPECT_NEAR(Ch(0).corners[0].x, -1.0f + 0.06f, 1e-4f);
    EXPECT_EQ(g_saves, 0);
    Run(Idle());
    EXPECT_EQ(g_saves, 1);
    EditInput up = Idle();
    up.up = up.shift = true;
    for (int i = 0; i < 10; ++i) Run(up, 100);  // 10 frames capped at 0.05 s
    EXPECT_NEAR(Ch(0).corners[0].y, 1.0f + 10 * 0.05f * 0.3f, 1e-4f);  // beyond 1, and no clamp at 2 either
    for (int i = 0; i < 70; ++i) Run(up, 50);
    EXPECT_GT(Ch(0).corners[0].y, 2.0f);
    Run(Idle());
    // One hold, one snapshot: the undo takes the whole hold back.
    Run(CtrlZ());
    EXPECT_NEAR(Ch(0).corners[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(Ch(0).corners[0].x, -0.94f, 1e-4f);
}

TEST_F(EditTest, KeysNeedTheProgramInFrontAndNoTextField) {
    Ch(0).corners.push_back({0, -1, 0.5f, 1, 0});
    g_app.selectedPoint = 4;
    struct Case {
        const char* what;
        void* foreground;
        bool taken;
    };
    const Case cases[] = {{"another program", kOtherProgram, false}, {"a text field", kControl, true}};
    for (const Case& c : cases) {
        EditInput in = Idle(PxX(0.0f), PxY(1.0f) + 10);
        in.foreground = c.foreground;
        in.keyboardTaken = c.taken;
        in.del = in.p = in.left = true;
        in.digits[0] = true;
        Run(in);
        EXPECT_EQ(Ch(0).corners.size(), 5u) << c.what;
        EXPECT_EQ(g_app.selectedPoint, 4) << c.what;
        EXPECT_EQ(Ch(0).corners[4].x, 0.0f) << c.what;
    }
    // Dragging still works with another program in front.
    EditInput drag = Mouse(PxX(1.0f) - 3, PxY(1.0f) + 3);
    drag.foreground = kOtherProgram;
    Run(drag);
    EXPECT_EQ(g_app.draggedPoint, 1);
}

// ---------------------------------------------------------------------------
// The mask

TEST_F(EditTest, MaskKeptInStepAndMarked) {
    // Mask drawn from the corners: it follows every edit.
    Run(Mouse(PxX(1.0f) - 3, PxY(1.0f) + 3));
    Run(Mouse(PxX(1.0f) - 3 - 48, PxY(1.0f) + 3));
    ASSERT_NEAR(Ch(0).corners[1].x, 0.95f, 1e-4f);
    ASSERT_EQ(Ch(0).maskCorners.size(), 4u);
    EXPECT_EQ(Ch(0).maskCorners[1].x, Ch(0).corners[1].x);
    Run(Idle());
    EXPECT_FALSE(Ch(0).maskCustomized);
    EditInput ins = Idle(PxX(0.0f), PxY(1.0f) + 10);
    ins.p = true;
    Run(ins);
    Run(Idle());
    EXPECT_EQ(Ch(0).maskCorners.size(), 5u);

    // A customised mask stays where it is.
    Ch(0).maskCustomized = true;
    Ch(0).maskCorners = Square(0.2f);
    EditInput left = Idle();
    left.left = true;
    Run(left);
    Run(Idle());
    EXPECT_EQ(Ch(0).maskCorners.size(), 4u);

    // On mapping: an empty mask starts as the corners, the drag moves the
    // mask, the corners stay, and the release marks the mask customised.
    Channel& c1 = Ch(1);
    g_app.selectedChannel = 1;
    c1.maskOnMapping = true;
    c1.outputReady = true;
    EditInput press = Mouse(PxX(1.0f) - 3, PxY(-1.0f) - 3);
    press.windowUnderCursor = kOut1;
    Run(press);
    ASSERT_EQ(c1.maskCorners.size(), 4u);
    press.cursorX -= 96;
    Run(press);
    EXPECT_NEAR(c1.maskCorners[2].x, 0.9f, 1e-4f);
    EXPECT_EQ(c1.corners[2].x, 1.0f);
    EXPECT_FALSE(c1.maskCustomized);
    Run(Idle());
    EXPECT_TRUE(c1.maskCustomized);
    struct Case {
        const char* what;
        bool EditInput::*key;
    };
    const Case marks[] = {{"deletion", &EditInput::del}, {"insertion", &EditInput::p}, {"arrow hold", &EditInput::up}};
    for (const Case& c : marks) {
        c1.maskCustomized = false;
        c1.maskCorners.push_back({0, 0, 0, 0, 0});
        EditInput in = Idle(PxX(0.0f), PxY(1.0f) + 10);
        in.foreground = kOut1;
        in.windowUnderCursor = kOut1;
        in.*c.key = true;
        Run(in);
        Run(Idle());
        EXPECT_TRUE(c1.maskCustomized) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The blend editor

TEST_F(EditTest, PixelToEditNdcInCellAndWholeArea) {
    g_app.blendCols = 2;
    g_app.blendRows = 2;
    struct Case {
        int viewport;
        bool cell;
        float px, py;
        float x, y;
    };
    const Case cases[] = {
        {1, true, 1440, 270, 0.0f, 0.0f},     // the middle of the top-right cell
        {1, true, 100, 270, -1.0f, 0.0f},     // left of the cell: its left edge
        {1, true, 1920, 540, 1.0f, -1.0f},    // its bottom-right corner
        {2, true, 480, 810, 0.0f, 0.0f},      // bottom-left cell
        {3, true, 1440 + 240, 810, 0.5f, 0.0f},
        {-1, false, 960, 540, 0.0f, 0.0f},
        {-1, false, -50, 2000, -1.0f, -1.0f},  // clamped to the area
    };
    for (const Case& c : cases) {
        selectedBlendViewport = c.viewport;
        const NdcPoint p = PixelToEditNdc(c.px, c.py, kW, kH, c.cell);
        EXPECT_NEAR(p.x, c.x, 1e-5f) << c.viewport << " " << c.px << "," << c.py;
        EXPECT_NEAR(p.y, c.y, 1e-5f) << c.viewport << " " << c.px << "," << c.py;
    }
    g_app.blendCols = 0;  // treated as one column
    const NdcPoint p = CellPixelToNdc(1, 960, 810, kW, kH);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
}

TEST_F(EditTest, BlendEditorDragsInItsCellClampsAndUndoes) {
    BlendGroupOn();
    selectedBlendViewport = 1;
    std::vector<MapPoint>& vp = g_app.blendViewports[1].points;
    // Corner 0 of viewport 1 sits at the top-left of the right cell.
    // A press in the left cell grabs nothing.
    Run(Mouse(960 - 10, 10));
    EXPECT_EQ(g_app.draggedPoint, -1);
    Run(Idle());
    Run(Mouse(960 + 10, 10));
    ASSERT_EQ(g_app.draggedPoint, 0);
    Run(Mouse(960 + 10 + 48, 10 + 54));  // 0.1, -0.1 in the cell's units
    EXPECT_NEAR(vp[0].x, -0.9f, 1e-4f);
    EXPECT_NEAR(vp[0].y, 0.9f, 1e-4f);
    Run(Idle());
    EXPECT_EQ(g_saves, 1);
    Run(CtrlZ());
    EXPECT_EQ(vp[0].x, -1.0f);
    Run(Idle());

    // Arrows stop at 2.
    g_app.selectedPoint = 1;
    vp[1].x = 1.999f;
    EditInput right = Idle();
    right.right = true;
    for (int i = 0; i < 5; ++i) Run(right);
    EXPECT_EQ(vp[1].x, 2.0f);
    Run(Idle());
    EXPECT_EQ(g_saves, 3);

    // Nearest of two points within 30 px, not the first.
    selectedBlendViewport = -1;
    g_app.blendSetCorners = Square(0.5f);
    g_app.blendSetCorners[0] = {0.48f, 0.5f, 0, 0, 0};
    Run(Mouse(PxX(0.5f) - 2, PxY(0.5f)));
    EXPECT_EQ(g_app.draggedPoint, 1);
    Run(Idle());
}

// The blend editor also runs for the blend-source channel while the panel
// shows no blend page; its undo is the blend list it edited.
TEST_F(EditTest, BlendEditFromTheBlendSourceChannelUndoes) {
    BlendGroupOn();
    editingBlendGroup = false;
    g_app.selectedChannel = 0;
    Run(Mouse(PxX(1.0f) - 3, PxY(1.0f) + 3));
    ASSERT_EQ(g_app.draggedPoint, 1);
    Run(Mouse(PxX(1.0f) - 3 - 96, PxY(1.0f) + 3));
    Run(Idle());
    ASSERT_NEAR(g_app.blendSetCorners[1].x, 0.9f, 1e-4f);
    EXPECT_EQ(Ch(0).corners[1].x, 1.0f);  // the channel's own corners untouched
    Run(CtrlZ());
    EXPECT_EQ(g_app.blendSetCorners[1].x, 1.0f);
    Run(Idle());
    // Delete and insert on the blend list; keys need the blend output or the control window in front.
    EditInput ins = Idle(PxX(0.0f), PxY(1.0f) + 10);
    ins.p = true;
    ins.foreground = kOut1;
    Run(ins);
    Run(Idle());
    EXPECT_EQ(g_app.blendSetCorners.size(), 4u);
    ins.foreground = kControl;
    Run(ins);
    Run(Idle());
    ASSERT_EQ(g_app.blendSetCorners.size(), 5u);
    EXPECT_EQ(g_app.selectedPoint, 1);
    EditInput del = Idle();
    del.del = true;
    Run(del);
    Run(Idle());
    EXPECT_EQ(g_app.blendSetCorners.size(), 4u);
    EXPECT_EQ(EditWindow(), kOut0);
}


// ---------------------------------------------------------------------------
// A drag and the list under it

TEST_F(EditTest, DragGoesOnOnlyOnTheListItGrabbed) {
    std::vector<MapPoint> list = Square(0.5f);
    std::vector<MapPoint> other = Square(0.5f);
    const DragOrigin origin = DragOriginOf("ch:0:c", list, 0);
    struct Case {
        const char* what;
        void (*change)(std::vector<MapPoint>& list);
        const char* key;
        bool otherList;
        bool goesOn;
    };
    const Case cases[] = {
        {"nothing changed", [](std::vector<MapPoint>&) {}, "ch:0:c", false, true},
        {"a point moved", [](std::vector<MapPoint>& l) { l[2].x = 0.3f; }, "ch:0:c", false, true},
        {"a point added", [](std::vector<MapPoint>& l) { l.push_back({}); }, "ch:0:c", false, false},
        {"a point removed", [](std::vector<MapPoint>& l) { l.pop_back(); }, "ch:0:c", false, false},
        {"another key", [](std::vector<MapPoint>&) {}, "ch:1:c", false, false},
        {"another list under the key", [](std::vector<MapPoint>&) {}, "ch:0:c", true, false},
        {"the lists restructured", [](std::vector<MapPoint>&) { MarkPointListsRestructured(); }, "ch:0:c", false,
         false},
    };
    for (const Case& c : cases) {
        std::vector<MapPoint> changed = list;
        DragOrigin o = origin;
        o.list = &changed;
        o.generation = PointListsGeneration();
        c.change(changed);
        EXPECT_EQ(DragStillOnItsList(o, c.key, c.otherList ? &other : &changed), c.goesOn) << c.what;
    }
    EXPECT_FALSE(DragStillOnItsList(origin, "ch:0:c", nullptr));
}

void PhoneCommand(const char* name, int32_t index) {
    RemoteCommand cmd;
    cmd.name = name;
    cmd.index = index;
    HandleRemoteCommand(cmd, RemoteCommandSteps{});
}

// Whatever changes the dragged list or the edit target mid-drag ends the
// drag as a release would; the held button grabs nothing more until it is
// let go.
TEST_F(EditTest, AChangeOfTheDraggedListEndsTheDrag) {
    g_app.monitors.push_back({2, "3", 3840, 0, 5760, 1080, ""});
    Ch(1).outputReady = true;  // the phone may choose channel 1 too
    struct Case {
        const char* what;
        void (*change)(EditTest& t, EditInput held);
    };
    const Case cases[] = {
        {"Delete on the list", [](EditTest& t, EditInput held) { held.del = true; t.Run(held); }},
        {"P on the list", [](EditTest& t, EditInput held) { held.p = true; t.Run(held); }},
        {"the phone's apagar", [](EditTest&, EditInput) { PhoneCommand("apagar", 0); }},
        {"the phone's novo", [](EditTest&, EditInput) { PhoneCommand("novo", 0); }},
        {"the phone's alvo", [](EditTest&, EditInput) { PhoneCommand("alvo", 1); }},
        {"a double-click insertion", [](EditTest&, EditInput) { InsertCornerAtClick(g_app.channels[0], 960, PxY(0.5f) + 10, kW, kH); }},
        {"the mask put on the mapping", [](EditTest& t, EditInput) { t.Ch(0).maskOnMapping = true; }},
    };
    for (const Case& c : cases) {
        ResetEditState();
        ResetRemoteSelection();
        remoteBlendTarget = false;
        g_app.selectedChannel = 0;
        g_app.selectedPoint = 0;
        g_app.draggedPoint = -1;
        Ch(0).maskOnMapping = false;
        Ch(0).maskCustomized = false;
        Ch(0).corners = Square(0.5f);
        Ch(0).corners.push_back({0.0f, -0.8f, 0.5f, 1.0f, 0.0f});  // five points, so one can go
        Ch(0).maskCorners = Ch(0).corners;
        Ch(1).corners = Square(0.5f);
        g_saves = g_releases = 0;

        const int x = PxX(-0.5f) + 5, y = PxY(0.5f) + 5;
        Run(Mouse(x, y));
        Run(Mouse(x + 48, y));  // corner 0 of channel 0 dragged 0.05 to the right
        ASSERT_EQ(g_app.draggedPoint, 0) << c.what;
        c.change(*this, Mouse(x + 48, y));
        const std::vector<MapPoint> corners0 = Ch(0).corners, mask0 = Ch(0).maskCorners, corners1 = Ch(1).corners;

        EditInput moved = Mouse(x + 96, y + 54);
        moved.windowUnderCursor = g_app.selectedChannel == 1 ? kOut1 : kOut0;
        Run(moved);
        EXPECT_EQ(g_app.draggedPoint, -1) << c.what;
        EXPECT_EQ(g_releases, 1) << c.what;
        EXPECT_GE(g_saves, 1) << c.what << ": the moves so far are kept";
        for (const auto& [now, then] : {std::pair{&Ch(0).corners, &corners0}, std::pair{&Ch(0).maskCorners, &mask0},
                                        std::pair{&Ch(1).corners, &corners1}}) {
            EXPECT_EQ(now->size(), then->size()) << c.what;
            if (now->size() != then->size()) continue;
            for (size_t i = 0; i < now->size(); ++i) {
                EXPECT_EQ((*now)[i].x, (*then)[i].x) << c.what << " point " << i;
                EXPECT_EQ((*now)[i].y, (*then)[i].y) << c.what << " point " << i;
            }
        }
        Run(moved);
        EXPECT_EQ(g_app.draggedPoint, -1) << c.what << ": no grab while the button stays down";
        Run(Idle());
        EXPECT_EQ(g_releases, 1) << c.what;
    }
    // Let go, a new press grabs again.
    Run(Mouse(PxX(0.5f) - 5, PxY(0.5f) + 5));
    EXPECT_EQ(g_app.draggedPoint, 1);
}

// ---------------------------------------------------------------------------
// Undo and the mask that follows the outline

TEST_F(EditTest, UndoBringsAFollowingMaskBackWithTheCorners) {
    struct Case {
        const char* what;
        bool customised;
        bool phone;
    };
    const Case cases[] = {
        {"Ctrl+Z", false, false}, {"the phone's undo", false, true}, {"a customised mask stays", true, false}};
    for (const Case& c : cases) {
        ResetEditState();
        remoteBlendTarget = false;
        Ch(0).corners = Square(0.5f);
        Ch(0).maskCorners = c.customised ? Square(0.2f) : Ch(0).corners;
        Ch(0).maskCustomized = c.customised;
        const std::vector<MapPoint> mask = Ch(0).maskCorners;
        const int x = PxX(0.5f) - 5, y = PxY(-0.5f) - 5;
        Run(Mouse(x, y));
        Run(Mouse(x - 96, y));
        Run(Idle());
        ASSERT_NEAR(Ch(0).corners[2].x, 0.4f, 1e-4f) << c.what;
        if (c.phone) {
            RemoteCommand undo;
            undo.name = "undo";
            HandleRemoteCommand(undo, RemoteCommandSteps{});
        } else {
            Run(CtrlZ());
            Run(Idle());
        }
        ASSERT_EQ(Ch(0).corners[2].x, 0.5f) << c.what;
        ASSERT_EQ(Ch(0).maskCorners.size(), 4u) << c.what;
        for (size_t i = 0; i < 4; ++i) {
            const float expected = c.customised ? mask[i].x : Ch(0).corners[i].x;
            EXPECT_EQ(Ch(0).maskCorners[i].x, expected) << c.what << " point " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Which outputs let the mouse through

TEST_F(EditTest, OnlyTheEditedOutputTakesTheMouse) {
    g_app.blendSourceMonitor = 1;
    struct Case {
        const char* what;
        bool editMode;
        int32_t selected;
        bool groupOn;
        bool blendPage;
        bool through0, through1;
    };
    const Case cases[] = {
        {"outside edit mode", false, 0, false, false, true, true},
        {"channel 0 selected", true, 0, false, false, false, true},
        {"channel 1 selected", true, 1, false, false, true, false},
        {"a selection past the channels", true, 5, false, false, true, true},
        {"the blend page shown", true, 1, true, true, false, true},
        {"the blend-source channel selected", true, 0, true, false, false, true},
        {"the blend page outside edit mode", false, 1, true, true, true, true},
    };
    for (const Case& c : cases) {
        g_app.editMode = c.editMode;
        g_app.selectedChannel = c.selected;
        g_app.blendGroupEnabled = c.groupOn;
        editingBlendGroup = c.blendPage;
        EXPECT_EQ(OutputClickThrough(Ch(0)), c.through0) << c.what;
        EXPECT_EQ(OutputClickThrough(Ch(1)), c.through1) << c.what;
    }
    Channel windowless = NewChannel();
    EXPECT_TRUE(OutputClickThrough(windowless));
}

}  // namespace
