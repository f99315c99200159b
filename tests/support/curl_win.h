// The host's curl, started from a Windows test under Wine, for requests to
// the program's own server on 127.0.0.1. Every run is bounded in time.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testcurl {

inline std::string ReadText(const std::wstring& path) {
    std::string out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(f);
    return out;
}

struct CurlResult {
    bool finished = false;
    int status = 0;
    double seconds = 0;
    std::string body;
};

// The host's curl. Wine starts a Linux program but hands back no process to
// wait on, so a shell writes curl's outcome to a file that appears, whole,
// when curl has ended.
class HostCurl {
public:
    HostCurl() {
        // A folder no other run uses: Wine's process ids repeat across the
        // prefixes that run side by side on one machine.
        const std::string stem = "ostrel-remote-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64());
        for (int i = 0; i < 100; ++i) {
            const std::string name = stem + "-" + std::to_string(i);
            unixDir_ = "/tmp/" + name;
            winDir_ = L"Z:\\tmp\\" + std::wstring(name.begin(), name.end());
            if (CreateDirectoryW(winDir_.c_str(), nullptr)) break;
        }
    }
    ~HostCurl() {
        for (const std::wstring& f : files_) DeleteFileW(f.c_str());
        RemoveDirectoryW(winDir_.c_str());
    }

    // Starts curl with the given arguments (constants of this test only).
    void Start(const std::string& tag, const std::string& arguments) {
        const std::string base = unixDir_ + "/" + tag;
        const std::string shell = "/usr/bin/curl -s -m 6 -o " + base + ".body -w '%{http_code} %{time_total}' " +
                                  arguments + " > " + base + ".tmp; /bin/mv " + base + ".tmp " + base + ".out";
        // One argument for the shell: its own double quotes escaped as the
        // Windows command line wants them.
        std::wstring commandLine = L"/bin/sh -c \"";
        for (const char c : shell) {
            if (c == '"') commandLine += L'\\';
            commandLine += static_cast<wchar_t>(c);
        }
        commandLine += L"\"";
        for (const char* ext : {".body", ".tmp", ".out"}) {
            const std::string e = ext;
            files_.push_back(winDir_ + L"\\" + std::wstring(tag.begin(), tag.end()) + std::wstring(e.begin(), e.end()));
            DeleteFileW(files_.back().c_str());
        }
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &si, &pi))
            << GetLastError();
        if (pi.hThread) CloseHandle(pi.hThread);
        if (pi.hProcess) CloseHandle(pi.hProcess);
    }

    CurlResult Wait(const std::string& tag, DWORD ms = 10000) {
        CurlResult r;
        const std::wstring w(tag.begin(), tag.end());
        const std::wstring out = winDir_ + L"\\" + w + L".out";
        for (ULONGLONG end = GetTickCount64() + ms; GetTickCount64() < end; Sleep(20)) {
            if (GetFileAttributesW(out.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            const std::string text = ReadText(out);
            r.finished = std::sscanf(text.c_str(), "%d %lf", &r.status, &r.seconds) == 2;
            r.body = ReadText(winDir_ + L"\\" + w + L".body");
            break;
        }
        return r;
    }

    CurlResult Run(const std::string& tag, const std::string& arguments) {
        Start(tag, arguments);
        return Wait(tag);
    }

private:
    std::string unixDir_;
    std::wstring winDir_;
    std::vector<std::wstring> files_;
};

}  // namespace testcurl
