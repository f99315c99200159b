// The plug-in tests' folders. UserPluginsUntouched checks that a test
// program leaves the user's own plug-in folder as it found it: where the
// folder is missing (a fresh Wine prefix) it is made with a marker file that
// must still be there at the end; an existing folder (a machine with the
// calibrator installed) is only read, its list of files and sizes.
// CalibratorFolderTest gives each test a plug-in folder of its own in the
// temporary folder, with the calibrator stand-in's bytes and the log caught.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/calibrator_watch_win.h"
#include "online/plugin_win.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/app_data_win.h"
#include "tests/support/files_win.h"

namespace testplugins {

inline std::map<std::wstring, ULONGLONG> FolderListing(const std::wstring& folder) {
    std::map<std::wstring, ULONGLONG> files;
    for (const auto& [name, stamp] : testappdata::Stamps(folder)) files[name] = stamp.size;
    return files;
}

class UserPluginsUntouched : public ::testing::Environment {
public:
    void SetUp() override {
        SetPluginsFolderForTests({});
        folder_ = GetPluginsFolder();
        if (folder_.empty()) return;
        parent_ = folder_.substr(0, folder_.find_last_of(L'\\'));
        if (GetFileAttributesW(folder_.c_str()) == INVALID_FILE_ATTRIBUTES) {
            madeParent_ = CreateDirectoryW(parent_.c_str(), nullptr) != FALSE;
            made_ = CreateDirectoryW(folder_.c_str(), nullptr) != FALSE;
            HANDLE f = CreateFileW(Marker().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
        before_ = FolderListing(folder_);
    }
    void TearDown() override {
        if (folder_.empty()) return;
        EXPECT_EQ(FolderListing(folder_), before_) << "the tests changed the user's own plug-in folder";
        if (made_) {
            DeleteFileW(Marker().c_str());
            RemoveDirectoryW(folder_.c_str());
        }
        if (madeParent_) RemoveDirectoryW(parent_.c_str());
    }

private:
    std::wstring Marker() const { return folder_ + L"\\user-plugins-marker.txt"; }
    std::wstring folder_, parent_;
    bool made_ = false, madeParent_ = false;
    std::map<std::wstring, ULONGLONG> before_;
};

inline std::wstring ExeFolder() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    return p.substr(0, p.find_last_of(L'\\'));
}

// The calibrator stand-in's options, with the test program's own
// application-data folder for the config.json it writes.
inline std::wstring StandinOptions(const std::wstring& options) { return options + L" --appdata " + AppDataFolder(); }
inline void SetStandinOptions(const std::wstring& options) {
    SetEnvironmentVariableW(L"OSTREL_CALIBRATOR_STANDIN", StandinOptions(options).c_str());
}

inline std::vector<std::string> loggedLines;

class CalibratorFolderTest : public ::testing::Test {
protected:
    // `name` and the process id name the plug-in folder in the temporary folder.
    explicit CalibratorFolderTest(const wchar_t* name) : name_(name) {}

    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, tmp);
        SetPluginsFolderForTests(std::wstring(tmp) + name_ + std::to_wstring(GetCurrentProcessId()));
        live = GetPluginsFolder();
        Clean();
        standin = testfiles::ReadBytes(ExeFolder() + L"\\calibrator_standin.exe");
        ASSERT_GT(standin.size(), 1000u);
        SetStandinOptions(L"--write none --no-window --report-tail --exit-after 0");
        loggedLines.clear();
        SetLogSink([](const std::string& line) { loggedLines.push_back(line); }, [] { return LogTime{}; });
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        SetEnvironmentVariableW(L"OSTREL_CALIBRATOR_STANDIN", nullptr);
        Clean();
        SetPluginsFolderForTests({});
    }
    void Clean() {
        for (const std::wstring& folder : {live, live + L".new", live + L".old"})
            WindowsPluginFileSteps().removeFolder(folder);
    }

    // The stand-in with 8 bytes of its own appended, which it reports when it runs.
    std::string Program(const char* tail) const { return standin + tail; }

    static int Logged(const std::string& text) {
        return static_cast<int>(std::count_if(loggedLines.begin(), loggedLines.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    // After a launch: waits for our calibrator to end and returns what it
    // reported ("" when none started).
    std::string WaitAndReport() {
        const HANDLE process = CalibratorProcess();
        if (!process) return "";
        EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
        RealCalibratorWatchSteps().ownProcess();  // the ended process is let go
        return testfiles::ReadBytes(live + L"\\ran-tail.txt");
    }

    std::wstring live;
    std::string standin;

private:
    const wchar_t* name_;
};

}  // namespace testplugins
