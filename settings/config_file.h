// config.json on disk: load, save and the change stamp (Windows).
#pragma once

#include <cstdint>
#include <string>

// The stamp of config.json as this program last wrote or accepted it.
extern uint64_t lastConfigStamp;

void LoadSettings();
void SaveSettings();
// 0 when the file's attributes cannot be read (above all: no file).
uint64_t ConfigFileStamp();

// Moves (or copies) a file into the application-data folder as a dated copy
// (DatedFileName of stem), never over an older copy. The name taken, or false
// with the Windows error.
bool SetFileAside(const std::wstring& from, const std::wstring& stem, bool move, std::wstring& name,
                  unsigned long& error);

// The whole of config.json as it is now; false when it cannot be read.
bool ReadConfigFileText(std::string& text);
