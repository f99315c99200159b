#include <gtest/gtest.h>

#include "app/relaunch_plan.h"

namespace {

TEST(RelaunchPlan, DecisionTable) {
    struct Case {
        const char* what;
        bool removed, allowed, reset;
        bool save, resetSettings, start, stop, report;
    };
    const Case cases[] = {
        {"nothing", false, true, false, false, false, false, false, false},
        {"device removed", true, true, false, true, false, true, true, false},
        {"device removed too often", true, false, false, true, false, false, false, true},
        {"reset", false, true, true, false, true, true, true, false},
        {"both in one turn: one new instance", true, true, true, true, true, true, true, false},
        {"reset while the guard refuses the device", true, false, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const RelaunchPlan p = PlanRelaunch(c.removed, c.allowed, c.reset);
        EXPECT_EQ(p.saveSettings, c.save) << c.what;
        EXPECT_EQ(p.resetSettings, c.resetSettings) << c.what;
        EXPECT_EQ(p.startInstance, c.start) << c.what;
        EXPECT_EQ(p.stopRunning, c.stop) << c.what;
        EXPECT_EQ(p.reportLimit, c.report) << c.what;
    }
}

// A device lost again right after every relaunch: three relaunches, then the
// program stays up; once the first of them is ten minutes old, one more.
TEST(RelaunchGuard, ThreeRelaunchesInTenMinutes) {
    std::vector<int64_t> history;
    const int64_t t0 = 1700000000;
    EXPECT_TRUE(AllowDeviceRelaunch(history, t0));
    EXPECT_TRUE(AllowDeviceRelaunch(history, t0 + 20));
    EXPECT_TRUE(AllowDeviceRelaunch(history, t0 + 40));
    EXPECT_FALSE(AllowDeviceRelaunch(history, t0 + 60));
    EXPECT_FALSE(AllowDeviceRelaunch(history, t0 + 599));
    EXPECT_EQ(history.size(), 3u);  // a refusal records nothing
    EXPECT_TRUE(AllowDeviceRelaunch(history, t0 + 600));
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.front(), t0 + 20);
}

TEST(RelaunchGuard, ClockSetBackForgetsTheFuture) {
    std::vector<int64_t> history{2000, 2010, 2020};
    EXPECT_TRUE(AllowDeviceRelaunch(history, 1000));
    EXPECT_EQ(history, std::vector<int64_t>{1000});
}

TEST(RelaunchGuard, HistorySurvivesAsText) {
    const std::vector<int64_t> history{1700000000, 1700000020};
    EXPECT_EQ(ParseRelaunchHistory(FormatRelaunchHistory(history)), history);
    // Damaged or foreign lines are skipped, not fatal.
    EXPECT_EQ(ParseRelaunchHistory("12\nabc\n-5\n\n99999999999999999999999\n 7\n34\r\n"),
              (std::vector<int64_t>{12, 34}));
    EXPECT_TRUE(ParseRelaunchHistory("").empty());
}

}  // namespace
