#include <windows.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "settings/records.h"
#include "settings/settings_text.h"

namespace {

using testfiles::ReadBytes;
using testfiles::WriteBytes;
using testfiles::lastReadError;

std::vector<std::wstring> FilesMatching(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(AppDataPath(pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

struct SettingsFileTest : ::testing::Test {
    void SetUp() override {
        UseFileLog();
        Clean();
        g_app = AppState{};
        lastConfigStamp = 0;
    }
    void TearDown() override { Clean(); }
    static void Clean() {
        DeleteFileW(AppDataPath(L"config.json").c_str());
        DeleteFileW(AppDataPath(L"config.json.tmp").c_str());
        DeleteFileW(AppDataPath(L"debug.log").c_str());
        for (const std::wstring& n : FilesMatching(L"config.invalido-*.json")) DeleteFileW(AppDataPath(n).c_str());
    }
};

TEST_F(SettingsFileTest, AppDataPathIsInTheRoamingFolder) {
    PWSTR roaming = nullptr;
    ASSERT_HRESULT_SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming));
    const std::wstring expectedFolder = std::wstring(roaming) + L"\\OstrelDareda";
    CoTaskMemFree(roaming);
    const std::wstring path = AppDataPath(L"config.json");
    EXPECT_EQ(path, expectedFolder + L"\\config.json");
    EXPECT_NE(GetFileAttributesW(expectedFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(AppDataPath(L"config.json"), path);
    EXPECT_NE(path.find(L"AppData\\Roaming"), std::wstring::npos) << WideToUtf8(path);
    ASSERT_GE(path.size(), 3u);
    EXPECT_NE(path.substr(1, 2), L":\\OstrelDareda");  // never the root of a drive
}

TEST_F(SettingsFileTest, LogLinesReachTheFileWithCrLf) {
    Log("INFO", "primeira");
    Log("WARN", "");
    const std::string bytes = ReadBytes(AppDataPath(L"debug.log"));
    ASSERT_EQ(bytes.size(), 28u + 20u);
    EXPECT_EQ(bytes.substr(10, 18), " [INFO] primeira\r\n");
    EXPECT_EQ(bytes[0], '[');
    EXPECT_EQ(bytes.substr(bytes.size() - 10), " [WARN] \r\n");
}

TEST_F(SettingsFileTest, SaveThenLoadOnDisk) {
    Channel ch = NewChannel();
    ch.captureMonitor = 2;
    ch.srcRotationDeg = 12.5f;
    g_app.channels.push_back(ch);
    SaveSettings();
    const std::string bytes = ReadBytes(AppDataPath(L"config.json"));
    std::string expected;
    ASSERT_TRUE(BuildSettingsText(expected));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(GetFileAttributesW(AppDataPath(L"config.json.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(lastConfigStamp, 0u);
    EXPECT_EQ(lastConfigStamp, ConfigFileStamp());

    g_app = AppState{};
    lastConfigStamp = 0;
    LoadSettings();
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_EQ(g_app.channels[0].captureMonitor, 2);
    EXPECT_FLOAT_EQ(g_app.channels[0].srcRotationDeg, 12.5f);
    EXPECT_EQ(lastConfigStamp, ConfigFileStamp());  // a load records the stamp too
}

TEST_F(SettingsFileTest, StampFollowsOutsideWrites) {
    EXPECT_EQ(ConfigFileStamp(), 0u);
    SaveSettings();
    const uint64_t own = lastConfigStamp;
    ASSERT_NE(own, 0u);
    Sleep(20);
    WriteBytes(AppDataPath(L"config.json"), "{\"channels\": [], \"adapterIdx\": 4}");
    EXPECT_NE(ConfigFileStamp(), own);
}

TEST_F(SettingsFileTest, UnreadableFileIsSetAsideBeforeAnySave) {
    const std::string broken = "{\"channels\": [{\"showGrid\": \"sim\"}]";
    WriteBytes(AppDataPath(L"config.json"), broken);
    LoadSettings();
    const auto copies = FilesMatching(L"config.invalido-*.json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadBytes(AppDataPath(copies[0])), broken);
    SaveSettings();  // the next save replaces config.json; the copy stays
    EXPECT_EQ(ReadBytes(AppDataPath(copies[0])), broken);
    EXPECT_NE(ReadBytes(AppDataPath(L"config.json")), broken);
    const std::string log = ReadBytes(AppDataPath(L"debug.log"));
    EXPECT_NE(log.find("[ERROR] Falha ao carregar config.json\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, WorkingFolderCopyIsTakenWhenThereIsNoFile) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"ostrel-wd";
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    SetCurrentDirectoryW(folder.c_str());
    WriteBytes(L"config.json", "{\"channels\": [{\"captureMonitor\": 3}]}");
    LoadSettings();
    DeleteFileW(L"config.json");
    SetCurrentDirectoryW(old);
    RemoveDirectoryW(folder.c_str());
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_EQ(g_app.channels[0].captureMonitor, 3);
    EXPECT_NE(GetFileAttributesW(AppDataPath(L"config.json").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsFileTest, FailedWriteKeepsTheFileAndTheStamp) {
    g_app.adapterIdx = 1;
    SaveSettings();
    const std::string before = ReadBytes(AppDataPath(L"config.json"));
    const uint64_t stamp = lastConfigStamp;
    // A folder where the temporary file must go makes the write fail.
    const std::wstring blocker = AppDataPath(L"config.json.tmp");
    ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));
    g_app.adapterIdx = 2;
    SaveSettings();
    RemoveDirectoryW(blocker.c_str());
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")), before);
    EXPECT_EQ(lastConfigStamp, stamp);
    EXPECT_NE(ReadBytes(AppDataPath(L"debug.log")).find("[ERROR] SaveSettings: "), std::string::npos);
}

// Another process saves in a loop; readers in between, and the file left
// after a kill at a random moment, always see a whole settings file.
TEST_F(SettingsFileTest, KillDuringSaveLoopNeverLeavesABrokenFile) {
    const std::wstring helper = FolderOf(ModulePath()) + L"\\save_loop.exe";
    const std::wstring path = AppDataPath(L"config.json");
    auto whole = [](const std::string& bytes) {
        g_app = AppState{};
        return ApplySettingsText(bytes) == SettingsLoadOutcome::Loaded && g_app.channels.size() == 8u;
    };
    int seen = 0;
    for (int round = 0; round < 6; ++round) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring cmd = L"\"" + helper + L"\"";
        // Starting a process right after killing one can fail for a moment under load.
        bool started = false;
        for (int attempt = 0; attempt < 20 && !started; ++attempt) {
            started = CreateProcessW(helper.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                     &pi) != FALSE;
            if (!started) Sleep(100);
        }
        ASSERT_TRUE(started) << "error " << GetLastError();
        const DWORD until = GetTickCount() + 400 + (round * 53) % 300;
        while (GetTickCount() < until) {
            const std::string bytes = ReadBytes(path);
            if (lastReadError != 0) continue;        // busy while being replaced: readers retry
            if (bytes.empty() && seen == 0) continue;  // no save finished yet
            ++seen;
            EXPECT_TRUE(whole(bytes)) << "read while saving, round " << round << ", " << bytes.size() << " bytes, error " << lastReadError;
            if (HasFailure()) break;
        }
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (HasFailure()) break;
        const std::string bytes = ReadBytes(path);
        if (!bytes.empty()) EXPECT_TRUE(whole(bytes)) << "after the kill, round " << round;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
