// Drives the real OstrelDareda.exe: first start, hand-over of a second start,
// migration of an old settings file, the installer's marker, a clean quit,
// and a projection read back from the second monitor.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "app/shell_win.h"
#include "online/telemetry_win.h"
#include "render/warp.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"
#include "tests/support/monitors_win.h"

namespace {

using namespace testprogram;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

std::wstring RegString(const wchar_t* key, const wchar_t* value) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return {};
    return buf;
}

std::wstring RegStringMachine(const wchar_t* key, const wchar_t* value) {
    wchar_t buf[256];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return {};
    return buf;
}

bool SetMachineString(const wchar_t* key, const wchar_t* value, const std::wstring& text) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return false;
    const LONG r = RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct SmokeTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(ControlWindow(), nullptr) << "an instance is still running";
        DeleteFileW(AppDataPath(L"config.json").c_str());
        DeleteFileW(AppDataPath(L"debug.log").c_str());
    }
    void TearDown() override { DeleteFileW(AppDataPath(L"config.json").c_str()); }

    // The first instance's control window; a Windows build older than 19041
    // (Wine reports 18362) gets the start-up warning first.
    static HWND StartFirst(Program& p) { return testprogram::StartFirst(p, &warningShown); }
    static inline bool warningShown = false;
    // The tray menu's "Sair" ends the program cleanly.
    static void Quit(Program& p, HWND control) {
        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        EXPECT_EQ(p.WaitExit(10000), 0u);
        EXPECT_TRUE(WaitFor([] { return ControlWindow() == nullptr; }, 5000));
    }
    static std::string Log() { return ReadBytes(AppDataPath(L"debug.log")); }
};

TEST_F(SmokeTest, FirstStartWritesInstallRecordAndLog) {
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(IsWindowVisible(control));  // lives in the tray
    const wchar_t* key = L"Software\\OstrelCompany\\OstrelDareda";
    EXPECT_EQ(RegString(key, L"Version"), L"2.0.0.0083");
    EXPECT_EQ(RegString(key, L"InstallPath"), ExePath());
    EXPECT_EQ(RegString(key, L"InstallDir"), FolderOf(ExePath()));
    const std::string log = Log();
    EXPECT_NE(log.find("[INFO] Ostrel Dareda 2.0.0.0083 iniciado\r\n"), std::string::npos) << log;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    auto rtl = reinterpret_cast<LONG(WINAPI*)(OSVERSIONINFOW*)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(rtl, nullptr);
    rtl(&v);
    const bool old = v.dwMajorVersion < 10 || (v.dwMajorVersion == 10 && v.dwBuildNumber < 19041);
    EXPECT_EQ(warningShown, old);
    EXPECT_EQ(log.find("[WARNING] Windows antigo (build " + std::to_string(v.dwBuildNumber) +
                       "): recurso de ocultar a projecao da captura pode nao funcionar.\r\n") != std::string::npos,
              old);
    wchar_t title[128] = {};
    GetWindowTextW(control, title, 128);
    EXPECT_STREQ(title, L"Ostrel Dareda 2.0.0.0083 [BLENDING]");
    Quit(first, control);
}

TEST_F(SmokeTest, SecondStartHandsOverAndExits) {
    WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"showGrid": true}, {"showGrid": true}]})");
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    ASSERT_FALSE(IsWindowVisible(control));

    Program second;
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitExit(10000), 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000)) << "panel not shown";
    EXPECT_EQ(first.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")).find("\"showGrid\": false"), std::string::npos);

    Program third(L"-open_windows");
    EXPECT_EQ(third.WaitExit(10000), 0u);
    // Edit mode with every grid overlay off, saved at once.
    EXPECT_TRUE(WaitFor([] { return ReadBytes(AppDataPath(L"config.json")).find("\"showGrid\": true") ==
                                    std::string::npos; },
                        5000));
    const std::string saved = ReadBytes(AppDataPath(L"config.json"));
    EXPECT_NE(saved.find("\"showGrid\": false"), std::string::npos) << saved;
    Quit(first, control);
}

// A quit after the panel has drawn ends without a crash. A crash in the last
// moments (a worker still running in a library the shutdown unloads) leaves
// the crash filter's line in the session marker that a clean quit removes,
// though the exit code is already 0. It came in about one quit in five, hence
// the rounds.
TEST_F(SmokeTest, QuitAfterThePanelLeavesNoCrash) {
    const std::wstring marker = GetSessionMarkerPath();
    for (int round = 0; round < 6 && !HasFailure(); ++round) {
        Program first(L"-open_windows");
        HWND control = StartFirst(first);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000)) << "panel not shown";
        Sleep(300);  // some frames of the panel
        Quit(first, control);
        EXPECT_EQ(ReadBytes(marker), "") << "round " << round;
    }
}

// The tray's "Abrir Painel" shows the panel as it is; only a second start
// with "-open_windows" turns the grids off, and saves.
TEST_F(SmokeTest, TrayOpenPanelKeepsGridsWhileOpenWindowsTurnsThemOff) {
    WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"showGrid": true}, {"showGrid": true}]})");
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    Sleep(1000);  // start-up's own saves are done
    const std::string before = ReadBytes(AppDataPath(L"config.json"));
    WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
    ASSERT_TRUE(GetFileAttributesExW(AppDataPath(L"config.json").c_str(), GetFileExInfoStandard, &a));

    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000)) << "panel not shown";
    Sleep(1000);
    ASSERT_TRUE(GetFileAttributesExW(AppDataPath(L"config.json").c_str(), GetFileExInfoStandard, &b));
    EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0) << "the tray's command saved";
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")), before);
    EXPECT_EQ(before.find("\"showGrid\": false"), std::string::npos) << before;

    PostMessageW(control, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) == FALSE; }, 5000)) << "close did not hide";
    Program second(L"-open_windows");
    EXPECT_EQ(second.WaitExit(10000), 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000)) << "panel not shown";
    EXPECT_TRUE(WaitFor([] { return ReadBytes(AppDataPath(L"config.json")).find("\"showGrid\": true") ==
                                    std::string::npos; },
                        5000));
    const std::string saved = ReadBytes(AppDataPath(L"config.json"));
    EXPECT_NE(saved.find("\"showGrid\": false"), std::string::npos) << saved;
    Quit(first, control);
}

TEST_F(SmokeTest, OldSingleChannelFileIsMigrated) {
    WriteBytes(AppDataPath(L"config.json"),
               R"({"captureMonitor": 1, "outputMonitor": 1, "captureDisabled": true, "maskMode": true,
                   "corners": [{"x": -0.8, "y": 0.8}, {"x": 0.8, "y": 0.8, "u": 1},
                               {"x": 0.8, "y": -0.8, "u": 1, "v": 1}, {"x": -0.8, "y": -0.8, "v": 1}]})");
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    EXPECT_NE(Log().find("[INFO] config.json antigo migrado para formato multi-canal\r\n"), std::string::npos);
    Program again(L"-open_windows");  // makes the running instance save
    EXPECT_EQ(again.WaitExit(10000), 0u);
    EXPECT_TRUE(WaitFor([] { return ReadBytes(AppDataPath(L"config.json")).find("\"channels\"") !=
                                    std::string::npos; },
                        5000));
    const std::string saved = ReadBytes(AppDataPath(L"config.json"));
    EXPECT_NE(saved.find("\"captureMonitor\": -1,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"outputMonitor\": 1,"), std::string::npos);
    EXPECT_NE(saved.find("\"maskMode\": true,"), std::string::npos);
    EXPECT_NE(saved.find("\"x\": -0.800000011920929"), std::string::npos);
    Quit(first, control);
}

TEST_F(SmokeTest, InstallerMarkerTurnsOnStartWithWindows) {
    const std::wstring marker = FolderOf(ExePath()) + L"\\startup_pending.txt";
    WriteBytes(marker, "1");
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(RegString(kRunKey, L"OstrelDareda"), L"\"" + ExePath() + L"\"");
    EXPECT_NE(ReadBytes(AppDataPath(L"config.json")).find("\"startWithWindows\": true"), std::string::npos);
    EXPECT_NE(Log().find("[INFO] startup_pending.txt detectado: registro de startup criado para usuario atual\r\n"),
              std::string::npos);
    Quit(first, control);
    DeleteFileW(marker.c_str());
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
        RegDeleteValueW(run, L"OstrelDareda");
        RegCloseKey(run);
    }
}

// A settings file with one channel that captures monitor 0 (four coloured
// quadrants) and projects on monitor 1 through moved corners: every quadrant
// shows where the corner pin puts it, black outside.
TEST_F(SmokeTest, ProjectsTheCapturedMonitorThroughTheCornerPin) {
    using namespace testscreen;
    WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1,
        "corners": [{"x": -0.8, "y": 0.9, "u": 0, "v": 0}, {"x": 0.9, "y": 0.7, "u": 1, "v": 0},
                    {"x": 0.7, "y": -0.8, "u": 1, "v": 1}, {"x": -0.9, "y": -0.6, "u": 0, "v": 1}]}]})");
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
    Quadrants quadrants;
    ASSERT_TRUE(quadrants.Start());
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);

    const std::vector<MapPoint> corners{
        {-0.8f, 0.9f, 0.0f, 0.0f}, {0.9f, 0.7f, 1.0f, 0.0f}, {0.7f, -0.8f, 1.0f, 1.0f}, {-0.9f, -0.6f, 0.0f, 1.0f}};
    const WarpMatrix pin = CornerPinFromQuad(corners);
    auto place = [&](float u, float v) { return ApplyWarpMatrix(pin.m, 2.0f * u - 1.0f, 1.0f - 2.0f * v); };
    // The screen capture reaches its fallback after some hundred turns.
    Screen s;
    const WarpPoint probe = place(0.9f, 0.9f);
    ASSERT_TRUE(WaitFor([&] {
        s = GrabMonitor1();
        return s.width == kW && Near(s.At(PixelX(probe.x), PixelY(probe.y)), kWhite);
    }, 60000)) << "monitor 1 never showed the projected picture";
    Sleep(500);
    s = GrabMonitor1();
    const float samples[] = {0.1f, 0.3f, 0.7f, 0.9f};
    for (float v : samples)
        for (float u : samples) {
            const WarpPoint p = place(u, v);
            const Rgb got = s.At(PixelX(p.x), PixelY(p.y));
            EXPECT_TRUE(Near(got, QuadrantAt(u, v))) << "texture (" << u << "," << v << "): " << Text(got);
        }
    const WarpPoint outside[] = {{-0.97f, 0.97f}, {0.0f, 0.97f}, {0.97f, -0.97f}, {-0.97f, -0.9f}, {0.97f, 0.5f}};
    for (const WarpPoint& p : outside)
        EXPECT_TRUE(Near(s.At(PixelX(p.x), PixelY(p.y)), kBlack, 24)) << "ndc (" << p.x << "," << p.y << ")";
    EXPECT_NE(Log().find("[INFO] Projection target adicionado: idx=0\r\n"), std::string::npos);
    Quit(first, control);
    quadrants.Stop();
}

// On a Windows build older than 19041 the start-up warns once, in the log
// and in a message box, and then starts as usual.
TEST_F(SmokeTest, OldWindowsBuildIsWarnedAbout) {
    const wchar_t* key = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    const std::wstring build = RegStringMachine(key, L"CurrentBuildNumber");
    if (build.empty()) GTEST_SKIP() << "the version is not taken from the registry here";
    ASSERT_TRUE(SetMachineString(key, L"CurrentBuildNumber", L"18363"));
    SetMachineString(key, L"CurrentBuild", L"18363");
    warningShown = false;
    Program first;
    HWND control = StartFirst(first);
    SetMachineString(key, L"CurrentBuildNumber", build);
    SetMachineString(key, L"CurrentBuild", build);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(warningShown);
    const std::string log = Log();
    EXPECT_NE(log.find("[WARNING] Windows antigo (build 18363): recurso de ocultar a projecao da captura pode nao "
                       "funcionar.\r\n"),
              std::string::npos)
        << log;
    Quit(first, control);
}

// A network stream as a channel's source: the clip served from 127.0.0.1
// (ctest's fixture media_clips) reaches monitor 1 through the frame loop's
// composition, and the quit that follows stops and joins the stream's worker.
TEST_F(SmokeTest, NetworkStreamSourceIsProjected) {
    using namespace testscreen;
    const std::string port = ReadBytes(L"media_clips\\port");
    if (port.empty()) GTEST_SKIP() << "media_clips/port missing: run through ctest (fixture media_clips)";
    const std::string url = "http://127.0.0.1:" + port.substr(0, port.find_first_of("\r\n")) + "/solid.avi";
    WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1,
        "sources": [{"type": 4, "address": ")" + url + R"("}]}]})");
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    // The clip's cyan, through a decoder whose JPEG colours differ a little.
    const Rgb colour{0x1E, 0xA0, 0xDC};
    Screen s;
    EXPECT_TRUE(WaitFor([&] {
        s = GrabMonitor1();
        return s.width == kW && Near(s.At(960, 540), colour, 24);
    }, 30000)) << "monitor 1 never showed the stream: " << Text(s.width ? s.At(960, 540) : Rgb{});
    const DWORD start = GetTickCount();
    Quit(first, control);
    EXPECT_LT(GetTickCount() - start, 8000u);
}

}  // namespace
