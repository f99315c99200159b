#include "ui/monitor_labels.h"

#include "settings/records.h"

std::string MonitorComboItems() {
    std::string items = "--- Desativar ---";
    items.push_back('\0');
    for (const Monitor& m : g_app.monitors) {
        items += m.label;
        items.push_back('\0');
    }
    items.push_back('\0');
    return items;
}

std::string MonitorLabelText(int32_t index) {
    if (!ValidMonitorIndex(index)) return "-";
    return g_app.monitors[static_cast<size_t>(index)].label;
}

std::string MonitorFriendlyName(int32_t index) {
    if (!ValidMonitorIndex(index)) return "";
    const std::string& name = g_app.monitors[static_cast<size_t>(index)].friendlyName;
    return name.empty() ? "Display" : name;
}
