#include "app/settings_transfer_win.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/output_windows_win.h"
#include "app/settings_transfer.h"
#include "online/telemetry_win.h"
#include "render/blend_setup.h"
#include "settings/config_file.h"
#include "settings/config_health.h"
#include "settings/paths.h"
#include "settings/settings_text.h"
#include "ui/file_dialog_win.h"
#include "ui/settings_popup.h"

namespace {

const wchar_t kFilterName[] = L"Configuração Ostrel Dareda (*.zqm)";

// The whole file, refused before reading when it is larger than a settings
// file can be, and refused when it grew past that while being read.
bool ReadSettingsFileBytes(const std::wstring& path, std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart >= 0 &&
              static_cast<uint64_t>(size.QuadPart) <= kMostSettingsFileBytes;
    text.clear();
    char buf[65536];
    DWORD got = 0;
    while (ok && ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
        text.append(buf, got);
        ok = text.size() <= kMostSettingsFileBytes;
    }
    CloseHandle(f);
    return ok;
}

}  // namespace

SettingsTransferSteps RealTransferSteps() {
    SettingsTransferSteps s;
    s.saveSettings = SaveSettings;
    s.readFile = ReadSettingsFileBytes;
    // Taken right after the export's save: when that save reached the file,
    // the text it wrote is the live state's, and building it again would
    // double the turn's cost on a large mesh.
    s.settingsText = [](std::string& text) {
        if (DecideConfigSave() == ConfigSaveVerdict::Write && !g_configHealth.saveFailed &&
            !g_configHealth.textInFile.empty()) {
            text = g_configHealth.textInFile;
            return true;
        }
        return BuildSettingsText(text);
    };
    s.writeExport = [](const std::wstring& path, const std::string& text, std::vector<LogNote>& notes) {
        return WriteFileAtomicallyNoted(path, text, "arquivo exportado", notes);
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

namespace {

void Report(const SettingsTransferResult& result) {
    g_settingsPopup.statusOk = result.ok;
    g_settingsPopup.statusText = result.text;
}

}  // namespace

// The dialogs leave the process's current folder alone (OFN_NOCHANGEDIR): the
// main thread goes on running while they are open.
void StartSettingsExportWith(const SettingsTransferSteps& steps) {
    FileDialogRequest request;
    request.save = true;
    request.fileName = L"OstrelDareda.zqm";
    request.filters = {{kFilterName, L"*.zqm"}};
    request.defaultExtension = L"zqm";
    request.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    FileDialogJob job = SettingsExportJob(steps, Report);
    StartFileDialog(request, std::move(job.onChosen), std::move(job.work));
}

void StartSettingsImportWith(const SettingsTransferSteps& steps) {
    FileDialogRequest request;
    request.filters = {{kFilterName, L"*.zqm"}, {L"Todos os arquivos (*.*)", L"*.*"}};
    request.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    FileDialogJob job = SettingsImportJob(steps, Report);
    StartFileDialog(request, std::move(job.onChosen), std::move(job.work));
}

void StartSettingsExport() { StartSettingsExportWith(RealTransferSteps()); }

void StartSettingsImport() { StartSettingsImportWith(RealTransferSteps()); }
