#include "app/settings_transfer.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "settings/log.h"

namespace {

constexpr char kExported[] = "Configuração salva!";
constexpr char kExportFailed[] = "Falha ao salvar o arquivo.";
constexpr char kImported[] = "Configuração carregada!";
constexpr char kInvalidFile[] = "Arquivo inválido (não é uma configuração do Ostrel Dareda).";
constexpr char kNoBackup[] =
    "Não foi possível guardar uma cópia da configuração atual; nada foi carregado.";
constexpr char kNotWritten[] = "Falha ao gravar a configuração; a atual foi mantida.";

SettingsTransferResult Failed(const char* text) { return {false, text}; }

}  // namespace

bool IsSettingsDocument(std::string_view text) {
    // Without exceptions: a parse error gives a discarded value.
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return !doc.is_discarded() && doc.is_object() && doc.contains("channels");
}

SettingsTransferResult ExportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps) {
    steps.saveSettings();
    if (!steps.writeCurrentSettingsTo(path)) return Failed(kExportFailed);
    Log("INFO", "Config exportada (.zqm)");
    return {true, kExported};
}

SettingsTransferResult ImportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps) {
    std::string text;
    if (!steps.readFile(path, text) || !IsSettingsDocument(text)) return Failed(kInvalidFile);
    ScratchSettings scratch = ParseSettingsAside(text);
    if (scratch.outcome == SettingsLoadOutcome::Failed) return Failed(kInvalidFile);

    steps.saveSettings();
    std::wstring backup;
    if (!steps.backupConfig(backup)) return Failed(kNoBackup);
    if (!steps.writeConfig(text)) return Failed(kNotWritten);

    SwapInSettings(std::move(scratch), steps.swap);
    Log("INFO", "Config importada (.zqm) e aplicada ao vivo");
    steps.logEvent("config", "arquivo .zqm carregado");
    return {true, kImported};
}
