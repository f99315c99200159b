// The updater: the version check, the installer download with its progress,
// the signature check and the silent installation. Workers are detached (the
// state they write lives to the end of the process); the main thread polls
// the getters. The installer is downloaded into a fresh folder of a random
// name under the temporary folder and held open against writers until it
// has been checked and started.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "online/http_limits.h"
#include "online/update_rules.h"

void StartUpdateCheck(bool manual);
void UpdateCheckThread(bool manual);
void StartDownloadAndInstall();
void DownloadAndInstallThread();
// GET of an absolute address into a file, with the status text and progress.
bool HttpDownloadToFile(const std::string& url, const std::wstring& path);
void SetUpdateStatus(const std::string& text, float progress);

int GetUpdateState();
bool IsUpdateAvailable();
bool IsDownloading();
// The last download job ended without starting the installer (its status
// text says why); cleared when the next job starts.
bool LastDownloadFailed();
float GetUpdateProgress();
std::string GetLatestVersion();
std::string GetUpdateUrl();
std::string GetUpdateStatusText();

// The steps of the installation that leave the process, and the usage event,
// replaceable so that the tests can watch them. Defaults: ShellExecuteW,
// ending the process at once, the signature check, no event sink (the
// telemetry unit sets it).
struct UpdateSeams {
    HINSTANCE(WINAPI* shellExecute)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) = ShellExecuteW;
    void (*endProcess)(UINT code) = nullptr;
    bool (*verifyInstaller)(const std::wstring& file) = nullptr;
    void (*queueEvent)(const std::string& type, const std::string& detail) = nullptr;
    DWORD pauseBeforeRunMs = 500;
    uint64_t maxDownloadBytes = kMaxDownloadBytes;
    DWORD downloadDeadlineMs = kDownloadDeadlineMs;
};
extern UpdateSeams g_updateSeams;
