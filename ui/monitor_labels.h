// The texts the panel shows for the monitor list: the item list of its
// monitor combos and a monitor's label and friendly name. Portable; main
// thread only (they read g_app.monitors).
#pragma once

#include <cstdint>
#include <string>

// "--- Desativar ---", then every monitor's label in list order, each ended
// by a zero byte, and one more zero byte at the end (the combo's item-list
// form). Item k + 1 stands for monitor k, item 0 for none (-1).
std::string MonitorComboItems();
// The monitor's label; "-" for an index that is not a monitor.
std::string MonitorLabelText(int32_t index);
// The monitor's friendly name, "Display" when it has none; "" for an index
// that is not a monitor.
std::string MonitorFriendlyName(int32_t index);
