// The start and end of the process that need no window: the single-instance
// rule and the end-of-turn relaunch decision. A removed graphics device saves
// the settings and starts the program again; a requested reset sets the
// settings file aside and starts it again; both in one turn start one new
// instance. A device that keeps getting lost would relaunch the program
// forever, so device-loss relaunches are limited to kMaxDeviceRelaunches
// within kRelaunchWindowSeconds; past that the program stays up on the dead
// device, tells the operator once, and asks again when the oldest relaunch
// has left the window. The relaunch times survive the relaunch in a small
// text file of the application-data folder (kRelaunchHistoryFile), one time
// in seconds a line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The single-instance mutex: CreateMutexW's handle (null or not) and its
// GetLastError. An existing mutex (183) is a second start; so is a mutex that
// exists but may not be opened (5, a first instance running elevated), which
// gives no handle at all.
bool InstanceMutexMeansSecondStart(bool gotHandle, uint32_t lastError);

// Which of the control windows a second start finds (each marked quitting
// or not) takes its request: the first one that is not quitting, since a
// quitting instance's loop takes no message any more, even when a quitting
// one comes first (a new instance may already run beside it); else the first
// quitting one, whose end the start then waits for. -1 when there is none.
int32_t PickHandOverWindow(const std::vector<bool>& quitting);

inline constexpr int32_t kMaxDeviceRelaunches = 3;
inline constexpr int64_t kRelaunchWindowSeconds = 600;
inline constexpr char kRelaunchHistoryFile[] = "relaunch.txt";
// A reset moves config.json aside as config.reset-YYYYMMDD-HHMMSS.json.
inline constexpr wchar_t kResetBackupStem[] = L"config.reset";

// Times (seconds of the wall clock) of earlier device-loss relaunches.
// Lines that are not a plain number are skipped.
std::vector<int64_t> ParseRelaunchHistory(const std::string& text);
std::string FormatRelaunchHistory(const std::vector<int64_t>& history);

// Drops the times outside the window before `now` (and any after it, a clock
// that was set back); when fewer than the limit remain, records `now` and
// allows the relaunch.
bool AllowDeviceRelaunch(std::vector<int64_t>& history, int64_t now);
// After a refusal: when the oldest relaunch in the history leaves the window.
int64_t DeviceRelaunchRetryTime(const std::vector<int64_t>& history, int64_t now);

// What the loop remembers of a lost device from turn to turn.
struct DeviceLossWatch {
    bool asked = false;       // the guard was asked about this loss
    bool stayingUp = false;   // ... and refused: the program runs on the dead device
    int64_t askAgainAt = 0;   // ... until this time (wall-clock seconds)
};

struct RelaunchPlan {
    bool saveSettings = false;    // device removed: keep what the operator set
    bool deviceRelaunch = false;  // device removed and the guard allows its relaunch
    bool resetSettings = false;   // set config.json aside
    bool startInstance = false;   // start exactly one new instance
    bool stopRunning = false;     // end the loop after this turn
    bool reportLimit = false;     // relaunch refused for the first time: tell the operator
};

// The guard of the device-loss relaunch: AllowDeviceRelaunch over the stored
// history; on a refusal it sets retryAt (DeviceRelaunchRetryTime).
using DeviceRelaunchGuard = std::function<bool(int64_t now, int64_t& retryAt)>;

// One turn's decision. The guard is asked on the first turn of a device loss
// and, while the program stays up, again once askAgainAt has come (or the
// clock was set back past the window).
RelaunchPlan PlanRelaunch(DeviceLossWatch& watch, bool deviceLost, int64_t now, bool resetRequested,
                          const DeviceRelaunchGuard& guard);

// The emergency switch's saves live in memory only; a device-loss relaunch
// that keeps the settings hands them to the next instance (the settings file
// holds every channel off meanwhile). A reset starts from the defaults, for
// which the saves mean nothing.
bool CarryEmergencyOverRelaunch(const RelaunchPlan& plan, bool emergencyActive);
