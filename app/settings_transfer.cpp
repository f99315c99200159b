#include "app/settings_transfer.h"

#include <memory>
#include <new>
#include <utility>

#include <nlohmann/json.hpp>

#include "settings/log.h"
#include "settings/settings_text.h"

namespace {

constexpr char kExported[] = "Configuração salva!";
constexpr char kExportFailed[] = "Falha ao salvar o arquivo.";
constexpr char kImported[] = "Configuração carregada!";
constexpr char kInvalidFile[] = "Arquivo inválido (não é uma configuração do Ostrel Dareda).";
constexpr char kNoBackup[] =
    "Não foi possível guardar uma cópia da configuração atual; nada foi carregado.";
constexpr char kCalibrationRunning[] =
    "Calibração em andamento: a configuração não foi carregada. Carregue-a quando a calibração terminar.";
constexpr char kNotWritten[] = "Falha ao gravar a configuração; a atual foi mantida.";

SettingsTransferResult Failed(const char* text) { return {false, text}; }

}  // namespace

SettingsDocument ParseSettingsDocument(std::string_view text) {
    // Without exceptions: a parse error gives a discarded value.
    auto doc = std::make_shared<nlohmann::json>(nlohmann::json::parse(text.begin(), text.end(), nullptr, false));
    if (doc->is_discarded() || !doc->is_object() || !doc->contains("channels")) return nullptr;
    return doc;
}

bool IsSettingsDocument(std::string_view text) { return ParseSettingsDocument(text) != nullptr; }

FileDialogJob SettingsExportJob(const SettingsTransferSteps& steps, ReportTransfer report) {
    // Shared by the worker and the main thread, one after the other.
    struct Export {
        bool haveText = false;
        std::string text;
        bool written = false;
        std::vector<LogNote> notes;
    };
    auto job = std::make_shared<Export>();
    steps.saveSettings();
    job->haveText = steps.settingsText(job->text);
    FileDialogJob dialog;
    dialog.work = [job, write = steps.writeExport](const std::wstring& path) {
        job->written = job->haveText && write(path, job->text, job->notes);
        job->text = std::string();
    };
    dialog.onChosen = [job, report = std::move(report)](const std::wstring&) {
        for (const LogNote& n : job->notes) Log(n.level, n.message);
        if (!job->written) return report(Failed(kExportFailed));
        Log("INFO", "Config exportada (.zqm)");
        report({true, kExported});
    };
    return dialog;
}

FileDialogJob SettingsImportJob(SettingsTransferSteps steps, ReportTransfer report) {
    auto read = std::make_shared<SettingsFileRead>();
    auto shared = std::make_shared<SettingsTransferSteps>(std::move(steps));
    FileDialogJob dialog;
    dialog.work = [read, shared](const std::wstring& path) {
        *read = ReadSettingsFile(path, shared->readFile, shared->parseDocument);
    };
    dialog.onChosen = [read, shared, report = std::move(report)](const std::wstring&) {
        report(ApplySettingsFile(std::move(*read), *shared));
    };
    return dialog;
}

SettingsFileRead ReadSettingsFile(const std::wstring& path,
                                  const std::function<bool(const std::wstring&, std::string&)>& readFile,
                                  const std::function<SettingsDocument(std::string_view)>& parse) {
    SettingsFileRead read;
    try {
        if (readFile(path, read.text) && read.text.size() <= kMostSettingsFileBytes) read.document = parse(read.text);
        read.ok = read.document != nullptr;
    } catch (const std::bad_alloc&) {
        read.ok = false;
    }
    if (!read.ok) read = SettingsFileRead{};
    return read;
}

SettingsTransferResult ImportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps) {
    return ApplySettingsFile(ReadSettingsFile(path, steps.readFile, steps.parseDocument), steps);
}

SettingsTransferResult ApplySettingsFile(SettingsFileRead read, const SettingsTransferSteps& steps) {
    // Checked here, on the main thread, as a run may have begun while the
    // dialog was open.
    if (g_configSaveHold.holding) return Failed(kCalibrationRunning);
    if (!read.ok || !read.document) return Failed(kInvalidFile);
    const std::string& text = read.text;
    ScratchSettings scratch = ReadSettingsAside(*read.document);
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
