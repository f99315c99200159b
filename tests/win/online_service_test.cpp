// The updater and the server notice against a local HTTPS stand-in for the
// maker's service (tests/support/with_service_standin.sh starts it and signs
// the installers). The test's CA is added to the prefix's ROOT store here, so
// the platform's own certificate validation is what lets the requests through.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/authenticode_win.h"
#include "online/https_client_win.h"
#include "online/notice_win.h"
#include "online/online_wiring_win.h"
#include "online/plugin_win.h"
#include "online/telemetry.h"
#include "online/service_host.h"
#include "online/update_rules.h"
#include "online/update_win.h"
#include "app/shell_win.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/app_data_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"
#include "tests/support/service_standin_win.h"

namespace {

using testservice::Env;
using testservice::Port;
using testservice::Serve;
using testservice::Served;
using testservice::Unserve;

const char* kHost = "localhost";

std::string BaseUrl() { return "https://" + std::string(kHost) + ":" + std::to_string(Port()); }

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

using testservice::AddTestCaToRoot;

// The shell and the process end of the installation, recorded.
struct InstallRecord {
    std::mutex m;
    int shellCalls = 0;
    std::wstring verb, file, params;
    bool dirNull = false;
    int show = -1;
    bool writableWhileHeld = true;
    int endCalls = 0;
    UINT endCode = 99;
    INT_PTR shellResult = 42;
    std::vector<std::pair<std::string, std::string>> events;
} g_install;

HINSTANCE WINAPI FakeShell(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
    std::lock_guard<std::mutex> lock(g_install.m);
    ++g_install.shellCalls;
    g_install.verb = verb ? verb : L"";
    g_install.file = file ? file : L"";
    g_install.params = params ? params : L"";
    g_install.dirNull = dir == nullptr;
    g_install.show = show;
    // Another program of the same user must not be able to swap the file
    // between the check and the start.
    HANDLE w = CreateFileW(g_install.file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    g_install.writableWhileHeld = w != INVALID_HANDLE_VALUE;
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    return reinterpret_cast<HINSTANCE>(g_install.shellResult);
}

void FakeEnd(UINT code) {
    std::lock_guard<std::mutex> lock(g_install.m);
    ++g_install.endCalls;
    g_install.endCode = code;
}

void FakeEvent(const std::string& type, const std::string& detail) {
    std::lock_guard<std::mutex> lock(g_install.m);
    g_install.events.emplace_back(type, detail);
}

void ResetInstallRecord(INT_PTR shellResult = 42) {
    std::lock_guard<std::mutex> lock(g_install.m);
    g_install.shellCalls = 0;
    g_install.endCalls = 0;
    g_install.endCode = 99;
    g_install.shellResult = shellResult;
    g_install.writableWhileHeld = true;
    g_install.events.clear();
}

int ShellCalls() {
    std::lock_guard<std::mutex> lock(g_install.m);
    return g_install.shellCalls;
}

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring p = buffer;
    if (p.back() != L'\\') p += L'\\';
    return p;
}

std::wstring InstallerPath() { return TempFolder() + L"OstrelDareda_Setup.exe"; }

// The installers' own folders left in the temporary folder.
int InstallerFolders() {
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW((TempFolder() + L"OstrelDareda-*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ++n;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
}

void RemoveInstallerFolders() {
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW((TempFolder() + L"OstrelDareda-*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring folder = TempFolder() + found.cFileName;
        DeleteFileW((folder + L"\\OstrelDareda_Setup.exe").c_str());
        RemoveDirectoryW(folder.c_str());
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

class OnlineService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(Port(), 0) << "run through tests/support/with_service_standin.sh";
        ASSERT_TRUE(AddTestCaToRoot());
        // The stand-in's installers are signed by the test CA's publisher.
        ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_INSTALLER_SIGNER", L"Ostrel Test Publisher"));
        SetServiceHost(kHost, Port());
        CreateDirectoryW(Served("licence").c_str(), nullptr);
        CreateDirectoryW(Served("ostrelDareda").c_str(), nullptr);
        g_updateSeams.shellExecute = FakeShell;
        g_updateSeams.endProcess = FakeEnd;
        g_updateSeams.queueEvent = FakeEvent;
        g_noticeSeams.shellExecute = FakeShell;
    }
    void SetUp() override {
        for (const char* s : {".status", ".delay", ".nolength"}) Unserve(std::string("ostrelDareda/version-2.json") + s);
        RemoveInstallerFolders();
    }
    static void ServeVersion(const std::string& body) { Serve("ostrelDareda/version-2.json", body); }
    static int ManualCheck(int ms = 15000) {
        StartUpdateCheck(true);
        WaitFor([] { return GetUpdateState() != kUpdateChecking; }, ms);
        return GetUpdateState();
    }
    static void WaitForJobEnd() {
        WaitFor([] { return IsDownloading(); }, 2000);
        ASSERT_TRUE(WaitFor([] { return !IsDownloading(); }, 30000));
    }
};

TEST_F(OnlineService, ManualCheckOutcomes) {
    ServeVersion(R"({"version":"2.0.0","url":"https://example.invalid/x.exe"})");
    EXPECT_EQ(ManualCheck(), kUpdateUpToDate);

    for (const char* status : {"404", "500"}) {
        // A status other than 200 is an error even when the body reads as a document.
        Serve("ostrelDareda/version-2.json.status", status);
        EXPECT_EQ(ManualCheck(), kUpdateError) << status;
    }
    Unserve("ostrelDareda/version-2.json.status");
    Unserve("ostrelDareda/version-2.json");
    EXPECT_EQ(ManualCheck(), kUpdateError) << "404 page of a missing file";

    // A body past 64 KiB is refused, with or without a Content-Length.
    ServeVersion(R"({"version":"2.0.0","pad":")" + std::string(70000, 'a') + "\"}");
    EXPECT_EQ(ManualCheck(), kUpdateError);
    Serve("ostrelDareda/version-2.json.nolength", "1");
    EXPECT_EQ(ManualCheck(), kUpdateError);
    Unserve("ostrelDareda/version-2.json.nolength");

    ServeVersion(R"({"version":"9.0.0","emergencia":"yes"})");
    EXPECT_EQ(ManualCheck(), kUpdateError);
    EXPECT_FALSE(IsUpdateAvailable());
}

TEST_F(OnlineService, SlowServerTimesOut) {
    // Served after 8 s the document would end the check UpToDate; the 5 s
    // time-out makes it an error first.
    ServeVersion(R"({"version":"2.0.0"})");
    Serve("ostrelDareda/version-2.json.delay", "8");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ManualCheck(20000), kUpdateError);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 4.0);
    EXPECT_LT(seconds, 7.5);
}

TEST_F(OnlineService, ClientRefusesErrorPagesAndOversizedBodies) {
    HttpsRequestSpec spec;
    spec.host = Utf8ToWide(kHost);
    spec.port = Port();
    spec.path = L"/no/such/file.json";
    HttpsResult r = HttpsFetchText(spec);
    EXPECT_EQ(r.step, HttpsStep::Status);
    EXPECT_EQ(r.status, 404u);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(HttpsGetString(spec.host, spec.path, Port()), "");
    std::string detail;
    EXPECT_EQ(HttpsGetStringW(spec.host, spec.path, detail, Port()), "");
    EXPECT_EQ(detail, "status:404");

    Serve("big.json", std::string(kMaxDocumentBytes + 1, ' '));
    spec.path = L"/big.json";
    EXPECT_EQ(HttpsFetchText(spec).step, HttpsStep::TooLarge);
    Serve("big.json.nolength", "1");
    EXPECT_EQ(HttpsFetchText(spec).step, HttpsStep::TooLarge);
    Serve("fits.json", std::string(kMaxDocumentBytes, ' '));
    spec.path = L"/fits.json";
    r = HttpsFetchText(spec);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.body.size(), kMaxDocumentBytes);
}

TEST_F(OnlineService, AutomaticCheckOnlyRaisesTheFlag) {
    ResetInstallRecord();
    const int before = GetUpdateState();
    ServeVersion(R"({"version":"2.1.0","url":")" + BaseUrl() + R"(/files/trusted.exe"})");
    StartUpdateCheck(false);
    ASSERT_TRUE(WaitFor([] { return IsUpdateAvailable(); }, 10000));
    EXPECT_EQ(GetLatestVersion(), "2.1.0");
    EXPECT_EQ(GetUpdateUrl(), BaseUrl() + "/files/trusted.exe");
    Sleep(300);
    EXPECT_EQ(GetUpdateState(), before);
    EXPECT_FALSE(IsDownloading());
    EXPECT_EQ(ShellCalls(), 0);
}

TEST_F(OnlineService, DownloadWithProgress) {
    const std::string served = testfiles::ReadBytes(Served("files/trusted.exe"));
    ASSERT_GT(served.size(), 3u * 8192u);
    HttpsRequestSpec spec;
    spec.host = Utf8ToWide(kHost);
    spec.port = Port();
    spec.path = L"/files/trusted.exe";
    std::vector<uint64_t> counts;
    uint64_t seenLength = 0;
    const std::wstring file = InstallerPath() + L".part";
    HttpsResult r = HttpsDownloadToFile(spec, file, [&](uint64_t count, uint64_t length) {
        counts.push_back(count);
        seenLength = length;
    });
    ASSERT_TRUE(r.ok());
    ASSERT_GE(counts.size(), 3u);
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]);
    EXPECT_EQ(counts.back(), served.size());
    EXPECT_EQ(seenLength, served.size());
    EXPECT_EQ(testfiles::ReadBytes(file), served);

    // The updater's wrapper: status texts and progress.
    ASSERT_TRUE(HttpDownloadToFile(BaseUrl() + "/files/trusted.exe", file));
    EXPECT_EQ(GetUpdateStatusText(), "Baixando atualizacao (100%)...");
    EXPECT_FLOAT_EQ(GetUpdateProgress(), 1.0f);
    Serve("files/trusted.exe.nolength", "1");
    ASSERT_TRUE(HttpDownloadToFile(BaseUrl() + "/files/trusted.exe", file));
    Unserve("files/trusted.exe.nolength");
    EXPECT_EQ(GetUpdateStatusText(), "Baixando atualizacao...");
    EXPECT_FLOAT_EQ(GetUpdateProgress(), 0.5f);
    EXPECT_EQ(testfiles::ReadBytes(file), served);

    EXPECT_FALSE(HttpDownloadToFile(BaseUrl() + "/files/missing.exe", file));
    EXPECT_EQ(GetUpdateStatusText(), "Erro HTTP: 404");
    EXPECT_FLOAT_EQ(GetUpdateProgress(), 0.0f);
    for (const std::string bad : {"https://" + std::string(kHost) + ":99999/x.exe",
                                  "https://" + std::string(kHost) + ":/x.exe", "ftp://" + std::string(kHost) + "/x"}) {
        SetUpdateStatus("", 1.0f);
        EXPECT_FALSE(HttpDownloadToFile(bad, file)) << bad;
        EXPECT_EQ(GetUpdateStatusText(), "Erro: URL de download invalida") << bad;
        EXPECT_FLOAT_EQ(GetUpdateProgress(), 0.0f);
    }
    DeleteFileW(file.c_str());
}

TEST_F(OnlineService, SignatureVerdicts) {
    EXPECT_EQ(CheckInstallerSignature(Served("files/unsigned.exe")), SignatureVerdict::NoSignature);
    EXPECT_EQ(CheckInstallerSignature(Served("files/altered.exe")), SignatureVerdict::BadSignature);
    EXPECT_EQ(CheckInstallerSignature(Served("files/selfsigned.exe")), SignatureVerdict::UntrustedChain);
    EXPECT_EQ(CheckInstallerSignature(Served("files/trusted.exe")), SignatureVerdict::Trusted);
    // Signed through a trusted CA, but not by the expected publisher.
    EXPECT_EQ(CheckInstallerSignature(Served("files/otherpublisher.exe")), SignatureVerdict::OtherPublisher);
    ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_INSTALLER_SIGNER", nullptr));
    EXPECT_EQ(CheckInstallerSignature(Served("files/trusted.exe")), SignatureVerdict::OtherPublisher)
        << "without the setting only the maker is accepted";
    ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_INSTALLER_SIGNER", L"Ostrel Test Publisher"));
}

// A manual check that finds a newer version downloads, verifies and runs the
// installer at once, then ends the process.
TEST_F(OnlineService, ManualCheckInstallsATrustedInstaller) {
    ResetInstallRecord();
    ServeVersion(R"({"version":"2.3.0","url":")" + BaseUrl() + R"(/files/trusted.exe"})");
    EXPECT_EQ(ManualCheck(), kUpdateDownloading);
    ASSERT_TRUE(WaitFor([] { return ShellCalls() > 0; }, 30000));
    WaitForJobEnd();
    std::lock_guard<std::mutex> lock(g_install.m);
    EXPECT_EQ(g_install.shellCalls, 1);
    EXPECT_EQ(g_install.verb, L"open");
    // In a folder of its own under the temporary folder, never at a fixed name.
    const std::wstring prefix = TempFolder() + L"OstrelDareda-";
    EXPECT_EQ(g_install.file.rfind(prefix, 0), 0u);
    EXPECT_GT(g_install.file.size(), prefix.size() + 16 + std::wstring(L"\\OstrelDareda_Setup.exe").size());
    EXPECT_EQ(g_install.file.substr(g_install.file.size() - 23), L"\\OstrelDareda_Setup.exe");
    EXPECT_FALSE(g_install.writableWhileHeld) << "held against writers until it has started";
    EXPECT_EQ(g_install.params, L"/SILENT /CLOSEAPPLICATIONS");
    EXPECT_TRUE(g_install.dirNull);
    EXPECT_EQ(g_install.show, SW_SHOWNORMAL);
    EXPECT_EQ(g_install.endCalls, 1);
    EXPECT_EQ(g_install.endCode, 0u);
    EXPECT_EQ(GetUpdateStatusText(), "Instalando atualizacao...");
    EXPECT_TRUE(g_install.events.empty());
    EXPECT_EQ(testfiles::ReadBytes(g_install.file), testfiles::ReadBytes(Served("files/trusted.exe")));
}

TEST_F(OnlineService, UntrustedInstallersAreRefusedAndDeleted) {
    for (const char* name : {"selfsigned.exe", "unsigned.exe", "altered.exe", "otherpublisher.exe"}) {
        ResetInstallRecord();
        ServeVersion(R"({"version":"2.4.0","url":")" + BaseUrl() + "/files/" + name + "\"}");
        // Downloading, or already the failure when the job was quicker.
        const int state = ManualCheck();
        EXPECT_TRUE(state == kUpdateDownloading || state == kUpdateError) << name << ": " << state;
        WaitForJobEnd();
        EXPECT_EQ(ShellCalls(), 0) << name;
        EXPECT_EQ(GetUpdateStatusText(), "Erro ao executar instalador silencioso") << name;
        EXPECT_FLOAT_EQ(GetUpdateProgress(), 0.0f) << name;
        EXPECT_EQ(InstallerFolders(), 0) << name << ": the folder and the file are gone";
        EXPECT_TRUE(LastDownloadFailed()) << name;
        EXPECT_EQ(GetUpdateState(), kUpdateError) << name << ": the manual check does not stay at Downloading";
    }
}

// The installer's download follows a redirect on the same server only, and
// is capped in size and in time.
TEST_F(OnlineService, InstallerDownloadStaysOnItsServerWithinItsLimits) {
    const std::wstring file = InstallerPath() + L".part";
    Serve("files/moved.exe.redirect", BaseUrl() + "/files/trusted.exe");
    EXPECT_TRUE(HttpDownloadToFile(BaseUrl() + "/files/moved.exe", file));
    EXPECT_EQ(testfiles::ReadBytes(file), testfiles::ReadBytes(Served("files/trusted.exe")));
    // The stand-in answers on 127.0.0.1 too, with the same certificate.
    Serve("files/away.exe.redirect", "https://127.0.0.1:" + std::to_string(Port()) + "/files/trusted.exe");
    EXPECT_FALSE(HttpDownloadToFile(BaseUrl() + "/files/away.exe", file));
    EXPECT_EQ(GetUpdateStatusText(), "Erro: download redirecionado para outro servidor");
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

    const UpdateSeams saved = g_updateSeams;
    g_updateSeams.maxDownloadBytes = 10000;
    for (const bool withLength : {true, false}) {
        if (!withLength) Serve("files/trusted.exe.nolength", "1");
        EXPECT_FALSE(HttpDownloadToFile(BaseUrl() + "/files/trusted.exe", file)) << withLength;
        EXPECT_EQ(GetUpdateStatusText(), "Erro: download grande demais") << withLength;
        EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    Unserve("files/trusted.exe.nolength");
    g_updateSeams = saved;

    // A byte every 0.2 s would take hours; the job ends at its deadline.
    g_updateSeams.downloadDeadlineMs = 1500;
    Serve("files/trusted.exe.trickle", "0.2");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpDownloadToFile(BaseUrl() + "/files/trusted.exe", file));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Unserve("files/trusted.exe.trickle");
    g_updateSeams = saved;
    EXPECT_EQ(GetUpdateStatusText(), "Erro: download demorou demais");
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The installer is asked of the service itself and only over https: an
// http address, or the same server under another name, is refused before
// any request is made.
TEST_F(OnlineService, InstallerOnlyFromTheServiceOverHttps) {
    const std::string port = std::to_string(Port());
    for (const std::string url : {"http://" + std::string(kHost) + ":" + port + "/files/trusted.exe",
                                  "https://127.0.0.1:" + port + "/files/trusted.exe"}) {
        ResetInstallRecord();
        ServeVersion(R"({"version":"2.4.2","url":")" + url + "\"}");
        const int state = ManualCheck();
        EXPECT_TRUE(state == kUpdateDownloading || state == kUpdateError) << url << ": " << state;
        WaitForJobEnd();
        EXPECT_EQ(ShellCalls(), 0) << url;
        EXPECT_EQ(GetUpdateStatusText(), kTextInstallerNotFromService) << url;
        EXPECT_EQ(GetUpdateState(), kUpdateError) << url;
        EXPECT_EQ(InstallerFolders(), 0) << url;
    }
}

// The plug-in's archive keeps to a size cap and a deadline and to redirects
// on the service itself; each refusal ends the installation with its reason.
TEST_F(OnlineService, PluginDownloadKeepsToItsLimits) {
    CreateDirectoryW(Served("ostrelDareda/plugins").c_str(), nullptr);
    Serve("files/moved.exe.redirect", BaseUrl() + "/files/trusted.exe");
    Serve("files/away.exe.redirect", "https://127.0.0.1:" + std::to_string(Port()) + "/files/trusted.exe");
    const DownloadLimits open;
    const struct {
        const char* what;
        const char* path;
        const char* sidecar;  // beside files/trusted.exe, or none
        const char* value;
        DownloadLimits limits;
        const char* text;
    } cases[] = {
        {"past the cap", "/files/trusted.exe", nullptr, nullptr, {10000, open.deadlineMs},
         "Erro: download do plugin grande demais"},
        {"past the cap, no length", "/files/trusted.exe", ".nolength", "1", {10000, open.deadlineMs},
         "Erro: download do plugin grande demais"},
        // A byte every 0.2 s would take hours.
        {"past the deadline", "/files/trusted.exe", ".trickle", "0.2", {open.maxBytes, 1500},
         "Erro: download do plugin demorou demais"},
        {"redirected away", "/files/away.exe", nullptr, nullptr, open,
         "Erro: download do plugin redirecionado para outro servidor"},
        // Downloaded whole: only the manifest's made-up hash stops it.
        {"redirected on the service", "/files/moved.exe", nullptr, nullptr, open, kTextHashMismatch},
    };
    int row = 0;
    for (const auto& c : cases) {
        Serve("ostrelDareda/plugins/calib.json", std::string(R"({"url":")") + c.path + R"(","sha256":")" +
                                                     std::string(64, '0') + R"(","version":"9.9"})");
        if (c.sidecar) Serve(std::string("files/trusted.exe") + c.sidecar, c.value);
        // A file of each row's own: a job left running keeps its file open.
        const std::wstring archive = TempFolder() + L"plugin-limits-" + std::to_wstring(row++) + L".zip";
        PluginFileSteps files = WindowsPluginFileSteps();
        files.archivePath = [archive] { return archive; };
        // Left to itself when it overruns: a job without its limits would hold the test for hours.
        auto state = std::make_shared<PluginState>();
        const PluginNetSteps net = ServicePluginNetSteps(c.limits);
        const auto start = std::chrono::steady_clock::now();
        std::thread([net, files, state] { RunPluginInstall(net, files, *state); }).detach();
        const bool ended = WaitFor([&] { return state->install == kInstallError || state->install == kInstallDone; },
                                   15000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.sidecar) Unserve(std::string("files/trusted.exe") + c.sidecar);
        EXPECT_TRUE(ended) << c.what;
        if (!ended) continue;
        EXPECT_EQ(state->install.load(), kInstallError) << c.what;
        EXPECT_EQ(PluginStatusText(*state), c.text) << c.what;
        EXPECT_LT(seconds, 6.0) << c.what;
        EXPECT_EQ(GetFileAttributesW(archive.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
    }
}

// A redirected batch was not received: the service's 301 is the answer, and
// the batch is tried again.
TEST_F(OnlineService, TelemetryTakesARedirectAsNotSent) {
    Serve("licence/elsewhere.php", "");
    Serve("licence/telemetry.php.redirect", "/licence/elsewhere.php");
    Serve("licence/telemetry.php.status", "301");
    EXPECT_EQ(PostTelemetryBatch(R"({"events":[]})"), 301);
    EXPECT_EQ(ClassifyBatchReply(301), BatchOutcome::Retry);
    Unserve("licence/telemetry.php.redirect");
    Unserve("licence/telemetry.php.status");
    EXPECT_EQ(PostTelemetryBatch(R"({"events":[]})"), 200);
}

TEST_F(OnlineService, ShellFailureKeepsTheProgramRunning) {
    ResetInstallRecord(2);  // ERROR_FILE_NOT_FOUND as the shell reports it
    ServeVersion(R"({"version":"2.4.1","url":")" + BaseUrl() + R"(/files/trusted.exe"})");
    EXPECT_EQ(ManualCheck(), kUpdateDownloading);
    WaitForJobEnd();
    EXPECT_EQ(ShellCalls(), 1);
    std::lock_guard<std::mutex> lock(g_install.m);
    EXPECT_EQ(g_install.endCalls, 0);
    EXPECT_EQ(GetUpdateStatusText(), "Erro ao executar instalador silencioso");
}

TEST_F(OnlineService, TwoQuickClicksStartOneJob) {
    ResetInstallRecord();
    ServeVersion(R"({"version":"2.5.0","url":")" + BaseUrl() + R"(/files/trusted.exe"})");
    StartUpdateCheck(false);
    ASSERT_TRUE(WaitFor([] { return GetLatestVersion() == "2.5.0"; }, 10000));
    Serve("files/trusted.exe.delay", "1");
    StartDownloadAndInstall();
    StartDownloadAndInstall();
    EXPECT_TRUE(IsDownloading());
    WaitForJobEnd();
    Unserve("files/trusted.exe.delay");
    EXPECT_EQ(ShellCalls(), 1);
}

TEST_F(OnlineService, EmergencyVersionInstallsFromTheAutomaticCheck) {
    ResetInstallRecord();
    ServeVersion(R"({"version":"2.6.0","emergencia":true,"url":")" + BaseUrl() + R"(/files/trusted.exe"})");
    const int before = GetUpdateState();
    StartUpdateCheck(false);
    ASSERT_TRUE(WaitFor([] { return ShellCalls() > 0; }, 30000));
    WaitForJobEnd();
    EXPECT_EQ(GetUpdateState(), before);
    std::lock_guard<std::mutex> lock(g_install.m);
    ASSERT_EQ(g_install.events.size(), 1u);
    EXPECT_EQ(g_install.events[0].first, "update");
    EXPECT_EQ(g_install.events[0].second, "emergencia: instalando 2.6.0 sem perguntar");
    EXPECT_EQ(g_install.endCalls, 1);
}

// Pixels of rows [top, bottom) of a picture within tol of a colour.
int PixelsNear(const testscreen::Screen& s, const testscreen::Rgb& colour, int top, int bottom, int tol = 24) {
    int n = 0;
    for (int y = std::max(0, top); y < std::min(bottom, s.height); ++y)
        for (int x = 0; x < s.width; ++x)
            if (testscreen::Near(s.At(x, y), colour, tol)) ++n;
    return n;
}

// One start of the real program against the stand-in: waits for its control
// window to show (at once for a notice, or after the tray's "open panel" with
// openPanel) and saves that window's picture as results/NAME.png. An empty
// answer means it showed; otherwise the answer says what happened instead.
std::string StartProgramAndShoot(const std::string& name, bool openPanel, DWORD ms, testscreen::Screen* picture) {
    const std::wstring host = Utf8ToWide(std::string(kHost) + ":" + std::to_string(Port()));
    if (!SetEnvironmentVariableW(L"OSTREL_SERVICE_HOST", host.c_str())) return "the service host was not set";
    const testprogram::Program program;
    if (!program.Started()) return "the program did not start";
    HWND control = nullptr;
    WaitFor([&] { return (control = testprogram::ControlWindow()) != nullptr; }, 20000);
    if (control && openPanel) {
        Sleep(3000);  // the automatic update check at start-up
        PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    }
    if (control && WaitFor([&] { return IsWindowVisible(control) != FALSE; }, ms)) {
        Sleep(2000);
        CreateDirectoryW(L"results", nullptr);
        testprogram::SaveScreenshot(name, testscreen::ClientOnScreen(control));
        if (picture) *picture = testscreen::GrabClient(control);
        return "";
    }
    if (const DWORD code = program.WaitExit(0); code != STILL_ACTIVE)
        return "the program ended with code " + std::to_string(code);
    if (!control) return "no control window within 20 s";
    if (!IsWindow(control)) return "the control window went away while the program still ran";
    return "the control window stayed hidden";
}

// The program's window came up as StartProgramAndShoot waits for it, at the
// first start or at a second one.
//
// Under Wine a thread of a process now and then dies on its own, printing
// "wine client error: ... wakeup read: Bad file descriptor"; when that is the
// program's main thread its windows go with it, and when it is the notice or
// update worker the window never comes up. A fault of the program itself
// fails both starts. Each failed start prints what happened and the end of
// the program's log.
bool RunProgramAndShoot(const std::string& name, bool openPanel, DWORD ms, testscreen::Screen* picture) {
    for (int start = 1; start <= 2; ++start) {
        const testappdata::UserFolderSetAside aside;
        const std::string outcome = StartProgramAndShoot(name, openPanel, ms, picture);
        if (outcome.empty()) return true;
        const std::string log = testfiles::ReadBytes(aside.Path(L"debug.log"));
        std::fprintf(stderr, "start %d of the program: %s; the end of its log:\n%s\n", start, outcome.c_str(),
                     log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
    return false;
}

TEST_F(OnlineService, ProgramDrawsTheNoticeBannerWithItsMarkupAndButtons) {
    Serve("ostrelDareda/controlWarne.json",
          R"({"active":true,"can_close":true,)"
          R"("html":"<div align=\"center\"><b>Aviso</b> de <font color=\"#e8c341\">manutenção</font></div>)"
          R"(<p style=\"font-size: 20px\">O serviço volta às 18h.<br>Obrigado pela paciência.</p>)"
          R"(<p><a href=\"https://localhost/status\">Ver o estado do serviço</a></p>",)"
          R"("button1_show":true,"button1_label":"Saiba mais","button1_action":"https://localhost/mais",)"
          R"("button2_show":true,"button2_label":"Baixar","button2_action":"https://localhost/baixar"})");
    ServeVersion(R"({"version":"2.0.0"})");
    testscreen::Screen shot;
    ASSERT_TRUE(RunProgramAndShoot("notice_banner", false, 45000, &shot));
    Unserve("ostrelDareda/controlWarne.json");
    // What the banner draws and the panel does not: the title in red, the
    // markup's gold text and the second button's violet.
    EXPECT_GT(PixelsNear(shot, {255, 77, 77}, 0, shot.height / 4), 40) << "AVISO IMPORTANTE";
    EXPECT_GT(PixelsNear(shot, {232, 195, 65}, 0, shot.height), 20) << "the font colour of the markup";
    EXPECT_GT(PixelsNear(shot, {153, 77, 219}, shot.height / 2, shot.height), 500) << "the second button";
}

TEST_F(OnlineService, ProgramShowsTheUpdatePillForANewerVersion) {
    Unserve("ostrelDareda/controlWarne.json");
    ServeVersion(R"({"version":"99.0.0"})");
    testscreen::Screen shot;
    ASSERT_TRUE(RunProgramAndShoot("update_pill", true, 10000, &shot));
    // The offer's green fill and its lighter text on the header's line.
    EXPECT_GT(PixelsNear(shot, {15, 51, 39}, 0, 90, 6), 800) << "the pill's fill";
    EXPECT_GT(PixelsNear(shot, {169, 240, 198}, 0, 90, 40), 10) << "the version text";
}

TEST_F(OnlineService, NoticeFetch) {
    Serve("ostrelDareda/controlWarne.json",
          R"({"active":true,"html":"<p>Manutencao</p>","button1_show":true,"button1_label":"Ok",)"
          R"("button1_action":"close","button2_show":true,"button2_label":"Ver",)"
          R"("button2_action":"url:https://example.org/","can_close":false})");
    ServerNotice n;
    ASSERT_TRUE(FetchServerNoticeInto(n));
    EXPECT_TRUE(n.active.load());
    EXPECT_EQ(n.html, "<p>Manutencao</p>");
    EXPECT_EQ(n.button1Label, "Ok");
    EXPECT_EQ(n.button2Action, "url:https://example.org/");
    EXPECT_FALSE(n.canClose);

    // An error status is not a notice, even with a notice for a body.
    Serve("ostrelDareda/controlWarne.json.status", "500");
    ServerNotice untouched;
    EXPECT_FALSE(FetchServerNoticeInto(untouched));
    EXPECT_FALSE(untouched.active.load());
    EXPECT_EQ(untouched.html, "");
    Unserve("ostrelDareda/controlWarne.json.status");

    // The worker fills the process-wide record.
    StartNoticeFetch(nullptr);
    ASSERT_TRUE(WaitFor([] { return IsNoticeActive(); }, 15000));
    EXPECT_EQ(GetServerNotice().html, "<p>Manutencao</p>");
    EXPECT_FALSE(NoticeCanClose());
    EXPECT_FALSE(NoticeLinkOpened());
}

TEST_F(OnlineService, NoticeActionsOpenOnlyWebAddresses) {
    ServerNotice& n = GetServerNotice();
    if (!IsNoticeActive()) {
        n.linkOpened = false;
        n.active.store(true);
    }
    ResetInstallRecord();
    HandleNoticeAction("url:file:///C:/windows/system32/calc.exe");
    EXPECT_EQ(ShellCalls(), 0);
    EXPECT_TRUE(NoticeLinkOpened()) << "marked even when nothing was opened";

    HandleNoticeAction("url:https://example.org/ajuda?a=1&b=\xc3\xa7");
    ASSERT_EQ(ShellCalls(), 1);
    {
        std::lock_guard<std::mutex> lock(g_install.m);
        EXPECT_EQ(g_install.verb, L"open");
        EXPECT_EQ(g_install.file, L"https://example.org/ajuda?a=1&b=\u00e7");
        EXPECT_EQ(g_install.show, SW_SHOW);
    }
    EXPECT_TRUE(IsNoticeActive());
    HandleNoticeAction("CLOSE");
    EXPECT_TRUE(IsNoticeActive());
    HandleNoticeAction("open_url:HTTP://example.org/");
    EXPECT_EQ(ShellCalls(), 2);
    EXPECT_FALSE(IsNoticeActive());

    n.active.store(true);
    HandleNoticeAction("close");
    EXPECT_FALSE(IsNoticeActive());
    EXPECT_EQ(ShellCalls(), 2);
}

// The real program at start-up: the notice fetch named in start-up reaches the
// service host of the environment, and the frame loop brings the control
// window up for the notice. Quit from the tray, its usage events reach the
// service as JSON batches posted to the telemetry path, with their own agent.
TEST_F(OnlineService, ProgramShowsTheNoticeAtStartUpAndPostsItsUsage) {
    Serve("ostrelDareda/controlWarne.json", R"({"active":true,"html":"<p>Aviso</p>","can_close":true})");
    ServeVersion(R"({"version":"2.0.0"})");
    const std::wstring posted = Served("posted");
    for (int n = 0; n < 100; ++n)
        for (const wchar_t* ext : {L".json", L".meta"}) {
            wchar_t name[16];
            swprintf(name, 16, L"\\%04d%ls", n, ext);
            DeleteFileW((posted + name).c_str());
        }
    const testappdata::UserFolderSetAside aside;
    const std::wstring exe = FolderOf(ModulePath()) + L"\\OstrelDareda.exe";
    const std::wstring host = Utf8ToWide(std::string(kHost) + ":" + std::to_string(Port()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_SERVICE_HOST", host.c_str()));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\"";
    const std::wstring folder = FolderOf(exe);
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi));
    const bool shown = WaitFor(
        [] {
            HWND w = FindWindowW(L"OstrelControl", nullptr);
            return w && IsWindowVisible(w);
        },
        45000);
    if (HWND control = FindWindowW(L"OstrelControl", nullptr)) PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    const bool ended = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ended);

    std::vector<std::string> events;
    for (int n = 0; n < 100; ++n) {
        wchar_t name[16];
        swprintf(name, 16, L"\\%04d", n);
        const std::string meta = testfiles::ReadBytes(posted + name + L".meta");
        if (meta.empty()) break;
        EXPECT_EQ(meta, "/licence/telemetry.php\nOstrelDareda/telemetry\napplication/json\n") << n;
        const nlohmann::json batch = nlohmann::json::parse(testfiles::ReadBytes(posted + name + L".json"), nullptr, false);
        ASSERT_TRUE(batch.is_object()) << n;
        for (const auto& e : batch.value("events", nlohmann::json::array())) events.push_back(e.value("e", ""));
    }
    ASSERT_FALSE(events.empty()) << "no batch reached the service";
    EXPECT_EQ(events.back(), "app_exit");
}

// A service that takes every connection and never says a word: the quit
// must not wait for the telemetry's requests to time out, and the workers
// still in their requests must not crash the program on its way out.
TEST_F(OnlineService, QuitIsQuickWhileTheServiceNeverAnswers) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    int len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    std::atomic<int> accepted{0};
    std::vector<SOCKET> held;
    std::thread silent([&] {
        for (;;) {
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            held.push_back(c);
            ++accepted;
        }
    });
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(port);
    ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_SERVICE_HOST", host.c_str()));
    // Without a window manager Wine makes every hide of a window it would hand
    // to one wait about 2 s (on Windows a hide is immediate): handing none
    // over leaves the quit's own steps to the bounds. The tray's removal of
    // the icon still waits so under Wine (its window belongs to Wine's own
    // shell, started before this), so the tight bound starts once the icon is gone.
    const wchar_t* x11 = L"Software\\Wine\\X11 Driver";
    RegSetKeyValueW(HKEY_CURRENT_USER, x11, L"Managed", REG_SZ, L"N", 4);
    double seconds = -1.0, afterIcon = -1.0;
    {
        const testappdata::UserFolderSetAside aside;
        testprogram::Program program;
        ASSERT_TRUE(program.Started());
        HWND control = testprogram::StartFirst(program);
        ASSERT_NE(control, nullptr);
        // The start-up batch, the update check and the notice are all waiting.
        EXPECT_TRUE(WaitFor([&] { return accepted.load() >= 3; }, 10000)) << accepted.load();
        Sleep(500);
        const auto trayHoldsIcon = [control] {
            NOTIFYICONDATAW nid{};
            nid.cbSize = sizeof nid;
            nid.hWnd = control;
            nid.uID = 1;
            return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
        };
        const bool iconChecked = trayHoldsIcon();
        const auto start = std::chrono::steady_clock::now();
        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        if (iconChecked) EXPECT_TRUE(WaitFor([&] { return !trayHoldsIcon(); }, 10000));
        const auto iconGone = std::chrono::steady_clock::now();
        const DWORD code = program.WaitExit(20000);
        const auto end = std::chrono::steady_clock::now();
        seconds = std::chrono::duration<double>(end - start).count();
        afterIcon = std::chrono::duration<double>(end - iconGone).count();
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(iconChecked) << "the tray never held the icon: only the whole quit is bounded";
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, x11, L"Managed");
    closesocket(listener);
    silent.join();
    for (SOCKET c : held) closesocket(c);
    WSACleanup();
    std::printf("quit took %.2f s against a silent service, %.2f s of it after the icon went\n", seconds,
                afterIcon);
    // The icon goes before every join. After it, the telemetry's stop gives
    // its blocked post up after 3 s, and the other joins take a few
    // milliseconds; a stop that waits for the post to end by itself takes 5.5 s.
    EXPECT_LT(afterIcon, 4.0);
    // The whole quit: those 3 s and Wine's 2 s for the icon.
    EXPECT_LT(seconds, 6.5);
}

}  // namespace
