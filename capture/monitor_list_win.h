// The Windows steps of the monitor list (RefreshMonitors is in monitor_list.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "capture/monitor_list.h"

// GDI device names of the active display sources -> friendly monitor names.
// Left empty when the display configuration cannot be queried.
void BuildMonitorNameMap(MonitorNameMap& names);

// One display of the enumeration into the list (skipped when its information
// cannot be read), with the names of the last BuildMonitorNameMap; its
// device name goes into deviceNames beside it.
void CollectMonitor(HMONITOR monitor, const RECT& rect, std::vector<Monitor>& list, std::vector<std::string>& deviceNames,
                    int32_t& primary);
