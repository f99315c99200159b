// The end-of-turn relaunch decision: a removed graphics device saves the
// settings and starts the program again; a requested reset sets the settings
// file aside and starts it again; both in one turn start one new instance.
// A device that keeps getting lost would relaunch the program forever, so
// device-loss relaunches are limited to kMaxDeviceRelaunches within
// kRelaunchWindowSeconds; past that the program stays up and says so in the
// log. The relaunch times survive the relaunch in a small text file of the
// application-data folder (kRelaunchHistoryFile), one time in seconds a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kMaxDeviceRelaunches = 3;
inline constexpr int64_t kRelaunchWindowSeconds = 600;
inline constexpr char kRelaunchHistoryFile[] = "relaunch.txt";
inline constexpr char kConfigBackupFile[] = "config.json.bak";

// Times (seconds of the wall clock) of earlier device-loss relaunches.
// Lines that are not a plain number are skipped.
std::vector<int64_t> ParseRelaunchHistory(const std::string& text);
std::string FormatRelaunchHistory(const std::vector<int64_t>& history);

// Drops the times outside the window before `now` (and any after it, a clock
// that was set back); when fewer than the limit remain, records `now` and
// allows the relaunch.
bool AllowDeviceRelaunch(std::vector<int64_t>& history, int64_t now);

struct RelaunchPlan {
    bool saveSettings = false;    // device removed: keep what the operator set
    bool resetSettings = false;   // back up config.json, then delete it
    bool startInstance = false;   // start exactly one new instance
    bool stopRunning = false;     // end the loop after this turn
    bool reportLimit = false;     // device removed, relaunch refused: stay up and log it
};

// deviceRemoved is reported once per device loss by the caller;
// deviceRelaunchAllowed is the guard's answer for it.
RelaunchPlan PlanRelaunch(bool deviceRemoved, bool deviceRelaunchAllowed, bool resetRequested);
