// The calibration program end to end under two monitors: our stand-in
// (tests/win/helpers/calibrator_standin.cpp), installed where the plug-in
// goes, is started by LaunchCalibrator or from outside, pauses the real
// output window of the channel that projects monitor 0's quadrant picture on
// monitor 1, and rewrites config.json; the frame loop's watch (the control
// window stays hidden) brings the outputs back with what it wrote, read back
// from monitor 1. Run with tools/with-wine --two-monitors.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/calibrator_watch_win.h"
#include "app/frame_loop_win.h"
#include "app/frame_plan.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "online/plugin_win.h"
#include "render/renderer_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/screen_win.h"
#include "tests/support/plugin_folders_win.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

// Registered before main runs: its checks frame every test of this program.
[[maybe_unused]] ::testing::Environment* const g_userPluginsGuard =
    ::testing::AddGlobalTestEnvironment(new testplugins::UserPluginsUntouched);

using namespace testscreen;

Quadrants g_quadrants;
bool g_ready = false;
// Holds monitor 0's capture engine across reloads, which release every
// channel's capture: a new engine reaches its picture only after many turns.
Channel g_captureHolder;
std::vector<std::string> g_lines;

void Sink(const std::string& line) { g_lines.push_back(line); }
LogTime Clock() { return {}; }

int Count(const std::string& text) {
    return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

const char* const kReloading = "Calibrator fechou - recarregando config e retomando projecao...";
const char* const kLoaded = "config.json carregado: 1 canal(is)";
const char* const kKept = "configuracao atual mantida";

HWND Output() { return g_app.channels.empty() ? nullptr : static_cast<HWND>(g_app.channels[0].outputWindow); }
bool OutputVisible() { return Output() && IsWindowVisible(Output()); }
float CornerX() { return g_app.channels.empty() ? -99.0f : g_app.channels[0].corners[0].x; }

// Frame turns until `done` holds or `ms` passed; `each` sees every turn.
template <typename Done, typename Each>
bool TurnsUntil(Done done, DWORD ms, Each each) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        RunFrameTurn();
        each();
        if (done()) return true;
    }
    return done();
}
template <typename Done>
bool TurnsUntil(Done done, DWORD ms) {
    return TurnsUntil(done, ms, [] {});
}

// The top-left corner at (-1, 1) puts red at the top-left of monitor 1; at
// (-0.5, 0.5) that spot is outside the picture.
bool ShowsOldGeometry() {
    const Screen s = GrabMonitor1();
    return s.width == kW && Near(s.At(PixelX(-0.9f), PixelY(0.9f)), kRed) && Near(s.At(PixelX(0.5f), PixelY(0.5f)), kGreen);
}
bool ShowsNewGeometry() {
    const Screen s = GrabMonitor1();
    return s.width == kW && Near(s.At(PixelX(-0.9f), PixelY(0.9f)), kBlack, 24) &&
           Near(s.At(PixelX(0.5f), PixelY(0.5f)), kGreen);
}

struct StandIn {
    PROCESS_INFORMATION pi{};
    // Started by the test, not by the program: an outside calibrator, or
    // with --no-window just another program writing the file.
    bool Start(const std::wstring& args) {
        std::wstring cmd =
            L"\"" + FolderOf(ModulePath()) + L"\\calibrator_standin.exe\" " + testplugins::StandinOptions(args);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    }
    bool Running() const { return pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    ~StandIn() {
        if (!pi.hProcess) return;
        if (Running()) TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

class CalibratorWatchWin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A plug-in folder of the test's own, never over the user's calibrator.
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        SetPluginsFolderForTests(std::wstring(temp) + L"ostrel-watch-plugins-" +
                                 std::to_wstring(GetCurrentProcessId()));
        SetLogSink(Sink, Clock);
        if (!g_quadrants.Start()) return;
        RefreshMonitors();
        if (g_app.monitors.size() < 2) return;
        // The control window exists but stays hidden: the watch runs anyway.
        mainWindow = PlainWindow(L"calibrator control", 100, 100, 480, 600, false, 0);
        RegisterProjectionClass(GetModuleHandleW(nullptr));
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        g_app.channels = {ch};
        Channel& c = g_app.channels[0];
        c.outputWindow = CreateProjectionWindow();
        renderer = new Renderer();
        if (renderer->InitD3D(mainWindow, Output(), 0) != 0) return;
        SetOutputRenderer(renderer);
        InstallCaptureEngines(renderer);
        renderer->CreateProceduralGridTexture(gridTexture.ReleaseAndGetAddressOf());
        c.projectionTarget = 0;
        c.outputReady = CanOpenOutput(c);
        c.capture = AcquireMonitorCapture(c, 0);
        g_captureHolder.capture = AcquireMonitorCapture(g_captureHolder, 0);
        PlaceChannelOutputWindow(c);
        SetClickThrough(Output(), true);
        ShowWindow(Output(), SW_SHOW);
        SyncChannelsWithMonitors();
        g_frameSeams.keepOnTop = KeepProjectionOnTop;
        // The watch runs among the panel's duties, every turn, as in the program.
        g_panelSeams.watchCalibratorAndConfig = [] { WatchCalibratorAndConfig(); };
        g_frameSeams.panelDuties = &RunPanelDuties;
        for (int i = 0; i < 800 && !(g_app.channels[0].capture && g_app.channels[0].capture->srv); ++i) RunFrameTurn();

        // The stand-in goes where the plug-in is installed.
        const std::wstring plugins = GetPluginsFolder();
        CreateDirectoryW(plugins.c_str(), nullptr);
        const std::wstring standin = FolderOf(ModulePath()) + L"\\calibrator_standin.exe";
        if (!CopyFileW(standin.c_str(), (plugins + L"\\OstrelCalibrator.exe").c_str(), FALSE)) return;
        // As an installation would, so that the launch finds the file it recorded.
        if (!RecordInstalledCalibrator(plugins)) return;
        g_ready = FindCalibratorExe() == plugins + L"\\OstrelCalibrator.exe";
    }
    static void TearDownTestSuite() {
        DeleteFileW((GetPluginsFolder() + L"\\OstrelCalibrator.exe").c_str());
        DeleteFileW((GetPluginsFolder() + L"\\calib-sha256.txt").c_str());
        RemoveDirectoryW(GetPluginsFolder().c_str());
        SetPluginsFolderForTests({});
        ShutdownFrameLoop();
        for (Channel& ch : g_app.channels) DestroyChannelOutput(ch);
        ReleaseMonitorCapture(g_captureHolder);
        g_app.channels.clear();
        ReleaseAllMonitorCaptures();
        gridTexture.Reset();
        SetOutputRenderer(nullptr);
        InstallCaptureEngines(nullptr);
        delete renderer;
        renderer = nullptr;
        if (mainWindow) DestroyWindow(mainWindow);
        g_quadrants.Stop();
        DeleteFileW(AppDataPath(L"config.json").c_str());
        SetLogSink(nullptr, nullptr);
    }
    // Every test starts from the full-frame quad, saved and on screen.
    void SetUp() override {
        ASSERT_TRUE(g_ready) << "no set-up: two monitors, the quadrant helper, a renderer, the stand-in installed";
        ASSERT_FALSE(g_app.channels.empty());
        for (Channel& ch : g_app.channels) ch.corners = DefaultQuad();
        SaveSettings();
        ASSERT_TRUE(TurnsUntil([] { return OutputVisible() && ShowsOldGeometry(); }, 60000))
            << "the picture never showed on monitor 1";
        g_lines.clear();
    }
    void TearDown() override { SetEnvironmentVariableW(L"OSTREL_CALIBRATOR_STANDIN", nullptr); }
};

TEST_F(CalibratorWatchWin, LaunchedCalibratorHidesOutputsThenItsSettingsProject) {
    testplugins::SetStandinOptions(L"--write valid --corner -0.5,0.5 --exit-after 2500");
    LaunchCalibrator();
    ASSERT_NE(CalibratorProcess(), nullptr);
    EXPECT_TRUE(projectionPaused);
    EXPECT_FALSE(OutputVisible());
    EXPECT_EQ(Count("OstrelCalibrator aberto - mapeamento/projecao pausados"), 1);
    LaunchCalibrator();  // a second press while it runs starts nothing
    EXPECT_EQ(Count("OstrelCalibrator aberto - mapeamento/projecao pausados"), 1);

    int visibleTurns = 0;
    ASSERT_TRUE(TurnsUntil([] { return CalibratorProcess() == nullptr; }, 20000,
                           [&] { visibleTurns += CalibratorProcess() != nullptr && OutputVisible(); }));
    EXPECT_EQ(visibleTurns, 0) << "an output showed while the calibration program ran";
    ASSERT_TRUE(TurnsUntil([] { return !projectionPaused; }, 10000));
    EXPECT_EQ(Count(kReloading), 1);
    EXPECT_FLOAT_EQ(CornerX(), -0.5f);
    EXPECT_TRUE(OutputVisible());
    EXPECT_TRUE(TurnsUntil(ShowsNewGeometry, 20000)) << "monitor 1 does not show the calibrated corner";
    TurnsUntil([] { return false; }, 1500);
    EXPECT_EQ(Count(kReloading), 1);
    EXPECT_EQ(Count(kLoaded), 1);
    EXPECT_EQ(Count(kKept), 0);
}

// 259 is STILL_ACTIVE: a program that ends with it must still count as ended.
TEST_F(CalibratorWatchWin, CalibratorEndingWithTheStillActiveCodeEndsThePause) {
    testplugins::SetStandinOptions(L"--write valid --corner -0.5,0.5 --exit-after 1000 --exit-code 259");
    LaunchCalibrator();
    const HANDLE process = CalibratorProcess();
    ASSERT_NE(process, nullptr);
    HANDLE mine = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &mine, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_EQ(WaitForSingleObject(mine, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(mine, &code);
    CloseHandle(mine);
    EXPECT_EQ(code, 259u);
    EXPECT_TRUE(TurnsUntil([] { return CalibratorProcess() == nullptr && !projectionPaused; }, 10000))
        << "the ended calibration program still counts as running";
    EXPECT_FLOAT_EQ(CornerX(), -0.5f);
    EXPECT_TRUE(OutputVisible());
}

// The operator saves while the calibration program runs: the file it writes
// is still what gets loaded, and the operator's state is kept aside.
TEST_F(CalibratorWatchWin, SavesDuringTheRunDoNotReplaceTheCalibratedFile) {
    testplugins::SetStandinOptions(L"--write valid --corner -0.5,0.5 --exit-after 1500");
    LaunchCalibrator();
    ASSERT_NE(CalibratorProcess(), nullptr);
    TurnsUntil([] { return false; }, 700);  // it has written by now
    g_app.channels[0].corners[1].x = 0.75f;
    SaveSettings();
    ASSERT_TRUE(TurnsUntil([] { return CalibratorProcess() == nullptr && !projectionPaused; }, 20000));
    EXPECT_FLOAT_EQ(CornerX(), -0.5f) << "our save replaced the calibrated file";
    EXPECT_EQ(Count("Alteracoes feitas durante a calibracao guardadas em config.operador-"), 1);
    EXPECT_TRUE(TurnsUntil(ShowsNewGeometry, 20000));
}

// A run cancelled without writing the file: the corner the operator moved
// meanwhile stays on screen and reaches the file once the run is over.
TEST_F(CalibratorWatchWin, CancelledRunKeepsTheEditsMadeDuringIt) {
    testplugins::SetStandinOptions(L"--write none --exit-after 1500");
    const HWND before = Output();
    LaunchCalibrator();
    ASSERT_NE(CalibratorProcess(), nullptr);
    TurnsUntil([] { return false; }, 500);
    g_app.channels[0].corners[0].x = -0.5f;
    g_app.channels[0].corners[0].y = 0.5f;
    SaveSettings();
    ASSERT_TRUE(TurnsUntil([] { return CalibratorProcess() == nullptr && !projectionPaused; }, 20000));
    EXPECT_EQ(Count(kReloading), 0) << "the unchanged file was loaded again";
    EXPECT_EQ(Output(), before) << "the outputs were rebuilt";
    EXPECT_FLOAT_EQ(CornerX(), -0.5f) << "the edit made during the run was lost";
    std::string text;
    ASSERT_TRUE(ReadConfigFileText(text));
    EXPECT_NE(text.find("-0.5"), std::string::npos) << "the held save never reached the file";
    EXPECT_EQ(lastConfigStamp, ConfigFileStamp());
    EXPECT_TRUE(TurnsUntil([] { return OutputVisible() && ShowsNewGeometry(); }, 20000));
    TurnsUntil([] { return false; }, 1500);
    EXPECT_EQ(Count(kReloading), 0) << "its own save was taken for an outside change";
}

TEST_F(CalibratorWatchWin, GarbageFromTheCalibratorKeepsTheCurrentSettings) {
    testplugins::SetStandinOptions(L"--write garbage --exit-after 1000");
    const HWND before = Output();
    LaunchCalibrator();
    ASSERT_NE(CalibratorProcess(), nullptr);
    ASSERT_TRUE(TurnsUntil([] { return CalibratorProcess() == nullptr && !projectionPaused; }, 20000));
    EXPECT_EQ(Count(kKept), 1);
    EXPECT_EQ(Output(), before) << "the outputs were rebuilt for a file that does not read";
    EXPECT_FLOAT_EQ(CornerX(), -1.0f);
    EXPECT_TRUE(TurnsUntil([] { return OutputVisible() && ShowsOldGeometry(); }, 10000));
    TurnsUntil([] { return false; }, 1500);
    EXPECT_EQ(Count(kKept), 1) << "the bad file was tried again";
}

// Another program writes half the file, then the rest after a pause shorter
// or longer than the watch's wait: the half is never taken.
TEST_F(CalibratorWatchWin, HalfWrittenFileIsNotLoadedUntilComplete) {
    struct Case {
        const wchar_t* finishAfter;
        DWORD ms;
    };
    for (const Case& c : {Case{L"100", 100}, Case{L"2000", 2000}}) {
        SCOPED_TRACE(c.ms);
        for (Channel& ch : g_app.channels) ch.corners = DefaultQuad();
        SaveSettings();
        g_lines.clear();
        const HWND before = Output();
        StandIn writer;
        ASSERT_TRUE(writer.Start(std::wstring(L"--no-window --write half --corner -0.5,0.5 --finish-after ") +
                                 c.finishAfter + L" --exit-after 6000"));
        bool rebuiltEarly = false;
        const ULONGLONG start = GetTickCount64();
        TurnsUntil([&] { return GetTickCount64() - start >= c.ms; }, c.ms + 1000,
                   [&] { rebuiltEarly = rebuiltEarly || Output() != before || CornerX() != -1.0f; });
        EXPECT_FALSE(rebuiltEarly);
        ASSERT_TRUE(TurnsUntil([] { return CornerX() == -0.5f; }, 10000)) << "the complete file never loaded";
        EXPECT_TRUE(OutputVisible());
        TurnsUntil([] { return false; }, 1000);
        EXPECT_EQ(Count(kLoaded), 1);
        if (c.ms < kConfigStableMs) EXPECT_EQ(Count(kKept), 0) << "read before its stamp held still";
        EXPECT_FALSE(projectionPaused);
    }
    EXPECT_TRUE(TurnsUntil(ShowsNewGeometry, 20000));
}

TEST_F(CalibratorWatchWin, OutsideCalibratorIsFoundByItsWindowClass) {
    StandIn outside;
    ASSERT_TRUE(outside.Start(L"--write valid --corner -0.5,0.5 --exit-after 3000"));
    ASSERT_TRUE(TurnsUntil([] { return projectionPaused; }, 10000)) << "the outside calibrator was not seen";
    EXPECT_EQ(CalibratorProcess(), nullptr);
    EXPECT_EQ(Count("OstrelCalibrator aberto POR FORA - projecao pausada"), 1);
    int visibleTurns = 0;
    ASSERT_TRUE(TurnsUntil([&] { return !outside.Running(); }, 20000,
                           [&] { visibleTurns += outside.Running() && OutputVisible(); }));
    EXPECT_EQ(visibleTurns, 0);
    EXPECT_EQ(Count("POR FORA"), 1) << "logged again while it ran";
    ASSERT_TRUE(TurnsUntil([] { return !projectionPaused; }, 10000));
    EXPECT_EQ(Count(kReloading), 1);
    EXPECT_FLOAT_EQ(CornerX(), -0.5f);
    EXPECT_TRUE(TurnsUntil([] { return OutputVisible() && ShowsNewGeometry(); }, 20000));
}

}  // namespace
