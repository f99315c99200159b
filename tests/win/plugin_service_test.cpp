// The calibrator plug-in against the local HTTPS stand-in for the maker's
// service (tests/support/with_service_standin.sh starts it): a copy installed
// by a build that kept no record of it, the launch from the panel's phases,
// and the installation the panel offers when a launch is refused. The plug-in
// folder is one of the test's own.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/calibrator_watch_win.h"
#include "app/frame_plan.h"
#include "online/online_wiring_win.h"
#include "online/plugin_win.h"
#include "online/service_host.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/service_standin_win.h"
#include "tests/support/plugin_folders_win.h"
#include "tests/support/zip_writer.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"
#include "ui/tab_rules.h"

namespace {

// Registered before main runs: its checks frame every test of this program.
[[maybe_unused]] ::testing::Environment* const g_userPluginsGuard =
    ::testing::AddGlobalTestEnvironment(new testplugins::UserPluginsUntouched);

using testservice::Serve;
using testservice::Served;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

template <typename Done>
bool TurnsUntil(Done done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        AdvanceCalibratorLaunchPhases();
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

class PluginService : public testplugins::CalibratorFolderTest {
protected:
    PluginService() : CalibratorFolderTest(L"ostrel-plugin-service-") {}
    static void SetUpTestSuite() {
        ASSERT_NE(testservice::Port(), 0) << "run through tests/support/with_service_standin.sh";
        ASSERT_TRUE(testservice::AddTestCaToRoot());
        SetServiceHost("localhost", testservice::Port());
        WireOnlineServices();
        CreateDirectoryW(Served("ostrelDareda").c_str(), nullptr);
        CreateDirectoryW(Served("ostrelDareda/plugins").c_str(), nullptr);
        // The panel's launch phases with the program's own plug-in steps.
        PanelSeams& s = g_panelSeams;
        s.startPluginUpdateCheck = StartPluginUpdateCheck;
        s.pluginVersionState = [] { return static_cast<int32_t>(GetPluginVersionState()); };
        s.startInstallCalibratorPlugin = StartInstallCalibratorPlugin;
        s.pluginInstallState = [] { return static_cast<int32_t>(GetPluginInstallState()); };
        s.launchCalibrator = LaunchCalibrator;
    }
    static void TearDownTestSuite() {
        g_panelSeams = PanelSeams{};
        SetPluginNetSteps(PluginNetSteps{});
    }
    // The service offers `tail`'s calibrator as `version`.
    void Publish(const char* tail, const std::string& version) {
        const std::string archive = testzip::Build({{"OstrelCalibrator.exe", Program(tail)}});
        Serve("ostrelDareda/plugins/calib.zip", archive);
        ASSERT_EQ(Sha256FileHex(Served("ostrelDareda/plugins/calib.zip")).size(), 64u);
        Serve("ostrelDareda/plugins/calib.json",
              "{\"url\":\"/ostrelDareda/plugins/calib.zip\",\"sha256\":\"" +
                  Sha256FileHex(Served("ostrelDareda/plugins/calib.zip")) + "\",\"version\":\"" + version + "\"}");
    }

    // The panel's launch: the version check, an update when one is due, then
    // the launch. What the calibrator reported, "" when none started.
    std::string LaunchFromThePanel() {
        DeleteFileW((live + L"\\ran-tail.txt").c_str());
        StartCalibratorLaunch();
        EXPECT_TRUE(TurnsUntil([] { return g_blendingTab.calibratorLaunchPhase == 0; }, 30000));
        const std::string report = WaitAndReport();
        projectionPaused = false;
        return report;
    }
};

}  // namespace

// What the previous build left: the folder, the calibrator and its version,
// and no record of the calibrator. The service offers the same version.
TEST_F(PluginService, InstallFromBeforeTheRecordLaunchesAndGetsItsRecord) {
    ASSERT_TRUE(CreateDirectoryW(live.c_str(), nullptr));
    ASSERT_TRUE(testfiles::WriteBytes(live + L"\\OstrelCalibrator.exe", Program("calib-v1")));
    ASSERT_TRUE(testfiles::WriteBytes(live + L"\\calib-version.txt", "1.0"));
    Publish("calib-v1", "1.0");

    EXPECT_EQ(LaunchFromThePanel(), "calib-v1");
    EXPECT_EQ(GetPluginVersionState(), kVersionCurrent);
    EXPECT_EQ(Logged(kCalibratorRecordedText), 1);
    EXPECT_TRUE(Exists(live + L"\\calib-sha256.txt"));
    EXPECT_EQ(CalibratorLaunchRefusal(), "");
    EXPECT_FALSE(CalibratorNeedsReinstall());

    // Recorded once: the next launch checks against that record.
    EXPECT_EQ(LaunchFromThePanel(), "calib-v1");
    EXPECT_EQ(Logged(kCalibratorRecordedText), 1);
    ASSERT_TRUE(testfiles::WriteBytes(live + L"\\OstrelCalibrator.exe", Program("calib-xx")));
    EXPECT_EQ(LaunchFromThePanel(), "");
    EXPECT_EQ(Logged(kCalibratorChangedText), 1);
}

// A refused launch, with the service's version the same as the installed one:
// the offered installation fetches the calibrator again and it launches.
TEST_F(PluginService, RefusedLaunchIsMendedByTheOfferedInstallation) {
    Publish("calib-v1", "1.0");
    StartInstallCalibratorPlugin();
    ASSERT_TRUE(TurnsUntil([] { return GetPluginInstallState() >= kInstallDone; }, 30000));
    ASSERT_EQ(GetPluginInstallState(), kInstallDone) << GetPluginStatusText();
    EXPECT_EQ(LaunchFromThePanel(), "calib-v1");

    // Another program changed the calibrator: refused, and an installation is offered.
    ASSERT_TRUE(testfiles::WriteBytes(live + L"\\OstrelCalibrator.exe", Program("calib-xx")));
    EXPECT_EQ(LaunchFromThePanel(), "");
    EXPECT_EQ(CalibratorLaunchRefusal(), kCalibratorChangedText);
    EXPECT_TRUE(CalibratorNeedsReinstall());

    // Offline the offer stays, with the installation's error.
    const std::string manifest = testfiles::ReadBytes(Served("ostrelDareda/plugins/calib.json"));
    testservice::Unserve("ostrelDareda/plugins/calib.json");
    StartInstallCalibratorPlugin();
    ASSERT_TRUE(TurnsUntil([] { return GetPluginInstallState() >= kInstallDone; }, 30000));
    EXPECT_EQ(GetPluginInstallState(), kInstallError);
    EXPECT_TRUE(CalibratorNeedsReinstall());

    Serve("ostrelDareda/plugins/calib.json", manifest);
    StartInstallCalibratorPlugin();
    ASSERT_TRUE(TurnsUntil([] { return GetPluginInstallState() >= kInstallDone; }, 30000));
    ASSERT_EQ(GetPluginInstallState(), kInstallDone) << GetPluginStatusText();
    EXPECT_FALSE(CalibratorNeedsReinstall());
    EXPECT_EQ(CalibratorLaunchRefusal(), "");
    EXPECT_EQ(LaunchFromThePanel(), "calib-v1");
}
