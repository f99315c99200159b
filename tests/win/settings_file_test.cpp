#include <windows.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell_win.h"
#include "settings/config_file.h"
#include "settings/config_health.h"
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
    return testfiles::NamesMatching(AppDataPath(pattern));
}

struct SettingsFileTest : ::testing::Test {
    void SetUp() override {
        UseFileLog();
        Clean();
        g_app = AppState{};
        lastConfigStamp = 0;
        g_configHealth = ConfigFileHealth{};
    }
    void TearDown() override {
        Clean();
        g_configHealth = ConfigFileHealth{};
    }
    static void Clean() {
        DeleteFileW(AppDataPath(L"config.json").c_str());
        DeleteFileW(AppDataPath(L"config.json.tmp").c_str());
        DeleteFileW(AppDataPath(L"debug.log").c_str());
        for (const std::wstring& n : FilesMatching(L"config.invalido-*.json")) DeleteFileW(AppDataPath(n).c_str());
    }
};

// Puts another application-data folder in place for one test; the test
// program's own comes back at the end, whatever the test's outcome.
struct AppDataFolderFor {
    explicit AppDataFolderFor(const std::wstring& folder) { SetAppDataFolderForTests(folder); }
    ~AppDataFolderFor() { SetAppDataFolderForTests(programs); }
    const std::wstring programs = AppDataFolder();
};

// The real folder is only asked for: the user's folder is there already
// (the test program's guard sees to that), so nothing in it changes.
TEST_F(SettingsFileTest, AppDataPathIsInTheRoamingFolder) {
    const AppDataFolderFor real(L"");
    PWSTR roaming = nullptr;
    ASSERT_HRESULT_SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming));
    const std::wstring expectedFolder = std::wstring(roaming) + L"\\OstrelDareda";
    CoTaskMemFree(roaming);
    const std::wstring path = AppDataPath(L"config.json");
    EXPECT_EQ(path, expectedFolder + L"\\config.json");
    EXPECT_NE(GetFileAttributesW(expectedFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(AppDataPath(L"config.json"), path);
    EXPECT_NE(path.find(L"AppData\\Roaming"), std::wstring::npos) << WideToUtf8(path);
    // Never the root of a drive ("X:\\OstrelDareda").
    ASSERT_GE(path.size(), 15u);
    EXPECT_NE(path.substr(1, 14), L":\\OstrelDareda") << WideToUtf8(path);
}

TEST_F(SettingsFileTest, TestsFolderTakesTheSettingsAndTheLog) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring parent = std::wstring(temp) + L"ostrel-other-appdata-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = parent + L"\\OstrelDareda";
    ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
    {
        const AppDataFolderFor other(folder);
        EXPECT_EQ(AppDataPath(L"config.json"), folder + L"\\config.json");
        EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "made when missing";
        Log("INFO", "na pasta dos testes");
        SaveSettings();
    }
    EXPECT_NE(ReadBytes(folder + L"\\debug.log").find("[INFO] na pasta dos testes\r\n"), std::string::npos);
    EXPECT_NE(ReadBytes(folder + L"\\config.json").find("\"channels\""), std::string::npos);
    EXPECT_EQ(ReadBytes(AppDataPath(L"debug.log")).find("na pasta dos testes"), std::string::npos);
    for (const wchar_t* name : {L"\\debug.log", L"\\config.json"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(parent.c_str());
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

// A save that cannot write leaves the file as it was, and still takes the
// file's stamp as its own: an outside change made just before it is not
// reloaded over the settings in memory.
TEST_F(SettingsFileTest, FailedWriteKeepsTheFileAndRefreshesTheStamp) {
    g_app.adapterIdx = 1;
    SaveSettings();
    const uint64_t ownStamp = lastConfigStamp;
    Sleep(20);
    const std::string outside = "{\"channels\": [], \"adapterIdx\": 7}";
    WriteBytes(AppDataPath(L"config.json"), outside);
    ASSERT_NE(ConfigFileStamp(), ownStamp);
    // A folder where the temporary file must go makes the write fail.
    const std::wstring blocker = AppDataPath(L"config.json.tmp");
    ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));
    g_app.adapterIdx = 2;
    SaveSettings();
    RemoveDirectoryW(blocker.c_str());
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")), outside);
    EXPECT_EQ(lastConfigStamp, ConfigFileStamp());
    EXPECT_NE(ReadBytes(AppDataPath(L"debug.log")).find("[ERROR] SaveSettings: "), std::string::npos);
}

// A save that does not reach the file is noted for the panel, and the note
// stays until a save does.
TEST_F(SettingsFileTest, FailedSaveIsReportedUntilASaveSucceeds) {
    // (A read-only config.json would do on Windows; Wine replaces it all the same.)
    struct Case {
        const char* what;
        std::wstring blocker;  // a folder that stands in the way
    };
    const Case cases[] = {
        {"a folder in place of the temporary file", AppDataPath(L"config.json.tmp")},
        {"a folder in place of config.json", AppDataPath(L"config.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        g_configHealth = ConfigFileHealth{};
        g_app.adapterIdx = 1;
        SaveSettings();
        EXPECT_FALSE(g_configHealth.saveFailed);
        DeleteFileW(c.blocker.c_str());
        ASSERT_TRUE(CreateDirectoryW(c.blocker.c_str(), nullptr));
        g_app.adapterIdx = 2;
        SaveSettings();
        EXPECT_TRUE(g_configHealth.saveFailed);
        SaveSettings();
        EXPECT_TRUE(g_configHealth.saveFailed) << "still failing";
        RemoveDirectoryW(c.blocker.c_str());
        DeleteFileW(AppDataPath(L"config.json.tmp").c_str());
        SaveSettings();
        EXPECT_FALSE(g_configHealth.saveFailed);
        EXPECT_NE(ReadBytes(AppDataPath(L"config.json")).find("\"adapterIdx\": 2,"), std::string::npos);
    }
}

// A config.json that another program holds without sharing at start is left
// alone: no save, not even the quit's, replaces it until it has read.
TEST_F(SettingsFileTest, FileHeldAtStartIsNeverSavedOver) {
    const std::string mine = "{\"adapterIdx\": 3, \"channels\": [{\"captureMonitor\": 2}]}";
    ASSERT_TRUE(WriteBytes(AppDataPath(L"config.json"), mine));
    HANDLE held = CreateFileW(AppDataPath(L"config.json").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    LoadSettings();
    EXPECT_TRUE(g_app.channels.empty());
    EXPECT_TRUE(g_configHealth.unread);
    g_app.channels.push_back(NewChannel());
    SaveSettings();
    SaveUnsavedSettings();
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")), mine);
    EXPECT_EQ(GetFileAttributesW(AppDataPath(L"config.json.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(ReadBytes(AppDataPath(L"debug.log")).find("[WARN] config.json existe mas nao pode ser lido ("),
              std::string::npos);
    std::string text;
    EXPECT_TRUE(ReadConfigFileText(text));
    EXPECT_EQ(text, mine);
}

// Another program holds config.json open while the program saves. A reader
// that shares writing (C runtime streams, the calibration program) does not
// stop the save: the replace is retried and then the file is written in
// place. One that shares only reading stops it, and the new text waits
// whole in config.json.tmp.
TEST_F(SettingsFileTest, SaveWhileAReaderHoldsTheFile) {
    const std::wstring path = AppDataPath(L"config.json");
    const std::wstring temp = AppDataPath(L"config.json.tmp");
    struct Case {
        const char* what;
        DWORD share;
        DWORD holdMs;  // the reader closes after this long (0: after the save)
        bool saved;
    };
    const Case cases[] = {
        {"C runtime stream, held through the save", FILE_SHARE_READ | FILE_SHARE_WRITE, 0, true},
        {"reader that closes within the retries", FILE_SHARE_READ | FILE_SHARE_WRITE, 30, true},
        {"reader that shares only reading", FILE_SHARE_READ, 0, false},
    };
    int adapter = 10;
    for (const Case& c : cases) {
        DeleteFileW(AppDataPath(L"debug.log").c_str());
        g_app.adapterIdx = adapter++;
        Channel ch = NewChannel();
        g_app.channels = {ch};
        SaveSettings();
        const std::string before = ReadBytes(path);
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE) << c.what;
        HANDLE closer = nullptr;
        if (c.holdMs) {
            struct Hold {
                HANDLE file;
                DWORD ms;
            };
            static Hold hold;
            hold = Hold{reader, c.holdMs};
            closer = CreateThread(
                nullptr, 0,
                [](void*) -> DWORD {
                    Sleep(hold.ms);
                    CloseHandle(hold.file);
                    return 0;
                },
                nullptr, 0, nullptr);
        }
        g_app.adapterIdx = adapter++;
        g_app.channels[0].captureMonitor = 3;  // a different length than before
        std::string expected;
        ASSERT_TRUE(BuildSettingsText(expected));
        SaveSettings();
        if (closer) {
            WaitForSingleObject(closer, 5000);
            CloseHandle(closer);
        } else {
            CloseHandle(reader);
        }
        const std::string log = ReadBytes(AppDataPath(L"debug.log"));
        EXPECT_EQ(lastConfigStamp, ConfigFileStamp()) << c.what;
        if (c.saved) {
            EXPECT_EQ(ReadBytes(path), expected) << c.what;
            EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
            EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << c.what << "\n" << log;
        } else {
            EXPECT_EQ(ReadBytes(path), before) << c.what;
            EXPECT_EQ(ReadBytes(temp), expected) << c.what;
            EXPECT_NE(log.find("[ERROR] SaveSettings: falha ao substituir config.json"), std::string::npos) << c.what;
        }
        std::printf("[ %s ] %s\n", c.what, log.empty() ? "(nothing logged)" : log.c_str());
        DeleteFileW(temp.c_str());
    }
}

// Another process saves in a loop; readers in between, and the file left
// after a kill at a random moment, always see a whole settings file.
TEST_F(SettingsFileTest, KillDuringSaveLoopNeverLeavesABrokenFile) {
    const std::wstring helper = FolderOf(ModulePath()) + L"\\save_loop.exe";
    const std::wstring path = AppDataPath(L"config.json");
    const std::wstring countsName = L"Local\\OstrelSaveLoopCounts" + std::to_wstring(GetCurrentProcessId());
    HANDLE countsMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, countsName.c_str());
    ASSERT_NE(countsMap, nullptr);
    auto* counts = static_cast<volatile LONG*>(MapViewOfFile(countsMap, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(counts, nullptr);
    LONG saves = 0, failedSaves = 0;
    auto whole = [](const std::string& bytes) {
        g_app = AppState{};
        return ApplySettingsText(bytes) == SettingsLoadOutcome::Loaded && g_app.channels.size() == 8u;
    };
    int seen = 0;
    for (int round = 0; round < 6; ++round) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        counts[0] = 0;
        counts[1] = 0;
        std::wstring cmd = L"\"" + helper + L"\" " + countsName + L" \"" + AppDataFolder() + L"\"";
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
        saves += counts[0];
        failedSaves += counts[1];
        if (HasFailure()) break;
        const std::string bytes = ReadBytes(path);
        if (!bytes.empty()) EXPECT_TRUE(whole(bytes)) << "after the kill, round " << round;
    }
    EXPECT_GT(seen, 0);
    // The reads above hold the file open without delete sharing, as C runtime
    // streams do; no save may fail because of them.
    std::printf("[ saves ] %ld made, %ld failed, %d reads checked\n", static_cast<long>(saves),
                static_cast<long>(failedSaves), seen);
    EXPECT_GT(saves, 6);
    EXPECT_EQ(failedSaves, 0);
    UnmapViewOfFile(const_cast<LONG*>(counts));
    CloseHandle(countsMap);
}

}  // namespace
