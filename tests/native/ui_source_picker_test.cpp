// The source picker in headless panel frames: what each choice writes into
// the Source, that it saves once, how a stream address is shown, and that
// rows with equal labels each act on their own entry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/records.h"
#include "tests/native/panel_harness.h"
#include "ui/source_picker.h"
#include "ui/widgets.h"

namespace {

int g_saves = 0;
void CountSave() { ++g_saves; }

WindowInfo Window(const char* title, const char* cls, const char* exe) {
    WindowInfo w;
    w.title = title;
    w.className = cls;
    w.exeName = exe;
    return w;
}

class SourcePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_app = AppState{};
        g_app.monitors = {{0, "1 - Office (Principal)", 0, 0, 1920, 1080, "Office"},
                          {1, "2 - Projector A", 1920, 0, 3840, 1080, "Projector A"}};
        g_saves = 0;
        SetPanelSaveFunction(&CountSave);
        cameras = {"USB Cam", "Pulpit"};
        windows = {Window("Letras", "LyricsWnd", "lyrics.exe"), Window("Notas", "Edit", "notepad.exe")};
        ndi = {"BOOTH (Main)"};
        Feed();
        h.SetDraw(PanelHarness::InWindow([this] {
            DrawSourcePicker(source);
            FlushPanelSaves();
        }));
    }
    void TearDown() override {
        SetSourcePickerFeeds({});
        SetPanelSaveFunction(nullptr);
    }
    void Feed() {
        SourcePickerFeeds f;
        f.listCameras = [this] { ++cameraFetches; return cameras; };
        f.listWindows = [this] { ++windowFetches; return windows; };
        f.listSpoutSenders = [this] { return spout; };
        f.listNdiSources = [this] { return ndi; };
        f.ndiAvailable = [] { return true; };
        f.streamState = [this](const std::string& address) {
            stateAsked.push_back(address);
            return int32_t{3};
        };
        SetSourcePickerFeeds(f);
    }
    // Opens a closed section, then clicks one of its rows.
    bool Pick(const char* header, const std::string& row, int nth = -1) {
        if (header && !h.Click(header)) return false;
        return h.Click(row, nth);
    }

    Source source;
    std::vector<std::string> cameras, spout, ndi;
    std::vector<WindowInfo> windows;
    std::vector<std::string> stateAsked;
    int cameraFetches = 0, windowFetches = 0;
    PanelHarness h{ImVec2(480, 1400)};
};

TEST_F(SourcePickerTest, EachChoiceSetsTheSourceAndSavesOnce) {
    struct Case {
        const char* header;  // a section closed at first, or null
        std::string row;
        int32_t kind;
        std::string name;
        std::string address;  // expected afterwards
        int32_t monitor, device;
    };
    const std::vector<Case> cases = {
        {nullptr, "   2 - Projector A", SourceKindScreen, "2 - Projector A", "keep", 1, 0},
        {nullptr, "   Notas", SourceKindWindow, "Notas", "notepad.exe|Edit|Notas", 0, 0},
        {"Câmeras###sec_cam", "   Pulpit", SourceKindCamera, "Pulpit", "keep", 0, 1},
        {"NDI###sec_ndi", "   NDI: BOOTH (Main)", SourceKindNdi, "NDI: BOOTH (Main)", "BOOTH (Main)", 0, 0},
        {"Spout###sec_spt", "   Spout (sender ativo)", SourceKindSpout, "Spout", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        source = Source{};
        source.address = "keep";
        ASSERT_TRUE(Pick(c.header, c.row));
        h.Frames(3);
        EXPECT_EQ(source.type, c.kind);
        EXPECT_EQ(source.name, c.name);
        EXPECT_EQ(source.address, c.address);
        EXPECT_EQ(source.monitor, c.monitor);
        EXPECT_EQ(source.device, c.device);
        EXPECT_EQ(g_saves, 1);
    }
}

TEST_F(SourcePickerTest, ACameraLeavesTheScreenFieldsAlone) {
    source.monitor = 1;
    source.x = 0.25f;
    ASSERT_TRUE(Pick("Câmeras###sec_cam", "   USB Cam"));
    EXPECT_EQ(source.type, SourceKindCamera);
    EXPECT_EQ(source.device, 0);
    EXPECT_EQ(source.monitor, 1);
    EXPECT_EQ(source.x, 0.25f);
}

TEST_F(SourcePickerTest, NetworkKeepsAStoredAddressAndStartsAnEmptyOne) {
    source.address = "http://10.0.0.5/cam";
    ASSERT_TRUE(h.Click("Network (IP / RTSP / HTTP)"));
    EXPECT_EQ(source.type, SourceKindNetwork);
    EXPECT_EQ(source.name, "Network");
    EXPECT_EQ(source.address, "http://10.0.0.5/cam");

    source = Source{};
    ASSERT_TRUE(h.Click("Network (IP / RTSP / HTTP)"));
    EXPECT_EQ(source.address, "rtsp://");
    EXPECT_EQ(g_saves, 2);
}

TEST_F(SourcePickerTest, AStreamAddressIsShownWithoutItsPasswordAlongWithItsState) {
    source.type = SourceKindNetwork;
    source.address = "rtsp://admin:s3cret@cam.local/live";
    h.Frame();
    EXPECT_NE(h.Text().find("rtsp://***@cam.local/live"), std::string::npos) << h.Text();
    EXPECT_EQ(h.Text().find("s3cret"), std::string::npos) << h.Text();
    EXPECT_NE(h.Text().find(StreamStateText(3)), std::string::npos);
    ASSERT_FALSE(stateAsked.empty());
    EXPECT_EQ(stateAsked.back(), source.address);

    // Typing replaces the real address; the field holds it masked.
    ASSERT_TRUE(h.Type("##net_addr", "rtsp://op:pw2@booth/main"));
    h.Frames(2);
    EXPECT_EQ(source.address, "rtsp://op:pw2@booth/main");
    EXPECT_EQ(g_saves, 1);
    EXPECT_EQ(h.Text().find("pw2"), std::string::npos) << h.Text();
    EXPECT_EQ(h.Text().find("s3cret"), std::string::npos);
}

TEST_F(SourcePickerTest, AnAddressTypedWithoutEnterIsStoredWhenThePopupCloses) {
    source.type = SourceKindNetwork;
    source.address = "rtsp://10.0.0.5/live";
    h.SetDraw(PanelHarness::InWindow([this] {
        if (ImGui::Button("Selecionar fonte###capsrc")) ImGui::OpenPopup("mon_srcpick");
        if (ImGui::BeginPopup("mon_srcpick")) {
            DrawSourcePicker(source);
            ImGui::EndPopup();
        }
        FlushPanelSaves();
    }));
    ASSERT_TRUE(h.Click("Selecionar fonte###capsrc"));
    h.Frames(2);
    ASSERT_TRUE(h.Click("##net_addr"));
    h.Key(ImGuiKey_End);
    ImGui::GetIO().AddInputCharactersUTF8("2");
    h.Frame();
    h.Click(ImVec2(470, 1390));  // outside the popup, which closes
    h.Frame();
    for (const RecordedItem& item : h.Items()) EXPECT_NE(item.label, "##net_addr") << "the popup is closed";
    EXPECT_EQ(source.address, "rtsp://10.0.0.5/live2") << "the stored address, mended in place";
    EXPECT_EQ(g_saves, 1);
}

TEST_F(SourcePickerTest, EqualLabelsActOnTheirOwnRow) {
    windows = {Window("Notas", "Edit", "a.exe"), Window("Notas", "Edit", "b.exe")};
    cameras = {"USB Cam", "USB Cam"};
    ndi = {"Same", "Same"};
    Feed();
    h.Frame();
    EXPECT_TRUE(h.DuplicateIds().empty());
    ASSERT_TRUE(h.Click("   Notas", 1));
    EXPECT_EQ(source.address, "b.exe|Edit|Notas");
    ASSERT_TRUE(Pick("Câmeras###sec_cam", "   USB Cam", 1));
    EXPECT_EQ(source.device, 1);
    ASSERT_TRUE(h.Click("   USB Cam", 0));
    EXPECT_EQ(source.device, 0);
    ASSERT_TRUE(Pick("NDI###sec_ndi", "   NDI: Same", 1));
    EXPECT_EQ(source.type, SourceKindNdi);
    EXPECT_TRUE(h.DuplicateIds().empty());
}

TEST_F(SourcePickerTest, ListLimitsAndLongTitles) {
    for (int i = 2; i < 10; ++i) {
        g_app.monitors.push_back({i, std::to_string(i + 1) + " - P", 1920 * i, 0, 1920 * (i + 1), 1080, "P"});
    }
    windows.clear();
    for (int i = 0; i < 30; ++i) windows.push_back(Window(("W" + std::to_string(i)).c_str(), "C", "x.exe"));
    const std::string longTitle(60, 't');
    windows[3].title = longTitle;
    Feed();
    h.Frame();
    const auto drawn = [this](const std::string& label) {
        int n = 0;
        for (const RecordedItem& item : h.Items()) n += item.label == label ? 1 : 0;
        return n;
    };
    EXPECT_EQ(drawn("   8 - P"), 1);
    EXPECT_EQ(drawn("   9 - P"), 0);
    EXPECT_EQ(drawn("   W23"), 1);
    EXPECT_EQ(drawn("   W24"), 0);
    ASSERT_TRUE(h.Click("   " + std::string(45, 't') + "..."));
    EXPECT_EQ(source.name, std::string(45, 't') + "...");
    EXPECT_EQ(source.address, "x.exe|C|" + longTitle);
}

TEST(PickerWindowTitle, CutsOnAWholeCharacter) {
    const struct {
        std::string title, shown;
    } cases[] = {
        {"", ""},
        {std::string(48, 'a'), std::string(48, 'a')},
        {std::string(49, 'a'), std::string(45, 'a') + "..."},
        // "é" is two bytes at 44..45: it would cross the 45th byte, so it goes.
        {std::string(44, 'a') + "\xC3\xA9" + std::string(10, 'b'), std::string(44, 'a') + "..."},
        {std::string(43, 'a') + "\xC3\xA9" + std::string(10, 'b'), std::string(43, 'a') + "\xC3\xA9..."},
    };
    for (const auto& c : cases) EXPECT_EQ(PickerWindowTitle(c.title), c.shown) << c.title;
}

TEST_F(SourcePickerTest, ListsAreFetchedOnceAndRefreshedOneAtATime) {
    h.Frames(5);
    EXPECT_EQ(cameraFetches, 1);
    EXPECT_EQ(windowFetches, 1);
    ASSERT_TRUE(h.Click("##rcam"));
    EXPECT_EQ(cameraFetches, 2);
    EXPECT_EQ(windowFetches, 1);
}

// Opened from a button low in a short control window, with every section
// open and long lists: the popup moves up to stay inside the window, cut to
// its height, and its last entries are reached by scrolling.
TEST_F(SourcePickerTest, PopupGrownPastTheWindowStaysReachable) {
    PanelHarness small(ImVec2(480, 575));
    ndi.clear();
    for (int i = 1; i <= 12; ++i) ndi.push_back("A (" + std::to_string(i) + ")");
    spout = {"Palco", "Letras", "Camera"};
    cameras = {"C1", "C2", "C3"};
    Feed();
    small.SetDraw(PanelHarness::InWindow([this] {
        ImGui::SetCursorPosY(320);
        if (ImGui::Button("Selecionar fonte###capsrc")) ImGui::OpenPopup("mon_srcpick");
        if (ImGui::BeginPopup("mon_srcpick")) {
            DrawSourcePicker(source);
            ImGui::EndPopup();
        }
        FlushPanelSaves();
    }));
    ASSERT_TRUE(small.Click("Selecionar fonte###capsrc"));
    small.Frames(2);  // the popup measures itself, then moves
    for (const char* header : {"NDI###sec_ndi", "Spout###sec_spt", "Câmeras###sec_cam"}) {
        ASSERT_TRUE(small.Click(header)) << header;
        small.Frames(2);
    }
    // Drawn this frame and wholly within the control window.
    const auto inside = [&](const char* label) {
        for (const RecordedItem& item : small.Items())
            if (item.label == label) return item.visible && item.rect.Min.y >= 0 && item.rect.Max.y <= 575;
        return false;
    };
    EXPECT_TRUE(inside("Telas / Monitores###sec_scr"));
    EXPECT_FALSE(inside("Network (IP / RTSP / HTTP)")) << "the lists no longer overflow: make them longer";
    for (int i = 0; i < 20 && !inside("Network (IP / RTSP / HTTP)"); ++i)
        ASSERT_TRUE(small.Wheel("   NDI: A (1)", -1.0f));
    ASSERT_TRUE(inside("Network (IP / RTSP / HTTP)"));
    ASSERT_TRUE(small.Click("Network (IP / RTSP / HTTP)"));
    EXPECT_EQ(source.type, SourceKindNetwork);
    EXPECT_TRUE(inside("   NDI: A (12)"));
}

TEST_F(SourcePickerTest, EmptyListsShowTheirMessages) {
    cameras.clear();
    windows.clear();
    ndi.clear();
    Feed();
    ASSERT_TRUE(h.Click("Câmeras###sec_cam"));
    ASSERT_TRUE(h.Click("Spout###sec_spt"));
    ASSERT_TRUE(h.Click("NDI###sec_ndi"));
    h.Frame();
    for (const char* text : {"Nenhuma câmera detectada", "Nenhuma janela capturável", "Nenhum sender Spout ativo",
                             "Nenhum source NDI na rede"}) {
        EXPECT_NE(h.Text().find(text), std::string::npos) << text;
    }
    EXPECT_NE(h.Find("   Spout (sender ativo)"), nullptr);
}

}  // namespace
