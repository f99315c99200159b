#include "online/https_client_win.h"

#include "online/url.h"
#include "settings/paths.h"

namespace {

struct InternetHandle {
    HINTERNET h = nullptr;
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : h(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// The three handles of one request, closed request first.
struct Exchange {
    InternetHandle session;
    InternetHandle connection;
    InternetHandle request;
    ~Exchange() {
        if (request.h) WinHttpCloseHandle(request.h);
        request.h = nullptr;
        if (connection.h) WinHttpCloseHandle(connection.h);
        connection.h = nullptr;
    }
};

HttpsResult Fail(HttpsStep step) {
    HttpsResult r;
    r.step = step;
    r.error = GetLastError();
    return r;
}

// Opens, sends and receives; on success result.status holds the status code.
HttpsResult RunExchange(Exchange& x, const HttpsRequestSpec& spec, const wchar_t* verb, const wchar_t* headers,
                         const std::string* body) {
    x.session.h = WinHttpOpen(spec.userAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!x.session.h) return Fail(HttpsStep::Open);
    const int t = static_cast<int>(spec.timeoutMs);
    WinHttpSetTimeouts(x.session.h, t, t, t, t);
    x.connection.h = WinHttpConnect(x.session.h, spec.host.c_str(), spec.port, 0);
    if (!x.connection.h) return Fail(HttpsStep::Connect);
    x.request.h = WinHttpOpenRequest(x.connection.h, verb, spec.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, spec.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!x.request.h) return Fail(HttpsStep::Request);
    // Some stacks apply the session's time-outs only to new requests, and
    // some wait for the reply's headers under a time-out of its own.
    WinHttpSetTimeouts(x.request.h, t, t, t, t);
    DWORD headerWait = spec.timeoutMs;
    WinHttpSetOption(x.request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof(headerWait));
    void* data = body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    const DWORD size = body ? static_cast<DWORD>(body->size()) : 0;
    if (!WinHttpSendRequest(x.request.h, headers ? headers : WINHTTP_NO_ADDITIONAL_HEADERS,
                            headers ? static_cast<DWORD>(-1L) : 0, data, size, size, 0))
        return Fail(HttpsStep::Send);
    if (!WinHttpReceiveResponse(x.request.h, nullptr)) return Fail(HttpsStep::Receive);
    HttpsResult r;
    DWORD status = 0;
    DWORD len = sizeof(status);
    if (!WinHttpQueryHeaders(x.request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &len, WINHTTP_NO_HEADER_INDEX))
        return Fail(HttpsStep::Receive);
    r.status = status;
    return r;
}

// The reply's "Content-Length", 0 when absent or not a number.
uint64_t ContentLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD len = sizeof(text);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &len,
                             WINHTTP_NO_HEADER_INDEX))
        return 0;
    uint64_t v = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return 0;
        v = v * 10 + static_cast<uint64_t>(*p - L'0');
        if (v > (1ull << 48)) return 0;
    }
    return v;
}

HttpsResult StatusFailure(const HttpsResult& r) {
    HttpsResult out;
    out.step = HttpsStep::Status;
    out.status = r.status;
    return out;
}

std::string Detail(const char* step, DWORD code) {
    return std::string(step) + std::to_string(code);
}

}  // namespace

HttpsResult HttpsFetchText(const HttpsRequestSpec& spec, size_t maxBytes) {
    Exchange x;
    HttpsResult r = RunExchange(x, spec, L"GET", nullptr, nullptr);
    if (!r.ok()) return r;
    if (r.status != 200) return StatusFailure(r);
    if (ContentLength(x.request.h) > maxBytes) {
        r.step = HttpsStep::TooLarge;
        return r;
    }
    char block[8192];
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(x.request.h, block, sizeof(block), &got)) {
            HttpsResult f = Fail(HttpsStep::Read);
            f.status = r.status;
            return f;
        }
        if (got == 0) break;
        if (r.body.size() + got > maxBytes) {
            r.step = HttpsStep::TooLarge;
            r.body.clear();
            return r;
        }
        r.body.append(block, got);
    }
    return r;
}

HttpsResult HttpsDownloadToFile(const HttpsRequestSpec& spec, const std::wstring& file,
                                const HttpsProgressFn& progress) {
    Exchange x;
    HttpsResult r = RunExchange(x, spec, L"GET", nullptr, nullptr);
    if (!r.ok()) return r;
    if (r.status != 200) return StatusFailure(r);
    const uint64_t length = ContentLength(x.request.h);
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        HttpsResult f = Fail(HttpsStep::File);
        f.status = r.status;
        return f;
    }
    char block[8192];
    uint64_t count = 0;
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(x.request.h, block, sizeof(block), &got)) {
            HttpsResult f = Fail(HttpsStep::Read);
            CloseHandle(out);
            DeleteFileW(file.c_str());
            f.status = r.status;
            return f;
        }
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(out, block, got, &written, nullptr) || written != got) {
            HttpsResult f = Fail(HttpsStep::File);
            CloseHandle(out);
            DeleteFileW(file.c_str());
            f.status = r.status;
            return f;
        }
        count += got;
        if (progress) progress(count, length);
    }
    CloseHandle(out);
    return r;
}

HttpsResult HttpsPostJson(const HttpsRequestSpec& spec, const std::string& json) {
    Exchange x;
    return RunExchange(x, spec, L"POST", L"Content-Type: application/json\r\n", &json);
}

std::string HttpsGetString(const std::wstring& host, const std::wstring& path, INTERNET_PORT port) {
    HttpsRequestSpec spec;
    spec.host = host;
    spec.path = path;
    spec.port = port;
    HttpsResult r = HttpsFetchText(spec);
    return r.ok() ? std::move(r.body) : std::string();
}

std::string HttpsGetStringW(const std::wstring& host, const std::wstring& path, std::string& detail,
                            INTERNET_PORT port) {
    HttpsRequestSpec spec;
    spec.host = host;
    spec.path = path;
    spec.port = port;
    spec.userAgent = L"OstrelDareda-Plugin/1.0";
    spec.timeoutMs = 8000;
    HttpsResult r = HttpsFetchText(spec);
    detail.clear();
    switch (r.step) {
        case HttpsStep::Done:
            if (r.body.empty()) detail = "corpo vazio";
            return std::move(r.body);
        case HttpsStep::Open: detail = Detail("open:", r.error); break;
        case HttpsStep::Connect: detail = Detail("connect:", r.error); break;
        case HttpsStep::Request: detail = Detail("request:", r.error); break;
        case HttpsStep::Send: detail = Detail("send:", r.error); break;
        case HttpsStep::Status: detail = Detail("status:", r.status); break;
        case HttpsStep::TooLarge: detail = "grande"; break;
        default: detail = Detail("recv:", r.error); break;
    }
    return {};
}

bool ParseUrl(const std::string& url, std::wstring& host, std::wstring& path, INTERNET_PORT& port, bool& secure) {
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) return false;
    host = Utf8ToWide(parsed.host);
    path = Utf8ToWide(parsed.path);
    port = parsed.port;
    secure = parsed.secure;
    return true;
}
