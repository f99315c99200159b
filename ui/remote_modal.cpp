#include "ui/remote_modal.h"

#include <cmath>
#include <cstdio>

#include "imgui.h"
#include "ui/panel_seams.h"
#include "ui/widgets.h"

RemoteModalSeams g_remoteModalSeams;
bool remoteModalOpen = false;

namespace {

constexpr float kModalWidth = 420.0f;
constexpr int kQuietModules = 4;

constexpr ImVec4 kNetworkNoteColour(0.95f, 0.78f, 0.25f, 1.0f);
constexpr ImVec4 kWarningColour(0.98f, 0.45f, 0.35f, 1.0f);
constexpr ImVec4 kAddressColour(0.949f, 0.965f, 0.980f, 1.0f);
constexpr ImVec4 kCodeColour(0.91f, 0.765f, 0.255f, 1.0f);
constexpr ImVec4 kConnectedColour(0.33f, 0.82f, 0.59f, 1.0f);

RemoteQrCache g_qr;

void RefreshQr(const std::string& url) {
    if (url == g_qr.text && g_qr.encodings > 0) return;
    g_qr.text = url;
    ++g_qr.encodings;
    if (!EncodeQrCode(url, g_qr.modules, g_qr.size, 0)) {
        g_qr.modules.clear();
        g_qr.size = 0;
    }
}

void DrawQr() {
    if (g_qr.size == 0) {
        ImGui::TextDisabled("(nao consegui gerar o QR — use o endereco abaixo)");
        return;
    }
    const float modulePixels = static_cast<float>(g_qr.modulePixels);
    const float side = static_cast<float>(g_qr.size + 2 * kQuietModules) * modulePixels;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > side) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - side) * 0.5f);
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 origin(std::floor(cursor.x), std::floor(cursor.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + side, origin.y + side), IM_COL32(255, 255, 255, 255));
    const float quiet = kQuietModules * modulePixels;
    for (int row = 0; row < g_qr.size; ++row)
        for (int col = 0; col < g_qr.size; ++col) {
            if (!g_qr.modules[row][col]) continue;
            const ImVec2 a(origin.x + quiet + modulePixels * col, origin.y + quiet + modulePixels * row);
            draw->AddRectFilled(a, ImVec2(a.x + modulePixels, a.y + modulePixels), IM_COL32(0, 0, 0, 255));
        }
    ImGui::Dummy(ImVec2(side, side));
}

void DrawContents() {
    const RemoteModalFacts facts = CallSeam(g_remoteModalSeams.facts);
    const std::vector<std::string>& addresses = facts.addresses;

    ColouredWrapped(kNetworkNoteColour,
                    "O celular precisa estar na MESMA rede Wi-Fi deste computador (desligue os dados moveis).");
    if (addresses.size() > 1) {
        ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
        ImGui::TextWrapped(
            "ATENCAO: este computador esta em %d redes ao MESMO TEMPO (ex.: cabo de rede + Wi-Fi). O QR usa so "
            "uma delas — se o celular nao conectar, desconecte uma das redes ou digite um dos OUTROS enderecos "
            "mostrados abaixo.",
            static_cast<int>(addresses.size()));
        ImGui::PopStyleColor();
    }

    SectionTitle("Leia com o celular",
                 "O celular abre o controle do mapeamento. Ajuste os pontos de pé, perto da tela, vendo o "
                 "resultado — em vez de ficar preso ao teclado.\n\nDepois de abrir, use \"Adicionar à tela de "
                 "início\": ele passa a abrir em tela cheia, com cara de aplicativo.");
    RefreshQr(facts.url);
    DrawQr();

    ImGui::SetWindowFontScale(1.5f);
    char line[96];
    if (addresses.empty())
        std::snprintf(line, sizeof line, "(sem rede)");
    else
        std::snprintf(line, sizeof line, "%s:%d", addresses.front().c_str(), facts.port);
    const float textWidth = ImGui::CalcTextSize(line).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (textWidth < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - textWidth) * 0.5f);
    ImGui::TextColored(kAddressColour, "%s", line);
    ImGui::SetWindowFontScale(1.0f);
    DisabledWrapped("se o QR nao ler, digite este endereco no navegador do celular");

    SectionTitle("Código",
                 "Sem este código o Ostrel recusa o celular — senão qualquer um na rede mexeria na projeção no "
                 "meio do culto. O código muda toda vez que o app abre.");
    ImGui::SetWindowFontScale(2.0f);
    ImGui::TextColored(kCodeColour, "%s", facts.code.c_str());
    ImGui::SetWindowFontScale(1.0f);

    if (addresses.size() > 1) {
        ColouredWrapped(kWarningColour,
                        "Outros enderecos deste PC — se o de cima nao abrir no celular, digite um destes:");
        ImGui::SetWindowFontScale(1.25f);
        for (size_t i = 1; i < addresses.size() && i <= 3; ++i)
            ImGui::Text("   %s:%d", addresses[i].c_str(), facts.port);
        ImGui::SetWindowFontScale(1.0f);
    }

    ImGui::Separator();
    if (facts.phoneSeen)
        ImGui::TextColored(kConnectedColour, "Celular conectado");
    else
        ImGui::TextDisabled("Nenhum celular conectado ainda");

    const float buttonWidth = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    if (ImGui::Button("Desconectar celular###rckick", ImVec2(buttonWidth, 0.0f)))
        CallSeam(g_remoteModalSeams.restart);
    WrappedTooltip(
        "Sorteia um código novo: o celular que estava ligado perde o acesso na hora e precisa ler de novo.");
    ImGui::SameLine();
    if (ImGui::Button("Fechar###rcclose", ImVec2(buttonWidth, 0.0f))) {
        remoteModalOpen = false;
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace

void OpenRemoteControlModal() { remoteModalOpen = true; }

const RemoteQrCache& GetRemoteQrCache() { return g_qr; }

// The control window is about 575 pixels high: the dialog's buttons would
// fall below it with a 7-pixel QR. The modules shrink one pixel a frame until
// everything fits, and grow back when there is room for a pixel more.
static void FitQrToHeight(float needed, float available) {
    if (g_qr.size == 0) return;
    const float step = static_cast<float>(g_qr.size + 2 * kQuietModules);
    if (needed > available && g_qr.modulePixels > kMinQrModulePixels) {
        --g_qr.modulePixels;
        g_qr.recentre = true;
    } else if (g_qr.modulePixels < kQrModulePixels && needed + step <= available) {
        ++g_qr.modulePixels;
        g_qr.recentre = true;
    }
}

void ResetRemoteQrCache() { g_qr = RemoteQrCache{}; }

void DrawRemoteControlModal() {
    if (!remoteModalOpen) return;
    if (!ImGui::IsPopupOpen("###remotemodal")) ImGui::OpenPopup("###remotemodal");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), g_qr.recentre ? ImGuiCond_Always : ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    g_qr.recentre = false;
    // Height 0 in every frame: it follows its contents (a second adapter adds
    // lines while the dialog is open).
    ImGui::SetNextWindowSize(ImVec2(kModalWidth, 0.0f), ImGuiCond_Always);
    // The server thread starts with the dialog's first opening and keeps
    // running after it closes.
    if (!CallSeam(g_remoteModalSeams.isRunning)) CallSeam(g_remoteModalSeams.start, kRemoteModalPort);
    if (!ImGui::BeginPopupModal("Controle remoto###remotemodal", &remoteModalOpen, ImGuiWindowFlags_NoResize))
        return;
    DrawContents();
    FitQrToHeight(ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y, viewport->Size.y);
    ImGui::EndPopup();
}
