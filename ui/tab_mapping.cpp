// The Mapping tab: the point lists of the selected channel (outline, mask,
// composition windows) or of the blend group, typed as numbers, with the
// grid and mask switches, usability, undo, the circle tool, the keyboard
// help, the reset of the outline and the end of edit mode.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "imgui.h"
#include "render/blend_setup.h"
#include "ui/language.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"
#include "ui/tab_rules.h"
#include "ui/widgets.h"

namespace {

inline constexpr ImVec4 kSelectedButtonColour(0.2f, 0.7f, 0.2f, 1.0f);
inline constexpr ImVec4 kInfoColour(0.4f, 0.85f, 1.0f, 1.0f);

std::string Keyed(const char* key, const char* id) { return std::string(Tr(key)) + id; }

// A small button, green while it stands for the current choice.
bool ChoiceButton(const char* label, bool chosen) {
    if (chosen) ImGui::PushStyleColor(ImGuiCol_Button, kSelectedButtonColour);
    const bool clicked = ImGui::SmallButton(label);
    if (chosen) ImGui::PopStyleColor();
    return clicked;
}

void DrawChannelTabs(const std::vector<int32_t>& channels, bool blendPage) {
    if (!ImGui::BeginTabBar("CanaisMap")) return;
    if (blendPage) {
        const bool open = ImGui::BeginTabItem("Blending###maptab_group");
        LabelLastItem("Blending###maptab_group");
        if (open) {
            g_mappingTab.mappingBlendPage = true;
            ImGui::EndTabItem();
        }
    }
    for (int32_t i : channels) {
        const std::string label = ChannelTabLabel(i, true);
        const bool moved = !g_mappingTab.mappingBlendPage && i == g_app.selectedChannel &&
                           g_app.selectedChannel != g_mappingTab.lastMappingTab;
        const bool open = ImGui::BeginTabItem(label.c_str(), nullptr, moved ? ImGuiTabItemFlags_SetSelected : 0);
        LabelLastItem(label.c_str());
        if (open) {
            OpenMappingChannelTab(i);
            ImGui::EndTabItem();
        }
    }
    ImGui::EndTabBar();
}

void DrawBlendPageHeader() {
    ImGui::PushStyleColor(ImGuiCol_Text, kInfoColour);
    ImGui::TextWrapped("%s", selectedBlendViewport < 0
                                 ? "CONJUNTO: contorno do arranjo inteiro — curva/pontos contínuos pela parede."
                                 : "Mapeamento de UM projetor virtual — os outros ficam parados.");
    ImGui::PopStyleColor();
    if (ChoiceButton("CONJUNTO###vptall", selectedBlendViewport < 0)) {
        selectedBlendViewport = -1;
        selectedBlendWindow = -1;
    }
    char label[48];
    for (size_t k = 0; k < g_app.blendViewports.size(); ++k) {
        ImGui::SameLine();
        std::snprintf(label, sizeof label, "P%d###vpt%d", static_cast<int>(k + 1), static_cast<int>(k));
        if (ChoiceButton(label, selectedBlendViewport == static_cast<int32_t>(k))) {
            selectedBlendViewport = static_cast<int32_t>(k);
            selectedBlendWindow = -1;
        }
    }
    for (int32_t w : ListBlendWindowsWithPoints(g_app.blendSources)) {
        ImGui::SameLine();
        std::snprintf(label, sizeof label, "Janela %d###bwt%d", w + 1, w);
        if (ChoiceButton(label, selectedBlendWindow == w)) {
            selectedBlendWindow = w;
            g_app.selectedPoint = 0;
        }
    }
    ImGui::Spacing();
}

void DrawSwitches(Channel& ch, bool blendPage) {
    ImGui::SetWindowFontScale(0.88f);
    bool* grid = blendPage ? &g_app.blendShowGrid : &ch.showGrid;
    SaveAfterEdit(ToggleSwitch(Keyed("show_grid", "###showgrid").c_str(), grid));
    if (!blendPage) {
        const std::string maskLabel = Keyed("mask_mode", "###maskmode");
        SameLineIfSwitchFits(maskLabel.c_str());
        const bool mask = ToggleSwitch(maskLabel.c_str(), &ch.maskMode);
        if (mask) MaskModeFlipped(ch);
        SaveAfterEdit(mask);

        const bool onMapping = ToggleSwitch(Keyed("mask_on_mapping", "###maskmap").c_str(), &ch.maskOnMapping);
        if (onMapping) MaskOnMappingFlipped(ch);
        SaveAfterEdit(onMapping);
        if (ch.maskOnMapping) {
            ImGui::SameLine();
            const bool reset = ImGui::Button(Keyed("reset", "###resetmask").c_str());
            if (reset) ResetMaskToOutline(ch);
            SaveAfterEdit(reset);
        }
    }
    ImGui::SetWindowFontScale(1.0f);
    ImGui::Separator();
}

void DrawChannelWindowButtons(Channel& ch) {
    FollowChannelWindows(ch);
    bool any = false;
    char label[48];
    for (size_t j = 0; j < ch.sources.size(); ++j) {
        if (!SourceIsMapped(ch.sources[j])) continue;
        if (any) ImGui::SameLine();
        any = true;
        const int32_t w = static_cast<int32_t>(j);
        std::snprintf(label, sizeof label, "Janela %d###mw%d", w + 1, w);
        if (ChoiceButton(label, selectedChannelWindow == w)) {
            selectedChannelWindow = selectedChannelWindow == w ? -1 : w;
            g_app.selectedPoint = 0;
        }
        const std::string& name = ch.sources[j].name;
        WrappedTooltip(selectedChannelWindow == w
                           ? "Editando ESTA janela. Toque de novo pra voltar ao mapeamento do canal."
                           : (name.empty() ? "Janela do Ajustar Entrada" : name.c_str()));
    }
    if (any) ImGui::Separator();
}

// The undo snapshot is taken when a field of the row becomes active, so that
// one undo takes back the whole typed or slid change. A click on the curve
// slider already moves the value in that frame, so the snapshot is taken of
// the list as it was before the control was drawn.
void FollowActivation(int32_t row, MapPoint& point, const MapPoint& before) {
    if (ImGui::IsItemActivated()) {
        const MapPoint now = point;
        point = before;
        TakeUndoSnapshot();
        point = now;
    }
    if (ImGui::IsItemActive()) g_app.selectedPoint = row;
}

void DrawPointRows(Channel& ch, std::vector<MapPoint>& points) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float resetRoom = style.FramePadding.x * 2.0f + ImGui::CalcTextSize("R").x + style.ItemSpacing.x;
    char label[32];
    for (size_t i = 0; i < points.size(); ++i) {
        const int32_t row = static_cast<int32_t>(i);
        MapPoint& p = points[i];
        ImGui::PushID(row);
        std::snprintf(label, sizeof label, ch.maskOnMapping ? "M%d" : "P%d", row + 1);
        if (ChoiceButton(label, g_app.selectedPoint == row)) g_app.selectedPoint = row;

        ImGui::SameLine();
        ImGui::SetNextItemWidth(64);
        MapPoint before = p;
        const bool x = FiniteInputFloat("X", &p.x, "%.3f");
        FollowActivation(row, p, before);
        if (x) AfterPointEdit(ch);
        SaveAfterEdit(x);

        ImGui::SameLine();
        ImGui::SetNextItemWidth(64);
        before = p;
        const bool y = FiniteInputFloat("Y", &p.y, "%.3f");
        FollowActivation(row, p, before);
        if (y) AfterPointEdit(ch);
        SaveAfterEdit(y);

        ImGui::SameLine();
        ImGui::SetNextItemWidth(std::max(70.0f, ImGui::GetContentRegionAvail().x - resetRoom));
        before = p;
        const bool curve =
            ImGui::SliderFloat("###curva", &p.c, -1.0f, 1.0f, "curva %.2f", ImGuiSliderFlags_AlwaysClamp);
        FollowActivation(row, p, before);
        if (curve) {
            p.c = SnapCurve(p.c);
            AfterPointEdit(ch);
        }
        SaveAfterEdit(curve);

        ImGui::SameLine();
        const bool straight = ImGui::SmallButton("R");
        if (straight) {
            TakeUndoSnapshot();
            p.c = 0.0f;
            AfterPointEdit(ch);
        }
        SaveAfterEdit(straight);
        ImGui::PopID();
    }
}

void DrawUsabilityBox() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* hint = Tr("usability_hint");
    const float wrap = ImGui::GetContentRegionAvail().x - style.WindowPadding.x * 2.0f - 10.0f;
    const float height = style.WindowPadding.y * 2.0f + ImGui::GetFrameHeight() + style.ItemSpacing.y * 2.0f +
                         ImGui::CalcTextSize(hint, nullptr, false, wrap).y + 8.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.04f, 0.16f, 0.08f, 1.0f));
    if (ImGui::BeginChild("hittest_info", ImVec2(-1, height), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.4f, 1.0f, 0.6f, 1.0f));
        SaveAfterEdit(ToggleSwitch(Keyed("usability", "###usab").c_str(), &g_app.usabilityMode));
        ImGui::PopStyleColor();
        DisabledWrapped(hint);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void DrawUndoAndCircle(std::vector<MapPoint>* points) {
    ImGui::BeginDisabled(!CanUndo());
    const bool undo = ImGui::Button("Desfazer (Ctrl+Z)");
    const bool undone = undo && UndoSwap(nullptr);
    SaveAfterEdit(undone);
    ImGui::EndDisabled();
    WrappedTooltip("Volta a ultima alteracao do mapeamento. Apertar de novo refaz.");

    ImGui::SameLine();
    const bool can = points && points->size() == 4;
    ImGui::BeginDisabled(!can);
    const bool circle = ImGui::Button("Virar círculo###circbtn");
    if (circle) TurnIntoCircle(points);
    SaveAfterEdit(circle);
    ImGui::EndDisabled();
    WrappedTooltip(can ? "Poe a curva exata nos 4 lados pra virar um circulo de verdade (nao um quadrado "
                             "arredondado). Ctrl+Z desfaz."
                       : "So com 4 pontos: apague os pontos extras (DEL) antes de fechar o circulo.");
}

void DrawShortcutsAndEnd(Channel& ch, bool blendPage) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.0f, 1.0f), "%s", Tr("shortcuts_title"));
    for (const char* key : {"sc_select", "sc_insert", "sc_remove", "sc_fine", "sc_fast"})
        ImGui::TextUnformatted(Tr(key));
    ImGui::Separator();

    const bool reset = ImGui::Button(Keyed("reset_quad", "###resetquad").c_str(), ImVec2(140, 30));
    if (reset) ResetOutline(ch, blendPage);
    SaveAfterEdit(reset);
    ImGui::SameLine();
    const bool finish = ImGui::Button(Keyed("finish", "###finishbtn").c_str(), ImVec2(-1, 30));
    if (finish) FinishEditing();
    SaveAfterEdit(finish);
}

}  // namespace

void DrawMappingTab() {
    const std::vector<int32_t> channels = MappingChannels();
    const bool blendAvailable = MappingBlendPageAvailable();
    if (!blendAvailable) g_mappingTab.mappingBlendPage = false;
    ClampSelectedChannel();
    if (blendAvailable || ChannelTabBarShows(channels.size())) DrawChannelTabs(channels, blendAvailable);
    MoveSelectionToUsableOutput();
    if (!g_mappingTab.mappingBlendPage && g_app.blendGroupEnabled && blendAvailable &&
        static_cast<size_t>(g_app.selectedChannel) < g_app.channels.size() &&
        IsBlendSourceChannel(g_app.channels[static_cast<size_t>(g_app.selectedChannel)]))
        g_mappingTab.mappingBlendPage = true;

    const bool blendPage = g_mappingTab.mappingBlendPage;
    std::vector<MapPoint>* blendTarget = nullptr;
    int32_t channelIndex = g_app.selectedChannel;
    if (blendPage) {
        editingBlendGroup = true;
        channelIndex = FindBlendSourceChannel();
        SyncBlendArrays(false);
        blendTarget = BlendPageTarget();
    }
    if (channelIndex < 0 || static_cast<size_t>(channelIndex) >= g_app.channels.size()) return;
    Channel& ch = g_app.channels[static_cast<size_t>(channelIndex)];

    if (blendPage) DrawBlendPageHeader();
    DrawSwitches(ch, blendPage);
    if (!blendPage) DrawChannelWindowButtons(ch);
    std::vector<MapPoint>* points = MappingEditedList(ch, blendPage, blendTarget);
    if (points) DrawPointRows(ch, *points);

    ImGui::Spacing();
    DrawUsabilityBox();
    ImGui::Spacing();
    DrawUndoAndCircle(points);
    DrawShortcutsAndEnd(ch, blendPage);
}
