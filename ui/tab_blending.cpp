// The Blending tab. Its upper half: the group switch, the test image, the
// surround screen and the group's input, the surround warnings, the grid and
// overlap, the union gamma and feather, the column order, and the automatic
// blending section that installs, updates and launches the calibrator. Its
// lower half: the preview that picks a projector, that projector's seams and
// its colour correction with the colour test.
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
        ColouredWrapped(ImVec4(0.85f, 0.78f, 0.6f, 1.0f), message);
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

void DrawLaunchButton(int32_t installState) {
    PushCalibratorButtonColours();
    ImGui::PushStyleColor(ImGuiCol_Text, kGreenText);
    // An installation may be replacing the calibrator's folder.
    ImGui::BeginDisabled(installState >= 1 && installState <= 4);
    const bool clicked = ImGui::Button("###opencalib", ImVec2(-1, 46));
    ImGui::EndDisabled();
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

    const std::string refusal = CallSeam(g_panelSeams.calibratorLaunchRefusal);
    if (g_blendingTab.calibratorLaunchPhase == 0 && !refusal.empty())
        ColouredWrapped(ImVec4(1.0f, 0.72f, 0.35f, 1.0f), refusal.c_str());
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
    if (!exe.empty()) DrawLaunchButton(state);
    // A calibrator refused at launch can only be mended by installing it again.
    const bool offerInstall = exe.empty() || CallSeam(g_panelSeams.calibratorNeedsReinstall);
    if (offerInstall && state >= 1 && state <= 4)
        DrawInstallProgress(state);
    else if (offerInstall)
        DrawInstallButton(state);
}

// ---------------------------------------------------------------------------
// Lower half

// A table text with the projector number filled in, then the identifier.
std::string NumberedLabel(const char* format, int32_t number, const char* id) {
    char text[160];
    std::snprintf(text, sizeof text, format, number);
    return std::string(text) + id;
}

ImU32 Colour(int r, int g, int b, int a) {
    return ImGui::GetColorU32(Rgb8(r, g, b, static_cast<float>(a) / 255.0f));
}

// One cell and its invisible button; true when it was clicked.
bool DrawPreviewCell(const ImVec2& o, const PreviewCell& cell, int32_t k, bool selected) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(o.x + cell.x, o.y + cell.y), b(a.x + cell.w, a.y + cell.h);
    dl->AddRectFilled(a, b, selected ? Colour(91, 194, 240, 64) : Colour(46, 134, 193, 38));
    dl->AddRect(a, b, selected ? Colour(91, 194, 240, 255) : Colour(46, 134, 193, 255), 0.0f, 0,
                selected ? 2.0f : 1.0f);
    char label[16];
    std::snprintf(label, sizeof label, "P%d", cell.viewport + 1);
    const ImVec2 t = ImGui::CalcTextSize(label);
    dl->AddText(ImVec2(a.x + (cell.w - t.x) * 0.5f, a.y + (cell.h - t.y) * 0.5f),
                selected ? Colour(234, 247, 255, 255) : Colour(191, 224, 245, 255), label);
    char id[24];
    std::snprintf(id, sizeof id, "###pvcell%d", k);
    ImGui::SetCursorScreenPos(a);
    // Neighbouring cells overlap: the pick is decided from the mouse below,
    // whichever of the overlapping buttons took the click.
    ImGui::SetNextItemAllowOverlap();
    return ImGui::InvisibleButton(id, ImVec2(cell.w, cell.h));
}

void DrawOverlapBands(const ImVec2& o, const PreviewGrid& g) {
    if (!(g.overlap > 0.001f) || g.cells <= 0) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 gold = Colour(232, 195, 65, 50);
    for (int32_t c = 1; c < g.cols; ++c) {
        const float x = o.x + static_cast<float>(c) * g.cellW * (1.0f - g.overlap);
        dl->AddRectFilled(ImVec2(x, o.y + 1.0f), ImVec2(x + g.cellW * g.overlap, o.y + g.height - 1.0f), gold);
    }
    for (int32_t r = 1; r < g.rows; ++r) {
        const float y = o.y + static_cast<float>(r) * g.cellH * (1.0f - g.overlap);
        dl->AddRectFilled(ImVec2(o.x + 1.0f, y), ImVec2(o.x + g.width - 1.0f, y + g.cellH * g.overlap), gold);
    }
}

void DrawBlendPreview() {
    ImGui::BeginDisabled(!g_app.blendGroupEnabled);
    ImGui::Spacing();
    ImGui::TextColored(AccentGoldColor, "PRÉVIA (clique num projetor):");
    const PreviewGrid grid = PlanBlendPreview(ImGui::GetContentRegionAvail().x);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(o.x + grid.width, o.y + grid.height);
    dl->AddRectFilled(o, end, Colour(5, 7, 10, 255), 6.0f);
    dl->AddRect(o, end, Colour(28, 53, 80, 255), 6.0f, 0, 1.0f);

    bool clicked = false;
    for (int pass = 0; pass < 2; ++pass)  // the selected cell last, on top
        for (int32_t k = 0; k < grid.cells; ++k) {
            const PreviewCell cell = PreviewCellAt(grid, k);
            const bool selected = cell.viewport == selectedBlendViewport;
            if (selected != (pass == 1)) continue;
            clicked |= DrawPreviewCell(o, cell, k, selected);
        }
    DrawOverlapBands(o, grid);
    if (clicked) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        const int32_t v = PreviewViewportAt(grid, m.x - o.x, m.y - o.y, selectedBlendViewport);
        if (v >= 0) PickPreviewViewport(v);
    }
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(grid.width, kPreviewReservedHeight));
    ImGui::EndDisabled();
}

void DrawProjectorSeams(int32_t sel, const Channel& output) {
    const int32_t cols = std::max(g_app.blendCols, 1), rows = std::max(g_app.blendRows, 1);
    BlendVpUnion& u = g_app.blendVpUnion[static_cast<size_t>(sel)];
    const ImGuiStyle& style = ImGui::GetStyle();
    const float reserve = style.FramePadding.x * 2.0f + ImGui::CalcTextSize("R").x;
    const SeamEdges edges = SeamEdgesOf(sel, cols, rows);
    if (edges.right) EdgeWidthSlider(reserve, "BORDA DIREITA", "###ubr", &u.r);
    if (edges.left) EdgeWidthSlider(reserve, "BORDA ESQUERDA", "###ubl", &u.l);
    if (edges.top) EdgeWidthSlider(reserve, "BORDA SUPERIOR", "###ubt", &u.t);
    if (edges.bottom) EdgeWidthSlider(reserve, "BORDA INFERIOR", "###ubb", &u.b);
    if (!edges.Any()) DisabledWrapped("Sem borda de união neste projetor.");

    bool general = false;
    float gamma = ShownProjectorGamma(u, output.blendGamma, &general);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", static_cast<double>(gamma), general ? " (geral)" : "");
    const bool moved = TitledSliderFloat(
        "###ubg", "GAMMA DESTE PROJETOR",
        "Ajuste fino da curva de luz SÓ deste projetor — acompanha o gamma geral.\n\nEmenda mais "
        "ESCURA que o resto: baixe. Mais CLARA: suba. O R volta a seguir o geral.",
        &gamma, 0.01f, 4.0f, text, SmallResetReserve());
    if (moved) u.gm = gamma;
    SaveAfterEdit(moved);
    ImGui::SameLine();
    const bool reset = ImGui::SmallButton("R###ubgR");
    if (reset) u.gm = 0.0f;  // follows the general gamma again
    SaveAfterEdit(reset);
    ImGui::Spacing();
}

void DrawSeamSection(const Channel& output) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    const int32_t sel = selectedBlendViewport;
    if (sel >= 0) {
        ImGui::TextColored(kGreenText, "%s", NumberedLabel("Emenda do P%d", sel + 1, "").c_str());
        HelpMarker(
            "Ajuste fino da união DESTE projetor, em % da largura que o Zeduvazivad mediu. Serve pra "
            "corrigir uma emenda específica sem mexer nas outras.");
        if (static_cast<size_t>(sel) < g_app.blendVpUnion.size()) DrawProjectorSeams(sel, output);
    } else {
        ImGui::TextColored(kGreenText, "Conjunto");
        HelpMarker(
            "Clique num projetor na prévia para ajustar a união DELE.\n\nO mapeamento fino de cada "
            "projetor fica em Mapeamento → Blending.");
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

// A colour slider without reserve, saved when its edit ends.
void ColourSlider(const char* id, const char* label, const char* hint, float* value, float minimum, float maximum,
                  const char* text) {
    SaveAfterEdit(TitledSliderFloat(id, label, hint, value, minimum, maximum, text, 0.0f));
}

void DrawProjectorColour(int32_t sel) {
    BlendVpColor& k = g_app.blendVpColors[static_cast<size_t>(sel)];
    SaveAfterEdit(ToggleSwitch(NumberedLabel("Corrigir o P%d", sel + 1, "###colcorren").c_str(), &k.on));
    HelpMarker("Desligado, este projetor sai SEM correção nenhuma — do jeito que a lâmpada dele é.");

    ImGui::BeginDisabled(!k.on);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(k.br));
    ColourSlider("###colBr", "INTENSIDADE",
                 "Força da luz deste projetor. Se um lado está mais claro que o outro, ABAIXE o mais claro "
                 "até a emenda sumir (luz só se tira, nunca se inventa).",
                 &k.br, 0.2f, 1.5f, text);
    std::snprintf(text, sizeof text, "%+d", WholePercent(k.tp));
    ColourSlider("###coltemp", "TEMPERATURA",
                 "Lado AZULADO? puxe pro quente. Lado AMARELADO? puxe pro frio. É a diferença de lâmpada "
                 "entre os projetores.",
                 &k.tp, -1.0f, 1.0f, text);
    std::snprintf(text, sizeof text, "%+d", WholePercent(k.tn));
    ColourSlider("###coltint", "TINTA",
                 "Sobrou VERDE num lado? puxe pro magenta (e vice-versa). Use depois de acertar a "
                 "temperatura.",
                 &k.tn, -1.0f, 1.0f, text);
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(k.gm));
    ColourSlider("###colGm", "GAMMA",
                 "Branco já igual mas o CINZA 50% de um lado está mais escuro/claro? é o gamma. Mexa só "
                 "nesse caso.",
                 &k.gm, 0.5f, 2.0f, text);

    ImGui::Spacing();
    SectionTitle("FINO POR CANAL",
                 "Acerto FINO, um canal de cor por vez. Só precisa disso se temperatura e tinta não deram "
                 "conta. É AQUI que a correção automática do Zeduvazivad escreve.");
    SaveAfterEdit(RgbChannelSliders("###colR", "###colG", "###colB", &k.r, &k.g, &k.b, 0.2f, 1.5f));
    ImGui::Spacing();
    const bool reset = ImGui::Button(NumberedLabel("Zerar P%d", sel + 1, "###colreset").c_str(), ImVec2(-1, 24));
    if (reset) ResetBlendColour(k);
    SaveAfterEdit(reset);
    HelpMarker("Tira as correções SÓ deste projetor.");
    ImGui::EndDisabled();
}

void DrawColourSection() {
    const char* label = g_blendingTab.colourSectionOpen ? "Correção de cor entre projetores  ^###colcorbtn"
                                                        : "Correção de cor entre projetores  v###colcorbtn";
    if (ImGui::Button(label, ImVec2(-1, 0))) g_blendingTab.colourSectionOpen = !g_blendingTab.colourSectionOpen;
    if (!g_blendingTab.colourSectionOpen) return;

    if (ImGui::BeginChild("colcorr", ImVec2(-1, 360), ImGuiChildFlags_Borders)) {
        ToggleSwitch("TESTE DE COR (padrão nos 2 projetores)###coltest", &colourTestOn);
        HelpMarker(
            "Ligue o teste, olhe a EMENDA e iguale o lado diferente.\n\nRegra: abaixe o projetor "
            "MAIS FORTE (luz só se tira).");
        ImGui::Spacing();
        const int32_t sel = selectedBlendViewport;
        if (sel >= 0 && static_cast<size_t>(sel) < g_app.blendVpColors.size()) {
            DrawProjectorColour(sel);
        } else {
            DisabledWrapped("Selecione um projetor (P1/P2) na prévia");
            HelpMarker(
                "Clique num projetor na PRÉVIA acima para corrigir a cor DELE. Regra: ajuste o "
                "projetor MAIS FORTE para baixo (luz só se tira).");
        }
    }
    ImGui::EndChild();
}

// The per-projector arrays are brought to the grid's size once, for all
// three sections.
void DrawLowerHalf() {
    SyncBlendArrays(false);
    DrawBlendPreview();
    if (!BlendSectionsShow()) return;
    const Channel& output = g_app.channels[static_cast<size_t>(FindBlendSourceChannel())];
    DrawSeamSection(output);
    DrawColourSection();
}

}  // namespace

void DrawBlendingTab() {
    if (g_app.channels.empty()) return;
    StartBlendingTab();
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
    DrawLowerHalf();
}
