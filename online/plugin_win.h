// The calibration program's plug-in on Windows: its folders, the finding of
// the executable, SHA-256 through BCrypt, the unpacking and the two worker
// threads. The network steps come from SetPluginNetSteps (the HTTPS client is
// wired in at start-up); until then an installation ends in "no connection".
#pragma once

#include <string>

#include "online/plugin_install.h"

void SetPluginNetSteps(const PluginNetSteps& steps);

void StartPluginUpdateCheck();
void CheckPluginUpdateThread();
void StartInstallCalibratorPlugin();
void InstallCalibratorPluginThread();

int GetPluginInstallState();
int GetPluginVersionState();
float GetPluginProgress();
std::string GetPluginStatusText();

std::wstring FindCalibratorExe();
std::wstring GetProgramPluginsFolder();
std::wstring GetPluginsFolder();
std::wstring GetPluginVersionFilePath();
std::string ReadInstalledPluginVersion();

std::string Sha256FileHex(const std::wstring& path);
// Unpacks after checking every entry name; systemFolder (tests) replaces the
// system folder where tar.exe and PowerShell are looked for.
bool ExtractZip(const std::wstring& archive, const std::wstring& folder, const std::wstring& systemFolder = {});
bool RunProcessAndWait(const std::wstring& commandLine);

// The real file operations, for the threads and for tests that replace a folder.
PluginFileSteps WindowsPluginFileSteps();
