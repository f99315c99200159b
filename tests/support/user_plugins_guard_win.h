// Checks that a test program leaves the user's own plug-in folder as it found
// it: the tests install into folders of their own (SetPluginsFolderForTests).
// Where the folder is missing (a fresh Wine prefix) it is made with a marker
// file that must still be there at the end; an existing folder (a machine with
// the calibrator installed) is only read, its list of files and sizes.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "online/plugin_win.h"

namespace testplugins {

inline std::map<std::wstring, ULONGLONG> FolderListing(const std::wstring& folder) {
    std::map<std::wstring, ULONGLONG> files;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return files;
    do {
        files[fd.cFileName] = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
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

}  // namespace testplugins
