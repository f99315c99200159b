#include "online/update_rules.h"

#include <climits>

#include <nlohmann/json.hpp>

#include "online/http_limits.h"
#include "online/url.h"

namespace {

// One "%d": leading white space, an optional sign, at least one digit.
bool ReadInt(const std::string& text, size_t& at, int& value) {
    size_t i = at;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v <= INT_MAX) v = v * 10 + (text[i] - '0');
    }
    if (v > INT_MAX) v = INT_MAX;
    value = static_cast<int>(negative ? -v : v);
    at = i;
    return true;
}

bool ReadString(const nlohmann::json& doc, const char* key, std::string& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

bool ParseVersionDocument(const std::string& body, VersionDocument& out) {
    if (body.empty() || body.size() > kMaxDocumentBytes) return false;
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    VersionDocument parsed;
    if (!ReadString(doc, "version", parsed.version) || !ReadString(doc, "url", parsed.url)) return false;
    if (auto it = doc.find("emergencia"); it != doc.end()) {
        if (!it->is_boolean()) return false;
        parsed.emergencia = it->get<bool>();
    }
    out = std::move(parsed);
    return true;
}

VersionTriple ReadVersionTriple(const std::string& text) {
    VersionTriple v;
    int* parts[3] = {&v.major, &v.minor, &v.patch};
    size_t at = 0;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            if (at >= text.size() || text[at] != '.') break;
            ++at;
        }
        if (!ReadInt(text, at, *parts[n])) break;
    }
    return v;
}

bool IsNewerVersion(const std::string& current, const std::string& candidate) {
    const VersionTriple a = ReadVersionTriple(current);
    const VersionTriple b = ReadVersionTriple(candidate);
    if (a.major != b.major) return b.major > a.major;
    if (a.minor != b.minor) return b.minor > a.minor;
    return b.patch > a.patch;
}

UpdateCheckOutcome DecideUpdateCheck(bool manual, const std::string& body, bool downloadRunning) {
    UpdateCheckOutcome out;
    VersionDocument doc;
    if (!ParseVersionDocument(body, doc)) {
        if (manual) out.newState = kUpdateError;
        return out;
    }
    if (doc.version.empty() || !IsNewerVersion(kProgramVersion, doc.version)) {
        if (manual) out.newState = kUpdateUpToDate;
        return out;
    }
    out.foundNewer = true;
    out.latestVersion = doc.version;
    out.updateUrl = doc.url;
    if (doc.emergencia && !downloadRunning) {
        out.emergency = true;
        out.eventDetail = "emergencia: instalando " + doc.version + " sem perguntar";
        out.startDownload = true;
        if (manual) out.newState = kUpdateDownloading;
        return out;
    }
    if (manual) {
        out.newState = kUpdateDownloading;
        out.startDownload = !downloadRunning;
    }
    return out;
}

UpdateStatus DownloadProgressStatus(uint64_t count, uint64_t length) {
    if (length == 0) return {"Baixando atualizacao...", 0.5f};
    const uint64_t percent = count * 100 / length;
    return {"Baixando atualizacao (" + std::to_string(percent) + "%)...",
            static_cast<float>(static_cast<double>(count) / static_cast<double>(length))};
}

std::string HttpErrorStatusText(unsigned long status) {
    return "Erro HTTP: " + std::to_string(status);
}

std::string ExpectedInstallerSigner(const char* envValue) {
    if (envValue && *envValue) return envValue;
    return kInstallerSignerDefault;
}

bool SignerNameMatches(const std::string& commonName, const std::string& organization, const std::string& expected) {
    if (expected.empty()) return false;
    return EqualsNoCase(commonName, expected) || EqualsNoCase(organization, expected);
}

bool IsInstallerAddress(const std::string& url, const std::string& serviceHost, uint16_t servicePort) {
    ParsedUrl parsed;
    return ParseUrl(url, parsed) && parsed.secure && EqualsNoCase(parsed.host, serviceHost) &&
           parsed.port == servicePort;
}

uint64_t SignerChainTime(const SignerTimes& times) {
    if (times.timestamp == 0 || times.timestamp > times.now) return times.now;
    return times.timestamp;
}
