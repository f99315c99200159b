#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "capture/monitor_list_win.h"

namespace {

TEST(CaptureMonitorListWin, RefreshListsEveryMonitorWithLabels) {
    g_app = AppState{};
    g_app.primaryMonitor = -5;
    RefreshMonitors();
    const int expected = GetSystemMetrics(SM_CMONITORS);
    ASSERT_GE(expected, 1);
    ASSERT_EQ(static_cast<int>(g_app.monitors.size()), expected);
    ASSERT_GE(g_app.primaryMonitor, 0);
    ASSERT_LT(g_app.primaryMonitor, expected);

    MonitorNameMap names;
    BuildMonitorNameMap(names);  // may stay empty where the display configuration is not offered
    int primaries = 0;
    for (size_t i = 0; i < g_app.monitors.size(); ++i) {
        const Monitor& m = g_app.monitors[i];
        EXPECT_EQ(m.index, static_cast<int32_t>(i));
        EXPECT_GT(m.Width(), 0);
        EXPECT_GT(m.Height(), 0);
        const bool primary = static_cast<int32_t>(i) == g_app.primaryMonitor;
        const std::string suffix = primary ? " (Principal)" : "";
        const std::string name = m.friendlyName.empty() ? "Display" : m.friendlyName;
        const size_t dash = m.label.find(" - ");
        ASSERT_NE(dash, std::string::npos) << m.label;
        EXPECT_GE(std::stoi(m.label.substr(0, dash)), 1) << m.label;
        EXPECT_EQ(m.label.substr(dash), " - " + name + suffix) << m.label;
        if (m.label.find("(Principal)") != std::string::npos) ++primaries;
    }
    EXPECT_EQ(primaries, 1);

    // The primary record covers the primary screen at the origin.
    const Monitor& p = g_app.monitors[static_cast<size_t>(g_app.primaryMonitor)];
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.top, 0);
    EXPECT_EQ(p.Width(), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(p.Height(), GetSystemMetrics(SM_CYSCREEN));
    std::printf("monitors: %zu, names known: %zu\n", g_app.monitors.size(), names.size());
    for (const Monitor& m : g_app.monitors)
        std::printf("  [%d] %s (%d,%d)-(%d,%d)\n", m.index, m.label.c_str(), m.left, m.top, m.right, m.bottom);

    // A second refresh rebuilds, not appends.
    RefreshMonitors();
    EXPECT_EQ(static_cast<int>(g_app.monitors.size()), expected);
    g_app = AppState{};
}

TEST(CaptureMonitorListWin, SelectionByIndexAgreesWithTheList) {
    g_app = AppState{};
    RefreshMonitors();
    for (size_t i = 0; i < g_app.monitors.size(); ++i) {
        const MonitorRect r = MonitorRectByIndex(static_cast<int32_t>(i));
        EXPECT_EQ(r.left, g_app.monitors[i].left);
        EXPECT_EQ(r.right, g_app.monitors[i].right);
    }
    EXPECT_EQ(MonitorRectByIndex(static_cast<int32_t>(g_app.monitors.size())), MonitorRect{});
    g_app = AppState{};
}

}  // namespace
