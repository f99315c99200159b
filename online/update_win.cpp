#include "online/update_win.h"

#include <objbase.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "online/authenticode_win.h"
#include "online/https_client_win.h"
#include "online/service_host.h"
#include "online/update_rules.h"
#include "settings/paths.h"

namespace {

std::atomic<int> g_updateState{kUpdateIdle};
std::atomic<bool> g_updateAvailable{false};
std::atomic<bool> g_downloading{false};
std::atomic<float> g_progress{0.0f};
std::mutex g_updaterMutex;  // the three texts below, nothing else
std::string g_latestVersion;
std::string g_updateUrl;
std::string g_statusText;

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
    return g_downloading.compare_exchange_strong(expected, true);
}

void StartClaimedDownload() {
    std::thread(DownloadAndInstallThread).detach();
}

void FailDownload(const char* text) {
    SetUpdateStatus(text, 0.0f);
    g_downloading = false;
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
        default: return "Erro durante a leitura do download";
    }
}

}  // namespace

UpdateSeams g_updateSeams;

void SetUpdateStatus(const std::string& text, float progress) {
    std::lock_guard<std::mutex> lock(g_updaterMutex);
    g_statusText = text;
    g_progress = progress;
}

void StartUpdateCheck(bool manual) {
    if (manual) g_updateState = kUpdateChecking;
    std::thread(UpdateCheckThread, manual).detach();
}

void UpdateCheckThread(bool manual) {
    const ServiceHost service = GetServiceHost();
    const std::string body =
        HttpsGetString(Utf8ToWide(service.host), Utf8ToWide(kVersionDocumentPath), service.port);
    const UpdateCheckOutcome out = DecideUpdateCheck(manual, body, g_downloading.load());
    if (out.foundNewer) {
        {
            std::lock_guard<std::mutex> lock(g_updaterMutex);
            g_latestVersion = out.latestVersion;
            g_updateUrl = out.updateUrl;
        }
        g_updateAvailable = true;
    }
    if (out.newState >= 0) g_updateState = out.newState;
    if (out.startDownload && ClaimDownload()) {
        if (out.emergency && g_updateSeams.queueEvent) g_updateSeams.queueEvent("update", out.eventDetail);
        StartClaimedDownload();
    }
}

void StartDownloadAndInstall() {
    if (ClaimDownload()) StartClaimedDownload();
}

bool HttpDownloadToFile(const std::string& url, const std::wstring& path) {
    HttpsRequestSpec spec;
    if (!ParseUrl(url, spec.host, spec.path, spec.port, spec.secure)) {
        SetUpdateStatus("Erro: URL de download invalida", 0.0f);
        return false;
    }
    spec.timeoutMs = 30000;
    const HttpsResult r = HttpsDownloadToFile(spec, path, [](uint64_t count, uint64_t length) {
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

void DownloadAndInstallThread() {
    SetUpdateStatus("Iniciando download...", 0.0f);
    const std::wstring folder = TempFolder();
    if (folder.empty()) return FailDownload("Erro: Diretorio temporario nao encontrado");
    const std::wstring path = folder + Utf8ToWide(kInstallerFileName);
    if (!HttpDownloadToFile(GetUpdateUrl(), path)) {
        g_downloading = false;
        return;
    }
    auto verify = g_updateSeams.verifyInstaller ? g_updateSeams.verifyInstaller : VerifyInstallerSignature;
    if (!verify(path)) {
        DeleteFileW(path.c_str());
        return FailDownload("Erro ao executar instalador silencioso");
    }
    SetUpdateStatus("Instalando atualizacao...", 1.0f);
    Sleep(g_updateSeams.pauseBeforeRunMs);
    // The shell may hand the file to handlers that need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE shell = g_updateSeams.shellExecute(nullptr, L"open", path.c_str(), kInstallerParameters, nullptr,
                                                 SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    if (reinterpret_cast<INT_PTR>(shell) > 32) {
        (g_updateSeams.endProcess ? g_updateSeams.endProcess : EndProcessNow)(0);
        // Only a test's stand-in for the end comes back here.
        g_downloading = false;
        return;
    }
    FailDownload("Erro ao executar instalador silencioso");
}

int GetUpdateState() { return g_updateState.load(); }
bool IsUpdateAvailable() { return g_updateAvailable.load(); }
bool IsDownloading() { return g_downloading.load(); }
float GetUpdateProgress() { return g_progress.load(); }

std::string GetLatestVersion() {
    std::lock_guard<std::mutex> lock(g_updaterMutex);
    return g_latestVersion;
}

std::string GetUpdateUrl() {
    std::lock_guard<std::mutex> lock(g_updaterMutex);
    return g_updateUrl;
}

std::string GetUpdateStatusText() {
    std::lock_guard<std::mutex> lock(g_updaterMutex);
    return g_statusText;
}
