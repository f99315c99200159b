// The Monitoring tab: per channel, the captured monitor, the output monitor,
// the picture source and the input-adjust window; and start with Windows.
#include "imgui.h"
#include "ui/language.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"
#include "ui/tab_rules.h"
#include "ui/widgets.h"

namespace {

inline constexpr ImVec4 kDuplicateWarningColour(1.0f, 0.55f, 0.15f, 1.0f);
inline constexpr ImVec4 kWarningColour(1.0f, 0.75f, 0.3f, 1.0f);
inline constexpr ImVec4 kInfoColour(0.4f, 0.85f, 1.0f, 1.0f);

bool CaptureExclusionSupported() {
    std::optional<bool>& supported = g_monitoringTab.captureExclusionSupported;
    if (!supported)
        supported = g_panelSeams.captureExclusionSupported ? g_panelSeams.captureExclusionSupported() : true;
    return *supported;
}

void DrawChannelTabs(const std::vector<int32_t>& selectable) {
    if (!ImGui::BeginTabBar("CanaisMonit")) return;
    for (int32_t i : selectable) {
        const std::string label = ChannelTabLabel(i, false);
        const bool moved = i == g_app.selectedChannel && g_app.selectedChannel != g_monitoringTab.lastMonitoringTab;
        const bool open = ImGui::BeginTabItem(label.c_str(), nullptr, moved ? ImGuiTabItemFlags_SetSelected : 0);
        LabelLastItem(label.c_str());
        if (open) {
            g_monitoringTab.lastMonitoringTab = g_app.selectedChannel = i;
            ImGui::EndTabItem();
        }
    }
    ImGui::EndTabBar();
}

void DrawSourceButton(Channel& ch) {
    if (ImGui::Button("Selecionar fonte###capsrc", ImVec2(-1, 0))) ImGui::OpenPopup("mon_srcpick");
    if (ImGui::BeginPopup("mon_srcpick")) {
        if (!ch.sources.empty()) CallSeam(g_panelSeams.drawSourcePicker, ch.sources[0]);
        ImGui::EndPopup();
    }
}

void DrawChannelControls(Channel& ch, const std::string& items) {
    const bool group = g_app.blendGroupEnabled;
    const bool exclusion = CaptureExclusionSupported();

    if (ImGui::Button((std::string(Tr("identify_screens")) + "###identscr").c_str(), ImVec2(-1, 34)))
        CallSeam(g_panelSeams.identifyMonitors);
    ImGui::Spacing();

    ImGui::BeginDisabled(group);
    int capture = ch.captureMonitor + 1;
    const bool captureChosen = ItemListCombo((std::string(Tr("capture")) + "###capcombo").c_str(), &capture,
                                            items.c_str());
    SaveAfterEdit(captureChosen && ChooseCaptureMonitor(ch, capture, exclusion) == MonitorChoice::Changed);
    ImGui::EndDisabled();
    if (group) ColouredWrapped(kWarningColour, Tr("blend_managed"));

    EnsureDefaultChannelSource(ch);
    ImGui::BeginDisabled(group);
    DrawSourceButton(ch);
    ImGui::EndDisabled();
    if (!ch.sources.empty() && ch.sources[0].type != SourceKindScreen) {
        ImGui::PushStyleColor(ImGuiCol_Text, kInfoColour);
        ImGui::TextWrapped("Fonte: %s", ch.sources[0].name.c_str());
        ImGui::PopStyleColor();
    }

    ImGui::BeginDisabled(group);
    int output = OutputComboItem(ch);
    const bool outputChosen = ItemListCombo((std::string(Tr("output")) + "###outcombo").c_str(), &output,
                                           items.c_str());
    SaveAfterEdit(outputChosen && ChooseOutputMonitor(ch, output, exclusion) == MonitorChoice::Changed);
    ImGui::EndDisabled();

    if (ch.blendMember) {
        ImGui::PushStyleColor(ImGuiCol_Text, kInfoColour);
        ImGui::TextWrapped("%s %s", Tr("output"), ("= Blending -> " + MonitorLabelText(ch.outputMonitor)).c_str());
        ImGui::PopStyleColor();
    }
    if (SameScreenWarningShows(ch, exclusion)) ColouredWrapped(kWarningColour, Tr("cap_eq_out_old_win"));

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    ImGui::BeginDisabled(group);
    if (ImGui::Button((std::string(Tr("adjust_input")) + "###adjbtn").c_str(), ImVec2(-1, 34))) {
        CallSeam(g_panelSeams.openInputAdjust, g_app.selectedChannel);
        CallSeam(g_panelSeams.logEvent, "ajuste_entrada", "aberto");
    }
    ImGui::EndDisabled();
    if (group) {
        ImGui::TextDisabled("Canal no blending");
        ImGui::SameLine();
        HelpMarker("Ajuste a entrada na aba Blending → Ajustar Entrada (fonte do grupo).");
    }
}

}  // namespace

void DrawMonitoringTab() {
    const std::vector<int32_t> selectable = ListSelectableChannels();
    const bool tabs = ChannelTabBarShows(selectable.size());

    if (CallSeam(g_panelSeams.hasUndetectedDisplay)) {
        ColouredWrapped(kDuplicateWarningColour,
                        "ATENCAO: sua tela esta DUPLICADA. Para projetar, mude para ESTENDER (tecle Win + P e "
                        "escolha \"Estender\"). No modo duplicar nao e possivel mapear.");
        ImGui::Separator();
        ImGui::Spacing();
    }
    ClampSelectedChannel();
    if (tabs) DrawChannelTabs(selectable);
    MoveSelectionToUsableOutput();

    if (!g_app.channels.empty()) {
        Channel& ch = g_app.channels[static_cast<size_t>(g_app.selectedChannel)];
        DrawChannelControls(ch, MonitorComboItems());
    }

    ImGui::Spacing();
    ImGui::Separator();
    const bool flipped = ToggleSwitch((std::string(Tr("start_with_windows")) + "###startwin").c_str(),
                                      &g_app.startWithWindows);
    if (flipped) CallSeam(g_panelSeams.setStartWithWindows, g_app.startWithWindows);
    SaveAfterEdit(flipped);
}
