#include "remote/state_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "remote/phone_commands.h"
#include "render/blend_setup.h"
#include "ui/language.h"

namespace {

// Appends the members in the order they are added.
class JsonObjectText {
public:
    JsonObjectText() : text_("{") {}
    void Text(const char* key, std::string_view value) { Key(key) += JsonQuoted(value); }
    void Int(const char* key, int64_t value) { Key(key) += std::to_string(value); }
    void Number(const char* key, double value) { Key(key) += JsonFixed5(value); }
    void Bool(const char* key, bool value) { Key(key) += value ? "true" : "false"; }
    void Texts(const char* key, const std::vector<std::string>& values) {
        std::string& out = Key(key);
        out += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out += ',';
            out += JsonQuoted(values[i]);
        }
        out += ']';
    }
    std::string Finish() { return text_ + "}"; }

private:
    std::string& Key(const char* key) {
        if (text_.size() > 1) text_ += ',';
        text_ += JsonQuoted(key);
        text_ += ':';
        return text_;
    }
    std::string text_;
};

struct SubTargets {
    std::vector<std::string> names;
    int32_t current = 0;
};

std::string WindowName(int32_t window) { return "Janela " + std::to_string(static_cast<int64_t>(window) + 1); }

// The blend group's parts, or the channel's composition windows.
SubTargets ListSubTargets(bool blend) {
    SubTargets s;
    if (blend && remoteBlendTarget) {
        const int32_t v = UsableBlendViewportCount();
        const std::vector<int32_t> windows = ListBlendWindowsWithPoints(g_app.blendSources);
        s.names.push_back("CONJUNTO");
        for (int32_t k = 1; k <= v; ++k) s.names.push_back("P" + std::to_string(k));
        for (int32_t j : windows) s.names.push_back(WindowName(j));
        if (remoteSub >= 0 && remoteSub <= v + static_cast<int32_t>(windows.size())) s.current = remoteSub;
        return s;
    }
    const int32_t c = RemoteTargetChannel();
    if (c < 0) return s;
    const std::vector<int32_t> windows = ListBlendWindowsWithPoints(g_app.channels[static_cast<size_t>(c)].sources);
    if (windows.empty()) return s;
    s.names.push_back("Canal");
    for (size_t k = 0; k < windows.size(); ++k) {
        s.names.push_back(WindowName(windows[k]));
        if (windows[k] == selectedChannelWindow) s.current = static_cast<int32_t>(k) + 1;
    }
    return s;
}

// Why there is nothing to edit.
const char* NothingToEditReason() {
    if (g_app.monitors.size() < 2)
        return "Nenhuma tela ligada para mapear. Conecte 1 tela (projetor) alem da tela do operador e estenda a area "
               "de trabalho.";
    if (g_app.blendGroupEnabled && FindBlendSourceChannel() < 0)
        return "O blending esta ligado, mas a tela escolhida nao e uma saida de projecao valida. Escolha a tela "
               "surround na aba Blending do PC.";
    return "Nenhum canal ativo para mapear no momento.";
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonFixed5(double value) {
    if (!std::isfinite(value)) value = 0.0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 5);
    if (r.ec != std::errc{}) return "0.00000";
    return std::string(buf, r.ptr);
}

std::string BuildRemoteStateJson() {
    const std::vector<MapPoint>* points = RemoteTargetPoints();
    const int32_t n = points ? static_cast<int32_t>(points->size()) : 0;
    const int32_t shown = g_app.selectedPoint >= 0 && g_app.selectedPoint < n ? g_app.selectedPoint : 0;
    const MapPoint point = n > 0 ? (*points)[static_cast<size_t>(shown)] : MapPoint{};

    const bool blend = IsBlendTargetActive();
    const std::vector<int32_t> channels = ListMappableChannels();
    std::vector<std::string> targets;
    if (blend) targets.push_back("Blending");
    for (int32_t c : channels) targets.push_back(std::string(Tr("channel")) + " " + std::to_string(c + 1));

    int32_t target = 0;
    if (!(blend && remoteBlendTarget)) {
        const auto at = std::find(channels.begin(), channels.end(), RemoteTargetChannel());
        if (at != channels.end()) target = static_cast<int32_t>(at - channels.begin()) + (blend ? 1 : 0);
    }
    const SubTargets subs = ListSubTargets(blend);

    JsonObjectText doc;
    doc.Text("nome", "Ostrel Dareda");
    doc.Text("motivo", targets.empty() ? NothingToEditReason() : "");
    doc.Int("alvo", target);
    doc.Texts("alvos", targets);
    doc.Int("sub", subs.current);
    doc.Texts("subs", subs.names);
    doc.Int("pontos", n);
    doc.Int("ponto", shown);
    doc.Number("x", point.x);
    doc.Number("y", point.y);
    doc.Number("curva", point.c);
    doc.Bool("gradil", remoteShowGrid);
    doc.Bool("undo", RemoteCanUndo());
    doc.Bool("modoBlend", blend);
    doc.Bool("blendLigado", g_app.blendGroupEnabled);
    doc.Int("surroundIdx", FindBlendSourceChannel());
    doc.Int("canaisTotal", static_cast<int64_t>(g_app.channels.size()));
    // The panel's channel tabs offer the same channels as the phone.
    doc.Int("canaisVisiveis", static_cast<int64_t>(channels.size()));
    doc.Int("viewports", static_cast<int64_t>(g_app.blendViewports.size()));
    doc.Int("alvoBlend", selectedBlendViewport);
    return doc.Finish();
}
