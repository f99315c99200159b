// Stands in for netsh.exe in the phone server's tests: a firewall command
// that takes its time, as netsh does on a slow or locked-down machine. Writes
// its arguments as one line to netsh_standin.txt beside itself, sleeps 3 s,
// and ends with 1 (no rule found), so that the server asks to add one next.
#include <windows.h>

#include <string>

int main() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring log(self, n);
    log = log.substr(0, log.find_last_of(L'\\') + 1) + L"netsh_standin.txt";
    const std::wstring line = std::wstring(GetCommandLineW()) + L"\r\n";
    HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(f);
    }
    Sleep(3000);
    return 1;
}
