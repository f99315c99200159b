// The end of the process that a frame turn can decide on: the relaunch after
// a removed graphics device or a requested reset (the decision is
// app/relaunch_plan.h's), the files it keeps, and the release of what the
// new instance must find free. Main thread only.
#include <windows.h>
#include <shellapi.h>

#include <ctime>
#include <fstream>

#include "app/emergency_switch.h"
#include "app/frame_loop_win.h"
#include "app/relaunch_plan.h"
#include "app/shell_win.h"
#include "render/renderer_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"

namespace {

DeviceLossWatch g_deviceLoss;

// A longer file reads as empty, and is not read to its end.
std::string ReadSmallFile(const std::wstring& path, size_t limit = 65536) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return {};
    std::string text(limit + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text.size() > limit ? std::string() : text;
}

void WriteSmallFile(const std::wstring& path, const std::string& text) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
}

// The guard over the stored history; an allowed relaunch is recorded for the
// next instance.
bool DeviceRelaunchAllowed(int64_t now, int64_t& retryAt) {
    const std::wstring path = AppDataPath(Utf8ToWide(kRelaunchHistoryFile));
    std::vector<int64_t> history = ParseRelaunchHistory(ReadSmallFile(path));
    if (AllowDeviceRelaunch(history, now)) {
        WriteSmallFile(path, FormatRelaunchHistory(history));
        return true;
    }
    retryAt = DeviceRelaunchRetryTime(history, now);
    return false;
}

std::wstring EmergencyCarryPath() { return AppDataPath(Utf8ToWide(kEmergencyCarryFile)); }

// After the settings were saved with every channel off.
void KeepEmergencyForNextStart() {
    if (!WriteWholeFileAt(EmergencyCarryPath(), FormatEmergencyCarry(CarryEmergencySaves(g_app.channels)))) {
        DeleteFileW(EmergencyCarryPath().c_str());
        Log("WARN", "Nao foi possivel guardar o estado da emergencia para o relancamento");
    }
}

// Every reset keeps its own dated copy, so that a second reset cannot replace
// the copy of the operator's real settings with the defaults of the first.
void ResetSettingsFile() {
    const std::wstring config = AppDataPath(L"config.json");
    if (GetFileAttributesW(config.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    std::wstring name;
    unsigned long error = 0;
    if (SetFileAside(config, kResetBackupStem, true, name, error)) {
        Log("INFO", "Reset: config.json guardado como " + WideToUtf8(name));
        return;
    }
    Log("WARNING", "Reset: nao foi possivel guardar uma copia de config.json (erro " + std::to_string(error) + ")");
    DeleteFileW(config.c_str());
}

// The new instance must find the mutex, the hotkey and the tray icon free.
void ReleaseShellForRelaunch() {
    if (mainWindow) UnregisterHotKey(mainWindow, kEmergencyHotkeyId);
    RemoveTrayIcon();
    ReleaseInstanceMutex();
}

void StartNewInstance() {
    if (g_frameSeams.startInstance) {
        g_frameSeams.startInstance();
        return;
    }
    const std::wstring path = ModulePath();
    ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

void ReleaseInstanceMutex() {
    if (!instanceMutex) return;
    ReleaseMutex(instanceMutex);
    CloseHandle(instanceMutex);
    instanceMutex = nullptr;
}

void RelaunchChecks() {
    const bool lost = renderer && renderer->device && renderer->device->GetDeviceRemovedReason() != S_OK;
    const RelaunchPlan plan = PlanRelaunch(g_deviceLoss, lost, static_cast<int64_t>(std::time(nullptr)),
                                           resetRequested, DeviceRelaunchAllowed);
    if (plan.deviceRelaunch) Log("WARNING", "Device perdido (Ctrl+Alt+Del) - relancando o app.");
    if (plan.saveSettings) SaveSettings();
    if (CarryEmergencyOverRelaunch(plan, emergencyActive)) KeepEmergencyForNextStart();
    if (plan.reportLimit) {
        Log("WARNING", "Device perdido de novo: " + std::to_string(kMaxDeviceRelaunches) + " relancamentos em " +
                           std::to_string(kRelaunchWindowSeconds / 60) +
                           " minutos; o app continua aberto sem relancar e tenta de novo quando o prazo passar.");
        TellOperatorDeviceLost();
    }
    if (plan.resetSettings) ResetSettingsFile();
    if (plan.startInstance) {
        ReleaseShellForRelaunch();
        StartNewInstance();
    }
    if (plan.stopRunning) running = false;
}

void ResumeEmergencyAfterRelaunch() {
    const std::wstring path = EmergencyCarryPath();
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    const std::string text = ReadSmallFile(path, kEmergencyCarryMaxBytes);
    DeleteFileW(path.c_str());  // read once: a later start finds the settings as they are then
    ResumeEmergencyFromCarry(text);
}

bool StayingUpOnLostDevice() { return g_deviceLoss.stayingUp; }

void ResetRelaunchChecks() { g_deviceLoss = DeviceLossWatch{}; }
