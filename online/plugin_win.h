// The calibration program's plug-in on Windows: its folders, the finding of
// the executable, SHA-256 through BCrypt, the unpacking and the two worker
// threads. The network steps come from SetPluginNetSteps (the HTTPS client is
// wired in at start-up); until then an installation ends in "no connection".
#pragma once

#include <windows.h>

#include <string>

#include "online/plugin_install.h"

// The calibrator's top-level window: one running from elsewhere is found by it.
inline constexpr wchar_t kCalibratorWindowClass[] = L"OstrelCalibrator";

void SetPluginNetSteps(const PluginNetSteps& steps);

void StartPluginUpdateCheck();
void CheckPluginUpdateThread();
void StartInstallCalibratorPlugin();
void InstallCalibratorPluginThread();

int GetPluginInstallState();
int GetPluginVersionState();
float GetPluginProgress();
std::string GetPluginStatusText();
int GetPluginInstallsDone();
// An installation is between its start and Done or Error.
bool PluginInstallRunning();
// The launcher says when the calibrator it started runs: no installation
// replaces its folder meanwhile.
void NoteCalibratorRunning(bool running);

std::wstring FindCalibratorExe();
// Tests install into a folder of their own, never over the user's calibrator:
// a folder here stands for the user's plug-in folder; empty gives the real one back.
void SetPluginsFolderForTests(const std::wstring& folder);
std::wstring GetProgramPluginsFolder();
std::wstring GetPluginsFolder();
std::wstring GetPluginVersionFilePath();
std::string ReadInstalledPluginVersion();

std::string Sha256FileHex(const std::wstring& path);
// Unpacks into a folder that is missing or empty, after checking every entry
// name, the total size and the free space, and checks every file's size and
// CRC there after each unpacker; systemFolder (tests) replaces the
// system folder where tar.exe and PowerShell are looked for.
bool ExtractZip(const std::wstring& archive, const std::wstring& folder, const std::wstring& systemFolder = {});
// A system unpacker still running after its wait is ended before the next one starts.
bool RunProcessAndWait(const std::wstring& commandLine);

// Records the SHA-256 and size of the calibrator in `folder` beside it.
bool RecordInstalledCalibrator(const std::wstring& folder);
// The calibrator at `exe` opened for reading and kept from being changed while
// the handle is held, when it is the file that was recorded at installation
// (size first, then its SHA-256); null otherwise. Reads at most
// kCalibratorExeMaxBytes.
HANDLE OpenInstalledCalibrator(const std::wstring& exe);
// A calibrator installed by a build that wrote no record gets its record now,
// taken from the file as it is. True when a record was written; a record that
// is there (even one that does not read) is never replaced.
bool RecordCalibratorIfUnrecorded(const std::wstring& exe);

// The real file operations, for the threads and for tests that replace a folder.
PluginFileSteps WindowsPluginFileSteps();
