// The Monitoring, Mapping and Blending tabs in headless panel frames: clicks
// and typing through ImGuiIO, then the records, the saves and the window
// requests the tabs made.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "render/blend_setup.h"
#include "settings/log.h"
#include "settings/records.h"
#include "tests/native/panel_harness.h"
#include "ui/language.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"
#include "ui/tab_rules.h"
#include "ui/widgets.h"

namespace {

int g_saves = 0;
void CountSave() { ++g_saves; }
std::vector<std::string> g_logLines;
void KeepLine(const std::string& line) { g_logLines.push_back(line); }

void* const kWindow0 = reinterpret_cast<void*>(0x100);
void* const kWindow1 = reinterpret_cast<void*>(0x200);

std::string Keyed(const char* key, const char* id) { return std::string(Tr(key)) + id; }

// What the tabs asked of the Windows side.
struct SeamCalls {
    std::vector<std::string> calls;
    bool exclusionSupported = true;
};

class TabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLanguage(0);
        SetLogSink(&KeepLine, nullptr);
        g_logLines.clear();
        g_app = AppState{};
        g_monitoringTab = MonitoringTabState{};
        g_mappingTab = MappingTabState{};
        g_blendingTab = BlendingTabState{};
        editingBlendGroup = false;
        selectedChannelWindow = selectedBlendWindow = selectedBlendViewport = -1;
        ResetEditState();
        g_saves = 0;
        SetPanelSaveFunction(&CountSave);

        g_app.monitors = {{0, "1 - Office (Principal)", 0, 0, 1920, 1080, "Office"},
                          {1, "2 - Projector A", 1920, 0, 3840, 1080, "Projector A"}};
        g_app.primaryMonitor = 0;
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.outputWindow = kWindow0;
        g_app.channels.push_back(ch);

        PanelSeams& s = g_panelSeams;
        s = PanelSeams{};
        s.captureExclusionSupported = [this] { return seams.exclusionSupported; };
        s.hideOutputWindow = [this](Channel& c) { seams.calls.push_back("hide " + std::to_string(c.id)); };
        s.showOutputWindow = [this](Channel& c) { seams.calls.push_back("show " + std::to_string(c.id)); };
        s.setProjectionWindowsClickThrough = [this](bool on) { seams.calls.push_back(on ? "all through" : "?"); };
        s.hideControlWindow = [this] { seams.calls.push_back("hide panel"); };
        s.setStartWithWindows = [this](bool on) { seams.calls.push_back(on ? "startup on" : "startup off"); };
        s.logEvent = [this](const char* e, const char* v) { seams.calls.push_back(std::string(e) + "=" + v); };
    }
    void TearDown() override {
        SetPanelSaveFunction(nullptr);
        SetLogSink(nullptr, nullptr);
        g_panelSeams = PanelSeams{};
        g_app = AppState{};
        editingBlendGroup = false;
        selectedChannelWindow = selectedBlendWindow = selectedBlendViewport = -1;
        ResetEditState();
    }

    void AddProjector(const char* label, const char* name) {
        const int32_t k = static_cast<int32_t>(g_app.monitors.size());
        g_app.monitors.push_back({k, label, 1920 * k, 0, 1920 * (k + 1), 1080, name});
    }
    Channel& Ch(size_t i) { return g_app.channels[i]; }
    void Show(void (*tab)()) {
        h.SetDraw(PanelHarness::InWindow([tab] {
            tab();
            FlushPanelSaves();
        }));
    }
    // Opens the combo and clicks one of its items.
    bool Choose(const std::string& combo, const std::string& item) {
        if (!h.Click(combo)) return false;
        h.Frame();  // the popup sizes itself in its first frame
        return h.Click(item);
    }

    SeamCalls seams;
    PanelHarness h{ImVec2(480, 1400)};
};

// ---------------------------------------------------------------------------
// Monitoring

TEST_F(TabsTest, MonitoringChoosesCaptureAndOutputMonitors) {
    AddProjector("3 - Projector B", "Projector B");
    Ch(0).sources.clear();
    Show(DrawMonitoringTab);
    const std::string capture = Keyed("capture", "###capcombo");
    const std::string output = Keyed("output", "###outcombo");

    ASSERT_TRUE(Choose(capture, "3 - Projector B"));
    EXPECT_EQ(Ch(0).captureMonitor, 2);
    ASSERT_FALSE(Ch(0).sources.empty()) << "the tab gives the channel its screen source";
    EXPECT_EQ(Ch(0).sources[0].monitor, 2) << "the screen source follows the capture";
    EXPECT_EQ(g_saves, 1);

    ASSERT_TRUE(Choose(output, "--- Desativar ---"));
    EXPECT_FALSE(Ch(0).active);
    EXPECT_FALSE(Ch(0).outputReady);
    EXPECT_EQ(seams.calls, std::vector<std::string>{"hide 1"});
    EXPECT_EQ(g_saves, 2);
    h.Frame();
    EXPECT_NE(h.Text().find("--- Desativar ---"), std::string::npos) << "the output combo shows item 0";

    // The primary monitor as output: allowed on purpose, so the output opens.
    seams.calls.clear();
    ASSERT_TRUE(Choose(output, "1 - Office (Principal)"));
    EXPECT_TRUE(Ch(0).active);
    EXPECT_EQ(Ch(0).outputMonitor, 0);
    EXPECT_TRUE(Ch(0).allowPrimaryOutput);
    EXPECT_TRUE(Ch(0).outputReady);
    EXPECT_EQ(seams.calls, std::vector<std::string>{"show 1"});
    EXPECT_EQ(g_saves, 3);

    ASSERT_TRUE(Choose(output, "2 - Projector A"));
    EXPECT_EQ(Ch(0).outputMonitor, 1);
    EXPECT_FALSE(Ch(0).allowPrimaryOutput);
    EXPECT_EQ(g_saves, 4);
    EXPECT_TRUE(h.DuplicateIds().empty());
}

TEST_F(TabsTest, SameScreenChoiceIsRefusedWhereWindowsCannotHideFromCapture) {
    seams.exclusionSupported = false;
    Show(DrawMonitoringTab);
    const char* warning = Tr("cap_eq_out_old_win");

    ASSERT_TRUE(Choose(Keyed("capture", "###capcombo"), "2 - Projector A"));
    EXPECT_EQ(Ch(0).captureMonitor, 0) << "capturing the channel's own output is refused";
    ASSERT_TRUE(Choose(Keyed("output", "###outcombo"), "1 - Office (Principal)"));
    EXPECT_EQ(Ch(0).outputMonitor, 1) << "and so is the reverse";
    EXPECT_EQ(g_saves, 0);
    EXPECT_NE(h.Text().find(warning), std::string::npos);

    h.Frames(kSameScreenWarningFrames);
    EXPECT_EQ(h.Text().find(warning), std::string::npos) << "the warning lasts 240 frames";

    // A stored configuration that has both equal warns in every frame.
    Ch(0).captureMonitor = 1;
    h.Frames(3);
    EXPECT_NE(h.Text().find(warning), std::string::npos);
}

TEST_F(TabsTest, MonitoringChannelTabsFollowTheSelection) {
    Show(DrawMonitoringTab);
    Channel second = NewChannel();
    second.captureMonitor = 0;
    second.outputMonitor = 2;
    second.outputWindow = kWindow1;
    second.active = false;
    g_app.channels.push_back(second);
    h.Frame();
    for (const RecordedItem& item : h.Items())
        EXPECT_EQ(item.label.find("###chtab"), std::string::npos) << "two monitors: no channel tabs";

    AddProjector("3 - Projector B", "Projector B");
    h.Frames(2);  // a new tab is laid out in the frame after its first
    const std::string tab1 = std::string(Tr("channel")) + " 2 (Projector B)" + Tr("disabled_paren") + "###chtab1";
    ASSERT_NE(h.Find(tab1), nullptr);
    ASSERT_TRUE(h.Click(tab1));
    EXPECT_EQ(g_app.selectedChannel, 1);

    // A selection made elsewhere (the Mapping tab, the phone) moves the bar.
    g_app.selectedChannel = 0;
    h.Frames(2);
    EXPECT_EQ(g_app.selectedChannel, 0);
    EXPECT_EQ(g_monitoringTab.lastMonitoringTab, 0);
}

TEST_F(TabsTest, StartWithWindowsSwitch) {
    Show(DrawMonitoringTab);
    ASSERT_TRUE(h.Click(Keyed("start_with_windows", "###startwin")));
    EXPECT_TRUE(g_app.startWithWindows);
    EXPECT_EQ(seams.calls, std::vector<std::string>{"startup on"});
    EXPECT_EQ(g_saves, 1);
}

TEST_F(TabsTest, WithNoChannelOnlyTheStartSwitchIsDrawn) {
    g_app.channels.clear();
    Show(DrawMonitoringTab);
    h.Frame();
    std::vector<std::string> drawn;
    for (const RecordedItem& item : h.Items())
        if (item.window == "Panel" && item.label != "Panel") drawn.push_back(item.label);
    EXPECT_EQ(drawn, std::vector<std::string>{Keyed("start_with_windows", "###startwin")});
}

// ---------------------------------------------------------------------------
// Mapping

TEST_F(TabsTest, GridAndMaskSwitches) {
    Show(DrawMappingTab);
    ASSERT_TRUE(h.Click(Keyed("show_grid", "###showgrid")));
    EXPECT_TRUE(Ch(0).showGrid);
    EXPECT_EQ(g_saves, 1);

    // The mask on the mapping starts as a copy of the outline when it is
    // still the default quad.
    Ch(0).corners[0].x = -0.7f;
    Ch(0).maskCorners = DefaultQuad();
    Ch(0).maskMode = true;
    ASSERT_TRUE(h.Click(Keyed("mask_on_mapping", "###maskmap")));
    EXPECT_TRUE(Ch(0).maskOnMapping);
    EXPECT_FALSE(Ch(0).maskMode);
    EXPECT_FLOAT_EQ(Ch(0).maskCorners[0].x, -0.7f);
    EXPECT_EQ(g_saves, 2);
    h.Frame();
    EXPECT_NE(h.Find("M1"), nullptr) << "the rows now edit the mask";

    ASSERT_TRUE(h.Click(Keyed("mask_mode", "###maskmode")));
    EXPECT_TRUE(Ch(0).maskMode);
    EXPECT_FALSE(Ch(0).maskOnMapping);
    EXPECT_EQ(g_saves, 3);
}

TEST_F(TabsTest, MaskOnMappingKeepsAnEditedMask) {
    std::vector<MapPoint> six(6);
    for (int i = 0; i < 6; ++i) six[static_cast<size_t>(i)].x = 0.1f * static_cast<float>(i);
    Ch(0).corners = six;
    std::vector<MapPoint> mask = six;
    mask[2].y = 0.4f;
    Ch(0).maskCorners = mask;
    Ch(0).maskOnMapping = true;
    MaskOnMappingFlipped(Ch(0));
    EXPECT_FLOAT_EQ(Ch(0).maskCorners[2].y, 0.4f);
}

TEST_F(TabsTest, TypingAPointMovesTheMaskUntilItIsCustomised) {
    Show(DrawMappingTab);
    h.Frame();
    EXPECT_TRUE(h.DuplicateIds().empty()) << "every row has its own identity";

    ASSERT_TRUE(h.Type("X", "0.25", 1));
    EXPECT_FLOAT_EQ(Ch(0).corners[1].x, 0.25f);
    ASSERT_EQ(Ch(0).maskCorners.size(), 4u);
    EXPECT_FLOAT_EQ(Ch(0).maskCorners[1].x, 0.25f) << "an untouched mask follows the outline";
    EXPECT_EQ(g_app.selectedPoint, 1);
    EXPECT_GE(g_saves, 1);

    const float before = Ch(0).corners[2].y;
    ASSERT_TRUE(h.Type("Y", "1e39", 2));
    EXPECT_FLOAT_EQ(Ch(0).corners[2].y, before) << "a value that is not finite is refused";

    // On the mask the typed point marks the mask customised.
    Ch(0).maskOnMapping = true;
    ASSERT_TRUE(h.Type("X", "0.5", 0));
    EXPECT_FLOAT_EQ(Ch(0).maskCorners[0].x, 0.5f);
    EXPECT_TRUE(Ch(0).maskCustomized);
    EXPECT_FLOAT_EQ(Ch(0).corners[0].x, -1.0f);
}

TEST_F(TabsTest, CurveValuesNearZeroAreStraight) {
    Show(DrawMappingTab);
    ASSERT_TRUE(h.Type("###curva", "0.03", 0, true));
    EXPECT_EQ(Ch(0).corners[0].c, 0.0f);
    ASSERT_TRUE(h.Type("###curva", "-0.05", 0, true));
    EXPECT_FLOAT_EQ(Ch(0).corners[0].c, -0.05f);
    ASSERT_TRUE(h.Type("###curva", "7", 1, true));
    EXPECT_FLOAT_EQ(Ch(0).corners[1].c, 1.0f) << "a typed curve is clamped";
}

TEST_F(TabsTest, UndoFromThePanelTakesBackATypedValueAndRedoes) {
    Show(DrawMappingTab);
    h.Frame();
    ASSERT_NE(h.Find("Desfazer (Ctrl+Z)"), nullptr);
    EXPECT_FALSE(CanUndo());

    ASSERT_TRUE(h.Type("X", "0.3", 0));
    ASSERT_FLOAT_EQ(Ch(0).corners[0].x, 0.3f);
    ASSERT_TRUE(CanUndo());
    const int saves = g_saves;
    ASSERT_TRUE(h.Click("Desfazer (Ctrl+Z)"));
    EXPECT_FLOAT_EQ(Ch(0).corners[0].x, -1.0f);
    EXPECT_EQ(g_saves, saves + 1);
    ASSERT_TRUE(h.Click("Desfazer (Ctrl+Z)"));
    EXPECT_FLOAT_EQ(Ch(0).corners[0].x, 0.3f) << "a second click redoes";

    // An undo taken on another list is not offered here.
    MarkPointListsRestructured();
    h.Frames(2);
    ASSERT_TRUE(h.Click("Desfazer (Ctrl+Z)"));
    EXPECT_FLOAT_EQ(Ch(0).corners[0].x, 0.3f);
}

TEST_F(TabsTest, UndoAfterAClickOnTheCurveSliderRestoresTheCurveBeforeIt) {
    Show(DrawMappingTab);
    const RecordedItem* slider = nullptr;
    h.Frame();
    ASSERT_NE(slider = h.Find("###curva", 2), nullptr);
    // Three quarters along the slider: the press itself sets the curve.
    h.Click(ImVec2(slider->rect.Min.x + slider->rect.GetWidth() * 0.75f,
                   (slider->rect.Min.y + slider->rect.Max.y) * 0.5f));
    ASSERT_GT(Ch(0).corners[2].c, 0.3f);
    EXPECT_EQ(g_app.selectedPoint, 2);
    ASSERT_TRUE(h.Click("Desfazer (Ctrl+Z)"));
    EXPECT_EQ(Ch(0).corners[2].c, 0.0f);
}

TEST_F(TabsTest, CircleCurvesOfASquare) {
    std::vector<MapPoint> square = DefaultQuad();
    ASSERT_TRUE(MakeCircle(&square));
    for (const MapPoint& p : square) EXPECT_NEAR(p.c, 2.0f * (std::sqrt(2.0f) - 1.0f), 1e-5f);
    std::vector<MapPoint> five(5);
    EXPECT_FALSE(MakeCircle(&five));
    EXPECT_FALSE(MakeCircle(nullptr));
}

// The circle tool curves the list the rows show, whatever the phone edits,
// and its undo takes exactly that back.
TEST_F(TabsTest, CircleButtonCurvesTheShownListAndUndoes) {
    const float circle = 2.0f * (std::sqrt(2.0f) - 1.0f);
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    remoteBlendTarget = true;
    remoteSub = 0;  // the phone is on the whole set
    Show(DrawMappingTab);
    h.Frame();
    ASSERT_TRUE(h.Click("P2###vpt1"));
    h.Frames(2);
    ASSERT_TRUE(h.Click("Virar círculo###circbtn"));
    for (const MapPoint& p : g_app.blendViewports[1].points) EXPECT_NEAR(p.c, circle, 1e-3f);
    for (const MapPoint& p : g_app.blendSetCorners) EXPECT_EQ(p.c, 0.0f) << "the phone's list stays";
    EXPECT_EQ(g_saves, 1);
    ASSERT_TRUE(h.Click("Desfazer (Ctrl+Z)"));
    for (const MapPoint& p : g_app.blendViewports[1].points) EXPECT_EQ(p.c, 0.0f);

    // A channel's mask on the mapping: the mask is curved, the outline stays.
    g_app.blendGroupEnabled = false;
    Ch(0).maskOnMapping = true;
    Ch(0).maskCorners = Ch(0).corners;
    h.Frames(2);
    ASSERT_TRUE(h.Click("Virar círculo###circbtn"));
    EXPECT_NEAR(Ch(0).maskCorners[0].c, circle, 1e-3f);
    EXPECT_EQ(Ch(0).corners[0].c, 0.0f);
    ASSERT_TRUE(h.Click("Desfazer (Ctrl+Z)"));
    EXPECT_EQ(Ch(0).maskCorners[0].c, 0.0f);

    const int saves = g_saves;
    Ch(0).maskCorners.push_back(MapPoint{});
    h.Frame();
    ASSERT_TRUE(h.Click("Virar círculo###circbtn"));
    EXPECT_EQ(Ch(0).maskCorners[0].c, 0.0f) << "five points: the button is disabled";
    EXPECT_EQ(g_saves, saves);
}

TEST_F(TabsTest, MappingTabsMoveTheMouseBetweenOutputsInEditMode) {
    AddProjector("3 - Projector B", "Projector B");
    Channel second = NewChannel();
    second.captureMonitor = 0;
    second.outputMonitor = 2;
    second.outputReady = true;
    second.outputWindow = kWindow1;
    g_app.channels.push_back(second);
    g_app.editMode = true;
    Show(DrawMappingTab);
    h.Frames(2);
    const std::string tab1 = std::string(Tr("channel")) + " 2 (Projector B)###chtab1";
    ASSERT_TRUE(h.Click(tab1));
    EXPECT_EQ(g_app.selectedChannel, 1);
    EXPECT_TRUE(OutputClickThrough(Ch(0)));
    EXPECT_FALSE(OutputClickThrough(Ch(1)));
}

TEST_F(TabsTest, FinishEndsEditMode) {
    g_app.editMode = true;
    Show(DrawMappingTab);
    ASSERT_TRUE(h.Click(Keyed("finish", "###finishbtn")));
    EXPECT_FALSE(g_app.editMode);
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"all through", "hide panel"}));
    EXPECT_EQ(g_saves, 1);
}

TEST_F(TabsTest, BlendSourceSelectedOpensTheBlendingPage) {
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    Show(DrawMappingTab);
    h.Frame();
    EXPECT_TRUE(g_mappingTab.mappingBlendPage);
    EXPECT_TRUE(editingBlendGroup);
    ASSERT_NE(h.Find("P2###vpt1"), nullptr);
    ASSERT_TRUE(h.Click("P2###vpt1"));
    EXPECT_EQ(selectedBlendViewport, 1);
    h.Frames(2);  // the page's header text changed
    ASSERT_TRUE(h.Type("X", "0.1", 0));
    EXPECT_FLOAT_EQ(g_app.blendViewports[1].points[0].x, 0.1f);
    ASSERT_TRUE(h.Click(Keyed("show_grid", "###showgrid")));
    EXPECT_TRUE(g_app.blendShowGrid);
    EXPECT_FALSE(Ch(0).showGrid);
}

// ---------------------------------------------------------------------------
// Blending

TEST_F(TabsTest, BlendGroupSwitchSetsTheGroupUpAndLogsIt) {
    g_app.blendShowGrid = true;
    g_app.blendSourceMonitor = 1;
    Show(DrawBlendingTab);
    ASSERT_TRUE(h.Click("ATIVAR BLENDING###blgroup"));
    EXPECT_TRUE(g_app.blendGroupEnabled);
    ASSERT_EQ(g_app.blendSources.size(), 1u);
    EXPECT_EQ(g_app.blendSources[0].name, "Fonte");
    EXPECT_FALSE(g_app.blendShowGrid);
    EXPECT_EQ(g_app.blendViewports.size(), 2u);
    EXPECT_TRUE(Ch(0).blendEnabled) << "the blend-source channel was set up";
    EXPECT_EQ(g_saves, 1);

    g_app.blendCols = 3;
    ASSERT_TRUE(h.Click("ATIVAR BLENDING###blgroup"));
    EXPECT_FALSE(g_app.blendGroupEnabled);
    EXPECT_EQ(g_app.blendCols, 3) << "switching off keeps the settings";
    EXPECT_EQ(g_saves, 2);
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"blending=ligado", "blending=desligado"}));
}

TEST_F(TabsTest, GridSizeAndOverlapSliders) {
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    SetupBlendSurround(nullptr);
    Show(DrawBlendingTab);

    ASSERT_TRUE(h.Type("###blcols", "3", -1, true));
    EXPECT_EQ(g_app.blendCols, 3);
    EXPECT_EQ(g_app.blendViewports.size(), 3u);
    EXPECT_EQ(g_app.blendVpUnion.size(), 3u);
    EXPECT_GE(g_saves, 1);

    ASSERT_TRUE(h.Type("###blcols", "50", -1, true));
    EXPECT_EQ(g_app.blendCols, kMaxBlendCols) << "a typed size is clamped";
    ASSERT_TRUE(h.Type("###blrows", "-3", -1, true));
    EXPECT_EQ(g_app.blendRows, 1);
    EXPECT_EQ(g_app.blendViewports.size(), 8u);

    ASSERT_TRUE(h.Type("###blov", "20", -1, true));
    EXPECT_EQ(g_app.blendOverlap, 0.2f);
    ASSERT_TRUE(h.Type("###blov", "90", -1, true));
    EXPECT_EQ(g_app.blendOverlap, 0.4f);

    g_app.blendOverlap = 0.155f;
    h.Frame();
    EXPECT_NE(h.Text().find("16%"), std::string::npos);
}

TEST_F(TabsTest, AStoredGridTooLargeIsBroughtIntoRangeAndSaved) {
    g_app.blendGroupEnabled = true;
    g_app.blendCols = 12;
    g_app.blendRows = 6;
    Show(DrawBlendingTab);
    h.Frame();
    EXPECT_EQ(g_app.blendCols, 8);
    EXPECT_EQ(g_app.blendRows, 4);
    EXPECT_EQ(g_saves, 1);
}

TEST_F(TabsTest, ColumnOrderSwitch) {
    g_app.blendGroupEnabled = true;
    Show(DrawBlendingTab);
    ASSERT_TRUE(h.Click("INVERTER ORDEM###blrev"));
    EXPECT_TRUE(g_app.blendReverseX);
    EXPECT_EQ(g_saves, 1);
}

TEST_F(TabsTest, GroupControlsAreDisabledWhileTheGroupIsOff) {
    Show(DrawBlendingTab);
    ASSERT_TRUE(h.Click("INVERTER ORDEM###blrev"));
    EXPECT_FALSE(g_app.blendReverseX);
    EXPECT_EQ(g_saves, 0);
}

TEST_F(TabsTest, UnionGammaCarriesTheProjectorGammas) {
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    SetupBlendSurround(nullptr);
    g_app.blendVpUnion[0].gm = 0.0f;
    g_app.blendVpUnion[1].gm = 3.9f;
    MoveProjectorGammas(2.2f, 2.7f);
    EXPECT_EQ(g_app.blendVpUnion[0].gm, 0.0f) << "a projector following the general gamma stays so";
    EXPECT_FLOAT_EQ(g_app.blendVpUnion[1].gm, 4.0f);

    Ch(0).blendGamma = 3.1f;
    Show(DrawBlendingTab);
    ASSERT_TRUE(h.Click("R###bgmR"));
    EXPECT_FLOAT_EQ(Ch(0).blendGamma, 2.2f);
    EXPECT_EQ(g_saves, 1);
}

TEST_F(TabsTest, SurroundCheck) {
    struct Case {
        const char* name;
        int32_t width, cols, rows;
        bool ready, warn, found, sizeLine;
    };
    const Case cases[] = {
        {"wide surround, 3 x 1", 5760, 3, 1, true, false, true, false},
        {"one projector's screen, 2 x 1", 1920, 2, 1, true, true, true, true},
        {"wide screen without a ready output", 5760, 3, 1, false, true, false, true},
    };
    for (const Case& c : cases) {
        g_app.monitors[1].right = g_app.monitors[1].left + c.width;
        g_app.blendGroupEnabled = true;
        g_app.blendSourceMonitor = 1;
        g_app.blendCols = c.cols;
        g_app.blendRows = c.rows;
        Ch(0).outputReady = c.ready;
        const SurroundCheck s = CheckSurround();
        EXPECT_EQ(s.warn, c.warn) << c.name;
        EXPECT_EQ(s.found, c.found) << c.name;
        EXPECT_EQ(s.sizeLine, c.sizeLine) << c.name;
    }
}

TEST_F(TabsTest, SurroundComboIgnoresNoneAndRenamesTheGroupSource) {
    AddProjector("3 - Wall", "Wall");
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    Show(DrawBlendingTab);
    ASSERT_TRUE(Choose("###blsrc", "--- Desativar ---"));
    EXPECT_EQ(g_app.blendSourceMonitor, 1);
    EXPECT_EQ(g_saves, 0);
    ASSERT_TRUE(Choose("###blsrc", "3 - Wall"));
    EXPECT_EQ(g_app.blendSourceMonitor, 2);
    ASSERT_EQ(g_app.blendSources.size(), 1u);
    EXPECT_EQ(g_app.blendSources[0].monitor, 2);
    EXPECT_EQ(g_app.blendSources[0].name, "3 - Wall");
    EXPECT_EQ(g_saves, 1);
}

// The launch goes on in every turn of the frame loop, also after the tab
// (or the whole panel) was left.
TEST_F(TabsTest, CalibratorLaunchPhasesAdvanceWithoutTheTab) {
    struct Case {
        const char* name;
        std::vector<int32_t> versionStates, installStates;
        std::vector<std::string> calls;
        std::string logged;
    };
    const Case cases[] = {
        {"current", {0, 1, 2}, {}, {"check", "launch"}, ""},
        {"check failed", {4}, {}, {"check", "launch"}, "[INFO] Zeduvazivad: nao deu p/ verificar atualizacao"},
        {"updated", {3}, {1, 2, 5}, {"check", "install", "launch"}, "[INFO] Zeduvazivad: versao nova encontrada"},
        {"update failed", {3}, {6}, {"check", "install", "launch"}, "[ERRO] Zeduvazivad: falha ao atualizar"},
    };
    for (const Case& c : cases) {
        g_logLines.clear();
        std::vector<std::string> calls;
        size_t v = 0, i = 0;
        g_panelSeams.findCalibratorExe = [] { return std::string("calib.exe"); };
        g_panelSeams.startPluginUpdateCheck = [&] { calls.push_back("check"); };
        g_panelSeams.startInstallCalibratorPlugin = [&] { calls.push_back("install"); };
        g_panelSeams.launchCalibrator = [&] { calls.push_back("launch"); };
        g_panelSeams.pluginVersionState = [&] { return c.versionStates[std::min(v++, c.versionStates.size() - 1)]; };
        g_panelSeams.pluginInstallState = [&] {
            return c.installStates.empty() ? 0 : c.installStates[std::min(i++, c.installStates.size() - 1)];
        };
        Show(DrawBlendingTab);
        ASSERT_TRUE(h.Click("###opencalib")) << c.name;
        EXPECT_EQ(g_blendingTab.calibratorLaunchPhase, 1) << c.name;
        v = i = 0;
        Show([] {});  // another tab
        for (int turn = 0; turn < 6; ++turn) AdvanceCalibratorLaunchPhases();
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(g_blendingTab.calibratorLaunchPhase, 0) << c.name;
        bool logged = c.logged.empty();
        for (const std::string& line : g_logLines) logged = logged || line.find(c.logged) != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
    }
}

TEST_F(TabsTest, LaunchButtonIsDisabledWhileAnInstallationRuns) {
    int32_t state = 2;
    int checks = 0;
    g_panelSeams.findCalibratorExe = [] { return std::string("calib.exe"); };
    g_panelSeams.pluginInstallState = [&] { return state; };
    g_panelSeams.startPluginUpdateCheck = [&] { ++checks; };
    Show(DrawBlendingTab);
    h.Click("###opencalib");
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(g_blendingTab.calibratorLaunchPhase, 0);
    state = 5;
    h.Frame();
    ASSERT_TRUE(h.Click("###opencalib"));
    EXPECT_EQ(checks, 1);
    g_blendingTab.calibratorLaunchPhase = 0;

    // A refused launch says why under the button.
    g_panelSeams.calibratorLaunchRefusal = [] { return std::string("OstrelCalibrator recusado: mudou"); };
    h.Frame();
    EXPECT_NE(h.Text().find("OstrelCalibrator recusado: mudou"), std::string::npos);
}

TEST_F(TabsTest, InstallButtonStartsTheInstallationAndShowsItsError) {
    int32_t state = 0;
    int installs = 0;
    g_panelSeams.pluginInstallState = [&] { return state; };
    g_panelSeams.pluginStatusText = [] { return std::string("Erro: sem conexao"); };
    g_panelSeams.startInstallCalibratorPlugin = [&] { ++installs; };
    Show(DrawBlendingTab);
    ASSERT_TRUE(h.Click("###installcalib"));
    EXPECT_EQ(installs, 1);
    state = 2;
    h.Frame();
    EXPECT_NE(h.Find("###calibprog"), nullptr) << "a running installation shows its progress bar";
    state = 6;
    h.Frame();
    EXPECT_NE(h.Find("###installcalib"), nullptr);
    EXPECT_NE(h.Text().find("Erro: sem conexao"), std::string::npos);
}

// A calibrator that the launch refused as changed since its installation is
// mended only by installing it again: the install offer stays beside the
// launch button until an installation has ended well.
TEST_F(TabsTest, RefusedLaunchOffersTheInstallation) {
    struct Case {
        const char* what;
        bool needsReinstall;
        int32_t state;
        bool installButton, progress;
    };
    const Case cases[] = {
        {"launch refused", true, 0, true, false},
        {"after an earlier installation", true, 5, true, false},
        {"installing again", true, 2, false, true},
        {"installing again failed", true, 6, true, false},
        {"not refused", false, 0, false, false},
        {"not refused, installing", false, 2, false, false},
    };
    for (const Case& c : cases) {
        int installs = 0;
        g_panelSeams.findCalibratorExe = [] { return std::string("calib.exe"); };
        g_panelSeams.calibratorNeedsReinstall = [&] { return c.needsReinstall; };
        g_panelSeams.pluginInstallState = [&] { return c.state; };
        g_panelSeams.pluginStatusText = [] { return std::string("Erro: sem conexao"); };
        g_panelSeams.startInstallCalibratorPlugin = [&] { ++installs; };
        Show(DrawBlendingTab);
        h.Frame();
        auto drawn = [this](const char* label) {
            return std::count_if(h.Items().begin(), h.Items().end(),
                                 [label](const RecordedItem& item) { return item.label == label; });
        };
        EXPECT_EQ(drawn("###opencalib"), 1) << c.what;
        EXPECT_EQ(drawn("###installcalib"), c.installButton ? 1 : 0) << c.what;
        EXPECT_EQ(drawn("###calibprog"), c.progress ? 1 : 0) << c.what;
        if (c.installButton) {
            ASSERT_TRUE(h.Click("###installcalib")) << c.what;
            EXPECT_EQ(installs, 1) << c.what;
        }
    }
}

// The lower half of the Blending tab, in a panel tall enough to show the
// whole tab. Each save records the values of projector 2 it wrote.
struct SavedValues {
    float left = 0.0f, temperature = 0.0f;
};
std::vector<SavedValues> g_savedValues;
void RecordSave() {
    ++g_saves;
    SavedValues v;
    if (g_app.blendVpUnion.size() > 1) v.left = g_app.blendVpUnion[1].l;
    if (g_app.blendVpColors.size() > 1) v.temperature = g_app.blendVpColors[1].tp;
    g_savedValues.push_back(v);
}

class BlendLowerHalfTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        SetPanelSaveFunction(&RecordSave);
        g_savedValues.clear();
        colourTestOn = false;
        g_app.blendGroupEnabled = true;
        g_app.blendSourceMonitor = 1;
        SetupBlendSurround(nullptr);  // two projectors side by side
        g_saves = 0;
        tall.SetDraw(PanelHarness::InWindow([] {
            DrawBlendingTab();
            FlushPanelSaves();
        }));
    }
    void TearDown() override {
        colourTestOn = false;
        TabsTest::TearDown();
    }
    bool Shows(const char* text) {
        tall.Frame();
        return tall.Text().find(text) != std::string::npos;
    }
    PanelHarness tall{ImVec2(480, 2600)};
};

TEST_F(BlendLowerHalfTest, APickedProjectorShowsItsSeamsAndAWidthDragSavesWhenItEnds) {
    EXPECT_FALSE(Shows("Emenda do P")) << "nothing picked yet";
    ASSERT_TRUE(tall.Click("###pvcell1"));
    EXPECT_EQ(selectedBlendViewport, 1);
    EXPECT_TRUE(Shows("Emenda do P2"));
    EXPECT_TRUE(Shows("BORDA ESQUERDA")) << "the right projector blends on its left";
    EXPECT_FALSE(Shows("BORDA DIREITA"));
    EXPECT_TRUE(Shows("2.20 (geral)")) << "the projector follows the union gamma";
    EXPECT_TRUE(tall.DuplicateIds().empty());
    EXPECT_EQ(g_saves, 0) << "a pick is not stored";

    // A drag over half a second changes the width in every frame.
    ASSERT_TRUE(tall.Press("###ubl"));
    tall.MoveBy(90.0f, 30);
    tall.Release();
    tall.Frames(2);
    const float dragged = g_app.blendVpUnion[1].l;
    EXPECT_GT(dragged, 1.2f);
    EXPECT_EQ(g_app.blendVpUnion[1].r, 1.0f);
    EXPECT_EQ(g_app.blendVpUnion[0].l, 1.0f) << "the other projector keeps its seam";
    ASSERT_FALSE(g_savedValues.empty());
    EXPECT_LE(g_savedValues.size(), 4u) << "not a save in every frame of the drag";
    EXPECT_EQ(g_savedValues.back().left, dragged) << "the end of the drag is saved";

    // Typed past the slider's end: clamped to 200 %.
    ASSERT_TRUE(tall.Type("###ubl", "900", -1, true));
    EXPECT_EQ(g_app.blendVpUnion[1].l, 2.0f);
    EXPECT_EQ(g_savedValues.back().left, 2.0f);

    // The projector's own gamma, then back to the general one.
    ASSERT_TRUE(tall.Type("###ubg", "1.7", -1, true));
    EXPECT_FLOAT_EQ(g_app.blendVpUnion[1].gm, 1.7f);
    EXPECT_FALSE(Shows("(geral)"));
    ASSERT_TRUE(tall.Click("R###ubgR"));
    EXPECT_EQ(g_app.blendVpUnion[1].gm, 0.0f);

    // Another editor chose the whole set: the sections follow.
    selectedBlendViewport = -1;
    EXPECT_TRUE(Shows("Conjunto"));
    EXPECT_FALSE(Shows("BORDA ESQUERDA"));

    // Switched off, the pick is forgotten; on again, nothing shows until a new pick.
    g_app.blendGroupEnabled = false;
    tall.Frame();
    g_app.blendGroupEnabled = true;
    EXPECT_FALSE(Shows("Conjunto"));
    EXPECT_FALSE(g_blendingTab.previewPicked);
}

TEST_F(BlendLowerHalfTest, TemperatureOfAPickedProjector) {
    ASSERT_TRUE(tall.Click("###pvcell1"));
    ASSERT_TRUE(tall.Click("Correção de cor entre projetores  v###colcorbtn"));
    EXPECT_TRUE(g_blendingTab.colourSectionOpen);
    tall.Frame();
    EXPECT_NE(tall.Find("Correção de cor entre projetores  ^###colcorbtn"), nullptr);

    // The correction is off: its sliders do nothing.
    ASSERT_TRUE(tall.Drag("###coltemp", 80.0f));
    EXPECT_EQ(g_app.blendVpColors[1].tp, 0.0f);
    EXPECT_EQ(g_saves, 0);
    ASSERT_TRUE(tall.Click("Corrigir o P2###colcorren"));
    EXPECT_TRUE(g_app.blendVpColors[1].on);
    EXPECT_EQ(g_saves, 1);

    ASSERT_TRUE(tall.Type("###coltemp", "-0.5", -1, true));
    EXPECT_FLOAT_EQ(g_app.blendVpColors[1].tp, -0.5f);
    EXPECT_FLOAT_EQ(g_savedValues.back().temperature, -0.5f);
    EXPECT_TRUE(Shows("-50"));

    const size_t savesBefore = g_savedValues.size();
    ASSERT_TRUE(tall.Press("###coltemp"));
    tall.MoveBy(120.0f, 30);
    tall.Release();
    tall.Frames(2);
    const float dragged = g_app.blendVpColors[1].tp;
    EXPECT_GT(dragged, -0.4f);
    EXPECT_LE(g_savedValues.size() - savesBefore, 4u) << "not a save in every frame of the drag";
    EXPECT_EQ(g_savedValues.back().temperature, dragged);
    EXPECT_EQ(g_app.blendVpColors[0].tp, 0.0f) << "the other projector keeps its colour";
    EXPECT_FALSE(g_app.blendVpColors[0].on);

    // The colour test is for the run only: switched, not saved.
    const int saves = g_saves;
    ASSERT_TRUE(tall.Click("TESTE DE COR (padrão nos 2 projetores)###coltest"));
    EXPECT_TRUE(colourTestOn);
    EXPECT_EQ(g_saves, saves);

    g_app.blendVpColors[1].br = 0.6f;
    ASSERT_TRUE(tall.Wheel("###colGm", -10.0f)) << "the section scrolls to its last button";
    tall.Frame();
    ASSERT_TRUE(tall.Click("Zerar P2###colreset"));
    EXPECT_EQ(g_app.blendVpColors[1].tp, 0.0f);
    EXPECT_EQ(g_app.blendVpColors[1].br, 1.0f);
    EXPECT_TRUE(g_app.blendVpColors[1].on) << "the reset keeps the correction on";
    EXPECT_EQ(g_saves, saves + 1);
    EXPECT_TRUE(tall.DuplicateIds().empty());

    selectedBlendViewport = -1;
    tall.Frames(2);  // the section's scroll comes back to its shorter contents
    EXPECT_TRUE(Shows("Selecione um projetor (P1/P2) na prévia"));
}

// Overlaps a settings file may hold never push a cell out of the preview.
TEST_F(BlendLowerHalfTest, ACellOfAStoredOverlapStaysInsideThePreview) {
    for (float overlap : {2.0f, 1.0f, 1e30f, -1.0f, std::nanf("")}) {
        g_app.blendOverlap = overlap;
        tall.Frame();
        const RecordedItem* left = tall.Find("###pvcell0");
        const RecordedItem* right = tall.Find("###pvcell1");
        ASSERT_TRUE(left && right) << overlap;
        EXPECT_GT(left->rect.GetWidth(), 100.0f) << overlap;
        EXPECT_GE(left->rect.Min.x, 0.0f) << overlap;
        EXPECT_GT(right->rect.Min.x, left->rect.Min.x) << overlap;
        EXPECT_LE(right->rect.Max.x, 480.0f) << overlap;
    }
}

TEST_F(BlendLowerHalfTest, ThePreviewIsDisabledWhileTheGroupIsOff) {
    g_app.blendGroupEnabled = false;
    ASSERT_TRUE(tall.Click("###pvcell1"));
    EXPECT_EQ(selectedBlendViewport, -1);
    EXPECT_FALSE(g_blendingTab.previewPicked);
}

TEST_F(TabsTest, MonitorTexts) {
    g_app.monitors[1].friendlyName.clear();
    EXPECT_EQ(MonitorLabelText(-1), "-");
    EXPECT_EQ(MonitorLabelText(0), "1 - Office (Principal)");
    EXPECT_EQ(MonitorFriendlyName(1), "Display");
    EXPECT_EQ(MonitorFriendlyName(5), "");
    EXPECT_EQ(MonitorComboItems(),
              std::string("--- Desativar ---\0" "1 - Office (Principal)\0" "2 - Projector A\0\0", 58));
}

}  // namespace
