#include "capture/monitor_list.h"

int32_t MonitorDisplayNumber(const std::string& deviceName, size_t listSize) {
    const int32_t fallback = static_cast<int32_t>(listSize + 1);
    const size_t at = deviceName.find("DISPLAY");
    if (at == std::string::npos) return fallback;
    size_t i = at + 7;
    int32_t value = 0;
    int digits = 0;
    while (i < deviceName.size() && deviceName[i] >= '0' && deviceName[i] <= '9') {
        if (++digits > 9) return fallback;  // too long to be a display number
        value = value * 10 + (deviceName[i] - '0');
        ++i;
    }
    return value >= 1 ? value : fallback;
}

std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string MonitorLabel(int32_t displayNumber, const std::string& friendlyName, bool primary) {
    std::string label = std::to_string(displayNumber);
    label += friendlyName.empty() ? " - Display" : " - " + friendlyName;
    if (primary) label += " (Principal)";
    return label;
}

void CollectMonitorReport(const MonitorReport& report, const MonitorNameMap& names,
                          std::vector<Monitor>& list, int32_t& primaryMonitor) {
    Monitor m;
    m.index = static_cast<int32_t>(list.size());
    const auto found = names.find(report.deviceName);
    if (found != names.end()) m.friendlyName = TrimBlanks(found->second);
    m.label = MonitorLabel(MonitorDisplayNumber(report.deviceName, list.size()), m.friendlyName,
                           report.primary);
    if (report.primary) primaryMonitor = m.index;
    m.left = report.left;
    m.top = report.top;
    m.right = report.right;
    m.bottom = report.bottom;
    list.push_back(std::move(m));
}

namespace {

MonitorRect RectOf(const Monitor& m) {
    MonitorRect r;
    r.left = m.left;
    r.top = m.top;
    r.right = m.right;
    r.bottom = m.bottom;
    return r;
}

}  // namespace

MonitorRect MonitorRectByIndex(int32_t index) {
    if (!ValidMonitorIndex(index)) return MonitorRect{};
    return RectOf(g_app.monitors[static_cast<size_t>(index)]);
}

std::string MonitorDeviceName(int32_t index) {
    if (!ValidMonitorIndex(index) || static_cast<size_t>(index) >= g_app.monitorDeviceNames.size()) return {};
    return g_app.monitorDeviceNames[static_cast<size_t>(index)];
}

MonitorFollowResult FollowMonitor(const std::string& deviceName, const MonitorRect& rect, bool wasGone, int32_t index,
                                  const std::vector<Monitor>& list, const std::vector<std::string>& names) {
    size_t found = list.size();
    if (deviceName.empty()) {
        if (index >= 0 && static_cast<size_t>(index) < list.size()) found = static_cast<size_t>(index);
    } else {
        for (size_t i = 0; i < list.size() && i < names.size(); ++i)
            if (names[i] == deviceName) {
                found = i;
                break;
            }
    }
    MonitorFollowResult r;
    if (found >= list.size()) return r;
    r.deviceName = found < names.size() ? names[found] : std::string();
    r.rect = RectOf(list[found]);
    r.what = !wasGone && !deviceName.empty() && r.rect == rect ? MonitorFollow::Same : MonitorFollow::Moved;
    return r;
}
