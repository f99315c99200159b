// A calibration program of our own for the tests: a window of class
// "OstrelCalibrator" that rewrites config.json as the real one would after
// measuring. Options come from the command line or, when it has none (the
// program starts it with its path only), from OSTREL_CALIBRATOR_STANDIN:
//   --write valid|half|garbage|none   what it writes at start (valid)
//   --corner X,Y         the first channel's top-left corner in the new file
//   --finish-after MS    half: the rest of the file follows after MS
//   --exit-after MS      ends after MS (else it waits for WM_CLOSE)
//   --no-window          writes without a window (another program, not a calibrator)
//   --report-tail        writes the last 8 bytes of its own file to ran-tail.txt
//                        beside itself (tells which copy ran)
//   --exit-code N        the process's exit code (0)
//   --appdata FOLDER     the application-data folder to write in (the tests'
//                        own); the rest of the line, as folders hold blanks
// The new file is the current one with the first channel's corner moved.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settings/paths.h"
#include "settings/records.h"
#include "settings/settings_text.h"

namespace {

struct Options {
    std::string write = "valid";
    float x = -0.5f, y = 0.5f;
    DWORD finishAfter = 0;
    DWORD exitAfter = INFINITE;
    bool window = true;
    bool reportTail = false;
    unsigned exitCode = 0;
    std::string appData;
};

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    for (char c : text) {
        if (c == ' ') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

Options ReadOptions(const std::vector<std::string>& words) {
    Options o;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
        if (w == "--write") o.write = next, ++i;
        else if (w == "--corner") {
            o.x = std::strtof(next.c_str(), nullptr);
            const size_t comma = next.find(',');
            if (comma != std::string::npos) o.y = std::strtof(next.c_str() + comma + 1, nullptr);
            ++i;
        } else if (w == "--finish-after") o.finishAfter = std::strtoul(next.c_str(), nullptr, 10), ++i;
        else if (w == "--exit-after") o.exitAfter = std::strtoul(next.c_str(), nullptr, 10), ++i;
        else if (w == "--no-window") o.window = false;
        else if (w == "--report-tail") o.reportTail = true;
        else if (w == "--exit-code") o.exitCode = std::strtoul(next.c_str(), nullptr, 10), ++i;
        else if (w == "--appdata") {
            for (++i; i < words.size(); ++i) o.appData += (o.appData.empty() ? "" : " ") + words[i];
        }
    }
    return o;
}

std::string ReadFileText(const std::wstring& path) {
    std::string text;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return text;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    return text;
}

std::string NewSettings(const Options& o, const std::wstring& path) {
    ApplySettingsText(ReadFileText(path));
    if (g_app.channels.empty()) g_app.channels.push_back(NewChannel());
    g_app.channels[0].corners[0].x = o.x;
    g_app.channels[0].corners[0].y = o.y;
    std::string text;
    BuildSettingsText(text);
    return text;
}

// Written in place, as a program that knows nothing of our atomic saves would.
void WriteSettings(const Options& o, const std::wstring& path) {
    if (o.write == "none") return;
    const std::string text = o.write == "garbage" ? std::string("{\"channels\": [{\"corners\": [garbage")
                                                  : NewSettings(o, path);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const size_t first = o.write == "half" ? text.size() / 2 : text.size();
    DWORD n = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(first), &n, nullptr);
    FlushFileBuffers(f);
    if (first < text.size()) {
        Sleep(o.finishAfter);
        WriteFile(f, text.data() + first, static_cast<DWORD>(text.size() - first), &n, nullptr);
    }
    CloseHandle(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        char buf[1024];
        const DWORD n = GetEnvironmentVariableA("OSTREL_CALIBRATOR_STANDIN", buf, sizeof buf);
        if (n > 0 && n < sizeof buf) words = Words(buf);
    }
    const Options o = ReadOptions(words);
    if (!o.appData.empty()) {
        // The words come in the ANSI code page, from the command line or the environment.
        std::wstring folder(o.appData.size(), L'\0');
        folder.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, o.appData.data(),
                                                              static_cast<int>(o.appData.size()), folder.data(),
                                                              static_cast<int>(folder.size()))));
        SetAppDataFolderForTests(folder);
    }
    const ULONGLONG start = GetTickCount64();
    if (o.reportTail) {
        wchar_t self[MAX_PATH];
        const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
        const std::string bytes = ReadFileText(path);
        const std::wstring out = path.substr(0, path.find_last_of(L'\\')) + L"\\ran-tail.txt";
        HANDLE f = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        if (f != INVALID_HANDLE_VALUE && bytes.size() >= 8) WriteFile(f, bytes.data() + bytes.size() - 8, 8, &n, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }

    HWND window = nullptr;
    if (o.window) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OstrelCalibrator";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        RegisterClassW(&wc);
        // Small, in a corner of monitor 0 that the tests do not look at.
        window = CreateWindowExW(0, wc.lpszClassName, L"Calibrator stand-in", WS_POPUP | WS_VISIBLE, 1880, 1040, 40,
                                 40, nullptr, nullptr, wc.hInstance, nullptr);
    }
    WriteSettings(o, AppDataPath(L"config.json"));

    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return static_cast<int>(o.exitCode);
            DispatchMessageW(&msg);
        }
        if (window && !IsWindow(window)) return static_cast<int>(o.exitCode);
        if (o.exitAfter != INFINITE && GetTickCount64() - start >= o.exitAfter) break;
        Sleep(10);
    }
    if (window) DestroyWindow(window);
    return static_cast<int>(o.exitCode);
}
