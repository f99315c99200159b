// Windows side of the telemetry: the run marker, the crash filter, the
// system's version and computer name, and the process-wide queue.
#include "online/telemetry_win.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "online/telemetry.h"
#include "settings/log.h"
#include "settings/paths.h"

namespace {

// Never destroyed: a sender that Stop left in a post that would not end
// still finds it while the process tears its statics down.
Telemetry& g_telemetry = *new Telemetry([] { return static_cast<int64_t>(std::time(nullptr)); });
std::mutex g_postMutex;  // guards g_post and g_abort only
std::function<int(const std::string&)> g_post = [](const std::string&) { return 200; };
std::function<void()> g_abort;
ProjectionTimer g_projection;  // main thread

// Filled at start so that the crash filter neither allocates nor formats paths.
wchar_t g_markerPath[MAX_PATH + 32] = {};
char g_crashLine[kCrashLineSize] = {};

void WriteMarker(const wchar_t* path, const char* text, DWORD size) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, text, size, &written, nullptr);
    CloseHandle(f);
}

}  // namespace

void SetTelemetryPostStep(std::function<int(const std::string& body)> post, std::function<void()> abort) {
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_post = std::move(post);
    g_abort = std::move(abort);
}

std::wstring GetSessionMarkerPath() {
    wchar_t buf[260];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, 260);
    // n is the needed size when the value does not fit: 260 characters or more.
    const std::wstring value = n > 0 && n < 260 ? std::wstring(buf, n) : (n >= 260 ? std::wstring(260, L'x') : L"");
    const std::wstring folder = SessionMarkerFolder(value);
    if (folder != L".") CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + Utf8ToWide(kSessionMarkerName);
}

std::string OsVersionString() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    unsigned long major = 0, minor = 0, build = 0;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    if (fn) {
        OSVERSIONINFOW info{};
        static_assert(sizeof(OSVERSIONINFOW) == 276, "the version record the call expects");
        info.dwOSVersionInfoSize = sizeof info;
        if (fn(&info) == 0) {
            major = info.dwMajorVersion;
            minor = info.dwMinorVersion;
            build = info.dwBuildNumber;
        }
    }
    return "Win " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

std::string GetComputerNameString() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return WideToUtf8(std::wstring(name, size));
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    const size_t n = FormatCrashLine(g_crashLine, code);
    if (g_markerPath[0]) WriteMarker(g_markerPath, g_crashLine, static_cast<DWORD>(n));
    return EXCEPTION_CONTINUE_SEARCH;
}

void TelemetryStart() {
    TelemetrySteps steps;
    {
        std::lock_guard<std::mutex> lock(g_postMutex);
        steps.post = g_post;
        steps.abort = g_abort;
    }
    steps.os = OsVersionString();
    steps.host = GetComputerNameString();
    if (!g_telemetry.MarkRunning(steps)) return;

    const std::wstring marker = GetSessionMarkerPath();
    HANDLE f = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        char buf[127];
        DWORD got = 0;
        if (!ReadFile(f, buf, sizeof buf, &got, nullptr)) got = 0;
        CloseHandle(f);
        g_telemetry.LogEvent("erro", UncleanExitDetail(std::string(buf, got)));
    }
    WriteMarker(marker.c_str(), kSessionMarkerRunning, static_cast<DWORD>(std::strlen(kSessionMarkerRunning)));
    if (marker.size() < sizeof g_markerPath / sizeof g_markerPath[0]) {
        marker.copy(g_markerPath, marker.size());
        g_markerPath[marker.size()] = L'\0';
    }
    SetUnhandledExceptionFilter(CrashFilter);
    g_telemetry.LogEvent("app_start", steps.os);
    g_telemetry.StartSender();
}

void TelemetryStop() {
    if (!g_telemetry.Running()) return;
    DeleteFileW(GetSessionMarkerPath().c_str());
    g_telemetry.Stop();
}

void LogEvent(const std::string& type, const std::string& detail) { g_telemetry.LogEvent(type, detail); }

void ProjectionTimeTick(bool projecting) {
    if (g_projection.Tick(GetTickCount64(), projecting)) LogEvent("culto", "35+ min de projecao nesta sessao");
    if (const int status = g_telemetry.TakeRefusal())
        Log("WARN", "Telemetria recusada pelo servidor (HTTP " + std::to_string(status) + "): lote descartado");
}
