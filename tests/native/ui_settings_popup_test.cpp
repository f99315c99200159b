// The settings popup in headless frames: the language choice, the manual
// update check and its status line, and the reset behind its confirmation.
#include <string>

#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/native/panel_harness.h"
#include "ui/language.h"
#include "ui/panel_seams.h"
#include "ui/settings_popup.h"
#include "ui/widgets.h"

namespace {

int g_popupSaves = 0;
void CountPopupSave() { ++g_popupSaves; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SettingsPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_panelSeams = PanelSeams{};
        g_settingsPopup = SettingsPopupState{};
        SetLanguage(0);
        g_popupSaves = 0;
        SetPanelSaveFunction(&CountPopupSave);
        h.SetDraw(PanelHarness::InWindow([this] {
            if (openPopup) ImGui::OpenPopup("SetupPopup");
            openPopup = false;
            DrawSettingsPopup();
        }));
        h.Frames(2);
    }
    void TearDown() override {
        SetPanelSaveFunction(nullptr);
        g_panelSeams = PanelSeams{};
        g_settingsPopup = SettingsPopupState{};
        SetLanguage(0);
    }
    // The item hooks see a combo without its label: find it by its identity.
    bool ClickById(const char* relativeId) {
        const RecordedItem* close = h.Find("X###cfgclose");
        if (!close) return false;
        ImGuiWindow* popup = ImGui::FindWindowByName(close->window.c_str());
        if (!popup) return false;
        const ImGuiID id = popup->GetID(relativeId);
        for (const RecordedItem& item : h.Items())
            if (item.id == id) {
                h.Click(ImVec2((item.rect.Min.x + item.rect.Max.x) / 2, (item.rect.Min.y + item.rect.Max.y) / 2));
                return true;
            }
        return false;
    }
    bool Present(const std::string& label) {
        for (const RecordedItem& item : h.Items())
            if (item.label == label) return true;
        return false;
    }
    bool openPopup = true;
    PanelHarness h;
};

TEST_F(SettingsPopupTest, ChoosingALanguageMakesItCurrentSavesAndShowsFromTheNextFrame) {
    ASSERT_TRUE(Contains(h.Text(), "Check for updates"));
    ASSERT_TRUE(ClickById("##lang"));
    h.Frames(2);
    ASSERT_TRUE(h.Click(LanguageName(5)));
    EXPECT_EQ(GetLanguage(), 5);
    EXPECT_GE(g_popupSaves, 1);
    // Choosing closes the combo, not the popup: it goes on in the new language.
    openPopup = false;
    h.Frames(2);
    EXPECT_FALSE(Contains(h.Text(), "Check for updates"));
    EXPECT_TRUE(Contains(h.Text(), Tr("check_update")));
}

TEST_F(SettingsPopupTest, UpdateCheckButtonStartsAManualCheckAndTheStateShowsBelowIt) {
    int checks = 0;
    int state = 0;
    g_panelSeams.startManualUpdateCheck = [&] { ++checks; };
    g_panelSeams.getUpdateState = [&] { return state; };
    g_panelSeams.getLatestVersion = [] { return std::string("2.1.0"); };
    ASSERT_TRUE(h.Click("Check for updates"));
    EXPECT_EQ(checks, 1);

    struct Case {
        int state;
        std::string shown;
    };
    const Case cases[] = {
        {1, "Checking..."},
        {2, "You have the latest version."},
        {3, std::string(Tr("update_downloading")) + " v2.1.0"},
        {4, "Could not check for updates."},
    };
    for (const Case& c : cases) {
        state = c.state;
        h.Frame();
        EXPECT_TRUE(Contains(h.Text(), c.shown)) << "state " << c.state;
    }
    state = 0;
    h.Frame();
    for (const Case& c : cases) EXPECT_FALSE(Contains(h.Text(), c.shown)) << "idle shows " << c.shown;
}

TEST_F(SettingsPopupTest, ResetAsksFirstAndOnlyYesRequestsIt) {
    int resets = 0;
    g_panelSeams.requestReset = [&] { ++resets; };
    ASSERT_TRUE(h.Click("Reset settings"));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(g_settingsPopup.resetConfirmShown);
    h.Frames(4);  // the popup's height follows its content a frame late
    EXPECT_TRUE(Contains(h.Text(), "Reset all settings?"));

    ASSERT_TRUE(h.Click("Cancel"));
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(g_settingsPopup.resetConfirmShown);
    h.Frame();
    EXPECT_FALSE(Present("Yes"));

    ASSERT_TRUE(h.Click("Reset settings"));
    h.Frames(4);  // the popup's height follows its content a frame late
    ASSERT_TRUE(h.Click("Yes"));
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(g_settingsPopup.resetConfirmShown);
}

TEST_F(SettingsPopupTest, CloseButtonClosesThePopupAndRemoteButtonOpensThePairingDialog) {
    int remoteOpened = 0;
    g_panelSeams.openRemoteModal = [&] { ++remoteOpened; };
    ASSERT_TRUE(h.Click("Conectar controle remoto###rcopen"));
    EXPECT_EQ(remoteOpened, 1);
    h.Frame();
    EXPECT_FALSE(Present("X###cfgclose"));

    openPopup = true;
    h.Frames(2);
    ASSERT_TRUE(h.Click("X###cfgclose"));
    h.Frame();
    EXPECT_FALSE(Present("X###cfgclose"));
    EXPECT_TRUE(h.DuplicateIds().empty());
}

TEST_F(SettingsPopupTest, FileButtonsOpenTheirDialogsAndTheLastResultStaysAcrossReopening) {
    // Each seam answers as its dialog's continuation would, once the operator has chosen.
    int exports = 0, imports = 0;
    g_panelSeams.exportSettingsFile = [&] {
        ++exports;
        g_settingsPopup.statusOk = false;
        g_settingsPopup.statusText = "Falha ao salvar o arquivo.";
    };
    g_panelSeams.importSettingsFile = [&] {
        ++imports;
        g_settingsPopup.statusOk = true;
        g_settingsPopup.statusText = "Configuração carregada!";
    };
    const ImVec4 green(0.4f, 0.9f, 0.5f, 1.0f), red(1.0f, 0.55f, 0.45f, 1.0f);
    ASSERT_TRUE(h.Click("Salvar configuração###zqmsave"));
    EXPECT_EQ(exports, 1);
    h.Frames(2);
    EXPECT_TRUE(Contains(h.Text(), "Falha ao salvar o arquivo."));
    EXPECT_TRUE(h.DrawnInColour(red));

    ASSERT_TRUE(h.Click("X###cfgclose"));
    h.Frame();
    EXPECT_FALSE(Contains(h.Text(), "Falha ao salvar"));
    openPopup = true;
    h.Frames(2);
    EXPECT_TRUE(Contains(h.Text(), "Falha ao salvar o arquivo.")) << "the last result outlives the popup";
    EXPECT_TRUE(h.DrawnInColour(red));

    ASSERT_TRUE(h.Click("Carregar configuração###zqmload"));
    EXPECT_EQ(imports, 1);
    h.Frames(2);
    EXPECT_TRUE(Contains(h.Text(), "Configuração carregada!"));
    EXPECT_TRUE(h.DrawnInColour(green));
    EXPECT_FALSE(Contains(h.Text(), "Falha ao salvar")) << "the next result replaces it";
}

}  // namespace
