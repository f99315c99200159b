#include "app/calibrator_watch_win.h"

#include <string>

#include "app/output_windows_win.h"
#include "online/plugin_win.h"
#include "online/telemetry_win.h"
#include "render/blend_setup.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"

namespace {

HANDLE calibratorProcess = nullptr;
std::string launchRefusal;
int refusedAtInstalls = 0;  // installations done when the launch was refused

void RefuseLaunch(const char* level, const char* text) {
    launchRefusal = text;
    refusedAtInstalls = GetPluginInstallsDone();
    Log(level, text);
}

// A refusal that an installation has answered since is over.
void ForgetAnsweredRefusal() {
    if (!launchRefusal.empty() && GetPluginInstallsDone() != refusedAtInstalls) launchRefusal.clear();
}

OwnCalibrator PollOwnProcess() {
    if (!calibratorProcess) return OwnCalibrator::None;
    // The handle, not the exit code: a program may end with code 259 itself.
    if (WaitForSingleObject(calibratorProcess, 0) == WAIT_TIMEOUT) return OwnCalibrator::Running;
    CloseHandle(calibratorProcess);
    calibratorProcess = nullptr;
    NoteCalibratorRunning(false);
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

std::string CalibratorLaunchRefusal() {
    ForgetAnsweredRefusal();
    return launchRefusal;
}

bool CalibratorNeedsReinstall() {
    ForgetAnsweredRefusal();
    return launchRefusal == kCalibratorChangedText;
}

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
    s.setAsideBroken = SetBrokenConfigAside;
    return s;
}

void LaunchCalibrator() {
    if (calibratorProcess) return;  // one of ours runs already: its handle is not given up
    // An update may be replacing its folder.
    if (PluginInstallRunning()) return RefuseLaunch("INFO", kCalibratorInstallingText);
    const std::wstring path = FindCalibratorExe();
    std::wstring commandLine;
    if (!CalibratorCommandLine(path, commandLine)) return;
    // Held open until the process has started, so that the file checked is the file started.
    HANDLE checked = nullptr;
    if (CalibratorNeedsInstallCheck(path, GetPluginsFolder())) {
        // Installed by a build that kept no record: it is taken as it is now.
        if (RecordCalibratorIfUnrecorded(path)) Log("INFO", kCalibratorRecordedText);
        checked = OpenInstalledCalibrator(path);
        if (!checked) return RefuseLaunch("ERRO", kCalibratorChangedText);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    if (checked) CloseHandle(checked);
    if (!started) return;
    calibratorProcess = pi.hProcess;
    CloseHandle(pi.hThread);
    launchRefusal.clear();
    NoteCalibratorRunning(true);
    CalibratorStarted(RealCalibratorWatchSteps());
}

void WatchCalibratorAndConfig() {
    static const CalibratorWatchSteps steps = RealCalibratorWatchSteps();
    CalibratorWatchStep(steps);
}
