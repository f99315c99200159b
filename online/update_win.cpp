#include "online/update_win.h"

#include <objbase.h>
#include <bcrypt.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "online/authenticode_win.h"
#include "online/https_client_win.h"
#include "online/service_host.h"
#include "online/update_rules.h"
#include "settings/paths.h"

namespace {

// The updater's state. Its workers are detached and may still be in a
// request when the process ends, so the state is never destroyed: a worker
// that comes back during the statics' teardown still finds it.
struct UpdaterState {
    std::atomic<int> updateState{kUpdateIdle};
    std::atomic<bool> updateAvailable{false};
    std::atomic<bool> downloading{false};
    std::atomic<float> progress{0.0f};
    std::mutex mutex;  // the three texts below, nothing else
    std::string latestVersion;
    std::string updateUrl;
    std::string statusText;
    std::atomic<bool> downloadFailed{false};  // the last job ended without starting the installer
};
UpdaterState& g_updater = *new UpdaterState;

// The installer's end of this process: no shutdown step and no destructor of
// a process-wide object may run while the main thread still uses them, so the
// process is terminated rather than exited. The run marker stays behind.
void EndProcessNow(UINT code) {
    TerminateProcess(GetCurrentProcess(), code);
}

// Claiming the flag and starting the job are one step: two quick requests
// start one job.
bool ClaimDownload() {
    bool expected = false;
    return g_updater.downloading.compare_exchange_strong(expected, true);
}

void StartClaimedDownload() {
    std::thread(DownloadAndInstallThread).detach();
}

// The end of a job that did not start the installer. A manual check that
// reported Downloading now reports the failure, and the panel's pill shows it.
void EndFailedDownload() {
    int downloading = kUpdateDownloading;
    g_updater.updateState.compare_exchange_strong(downloading, kUpdateError);
    g_updater.downloadFailed = true;
    g_updater.downloading = false;
}

void FailDownload(const char* text) {
    SetUpdateStatus(text, 0.0f);
    EndFailedDownload();
}

// A fresh folder of this job's own under the temporary folder, with a random
// name, so that nothing can be waiting in it; empty when none could be made.
std::wstring MakePrivateFolder(const std::wstring& temp) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        unsigned char bytes[12];
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
        std::wstring folder = temp + L"OstrelDareda-";
        for (unsigned char b : bytes) {
            const wchar_t* digits = L"0123456789abcdef";
            folder += digits[b >> 4];
            folder += digits[b & 15];
        }
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder + L"\\";
    }
    return {};
}

// The user's temporary folder, ending in a backslash; empty when unknown.
std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring folder(buffer, n);
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

const char* DownloadFailureText(HttpsStep step) {
    switch (step) {
        case HttpsStep::Open: return "Erro ao abrir sessao HTTP";
        case HttpsStep::Connect: return "Erro de conexao com o servidor";
        case HttpsStep::Request: return "Erro ao criar requisicao HTTP";
        case HttpsStep::Send:
        case HttpsStep::Receive: return "Falha ao receber resposta do servidor";
        case HttpsStep::File: return "Erro ao abrir arquivo temporario para escrita";
        case HttpsStep::TooLarge: return "Erro: download grande demais";
        case HttpsStep::Deadline: return "Erro: download demorou demais";
        case HttpsStep::Redirect: return "Erro: download redirecionado para outro servidor";
        default: return "Erro durante a leitura do download";
    }
}

}  // namespace

UpdateSeams g_updateSeams;

void SetUpdateStatus(const std::string& text, float progress) {
    std::lock_guard<std::mutex> lock(g_updater.mutex);
    g_updater.statusText = text;
    g_updater.progress = progress;
}

void StartUpdateCheck(bool manual) {
    if (manual) g_updater.updateState = kUpdateChecking;
    std::thread(UpdateCheckThread, manual).detach();
}

void UpdateCheckThread(bool manual) {
    const ServiceHost service = GetServiceHost();
    const std::string body =
        HttpsGetString(Utf8ToWide(service.host), Utf8ToWide(kVersionDocumentPath), service.port);
    const UpdateCheckOutcome out = DecideUpdateCheck(manual, body, g_updater.downloading.load());
    if (out.foundNewer) {
        {
            std::lock_guard<std::mutex> lock(g_updater.mutex);
            g_updater.latestVersion = out.latestVersion;
            g_updater.updateUrl = out.updateUrl;
        }
        g_updater.updateAvailable = true;
    }
    if (out.newState >= 0) g_updater.updateState = out.newState;
    if (out.startDownload && ClaimDownload()) {
        if (out.emergency && g_updateSeams.queueEvent) g_updateSeams.queueEvent("update", out.eventDetail);
        StartClaimedDownload();
    }
}

void StartDownloadAndInstall() {
    if (ClaimDownload()) StartClaimedDownload();
}

namespace {

// The updater's download of an absolute address into an open file, with the
// status text and progress. Only the service's own https address is asked;
// redirects stay on it; the size and the time are capped.
bool DownloadInto(const std::string& url, HANDLE file) {
    HttpsRequestSpec spec;
    if (!ParseUrl(url, spec.host, spec.path, spec.port, spec.secure)) {
        SetUpdateStatus("Erro: URL de download invalida", 0.0f);
        return false;
    }
    const ServiceHost service = GetServiceHost();
    if (!IsInstallerAddress(url, service.host, service.port)) {
        SetUpdateStatus(kTextInstallerNotFromService, 0.0f);
        return false;
    }
    spec.timeoutMs = 30000;
    spec.redirects = HttpsRedirects::SameServer;
    spec.maxBytes = g_updateSeams.maxDownloadBytes;
    spec.deadlineMs = g_updateSeams.downloadDeadlineMs;
    const HttpsResult r = HttpsDownloadToHandle(spec, file, [](uint64_t count, uint64_t length) {
        const UpdateStatus s = DownloadProgressStatus(count, length);
        SetUpdateStatus(s.text, s.progress);
    });
    if (r.ok()) return true;
    if (r.step == HttpsStep::Status) {
        SetUpdateStatus(HttpErrorStatusText(r.status), 0.0f);
    } else {
        SetUpdateStatus(DownloadFailureText(r.step), 0.0f);
    }
    return false;
}

// The installer, downloaded into a file that no other program may change
// or delete from the download to its start: the job holds it open for
// reading with only reading shared.
struct HeldInstaller {
    std::wstring path;
    HANDLE readHandle = INVALID_HANDLE_VALUE;
    ~HeldInstaller() {
        if (readHandle != INVALID_HANDLE_VALUE) CloseHandle(readHandle);
    }
};

// Downloads into path and swaps the writing handle for a reading one without
// a moment in which the file is open to writers: the second handle shares
// writing only until the first is closed. False (the file deleted) on failure.
bool DownloadAndHold(const std::string& url, HeldInstaller& held) {
    HANDLE write = CreateFileW(held.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
        SetUpdateStatus("Erro ao abrir arquivo temporario para escrita", 0.0f);
        return false;
    }
    if (!DownloadInto(url, write)) {  // the status text says why
        CloseHandle(write);
        DeleteFileW(held.path.c_str());
        return false;
    }
    bool ok = FlushFileBuffers(write) != FALSE;
    HANDLE bridge = INVALID_HANDLE_VALUE;
    if (ok) {
        bridge = CreateFileW(held.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = bridge != INVALID_HANDLE_VALUE;
    }
    CloseHandle(write);
    if (ok) {
        held.readHandle = CreateFileW(held.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = held.readHandle != INVALID_HANDLE_VALUE;
    }
    if (bridge != INVALID_HANDLE_VALUE) CloseHandle(bridge);
    if (!ok) {
        SetUpdateStatus("Erro durante a leitura do download", 0.0f);
        DeleteFileW(held.path.c_str());
    }
    return ok;
}

// The job's folder and its file go once the installer did not start.
void RemoveInstaller(HeldInstaller& held, const std::wstring& folder) {
    if (held.readHandle != INVALID_HANDLE_VALUE) CloseHandle(held.readHandle);
    held.readHandle = INVALID_HANDLE_VALUE;
    DeleteFileW(held.path.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

bool HttpDownloadToFile(const std::string& url, const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetUpdateStatus("Erro ao abrir arquivo temporario para escrita", 0.0f);
        return false;
    }
    const bool ok = DownloadInto(url, file);
    CloseHandle(file);
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

void DownloadAndInstallThread() {
    SetUpdateStatus("Iniciando download...", 0.0f);
    g_updater.downloadFailed = false;
    const std::wstring temp = TempFolder();
    if (temp.empty()) return FailDownload("Erro: Diretorio temporario nao encontrado");
    const std::wstring folder = MakePrivateFolder(temp);
    if (folder.empty()) return FailDownload("Erro ao abrir arquivo temporario para escrita");
    HeldInstaller held;
    held.path = folder + Utf8ToWide(kInstallerFileName);
    if (!DownloadAndHold(GetUpdateUrl(), held)) {
        RemoveDirectoryW(folder.c_str());
        return EndFailedDownload();
    }
    auto verify = g_updateSeams.verifyInstaller ? g_updateSeams.verifyInstaller : VerifyInstallerSignature;
    if (!verify(held.path)) {
        RemoveInstaller(held, folder);
        return FailDownload("Erro ao executar instalador silencioso");
    }
    SetUpdateStatus("Instalando atualizacao...", 1.0f);
    Sleep(g_updateSeams.pauseBeforeRunMs);
    // The shell may hand the file to handlers that need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE shell = g_updateSeams.shellExecute(nullptr, L"open", held.path.c_str(), kInstallerParameters, nullptr,
                                                 SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    if (reinterpret_cast<INT_PTR>(shell) > 32) {
        (g_updateSeams.endProcess ? g_updateSeams.endProcess : EndProcessNow)(0);
        // Only a test's stand-in for the end comes back here.
        g_updater.downloading = false;
        return;
    }
    RemoveInstaller(held, folder);
    FailDownload("Erro ao executar instalador silencioso");
}

int GetUpdateState() { return g_updater.updateState.load(); }
bool IsUpdateAvailable() { return g_updater.updateAvailable.load(); }
bool IsDownloading() { return g_updater.downloading.load(); }
bool LastDownloadFailed() { return g_updater.downloadFailed.load(); }
float GetUpdateProgress() { return g_updater.progress.load(); }

std::string GetLatestVersion() {
    std::lock_guard<std::mutex> lock(g_updater.mutex);
    return g_updater.latestVersion;
}

std::string GetUpdateUrl() {
    std::lock_guard<std::mutex> lock(g_updater.mutex);
    return g_updater.updateUrl;
}

std::string GetUpdateStatusText() {
    std::lock_guard<std::mutex> lock(g_updater.mutex);
    return g_updater.statusText;
}
