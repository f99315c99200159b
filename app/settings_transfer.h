// Export and import of whole settings files (".zqm", byte copies of
// config.json), decided without a file system: the files, the backup and the
// live outputs come in as SettingsTransferSteps from the Windows side.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/settings_swap.h"

// The stem of the dated copy of the settings that an import replaces; the
// copy keeps the ".zqm" extension so that it can be imported back.
inline constexpr wchar_t kImportBackupStem[] = L"config-antes-do-load";
inline constexpr wchar_t kSettingsFileExtension[] = L".zqm";

struct SettingsTransferSteps {
    std::function<void()> saveSettings;
    // The whole file; false when it cannot be read.
    std::function<bool(const std::wstring& path, std::string& text)> readFile;
    // The current settings text written (atomically) to `path`; true only
    // when all of it reached the file.
    std::function<bool(const std::wstring& path)> writeCurrentSettingsTo;
    // A dated copy of config.json beside it; the name taken.
    std::function<bool(std::wstring& name)> backupConfig;
    // The text written (atomically) as config.json.
    std::function<bool(const std::string& text)> writeConfig;
    SettingsSwapSteps swap;
    std::function<void(const std::string& type, const std::string& detail)> logEvent;
};

struct SettingsTransferResult {
    bool ok = false;
    std::string text;  // the popup's status line
};

// Whether the text is a settings document as the import accepts it: one
// JSON value and nothing but white space after it, an object, with the key
// "channels" (of any type).
bool IsSettingsDocument(std::string_view text);

// The settings saved, then written to the chosen file; success only when
// that file was written.
SettingsTransferResult ExportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps);

// The chosen file read into a scratch state first; refused, with everything
// as it was, when it is not a settings document or does not load. Otherwise
// the current settings are saved and kept as a dated copy, the file is
// written over config.json, and only then does it become the live state.
SettingsTransferResult ImportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps);
