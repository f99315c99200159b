// Shared pieces of the capture and output-window tests: the coloured helper
// window in its own process, and Wine detection.
#pragma once

#include <windows.h>

#include <string>

namespace capwin {

inline bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A solid window of another process (tests/win/helpers/capwin_colour.cpp).
struct ColourWindow {
    PROCESS_INFORMATION pi{};
    HWND hwnd = nullptr;

    bool Start(int x, int y, int w, int h, unsigned rgb, bool topmost) {
        static int serial = 0;
        const std::wstring event = L"OstrelCapwinReady" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                   std::to_wstring(++serial);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        wchar_t colour[16];
        swprintf(colour, 16, L"%06X", rgb);
        std::wstring cmd = L"capwin_colour.exe " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" " +
                           std::to_wstring(w) + L" " + std::to_wstring(h) + L" " + colour + L" " +
                           (topmost ? L"1 " : L"0 ") + event;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        const bool started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        const bool ok = started && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
        CloseHandle(ready);
        if (!ok) return false;
        // The window is found by its title, the colour text.
        for (int i = 0; i < 100 && !hwnd; ++i) {
            HWND w2 = nullptr;
            while ((w2 = FindWindowExW(nullptr, w2, L"OstrelCapwinColour", colour)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w2, &pid);
                if (pid == pi.dwProcessId) hwnd = w2;
            }
            if (!hwnd) Sleep(20);
        }
        return hwnd != nullptr;
    }
    void Stop() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        pi = PROCESS_INFORMATION{};
        hwnd = nullptr;
    }
    ~ColourWindow() { Stop(); }
};

}  // namespace capwin
