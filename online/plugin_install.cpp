#include "online/plugin_install.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A reply that can be a document: it came, with status 200 and a body.
// Anything else gives the detail for the "no connection" text.
bool UsableReply(const TextReply& reply, std::string& detail) {
    if (!reply.ok) {
        detail = reply.detail;
        return false;
    }
    if (reply.status != 200) {
        detail = "HTTP " + std::to_string(reply.status);
        return false;
    }
    if (reply.body.empty()) {
        detail = "corpo vazio";
        return false;
    }
    return true;
}

bool ReadString(const json& doc, const char* key, std::string& out) {
    const auto it = doc.find(key);
    if (it == doc.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool ParseObject(const std::string& body, json& doc) {
    if (body.size() > kPluginManifestMaxBytes) return false;
    doc = json::parse(body, nullptr, false);
    return !doc.is_discarded() && doc.is_object();
}

bool SameHost(const std::string& a, const std::string& b) {
    return !a.empty() && AsciiLower(a) == AsciiLower(b);
}

}  // namespace

bool ReadPluginManifest(const std::string& body, PluginManifest& out) {
    json doc;
    if (!ParseObject(body, doc)) return false;
    PluginManifest m;
    if (!ReadString(doc, "url", m.url) || !ReadString(doc, "sha256", m.sha256)) return false;
    if (const auto it = doc.find("size"); it != doc.end()) {
        if (!it->is_number()) return false;
        if (it->is_number_unsigned()) {
            m.size = it->get<uint64_t>();
        } else if (it->is_number_integer()) {
            const int64_t v = it->get<int64_t>();
            m.size = v > 0 ? static_cast<uint64_t>(v) : 0;
        } else {
            const double v = std::trunc(it->get<double>());
            m.size = v > 0 && v < 18446744073709551615.0 ? static_cast<uint64_t>(v) : 0;
        }
    }
    if (!ReadString(doc, "exe", m.exe) || !ReadString(doc, "version", m.version)) return false;
    out = std::move(m);
    return true;
}

bool ReadManifestVersion(const std::string& body, std::string& version) {
    json doc;
    if (!ParseObject(body, doc)) return false;
    version.clear();
    return ReadString(doc, "version", version);
}

bool IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::string ArchivePathForUrl(const std::string& url, const std::string& serviceHost, const UrlSplitter& split) {
    // "//host/..." names a host, so only a single leading slash is a path of the service.
    if (url.size() >= 1 && url[0] == '/' && (url.size() < 2 || url[1] != '/')) return url;
    std::string host, path;
    if (!split || !split(url, host, path)) return {};
    if (!SameHost(host, serviceHost)) return {};
    if (path.empty() || path[0] != '/') return {};
    return path;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string InstalledVersionFromText(const std::string& fileStart) {
    std::string line = fileStart.substr(0, fileStart.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

void SetPluginError(PluginState& state, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.errorText = text;
    }
    state.install = kInstallError;
}

std::string PluginStatusText(PluginState& state) {
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.errorText;
}

std::string NoConnectionText(const std::string& detail) {
    return "Sem conexao com o servidor (" + detail + "). Verifique a internet e tente de novo.";
}

std::string DownloadFailureText(const DownloadReply& reply) {
    switch (reply.failure) {
    case DownloadFailure::Session: return "Erro ao abrir sessao HTTP";
    case DownloadFailure::Connect: return "Erro de conexao com o servidor";
    case DownloadFailure::Request: return "Erro ao criar requisicao";
    case DownloadFailure::Transfer: return "Falha na conexao com o servidor";
    case DownloadFailure::CreateFile: return "Erro ao gravar arquivo temporario";
    case DownloadFailure::Read: return "Erro durante a leitura do download";
    case DownloadFailure::TooLarge: return "Erro: download do plugin grande demais";
    case DownloadFailure::TooSlow: return "Erro: download do plugin demorou demais";
    case DownloadFailure::Redirected: return "Erro: download do plugin redirecionado para outro servidor";
    case DownloadFailure::None: break;
    }
    if (reply.status != 200) return "Erro HTTP " + std::to_string(reply.status) + " ao baixar o plugin";
    return {};
}

namespace {

// Unpacks into the staging folder, checks it and swaps it in; on any failure
// the live folder is what it was and the error is set.
bool InstallArchive(const PluginFileSteps& files, const std::wstring& archive, const std::wstring& live,
                    const PluginManifest& manifest, PluginState& state) {
    const std::wstring staging = PluginStagingFolder(live), retired = PluginRetiredFolder(live);
    auto fail = [&](const char* text) {
        files.removeFolder(staging);
        SetPluginError(state, text);
        return false;
    };
    if (files.calibratorRunning()) return fail(kTextCalibratorRunning);
    if (!RecoverPluginFolder(files, live)) return fail(kTextExtractFailed);
    if (!files.extract(archive, staging)) return fail(kTextExtractFailed);
    if (!files.fileExists(staging, manifest.exe)) return fail(kTextExeMissing);
    if (!manifest.version.empty() && !files.writeVersion(staging, manifest.version)) return fail(kTextExtractFailed);
    if (!files.recordExe(staging)) return fail(kTextExtractFailed);
    // Started while this one unpacked.
    if (files.calibratorRunning()) return fail(kTextCalibratorRunning);
    const bool hadLive = files.folderExists(live);
    if (hadLive && !files.renameFolder(live, retired)) return fail(kTextExtractFailed);
    if (!files.renameFolder(staging, live)) {
        if (hadLive) files.renameFolder(retired, live);
        return fail(kTextExtractFailed);
    }
    // A copy that cannot go now (a file held open) goes at the next installation.
    files.removeFolder(retired);
    return true;
}

}  // namespace

std::string ExeRecordText(const std::string& sha256Hex, uint64_t size) { return sha256Hex + " " + std::to_string(size); }

bool ReadExeRecord(const std::string& text, std::string& sha256Hex, uint64_t& size) {
    if (text.size() < 66 || text[64] != ' ') return false;
    for (size_t i = 0; i < 64; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    const std::string digits = text.substr(65);
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const uint64_t n = std::stoull(digits);
    if (n > kCalibratorExeMaxBytes) return false;
    sha256Hex = text.substr(0, 64);
    size = n;
    return true;
}

std::wstring PluginStagingFolder(const std::wstring& live) { return live + L".new"; }
std::wstring PluginRetiredFolder(const std::wstring& live) { return live + L".old"; }

bool RecoverPluginFolder(const PluginFileSteps& files, const std::wstring& live) {
    const std::wstring staging = PluginStagingFolder(live), retired = PluginRetiredFolder(live);
    if (!files.folderExists(live) && files.folderExists(retired)) files.renameFolder(retired, live);
    const bool stagingGone = files.removeFolder(staging);
    // Only a copy that has its successor in place is retired for good.
    const bool retiredGone = !files.folderExists(live) || files.removeFolder(retired);
    return stagingGone && retiredGone;
}

void RunPluginInstall(const PluginNetSteps& net, const PluginFileSteps& files, PluginState& state) {
    state.progress = 0.0f;
    state.install = kInstallFetchingManifest;

    std::string detail = "sem cliente HTTP";
    TextReply reply;
    if (net.getText) reply = net.getText(net.serviceHost, kPluginManifestPath);
    if (!net.getText || !UsableReply(reply, detail)) return SetPluginError(state, NoConnectionText(detail));

    PluginManifest manifest;
    if (!ReadPluginManifest(reply.body, manifest)) return SetPluginError(state, kTextManifestInvalid);
    if (manifest.url.empty()) return SetPluginError(state, kTextManifestNoUrl);
    // Downloaded code never runs unchecked: a manifest must name the archive's hash.
    if (manifest.sha256.empty()) return SetPluginError(state, kTextManifestNoHash);
    if (!IsBareFileName(manifest.exe)) return SetPluginError(state, kTextManifestInvalid);
    const std::string path = ArchivePathForUrl(manifest.url, net.serviceHost, net.splitUrl);
    if (path.empty()) return SetPluginError(state, kTextBadUrl);

    state.install = kInstallDownloading;
    const std::wstring archive = files.archivePath();
    DownloadReply got;
    got.failure = DownloadFailure::Session;
    if (net.download)
        got = net.download(net.serviceHost, path, archive, manifest.size,
                           [&state](float p) { state.progress = p; });
    if (got.failure != DownloadFailure::None || got.status != 200) {
        // A refused or broken reply may have left a file behind.
        files.deleteFile(archive);
        return SetPluginError(state, DownloadFailureText(got));
    }

    state.install = kInstallVerifying;
    if (files.sha256Hex(archive) != AsciiLower(manifest.sha256)) {
        files.deleteFile(archive);
        return SetPluginError(state, kTextHashMismatch);
    }

    state.install = kInstallExtracting;
    const std::wstring folder = files.pluginsFolder();
    if (folder.empty()) return SetPluginError(state, kTextNoLocalAppData);
    const bool extracted = InstallArchive(files, archive, folder, manifest, state);
    files.deleteFile(archive);
    if (!extracted) return;

    state.version = kVersionCurrent;
    ++state.installsDone;
    state.install = kInstallDone;
}

void RunPluginVersionCheck(const PluginNetSteps& net, const PluginFileSteps& files, PluginState& state) {
    std::string detail;
    TextReply reply;
    if (net.getText) reply = net.getText(net.serviceHost, kPluginManifestPath);
    std::string version;
    if (!net.getText || !UsableReply(reply, detail) || !ReadManifestVersion(reply.body, version) || version.empty()) {
        state.version = kVersionError;
        return;
    }
    const std::string installed = files.installedVersion();
    state.version = (!installed.empty() && installed == version) ? kVersionCurrent : kVersionUpdateAvailable;
}
