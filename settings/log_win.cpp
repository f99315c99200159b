#include <windows.h>

#include "settings/log.h"
#include "settings/paths.h"

namespace {
LogTime LocalClock() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LogTime{st.wHour, st.wMinute, st.wSecond};
}

// Opened, written, flushed and closed for every line; shared with readers.
void AppendToDebugLog(const std::string& line) {
    const std::wstring path = AppDataPath(L"debug.log");
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string bytes = line;
    bytes += "\r\n";
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    FlushFileBuffers(f);
    CloseHandle(f);
}
}  // namespace

void UseFileLog() { SetLogSink(AppendToDebugLog, LocalClock); }
