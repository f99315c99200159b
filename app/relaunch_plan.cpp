#include "app/relaunch_plan.h"

#include <algorithm>
#include <cctype>
#include <sstream>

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

RelaunchPlan PlanRelaunch(bool deviceRemoved, bool deviceRelaunchAllowed, bool resetRequested) {
    RelaunchPlan plan;
    if (deviceRemoved) {
        plan.saveSettings = true;
        if (deviceRelaunchAllowed) {
            plan.startInstance = true;
            plan.stopRunning = true;
        } else {
            plan.reportLimit = true;
        }
    }
    if (resetRequested) {
        plan.resetSettings = true;
        plan.startInstance = true;
        plan.stopRunning = true;
    }
    return plan;
}
