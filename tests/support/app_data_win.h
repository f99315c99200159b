// The application-data folder of the Windows tests. Each test program works in
// a folder of its own in the temporary folder (removed at its end), never in
// the user's, which holds the operator's saved mapping. UserAppDataUntouched
// checks that: the user's folder must end the program with the same files,
// sizes and write times it had. Where the folder is missing (a fresh Wine
// prefix) it is made with stand-ins for the user's files under the names the
// program uses, so that a test that overwrites or deletes one is caught there
// too; they are removed at the end.
// UserFolderSetAside is for the few tests that start the real program, which
// has no such seam: for its run the user's folder is moved aside whole (names,
// contents and times kept) and put back after, what the program wrote dropped.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "online/plugin_win.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"

namespace testappdata {

struct FileStamp {
    ULONGLONG size = 0;
    ULONGLONG written = 0;
    bool operator==(const FileStamp&) const = default;
};

// Every entry of the folder (files and subfolders) with its size and last write.
inline std::map<std::wstring, FileStamp> Stamps(const std::wstring& folder) {
    std::map<std::wstring, FileStamp> entries;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;  // their times follow their neighbours
        entries[name] = {(static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                         (static_cast<ULONGLONG>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                             fd.ftLastWriteTime.dwLowDateTime};
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return entries;
}

// What changed between two listings, one name a line, for the failure message.
inline std::string Changes(const std::map<std::wstring, FileStamp>& before,
                           const std::map<std::wstring, FileStamp>& after) {
    std::string text;
    for (const auto& [name, stamp] : before) {
        const auto now = after.find(name);
        if (now == after.end()) text += "  removed " + WideToUtf8(name) + "\n";
        else if (!(now->second == stamp)) text += "  changed " + WideToUtf8(name) + "\n";
    }
    for (const auto& [name, stamp] : after)
        if (!before.count(name)) text += "  added " + WideToUtf8(name) + "\n";
    return text;
}

// The files of the user's that the tests would reach for.
inline const std::vector<std::wstring>& UserFileNames() {
    static const std::vector<std::wstring> names = {L"config.json", L"debug.log", L"remote-code.txt",
                                                    L"emergencia.json", L"relaunch.txt"};
    return names;
}

class UserAppDataUntouched : public ::testing::Environment {
public:
    void SetUp() override {
        SetAppDataFolderForTests({});
        user_ = AppDataFolder();
        if (GetFileAttributesW(user_.c_str()) == INVALID_FILE_ATTRIBUTES &&
            CreateDirectoryW(user_.c_str(), nullptr)) {
            made_ = true;
            for (const std::wstring& name : UserFileNames())
                testfiles::WriteBytes(user_ + L"\\" + name, "the user's own " + WideToUtf8(name) + "\r\n");
        }
        before_ = Stamps(user_);
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        own_ = std::wstring(temp) + L"ostrel-appdata-" + std::to_wstring(GetCurrentProcessId());
        WindowsPluginFileSteps().removeFolder(own_);  // a dead program's of the same id
        CreateDirectoryW(own_.c_str(), nullptr);
        SetAppDataFolderForTests(own_ + L"\\OstrelDareda");
    }
    void TearDown() override {
        const std::map<std::wstring, FileStamp> after = Stamps(user_);
        EXPECT_TRUE(after == before_) << "the tests changed the user's own application-data folder "
                                      << WideToUtf8(user_) << ":\n"
                                      << Changes(before_, after);
        // The tests' folder stays named but gone: a late log line finds no
        // folder to write into rather than the user's.
        WindowsPluginFileSteps().removeFolder(own_);
        if (made_) {
            for (const std::wstring& name : UserFileNames()) DeleteFileW((user_ + L"\\" + name).c_str());
            RemoveDirectoryW(user_.c_str());
        }
    }

private:
    std::wstring user_, own_;
    bool made_ = false;
    std::map<std::wstring, FileStamp> before_;
};

// The user's folder, for what the real program wrote while it was set aside.
inline std::wstring UserFolder() {
    const std::wstring own = AppDataFolder();
    SetAppDataFolderForTests({});
    const std::wstring user = AppDataFolder();
    SetAppDataFolderForTests(own);
    return user;
}

class UserFolderSetAside {
public:
    UserFolderSetAside()
        : user_(UserFolder()), aside_(user_ + L".tests-aside-" + std::to_wstring(GetCurrentProcessId())) {
        existed_ = GetFileAttributesW(user_.c_str()) != INVALID_FILE_ATTRIBUTES;
        moved_ = existed_ && MoveFileW(user_.c_str(), aside_.c_str()) != FALSE;
    }
    ~UserFolderSetAside() {
        // A folder that could not be moved is the user's own: left alone.
        if (existed_ && !moved_) return;
        WindowsPluginFileSteps().removeFolder(user_);
        if (moved_) MoveFileW(aside_.c_str(), user_.c_str());
    }
    UserFolderSetAside(const UserFolderSetAside&) = delete;
    UserFolderSetAside& operator=(const UserFolderSetAside&) = delete;
    std::wstring Path(const std::wstring& name) const { return user_ + L"\\" + name; }

private:
    std::wstring user_, aside_;
    bool existed_ = false, moved_ = false;
};

}  // namespace testappdata
