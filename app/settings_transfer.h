// Export and import of whole settings files (".zqm", byte copies of
// config.json), decided without a file system: the files, the backup and the
// live outputs come in as SettingsTransferSteps from the Windows side.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/settings_swap.h"
#include "settings/log.h"
#include "ui/file_dialog.h"

// The stem of the dated copy of the settings that an import replaces; the
// copy keeps the ".zqm" extension so that it can be imported back.
inline constexpr wchar_t kImportBackupStem[] = L"config-antes-do-load";
inline constexpr wchar_t kSettingsFileExtension[] = L".zqm";

using SettingsDocument = std::shared_ptr<const nlohmann::json>;

// The text parsed as a settings document as the import accepts it: one JSON
// value and nothing but white space after it, an object, with the key
// "channels" (of any type). Null otherwise. The slow part of an import of a
// large file, done on the dialog's worker.
SettingsDocument ParseSettingsDocument(std::string_view text);

struct SettingsTransferSteps {
    std::function<void()> saveSettings;
    // The whole file; false when it cannot be read.
    std::function<bool(const std::wstring& path, std::string& text)> readFile;
    // Worker thread: the text read parsed (ParseSettingsDocument).
    std::function<SettingsDocument(std::string_view text)> parseDocument = ParseSettingsDocument;
    // The settings text of the live state; false when it cannot be made.
    std::function<bool(std::string& text)> settingsText;
    // Worker thread: the text written (atomically) to `path`; true only when
    // all of it reached the file. What it would log goes to `notes`.
    std::function<bool(const std::wstring& path, const std::string& text, std::vector<LogNote>& notes)> writeExport;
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

// Whether ParseSettingsDocument takes the text.
bool IsSettingsDocument(std::string_view text);

using ReportTransfer = std::function<void(const SettingsTransferResult&)>;

// The export as the save dialog runs it: the settings are saved and their
// text taken now, before the dialog opens; the chosen file is written on the
// dialog's worker (a slow stick or share never holds up the outputs), and
// the result reported on the main thread. Success only when that file was
// written.
FileDialogJob SettingsExportJob(const SettingsTransferSteps& steps, ReportTransfer report);

// The import as the open dialog runs it: the chosen file read and parsed on
// the dialog's worker (ReadSettingsFile with steps.readFile and
// steps.parseDocument), then applied on the main thread (ApplySettingsFile)
// and reported.
FileDialogJob SettingsImportJob(SettingsTransferSteps steps, ReportTransfer report);

// A settings file is a few hundred kilobytes at most; anything much larger
// was picked by mistake (the dialog lets any file be chosen) and is refused
// before it is read.
inline constexpr uint64_t kMostSettingsFileBytes = 16u << 20;

// The chosen file as the import's worker thread leaves it for the main thread.
struct SettingsFileRead {
    bool ok = false;            // read whole and a settings document
    std::string text;           // the bytes, for config.json
    SettingsDocument document;  // the same parsed; set when ok
};
// Worker thread, no live state touched: the file read through `readFile`
// (which refuses a file over kMostSettingsFileBytes) and parsed with `parse`.
// Running out of memory refuses the file as well.
SettingsFileRead ReadSettingsFile(const std::wstring& path,
                                  const std::function<bool(const std::wstring&, std::string&)>& readFile,
                                  const std::function<SettingsDocument(std::string_view)>& parse =
                                      ParseSettingsDocument);

// Main thread, with a file read by ReadSettingsFile: its document read into
// a scratch state first (no parse here: that was the worker's); refused,
// with everything as it was, when it is not a settings document or does not
// load, and while this program's saves are held (the calibration program's
// file is awaited and must not be overwritten).
// Otherwise the current settings are saved and kept as a dated copy, the
// file is written over config.json, and only then does it become the live
// state.
SettingsTransferResult ApplySettingsFile(SettingsFileRead read, const SettingsTransferSteps& steps);

// Both in one go, with steps.readFile and steps.parseDocument (tests and
// tools).
SettingsTransferResult ImportSettingsFile(const std::wstring& path, const SettingsTransferSteps& steps);
