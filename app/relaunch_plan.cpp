#include "app/relaunch_plan.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorAlreadyExists = 183;
}  // namespace

bool InstanceMutexMeansSecondStart(bool gotHandle, uint32_t lastError) {
    if (lastError == kErrorAlreadyExists) return true;
    return !gotHandle && lastError == kErrorAccessDenied;
}

int32_t PickHandOverWindow(const std::vector<bool>& quitting) {
    for (size_t i = 0; i < quitting.size(); ++i)
        if (!quitting[i]) return static_cast<int32_t>(i);
    return quitting.empty() ? -1 : 0;
}

std::vector<int64_t> ParseRelaunchHistory(const std::string& text) {
    std::vector<int64_t> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line.size() > 18) continue;
        if (!std::all_of(line.begin(), line.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; })) continue;
        out.push_back(std::stoll(line));
    }
    return out;
}

std::string FormatRelaunchHistory(const std::vector<int64_t>& history) {
    std::string out;
    for (int64_t t : history) out += std::to_string(t) + "\r\n";
    return out;
}

bool AllowDeviceRelaunch(std::vector<int64_t>& history, int64_t now) {
    history.erase(std::remove_if(history.begin(), history.end(),
                                 [now](int64_t t) { return t > now || now - t >= kRelaunchWindowSeconds; }),
                  history.end());
    if (static_cast<int32_t>(history.size()) >= kMaxDeviceRelaunches) return false;
    history.push_back(now);
    return true;
}

int64_t DeviceRelaunchRetryTime(const std::vector<int64_t>& history, int64_t now) {
    if (history.empty()) return now;
    return *std::min_element(history.begin(), history.end()) + kRelaunchWindowSeconds;
}

RelaunchPlan PlanRelaunch(DeviceLossWatch& watch, bool deviceLost, int64_t now, bool resetRequested,
                          const DeviceRelaunchGuard& guard) {
    RelaunchPlan plan;
    const bool due = !watch.asked || (watch.stayingUp && (now >= watch.askAgainAt ||
                                                          now < watch.askAgainAt - kRelaunchWindowSeconds));
    if (deviceLost && due) {
        int64_t retryAt = now + kRelaunchWindowSeconds;
        const bool allowed = guard && guard(now, retryAt);
        plan.saveSettings = true;
        if (allowed) {
            plan.deviceRelaunch = true;
            plan.startInstance = true;
            plan.stopRunning = true;
        } else {
            plan.reportLimit = !watch.stayingUp;
            watch.stayingUp = true;
            watch.askAgainAt = retryAt;
        }
        watch.asked = true;
    }
    if (resetRequested) {
        plan.resetSettings = true;
        plan.startInstance = true;
        plan.stopRunning = true;
    }
    return plan;
}

bool CarryEmergencyOverRelaunch(const RelaunchPlan& plan, bool emergencyActive) {
    return emergencyActive && plan.deviceRelaunch && plan.startInstance && !plan.resetSettings;
}
