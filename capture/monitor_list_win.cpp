// The monitor list from Windows: display enumeration plus the friendly names
// of the display configuration. A configuration query that fails (older
// systems, Wine) only leaves the names out.
#include <windows.h>

#include <string>
#include <vector>

#include "capture/monitor_list_win.h"
#include "settings/paths.h"

namespace {

MonitorNameMap g_monitorNames;  // rebuilt at every refresh

struct CollectContext {
    std::vector<Monitor>* list;
    std::vector<std::string>* deviceNames;
    int32_t* primary;
};

}  // namespace

void BuildMonitorNameMap(MonitorNameMap& names) {
    UINT32 pathCount = 0, modeCount = 0;
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS) return;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
    if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) !=
        ERROR_SUCCESS)
        return;
    paths.resize(pathCount);
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof(source);
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;

        DISPLAYCONFIG_TARGET_DEVICE_NAME target = {};
        target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        target.header.size = sizeof(target);
        target.header.adapterId = path.targetInfo.adapterId;
        target.header.id = path.targetInfo.id;
        if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) continue;
        target.monitorFriendlyDeviceName[ARRAYSIZE(target.monitorFriendlyDeviceName) - 1] = L'\0';
        source.viewGdiDeviceName[ARRAYSIZE(source.viewGdiDeviceName) - 1] = L'\0';
        if (target.monitorFriendlyDeviceName[0] == L'\0') continue;
        names[WideToUtf8(source.viewGdiDeviceName)] = WideToUtf8(target.monitorFriendlyDeviceName);
    }
}

void CollectMonitor(HMONITOR monitor, const RECT& rect, std::vector<Monitor>& list, std::vector<std::string>& deviceNames,
                    int32_t& primary) {
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return;
    info.szDevice[ARRAYSIZE(info.szDevice) - 1] = L'\0';
    MonitorReport report;
    report.deviceName = WideToUtf8(info.szDevice);
    report.left = rect.left;
    report.top = rect.top;
    report.right = rect.right;
    report.bottom = rect.bottom;
    report.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    CollectMonitorReport(report, g_monitorNames, list, primary);
    deviceNames.push_back(report.deviceName);
}

static BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
    auto* ctx = reinterpret_cast<CollectContext*>(data);
    if (rect) CollectMonitor(monitor, *rect, *ctx->list, *ctx->deviceNames, *ctx->primary);
    return TRUE;
}

void RefreshMonitors() {
    g_app.monitors.clear();
    g_app.monitorDeviceNames.clear();
    g_monitorNames.clear();
    BuildMonitorNameMap(g_monitorNames);
    CollectContext ctx{&g_app.monitors, &g_app.monitorDeviceNames, &g_app.primaryMonitor};
    EnumDisplayMonitors(nullptr, nullptr, MonitorEnumProc, reinterpret_cast<LPARAM>(&ctx));
}
