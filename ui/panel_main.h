// The control panel's one entry point and the duties the frame loop runs for
// it. Each turn of the loop first runs RunPanelDuties (the phone's commands,
// the calibrator and settings-file watch, the output-window style refresh),
// whether or not the control window is drawn; then, in the turns that draw the
// control window, DrawMainPanel between the Dear ImGui new frame and render,
// with the control window's size as the display size. It draws either the
// server notice's banner or the main window: emergency notice, header (logo,
// update pill, settings button), the tab bar, the edit-mode balloon. Main
// thread only; what it calls outside the panel goes through g_panelSeams.
#pragma once

#include <cstdint>
#include <string>

#include "settings/records.h"

// Shown in the About tab.
inline constexpr char kAppVersionText[] = "2.0.0.0083";
inline constexpr char kMakerWebAddress[] = "https://www.ostrelcompany.com.br";
inline constexpr char kSupportPhone[] = "+55 (11) 4000-0083";
inline constexpr char kSupportEmail[] = "suporte@ostrelcompany.com.br";
inline constexpr char kRightsLine[] = "© 2026 OstrelCompany. Todos os direitos reservados.";

inline constexpr char kNoticeMustOpenLinkTip[] = "Voce precisa abrir o link do aviso antes de fechar.";
inline constexpr char kEditBalloonTitle[] = "Modo Edição ativo";
inline constexpr char kEditBalloonFullText[] =
    "Projeção cobre a tela inteira.\nO mouse só interage com os cantos do mapeamento.\n"
    "Use o mouse ou as teclas de seta para mover os pontos.";
inline constexpr char kEditBalloonPartialText[] =
    "Projeção parcial detectada.\nFora da área mapeada o mouse clica normalmente em janelas atrás.\n"
    "Use o mouse ou as teclas de seta para mover os pontos.";

// The panel's own state between frames.
struct MainPanelState {
    bool remoteHandlersSet = false;
    bool lastOutputStyleState = false;
    int64_t lastChannelCount = -1;
    int32_t updatePillState = 0;  // 0 idle, 1 downloading the installer, 2 the download failed
    float updatePillPercent = 0.0f;
    bool lastEditMode = false;
};
extern MainPanelState g_mainPanel;

// Once per turn of the frame loop, before the panel's frame if there is one.
void RunPanelDuties();
void DrawMainPanel();

// The monitor combos' items: "--- Desativar ---", then every monitor's label,
// each ended by a zero byte, and one more zero byte at the end. Item k + 1 is
// monitor k; item 0 is none (-1).
std::string MonitorComboItems();
// The monitor's label; "-" when i is not a valid monitor index.
std::string MonitorLabelText(int32_t i);
// The monitor's friendly name, "Display" when it has none; "" when i is not valid.
std::string MonitorFriendlyName(int32_t i);

// Entering edit mode tells the operator how the mouse behaves: the channel's
// projection covers the whole screen when its output is ready and its corners
// span more than 90 % of both half-extents.
bool ProjectionCoversScreen(const Channel& ch);
const char* EditModeBalloonText(const Channel& ch);
