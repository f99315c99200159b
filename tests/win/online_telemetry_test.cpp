// Telemetry on Windows: the run marker across starts and stops, the crash
// line written by the filter in a process that really crashes, and the
// batches handed to the post step.
#include <windows.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "online/telemetry_win.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_bodies;
int g_status = 200;
std::vector<std::string> g_logLines;

std::wstring ExeFolder() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    return p.substr(0, p.find_last_of(L'\\'));
}

// Every event posted so far as "type:detail".
std::vector<std::string> PostedEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    for (const std::string& body : g_bodies) {
        const nlohmann::json doc = nlohmann::json::parse(body);
        for (const auto& e : doc["events"]) out.push_back(e["e"].get<std::string>() + ":" + e["d"].get<std::string>());
    }
    return out;
}

bool WaitForEvent(const std::string& prefix) {
    for (int i = 0; i < 300; ++i) {
        for (const std::string& e : PostedEvents())
            if (e.rfind(prefix, 0) == 0) return true;
        Sleep(10);
    }
    return false;
}

// APPDATA points at a fresh folder, so the marker lies in <folder>\OstrelDareda.
class TelemetryRun : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, tmp);
        appData = std::wstring(tmp) + L"telemetry-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(appData.c_str(), nullptr);
        SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        marker = appData + L"\\OstrelDareda\\sessao-aberta.txt";
        DeleteFileW(marker.c_str());
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_bodies.clear();
            g_status = 200;
        }
        SetTelemetryPostStep([](const std::string& body) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_bodies.push_back(body);
            return g_status;
        });
        SetLogSink([](const std::string& line) { g_logLines.push_back(line); }, [] { return LogTime{}; });
    }
    void TearDown() override {
        TelemetryStop();
        DeleteFileW(marker.c_str());
        RemoveDirectoryW((appData + L"\\OstrelDareda").c_str());
        RemoveDirectoryW(appData.c_str());
    }

    // Runs the helper that ends without a clean stop.
    DWORD RunUncleanHelper(const char* mode) {
        std::wstring line = L"\"" + ExeFolder() + L"\\telemetry_exit.exe\" " + Utf8ToWide(mode);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
        DWORD code = 998;
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 997);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }

    std::wstring appData, marker;
};

}  // namespace

TEST_F(TelemetryRun, MarkerWhileRunningGoneAfterACleanStop) {
    EXPECT_EQ(GetSessionMarkerPath(), marker);
    TelemetryStart();
    EXPECT_EQ(testfiles::ReadBytes(marker), "sessao em andamento");
    ASSERT_TRUE(WaitForEvent("app_start:Win "));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const nlohmann::json doc = nlohmann::json::parse(g_bodies.at(0));
        EXPECT_EQ(doc["ver"], "2.0.0.0083");
        EXPECT_EQ(doc["os"], OsVersionString());
        EXPECT_EQ(doc["host"], GetComputerNameString());
    }
    EXPECT_FALSE(GetComputerNameString().empty());
    EXPECT_EQ(OsVersionString().rfind("Win ", 0), 0u);
    LogEvent("calibrador", "aberto");

    TelemetryStop();
    EXPECT_EQ(testfiles::ReadBytes(marker), "");
    EXPECT_EQ(testfiles::lastReadError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    const std::vector<std::string> events = PostedEvents();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], "calibrador:aberto");
    EXPECT_EQ(events.back(), "app_exit:0 min de sessao");
    for (const std::string& e : events) EXPECT_EQ(e.rfind("erro:", 0), std::string::npos) << e;
}

TEST_F(TelemetryRun, AnUncleanExitIsReportedAtTheNextStart) {
    struct Case {
        const char* mode;
        std::string markerText;
    };
    const Case cases[] = {
        {"kill", "sessao em andamento"},
        {"crash", "crash c0000005 ver 2.0.0.0083"},
    };
    // The crash goes to Wine's debugger: no dialog in the test prefix.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const DWORD zero = 0;
        RegSetValueExW(key, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
        RegCloseKey(key);
    }
    for (const Case& c : cases) {
        const DWORD code = RunUncleanHelper(c.mode);
        EXPECT_NE(code, 0u) << c.mode;
        EXPECT_NE(code, 997u) << c.mode << ": the helper did not end";
        EXPECT_EQ(testfiles::ReadBytes(marker), c.markerText) << c.mode;

        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_bodies.clear();
        }
        TelemetryStart();
        EXPECT_EQ(testfiles::ReadBytes(marker), "sessao em andamento") << c.mode << ": replaced for this run";
        ASSERT_TRUE(WaitForEvent("app_start:")) << c.mode;
        const std::vector<std::string> events = PostedEvents();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], "erro:app nao fechou direito na sessao anterior (" + c.markerText + ")") << c.mode;
        TelemetryStop();
        EXPECT_EQ(testfiles::ReadBytes(marker), "");
    }
}

TEST_F(TelemetryRun, CrashFilterWritesTheCodeAndPassesTheCrashOn) {
    TelemetryStart();
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC00000FD;
    EXCEPTION_POINTERS info{&record, nullptr};
    EXPECT_EQ(CrashFilter(&info), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(testfiles::ReadBytes(marker), "crash c00000fd ver 2.0.0.0083");
    EXPECT_EQ(CrashFilter(nullptr), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(testfiles::ReadBytes(marker), "crash 00000000 ver 2.0.0.0083");
}

TEST_F(TelemetryRun, ARefusedBatchIsDroppedAndLoggedOnce) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_status = 400;
    }
    g_logLines.clear();
    TelemetryStart();
    ASSERT_TRUE(WaitForEvent("app_start:"));
    Sleep(50);
    ProjectionTimeTick(false);
    ProjectionTimeTick(false);
    ASSERT_EQ(g_logLines.size(), 1u);
    EXPECT_NE(g_logLines[0].find("Telemetria recusada pelo servidor (HTTP 400): lote descartado"), std::string::npos);
    TelemetryStop();
    // Only the exit event went out at the stop: the refused start was not tried again.
    const std::vector<std::string> events = PostedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back(), "app_exit:0 min de sessao");
}
