#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "remote/phone_commands.h"
#include "remote/state_document.h"
#include "render/blend_setup.h"
#include "ui/language.h"

namespace {

using nlohmann::json;

int g_saves = 0;
void CountSave() { ++g_saves; }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Source Mapped(int points) {
    Source s;
    s.mapOn = true;
    for (int i = 0; i < points; ++i) s.mapPts.push_back({0.1f * static_cast<float>(i), 0.5f, 0, 0, 0});
    return s;
}

RemoteCommand Cmd(const char* name, int32_t index = 0, float x = 0, float y = 0, float curve = 0, bool coarse = false) {
    RemoteCommand c;
    c.name = name;
    c.index = index;
    c.x = x;
    c.y = y;
    c.curve = curve;
    c.coarse = coarse;
    return c;
}

RemoteCommand Unfit(RemoteCommand c) {
    c.numbersFit = false;
    return c;
}

// Three monitors. Channel 0 shows monitor 1, channel 1 monitor 2, channel 2
// could not open its output (active, not ready), channel 3 is switched off.
// With the blend group on, monitor 2 is its output: channel 1 draws it.
struct PhoneTest : ::testing::Test {
    uint64_t now = 10000;

    void SetUp() override {
        g_app = AppState{};
        simProjector = false;
        editingBlendGroup = false;
        selectedChannelWindow = selectedBlendWindow = selectedBlendViewport = -1;
        ResetEditState();
        ResetRemoteSelection();
        SetLanguage(0);
        g_saves = 0;
        for (int m = 0; m < 3; ++m)
            g_app.monitors.push_back({m, std::to_string(m + 1), 1920 * m, 0, 1920 * (m + 1), 1080, ""});
        const int outputs[] = {1, 2, 1, 1};
        for (int i = 0; i < 4; ++i) {
            Channel ch = NewChannel();
            ch.outputMonitor = outputs[i];
            ch.outputReady = i < 2;
            ch.active = i != 3;
            g_app.channels.push_back(ch);
        }
        g_app.blendSourceMonitor = 2;
        g_app.blendCols = 2;
        g_app.blendRows = 1;
        SyncBlendArrays(false);
        g_app.blendSources = {Mapped(4), Mapped(2), Mapped(5)};  // W = {0, 2}
    }
    void TearDown() override {
        g_app = AppState{};
        simProjector = false;
        selectedChannelWindow = selectedBlendWindow = selectedBlendViewport = -1;
        ResetEditState();
        ResetRemoteSelection();
        SetLanguage(0);
    }

    Channel& Ch(size_t i) { return g_app.channels[i]; }
    void Run(const RemoteCommand& c, uint64_t stepMs = 100) {
        now += stepMs;
        RemoteCommandSteps steps;
        steps.save = CountSave;
        steps.nowMs = now;
        HandleRemoteCommand(c, steps);
    }
    json State() { return json::parse(BuildRemoteStateJson()); }
};

// ---------------------------------------------------------------------------
// Choosing what the phone edits

TEST_F(PhoneTest, TargetsFollowTheBlendGroupAndTheChannelsThatCanBeShown) {
    EXPECT_EQ(ListMappableChannels(), (std::vector<int32_t>{0, 1, 3}));
    g_app.blendGroupEnabled = true;
    EXPECT_EQ(ListMappableChannels(), (std::vector<int32_t>{0, 3}));  // channel 1 belongs to the group
    EXPECT_TRUE(IsBlendTargetActive());
    Ch(1).outputReady = false;  // the group's output is gone: nothing to edit there
    EXPECT_FALSE(IsBlendTargetActive());
    g_app.monitors.resize(1);
    EXPECT_TRUE(ListMappableChannels().empty());
    simProjector = true;
    EXPECT_EQ(ListMappableChannels(), (std::vector<int32_t>{0, 3}));
}

TEST_F(PhoneTest, AlvoPicksTheGroupOrAChannelAndIgnoresOtherIndices) {
    struct Case {
        bool groupOn;
        int32_t index;
        bool blendTarget;
        int32_t channel;
        const char* key;
    };
    const Case cases[] = {
        {true, 0, true, 0, "bset"},     {true, 1, false, 0, "ch:0:c"}, {true, 2, false, 3, "ch:3:c"},
        {true, 3, true, 0, "bset"},     {true, -1, true, 0, "bset"},   {true, INT_MIN, true, 0, "bset"},
        {true, INT_MAX, true, 0, "bset"}, {false, 0, false, 0, "ch:0:c"}, {false, 1, false, 1, "ch:1:c"},
        {false, 2, false, 3, "ch:3:c"}, {false, 3, false, 0, "ch:0:c"},
    };
    for (const Case& c : cases) {
        ResetRemoteSelection();
        g_app.selectedChannel = 0;
        g_app.selectedPoint = 2;
        g_app.blendGroupEnabled = c.groupOn;
        Run(Cmd("alvo", c.index));
        RemoteTargetPoints();
        EXPECT_EQ(remoteBlendTarget, c.blendTarget) << c.index;
        EXPECT_EQ(g_app.selectedChannel, c.channel) << c.index;
        EXPECT_EQ(RemoteEditTargetKey(), c.key) << c.index;
    }
    // From a channel back to the group; the point starts again at 0.
    g_app.blendGroupEnabled = true;
    Run(Cmd("alvo", 2));
    g_app.selectedPoint = 3;
    Run(Cmd("alvo", 0));
    EXPECT_TRUE(remoteBlendTarget);
    EXPECT_EQ(g_app.selectedPoint, 0);
}

TEST_F(PhoneTest, SubCyclesThroughTheSetTheViewportsAndTheMappedWindows) {
    g_app.blendGroupEnabled = true;
    struct Case {
        int32_t index;
        int32_t sub;
        int32_t blendWindow;
        const char* key;
        std::vector<MapPoint>* list;
    };
    // V = 2 viewports, then the mapped blend windows 0 and 2.
    const Case cases[] = {
        {1, 1, -1, "bvp:0", &g_app.blendViewports[0].points},
        {2, 2, -1, "bvp:1", &g_app.blendViewports[1].points},
        {3, 3, 0, "bwin:0", &g_app.blendSources[0].mapPts},
        {4, 4, 2, "bwin:2", &g_app.blendSources[2].mapPts},
        {5, 4, 2, "bwin:2", &g_app.blendSources[2].mapPts},  // past the end: ignored
        {-1, 4, 2, "bwin:2", &g_app.blendSources[2].mapPts},
        {0, 0, -1, "bset", &g_app.blendSetCorners},
    };
    for (const Case& c : cases) {
        g_app.selectedPoint = 1;
        Run(Cmd("sub", c.index));
        EXPECT_EQ(RemoteTargetPoints(), c.list) << c.index;
        EXPECT_EQ(remoteSub, c.sub) << c.index;
        EXPECT_EQ(selectedBlendWindow, c.blendWindow) << c.index;
        EXPECT_EQ(RemoteEditTargetKey(), c.key) << c.index;
    }
    // The panel shows the viewport the phone edits once the state is built
    // (right after every drain).
    Run(Cmd("sub", 1));
    EXPECT_EQ(State()["alvoBlend"], 0);
    // A window that stops being mapped takes its sub-target with it.
    Run(Cmd("sub", 4));
    g_app.blendSources[2].mapOn = false;
    EXPECT_EQ(RemoteTargetPoints(), &g_app.blendSetCorners);
    EXPECT_EQ(remoteSub, 0);
}

// The state document reads the phone's target after every drain, every turn:
// the operator's own choice of viewport or channel must stay until the phone
// acts again.
TEST_F(PhoneTest, ReadingThePhonesTargetLeavesThePanelsSelection) {
    g_app.blendGroupEnabled = true;
    Run(Cmd("sub", 1));
    EXPECT_EQ(selectedBlendViewport, 0) << "the phone's choice shows on the panel";
    for (const int32_t operatorChoice : {1, -1}) {
        selectedBlendViewport = operatorChoice;
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(State()["pontos"], 4);
            EXPECT_EQ(RemoteTargetPoints(), &g_app.blendViewports[0].points);
        }
        EXPECT_EQ(selectedBlendViewport, operatorChoice);
    }
    Run(Cmd("pos", 0, 0.25f, 0.5f));
    EXPECT_EQ(selectedBlendViewport, 0) << "the phone's edit brings its viewport back";
    EXPECT_EQ(g_app.blendViewports[0].points[0].x, 0.25f);

    // The phone on channel 0; the operator picks the group's own channel 1,
    // which the phone may not choose.
    Run(Cmd("alvo", 1));
    g_app.selectedChannel = 1;
    for (int turn = 0; turn < 3; ++turn) {
        const json state = State();
        EXPECT_EQ(state["alvo"], 1) << "still channel 0, after the group";
        EXPECT_EQ(state["x"], -1.0);
    }
    EXPECT_EQ(g_app.selectedChannel, 1);
    EXPECT_EQ(RemoteEditTargetKey(), "ch:0:c");
    Run(Cmd("pos", 0, 0.5f, 0.5f));
    EXPECT_EQ(g_app.selectedChannel, 0);
    EXPECT_EQ(Ch(0).corners[0].x, 0.5f);
    EXPECT_EQ(Ch(1).corners[0].x, -1.0f);
}

TEST_F(PhoneTest, SubOnAChannelPicksItsMappedWindows) {
    Ch(0).sources = {Source{}, Mapped(4), Mapped(3), Mapped(6)};  // Wc = {1, 3}
    const struct {
        int32_t index;
        int32_t window;
        const char* key;
    } cases[] = {{1, 1, "ch:0:w1"}, {2, 3, "ch:0:w3"}, {3, 3, "ch:0:w3"}, {-5, 3, "ch:0:w3"}, {0, -1, "ch:0:c"}};
    for (const auto& c : cases) {
        g_app.selectedPoint = 2;
        Run(Cmd("sub", c.index));
        EXPECT_EQ(selectedChannelWindow, c.window) << c.index;
        EXPECT_EQ(RemoteEditTargetKey(), c.key) << c.index;
        EXPECT_EQ(g_app.selectedPoint, 0) << c.index;  // also when the index is ignored
    }
}

TEST_F(PhoneTest, SelKeepsThePointInsideTheList) {
    for (const auto& [index, selected] : std::vector<std::pair<int32_t, int32_t>>{{3, 3}, {4, 3}, {-1, 3}, {0, 0}}) {
        Run(Cmd("sel", index));
        EXPECT_EQ(g_app.selectedPoint, selected) << index;
    }
    g_app.selectedPoint = 9;  // left over from a longer list
    Run(Cmd("curva", 0, 0, 0, 0.5f));
    EXPECT_EQ(Ch(0).corners[0].c, 0.5f);
}

// ---------------------------------------------------------------------------
// Point edits

TEST_F(PhoneTest, MovePosAndCurveAndTheirLimits) {
    struct Case {
        RemoteCommand cmd;
        float x, y, c;  // the selected point after it, from (-1, 1, 0)
    };
    const Case cases[] = {
        {Cmd("mover", 0, 1, 0), -0.998f, 1.0f, 0.0f},
        {Cmd("mover", 0, -1, 1, 0, true), -1.01f, 1.01f, 0.0f},
        {Cmd("mover", 0, 1e30f, -1e30f, 0, true), -0.99f, 0.99f, 0.0f},  // a direction, at most one step
        {Cmd("pos", 0, 0.25f, -0.5f), 0.25f, -0.5f, 0.0f},
        {Cmd("pos", 0, 1e30f, -3.0f), 2.0f, -2.0f, 0.0f},  // the drag editor's limits
        {Cmd("curva", 0, 0, 0, 0.3f), -1.0f, 1.0f, 0.3f},
        {Cmd("curva", 0, 0, 0, 3.0f), -1.0f, 1.0f, 1.0f},
        {Cmd("curva", 0, 0, 0, -2.0f), -1.0f, 1.0f, -1.0f},
        // Not finite: refused whole.
        {Cmd("mover", 0, kNaN, 1), -1.0f, 1.0f, 0.0f},
        {Cmd("pos", 0, 0.5f, kInf), -1.0f, 1.0f, 0.0f},
        {Cmd("pos", 0, -kInf, 0.5f), -1.0f, 1.0f, 0.0f},
        {Cmd("curva", 0, 0, 0, kNaN), -1.0f, 1.0f, 0.0f},
        {Cmd("sel", 2, kNaN, 0), -1.0f, 1.0f, 0.0f},
        // A number its field could not hold: refused whole as well.
        {Unfit(Cmd("pos", 0, 0.5f, 0.1f)), -1.0f, 1.0f, 0.0f},
        {Unfit(Cmd("curva", 0, 0, 0, 0.5f)), -1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Ch(0).corners = DefaultQuad();
        g_app.selectedPoint = 0;
        g_app.editMode = false;
        ResetEditState();
        Run(c.cmd, 1000);
        const MapPoint& p = Ch(0).corners[0];
        EXPECT_NEAR(p.x, c.x, 1e-6f) << c.cmd.name << " " << c.cmd.x;
        EXPECT_NEAR(p.y, c.y, 1e-6f) << c.cmd.name << " " << c.cmd.x;
        EXPECT_NEAR(p.c, c.c, 1e-6f) << c.cmd.name << " " << c.cmd.curve;
        const bool moved =
            c.cmd.numbersFit && std::isfinite(c.cmd.x) && std::isfinite(c.cmd.y) && std::isfinite(c.cmd.curve);
        EXPECT_EQ(g_app.editMode, moved && c.cmd.name != "curva") << c.cmd.name;
        EXPECT_EQ(g_undo.undoValid, moved && c.cmd.name != "sel") << c.cmd.name;  // a refused edit takes no snapshot
        EXPECT_EQ(g_app.selectedPoint, 0);
    }
    EXPECT_EQ(g_saves, 8);  // each accepted edit, a second after the last, is written at once
    EXPECT_EQ(Ch(0).maskCorners.size(), 0u);  // and leave the mask as it is
}

TEST_F(PhoneTest, AddAndDeleteKeepTheOutlineUsable) {
    std::vector<MapPoint>& c = Ch(0).corners;
    g_app.selectedPoint = 3;
    Run(Cmd("novo"));
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(g_app.selectedPoint, 4);
    EXPECT_FLOAT_EQ(c[4].x, -1.0f);  // between the last point (-1, -1) and the first (-1, 1)
    EXPECT_FLOAT_EQ(c[4].y, 0.0f);
    EXPECT_FLOAT_EQ(c[4].u, 0.0f);
    EXPECT_FLOAT_EQ(c[4].v, 0.5f);
    g_app.selectedPoint = 0;
    c[0].c = 0.7f;
    Run(Cmd("novo"));
    EXPECT_EQ(g_app.selectedPoint, 1);
    EXPECT_FLOAT_EQ(c[1].x, 0.0f);
    EXPECT_FLOAT_EQ(c[1].y, 1.0f);
    EXPECT_EQ(c[1].c, 0.0f);

    g_app.selectedPoint = 5;  // the last of six
    Run(Cmd("apagar"));
    Run(Cmd("apagar"));
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(g_app.selectedPoint, 3);
    Run(Cmd("apagar"));
    EXPECT_EQ(c.size(), 4u);

    // A mask shown but not drawn yet has no point to touch.
    Ch(0).maskOnMapping = true;
    for (const char* name : {"mover", "pos", "curva", "novo", "apagar", "sel"}) Run(Cmd(name, 0, 1, 1, 1));
    EXPECT_TRUE(Ch(0).maskCorners.empty());
    Ch(0).maskCorners = {MapPoint{}};
    Run(Cmd("novo"));
    EXPECT_EQ(Ch(0).maskCorners.size(), 1u);
}

// ---------------------------------------------------------------------------
// Undo through the shared slot

TEST_F(PhoneTest, AHeldPadIsOneUndoStepAndASecondUndoRedoes) {
    const MapPoint start = Ch(0).corners[0];
    for (int i = 0; i < 29; ++i) Run(Cmd("mover", 0, 1, 0), 70);  // two seconds at 70 ms
    const MapPoint moved = Ch(0).corners[0];
    EXPECT_NEAR(moved.x, start.x + 29 * kRemoteFineStep, 1e-5f);
    EXPECT_TRUE(State()["undo"].get<bool>());
    Run(Cmd("undo"));
    EXPECT_EQ(Ch(0).corners[0].x, start.x);
    Run(Cmd("undo"));
    EXPECT_EQ(Ch(0).corners[0].x, moved.x);
    // Two seconds of repeats are written every 250 ms; the undos within the
    // interval wait for the loop's flush.
    EXPECT_EQ(g_saves, 8);
    EXPECT_TRUE(RemoteSavePending());
}

TEST_F(PhoneTest, PausesAndOtherCommandsStartANewUndoStep) {
    const float x0 = Ch(0).corners[0].x;
    Run(Cmd("mover", 0, 1, 0));
    const float x1 = Ch(0).corners[0].x;
    Run(Cmd("mover", 0, 1, 0), kRemoteRepeatMs);  // the pause makes a new snapshot
    Run(Cmd("undo"));
    EXPECT_EQ(Ch(0).corners[0].x, x1);

    // A curve drag after a move is its own step, even within 900 ms.
    Ch(0).corners[0].x = x0;
    Run(Cmd("mover", 0, 1, 0), 1000);
    Run(Cmd("curva", 0, 0, 0, 0.4f), 50);
    Run(Cmd("curva", 0, 0, 0, 0.6f), 50);
    Run(Cmd("undo"));
    EXPECT_EQ(Ch(0).corners[0].c, 0.0f);
    EXPECT_EQ(Ch(0).corners[0].x, x1);

    // Each "novo" is a step of its own, even in quick succession.
    Run(Cmd("novo"), 10);
    Run(Cmd("novo"), 10);
    ASSERT_EQ(Ch(0).corners.size(), 6u);
    Run(Cmd("undo"), 10);
    EXPECT_EQ(Ch(0).corners.size(), 5u);
}

TEST_F(PhoneTest, UndoOnlyTouchesTheListItWasTakenFor) {
    g_app.blendGroupEnabled = true;
    Run(Cmd("sub", 1));
    Run(Cmd("mover", 0, 0, 1, 0, true));
    const float moved = g_app.blendViewports[0].points[0].y;
    Run(Cmd("sub", 2));  // another viewport: its key differs
    EXPECT_FALSE(State()["undo"].get<bool>());
    Run(Cmd("undo"));
    EXPECT_EQ(g_saves, 1);  // the move's; the refused undo writes nothing
    EXPECT_EQ(g_app.blendViewports[0].points[0].y, moved);
    Run(Cmd("sub", 1));
    Run(Cmd("undo"));
    EXPECT_EQ(g_app.blendViewports[0].points[0].y, 1.0f);
    EXPECT_EQ(g_saves, 2);
}

// ---------------------------------------------------------------------------
// The grid switch

TEST_F(PhoneTest, GridFollowsThePhonesOwnFlagAndSaves) {
    Ch(0).showGrid = true;
    Run(Cmd("gradil"), 1000);  // the phone's flag starts off: the first toggle turns it on
    EXPECT_TRUE(remoteShowGrid);
    EXPECT_TRUE(Ch(0).showGrid);
    Run(Cmd("gradil"), 1000);
    EXPECT_FALSE(remoteShowGrid);
    EXPECT_FALSE(Ch(0).showGrid);
    EXPECT_EQ(g_saves, 2);

    g_app.blendGroupEnabled = true;
    Run(Cmd("gradil"), 1000);
    EXPECT_TRUE(g_app.blendShowGrid);
    EXPECT_FALSE(Ch(0).showGrid);
    EXPECT_EQ(g_saves, 3);
    EXPECT_TRUE(State()["gradil"].get<bool>());
}

// A coded client that sends edits as fast as it can writes the file at most
// once per 250 ms, like a held panel control; what waits is written by the
// loop's flush once due, so no edit is lost.
TEST_F(PhoneTest, SavesAreThrottledAndThePendingOneIsFlushed) {
    for (const char* name : {"gradil", "undo", "mover", "pos", "curva", "novo", "apagar"}) {
        g_saves = 0;
        Run(Cmd("mover", 0, 1, 0), 1000);  // something for "undo" to swap
        const uint64_t first = now;
        for (int i = 0; i < 20; ++i) Run(Cmd(name, 0, 0.5f, 0.5f, 0.5f), 10);
        EXPECT_EQ(g_saves, 1) << name;
        EXPECT_TRUE(RemoteSavePending()) << name;
        RemoteCommandSteps steps;
        steps.save = CountSave;
        steps.nowMs = first + 240;
        EXPECT_FALSE(FlushRemoteSave(steps)) << name;
        steps.nowMs = first + 251;
        EXPECT_TRUE(FlushRemoteSave(steps)) << name;
        EXPECT_EQ(g_saves, 2) << name;
        EXPECT_FALSE(FlushRemoteSave(steps)) << name;
        EXPECT_FALSE(RemoteSavePending()) << name;
        now = steps.nowMs;
    }
    // Selections are not settings: nothing to write.
    const int saves = g_saves;
    Run(Cmd("sel", 1), 1000);
    Run(Cmd("alvo", 0), 1000);
    EXPECT_FALSE(RemoteSavePending());
    EXPECT_EQ(g_saves, saves);
}

// "novo" stops at the size of the mesh the renderer builds from the list.
TEST_F(PhoneTest, NewPointsStopAtTheRenderersMesh) {
    std::vector<MapPoint>& c = Ch(0).corners;
    c.resize(kRemoteMaxPoints - 1, MapPoint{0.1f, 0.2f, 0.5f, 0.5f, 0});
    g_app.selectedPoint = 0;
    Run(Cmd("novo"));
    EXPECT_EQ(c.size(), kRemoteMaxPoints);
    for (int i = 0; i < 3; ++i) Run(Cmd("novo"));
    EXPECT_EQ(c.size(), kRemoteMaxPoints);
    Run(Cmd("apagar"));
    EXPECT_EQ(c.size(), kRemoteMaxPoints - 1);
}

TEST_F(PhoneTest, WithoutATargetEveryCommandIsIgnored) {
    g_app.monitors.resize(1);
    const std::vector<MapPoint> before = Ch(0).corners;
    for (const char* name : {"alvo", "sub", "sel", "mover", "pos", "curva", "novo", "apagar", "undo", "gradil", "x"})
        Run(Cmd(name, 1, 1, 1, 1));
    EXPECT_FALSE(remoteShowGrid);
    EXPECT_EQ(g_saves, 0);
    EXPECT_FALSE(g_undo.undoValid);
    EXPECT_EQ(Ch(0).corners.size(), before.size());
    EXPECT_EQ(Ch(0).corners[0].x, before[0].x);
}

// ---------------------------------------------------------------------------
// The state document

TEST_F(PhoneTest, StateDocumentMembersInOrder) {
    g_app.blendGroupEnabled = true;
    Run(Cmd("alvo", 1));  // channel 0
    Run(Cmd("sel", 2));
    Run(Cmd("pos", 0, 0.123456f, -0.5f));
    Run(Cmd("curva", 0, 0, 0, -0.25f));
    const std::string text = BuildRemoteStateJson();
    EXPECT_EQ(text,
              "{\"nome\":\"Ostrel Dareda\",\"motivo\":\"\",\"alvo\":1,"
              "\"alvos\":[\"Blending\",\"Channel 1\",\"Channel 4\"],"
              "\"sub\":0,\"subs\":[],\"pontos\":4,\"ponto\":2,\"x\":0.12346,\"y\":-0.50000,\"curva\":-0.25000,"
              "\"gradil\":false,\"undo\":true,\"modoBlend\":true,\"blendLigado\":true,\"surroundIdx\":1,"
              "\"canaisTotal\":4,\"canaisVisiveis\":2,\"viewports\":2,\"alvoBlend\":-1}");

    SetLanguage(5);
    EXPECT_EQ(State()["alvos"][2], "Канал 4");
}

TEST_F(PhoneTest, StateShowsTheBlendGroupsPartsAndTheChannelsWindows) {
    g_app.blendGroupEnabled = true;
    Run(Cmd("alvo", 0));
    Run(Cmd("sub", 4));  // V + 2: the second mapped blend window, source 2
    json s = State();
    EXPECT_EQ(s["alvo"], 0);
    EXPECT_EQ(s["subs"], json::parse(R"(["CONJUNTO","P1","P2","Janela 1","Janela 3"])"));
    EXPECT_EQ(s["sub"], 4);
    EXPECT_EQ(s["pontos"], 5);
    EXPECT_EQ(s["y"], 0.5);

    // The group goes off while the phone edits it: channels only, the
    // selected one shown.
    g_app.selectedChannel = 3;
    g_app.blendGroupEnabled = false;
    Ch(3).sources = {Mapped(4), Source{}, Mapped(4)};
    selectedChannelWindow = 2;
    s = State();
    EXPECT_FALSE(remoteBlendTarget);
    EXPECT_EQ(s["alvos"], json::parse(R"(["Channel 1","Channel 2","Channel 4"])"));
    EXPECT_EQ(s["alvo"], 2);
    EXPECT_EQ(s["subs"], json::parse(R"(["Canal","Janela 1","Janela 3"])"));
    EXPECT_EQ(s["sub"], 2);
    EXPECT_EQ(s["modoBlend"], false);
}

TEST_F(PhoneTest, StateGivesTheReasonWhenNothingCanBeEdited) {
    struct Case {
        const char* what;
        int monitors;
        bool groupOn;
        const char* start;  // of "motivo"
    };
    const Case cases[] = {
        {"one screen", 1, false, "Nenhuma tela ligada para mapear."},
        {"group without its output", 3, true, "O blending esta ligado, mas a tela escolhida"},
        {"no channel ready", 3, false, "Nenhum canal ativo para mapear no momento."},
    };
    for (const Case& c : cases) {
        g_app.monitors.resize(static_cast<size_t>(c.monitors));
        g_app.blendGroupEnabled = c.groupOn;
        for (Channel& ch : g_app.channels) ch.outputReady = false;
        Ch(3).active = true;
        const json s = State();
        EXPECT_TRUE(s["alvos"].empty()) << c.what;
        EXPECT_EQ(s["pontos"], 0) << c.what;
        EXPECT_EQ(s["x"], 0.0) << c.what;
        EXPECT_EQ(s["motivo"].get<std::string>().rfind(c.start, 0), 0u) << c.what;
    }
}

TEST_F(PhoneTest, StateTextsAreEscapedAndNumbersAlwaysValid) {
    const struct {
        std::string text;
        const char* quoted;
    } cases[] = {
        {"Sala \"A\"", R"("Sala \"A\"")"},
        {"C:\\tela\\2", R"("C:\\tela\\2")"},
        {std::string("a\nb\tc\x01", 6) + std::string(1, '\0'), R"("a\nb\tc\u0001\u0000")"},
        {"Projeção Канал", "\"Projeção Канал\""},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonQuoted(c.text), c.quoted);
    const struct {
        double value;
        const char* text;
    } numbers[] = {
        {0.0, "0.00000"},   {-1.0, "-1.00000"},     {0.123456, "0.12346"}, {1e20, "100000000000000000000.00000"},
        {std::nan(""), "0.00000"}, {-HUGE_VAL, "0.00000"},
    };
    for (const auto& n : numbers) EXPECT_EQ(JsonFixed5(n.value), n.text) << n.value;

    // Names the operator typed never reach the document, and a point that
    // came in broken from elsewhere still gives a document the phone can read.
    Ch(0).sources = {Mapped(4)};
    Ch(0).sources[0].name = "\"}\\";
    g_app.monitors[1].label = "\"\n";
    Ch(0).corners[0].x = kNaN;
    Ch(0).corners[0].y = kInf;
    for (UiLanguage language = 0; language < kUiLanguageCount; ++language) {
        SetLanguage(language);
        const json s = State();
        EXPECT_EQ(s["x"], 0.0);
        EXPECT_EQ(s["subs"][1], "Janela 1");
    }
}

}  // namespace
