// The panel's widgets in headless Dear ImGui frames, driven through ImGuiIO.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/records.h"
#include "tests/native/panel_harness.h"
#include "ui/widgets.h"

namespace {

ImRect LastItemRect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }
ImVec2 Centre(const ImRect& r) { return ImVec2((r.Min.x + r.Max.x) * 0.5f, (r.Min.y + r.Max.y) * 0.5f); }

// The panel's saves land here.
int g_saves = 0;
void CountSave() { ++g_saves; }

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_saves = 0;
        SetPanelSaveFunction(&CountSave);
    }
    void TearDown() override { SetPanelSaveFunction(nullptr); }
    void Draw(std::function<void()> draw) { h.SetDraw(PanelHarness::InWindow(std::move(draw))); }
    PanelHarness h;
};

TEST_F(WidgetsTest, StyleHoldsThePanelSizesAndColours) {
    const ImGuiStyle& s = ImGui::GetStyle();
    struct Size {
        const char* name;
        ImVec2 got, want;
    };
    const Size sizes[] = {
        {"WindowPadding", s.WindowPadding, {12, 12}},
        {"FramePadding", s.FramePadding, {10, 6}},
        {"ItemSpacing", s.ItemSpacing, {8, 8}},
        {"ItemInnerSpacing", s.ItemInnerSpacing, {7, 6}},
        {"ButtonTextAlign", s.ButtonTextAlign, {0.5f, 0.5f}},
        {"SelectableTextAlign", s.SelectableTextAlign, {0.0f, 0.5f}},
        {"WindowRounding, FrameRounding", {s.WindowRounding, s.FrameRounding}, {8, 6}},
        {"ChildRounding, PopupRounding", {s.ChildRounding, s.PopupRounding}, {6, 8}},
        {"Window, Child border", {s.WindowBorderSize, s.ChildBorderSize}, {1, 1}},
        {"Frame, TabBar border", {s.FrameBorderSize, s.TabBarBorderSize}, {1, 0}},
        {"ScrollbarSize, ScrollbarRounding", {s.ScrollbarSize, s.ScrollbarRounding}, {12, 6}},
        {"GrabMinSize, GrabRounding", {s.GrabMinSize, s.GrabRounding}, {12, 6}},
        {"TabRounding", {s.TabRounding, 0}, {6, 0}},
    };
    for (const Size& c : sizes) {
        EXPECT_FLOAT_EQ(c.got.x, c.want.x) << c.name;
        EXPECT_FLOAT_EQ(c.got.y, c.want.y) << c.name;
    }
    struct Colour {
        ImGuiCol slot;
        int r, g, b;
        float a;
    };
    const Colour colours[] = {
        {ImGuiCol_Text, 242, 246, 250, 1},           {ImGuiCol_TextDisabled, 174, 186, 198, 1},
        {ImGuiCol_WindowBg, 29, 37, 49, 1},          {ImGuiCol_ChildBg, 18, 23, 31, 1},
        {ImGuiCol_PopupBg, 29, 37, 49, 1},           {ImGuiCol_Border, 36, 80, 124, 0.9f},
        {ImGuiCol_FrameBg, 18, 49, 79, 1},           {ImGuiCol_FrameBgHovered, 22, 58, 94, 1},
        {ImGuiCol_FrameBgActive, 26, 68, 112, 1},    {ImGuiCol_TitleBg, 22, 29, 39, 1},
        {ImGuiCol_TitleBgActive, 22, 29, 39, 1},     {ImGuiCol_TitleBgCollapsed, 22, 29, 39, 1},
        {ImGuiCol_MenuBarBg, 22, 29, 39, 1},         {ImGuiCol_ScrollbarBg, 18, 23, 31, 1},
        {ImGuiCol_ScrollbarGrab, 38, 66, 94, 1},     {ImGuiCol_ScrollbarGrabHovered, 46, 90, 124, 1},
        {ImGuiCol_ScrollbarGrabActive, 46, 134, 193, 1}, {ImGuiCol_CheckMark, 255, 255, 255, 1},
        {ImGuiCol_SliderGrab, 46, 134, 193, 1},      {ImGuiCol_SliderGrabActive, 61, 149, 209, 1},
        {ImGuiCol_Button, 22, 55, 94, 1},            {ImGuiCol_ButtonHovered, 28, 67, 115, 1},
        {ImGuiCol_ButtonActive, 18, 64, 110, 1},     {ImGuiCol_Header, 22, 55, 94, 1},
        {ImGuiCol_HeaderHovered, 26, 84, 116, 1},    {ImGuiCol_HeaderActive, 46, 134, 193, 1},
        {ImGuiCol_Separator, 28, 44, 62, 1},         {ImGuiCol_SeparatorHovered, 46, 134, 193, 0.7f},
        {ImGuiCol_SeparatorActive, 46, 134, 193, 1}, {ImGuiCol_TabHovered, 26, 84, 116, 1},
        {ImGuiCol_Tab, 20, 66, 92, 1},               {ImGuiCol_TabSelected, 46, 134, 193, 1},
        {ImGuiCol_TabDimmed, 20, 66, 92, 1},         {ImGuiCol_TabDimmedSelected, 46, 134, 193, 0.85f},
    };
    for (const Colour& c : colours) {
        const ImVec4& got = s.Colors[c.slot];
        const char* name = ImGui::GetStyleColorName(c.slot);
        EXPECT_FLOAT_EQ(got.x * 255.0f, static_cast<float>(c.r)) << name;
        EXPECT_FLOAT_EQ(got.y * 255.0f, static_cast<float>(c.g)) << name;
        EXPECT_FLOAT_EQ(got.z * 255.0f, static_cast<float>(c.b)) << name;
        EXPECT_FLOAT_EQ(got.w, c.a) << name;
    }
    // Everything else is the library's dark default.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(s.Alpha, dark.Alpha);
    EXPECT_EQ(s.IndentSpacing, dark.IndentSpacing);
    for (ImGuiCol slot : {ImGuiCol_PlotLines, ImGuiCol_TextSelectedBg, ImGuiCol_NavCursor, ImGuiCol_ModalWindowDimBg})
        EXPECT_EQ(std::memcmp(&s.Colors[slot], &dark.Colors[slot], sizeof(ImVec4)), 0) << ImGui::GetStyleColorName(slot);
}

TEST_F(WidgetsTest, ToggleFlipsOnceOnThePressAndDrawsItsState) {
    bool flag = false;
    int changes = 0;
    Draw([&] { changes += ToggleSwitch("Ativo###active", &flag); });
    h.Frame();
    EXPECT_TRUE(h.DrawnInColour(SwitchTrackOffColor));
    EXPECT_TRUE(h.DrawnInColour(SwitchKnobOffColor));

    ASSERT_TRUE(h.Press("Ativo###active"));
    EXPECT_TRUE(flag) << "the press flips it, not the release";
    h.Frames(20);
    h.Release();
    h.Frame();
    EXPECT_TRUE(flag);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(h.DrawnInColour(SwitchTrackOnColor));
    EXPECT_TRUE(h.DrawnInColour(SwitchKnobOnColor));

    ASSERT_TRUE(h.Click("Ativo###active"));
    EXPECT_FALSE(flag);
    EXPECT_EQ(changes, 2);
}

TEST_F(WidgetsTest, ToggleSizeWithAndWithoutAVisibleLabel) {
    bool a = false, b = false;
    Draw([&] {
        ToggleSwitch("##only", &a);
        ToggleSwitch("Grade##grid", &b);
    });
    h.Frame();
    const float frameHeight = 13.0f + 2.0f * 6.0f;  // built-in font, frame padding 6
    const float trackW = 1.9f * 0.8f * frameHeight;
    const RecordedItem* bare = h.Find("##only");
    const RecordedItem* labelled = h.Find("Grade##grid");
    ASSERT_TRUE(bare && labelled);
    EXPECT_FLOAT_EQ(bare->rect.GetWidth(), trackW);
    EXPECT_FLOAT_EQ(bare->rect.GetHeight(), 0.8f * frameHeight);
    EXPECT_FLOAT_EQ(labelled->rect.GetWidth(), trackW + 9.0f + ImGui::CalcTextSize("Grade").x);
}

// A switch beside another stays on the line while its label fits, and goes
// to the next line, inside the window, when a longer translation would run
// past the window's edge.
TEST_F(WidgetsTest, SwitchBesideAnotherWrapsWhenItsLabelDoesNotFit) {
    const struct {
        const char* second;
        bool sameLine;
    } cases[] = {{"MASK##m", true}, {"A MUCH LONGER LABEL THAT CANNOT STAND BESIDE THE FIRST ONE##m", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        bool a = false, b = false;
        Draw([&] {
            ToggleSwitch("SHOW GRID GRID GRID##g", &a);
            SameLineIfSwitchFits(c.second);
            ToggleSwitch(c.second, &b);
        });
        h.Frame();
        const RecordedItem* first = h.Find("SHOW GRID GRID GRID##g");
        const RecordedItem* second = h.Find(c.second);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(second->rect.Min.y == first->rect.Min.y, c.sameLine);
        EXPECT_LE(second->rect.Max.x, 480.0f - 12.0f) << "past the window's content";
    }
}

TEST_F(WidgetsTest, SectionTitleMovesAParenthesisedExplanationIntoItsHelp) {
    ImRect marker[2];
    Draw([&] {
        SectionTitle("Sobreposicao  (faixa comum entre projetores)", nullptr);
        marker[0] = LastItemRect();
        SectionTitle("Gama  (ignorada)", "Curva do degrade");
        marker[1] = LastItemRect();
    });
    h.Frame();
    EXPECT_NE(h.Text().find("Sobreposicao"), std::string::npos);
    EXPECT_EQ(h.Text().find("faixa comum"), std::string::npos) << "the explanation waits in the tooltip";
    EXPECT_EQ(h.Text().find("ignorada"), std::string::npos);
    EXPECT_TRUE(h.DrawnInColour(AccentGoldColor));

    h.MoveMouse(Centre(marker[0]));
    EXPECT_NE(h.Text().find("(faixa comum entre projetores)"), std::string::npos);
    h.MoveMouse(Centre(marker[1]));
    EXPECT_NE(h.Text().find("Curva do degrade"), std::string::npos);
    EXPECT_EQ(h.Text().find("ignorada"), std::string::npos);
}

TEST_F(WidgetsTest, HelpTooltipWrapsAt340Pixels) {
    std::string longHelp;
    for (int i = 0; i < 60; ++i) longHelp += "palavra ";
    ImRect marker;
    Draw([&] {
        ImGui::TextUnformatted("Modo");
        HelpMarker(longHelp.c_str());
        marker = LastItemRect();
    });
    h.Frame();
    h.MoveMouse(Centre(marker));
    h.Frame();  // a tooltip takes its size from its first frame's contents
    const RecordedItem* tooltip = h.Find("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    const float padding = ImGui::GetStyle().WindowPadding.x;
    EXPECT_LE(tooltip->rect.GetWidth(), 340.0f + padding);
    EXPECT_GT(tooltip->rect.GetWidth(), 300.0f);
    EXPECT_GT(tooltip->rect.GetHeight(), 4.0f * ImGui::GetTextLineHeight());
}

TEST_F(WidgetsTest, HelpMarkerAnswersWhileThePanelIsDisabled) {
    ImRect marker;
    Draw([&] {
        ImGui::BeginDisabled();
        ImGui::TextUnformatted("Canal");
        HelpMarker("Desligado enquanto a calibracao roda");
        marker = LastItemRect();
        ImGui::EndDisabled();
    });
    h.Frame();
    h.MoveMouse(Centre(marker));
    EXPECT_NE(h.Text().find("Desligado enquanto"), std::string::npos);
}

// A marker that would be cut off at the window's edge starts the next line.
TEST_F(WidgetsTest, HelpMarkerAfterAFullWidthButtonGoesBelowIt) {
    ImRect button, marker, text, beside;
    Draw([&] {
        ImGui::Button("Zerar P2###reset", ImVec2(-1, 24));
        button = LastItemRect();
        HelpMarker("Tira as correcoes");
        marker = LastItemRect();
        ImGui::TextUnformatted("Canal");
        text = LastItemRect();
        HelpMarker("Ajuda");
        beside = LastItemRect();
    });
    h.Frame();
    const float right = ImGui::GetMainViewport()->Size.x;
    EXPECT_LE(marker.Max.x, right);
    EXPECT_GE(marker.Min.y, button.Max.y) << "below the button";
    EXPECT_EQ(marker.Min.x, button.Min.x) << "at the start of the line";
    EXPECT_EQ(beside.Min.y, text.Min.y) << "a short text keeps its marker on its line";
    EXPECT_GT(beside.Min.x, text.Max.x);
    h.MoveMouse(Centre(marker));
    EXPECT_NE(h.Text().find("Tira as correcoes"), std::string::npos);
}

// Long texts are cut at their byte limit, never inside a character.
TEST_F(WidgetsTest, LongTitlesAreCutOnWholeCharacters) {
    std::string title;
    for (int i = 0; i < 120; ++i) title += "\xC3\xA9";  // 240 bytes of two-byte characters
    ColumnRowLayout row;
    row.columnWidth = 400.0f;
    Draw([&] {
        SectionTitle(title.c_str(), nullptr);
        LabelWithHelp(row, 0, title.c_str(), "ajuda");
    });
    h.Frame();
    const std::string shown = h.Text();
    EXPECT_NE(shown.find(title.substr(0, 158)), std::string::npos);
    EXPECT_EQ(shown.find(title.substr(0, 160)), std::string::npos) << "159 bytes would split a character";
    EXPECT_NE(shown.find(title.substr(0, 62)), std::string::npos);
    EXPECT_EQ(shown.find(title.substr(0, 62) + " (?)"), std::string::npos) << "the cut header loses its marker";
}

// Ctrl+click turns a slider into a text field that takes anything.
TEST_F(WidgetsTest, TypedSliderValuesAreClampedAndNonFiniteOnesRefused) {
    struct Case {
        const char* typed;
        float want;
    };
    const Case cases[] = {{"5", 1.0f}, {"-3", 0.0f}, {"0.25", 0.25f}, {"1e39", 1.0f},
                          {"inf", 1.0f}, {"nan", 0.5f}, {"-nan", 0.5f}};
    for (const Case& c : cases) {
        float value = 0.5f;
        Draw([&] { TitledSliderFloat("##overlap", "Sobreposicao", nullptr, &value, 0.0f, 1.0f, "50%", 0.0f); });
        ASSERT_TRUE(h.Type("##overlap", c.typed, -1, true));
        h.Frame();
        EXPECT_FLOAT_EQ(value, c.want) << c.typed;
    }
    int32_t cols = 2;
    Draw([&] { TitledSliderInt("##cols", "COLUNAS", nullptr, &cols, 1, 8, "2", 0.0f); });
    ASSERT_TRUE(h.Type("##cols", "99", -1, true));
    EXPECT_EQ(cols, 8);
    ASSERT_TRUE(h.Type("##cols", "-4", -1, true));
    EXPECT_EQ(cols, 1);
}

TEST_F(WidgetsTest, NumberFieldRefusesValuesThatAreNotFinite) {
    float x = 0.25f;
    int changes = 0;
    Draw([&] { changes += FiniteInputFloat("X", &x, "%.3f"); });
    ASSERT_TRUE(h.Type("X", "1.5"));
    EXPECT_FLOAT_EQ(x, 1.5f) << "values beyond -1..1 are taken as typed";
    const int before = changes;
    ASSERT_TRUE(h.Type("X", "1e39"));
    EXPECT_FLOAT_EQ(x, 1.5f);
    ASSERT_TRUE(h.Type("X", "-1e39"));
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_EQ(changes, before + 0) << "a refused value is no change";
}

TEST_F(WidgetsTest, SliderWithWheelStepsAndStaysInRange) {
    float scale = 1.0f;
    float rotation = 0.0f;
    int changes = 0;
    Draw([&] {
        changes += SliderWithWheel("##scale", &scale, 0.25f, 8.0f, "%.2f", 0.0f);
        changes += SliderWithWheel("##rot", &rotation, -180.0f, 180.0f, "%.0f", 1.0f);
    });
    ASSERT_TRUE(h.Wheel("##scale", 1.0f));
    EXPECT_NEAR(scale, 1.0775f, 1e-5);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(h.Wheel("##scale", 200.0f));
    EXPECT_FLOAT_EQ(scale, 8.0f);
    ASSERT_TRUE(h.Wheel("##scale", -500.0f));
    EXPECT_FLOAT_EQ(scale, 0.25f);
    ASSERT_TRUE(h.Wheel("##rot", -1.0f));
    EXPECT_FLOAT_EQ(rotation, -1.0f);
    ASSERT_TRUE(h.Type("##rot", "720", -1, true));
    EXPECT_FLOAT_EQ(rotation, 180.0f);
    ASSERT_TRUE(h.Type("##scale", "nan", -1, true));
    EXPECT_FLOAT_EQ(scale, 0.25f);
}

TEST_F(WidgetsTest, RgbSlidersMoveOnlyTheirOwnChannel) {
    float r = 1.0f, g = 1.0f, b = 1.0f;
    int changes = 0;
    Draw([&] { changes += RgbChannelSliders("##r", "##g", "##b", &r, &g, &b, 0.0f, 2.0f); });
    ASSERT_TRUE(h.Drag("##g", -60.0f));
    EXPECT_LT(g, 1.0f);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(h.DrawnInColour(GreenChannelColor));
    EXPECT_NE(h.Text().find("1.00"), std::string::npos);
}

TEST_F(WidgetsTest, RgbSlidersLineUpWithTheRowsAboveAndEndAtTheEdge) {
    float r = 1.0f, g = 1.0f, b = 1.0f;
    ImRect above;
    float right = 0.0f, letterStep = 0.0f, valueWidth = 0.0f;
    Draw([&] {
        ImGui::Button("above", ImVec2(-1.0f, 0.0f));
        above = LastItemRect();
        right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        letterStep = ImGui::CalcTextSize("R").x + ImGui::GetStyle().ItemSpacing.x;
        valueWidth = ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize("1.00").x;
        RgbChannelSliders("##r", "##g", "##b", &r, &g, &b, 0.0f, 2.0f);
    });
    h.Frame();
    for (const char* id : {"##r", "##g", "##b"}) {
        const RecordedItem* slider = h.Find(id);
        ASSERT_NE(slider, nullptr);
        EXPECT_FLOAT_EQ(slider->rect.Min.x, above.Min.x + letterStep) << id << ": one letter in from the row above";
        const float valueEnd = slider->rect.Max.x + valueWidth;
        EXPECT_LE(valueEnd, right + 0.5f) << id << ": its value stays inside the window";
    }
}

TEST_F(WidgetsTest, LabelWithHelpPutsTheColumnControlBelowItsHeader) {
    ColumnRowLayout row;
    ImRect header, control;
    int rows = 1;
    Draw([&] {
        row.rowTopLeft = ImGui::GetCursorPos();
        row.columnSpacing = ImGui::GetStyle().ItemSpacing.x;
        row.columnWidth = (ImGui::GetContentRegionAvail().x - 2.0f * row.columnSpacing) / 3.0f;
        row.lineHeight = ImGui::GetTextLineHeightWithSpacing();
        LabelWithHelp(row, 1, "LINHAS", "Quantos projetores na vertical");
        header = LastItemRect();
        ImGui::SliderInt("##rows", &rows, 1, 4);
        control = LastItemRect();
    });
    h.Frame();
    const float columnLeft = 12.0f + row.columnWidth + row.columnSpacing;  // window padding, then column 0
    EXPECT_FLOAT_EQ(control.Min.x, columnLeft);
    EXPECT_NEAR(control.GetWidth(), row.columnWidth, 1.0f);  // item widths are whole pixels
    EXPECT_FLOAT_EQ(control.Min.y, 12.0f + row.lineHeight);
    EXPECT_NEAR(Centre(header).x, columnLeft + row.columnWidth * 0.5f, 0.5f);
    EXPECT_NE(h.Text().find("LINHAS (?)"), std::string::npos);
    h.MoveMouse(Centre(header));
    EXPECT_NE(h.Text().find("Quantos projetores"), std::string::npos);
}

TEST_F(WidgetsTest, EdgeWidthSliderShowsPercentStoresAndSavesItself) {
    float factor = 1.004f;
    Draw([&] {
        const float resetWidth = ImGui::CalcTextSize("R").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        EdgeWidthSlider(resetWidth, "Esquerda", "##edgeL", &factor);
    });
    h.Frame();
    EXPECT_NE(h.Text().find("100%"), std::string::npos);
    EXPECT_EQ(g_saves, 0);

    ASSERT_TRUE(h.Type("##edgeL", "37", -1, true));
    EXPECT_FLOAT_EQ(factor, 0.37f);
    EXPECT_GE(g_saves, 1);
    EXPECT_NE(h.Text().find("37%"), std::string::npos);

    const int before = g_saves;
    ASSERT_TRUE(h.Click("R"));
    EXPECT_FLOAT_EQ(factor, 1.0f);
    EXPECT_EQ(g_saves, before + 1);
}

TEST_F(WidgetsTest, RefreshButtonClicksOnceAndLightsUpUnderTheMouse) {
    int clicks = 0;
    Draw([&] { clicks += RefreshIconButton("##refresh_cams"); });
    h.Frame();
    EXPECT_TRUE(h.DrawnInColour(RefreshIconColor));
    ASSERT_TRUE(h.Hover("##refresh_cams"));
    EXPECT_TRUE(h.DrawnInColour(RefreshIconHoveredColor));
    ASSERT_TRUE(h.Click("##refresh_cams"));
    EXPECT_EQ(clicks, 1);
}

// Rows of equal labels, each under its own identifier.
TEST_F(WidgetsTest, LoopedWidgetsActOnTheirOwnRow) {
    struct Row {
        bool on = false;
        float gain = 1.0f;
    };
    std::vector<Row> rows(3);
    Draw([&] {
        for (size_t i = 0; i < rows.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            ToggleSwitch("Ativo", &rows[i].on);
            TitledSliderFloat("##gain", "Brilho", nullptr, &rows[i].gain, 0.0f, 2.0f, "1.00", 0.0f);
            ImGui::PopID();
        }
    });
    h.Frame();
    EXPECT_TRUE(h.DuplicateIds().empty());
    ASSERT_TRUE(h.Click("Ativo", 1));
    EXPECT_FALSE(rows[0].on);
    EXPECT_TRUE(rows[1].on);
    EXPECT_FALSE(rows[2].on);
    ASSERT_TRUE(h.Drag("##gain", 80.0f, 10, 2));
    EXPECT_FLOAT_EQ(rows[0].gain, 1.0f);
    EXPECT_FLOAT_EQ(rows[1].gain, 1.0f);
    EXPECT_GT(rows[2].gain, 1.0f);
}

TEST_F(WidgetsTest, HarnessSeesIdentifiersSharedByLoopedWidgets) {
    std::vector<bool> flags(2, false);
    Draw([&] {
        for (size_t i = 0; i < flags.size(); ++i) {
            bool on = flags[i];
            ToggleSwitch("Ativo", &on);
            flags[i] = on;
        }
    });
    h.Frame();
    EXPECT_EQ(h.DuplicateIds().size(), 1u);
}

// A slider drag writes the file a few times a second and once more at its end,
// with the value it ended on.
TEST_F(WidgetsTest, DragSavesAFewTimesASecondAndAtItsEnd) {
    static float* s_factor = nullptr;
    static std::vector<float> s_saved;
    s_saved.clear();
    float factor = 1.0f;
    s_factor = &factor;
    SetPanelSaveFunction([] { s_saved.push_back(*s_factor); });
    Draw([&] { EdgeWidthSlider(30.0f, "Direita", "##edgeR", &factor); });

    ASSERT_TRUE(h.Press("##edgeR"));
    const double start = h.Time();
    h.MoveBy(-150.0f, 120);  // two seconds of dragging, moving in every frame
    const double seconds = h.Time() - start;
    const size_t duringDrag = s_saved.size();
    EXPECT_GE(duringDrag, 2u);
    EXPECT_LE(static_cast<double>(duringDrag), 4.0 * seconds + 1.0);
    h.Release();
    h.Frames(3);
    ASSERT_EQ(s_saved.size(), duringDrag + 1) << "the end of the drag saves once";
    EXPECT_FLOAT_EQ(s_saved.back(), factor);
    EXPECT_LT(factor, 1.0f);
}

TEST_F(WidgetsTest, ToggleChangeThroughSaveAfterEditSavesOnce) {
    bool on = false;
    Draw([&] {
        SaveAfterEdit(ToggleSwitch("Mascara", &on));
        FlushPanelSaves();
    });
    ASSERT_TRUE(h.Click("Mascara"));
    h.Frames(30);
    EXPECT_TRUE(on);
    EXPECT_EQ(g_saves, 1);
}

TEST(SaveThrottle, WritesAtOnceOrAtMostOncePerIntervalWhileHeld) {
    SaveThrottle t;
    // A click: changed and not held.
    EXPECT_TRUE(t.Step(true, false, false, 0.0));
    // A drag from t = 10 s, a change in each frame.
    int saves = 0;
    double now = 10.0;
    for (int frame = 0; frame < 60; ++frame) {
        now = 10.0 + frame / 60.0;
        saves += t.Step(true, true, false, now);
    }
    EXPECT_EQ(saves, 4);  // at 10.00, 10.25, 10.50, 10.75; the last frame, 10.98, waits
    // Another control drawn in the same frames saves nothing of its own.
    EXPECT_FALSE(t.Step(false, false, false, now));
    EXPECT_TRUE(t.Step(false, false, true, now)) << "the end of the edit writes what is pending";
    EXPECT_FALSE(t.Step(false, false, true, now + 0.01)) << "nothing pending";
    // A control that vanished mid-edit: the frame's end writes it once nothing is held.
    EXPECT_FALSE(t.Step(true, true, false, now + 0.02));
    EXPECT_FALSE(t.Idle(true, now + 0.03));
    EXPECT_TRUE(t.Idle(false, now + 0.04));
    EXPECT_FALSE(t.Idle(false, now + 0.05));
}

class SelectableChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_app;
        savedSim_ = simProjector;
        g_app = AppState();
        simProjector = false;
    }
    void TearDown() override {
        g_app = saved_;
        simProjector = savedSim_;
    }
    static Channel Make(int32_t output, bool ready, bool active) {
        Channel ch;
        ch.outputMonitor = output;
        ch.outputReady = ready;
        ch.active = active;
        return ch;
    }
    static void Monitors(int n) {
        g_app.monitors.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) g_app.monitors[static_cast<size_t>(i)].index = i;
    }
    AppState saved_;
    bool savedSim_ = false;
};

TEST_F(SelectableChannelsTest, ReadyOrInactiveChannelsOnUsableOutputs) {
    g_app.channels = {Make(1, true, true), Make(1, false, true), Make(2, false, false), Make(5, true, true)};
    Monitors(1);
    EXPECT_TRUE(ListSelectableChannels().empty());
    simProjector = true;
    EXPECT_EQ(ListSelectableChannels(), (std::vector<int32_t>{0, 2, 3}));
    simProjector = false;
    Monitors(3);
    EXPECT_EQ(ListSelectableChannels(), (std::vector<int32_t>{0, 2})) << "monitor 5 does not exist";
}

TEST_F(SelectableChannelsTest, BlendingTabKeepsTheBlendSourceChannel) {
    Monitors(3);
    g_app.channels = {Make(1, true, true), Make(2, true, true)};
    g_app.blendSourceMonitor = 2;
    EXPECT_EQ(ListSelectableChannels(), (std::vector<int32_t>{0, 1}));
    g_app.blendGroupEnabled = true;
    EXPECT_EQ(ListSelectableChannels(), (std::vector<int32_t>{0}));
}

}  // namespace
