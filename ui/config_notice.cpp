#include "ui/config_notice.h"

#include "imgui.h"

std::string ConfigNoticeText(const ConfigFileHealth& health) {
    std::string text;
    auto line = [&text](const std::string& l) {
        if (!text.empty()) text += '\n';
        text += l;
    };
    if (health.unread)
        line("As configurações salvas (config.json) não puderam ser lidas: o arquivo está em uso por outro "
             "programa ou sem permissão. Nada será gravado por cima dele; nova tentativa a cada 2 s.");
    if (health.saveFailed)
        line("Falha ao salvar config.json: as últimas alterações NÃO foram gravadas (disco cheio ou sem "
             "permissão?).");
    if (health.brokenReplaced)
        line(health.brokenCopy.empty()
                 ? "config.json estava inválido (não foi possível guardar uma cópia); a configuração atual foi "
                   "gravada no lugar."
                 : "config.json estava inválido e foi guardado como " + health.brokenCopy +
                       "; a configuração atual foi gravada no lugar.");
    return text;
}

void DrawConfigNotice() {
    const std::string text = ConfigNoticeText(g_configHealth);
    if (text.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.55f, 0.45f, 1.0f));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    ImGui::Separator();
}
