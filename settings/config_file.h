// config.json on disk: load, save and the change stamp (Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/log.h"

// The stamp of config.json as this program last wrote or accepted it.
extern uint64_t lastConfigStamp;

// A file that is there but cannot be read whole is left as it is and noted in
// g_configHealth, which keeps every save from replacing it until it has read.
void LoadSettings();
// Whether the text reached the file is noted in g_configHealth.saveFailed.
void SaveSettings();
// SaveSettings when the state differs from what the last load or successful
// save left in the file (the phone's moves, for one, do not save by
// themselves). An unchanged state writes nothing, so that a quit never
// replaces a file that failed to load with what was read of it.
void SaveUnsavedSettings();
// A copy of config.json as the start keeps a file that does not load
// ("config.invalido-" and the date), logged; the copy's name, empty when
// none could be made.
std::string SetBrokenConfigAside();
// 0 when the file's attributes cannot be read (above all: no file).
uint64_t ConfigFileStamp();

// Moves (or copies) a file into the application-data folder as a dated copy
// (DatedFileName of stem and extension), never over an older copy. The name
// taken, or false with the Windows error.
bool SetFileAside(const std::wstring& from, const std::wstring& stem, bool move, std::wstring& name,
                  unsigned long& error, const std::wstring& extension = L".json");

// The text written beside `path` and moved over it, so that a crash or a full
// disk never leaves a half-written file; a reader holding the file open is
// waited for a little, then the file is overwritten in place. True only when
// the whole text reached the file. Logs its failures under `label`.
bool WriteFileAtomically(const std::wstring& path, const std::string& text, const std::string& label);
// The same for a worker thread, which may not log: the lines are left in
// `notes` for the main thread.
bool WriteFileAtomicallyNoted(const std::wstring& path, const std::string& text, const std::string& label,
                              std::vector<LogNote>& notes);

// A settings text (the bytes of an imported file) written atomically as
// config.json, and lastConfigStamp taken from the result, so that the watch
// does not take it for an outside change. False when it was not written.
bool WriteConfigFileText(const std::string& text);

// The whole of config.json as it is now; false when it cannot be read.
bool ReadConfigFileText(std::string& text);
// The whole of any file, opened shared as config.json is; false when it
// cannot be read.
bool ReadWholeFileAt(const std::wstring& path, std::string& text);
// The bytes as the whole of a file, written directly (for small files of our
// own, not for config.json); false unless every byte was written.
bool WriteWholeFileAt(const std::wstring& path, const std::string& bytes);
