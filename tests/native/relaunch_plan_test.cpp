#include <gtest/gtest.h>

#include "app/relaunch_plan.h"

namespace {

// A guard that answers as told and counts the questions.
struct FakeGuard {
    bool allow = true;
    int64_t retryAt = 0;
    int asked = 0;
    DeviceRelaunchGuard Get() {
        return [this](int64_t, int64_t& at) {
            ++asked;
            if (!allow) at = retryAt;
            return allow;
        };
    }
};

TEST(RelaunchPlan, DecisionTable) {
    struct Case {
        const char* what;
        bool removed, allowed, reset;
        bool save, deviceRelaunch, resetSettings, start, stop, report;
        bool carryEmergency;  // the switch's saves go to the new instance while it holds
    };
    const Case cases[] = {
        {"nothing", false, true, false, false, false, false, false, false, false, false},
        {"device removed", true, true, false, true, true, false, true, true, false, true},
        {"device removed too often", true, false, false, true, false, false, false, false, true, false},
        {"reset", false, true, true, false, false, true, true, true, false, false},
        {"both in one turn: one new instance", true, true, true, true, true, true, true, true, false, false},
        {"reset while the guard refuses the device", true, false, true, true, false, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        DeviceLossWatch watch;
        FakeGuard guard;
        guard.allow = c.allowed;
        const RelaunchPlan p = PlanRelaunch(watch, c.removed, 1000, c.reset, guard.Get());
        EXPECT_EQ(guard.asked, c.removed ? 1 : 0) << c.what;
        EXPECT_EQ(p.saveSettings, c.save) << c.what;
        EXPECT_EQ(p.deviceRelaunch, c.deviceRelaunch) << c.what;
        EXPECT_EQ(p.resetSettings, c.resetSettings) << c.what;
        EXPECT_EQ(p.startInstance, c.start) << c.what;
        EXPECT_EQ(p.stopRunning, c.stop) << c.what;
        EXPECT_EQ(p.reportLimit, c.report) << c.what;
        EXPECT_EQ(CarryEmergencyOverRelaunch(p, true), c.carryEmergency) << c.what;
        EXPECT_FALSE(CarryEmergencyOverRelaunch(p, false)) << c.what;
    }
}

// Past the limit the program stays up on the dead device and says so once;
// when the limit has expired, the same loss relaunches after all.
TEST(RelaunchPlan, RefusedRelaunchIsAskedAgainWhenTheLimitExpires) {
    const int64_t t0 = 1700000000;
    std::vector<int64_t> history{t0 - 100, t0 - 50, t0 - 10};
    const DeviceRelaunchGuard stored = [&history](int64_t now, int64_t& retryAt) {
        if (AllowDeviceRelaunch(history, now)) return true;
        retryAt = DeviceRelaunchRetryTime(history, now);
        return false;
    };
    DeviceLossWatch watch;
    RelaunchPlan p = PlanRelaunch(watch, true, t0, false, stored);
    EXPECT_TRUE(p.reportLimit);
    EXPECT_FALSE(p.startInstance);
    EXPECT_TRUE(watch.stayingUp);
    EXPECT_EQ(watch.askAgainAt, t0 - 100 + kRelaunchWindowSeconds);

    int reports = 0, starts = 0, saves = 0;
    int64_t relaunchedAt = 0;
    for (int64_t now = t0 + 1; now <= t0 + kRelaunchWindowSeconds && starts == 0; ++now) {
        p = PlanRelaunch(watch, true, now, false, stored);
        reports += p.reportLimit;
        saves += p.saveSettings;
        if (p.startInstance) {
            ++starts;
            relaunchedAt = now;
            EXPECT_TRUE(p.deviceRelaunch && p.stopRunning && p.saveSettings);
        }
    }
    EXPECT_EQ(reports, 0);  // the operator was told once
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(saves, 1);    // nothing is saved while the program just waits
    EXPECT_EQ(relaunchedAt, t0 - 100 + kRelaunchWindowSeconds);
    EXPECT_EQ(history.back(), relaunchedAt);  // recorded for the next instance
}

TEST(RelaunchPlan, GuardIsAskedOncePerLossWhileItAllows) {
    FakeGuard guard;
    DeviceLossWatch watch;
    EXPECT_TRUE(PlanRelaunch(watch, true, 10, false, guard.Get()).startInstance);
    EXPECT_FALSE(PlanRelaunch(watch, true, 11, false, guard.Get()).startInstance);
    EXPECT_EQ(guard.asked, 1);
}

TEST(RelaunchPlan, ClockSetBackWhileStayingUpAsksAgain) {
    FakeGuard guard;
    guard.allow = false;
    guard.retryAt = 5000;
    DeviceLossWatch watch;
    PlanRelaunch(watch, true, 4900, false, guard.Get());
    PlanRelaunch(watch, true, 4950, false, guard.Get());
    EXPECT_EQ(guard.asked, 1);
    guard.allow = true;
    EXPECT_TRUE(PlanRelaunch(watch, true, 1000, false, guard.Get()).startInstance);  // a day's jump back
    EXPECT_EQ(guard.asked, 2);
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
    EXPECT_EQ(DeviceRelaunchRetryTime(history, t0 + 60), t0 + 600);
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

TEST(SingleInstance, MutexRule) {
    struct Case {
        const char* what;
        bool gotHandle;
        uint32_t error;
        bool second;
    };
    const Case cases[] = {
        {"first start", true, 0, false},
        {"mutex exists", true, 183, true},
        {"first instance elevated: no handle, access denied", false, 5, true},
        {"no handle for another reason: run without the mutex", false, 1450, false},
        {"handle and a stale access-denied error", true, 5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(InstanceMutexMeansSecondStart(c.gotHandle, c.error), c.second) << c.what;
}

// A second start beside an instance that quits and a new one that already
// runs must hand over to the new one, whichever the system lists first.
TEST(SingleInstance, HandOverPrefersAWindowThatIsNotQuitting) {
    struct Case {
        const char* what;
        std::vector<bool> quitting;
        int32_t picked;
    };
    const Case cases[] = {
        {"no instance window yet", {}, -1},
        {"one running instance", {false}, 0},
        {"only a quitting instance: wait for it", {true}, 0},
        {"the quitting one listed first", {true, false}, 1},
        {"the running one listed first", {false, true}, 0},
        {"two quitting, one running last", {true, true, false}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(PickHandOverWindow(c.quitting), c.picked) << c.what;
}

}  // namespace
