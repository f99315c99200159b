// The main panel in headless frames: the frame's duties and their order, the
// notice banner, the emergency notice, the header's update pill, the tab bar,
// the About tab, the edit-mode balloon and the monitor texts.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/emergency_switch.h"
#include "app/frame_plan.h"
#include "settings/records.h"
#include "settings/config_health.h"
#include "tests/native/panel_harness.h"
#include "ui/language.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"
#include "ui/widgets.h"

using namespace std::string_literals;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MainPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_panelSeams = PanelSeams{};
        g_mainPanel = MainPanelState{};
        g_app = AppState{};
        g_app.channels.push_back(Channel{});
        emergencyActive = false;
        emergencyCarryLost = false;
        editingBlendGroup = false;
        SetLanguage(0);
        h.SetDraw([] {
            RunPanelDuties();
            DrawMainPanel();
        });
    }
    void TearDown() override {
        g_panelSeams = PanelSeams{};
        g_mainPanel = MainPanelState{};
        g_app = AppState{};
        emergencyActive = false;
        emergencyCarryLost = false;
        emergencySaves.clear();
        g_configHealth = ConfigFileHealth{};
        SetLanguage(0);
    }
    bool Present(const std::string& label) {
        for (const RecordedItem& item : h.Items())
            if (item.label == label) return true;
        return false;
    }
    // The recorded item of the tab whose label ends with the identifier (the
    // item hooks see a tab without its label: the tab bar keeps it).
    const RecordedItem* WithId(const std::string& identity, std::string* label = nullptr) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int b = 0; b < g.TabBars.GetMapSize(); ++b) {
            ImGuiTabBar* bar = g.TabBars.TryGetMapData(b);
            if (!bar) continue;
            for (ImGuiTabItem& tab : bar->Tabs) {
                const std::string name = ImGui::TabBarGetTabName(bar, &tab);
                if (name.size() < identity.size() ||
                    name.compare(name.size() - identity.size(), identity.size(), identity) != 0)
                    continue;
                if (label) *label = name;
                for (const RecordedItem& item : h.Items())
                    if (item.id == tab.ID) return &item;
            }
        }
        return nullptr;
    }
    std::string TabLabel(const std::string& identity) {
        std::string label;
        WithId(identity, &label);
        return label;
    }
    void ClickTab(const std::string& identity) {
        const RecordedItem* tab = WithId(identity);
        ASSERT_NE(tab, nullptr) << identity;
        h.Click(ImVec2((tab->rect.Min.x + tab->rect.Max.x) / 2, (tab->rect.Min.y + tab->rect.Max.y) / 2));
    }
    void ActiveNotice(bool canClose, bool linkOpened, bool button1, bool button2) {
        PanelNotice n;
        n.active = true;
        n.html = "<p>Manutencao</p>";
        n.button1Show = button1;
        n.button1Label = "Fechar";
        n.button1Action = "close";
        n.button2Show = button2;
        n.button2Label = "Abrir";
        n.button2Action = "url:https://example.com/";
        n.canClose = canClose;
        n.linkOpened = linkOpened;
        notice = n;
        g_panelSeams.getServerNotice = [this] { return notice; };
        g_panelSeams.handleNoticeAction = [this](const std::string& a) { actions.push_back(a); };
    }
    PanelHarness h;
    PanelNotice notice;
    std::vector<std::string> actions;
};

TEST_F(MainPanelTest, DutiesRunInOrderBeforeTheDrawingWhichShowsWhatTheDrainDid) {
    std::vector<std::string> calls;
    g_panelSeams.drainRemoteCommands = [&] {
        calls.push_back("drain");
        emergencyActive = true;  // a command whose effect the same frame must show
    };
    g_panelSeams.setRemoteHandlers = [&] { calls.push_back("handlers"); };
    g_panelSeams.watchCalibratorAndConfig = [&] { calls.push_back("watch"); };
    g_panelSeams.updateOutputWindowStyles = [&] { calls.push_back("styles"); };
    g_panelSeams.getServerNotice = [&] {
        calls.push_back("notice");
        return PanelNotice{};
    };
    editingBlendGroup = true;
    h.Frame();
    // The first frame registers the handlers after the drain (which finds none
    // yet) and refreshes the styles although nothing changed.
    EXPECT_EQ(calls, (std::vector<std::string>{"drain", "handlers", "watch", "styles", "notice"}));
    EXPECT_TRUE(Contains(h.Text(), "EMERGÊNCIA"));
    EXPECT_FALSE(editingBlendGroup) << "the Mapping tab sets it again when it shows the blend group";

    calls.clear();
    h.Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"drain", "watch", "notice"}));

    // The styles follow anti-flicker outside edit mode and the channel count.
    struct Case {
        const char* what;
        bool antiFlicker, editMode;
        size_t channels;
        bool refresh;
    };
    const Case cases[] = {
        {"anti-flicker on", true, false, 1, true},
        {"unchanged", true, false, 1, false},
        {"edit mode turns it off", true, true, 1, true},
        {"a channel more", true, true, 2, true},
        {"off and in edit mode: same state", false, true, 2, false},
    };
    for (const Case& c : cases) {
        g_app.antiFlicker = c.antiFlicker;
        g_app.editMode = c.editMode;
        g_app.channels.resize(c.channels);
        calls.clear();
        RunPanelDuties();
        EXPECT_EQ(calls.size() == 3 && calls[2] == "styles", c.refresh) << c.what;
    }
}

TEST_F(MainPanelTest, BannerButtonThatMayNotCloseIsFadedInertAndSaysWhy) {
    ActiveNotice(false, false, true, true);
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), "AVISO IMPORTANTE"));
        EXPECT_TRUE(h.DrawnInColour(ImVec4(0.15f, 0.15f, 0.17f, 0.5f))) << "half alpha";
    ASSERT_TRUE(h.Hover("Fechar"));
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), kNoticeMustOpenLinkTip));
    ASSERT_TRUE(h.Click("Fechar"));
    EXPECT_TRUE(actions.empty());

    // The second button always acts; once a link was opened, the first does too.
    ASSERT_TRUE(h.Click("Abrir"));
    EXPECT_EQ(actions, (std::vector<std::string>{"url:https://example.com/"}));
    notice.linkOpened = true;
    h.Frame();
    EXPECT_TRUE(h.DrawnInColour(ImVec4(0.15f, 0.15f, 0.17f, 1.0f)));
    ASSERT_TRUE(h.Click("Fechar"));
    EXPECT_EQ(actions.back(), "close");
}

TEST_F(MainPanelTest, BannerRowIsCentredButNeverStartsLeftOfTheWindow) {
    ActiveNotice(true, false, true, true);
    h.Frame();
    const RecordedItem* first = h.Find("Fechar");
    const RecordedItem* second = h.Find("Abrir");
    ASSERT_TRUE(first && second);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    EXPECT_NEAR(first->rect.Min.x - 16.0f, 480.0f - 16.0f - second->rect.Max.x, 1.0f) << "centred";
    EXPECT_NEAR(second->rect.Min.x - first->rect.Max.x, spacing, 0.5f);
    EXPECT_FLOAT_EQ(first->rect.GetWidth(), 160.0f);
    EXPECT_FLOAT_EQ(first->rect.GetHeight(), 32.0f);

    PanelHarness narrow(ImVec2(300, 400));
    narrow.SetDraw([] { DrawMainPanel(); });
    narrow.Frame();
    ASSERT_NE(narrow.Find("Fechar"), nullptr);
    EXPECT_FLOAT_EQ(narrow.Find("Fechar")->rect.Min.x, 16.0f) << "the window padding, no negative offset";
}

TEST_F(MainPanelTest, BannerWithoutButtonsHidesTheMainWindowAndItsBalloon) {
    ActiveNotice(true, false, false, false);
    int balloons = 0;
    g_panelSeams.showTrayBalloon = [&](const std::string&, const std::string&) { return ++balloons > 0; };
    g_app.editMode = true;
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), "AVISO IMPORTANTE"));
    for (const RecordedItem& item : h.Items()) {
        EXPECT_NE(item.window.rfind("OSTREL_PAINEL", 0), 0u) << item.label;
        EXPECT_NE(item.label, "Fechar");
    }
    EXPECT_EQ(balloons, 0);
    EXPECT_FALSE(g_mainPanel.lastEditMode) << "the main window did not see the switch";
}

TEST_F(MainPanelTest, EmergencyNoticeRestoresOrIsDismissed) {
    int restores = 0;
    g_panelSeams.emergencyRestore = [&] {
        ++restores;
        emergencyActive = false;
    };
    h.Frame();
    EXPECT_FALSE(Present("Reativar tudo (foi engano)###panicrestore"));

    emergencyActive = true;
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), "EMERGÊNCIA: captura, saída e blending DESATIVADOS. As telas voltaram ao normal."));
    const RecordedItem* restore = h.Find("Reativar tudo (foi engano)###panicrestore");
    ASSERT_NE(restore, nullptr);
    EXPECT_FLOAT_EQ(restore->rect.GetHeight(), 28.0f);
    EXPECT_NEAR(restore->rect.GetWidth(), 480.0f - 2 * ImGui::GetStyle().WindowPadding.x, 0.5f) << "full width";
    EXPECT_FALSE(Contains(h.Text(), "nao existe(m) mais na lista"));
    ASSERT_TRUE(h.Click("Reativar tudo (foi engano)###panicrestore"));
    EXPECT_EQ(restores, 1);

    emergencyActive = true;
    g_app.channels[0].active = false;
    ASSERT_TRUE(h.Click("Vou reconfigurar — dispensar aviso###panicdismiss"));
    EXPECT_FALSE(emergencyActive);
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(g_app.channels[0].active) << "dismissing leaves the channels as the switch left them";

    // After a reload or an import some saves found no channel: the notice says
    // how many the button cannot bring back.
    emergencyActive = true;
    emergencySaves = {EmergencySavedChannel{g_app.channels[0].id}, EmergencySavedChannel{kNoEmergencyChannel},
                      EmergencySavedChannel{kNoEmergencyChannel}};
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), "2 canal(is) salvo(s) nao existe(m) mais na lista: o botao abaixo nao o(s) "
                                   "reativa - reative-o(s) a mao."));
    EXPECT_TRUE(Present("Reativar tudo (foi engano)###panicrestore")) << "the others still come back";
}

// The file's trouble stays in sight above the header as long as it lasts, and
// goes once it is over.
TEST_F(MainPanelTest, ConfigNoticeShowsWhileTheFileIsNotInStep) {
    const std::string unread = "As configurações salvas (config.json) não puderam ser lidas";
    const std::string failed = "Falha ao salvar config.json: as últimas alterações NÃO foram gravadas";
    const std::string replaced = "config.json estava inválido e foi guardado como config.invalido-1.json; a "
                                 "configuração atual foi gravada no lugar.";
    const std::string replacedNoCopy = "config.json estava inválido (não foi possível guardar uma cópia)";
    struct Case {
        const char* what;
        bool unreadFile, saveFailed, broken;
        const char* copy;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"all well", false, false, false, "", {}},
        {"not read", true, false, false, "", {unread}},
        {"a save failed", false, true, false, "", {failed}},
        {"broken, kept", false, false, true, "config.invalido-1.json", {replaced}},
        {"broken, no copy", false, false, true, "", {replacedNoCopy}},
        {"broken and the write back failed", false, true, true, "config.invalido-1.json", {failed, replaced}},
    };
    const std::vector<std::string> all = {unread, failed, replaced, replacedNoCopy};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_configHealth = ConfigFileHealth{};
        g_configHealth.unread = c.unreadFile;
        g_configHealth.saveFailed = c.saveFailed;
        g_configHealth.brokenReplaced = c.broken;
        g_configHealth.brokenCopy = c.copy;
        h.Frame();
        for (const std::string& t : all) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), t) != c.shown.end();
            EXPECT_EQ(Contains(h.Text(), t), expected) << t;
        }
        EXPECT_NE(WithId("###montab"), nullptr) << "the tabs are still there";
    }
    // A save that reaches the file again takes its line away.
    g_configHealth = ConfigFileHealth{};
    NoteConfigSaveResult(false);
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), failed));
    NoteConfigSaveResult(true);
    h.Frame();
    EXPECT_FALSE(Contains(h.Text(), failed));
}

// The saves a relaunch handed over could not be read: every channel stays
// off and there is nothing to restore, so the notice says that instead of
// offering a restore that would bring nothing back.
TEST_F(MainPanelTest, EmergencyNoticeTellsOfSavesLostOverARelaunch) {
    int restores = 0;
    g_panelSeams.emergencyRestore = [&] { ++restores; };
    emergencyCarryLost = true;
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), kEmergencyCarryLostPanelText));
    EXPECT_FALSE(Present("Reativar tudo (foi engano)###panicrestore"));
    ASSERT_TRUE(h.Click("Entendi — dispensar aviso###panicdismisslost"));
    EXPECT_FALSE(emergencyCarryLost);
    h.Frame();
    EXPECT_FALSE(Contains(h.Text(), kEmergencyCarryLostPanelText));
    EXPECT_EQ(restores, 0);
}

TEST_F(MainPanelTest, TabsKeepTheirIdentityAndSelectionAcrossALanguageChange) {
    h.Frames(2);
    const char* ids[] = {"###montab", "###maptab", "###blendtab", "###abttab"};
    std::vector<ImGuiID> before;
    for (const char* id : ids) {
        const RecordedItem* tab = WithId(id);
        ASSERT_NE(tab, nullptr) << id;
        before.push_back(tab->id);
    }
    EXPECT_EQ(TabLabel("###montab"), std::string(Tr("tab_monitoring")) + "###montab");
    ClickTab("###abttab");
    h.Frame();
    ASSERT_TRUE(Contains(h.Text(), "Ostrel Dareda Pro"));

    for (UiLanguage lang : {1, 5, 6}) {
        SetLanguage(lang);
        h.Frame();
        h.Frame();
        for (size_t i = 0; i < 4; ++i) {
            const RecordedItem* tab = WithId(ids[i]);
            ASSERT_NE(tab, nullptr) << ids[i];
            EXPECT_EQ(tab->id, before[i]) << ids[i] << " in " << LanguageName(lang);
        }
        EXPECT_EQ(TabLabel("###blendtab"), std::string(Tr("tab_blending")) + "###blendtab");
        EXPECT_TRUE(Contains(h.Text(), std::string(Tr("version")) + " 2.0.0.0083"))
            << "the About tab stays open in " << LanguageName(lang);
    }
    EXPECT_TRUE(h.DuplicateIds().empty());
}

TEST_F(MainPanelTest, AboutTabShowsTheProductItsTextsAndTheMakersAddresses) {
    std::vector<std::string> opened;
    g_panelSeams.openWebAddress = [&](const char* a) { opened.push_back(a); };
    h.Frames(2);
    ClickTab("###abttab");
    for (UiLanguage lang : {0, 1, 5}) {
        SetLanguage(lang);
        h.Frame();
        const std::string& t = h.Text();
        for (const std::string& want :
             {std::string("Ostrel Dareda Pro"), std::string(Tr("version")) + " 2.0.0.0083", std::string(Tr("about_p1")),
              std::string(Tr("about_p2")), std::string(Tr("about_p3")), std::string(kMakerWebAddress),
              std::string("📞 ") + Tr("support") + ": " + kSupportPhone, std::string("📧 ") + kSupportEmail,
              std::string("🌐 ") + Tr("tagline"), std::string(kRightsLine)})
            EXPECT_TRUE(Contains(t, want)) << LanguageName(lang) << ": " << want;
    }

    // The address is a text, not an item: found where the mouse turns into a hand over it.
    SetLanguage(0);
    h.Frame();
    EXPECT_TRUE(opened.empty()) << "nothing opens by itself";
    const float x = ImGui::GetStyle().WindowPadding.x + 40.0f;
    float y = 0.0f;
    for (float probe = 0.0f; probe < 600.0f && y == 0.0f; probe += 3.0f) {
        h.MoveMouse(ImVec2(x, probe));
        if (ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand) y = probe;
    }
    ASSERT_GT(y, 0.0f) << "the address reacts to the mouse";
    h.Click(ImVec2(x, y));
    EXPECT_EQ(opened, std::vector<std::string>{kMakerWebAddress});
}

TEST_F(MainPanelTest, UpdatePillOffersFollowsTheDownloadAndFallsBackWhenItFails) {
    bool available = false, downloading = false;
    float progress = 0.0f;
    int starts = 0;
    g_panelSeams.isUpdateAvailable = [&] { return available; };
    g_panelSeams.isDownloading = [&] { return downloading; };
    g_panelSeams.getUpdateProgress = [&] { return progress; };
    g_panelSeams.getLatestVersion = [] { return std::string("2.1.0.0100"); };
    g_panelSeams.startDownloadAndInstall = [&] { ++starts; };

    h.Frame();
    EXPECT_FALSE(Present("###updpill"));
    EXPECT_FALSE(Present("###updprog"));
    const RecordedItem* gear = h.Find("###setupbtn");
    ASSERT_NE(gear, nullptr);
    EXPECT_FLOAT_EQ(gear->rect.GetWidth(), 28.0f);
    EXPECT_NEAR(gear->rect.Max.x + 6.0f, 480.0f - ImGui::GetStyle().WindowPadding.x, 0.5f) << "at the right edge";

    available = true;
    h.Frame();
    const RecordedItem* pill = h.Find("###updpill");
    ASSERT_NE(pill, nullptr);
    EXPECT_GE(pill->rect.GetHeight(), 26.0f);
    EXPECT_LT(pill->rect.Max.x, h.Find("###setupbtn")->rect.Min.x) << "room left for the settings button";
    EXPECT_TRUE(h.DrawnInColour(Rgb8(15, 51, 39)));
    ASSERT_TRUE(h.Hover("###updpill"));
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), "Nova atualização disponível — clique para atualizar"));

    ASSERT_TRUE(h.Click("###updpill"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(g_mainPanel.updatePillState, 1);

    // A download under way shows its progress, also one started elsewhere.
    downloading = true;
    progress = 0.425f;
    h.Frame();
    ASSERT_NE(h.Find("###updprog"), nullptr);
    EXPECT_FLOAT_EQ(h.Find("###updprog")->rect.GetWidth(), 162.0f);
    EXPECT_FLOAT_EQ(g_mainPanel.updatePillPercent, 42.5f);
    EXPECT_TRUE(h.DrawnInColour(Rgb8(47, 146, 219))) << "the filled part";
    available = false;
    h.Frame();
    EXPECT_TRUE(Present("###updprog")) << "shown while downloading even without the offer";

    // The download ends while the program runs: it failed.
    downloading = false;
    available = true;
    h.Frame();
    EXPECT_EQ(g_mainPanel.updatePillState, 0);
    EXPECT_TRUE(Present("###updpill")) << "back to the offer";
    downloading = true;
    h.Frame();
    downloading = available = false;
    h.Frame();
    EXPECT_FALSE(Present("###updpill"));
    EXPECT_FALSE(Present("###updprog"));
    EXPECT_EQ(starts, 1) << "the progress pill does nothing when clicked";
}

// A download that ended without starting the installer shows as a failure,
// with the updater's reason, until a click tries again; also when the panel
// was hidden for the whole download (a manual check started it).
TEST_F(MainPanelTest, FailedDownloadShowsTheErrorPillUntilAClickTriesAgain) {
    bool downloading = false, failed = true;
    int starts = 0;
    g_panelSeams.isUpdateAvailable = [] { return true; };
    g_panelSeams.isDownloading = [&] { return downloading; };
    g_panelSeams.getUpdateProgress = [] { return 0.0f; };
    g_panelSeams.getLatestVersion = [] { return std::string("2.1.0"); };
    g_panelSeams.lastDownloadFailed = [&] { return failed; };
    g_panelSeams.getUpdateStatusText = [] { return std::string("Erro HTTP: 404"); };
    g_panelSeams.startDownloadAndInstall = [&] {
        ++starts;
        downloading = true;
        failed = false;
    };

    h.Frame();
    EXPECT_EQ(g_mainPanel.updatePillState, 2);
    EXPECT_FALSE(Present("###updpill")) << "the failure, not the offer";
    ASSERT_TRUE(Present("###updfail"));
    EXPECT_LT(h.Find("###updfail")->rect.Max.x, h.Find("###setupbtn")->rect.Min.x);
    EXPECT_TRUE(h.DrawnInColour(Rgb8(62, 20, 20)));
    ASSERT_TRUE(h.Hover("###updfail"));
    h.Frame();
    EXPECT_TRUE(Contains(h.Text(), "Erro HTTP: 404"));

    ASSERT_TRUE(h.Click("###updfail"));
    EXPECT_EQ(starts, 1);
    h.Frame();
    EXPECT_TRUE(Present("###updprog"));
    downloading = false;
    failed = true;
    h.Frame();
    EXPECT_TRUE(Present("###updfail")) << "a second failure shows again";
}

TEST_F(MainPanelTest, EditModeBalloonOncePerSwitchWithTheCoverageText) {
    std::vector<std::string> shown;
    g_panelSeams.showTrayBalloon = [&](const std::string& title, const std::string& text) {
        EXPECT_EQ(title, kEditBalloonTitle);
        shown.push_back(text);
        return true;
    };
    Channel& ch = g_app.channels[0];
    auto spanCorners = [&](float half) {
        ch.corners = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
    };
    struct Case {
        const char* what;
        float half;
        bool ready;
        const char* text;
    };
    const Case cases[] = {
        {"full screen, ready", 0.95f, true, kEditBalloonFullText},
        {"full screen, not ready", 0.95f, false, kEditBalloonPartialText},
        {"exactly 90 %", 0.9f, true, kEditBalloonPartialText},
        {"small", 0.5f, true, kEditBalloonPartialText},
    };
    for (const Case& c : cases) {
        spanCorners(c.half);
        ch.outputReady = c.ready;
        g_app.editMode = false;
        h.Frame();
        shown.clear();
        g_app.editMode = true;
        h.Frames(3);
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0], c.text) << c.what;
    }
    // A selection past the list never reads beyond it: either no balloon, or
    // the Monitoring tab brought the selection back to a channel first.
    g_app.editMode = false;
    h.Frame();
    shown.clear();
    g_app.selectedChannel = 3;
    g_app.editMode = true;
    h.Frame();
    EXPECT_TRUE(shown.empty() || g_app.selectedChannel < static_cast<int>(g_app.channels.size()))
        << g_app.selectedChannel;
}

TEST(MonitorTexts, ComboItemsLabelsAndFriendlyNames) {
    g_app = AppState{};
    EXPECT_EQ(MonitorComboItems(), "--- Desativar ---\0\0"s);
    Monitor a;
    a.label = "1 - Samsung (Principal)";
    a.friendlyName = "Samsung";
    Monitor b;
    b.index = 1;
    b.label = "2 - Display";
    g_app.monitors = {a, b};
    EXPECT_EQ(MonitorComboItems(), "--- Desativar ---\0" "1 - Samsung (Principal)\0" "2 - Display\0\0"s);
    EXPECT_EQ(MonitorLabelText(-1), "-");
    EXPECT_EQ(MonitorLabelText(2), "-");
    EXPECT_EQ(MonitorLabelText(1), "2 - Display");
    EXPECT_EQ(MonitorFriendlyName(0), "Samsung");
    EXPECT_EQ(MonitorFriendlyName(1), "Display");
    EXPECT_EQ(MonitorFriendlyName(-1), "");
    EXPECT_EQ(MonitorFriendlyName(2), "");
    g_app = AppState{};
}

}  // namespace
