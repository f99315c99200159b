#include "app/settings_transfer_win.h"

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "app/output_windows_win.h"
#include "app/settings_transfer.h"
#include "online/telemetry_win.h"
#include "render/blend_setup.h"
#include "settings/config_file.h"
#include "settings/paths.h"
#include "settings/settings_text.h"
#include "ui/file_dialog_win.h"
#include "ui/settings_popup.h"

namespace {

const wchar_t kFilterName[] = L"Configuração Ostrel Dareda (*.zqm)";

SettingsTransferSteps RealTransferSteps() {
    SettingsTransferSteps s;
    s.saveSettings = SaveSettings;
    s.readFile = ReadWholeFileAt;
    s.writeCurrentSettingsTo = [](const std::wstring& path) {
        std::string text;
        return BuildSettingsText(text) && WriteFileAtomically(path, text, "arquivo exportado");
    };
    s.backupConfig = [](std::wstring& name) {
        DWORD error = 0;
        return SetFileAside(AppDataPath(L"config.json"), kImportBackupStem, false, name, error,
                            kSettingsFileExtension);
    };
    s.writeConfig = WriteConfigFileText;
    s.swap.output = RealOutputSyncSteps();
    s.swap.syncOutputs = [] { SyncChannelsWithMonitors(); };
    s.swap.setupBlend = [] { SetupBlendSurround(); };
    s.logEvent = [](const std::string& type, const std::string& detail) { LogEvent(type, detail); };
    return s;
}

void Report(const SettingsTransferResult& result) {
    g_settingsPopup.statusOk = result.ok;
    g_settingsPopup.statusText = result.text;
}

}  // namespace

// The dialogs leave the process's current folder alone (OFN_NOCHANGEDIR): the
// main thread goes on running while they are open.
void StartSettingsExport() {
    FileDialogRequest request;
    request.save = true;
    request.fileName = L"OstrelDareda.zqm";
    request.filters = {{kFilterName, L"*.zqm"}};
    request.defaultExtension = L"zqm";
    request.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    StartFileDialog(request, [](const std::wstring& path) { Report(ExportSettingsFile(path, RealTransferSteps())); });
}

void StartSettingsImport() {
    FileDialogRequest request;
    request.filters = {{kFilterName, L"*.zqm"}, {L"Todos os arquivos (*.*)", L"*.*"}};
    request.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    StartFileDialog(request, [](const std::wstring& path) { Report(ImportSettingsFile(path, RealTransferSteps())); });
}
