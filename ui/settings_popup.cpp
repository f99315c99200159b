#include "ui/settings_popup.h"

#include <algorithm>

#include "imgui.h"
#include "ui/language.h"
#include "ui/panel_seams.h"
#include "ui/widgets.h"

SettingsPopupState g_settingsPopup;

namespace {

void SectionBreak() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void DrawLanguageChoice() {
    ImGui::TextUnformatted(Tr("language"));
    ImGui::SetNextItemWidth(190.0f);
    if (!ImGui::BeginCombo("##lang", LanguageName(GetLanguage()))) return;
    for (UiLanguage i = 0; i < kUiLanguageCount; ++i) {
        const bool current = i == GetLanguage();
        if (ImGui::Selectable(LanguageName(i), current)) {
            SetLanguage(i);
            SaveAfterEdit(true);
        }
        if (current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
}

void DrawUpdateCheck() {
    if (ImGui::Button(Tr("check_update"), ImVec2(-1.0f, 0.0f))) CallSeam(g_panelSeams.startManualUpdateCheck);
    switch (CallSeam(g_panelSeams.getUpdateState)) {
    case 1:
        ImGui::TextColored(ImVec4(0.7f, 0.8f, 1.0f, 1.0f), "%s", Tr("checking_update"));
        break;
    case 2:
        ImGui::TextColored(ImVec4(0.4f, 0.9f, 0.5f, 1.0f), "%s", Tr("up_to_date"));
        break;
    case 3: {
        const std::string version = CallSeam(g_panelSeams.getLatestVersion);
        ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.3f, 1.0f), "%s v%s", Tr("update_downloading"), version.c_str());
        break;
    }
    case 4:
        ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.45f, 1.0f), "%s", Tr("update_error"));
        break;
    default:
        break;
    }
}

void DrawSettingsFiles() {
    if (ImGui::Button("Salvar configuração###zqmsave", ImVec2(-1.0f, 0.0f))) CallSeam(g_panelSeams.exportSettingsFile);
    if (ImGui::Button("Carregar configuração###zqmload", ImVec2(-1.0f, 0.0f))) CallSeam(g_panelSeams.importSettingsFile);
}

void DrawReset() {
    SettingsPopupState& s = g_settingsPopup;
    if (!s.resetConfirmShown) {
        if (ImGui::Button(Tr("reset_settings"), ImVec2(-1.0f, 0.0f))) s.resetConfirmShown = true;
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.7f, 0.2f, 1.0f));
    ImGui::TextWrapped("%s", Tr("reset_all_confirm"));
    ImGui::PopStyleColor();
    if (ImGui::Button(Tr("yes"), ImVec2(90.0f, 0.0f))) {
        s.resetConfirmShown = false;
        CallSeam(g_panelSeams.requestReset);
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("cancel"), ImVec2(90.0f, 0.0f))) s.resetConfirmShown = false;
}

}  // namespace

void DrawSettingsPopup() {
    SettingsPopupState& s = g_settingsPopup;
    ImGui::SetNextWindowSize(ImVec2(320.0f, 0.0f));
    if (!ImGui::BeginPopup("SetupPopup")) return;

    ImGui::TextColored(ImVec4(0.4f, 0.9f, 1.0f, 1.0f), "%s", Tr("settings"));
    // At 288 unless the style's padding would push the button past the
    // popup's right edge.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float closeWidth = ImGui::CalcTextSize("X").x + style.FramePadding.x * 2.0f;
    ImGui::SameLine(std::min(288.0f, ImGui::GetWindowWidth() - style.WindowPadding.x - closeWidth));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.55f, 0.08f, 0.08f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.8f, 0.15f, 0.15f, 1.0f));
    const bool close = ImGui::SmallButton("X###cfgclose");
    ImGui::PopStyleColor(2);
    if (close) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }

    SectionBreak();
    SectionTitle("Controle remoto",
                 "Controle o mapeamento pelo CELULAR: ajuste os pontos de pé, perto da tela, vendo o resultado.");
    if (ImGui::Button("Conectar controle remoto###rcopen", ImVec2(-1.0f, ImGui::GetFrameHeight()))) {
        CallSeam(g_panelSeams.openRemoteModal);
        ImGui::CloseCurrentPopup();
    }

    SectionBreak();
    DrawLanguageChoice();
    SectionBreak();
    SectionBreak();
    DrawUpdateCheck();
    SectionBreak();
    DrawSettingsFiles();

    // Wrapped: the refusal is longer than the popup is wide.
    if (!s.statusText.empty())
        ColouredWrapped(s.statusOk ? ImVec4(0.4f, 0.9f, 0.5f, 1.0f) : ImVec4(1.0f, 0.55f, 0.45f, 1.0f),
                        s.statusText.c_str());
    ImGui::Spacing();
    DrawReset();
    ImGui::EndPopup();
}
