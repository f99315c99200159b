// The Blending tab's upper half: the group switch, the test image, the
// surround screen and the group's input, the surround warnings, the grid and
// overlap, the union gamma and feather, the column order, and the automatic
// blending section that installs, updates and launches the calibrator.
#include <algorithm>
#include <cstdio>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "render/blend_setup.h"
#include "ui/language.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"
#include "ui/tab_rules.h"
#include "ui/widgets.h"

namespace {

inline constexpr ImVec4 kGreenButton(0.1f, 0.28f, 0.2f, 1.0f);
inline constexpr ImVec4 kGreenButtonHovered(0.12f, 0.34f, 0.24f, 1.0f);
inline constexpr ImVec4 kGreenText(0.56f, 0.9f, 0.69f, 1.0f);

float SmallResetReserve() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return style.FramePadding.x * 2.0f + ImGui::CalcTextSize("R").x + style.ItemSpacing.x;
}

void DrawGroupSwitch() {
    ImGui::TextColored(AccentGoldColor, "BLENDING MANUAL");
    ImGui::Spacing();
    const bool flipped = ToggleSwitch("ATIVAR BLENDING###blgroup", &g_app.blendGroupEnabled);
    if (flipped) BlendGroupFlipped();
    SaveAfterEdit(flipped);

    if (!g_app.blendGroupEnabled) return;
    if (FindBlendSourceChannel() >= 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("%d projetor(es) · %d canal(is) livre(s)",
                           std::max(g_app.blendCols, 1) * std::max(g_app.blendRows, 1),
                           static_cast<int>(ListSelectableChannels().size()));
        ImGui::PopStyleColor();
        HelpMarker("Enquanto o blending está ligado, a tela surround sai do Monitoramento — ela pertence ao "
                   "blending. Os outros canais continuam livres pra uso normal.");
    } else {
        ImGui::TextDisabled("Aguardando uma tela surround válida.");
    }
}

void DrawTestImage() {
    ImGui::Spacing();
    if (ImGui::Button("Importar imagem###blendphoto")) {
        std::string name;
        if (CallSeam(g_panelSeams.importBlendPhoto, name)) g_blendingTab.blendPhotoName = name;
    }
    HelpMarker("Projeta uma imagem fixa nos projetores pra conferir e ajustar o blending, sem depender da fonte "
               "ao vivo.");
    if (!CallSeam(g_panelSeams.blendPhotoLoaded)) return;
    ImGui::SameLine();
    const std::string& name = g_blendingTab.blendPhotoName;
    ImGui::TextColored(ImVec4(0.5f, 0.82f, 0.63f, 1.0f), "%s", name.empty() ? "(sem nome)" : name.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Remover imagem###blendphotorm")) {
        CallSeam(g_panelSeams.removeBlendPhoto);
        g_blendingTab.blendPhotoName.clear();
    }
}

void DrawSurroundChoice() {
    SectionTitle("TELA SURROUND",
                 "É a tela LARGA que a placa de vídeo cria juntando os projetores (AMD Eyefinity, NVIDIA Surround "
                 "ou similar). O blending trabalha dentro dela: cada projetor é um pedaço dessa tela.");
    const std::string items = MonitorComboItems();
    int item = g_app.blendSourceMonitor + 1;
    ImGui::SetNextItemWidth(-1);
    ImGui::PushStyleColor(ImGuiCol_Button, AccentBlueColor);
    const bool chosen = ItemListCombo("###blsrc", &item, items.c_str());
    ImGui::PopStyleColor();
    SaveAfterEdit(chosen && ChooseBlendSourceMonitor(item));

    ImGui::PushStyleColor(ImGuiCol_Button, kGreenButton);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kGreenButtonHovered);
    ImGui::PushStyleColor(ImGuiCol_Text, kGreenText);
    if (ImGui::Button("Ajustar Entrada###blendjust", ImVec2(-1, 0))) {
        EnsureDefaultBlendSource();
        CallSeam(g_panelSeams.openInputAdjust, -2);
        CallSeam(g_panelSeams.logEvent, "ajuste_entrada", "aberto");
    }
    ImGui::PopStyleColor(3);
}

void DrawSurroundWarning() {
    const SurroundCheck check = CheckSurround();
    if (!check.warn) return;
    const char* message = check.found ? "Essa tela é estreita demais pro arranjo — parece UM projetor só."
                                      : "Essa tela não é uma saída de projeção válida.";
    const char* help =
        check.found
            ? "O blending espera os projetores AGRUPADOS numa ÚNICA tela larga.\n\nO QUE FAZER:\n1. Conecte todos os "
              "projetores.\n2. Na ferramenta da sua placa de vídeo (AMD Eyefinity, NVIDIA Surround ou similar), "
              "junte todos numa só tela larga.\n3. Selecione essa tela larga aqui em cima."
            : "Você provavelmente selecionou a tela principal do operador. Escolha a tela SURROUND: a tela larga "
              "que a placa de vídeo cria juntando os projetores.";
    const float height = ImGui::CalcTextSize(message, nullptr, false, ImGui::GetContentRegionAvail().x - 24.0f).y +
                         ImGui::GetTextLineHeightWithSpacing() + 22.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.16f, 0.12f, 0.02f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.55f, 0.42f, 0.1f, 1.0f));
    if (ImGui::BeginChild("sur_warn", ImVec2(-1, height), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::TextColored(ImVec4(0.95f, 0.78f, 0.25f, 1.0f), "SURROUND NÃO DETECTADO");
        HelpMarker(help);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.85f, 0.78f, 0.6f, 1.0f));
        ImGui::TextWrapped("%s", message);
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
    if (check.sizeLine)
        ImGui::TextDisabled("Tela selecionada: %dx%d · arranjo: %dx%d", check.width, check.height, check.cols,
                            check.rows);
    ImGui::Spacing();
}

// A slider of whole numbers that clamps what Ctrl+click lets the operator type.
bool ClampedSliderInt(const char* id, int32_t* value, int32_t minimum, int32_t maximum, const char* format) {
    return ImGui::SliderInt(id, value, minimum, maximum, format, ImGuiSliderFlags_AlwaysClamp);
}

void DrawGridSliders() {
    ImGui::Spacing();
    const ImGuiStyle& style = ImGui::GetStyle();
    ColumnRowLayout layout;
    layout.rowTopLeft = ImGui::GetCursorPos();
    layout.columnSpacing = style.ItemSpacing.x;
    layout.columnWidth = (ImGui::GetContentRegionAvail().x - 2.0f * style.ItemSpacing.x) / 3.0f;
    layout.lineHeight = ImGui::GetTextLineHeightWithSpacing();

    LabelWithHelp(layout, 0, "COLUNAS", "Quantos projetores lado a lado formam a imagem (2 projetores = 2 colunas).");
    int32_t cols = g_app.blendCols;
    const bool colsMoved = ClampedSliderInt("###blcols", &cols, 1, kMaxBlendCols, "%d");
    if (colsMoved) SetBlendColumns(cols);
    SaveAfterEdit(colsMoved);

    LabelWithHelp(layout, 1, "LINHAS", "Quantos projetores EMPILHADOS (um em cima do outro). Normalmente 1.");
    int32_t rows = g_app.blendRows;
    const bool rowsMoved = ClampedSliderInt("###blrows", &rows, 1, kMaxBlendRows, "%d");
    if (rowsMoved) SetBlendRows(rows);
    SaveAfterEdit(rowsMoved);

    LabelWithHelp(layout, 2, "SOBREP.",
                  "Quanto a imagem de um projetor INVADE a do vizinho — é nessa faixa comum que a fusão "
                  "acontece.\n\nO Zeduvazivad mede isso sozinho. Ajuste na mão só sem calibração: aumente até as "
                  "duas metades se encontrarem sem duplicar.");
    int32_t overlap = BlendOverlapPercent();
    const bool overlapMoved = ClampedSliderInt("###blov", &overlap, 0, 40, "%d%%");
    if (overlapMoved) SetBlendOverlapPercent(overlap);
    SaveAfterEdit(overlapMoved);

    if (BringBlendGridIntoRange()) SaveAfterEdit(true);
}

void DrawUnionSliders() {
    ImGui::Spacing();
    ImGui::BeginDisabled(FindBlendSourceChannel() < 0);
    const float reserve = SmallResetReserve();
    float* gamma = UnionGammaTarget();
    const float before = *gamma;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *gamma);
    const bool moved = TitledSliderFloat(
        "###bgmain", "GAMMA DA UNIÃO",
        "Claro/escuro do miolo da emenda. É a curva de luz do degradê dos DOIS projetores — o que faz os lados "
        "somarem 100%.\n\nEmenda ESCURA no meio: baixe. Emenda CLARA (faixa brilhante): suba. Padrão 2.2.",
        gamma, 0.01f, 4.0f, text, reserve);
    if (moved) MoveProjectorGammas(before, *gamma);
    SaveAfterEdit(moved);
    ImGui::SameLine();
    const bool gammaReset = ImGui::SmallButton("R###bgmR");
    if (gammaReset) *gamma = 2.2f;
    SaveAfterEdit(gammaReset);

    int32_t feather = static_cast<int32_t>(g_app.blendFeatherScale * 100.0f + 0.5f);
    std::snprintf(text, sizeof text, "%d%%", feather);
    const bool featherMoved = TitledSliderInt(
        "###bfs", "SUAVIZAÇÃO DA UNIÃO",
        "Largura do degradê nas emendas, em % da faixa comum (100% = usa a faixa inteira, o normal).\n\nMenos que "
        "100% = transição mais curta; mais = mais espalhada. Se aparecer risco escuro ou claro, mexa antes no GAMMA.",
        &feather, 25, 200, text, reserve);
    if (featherMoved) g_app.blendFeatherScale = static_cast<float>(feather) / 100.0f;
    SaveAfterEdit(featherMoved);
    ImGui::SameLine();
    const bool featherReset = ImGui::SmallButton("R###bfsR");
    if (featherReset) g_app.blendFeatherScale = 1.0f;
    SaveAfterEdit(featherReset);
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Spacing();
    const bool reversed = ToggleSwitch("INVERTER ORDEM###blrev", &g_app.blendReverseX);
    if (reversed) SetupBlendSurround(nullptr);
    SaveAfterEdit(reversed);
    ImGui::Spacing();
}

// Two centred lines beside an icon, over a button whose rectangle is r.
void DrawButtonCaption(const ImRect& r, float iconRoom, const char* title, const char* subtitle, ImU32 titleColour,
                       float* groupLeft) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 t = ImGui::CalcTextSize(title);
    const ImVec2 s = ImGui::CalcTextSize(subtitle);
    const float column = std::max(t.x, s.x);
    const float groupW = column + iconRoom;
    const float gx = r.Min.x + (r.GetWidth() - groupW) * 0.5f;
    const float cy = (r.Min.y + r.Max.y) * 0.5f;
    const float top = cy - (t.y + 3.0f + s.y) * 0.5f;
    const float cx = gx + iconRoom;
    dl->AddText(ImVec2(cx + (column - t.x) * 0.5f, top), titleColour, title);
    dl->AddText(ImVec2(cx + (column - s.x) * 0.5f, top + t.y + 3.0f), IM_COL32(120, 190, 148, 255), subtitle);
    *groupLeft = gx;
}

void PushCalibratorButtonColours() {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.06f, 0.23f, 0.16f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.07f, 0.27f, 0.19f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.05f, 0.2f, 0.14f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.12f, 0.48f, 0.27f, 1.0f));
}

void DrawInstallProgress(int32_t state) {
    const ImVec2 size(ImGui::GetContentRegionAvail().x, 46.0f);
    ImGui::InvisibleButton("###calibprog", size);
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.Min, r.Max, IM_COL32(12, 24, 38, 255), 6.0f);
    const float f = state == 2 ? CallSeam(g_panelSeams.pluginProgress) : (state == 1 ? 0.04f : 1.0f);
    const float filled = std::clamp(f, 0.0f, 1.0f) * r.GetWidth();
    if (filled > 1.0f) {
        dl->PushClipRect(r.Min, ImVec2(r.Min.x + filled, r.Max.y), true);
        dl->AddRectFilled(r.Min, r.Max, IM_COL32(47, 146, 219, 255), 6.0f);
        dl->PopClipRect();
    }
    dl->AddRect(r.Min, r.Max, IM_COL32(41, 64, 86, 255), 6.0f, 0, 1.0f);
    char text[40];
    switch (state) {
        case 1: std::snprintf(text, sizeof text, "Conectando..."); break;
        case 2: std::snprintf(text, sizeof text, "Baixando %d%%", static_cast<int>(f * 100.0f)); break;
        case 3: std::snprintf(text, sizeof text, "Verificando arquivo..."); break;
        default: std::snprintf(text, sizeof text, "Instalando..."); break;
    }
    const ImVec2 t = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(r.Min.x + (r.GetWidth() - t.x) * 0.5f, r.Min.y + (r.GetHeight() - t.y) * 0.5f),
                IM_COL32(234, 244, 255, 255), text);
}

void DrawInstallButton(int32_t state) {
    PushCalibratorButtonColours();
    const bool clicked = ImGui::Button("###installcalib", ImVec2(-1, 46));
    ImGui::PopStyleColor(4);
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    float gx = 0.0f;
    const ImU32 green = IM_COL32(143, 230, 176, 255);
    DrawButtonCaption(r, 25.0f, "INSTALAR CALIBRATION", "baixa o módulo de calibração por câmera (23 MB)", green, &gx);
    const float cy = (r.Min.y + r.Max.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(gx + 8, cy - 7), ImVec2(gx + 8, cy + 2), green, 1.7f);
    dl->AddLine(ImVec2(gx + 4, cy - 1.5f), ImVec2(gx + 8, cy + 2.5f), green, 1.7f);
    dl->AddLine(ImVec2(gx + 12, cy - 1.5f), ImVec2(gx + 8, cy + 2.5f), green, 1.7f);
    dl->AddLine(ImVec2(gx + 2, cy + 6), ImVec2(gx + 14, cy + 6), green, 1.7f);
    if (clicked) CallSeam(g_panelSeams.startInstallCalibratorPlugin);
    if (state == 6) {
        const std::string status = CallSeam(g_panelSeams.pluginStatusText);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.72f, 0.35f, 1.0f));
        ImGui::TextWrapped("%s", status.c_str());
        ImGui::PopStyleColor();
    }
}

void DrawLaunchButton() {
    PushCalibratorButtonColours();
    ImGui::PushStyleColor(ImGuiCol_Text, kGreenText);
    const bool clicked = ImGui::Button("###opencalib", ImVec2(-1, 46));
    ImGui::PopStyleColor(5);
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    float gx = 0.0f;
    const ImU32 green = IM_COL32(143, 230, 176, 255);
    DrawButtonCaption(r, 28.0f, "OSTREL CALIBRATION", "calibração por câmera automático", green, &gx);
    const ImVec2 box(gx, (r.Min.y + r.Max.y) * 0.5f - 9.0f);
    const ImVec2 outline[] = {{3, 6}, {5.25f, 6}, {6.375f, 4.5f}, {11.625f, 4.5f}, {12.75f, 6}, {15, 6}, {15, 14.25f},
                              {3, 14.25f}};
    ImVec2 points[8];
    for (int i = 0; i < 8; ++i) points[i] = ImVec2(box.x + outline[i].x, box.y + outline[i].y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddPolyline(points, 8, green, ImDrawFlags_Closed, 1.5f);
    dl->AddCircle(ImVec2(box.x + 9, box.y + 9.75f), 2.8f, green, 14, 1.5f);
    if (clicked) StartCalibratorLaunch();

    if (g_blendingTab.calibratorLaunchPhase == 1)
        ImGui::TextDisabled("Verificando atualização do Zeduvazivad...");
    else if (g_blendingTab.calibratorLaunchPhase == 2)
        ImGui::TextDisabled("Atualizando o Zeduvazivad... %d%%",
                            static_cast<int>(CallSeam(g_panelSeams.pluginProgress) * 100.0f));
}

void DrawAutomaticBlending() {
    ImGui::TextColored(AccentGoldColor, "BLENDING AUTOMÁTICO (câmera)");
    ImGui::Spacing();
    const std::string exe = CallSeam(g_panelSeams.findCalibratorExe);
    const int32_t state = CallSeam(g_panelSeams.pluginInstallState);
    if (!exe.empty())
        DrawLaunchButton();
    else if (state >= 1 && state <= 4)
        DrawInstallProgress(state);
    else
        DrawInstallButton(state);
}

}  // namespace

void DrawBlendingTab() {
    if (g_app.channels.empty()) return;
    DrawGroupSwitch();
    DrawTestImage();
    ImGui::Spacing();

    ImGui::BeginDisabled(!g_app.blendGroupEnabled);
    DrawSurroundChoice();
    DrawSurroundWarning();
    DrawGridSliders();
    DrawUnionSliders();
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    DrawAutomaticBlending();
}
