#include "app/settings_transfer.h"

#include <new>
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

SettingsFileRead ReadSettingsFile(const std::wstring& path,
                                  const std::function<bool(const std::wstring&, std::string&)>& readFile) {
    SettingsFileRead read;
    try {
        read.ok = readFile(path, read.text) && read.text.size() <= kMostSettingsFileBytes &&
                  IsSettingsDocument(read.text);
    } catch (const std::bad_alloc&) {
        read.ok = false;
    }
    if (!read.ok) read.text = std::string();
    return read;
}

SettingsTransferResult ImportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps) {
    return ApplySettingsFile(ReadSettingsFile(path, steps.readFile), steps);
}

SettingsTransferResult ApplySettingsFile(SettingsFileRead read, const SettingsTransferSteps& steps) {
    if (!read.ok) return Failed(kInvalidFile);
    const std::string& text = read.text;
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
