// What the program knows of config.json beyond the settings it holds, for
// the saves and for the panel: a file that is there but did not read (no save
// may replace it; it is read again every couple of seconds), a save that did
// not reach the disk, and a broken file that a reload set aside before the
// live settings were written back. Portable; main thread only.
#pragma once

#include <cstdint>
#include <string>

// How often a file that is there but did not read is tried again.
inline constexpr uint64_t kConfigReadRetryMs = 2000;

enum class ConfigReadResult {
    Whole,   // every byte was read
    Absent,  // there is no file: nothing to keep
    Failed,  // the file is there but could not be opened or read to its end
};

struct ConfigFileHealth {
    bool unread = false;  // the file is there and has not been read yet
    uint64_t nextReadMs = 0;
    bool saveFailed = false;  // the last save did not reach the file
    // A reload found the file broken: it was kept as brokenCopy (empty when
    // no copy could be made) and the live settings were written back.
    bool brokenReplaced = false;
    std::string brokenCopy;
    // The settings text of the state as the last load found it or the last
    // successful save wrote it: a quit writes only what differs from it.
    std::string textInFile;
};
extern ConfigFileHealth g_configHealth;

// After each read of the file: at start, on a retry, on a reload.
void NoteConfigRead(ConfigReadResult result, uint64_t nowMs);
// True when the unread file is due to be tried again; the next try is then
// two seconds away whatever this one finds.
bool ConfigReadRetryDue(uint64_t nowMs);

enum class ConfigSaveVerdict {
    Write,
    HeldBack,        // a calibration run's file is still to be read
    KeepUnreadFile,  // the operator's file has not been read yet
};
// What a save asked for now does; a held-back save is noted as such.
ConfigSaveVerdict DecideConfigSave();
void NoteConfigSaveResult(bool written);
