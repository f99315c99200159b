#include "online/online_wiring_win.h"

#include "online/https_client_win.h"
#include "online/plugin_win.h"
#include "online/service_host.h"
#include "online/telemetry_win.h"
#include "online/update_win.h"
#include "online/url.h"
#include "settings/paths.h"

namespace {

// The service host's port goes with its name; any other host (a manifest's
// archive on the service host is the only one asked for) takes HTTPS's own.
HttpsRequestSpec SpecFor(const std::string& host, const std::string& path) {
    const ServiceHost service = GetServiceHost();
    HttpsRequestSpec spec;
    spec.host = Utf8ToWide(host);
    spec.port = host == service.host ? service.port : 443;
    spec.path = Utf8ToWide(path);
    return spec;
}

std::string ErrorDetail(const char* step, unsigned long code) { return std::string(step) + std::to_string(code); }

TextReply PluginGetText(const std::string& host, const std::string& path) {
    HttpsRequestSpec spec = SpecFor(host, path);
    spec.userAgent = L"OstrelDareda-Plugin/1.0";
    spec.timeoutMs = 8000;
    HttpsResult r = HttpsFetchText(spec);
    TextReply reply;
    reply.status = static_cast<int>(r.status);
    switch (r.step) {
        case HttpsStep::Done:
        case HttpsStep::Status: reply.ok = true; reply.body = std::move(r.body); break;
        case HttpsStep::TooLarge: reply.detail = "grande"; break;
        case HttpsStep::Open: reply.detail = ErrorDetail("open:", r.error); break;
        case HttpsStep::Connect: reply.detail = ErrorDetail("connect:", r.error); break;
        case HttpsStep::Request: reply.detail = ErrorDetail("request:", r.error); break;
        case HttpsStep::Send: reply.detail = ErrorDetail("send:", r.error); break;
        default: reply.detail = ErrorDetail("recv:", r.error); break;
    }
    return reply;
}

// The archive's declared size is not its cap: a manifest whose "size" is
// off still installs, and the hash is what vouches for the bytes.
DownloadReply PluginDownload(const DownloadLimits& limits, const std::string& host, const std::string& path,
                             const std::wstring& file, uint64_t expectedSize,
                             const std::function<void(float)>& progress) {
    HttpsRequestSpec spec = SpecFor(host, path);
    spec.userAgent = L"OstrelDareda-Plugin/1.0";
    spec.timeoutMs = 30000;
    spec.redirects = HttpsRedirects::SameServer;
    spec.maxBytes = limits.maxBytes;
    spec.deadlineMs = limits.deadlineMs;
    const HttpsResult r = HttpsDownloadToFile(spec, file, [&](uint64_t count, uint64_t length) {
        const uint64_t total = length ? length : expectedSize;
        if (total && progress) progress(static_cast<float>(static_cast<double>(count) / static_cast<double>(total)));
    });
    DownloadReply reply;
    reply.status = static_cast<int>(r.status);
    switch (r.step) {
        case HttpsStep::Done:
        case HttpsStep::Status: break;
        case HttpsStep::Open: reply.failure = DownloadFailure::Session; break;
        case HttpsStep::Connect: reply.failure = DownloadFailure::Connect; break;
        case HttpsStep::Request: reply.failure = DownloadFailure::Request; break;
        case HttpsStep::File: reply.failure = DownloadFailure::CreateFile; break;
        case HttpsStep::Read: reply.failure = DownloadFailure::Read; break;
        case HttpsStep::TooLarge: reply.failure = DownloadFailure::TooLarge; break;
        case HttpsStep::Deadline: reply.failure = DownloadFailure::TooSlow; break;
        case HttpsStep::Redirect: reply.failure = DownloadFailure::Redirected; break;
        default: reply.failure = DownloadFailure::Transfer; break;
    }
    return reply;
}

bool SplitUrl(const std::string& url, std::string& host, std::string& path) {
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) return false;
    host = parsed.host;
    path = parsed.path;
    return true;
}

// Ends the telemetry's post under way at the stop. Never destroyed, like the
// telemetry it serves.
HttpsCancel& g_telemetryCancel = *new HttpsCancel;

}  // namespace

int PostTelemetryBatch(const std::string& body) {
    HttpsRequestSpec spec = SpecFor(GetServiceHost().host, "/licence/telemetry.php");
    spec.timeoutMs = 4000;
    spec.userAgent = L"OstrelDareda/telemetry";
    // A redirect is not a batch received: the service's reply is its status.
    spec.redirects = HttpsRedirects::None;
    spec.cancel = &g_telemetryCancel;
    const HttpsResult r = HttpsPostJson(spec, body);
    return r.ok() ? static_cast<int>(r.status) : 0;
}

PluginNetSteps ServicePluginNetSteps(const DownloadLimits& limits) {
    PluginNetSteps steps;
    steps.serviceHost = GetServiceHost().host;
    steps.getText = PluginGetText;
    steps.download = [limits](const std::string& host, const std::string& path, const std::wstring& file,
                              uint64_t expectedSize, const std::function<void(float)>& progress) {
        return PluginDownload(limits, host, path, file, expectedSize, progress);
    };
    steps.splitUrl = SplitUrl;
    return steps;
}

void WireOnlineServices() {
    SetTelemetryPostStep(PostTelemetryBatch, [] { g_telemetryCancel.Cancel(); });
    SetPluginNetSteps(ServicePluginNetSteps());
    g_updateSeams.queueEvent = [](const std::string& type, const std::string& detail) { LogEvent(type, detail); };
}
