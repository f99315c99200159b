// The text of config.json: reading it into the process state (with the
// migration of the old single-channel form) and writing the whole state back.
// Portable; the file itself is handled by settings/config_file_win.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

enum class SettingsLoadOutcome {
    Loaded,    // the channel list form was read to the end
    Migrated,  // the old single-channel form was read to the end
    Failed,    // reading stopped at an error; what was read before stays applied
};

// Upper bounds that keep a hostile or damaged file from sizing lists later.
constexpr int32_t kMaxBlendCols = 8;
constexpr int32_t kMaxBlendRows = 4;

// Applies a settings document to g_app, simProjector, the language and the
// channel list (channels are appended). Logs as the loader does.
SettingsLoadOutcome ApplySettingsText(std::string_view text);
// The same for a document parsed already: the parse is the slow part of a
// load of a large file, and a worker thread can do it beforehand.
SettingsLoadOutcome ApplySettingsDocument(const nlohmann::json& doc);

// The bytes of the settings file for the current state: keys in ascending
// byte order, indent 4, CR LF line breaks, no break after the last brace.
// False when the state cannot be serialised (nothing is produced then).
bool BuildSettingsText(std::string& out);

// The change stamp of a file from its last-write FILETIME and size.
uint64_t ConfigStampFromAttributes(uint64_t lastWriteFileTime, uint64_t fileSize);

// While the calibration program's results are awaited, this program's saves
// are held back, so that none of them replaces the file it writes; heldBack
// tells that one was asked for meanwhile. Main thread only.
struct ConfigSaveHold {
    bool holding = false;
    bool heldBack = false;
};
extern ConfigSaveHold g_configSaveHold;

// True when a save is to be held back now; it is then noted as held back.
bool HoldBackConfigSave();
