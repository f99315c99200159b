// The input-adjust window in headless panel frames: opening and the
// still of the capture monitor, a composition window dragged and snapped
// with the mouse, the sliders, and every way of leaving, with the records,
// the saves, the log lines and the control window's size after each.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frame_plan.h"
#include "app/settings_swap.h"
#include "settings/log.h"
#include "settings/records.h"
#include "tests/native/panel_harness.h"
#include "ui/input_adjust.h"
#include "ui/language.h"
#include "ui/panel_seams.h"
#include "ui/widgets.h"

namespace {

int g_saves = 0;
// What the file got: it is written from the live records.
std::vector<Source> g_savedBlendSources;
std::vector<Source> g_savedChannelSources;
float g_savedSrcScaleX = 0.0f;
void CountSave() {
    ++g_saves;
    g_savedBlendSources = g_app.blendSources;
    if (g_app.channels.empty()) return;
    g_savedChannelSources = g_app.channels[0].sources;
    g_savedSrcScaleX = g_app.channels[0].srcScaleX;
}
std::vector<std::string> g_logLines;
void KeepLine(const std::string& line) { g_logLines.push_back(line); }

const ImTextureID kStill = static_cast<ImTextureID>(0x5151);

Source Win(const char* name, float x, float y, float w, float h) {
    Source s;
    s.name = name;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    return s;
}

std::string Keyed(const char* key, const char* id) { return std::string(Tr(key)) + id; }

class InputAdjustTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLanguage(0);
        SetLogSink(&KeepLine, nullptr);
        g_logLines.clear();
        g_app = AppState{};
        g_inputAdjust = InputAdjustState{};
        g_inputAdjustCopyMade = false;
        g_inputAdjustEdit = Channel{};
        selectedChannelWindow = selectedBlendWindow = -1;
        g_saves = 0;
        SetPanelSaveFunction(&CountSave);
        g_app.monitors = {{0, "1 - Office (Principal)", 0, 0, 1920, 1080, "Office"},
                          {1, "2 - Projector A", 1920, 0, 3840, 1080, "Projector A"}};
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.sources = {Win("Left", 0.0f, 0.0f, 0.4f, 1.0f), Win("Right", 0.6f, 0.2f, 0.3f, 0.3f)};
        g_app.channels.push_back(ch);

        InputAdjustFeeds f;
        f.requestSnapshot = [this](int32_t monitor) { calls.push_back("still " + std::to_string(monitor)); };
        f.takeSnapshot = [this](InputAdjustImage& image) {
            if (!stillReady) return false;
            image.texture = kStill;
            image.width = 1920;
            image.height = 1080;
            return true;
        };
        f.releaseSnapshot = [this](ImTextureID t) { calls.push_back(t == kStill ? "release still" : "release ?"); };
        f.resizeControlWindow = [this](int32_t w, int32_t h, bool raise) {
            calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h) + (raise ? " raised" : ""));
        };
        SetInputAdjustFeeds(f);
        g_panelSeams = PanelSeams{};
        g_panelSeams.drawSourcePicker = [this](Source& s) {
            ImGui::TextUnformatted("picker body");
            if (ImGui::Selectable("pick camera")) {
                s.type = SourceKindCamera;
                s.name = "Cam";
                pickedFor = s.name;
            }
        };
        h.SetDraw([] {
            DrawInputAdjustWindow();
            FlushPanelSaves();
        });
    }
    void TearDown() override {
        SetInputAdjustFeeds({});
        SetPanelSaveFunction(nullptr);
        SetLogSink(nullptr, nullptr);
        g_panelSeams = PanelSeams{};
        g_app = AppState{};
        g_inputAdjust = InputAdjustState{};
    }

    std::vector<Source>& Windows() { return g_app.channels[0].sources; }
    // The canvas's width and height in pixels, from window 0's button.
    ImVec2 Canvas() {
        const RecordedItem* b = h.Find("##srcw0");
        if (!b) return ImVec2(1, 1);
        const Source& w = Windows()[0];
        return ImVec2(b->rect.GetWidth() / w.w, b->rect.GetHeight() / w.h);
    }
    void Open(int32_t channel) {
        OpenInputAdjust(channel);
        h.Frames(2);  // a new window settles its layout in its second frame
    }

    std::vector<std::string> calls;
    bool stillReady = false;
    std::string pickedFor;
    PanelHarness h{ImVec2(944, 701)};  // the client area of a 960 x 740 window
};

TEST_F(InputAdjustTest, OpeningAsksForTheStillAndEnlargesTheControlWindow) {
    Open(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"still 0", "size 960x740 raised"}));
    EXPECT_NE(h.Text().find("Capture monitor not set."), std::string::npos) << "until the still is in: " << h.Text();
    EXPECT_NE(h.Text().find("Channel 1"), std::string::npos);
    EXPECT_NE(h.Text().find("Fonte 1: Left"), std::string::npos);

    stillReady = true;
    h.Frame();
    EXPECT_EQ(h.Text().find("Capture monitor not set."), std::string::npos) << "the still is shown";
    EXPECT_TRUE(h.DrawnInColour(Rgb8(0, 200, 255, 220.0f / 255.0f))) << "the sampled area's frame";
    EXPECT_TRUE(h.DuplicateIds().empty());

    // A new still replaces the old one, which is released.
    calls.clear();
    stillReady = false;
    ASSERT_TRUE(h.Click(Keyed("capture_new", "###capnew")));
    EXPECT_EQ(calls, (std::vector<std::string>{"release still", "still 0"}));
    EXPECT_EQ(g_saves, 0) << "looking saves nothing";
}

TEST_F(InputAdjustTest, ADraggedWindowSnapsOntoItsNeighbourAndSavesOnceWhenLetGo) {
    Open(0);
    const ImVec2 canvas = Canvas();
    // Window "Right" (x 0.6) dragged left until its left edge is 0.015 from
    // the right edge of "Left" (0.4): it jumps onto it.
    ASSERT_TRUE(h.Press("##srcw1"));
    h.MoveBy(-0.185f * canvas.x, 12);
    EXPECT_NEAR(Windows()[1].x, 0.4f, 1e-5f);
    EXPECT_NEAR(Windows()[1].y, 0.2f, 1e-5f);
    EXPECT_EQ(g_inputAdjust.selectedWindow, 1) << "a press selects the window";
    EXPECT_LE(g_saves, 1) << "a drag does not write in every frame";
    const int duringDrag = g_saves;
    h.Release();
    h.Frame();
    EXPECT_EQ(g_saves, duringDrag + 1) << "the end of the drag saves";
    EXPECT_NE(h.Text().find("Pos: 40%  x  20%"), std::string::npos);

    // Without the magnet the same drag stops where the mouse left it.
    ASSERT_TRUE(h.Click("###ima"));
    EXPECT_FALSE(g_inputAdjust.snapping);
    Windows()[1].x = 0.6f;
    h.Frame();
    ASSERT_TRUE(h.Drag("##srcw1", -0.185f * canvas.x, 12));
    EXPECT_NEAR(Windows()[1].x, 0.415f, 0.002f);
}

TEST_F(InputAdjustTest, TheResizeHandleOfTheSelectedWindowStopsAtTheEdge) {
    g_inputAdjust.selectedWindow = 1;
    Open(0);
    const ImVec2 canvas = Canvas();
    ASSERT_TRUE(h.Drag("##rsz1", 0.5f * canvas.x, 10));
    EXPECT_NEAR(Windows()[1].w, 0.4f, 1e-5f) << "0.6 + 0.4 is the right edge";
    EXPECT_NEAR(Windows()[1].x, 0.6f, 1e-5f);
    EXPECT_GE(g_saves, 1);
    EXPECT_LE(g_saves, 2) << "at the start and at the end of the drag, not in every frame";
}

TEST_F(InputAdjustTest, SlidersClampAndTheirResetButtonsSave) {
    Open(0);
    ASSERT_TRUE(h.Type("##scaleX", "99", -1, true));
    EXPECT_FLOAT_EQ(Windows()[0].scaleX, 8.0f) << "a typed zoom stays in range";
    ASSERT_TRUE(h.Type("##rotDeg", "nan", -1, true));
    EXPECT_FLOAT_EQ(Windows()[0].rot, 0.0f) << "a value that is not a number is refused";
    const int before = g_saves;
    ASSERT_TRUE(h.Click("R##rx"));
    EXPECT_FLOAT_EQ(Windows()[0].scaleX, 1.0f);
    EXPECT_EQ(g_saves, before + 1);
    ASSERT_TRUE(h.Wheel("##ofX", 2.0f));
    EXPECT_NEAR(Windows()[0].offX, 0.08f, 1e-5f) << "two notches of 1% of the range";
}

TEST_F(InputAdjustTest, AddCloneFillDeleteAndTheSourcePicker) {
    Open(0);
    ASSERT_TRUE(h.Click("+ Criar janela###addwin"));
    ASSERT_EQ(Windows().size(), 3u);
    EXPECT_EQ(Windows()[2].name, "1 - Office (Principal)");
    EXPECT_EQ(g_inputAdjust.selectedWindow, 2);
    EXPECT_EQ(g_saves, 1);

    ASSERT_TRUE(h.Click("Selecionar fonte###srcpick"));
    h.Frame();
    ASSERT_TRUE(h.Click("pick camera"));
    EXPECT_EQ(Windows()[2].type, SourceKindCamera) << "the picker works on the selected window";

    ASSERT_TRUE(h.Click("Excluir###delwin"));
    EXPECT_EQ(Windows().size(), 2u);
    EXPECT_EQ(g_inputAdjust.selectedWindow, 1);
    ASSERT_TRUE(h.Click("Preencher###fill"));
    // "Right" grows to the free space beside "Left".
    EXPECT_NEAR(Windows()[1].x, 0.4f, 1e-5f);
    EXPECT_NEAR(Windows()[1].w, 0.6f, 1e-5f);
    EXPECT_NEAR(Windows()[1].h, 1.0f, 1e-5f);
    ASSERT_TRUE(h.Click("Excluir###delwin"));
    EXPECT_EQ(Windows().size(), 1u);
    h.Frame();
    for (const RecordedItem& item : h.Items())
        EXPECT_TRUE(item.label != "Excluir###delwin" && item.label != "Preencher###fill")
            << "one window can be neither deleted nor filled";
}

TEST_F(InputAdjustTest, CancelPutsBackEverythingTheWindowChanged) {
    g_app.channels[0].srcScaleX = 1.25f;
    Open(0);
    ASSERT_TRUE(h.Click("+ Criar janela###addwin"));
    ASSERT_TRUE(h.Type("##scaleX", "3", -1, true));
    ASSERT_TRUE(h.Drag("##srcw2", 40.0f, 8));
    g_app.channels[0].srcScaleX = 2.0f;  // as the phone might have left it
    calls.clear();
    const int before = g_saves;
    ASSERT_TRUE(h.Click(Keyed("cancel", "###cancelbtn")));
    EXPECT_FALSE(g_inputAdjust.open);
    const std::vector<Source>& list = Windows();
    ASSERT_EQ(list.size(), 2u) << "the added window is gone again";
    EXPECT_FLOAT_EQ(list[0].scaleX, 1.0f);
    EXPECT_FLOAT_EQ(list[1].x, 0.6f);
    EXPECT_FLOAT_EQ(g_app.channels[0].srcScaleX, 1.25f);
    EXPECT_EQ(g_saves, before + 1) << "the file gets the restored state";
    EXPECT_TRUE(g_logLines.empty());
    h.Frame();
    EXPECT_EQ(calls, std::vector<std::string>{"size 480x600"});
}

TEST_F(InputAdjustTest, TheCloseButtonOfAChannelKeepsTheWindowsAndPutsBackTheChannelTransform) {
    g_app.channels[0].srcScaleX = 1.25f;
    Open(0);
    ASSERT_TRUE(h.Type("##ofY", "0.5", -1, true));
    ASSERT_TRUE(h.Click("+ Criar janela###addwin"));
    g_app.channels[0].srcScaleX = 2.0f;  // as the phone might have left it
    ASSERT_TRUE(h.Click("###xclose"));
    EXPECT_FALSE(g_inputAdjust.open);
    ASSERT_EQ(g_savedChannelSources.size(), 3u) << "the added window stays, in the file too";
    EXPECT_FLOAT_EQ(g_savedChannelSources[0].offY, 0.5f);
    EXPECT_FLOAT_EQ(g_savedSrcScaleX, 1.25f) << "the channel's own zoom as it was at opening";
    EXPECT_EQ(calls.back(), "size 480x600");
}

TEST_F(InputAdjustTest, SaveAndCloseKeepsTheEditsAndLogs) {
    stillReady = true;
    Open(0);
    h.Frame();
    ASSERT_TRUE(h.Type("##ofY", "0.5", -1, true));
    const int before = g_saves;
    ASSERT_TRUE(h.Click(Keyed("save_close", "###saveclose")));
    EXPECT_FALSE(g_inputAdjust.open);
    EXPECT_FLOAT_EQ(Windows()[0].offY, 0.5f);
    EXPECT_EQ(g_saves, before + 1);
    ASSERT_EQ(g_logLines.size(), 1u);
    EXPECT_NE(g_logLines[0].find("[INFO] Entrada canal 0 salvo."), std::string::npos) << g_logLines[0];
    calls.clear();
    h.Frame();
    EXPECT_EQ(calls, std::vector<std::string>{"release still"}) << "the still goes on the frame after closing";
}

TEST_F(InputAdjustTest, BlendSourceEditsFollowLiveCancelPutsThemBackSaveKeepsThem) {
    g_app.blendSourceMonitor = 1;
    g_app.blendSources = {Win("Fonte", 0.0f, 0.0f, 1.0f, 1.0f)};
    Open(kInputAdjustBlendSource);
    EXPECT_EQ(calls.front(), "still 1");
    EXPECT_TRUE(g_inputAdjustCopyMade);
    EXPECT_NE(h.Text().find("Fonte do Blending"), std::string::npos);
    ASSERT_TRUE(h.Click("+ Criar janela###addwin"));
    h.Frame();
    EXPECT_EQ(g_app.blendSources.size(), 2u) << "the projection follows the edits";
    EXPECT_EQ(g_app.blendSources[1].name, "2 - Projector A");

    ASSERT_TRUE(h.Click(Keyed("cancel", "###cancelbtn")));
    EXPECT_EQ(g_app.blendSources.size(), 1u) << "leaving without saving takes the new window away";
    EXPECT_FALSE(g_inputAdjustCopyMade);

    Open(kInputAdjustBlendSource);
    EXPECT_EQ(g_inputAdjustEdit.sources.size(), 1u) << "the next opening starts from the group's list";
    ASSERT_TRUE(h.Click("+ Criar janela###addwin"));
    ASSERT_TRUE(h.Click(Keyed("save_close", "###saveclose")));
    EXPECT_EQ(g_app.blendSources.size(), 2u);
    EXPECT_FALSE(g_inputAdjustCopyMade);
    ASSERT_FALSE(g_logLines.empty());
    EXPECT_NE(g_logLines.back().find("Fonte do blending salva."), std::string::npos);
}

TEST_F(InputAdjustTest, EveryBlendSourceEditReachesTheFileAsItIsSaved) {
    g_app.blendSources = {Win("Fonte", 0.0f, 0.0f, 1.0f, 1.0f)};
    Open(kInputAdjustBlendSource);
    ASSERT_TRUE(h.Click("+ Criar janela###addwin"));
    ASSERT_EQ(g_savedBlendSources.size(), 2u) << "the new window is in the save it caused";
    ASSERT_TRUE(h.Type("##scaleX", "3", -1, true));
    EXPECT_FLOAT_EQ(g_savedBlendSources[1].scaleX, 3.0f);
    ASSERT_TRUE(h.Click("R##rx"));
    EXPECT_FLOAT_EQ(g_savedBlendSources[1].scaleX, 1.0f);
    // The picker saves by itself.
    ASSERT_TRUE(h.Click("Selecionar fonte###srcpick"));
    h.Frame();
    ASSERT_TRUE(h.Click("pick camera"));
    EXPECT_EQ(g_savedBlendSources[1].type, SourceKindCamera);
}

TEST_F(InputAdjustTest, AReloadUnderTheBlendSourceIsKeptAndEditedFromThere) {
    g_app.blendSources = {Win("Fonte", 0.0f, 0.0f, 1.0f, 1.0f)};
    Open(kInputAdjustBlendSource);
    ScratchSettings reloaded;
    reloaded.app = g_app;
    reloaded.app.blendSources = {Win("A", 0.0f, 0.0f, 0.5f, 1.0f), Win("B", 0.5f, 0.0f, 0.5f, 1.0f)};
    reloaded.nextChannelId = nextChannelId;
    SwapInSettings(std::move(reloaded), SettingsSwapSteps{});
    h.Frames(2);
    ASSERT_EQ(g_app.blendSources.size(), 2u) << "the reload is not undone by the window";
    EXPECT_EQ(g_app.blendSources[1].name, "B");
    ASSERT_TRUE(h.Type("##scaleX", "2", -1, true));
    ASSERT_EQ(g_savedBlendSources.size(), 2u);
    EXPECT_EQ(g_savedBlendSources[0].name, "A");
    EXPECT_FLOAT_EQ(g_savedBlendSources[0].scaleX, 2.0f);
    ASSERT_TRUE(h.Click(Keyed("cancel", "###cancelbtn")));
    ASSERT_EQ(g_savedBlendSources.size(), 2u) << "cancel goes back to what was loaded";
    EXPECT_FLOAT_EQ(g_savedBlendSources[0].scaleX, 1.0f);
}

TEST_F(InputAdjustTest, ARemovedChannelClosesTheWindow) {
    Open(0);
    g_app.channels.clear();
    h.Frame();
    EXPECT_FALSE(g_inputAdjust.open);
    // Another channel in the same place is not the one being edited.
    g_app.channels.push_back(NewChannel());
    g_app.channels.push_back(NewChannel());
    Open(0);
    g_app.channels.erase(g_app.channels.begin());
    h.Frame();
    EXPECT_FALSE(g_inputAdjust.open);
}

TEST_F(InputAdjustTest, ContextMenuClonesAndSendsToTheMapping) {
    Windows()[1].x = 0.2f;
    Windows()[1].y = 0.25f;
    Windows()[1].w = 0.5f;
    Windows()[1].h = 0.5f;
    Open(0);
    selectedChannelWindow = 1;
    const RecordedItem* b = h.Find("##srcw1");
    ASSERT_NE(b, nullptr);
    const ImVec2 at = b->rect.GetCenter();
    auto rightClick = [&] {
        h.MoveMouse(at);
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
        h.Frame();
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
        h.Frame();
        h.Frame();
    };
    rightClick();
    ASSERT_TRUE(h.Click("Enviar pro mapeamento"));
    EXPECT_TRUE(Windows()[1].mapOn);
    ASSERT_EQ(Windows()[1].mapPts.size(), 4u);
    EXPECT_NEAR(Windows()[1].mapPts[0].x, -0.6f, 1e-5f);
    EXPECT_EQ(g_inputAdjust.selectedWindow, 1) << "the menu selects its window";
    rightClick();
    ASSERT_TRUE(h.Click("Enviar pro mapeamento"));
    EXPECT_FALSE(Windows()[1].mapOn);
    EXPECT_EQ(selectedChannelWindow, -1) << "an unmapped window is not the Mapping tab's edit target";

    rightClick();
    ASSERT_TRUE(h.Click("Clonar"));
    ASSERT_EQ(Windows().size(), 3u);
    EXPECT_NEAR(Windows()[2].x, 0.24f, 1e-5f);
    EXPECT_NEAR(Windows()[2].y, 0.29f, 1e-5f);
    EXPECT_EQ(g_inputAdjust.selectedWindow, 2);
}

}  // namespace

namespace {

TEST_F(InputAdjustTest, AStreamAddressIsEditedInPlaceWithItsPasswordMaskedUntilShown) {
    Source& s = Windows()[0];
    s.type = SourceKindNetwork;
    s.address = "rtsp://admin:segredo@10.0.0.5:554/live";
    std::vector<std::string> asked;
    InputAdjustFeeds f;
    f.streamState = [&](const std::string& address) {
        asked.push_back(address);
        return int32_t{3};
    };
    f.resizeControlWindow = [](int32_t, int32_t, bool) {};
    SetInputAdjustFeeds(f);
    Open(0);
    EXPECT_EQ(h.Text().find("segredo"), std::string::npos) << "the password stays masked: " << h.Text();
    EXPECT_NE(h.Text().find("rtsp://***@10.0.0.5:554/live"), std::string::npos) << h.Text();
    EXPECT_NE(h.Text().find("Falha (verifique URL/rede)"), std::string::npos);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "rtsp://admin:segredo@10.0.0.5:554/live") << "the state is asked for the real address";

    ASSERT_TRUE(h.Click("Mostrar##neturl_show"));
    h.Frame();  // the tick comes after the field
    EXPECT_NE(h.Text().find("{ rtsp://admin:segredo@10.0.0.5:554/live }"), std::string::npos)
        << "shown on request, in the field: " << h.Text();

    // One character mended at the end, the rest kept, stored once the field is left.
    ASSERT_TRUE(h.Click("##neturl"));
    h.Key(ImGuiKey_End);
    h.Key(ImGuiKey_Backspace);
    ImGui::GetIO().AddInputCharactersUTF8("2");
    h.Frame();
    h.Click(ImVec2(600, 690));
    EXPECT_EQ(Windows()[0].address, "rtsp://admin:segredo@10.0.0.5:554/liv2");
    EXPECT_GE(g_saves, 1);

    // An emptied field clears the address.
    ASSERT_TRUE(h.Click("##neturl"));
    h.Key(ImGuiKey_A, true);
    h.Key(ImGuiKey_Delete);
    h.Key(ImGuiKey_Enter);
    EXPECT_EQ(Windows()[0].address, "");
}

}  // namespace
