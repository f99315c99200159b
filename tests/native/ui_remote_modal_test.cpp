#include "ui/remote_modal.h"

#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "tests/native/panel_harness.h"

namespace {

class RemoteModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRemoteQrCache();
        remoteModalOpen = false;
        facts_.url = "http://192.168.0.12:7423/#code=482913";
        facts_.addresses = {"192.168.0.12"};
        facts_.code = "482913";
        g_remoteModalSeams.isRunning = [this] { return running_; };
        g_remoteModalSeams.start = [this](int port) {
            startedOn_.push_back(port);
            running_ = true;
        };
        g_remoteModalSeams.restart = [this] { ++restarts_; };
        g_remoteModalSeams.facts = [this] { return facts_; };
        harness_.SetDraw(PanelHarness::InWindow(DrawRemoteControlModal));
    }
    void TearDown() override {
        g_remoteModalSeams = RemoteModalSeams{};
        remoteModalOpen = false;
        ResetRemoteQrCache();
    }

    // The (row, column) of every opaque black 7x7 square of the last frame,
    // counted from the top-left one (the finder's corner, always dark).
    static std::set<std::pair<int, int>> DrawnDarkModules() {
        std::vector<ImVec2> corners;
        const ImDrawData* data = ImGui::GetDrawData();
        for (const ImDrawList* list : data->CmdLists) {
            const auto& v = list->VtxBuffer;
            for (int i = 0; i + 3 < v.Size; ++i) {
                if (v[i].col != IM_COL32(0, 0, 0, 255) || v[i + 2].col != IM_COL32(0, 0, 0, 255)) continue;
                if (v[i + 2].pos.x - v[i].pos.x == 7.0f && v[i + 2].pos.y - v[i].pos.y == 7.0f) {
                    corners.push_back(v[i].pos);
                    i += 3;
                }
            }
        }
        std::set<std::pair<int, int>> modules;
        if (corners.empty()) return modules;
        float minX = corners[0].x, minY = corners[0].y;
        for (const ImVec2& c : corners) minX = std::min(minX, c.x), minY = std::min(minY, c.y);
        for (const ImVec2& c : corners)
            modules.insert({static_cast<int>((c.y - minY) / 7.0f), static_cast<int>((c.x - minX) / 7.0f)});
        return modules;
    }

    PanelHarness harness_{ImVec2(800, 1000)};
    RemoteModalFacts facts_;
    bool running_ = false;
    std::vector<int> startedOn_;
    int restarts_ = 0;
};

TEST_F(RemoteModalTest, ClosedDrawsNothingAndStartsNoServer) {
    harness_.Frames(2);
    EXPECT_EQ(harness_.Text().find("Controle remoto"), std::string::npos);
    EXPECT_TRUE(startedOn_.empty());
    EXPECT_EQ(GetRemoteQrCache().encodings, 0);
}

TEST_F(RemoteModalTest, FirstOpeningStartsTheServerOnceAndItKeepsRunning) {
    OpenRemoteControlModal();
    harness_.Frames(3);
    EXPECT_EQ(startedOn_, std::vector<int>{7423});
    ASSERT_TRUE(harness_.Click("Fechar###rcclose"));
    harness_.Frames(2);
    EXPECT_FALSE(remoteModalOpen);
    EXPECT_EQ(harness_.Text().find("O celular precisa"), std::string::npos);
    OpenRemoteControlModal();
    harness_.Frames(2);
    EXPECT_EQ(startedOn_.size(), 1u);
}

TEST_F(RemoteModalTest, ShowsTheAddressTheCodeAndTheQrOfTheUrl) {
    OpenRemoteControlModal();
    harness_.Frames(3);
    const std::string& text = harness_.Text();
    EXPECT_NE(text.find("192.168.0.12:7423"), std::string::npos);
    EXPECT_NE(text.find("482913"), std::string::npos);
    EXPECT_NE(text.find("O celular precisa estar na MESMA rede Wi-Fi"), std::string::npos);
    EXPECT_NE(text.find("se o QR nao ler, digite este endereco no navegador do celular"), std::string::npos);
    EXPECT_NE(text.find("Nenhum celular conectado ainda"), std::string::npos);
    EXPECT_EQ(text.find("ATENCAO"), std::string::npos);
    EXPECT_EQ(text.find("Outros enderecos"), std::string::npos);

    QrModules expected;
    int size = 0;
    ASSERT_TRUE(EncodeQrCode(facts_.url, expected, size, 0));
    EXPECT_EQ(size, 29);  // an address with a six-digit code takes version 3
    const RemoteQrCache& cache = GetRemoteQrCache();
    EXPECT_EQ(cache.text, facts_.url);
    EXPECT_EQ(cache.size, size);
    EXPECT_EQ(cache.modules, expected);

    std::set<std::pair<int, int>> expectedDark;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            if (expected[r][c]) expectedDark.insert({r, c});
    EXPECT_EQ(DrawnDarkModules(), expectedDark);
    EXPECT_TRUE(harness_.DuplicateIds().empty());
}

TEST_F(RemoteModalTest, EncodesOnlyWhenTheAddressChanges) {
    OpenRemoteControlModal();
    harness_.Frames(5);
    EXPECT_EQ(GetRemoteQrCache().encodings, 1);
    ASSERT_TRUE(harness_.Click("Fechar###rcclose"));
    OpenRemoteControlModal();
    harness_.Frames(3);
    EXPECT_EQ(GetRemoteQrCache().encodings, 1);  // reopened on the same address: the same matrix
    facts_.url = "http://10.0.0.7:7423/#code=111222";
    harness_.Frames(3);
    EXPECT_EQ(GetRemoteQrCache().encodings, 2);
    EXPECT_EQ(GetRemoteQrCache().text, facts_.url);
}

TEST_F(RemoteModalTest, AnAddressTooLongForTheQrShowsTheTextInstead) {
    facts_.url = "http://192.168.0.12:7423/#code=" + std::string(80, '9');
    OpenRemoteControlModal();
    harness_.Frames(4);
    EXPECT_EQ(GetRemoteQrCache().size, 0);
    EXPECT_EQ(GetRemoteQrCache().encodings, 1);  // no new attempt until the address changes
    EXPECT_TRUE(DrawnDarkModules().empty());
    EXPECT_NE(harness_.Text().find("(nao consegui gerar o QR — use o endereco abaixo)"), std::string::npos);
    EXPECT_NE(harness_.Text().find("192.168.0.12:7423"), std::string::npos);
}

TEST_F(RemoteModalTest, OtherAddressesAndTheWarningFollowTheAdapterCount) {
    struct Case {
        std::vector<std::string> addresses;
        const char* warning;  // null: none
        std::vector<std::string> listed, notListed;
    };
    const Case cases[] = {
        {{}, nullptr, {"(sem rede)"}, {"   "}},
        {{"10.0.0.2", "192.168.1.5"}, "em 2 redes", {"   192.168.1.5:7423"}, {}},
        {{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"},
         "em 5 redes",
         {"   10.0.0.2:7423", "   10.0.0.3:7423", "   10.0.0.4:7423"},
         {"10.0.0.5"}},
    };
    OpenRemoteControlModal();
    for (const Case& c : cases) {
        facts_.addresses = c.addresses;
        harness_.Frames(2);
        const std::string& text = harness_.Text();
        SCOPED_TRACE(c.addresses.size());
        if (c.warning) {
            EXPECT_NE(text.find(std::string("ATENCAO: este computador esta ") + c.warning), std::string::npos);
            EXPECT_NE(text.find("Outros enderecos deste PC"), std::string::npos);
        } else {
            EXPECT_EQ(text.find("ATENCAO"), std::string::npos);
        }
        for (const std::string& line : c.listed) EXPECT_NE(text.find(line), std::string::npos) << line;
        for (const std::string& line : c.notListed) EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
}

TEST_F(RemoteModalTest, TellsWhenAPhoneWasSeen) {
    facts_.phoneSeen = true;
    OpenRemoteControlModal();
    harness_.Frames(3);
    EXPECT_NE(harness_.Text().find("Celular conectado"), std::string::npos);
    EXPECT_EQ(harness_.Text().find("Nenhum celular conectado ainda"), std::string::npos);
    EXPECT_TRUE(harness_.DrawnInColour(ImVec4(0.33f, 0.82f, 0.59f, 1.0f)));
}

TEST_F(RemoteModalTest, DisconnectRestartsTheServerAndTheDialogStaysOpen) {
    OpenRemoteControlModal();
    harness_.Frames(3);
    ASSERT_TRUE(harness_.Hover("Desconectar celular###rckick"));
    harness_.Frames(60);  // past the tooltip's delay
    EXPECT_NE(harness_.Text().find("Sorteia um código novo"), std::string::npos);
    ASSERT_TRUE(harness_.Click("Desconectar celular###rckick"));
    harness_.Frame();
    EXPECT_EQ(restarts_, 1);
    EXPECT_TRUE(remoteModalOpen);
    // The new code comes with the next frame's facts.
    facts_.code = "730001";
    facts_.url = "http://192.168.0.12:7423/#code=730001";
    harness_.Frames(2);
    EXPECT_NE(harness_.Text().find("730001"), std::string::npos);
    EXPECT_EQ(GetRemoteQrCache().text, facts_.url);
}

TEST_F(RemoteModalTest, TheCloseControlClearsTheFlag) {
    OpenRemoteControlModal();
    harness_.Frames(3);
    // The close control sits at the right end of the title bar.
    const ImGuiWindow* modal = ImGui::FindWindowByName("Controle remoto###remotemodal");
    ASSERT_NE(modal, nullptr);
    const ImRect bar = modal->TitleBarRect();
    const float half = ImGui::GetFontSize() * 0.5f;
    harness_.Click(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - half, (bar.Min.y + bar.Max.y) * 0.5f));
    harness_.Frames(2);
    EXPECT_FALSE(remoteModalOpen);
}

}  // namespace

namespace {

// The control window is 575 pixels high: the dialog, with two addresses (the
// warning adds lines), keeps its buttons on screen by drawing the QR smaller,
// and draws it at full size again once there is room.
TEST(RemoteModalHeight, ButtonsStayInsideAShortControlWindow) {
    ResetRemoteQrCache();
    RemoteModalFacts facts;
    facts.url = "http://192.168.0.12:7423/#code=482913";
    facts.addresses = {"192.168.0.12", "10.1.2.3"};
    facts.code = "482913";
    g_remoteModalSeams.isRunning = [] { return true; };
    g_remoteModalSeams.facts = [&facts] { return facts; };
    {
        PanelHarness harness(ImVec2(480, 575));
        harness.SetDraw(PanelHarness::InWindow(DrawRemoteControlModal));
        OpenRemoteControlModal();
        harness.Frames(12);
        const RecordedItem* close = harness.Find("Fechar###rcclose");
        ASSERT_NE(close, nullptr);
        EXPECT_GE(close->rect.Min.y, 0.0f);
        EXPECT_LE(close->rect.Max.y, 575.0f);
        EXPECT_LT(GetRemoteQrCache().modulePixels, 7);
        EXPECT_GE(GetRemoteQrCache().modulePixels, kMinQrModulePixels);
    }
    {
        PanelHarness harness(ImVec2(480, 1000));
        harness.SetDraw(PanelHarness::InWindow(DrawRemoteControlModal));
        harness.Frames(12);
        EXPECT_EQ(GetRemoteQrCache().modulePixels, 7);
    }
    g_remoteModalSeams = RemoteModalSeams{};
    remoteModalOpen = false;
    ResetRemoteQrCache();
}

}  // namespace
