// The main panel: the frame's duties, the server notice's banner and the main
// window with its header, tab bar, About tab and the edit-mode balloon.
#include "ui/panel_main.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "app/emergency_switch.h"
#include "app/frame_plan.h"
#include "imgui.h"
#include "ui/config_notice.h"
#include "ui/language.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"
#include "ui/widgets.h"

MainPanelState g_mainPanel;

namespace {

constexpr ImGuiWindowFlags kBannerFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
constexpr ImGuiWindowFlags kMainFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse;

constexpr float kBannerButtonWidth = 160.0f;
constexpr float kBannerButtonHeight = 32.0f;
constexpr float kSettingsButtonRoom = 34.0f;  // the settings button and its margin
constexpr float kPillGap = 8.0f;
constexpr float kProgressPillWidth = 162.0f;

template <typename Fn, typename... Args>
void CallSeam(const Fn& fn, Args&&... args) {
    if (fn) fn(std::forward<Args>(args)...);
}

ImU32 Col8(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// ---------------------------------------------------------------------------
// The banner.

void DrawBannerButtons(const PanelNotice& notice) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const int shown = (notice.button1Show ? 1 : 0) + (notice.button2Show ? 1 : 0);
    if (shown == 0) return;
    float total = kBannerButtonWidth * static_cast<float>(shown);
    if (shown == 2) total += style.ItemSpacing.x;
    const float offset = (ImGui::GetContentRegionAvail().x - total) / 2.0f;
    if (offset > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
    const ImVec2 size(kBannerButtonWidth, kBannerButtonHeight);

    if (notice.button1Show) {
        const bool mayAct = notice.canClose || notice.linkOpened;
        if (!mayAct) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, style.Alpha * 0.5f);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.15f, 0.15f, 0.17f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.25f, 0.25f, 0.27f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.1f, 0.1f, 0.12f, 1.0f));
        // The labels come from the service and may be equal.
        ImGui::PushID(1);
        const bool clicked = ImGui::Button(notice.button1Label.c_str(), size);
        ImGui::PopID();
        ImGui::PopStyleColor(3);
        if (clicked && mayAct) CallSeam(g_panelSeams.handleNoticeAction, notice.button1Action);
        if (!mayAct) {
            ImGui::PopStyleVar();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kNoticeMustOpenLinkTip);
        }
    }
    if (notice.button2Show) {
        if (notice.button1Show) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.3f, 0.86f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.7f, 0.38f, 0.94f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.5f, 0.22f, 0.76f, 1.0f));
        ImGui::PushID(2);
        const bool clicked = ImGui::Button(notice.button2Label.c_str(), size);
        ImGui::PopID();
        ImGui::PopStyleColor(3);
        if (clicked) CallSeam(g_panelSeams.handleNoticeAction, notice.button2Action);
    }
}

void DrawBanner(const PanelNotice& notice) {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
    if (ImGui::Begin("OSTREL_AVISO_BANNER", nullptr, kBannerFlags)) {
        ImGui::Spacing();
        ImGui::SetWindowFontScale(1.25f);
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "AVISO IMPORTANTE");
        ImGui::SetWindowFontScale(1.0f);
        ImGui::Separator();
        ImGui::Spacing();
        // A height of 0 or less would mean "fit" or "to the bottom" to the library.
        const float height = std::max(1.0f, ImGui::GetContentRegionAvail().y - 50.0f);
        if (ImGui::BeginChild("HtmlContent", ImVec2(0, height), ImGuiChildFlags_Borders))
            CallSeam(g_panelSeams.renderNoticeHtml, notice.html);
        ImGui::EndChild();
        ImGui::Spacing();
        DrawBannerButtons(notice);
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// ---------------------------------------------------------------------------
// The header.

// The saves a relaunch handed over were lost: no restore to offer, only the word.
void DrawEmergencyCarryLostNotice() {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.55f, 0.45f, 1.0f));
    ImGui::TextWrapped("%s", kEmergencyCarryLostPanelText);
    ImGui::PopStyleColor();
    if (ImGui::SmallButton("Entendi — dispensar aviso###panicdismisslost")) emergencyCarryLost = false;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void DrawEmergencyNotice() {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.55f, 0.45f, 1.0f));
    ImGui::TextWrapped("EMERGÊNCIA: captura, saída e blending DESATIVADOS. As telas voltaram ao normal.");
    // The channel list was reloaded or imported since the switch, and some
    // saved channels have no match in it: the button cannot bring those back.
    if (const size_t lost = UnmatchedEmergencySaves(); lost > 0)
        ImGui::TextWrapped("%s", (std::to_string(lost) + kEmergencyLostPanelText).c_str());
    ImGui::PopStyleColor();
    if (ImGui::Button("Reativar tudo (foi engano)###panicrestore", ImVec2(ImGui::GetContentRegionAvail().x, 28)))
        CallSeam(g_panelSeams.emergencyRestore);
    // The channels stay as the switch left them.
    if (ImGui::SmallButton("Vou reconfigurar — dispensar aviso###panicdismiss")) emergencyActive = false;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void DrawDownloadArrow(ImDrawList* dl, float ix, float cy, ImU32 col) {
    constexpr float t = 1.6f;
    dl->AddLine(ImVec2(ix + 5.5f, cy - 6.5f), ImVec2(ix + 5.5f, cy + 2.0f), col, t);
    dl->AddLine(ImVec2(ix + 1.8f, cy - 1.2f), ImVec2(ix + 5.5f, cy + 2.5f), col, t);
    dl->AddLine(ImVec2(ix + 9.2f, cy - 1.2f), ImVec2(ix + 5.5f, cy + 2.5f), col, t);
    dl->AddLine(ImVec2(ix, cy + 5.5f), ImVec2(ix + 11.0f, cy + 5.5f), col, t);
}

void DrawOfferPill(float height) {
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    const float versionSize = 0.8f * fontSize, titleSize = 0.58f * fontSize;
    char version[48];
    const std::string latest = g_panelSeams.getLatestVersion ? g_panelSeams.getLatestVersion() : std::string();
    std::snprintf(version, sizeof version, "v%s", latest.c_str());
    const char* title = "NOVA ATUALIZAÇÃO";
    const ImVec2 versionExtent = font->CalcTextSizeA(versionSize, FLT_MAX, 0.0f, version);
    const ImVec2 titleExtent = font->CalcTextSizeA(titleSize, FLT_MAX, 0.0f, title);
    const float width = std::max(versionExtent.x, titleExtent.x) + 38.0f + 16.0f;

    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cursor.x + ImGui::GetContentRegionAvail().x - kSettingsButtonRoom - kPillGap - width,
                               cursor.y + 10.0f));
    const bool clicked = ImGui::InvisibleButton("###updpill", ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("Nova atualização disponível — clique para atualizar");
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = height / 2.0f;
    dl->AddRectFilled(a, b, hovered ? Col8(19, 68, 48) : Col8(15, 51, 39), rounding);
    dl->AddRect(a, b, hovered ? Col8(55, 176, 108) : Col8(42, 143, 85), rounding, 0, 1.0f);
    const float cy = (a.y + b.y) / 2.0f;
    DrawDownloadArrow(dl, a.x + 14.0f, cy, Col8(127, 230, 165));
    const float block = versionExtent.y + 1.5f + titleExtent.y;
    const float top = cy - block / 2.0f;
    dl->AddText(font, versionSize, ImVec2(a.x + 38.0f, top), Col8(169, 240, 198), version);
    dl->AddText(font, titleSize, ImVec2(a.x + 38.0f, top + versionExtent.y + 1.5f), Col8(95, 191, 136), title);
    if (clicked) {
        g_mainPanel.updatePillState = 1;
        g_mainPanel.updatePillPercent = 0.0f;
        CallSeam(g_panelSeams.startDownloadAndInstall);
    }
}

void DrawProgressPill(float height) {
    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(
        cursor.x + ImGui::GetContentRegionAvail().x - kSettingsButtonRoom - kPillGap - kProgressPillWidth,
        cursor.y + 10.0f));
    ImGui::InvisibleButton("###updprog", ImVec2(kProgressPillWidth, height));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = height / 2.0f;
    dl->AddRectFilled(a, b, Col8(12, 24, 38), rounding);
    const float filled = kProgressPillWidth * g_mainPanel.updatePillPercent / 100.0f;
    if (filled > 1.0f) {
        dl->PushClipRect(a, ImVec2(a.x + filled, b.y), true);
        dl->AddRectFilled(a, b, Col8(47, 146, 219), rounding);
        dl->PopClipRect();
    }
    dl->AddRect(a, b, Col8(41, 64, 86), rounding, 0, 1.0f);
    char text[32];
    if (g_mainPanel.updatePillPercent < 1.0f)
        std::snprintf(text, sizeof text, "Iniciando...");
    else
        std::snprintf(text, sizeof text, "Baixando %d%%", static_cast<int>(g_mainPanel.updatePillPercent));
    const ImVec2 extent = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(a.x + 12.0f, (a.y + b.y - extent.y) / 2.0f), Col8(234, 244, 255), text);
}

// A download that ended without starting the installer: the pill turns red
// and says so, its tooltip says why, and a click tries again.
void DrawFailedPill(float height) {
    const char* text = "Falha na atualização";
    const ImVec2 extent = ImGui::CalcTextSize(text);
    const float width = extent.x + 24.0f;
    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cursor.x + ImGui::GetContentRegionAvail().x - kSettingsButtonRoom - kPillGap - width,
                               cursor.y + 10.0f));
    const bool clicked = ImGui::InvisibleButton("###updfail", ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const std::string why = g_panelSeams.getUpdateStatusText ? g_panelSeams.getUpdateStatusText() : std::string();
        ImGui::SetTooltip("%s%sClique para tentar de novo", why.c_str(), why.empty() ? "" : "\n");
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = height / 2.0f;
    dl->AddRectFilled(a, b, hovered ? Col8(82, 26, 26) : Col8(62, 20, 20), rounding);
    dl->AddRect(a, b, hovered ? Col8(226, 88, 78) : Col8(186, 64, 56), rounding, 0, 1.0f);
    dl->AddText(ImVec2(a.x + 12.0f, (a.y + b.y - extent.y) / 2.0f), Col8(255, 196, 188), text);
    if (clicked) {
        g_mainPanel.updatePillState = 1;
        g_mainPanel.updatePillPercent = 0.0f;
        CallSeam(g_panelSeams.startDownloadAndInstall);
    }
}

// True when it drew something on the header's line.
bool DrawUpdatePill() {
    const bool available = g_panelSeams.isUpdateAvailable && g_panelSeams.isUpdateAvailable();
    const bool downloading = g_panelSeams.isDownloading && g_panelSeams.isDownloading();
    const bool failed = g_panelSeams.lastDownloadFailed && g_panelSeams.lastDownloadFailed();
    if (!available && !downloading && !failed && g_mainPanel.updatePillState == 0) return false;
    if (downloading) {
        g_mainPanel.updatePillState = 1;
        g_mainPanel.updatePillPercent = (g_panelSeams.getUpdateProgress ? g_panelSeams.getUpdateProgress() : 0.0f) * 100.0f;
    } else if (failed) {
        // The download ended and the program still runs: it failed, also
        // when it was started (by a manual check) while the panel was hidden.
        g_mainPanel.updatePillState = 2;
    } else if (g_mainPanel.updatePillState == 1) {
        g_mainPanel.updatePillState = 0;
    }
    const float fontSize = ImGui::GetFontSize();
    const float height = std::max(26.0f, 0.8f * fontSize + 1.5f + 0.58f * fontSize + 11.0f);
    if (g_mainPanel.updatePillState == 1) {
        DrawProgressPill(height);
        return true;
    }
    if (g_mainPanel.updatePillState == 2) {
        DrawFailedPill(height);
        return true;
    }
    if (!available) return false;  // a failed download with no offer left
    DrawOfferPill(height);
    return true;
}

void DrawSettingsButton(bool sameLine) {
    if (sameLine) ImGui::SameLine();
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > kSettingsButtonRoom) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - kSettingsButtonRoom);
    if (ImGui::InvisibleButton("###setupbtn", ImVec2(28, 28))) ImGui::OpenPopup("SetupPopup");
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", Tr("settings"));
    const ImVec2 corner = ImGui::GetItemRectMin();
    const ImVec2 c(corner.x + 14.0f, corner.y + 14.0f);
    const ImU32 col = hovered ? Col8(160, 210, 255) : Col8(150, 160, 175);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int k = 0; k < 8; ++k) {
        const float angle = (static_cast<float>(k) * 45.0f + 22.5f) * 3.14159265f / 180.0f;
        const float dx = std::cos(angle), dy = std::sin(angle);
        dl->AddLine(ImVec2(c.x + dx * 7.5f, c.y + dy * 7.5f), ImVec2(c.x + dx * 11.0f, c.y + dy * 11.0f), col, 3.0f);
    }
    dl->AddCircle(c, 7.5f, col, 24, 2.5f);
    dl->AddCircle(c, 3.0f, col, 16, 2.0f);
}

void DrawHeader() {
    bool onLine = false;
    const ImTextureID logo = g_panelSeams.logoTexture ? g_panelSeams.logoTexture() : ImTextureID_Invalid;
    if (logo != ImTextureID_Invalid) {
        ImGui::Image(ImTextureRef(logo), ImVec2(126, 49), ImVec2(0, 0), ImVec2(1, 1));
        ImGui::SameLine();
        onLine = true;
    }
    // The pill positions itself on the line; the button follows it.
    onLine = DrawUpdatePill() || onLine;
    DrawSettingsButton(onLine);
}

// ---------------------------------------------------------------------------
// The tabs.

void DrawLink(const char* address) {
    const ImVec4 colour(0.3f, 0.6f, 0.9f, 1.0f);
    ImGui::TextColored(colour, "%s", address);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(colour), 1.0f);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) CallSeam(g_panelSeams.openWebAddress, address);
    }
}

void SpacedSeparator() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void DrawAboutTab() {
    ImGui::Spacing();
    ImGui::SetWindowFontScale(1.2f);
    ImGui::TextColored(ImVec4(0.85f, 0.92f, 1.0f, 1.0f), "Ostrel Dareda Pro");
    ImGui::SetWindowFontScale(1.0f);
    ImGui::TextDisabled("%s %s", Tr("version"), kAppVersionText);
    SpacedSeparator();
    for (const char* key : {"about_p1", "about_p2", "about_p3"}) {
        ImGui::TextWrapped("%s", Tr(key));
        ImGui::Spacing();
    }
    ImGui::TextUnformatted("🌐 ");
    ImGui::SameLine(0.0f, 0.0f);
    DrawLink(kMakerWebAddress);
    SpacedSeparator();
    ImGui::Text("📞 %s: %s", Tr("support"), kSupportPhone);
    ImGui::Text("📧 %s", kSupportEmail);
    ImGui::Text("🌐 %s", Tr("tagline"));
    SpacedSeparator();
    ImGui::TextDisabled("%s", kRightsLine);
}

struct PanelTab {
    const char* key;
    const char* identity;  // keeps the tab when the language changes
    const char* child;
    void (*draw)();
};
constexpr PanelTab kTabs[] = {
    {"tab_monitoring", "###montab", "scroll_mon", &DrawMonitoringTab},
    {"tab_mapping", "###maptab", "scroll_map", &DrawMappingTab},
    {"tab_blending", "###blendtab", "scroll_blend", &DrawBlendingTab},
    {"tab_about", "###abttab", "scroll_abt", &DrawAboutTab},
};

void DrawTabBar() {
    if (!ImGui::BeginTabBar("Tabs")) return;
    for (const PanelTab& tab : kTabs) {
        char label[160];
        std::snprintf(label, sizeof label, "%s%s", Tr(tab.key), tab.identity);
        ImGui::SetWindowFontScale(0.85f);
        const bool open = ImGui::BeginTabItem(label);
        ImGui::SetWindowFontScale(1.0f);
        if (!open) continue;
        if (ImGui::BeginChild(tab.child, ImVec2(0, 0), ImGuiChildFlags_AlwaysUseWindowPadding)) tab.draw();
        ImGui::EndChild();
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void ShowEditModeBalloon() {
    if (!g_app.editMode || g_mainPanel.lastEditMode || g_app.channels.empty()) return;
    const int32_t sel = g_app.selectedChannel;
    if (sel < 0 || static_cast<size_t>(sel) >= g_app.channels.size()) return;
    if (g_panelSeams.showTrayBalloon)
        g_panelSeams.showTrayBalloon(kEditBalloonTitle, EditModeBalloonText(g_app.channels[static_cast<size_t>(sel)]));
}

void DrawMainWindow() {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_Always);
    if (!ImGui::Begin("OSTREL_PAINEL", nullptr, kMainFlags)) {
        ImGui::End();
        return;
    }
    if (emergencyActive) DrawEmergencyNotice();
    else if (emergencyCarryLost) DrawEmergencyCarryLostNotice();
    DrawConfigNotice();
    DrawHeader();
    CallSeam(g_panelSeams.drawSettingsPopup);
    CallSeam(g_panelSeams.drawRemoteControlModal);
    DrawTabBar();
    CallSeam(g_panelSeams.drawInputAdjustWindow);
    ShowEditModeBalloon();
    g_mainPanel.lastEditMode = g_app.editMode;
    ImGui::End();
}

}  // namespace

void RunPanelDuties() {
    // On the very first turn no handler is registered yet: the queue waits.
    CallSeam(g_panelSeams.drainRemoteCommands);
    if (!g_mainPanel.remoteHandlersSet) {
        CallSeam(g_panelSeams.setRemoteHandlers);
        g_mainPanel.remoteHandlersSet = true;
    }
    CallSeam(g_panelSeams.watchCalibratorAndConfig);
    const bool styleState = g_app.antiFlicker && !g_app.editMode;
    const int64_t channelCount = static_cast<int64_t>(g_app.channels.size());
    if (styleState != g_mainPanel.lastOutputStyleState || channelCount != g_mainPanel.lastChannelCount) {
        CallSeam(g_panelSeams.updateOutputWindowStyles);
        g_mainPanel.lastOutputStyleState = styleState;
        g_mainPanel.lastChannelCount = channelCount;
    }
}

void DrawMainPanel() {
    // The Mapping tab sets it again while its Blending page is shown.
    editingBlendGroup = false;
    const PanelNotice notice = g_panelSeams.getServerNotice ? g_panelSeams.getServerNotice() : PanelNotice{};
    if (notice.active)
        DrawBanner(notice);
    else
        DrawMainWindow();
    FlushPanelSaves();
}

std::string MonitorComboItems() {
    std::string items = "--- Desativar ---";
    items.push_back('\0');
    for (const Monitor& m : g_app.monitors) {
        items += m.label;
        items.push_back('\0');
    }
    items.push_back('\0');
    return items;
}

std::string MonitorLabelText(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= g_app.monitors.size()) return "-";
    return g_app.monitors[static_cast<size_t>(i)].label;
}

std::string MonitorFriendlyName(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= g_app.monitors.size()) return "";
    const std::string& name = g_app.monitors[static_cast<size_t>(i)].friendlyName;
    return name.empty() ? "Display" : name;
}

bool ProjectionCoversScreen(const Channel& ch) {
    if (!ch.outputReady || ch.corners.empty()) return false;
    float minX = ch.corners[0].x, maxX = minX, minY = ch.corners[0].y, maxY = minY;
    for (const MapPoint& p : ch.corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return (maxX - minX) / 2.0f > 0.9f && (maxY - minY) / 2.0f > 0.9f;
}

const char* EditModeBalloonText(const Channel& ch) {
    return ProjectionCoversScreen(ch) ? kEditBalloonFullText : kEditBalloonPartialText;
}
