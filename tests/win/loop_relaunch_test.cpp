// The end-of-turn reset: the settings file is set aside as config.json.bak
// (replacing an older backup), the instance mutex is free before exactly one
// new instance starts, and the loop ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/frame_loop_win.h"
#include "app/shell_win.h"
#include "settings/paths.h"
#include "tests/win/render_test_support.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

constexpr wchar_t kTestMutex[] = L"OstrelLoopRelaunchTestMutex";
int g_starts = 0;
bool g_mutexFreeAtStart = false;

void CountStart() {
    ++g_starts;
    // The new instance must be able to take the mutex at once.
    HANDLE m = CreateMutexW(nullptr, TRUE, kTestMutex);
    g_mutexFreeAtStart = m && GetLastError() != ERROR_ALREADY_EXISTS;
    if (m) {
        ReleaseMutex(m);
        CloseHandle(m);
    }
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

    struct Case {
        const char* what;
        bool oldBackup;
    };
    for (const Case c : {Case{"first reset", false}, Case{"an older backup is replaced", true}}) {
        const std::wstring config = AppDataPath(L"config.json"), backup = AppDataPath(L"config.json.bak");
        DeleteFileW(backup.c_str());
        if (c.oldBackup) WriteAll(backup, "{\"old\":1}");
        WriteAll(config, "{\"channels\":[]}");
        instanceMutex = CreateMutexW(nullptr, TRUE, kTestMutex);
        ASSERT_NE(instanceMutex, nullptr);
        g_starts = 0;
        g_mutexFreeAtStart = false;
        running = true;
        resetRequested = true;

        EXPECT_FALSE(RunFrameTurn()) << c.what;
        EXPECT_FALSE(running) << c.what;
        EXPECT_EQ(g_starts, 1) << c.what;
        EXPECT_TRUE(g_mutexFreeAtStart) << c.what;
        EXPECT_EQ(instanceMutex, nullptr) << c.what;
        EXPECT_FALSE(Exists(config)) << c.what;
        EXPECT_EQ(ReadAll(backup), "{\"channels\":[]}") << c.what;
    }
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

}  // namespace
