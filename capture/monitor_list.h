// The monitor list: the one view of the connected displays, indexed in
// enumeration order. The per-display decisions (display number, friendly
// name, label, primary index) are portable; the Windows side enumerates the
// displays and the display configuration and feeds them in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settings/records.h"

// GDI device name of a display source (UTF-8) -> the monitor's friendly name (UTF-8).
using MonitorNameMap = std::map<std::string, std::string>;

// What the enumeration reports for one display.
struct MonitorReport {
    std::string deviceName;  // e.g. "\\.\DISPLAY2" (UTF-8)
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool primary = false;
};

// The number after "DISPLAY" in the device name when it is 1 or more (at most
// nine digits are read; a longer run is not a number); otherwise listSize + 1.
int32_t MonitorDisplayNumber(const std::string& deviceName, size_t listSize);

// Strips space, tab, carriage return and line feed from both ends.
std::string TrimBlanks(const std::string& text);

// "2 - Name", "2 - Display", with " (Principal)" on the primary display.
std::string MonitorLabel(int32_t displayNumber, const std::string& friendlyName, bool primary);

// Appends the record of one display to the list; sets primaryMonitor to its
// index when the display is the primary one.
void CollectMonitorReport(const MonitorReport& report, const MonitorNameMap& names,
                          std::vector<Monitor>& list, int32_t& primaryMonitor);

// Rebuilds g_app.monitors and g_app.primaryMonitor from the operating system
// (Windows only; defined in monitor_list_win.cpp).
void RefreshMonitors();

// The rectangle of monitor `index` in g_app.monitors, all zero when the index
// is not valid. Capture engines take their monitor's rectangle from here, so
// that they agree with the list the rest of the program addresses by index.
struct MonitorRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const MonitorRect&) const = default;
};
MonitorRect MonitorRectByIndex(int32_t index);

// What became of a captured display when the list was rebuilt. Displays are
// found again by their device name, not their index: the list renumbers when
// a display leaves or comes, and the index a capture was made for may then
// be another display (the operator's own, say).
enum class MonitorFollow {
    Same,   // still listed with the same rectangle
    Moved,  // listed again with another rectangle (a mode change, a move), or back after being gone
    Gone,   // not listed: the capture shows nothing rather than another display
};
struct MonitorFollowResult {
    MonitorFollow what = MonitorFollow::Gone;
    std::string deviceName;
    MonitorRect rect;
};
// deviceName and rect: what the capture is bound to; an empty name (a capture
// made for an index the list did not hold) takes the display now listed at
// `index`. wasGone: the capture had lost its display. names: the device
// names of `list`, in its order.
MonitorFollowResult FollowMonitor(const std::string& deviceName, const MonitorRect& rect, bool wasGone, int32_t index,
                                  const std::vector<Monitor>& list, const std::vector<std::string>& names);

// The device name of monitor `index` of g_app, empty when not known.
std::string MonitorDeviceName(int32_t index);
