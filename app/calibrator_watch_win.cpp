#include "app/calibrator_watch_win.h"

#include <string>

#include "app/output_windows_win.h"
#include "online/plugin_win.h"
#include "online/telemetry_win.h"
#include "render/blend_setup.h"
#include "settings/config_file.h"
#include "settings/paths.h"

namespace {

HANDLE calibratorProcess = nullptr;

OwnCalibrator PollOwnProcess() {
    if (!calibratorProcess) return OwnCalibrator::None;
    // The handle, not the exit code: a program may end with code 259 itself.
    if (WaitForSingleObject(calibratorProcess, 0) == WAIT_TIMEOUT) return OwnCalibrator::Running;
    CloseHandle(calibratorProcess);
    calibratorProcess = nullptr;
    return OwnCalibrator::Ended;
}

void HideAllOutputs() {
    for (Channel& ch : g_app.channels)
        if (ch.outputWindow) ShowWindow(static_cast<HWND>(ch.outputWindow), SW_HIDE);
}

// Written whole first, then moved to a dated name that no older copy holds.
std::string SetSettingsAside(const std::string& text) {
    const std::wstring temp = AppDataPath(L"config.operador.tmp");
    if (!WriteWholeFileAt(temp, text)) return {};
    std::wstring name;
    unsigned long error = 0;
    if (SetFileAside(temp, L"config.operador", true, name, error)) return WideToUtf8(name);
    DeleteFileW(temp.c_str());
    return {};
}

}  // namespace

HANDLE CalibratorProcess() { return calibratorProcess; }

CalibratorWatchSteps RealCalibratorWatchSteps() {
    CalibratorWatchSteps s;
    s.ownProcess = PollOwnProcess;
    s.outsideWindow = [] { return FindWindowW(kCalibratorWindowClass, nullptr) != nullptr; };
    s.configStamp = [] { return ConfigFileStamp(); };
    s.nowMs = [] { return static_cast<uint64_t>(GetTickCount64()); };
    s.readConfig = [](std::string& text) { return ReadConfigFileText(text); };
    s.hideOutputs = HideAllOutputs;
    s.clickThroughOutputs = [] { SetProjectionWindowsClickThrough(true); };
    s.showOutput = [](Channel& ch) { ShowWindow(static_cast<HWND>(ch.outputWindow), SW_SHOW); };
    s.output = RealOutputSyncSteps();
    s.syncOutputs = [] { SyncChannelsWithMonitors(); };
    s.setupBlend = [] { SetupBlendSurround(); };
    s.logEvent = [](const std::string& type, const std::string& detail) { LogEvent(type, detail); };
    s.setAside = SetSettingsAside;
    return s;
}

void LaunchCalibrator() {
    if (calibratorProcess) return;  // one of ours runs already: its handle is not given up
    std::wstring commandLine;
    if (!CalibratorCommandLine(FindCalibratorExe(), commandLine)) return;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    calibratorProcess = pi.hProcess;
    CloseHandle(pi.hThread);
    CalibratorStarted(RealCalibratorWatchSteps());
}

void WatchCalibratorAndConfig() {
    static const CalibratorWatchSteps steps = RealCalibratorWatchSteps();
    CalibratorWatchStep(steps);
}
