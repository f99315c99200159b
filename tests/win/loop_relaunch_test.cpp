// The end-of-turn reset: the settings file is set aside as a dated copy
// (every reset its own), the instance mutex, the emergency hotkey and the tray
// icon are free before exactly one new instance starts, and the loop ends;
// past the relaunch limit the operator hears of the dead device.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_loop_win.h"
#include "app/shell_win.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/win/render_test_support.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

constexpr wchar_t kTestMutex[] = L"OstrelLoopRelaunchTestMutex";
constexpr int kOtherHotkeyId = 0xB002;
int g_starts = 0;
bool g_mutexFreeAtStart = false;
bool g_hotkeyFreeAtStart = false;
bool g_trayFreeAtStart = false;

bool TakeHotkeyElsewhere() {
    if (!RegisterHotKey(nullptr, kOtherHotkeyId, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'P')) return false;
    UnregisterHotKey(nullptr, kOtherHotkeyId);
    return true;
}

// The record of the shell's icon, to ask whether it is still there.
NOTIFYICONDATAW TrayRecord() {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = mainWindow;
    nid.uID = 1;
    nid.uFlags = NIF_TIP;
    wcsncpy(nid.szTip, L"Ostrel Dareda Pro", 127);
    return nid;
}

std::vector<std::wstring> ResetCopies() { return testfiles::NamesMatching(AppDataPath(L"config.reset-*.json")); }

void CountStart() {
    ++g_starts;
    // The new instance must be able to take the mutex and the hotkey at once,
    // and the old instance's tray icon must be gone.
    HANDLE m = CreateMutexW(nullptr, TRUE, kTestMutex);
    g_mutexFreeAtStart = m && GetLastError() != ERROR_ALREADY_EXISTS;
    if (m) {
        ReleaseMutex(m);
        CloseHandle(m);
    }
    g_hotkeyFreeAtStart = TakeHotkeyElsewhere();
    NOTIFYICONDATAW nid = TrayRecord();
    g_trayFreeAtStart = !Shell_NotifyIconW(NIM_MODIFY, &nid);
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteAll(const std::wstring& path, const std::string& text) {
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << text;
}
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(LoopRelaunch, ResetSetsTheSettingsAsideAndStartsOneInstance) {
    rt::RenderSetup setup;
    setup.Start(320, 240);
    ASSERT_EQ(setup.initResult, S_OK);
    renderer = setup.renderer;
    mainWindow = setup.mainWindow;
    g_frameSeams.startInstance = &CountStart;

    for (const std::wstring& n : ResetCopies()) DeleteFileW(AppDataPath(n).c_str());
    // The operator's real settings, then the defaults the first reset led to:
    // two resets keep both, the real ones included.
    const char* const contents[] = {"{\"channels\":[{\"outputMonitor\":2}]}", "{\"channels\":[]}"};
    const std::wstring config = AppDataPath(L"config.json");
    for (const char* text : contents) {
        WriteAll(config, text);
        instanceMutex = CreateMutexW(nullptr, TRUE, kTestMutex);
        ASSERT_NE(instanceMutex, nullptr);
        // The shell's hotkey and tray icon, as start-up leaves them. While the
        // hotkey is held nobody else can take it; the tray needs a shell to
        // hold icons, which a bare desktop may lack.
        ASSERT_TRUE(RegisterHotKey(mainWindow, kEmergencyHotkeyId, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'P'));
        EXPECT_FALSE(TakeHotkeyElsewhere()) << text;
        AddTrayIcon();
        NOTIFYICONDATAW nid = TrayRecord();
        const bool trayHeld = Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
        g_starts = 0;
        g_mutexFreeAtStart = false;
        g_hotkeyFreeAtStart = false;
        g_trayFreeAtStart = false;
        running = true;
        resetRequested = true;

        EXPECT_FALSE(RunFrameTurn()) << text;
        EXPECT_FALSE(running) << text;
        EXPECT_EQ(g_starts, 1) << text;
        EXPECT_TRUE(g_mutexFreeAtStart) << text;
        EXPECT_TRUE(g_hotkeyFreeAtStart) << text;
        if (trayHeld) EXPECT_TRUE(g_trayFreeAtStart) << text;
        std::printf("[ %s ] tray icon %s\n", text, trayHeld ? "checked" : "not available here");
        EXPECT_EQ(instanceMutex, nullptr) << text;
        EXPECT_FALSE(Exists(config)) << text;
    }
    std::vector<std::wstring> copies = ResetCopies();
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> kept;
    for (const std::wstring& n : copies) kept.push_back(ReadAll(AppDataPath(n)));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{contents[1], contents[0]}));
    for (const std::wstring& n : copies) DeleteFileW(AppDataPath(n).c_str());

    // Without a settings file the reset still relaunches.
    resetRequested = true;
    running = true;
    g_starts = 0;
    EXPECT_FALSE(RunFrameTurn());
    EXPECT_EQ(g_starts, 1);

    resetRequested = false;
    g_frameSeams.startInstance = nullptr;
    ShutdownFrameLoop();
    renderer = nullptr;
    mainWindow = nullptr;
    setup.Stop();
}

// Past the relaunch limit the operator is told: by a tray balloon, or without
// a tray icon by a message box, which must not hold up the loop.
TEST(LoopRelaunch, DeadDeviceNoticeIsABalloonOrAMessageBoxThatDoesNotBlock) {
    trayIcon = NOTIFYICONDATAW{};
    const ULONGLONG before = GetTickCount64();
    TellOperatorDeviceLost();
    EXPECT_LT(GetTickCount64() - before, 1000u);
    HWND box = nullptr;
    for (int i = 0; i < 100 && !box; ++i) {
        box = FindWindowW(L"#32770", L"Ostrel Dareda - placa de video perdida");
        if (!box) Sleep(50);
    }
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(box));

    // With the tray icon there, the balloon carries it and no box comes up.
    mainWindow = rt::MakeWindow(320, 240, false);
    AddTrayIcon();
    NOTIFYICONDATAW nid = TrayRecord();
    if (Shell_NotifyIconW(NIM_MODIFY, &nid)) {
        TellOperatorDeviceLost();
        Sleep(1000);
        EXPECT_EQ(FindWindowW(L"#32770", L"Ostrel Dareda - placa de video perdida"), nullptr);
    }
    RemoveTrayIcon();
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
}

}  // namespace
