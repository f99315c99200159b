// Helpers of the end-to-end tests: the real OstrelDareda.exe started beside
// the test executable, waiting for its control window, and the X server's
// own pointer and keyboard (xdotool) when the tests run under Wine.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/shell_win.h"
#include "tests/support/files_win.h"

namespace testprogram {

inline std::wstring ExePath() { return FolderOf(ModulePath()) + L"\\OstrelDareda.exe"; }

template <typename Pred>
bool WaitFor(Pred pred, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        if (pred()) return true;
        Sleep(50);
    }
    return pred();
}

// One started process of the program; ended by force when the test did not end it.
struct Program {
    PROCESS_INFORMATION pi{};

    explicit Program(const std::wstring& args = L"") {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + ExePath() + L"\"" + (args.empty() ? L"" : L" " + args);
        const std::wstring folder = FolderOf(ExePath());
        if (!CreateProcessW(ExePath().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                            &pi))
            pi = {};
    }
    ~Program() {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool Started() const { return pi.hProcess != nullptr; }
    DWORD WaitExit(DWORD ms) const {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

inline HWND ControlWindow() { return FindWindowW(kControlClass, nullptr); }

// The first instance's control window; the old-Windows warning, if it comes,
// is answered as an operator would (and noted in *warned).
inline HWND StartFirst(Program& p, bool* warned = nullptr) {
    if (!p.Started()) return nullptr;
    WaitFor([warned] {
        if (HWND box = FindWindowW(L"#32770", L"Ostrel Dareda - Compatibilidade")) {
            if (warned) *warned = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        return ControlWindow() != nullptr;
    }, 20000);
    return ControlWindow();
}

inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Runs a Unix command line (through /bin/sh, in the working folder) on the
// host the Wine session runs on and returns its exit code (-1 when it did not
// end within 5 s). Wine starts Unix programs but hands back no usable process
// handle, so the command leaves its exit code in a file of the working folder.
inline int UnixCommand(const std::string& command) {
    const wchar_t* done = L"xdotool.rc";
    DeleteFileW(done);
    std::string line = "/bin/sh -c \"" + command + " >/dev/null 2>&1; echo $? > xdotool.rc.tmp; mv xdotool.rc.tmp xdotool.rc\"";
    std::wstring cmd(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    int rc = -1;
    WaitFor([&] {
        const std::string text = testfiles::ReadBytes(done);
        if (text.empty()) return false;
        rc = std::atoi(text.c_str());
        return true;
    }, 5000);
    DeleteFileW(done);
    return rc;
}

// `xdotool ARGS` on the X server the Wine session draws on.
inline int XdoTool(const std::string& args) { return UnixCommand("xdotool " + args); }

// The X server's picture of a screen rectangle, as results/NAME.png (ImageMagick).
inline bool SaveScreenshot(const std::string& name, const RECT& r) {
    const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                 std::to_string(r.left) + "+" + std::to_string(r.top);
    return UnixCommand("import -window root -crop " + geometry + " +repage results/" + name + ".png") == 0;
}

}  // namespace testprogram
