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

// The three handles of one request, closed request first. A request that a
// cancel has closed is not closed twice.
struct Exchange {
    InternetHandle session;
    InternetHandle connection;
    InternetHandle request;
    HttpsCancel* cancel = nullptr;
    ULONGLONG start = GetTickCount64();
    void CloseRequest() {
        if (request.h && (!cancel || cancel->Detach(request.h))) WinHttpCloseHandle(request.h);
        request.h = nullptr;
    }
    ~Exchange() {
        CloseRequest();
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

HttpsResult FailStep(HttpsStep step, DWORD status) {
    HttpsResult r;
    r.step = step;
    r.status = status;
    return r;
}

// What is left of the request's deadline, capped at its time-out; 0 once it
// has run out. Without a deadline, the time-out.
DWORD TimeLeft(const Exchange& x, const HttpsRequestSpec& spec) {
    if (spec.deadlineMs == 0) return spec.timeoutMs;
    const ULONGLONG spent = GetTickCount64() - x.start;
    if (spent >= spec.deadlineMs) return 0;
    const ULONGLONG left = spec.deadlineMs - spent;
    return static_cast<DWORD>(left < spec.timeoutMs ? left : spec.timeoutMs);
}

void SetRequestTimeouts(HINTERNET request, DWORD ms) {
    const int t = static_cast<int>(ms);
    // Some stacks apply the session's time-outs only to new requests, and
    // some wait for the reply's headers under a time-out of its own.
    WinHttpSetTimeouts(request, t, t, t, t);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof(ms));
}

bool IsRedirectStatus(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string LocationHeader(HINTERNET request) {
    wchar_t text[2048] = {};
    DWORD len = sizeof(text) - sizeof(wchar_t);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, text, &len,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    return WideToUtf8(std::wstring(text, len / sizeof(wchar_t)));
}

// One request on the open connection: open, send, receive; on success
// result.status holds the status code.
HttpsResult SendOnce(Exchange& x, const HttpsRequestSpec& spec, const ParsedUrl& target, const wchar_t* verb,
                     const wchar_t* headers, const std::string* body) {
    x.CloseRequest();
    const std::wstring path = Utf8ToWide(target.path);
    x.request.h = WinHttpOpenRequest(x.connection.h, verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!x.request.h) return Fail(HttpsStep::Request);
    if (x.cancel && !x.cancel->Attach(x.request.h)) return FailStep(HttpsStep::Cancelled, 0);
    const DWORD left = TimeLeft(x, spec);
    if (left == 0) return FailStep(HttpsStep::Deadline, 0);
    SetRequestTimeouts(x.request.h, left);
    if (spec.redirects != HttpsRedirects::Platform) {
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(x.request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
        DWORD off = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(x.request.h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof(off));
    }
    void* data = body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    const DWORD size = body ? static_cast<DWORD>(body->size()) : 0;
    if (!WinHttpSendRequest(x.request.h, headers ? headers : WINHTTP_NO_ADDITIONAL_HEADERS,
                            headers ? static_cast<DWORD>(-1L) : 0, data, size, size, 0))
        return Fail(x.cancel && x.cancel->Cancelled() ? HttpsStep::Cancelled : HttpsStep::Send);
    if (!WinHttpReceiveResponse(x.request.h, nullptr))
        return Fail(x.cancel && x.cancel->Cancelled() ? HttpsStep::Cancelled : HttpsStep::Receive);
    HttpsResult r;
    DWORD status = 0;
    DWORD len = sizeof(status);
    if (!WinHttpQueryHeaders(x.request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &len, WINHTTP_NO_HEADER_INDEX))
        return Fail(HttpsStep::Receive);
    r.status = status;
    return r;
}

// Opens the session and the connection, then sends; with SameServer a
// redirect to the same server is followed (five at the most) and one to
// anywhere else fails with Redirect.
HttpsResult RunExchange(Exchange& x, const HttpsRequestSpec& spec, const wchar_t* verb, const wchar_t* headers,
                         const std::string* body) {
    x.cancel = spec.cancel;
    if (spec.cancel && spec.cancel->Cancelled()) return FailStep(HttpsStep::Cancelled, 0);
    x.session.h = WinHttpOpen(spec.userAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!x.session.h) return Fail(HttpsStep::Open);
    const int t = static_cast<int>(spec.timeoutMs);
    WinHttpSetTimeouts(x.session.h, t, t, t, t);
    x.connection.h = WinHttpConnect(x.session.h, spec.host.c_str(), spec.port, 0);
    if (!x.connection.h) return Fail(HttpsStep::Connect);
    ParsedUrl target;
    target.host = WideToUtf8(spec.host);
    target.path = WideToUtf8(spec.path);
    target.port = spec.port;
    target.secure = spec.secure;
    for (int hop = 0;; ++hop) {
        HttpsResult r = SendOnce(x, spec, target, verb, headers, body);
        if (!r.ok() || spec.redirects != HttpsRedirects::SameServer || !IsRedirectStatus(r.status)) return r;
        ParsedUrl next;
        if (hop >= 5 || !SameServerRedirect(target, LocationHeader(x.request.h), next))
            return FailStep(HttpsStep::Redirect, r.status);
        target = std::move(next);
    }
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

HttpsResult HttpsDownloadToHandle(const HttpsRequestSpec& spec, HANDLE out, const HttpsProgressFn& progress) {
    Exchange x;
    HttpsResult r = RunExchange(x, spec, L"GET", nullptr, nullptr);
    if (!r.ok()) return r;
    if (r.status != 200) return StatusFailure(r);
    const uint64_t length = ContentLength(x.request.h);
    if (spec.maxBytes && length > spec.maxBytes) return FailStep(HttpsStep::TooLarge, r.status);
    char block[8192];
    uint64_t count = 0;
    for (;;) {
        const DWORD left = TimeLeft(x, spec);
        if (left == 0) return FailStep(HttpsStep::Deadline, r.status);
        if (spec.deadlineMs) SetRequestTimeouts(x.request.h, left);
        // Asking what is there first makes each read return what has come,
        // so that a server that sends a byte at a time meets the deadline.
        DWORD available = 0, got = 0;
        if (!WinHttpQueryDataAvailable(x.request.h, &available) ||
            (available > 0 &&
             !WinHttpReadData(x.request.h, block, available < sizeof(block) ? available : sizeof(block), &got))) {
            HttpsResult f = Fail(x.cancel && x.cancel->Cancelled() ? HttpsStep::Cancelled
                                 : TimeLeft(x, spec) == 0     ? HttpsStep::Deadline
                                                              : HttpsStep::Read);
            f.status = r.status;
            return f;
        }
        if (got == 0) break;
        if (spec.maxBytes && count + got > spec.maxBytes) return FailStep(HttpsStep::TooLarge, r.status);
        DWORD written = 0;
        if (!WriteFile(out, block, got, &written, nullptr) || written != got) {
            HttpsResult f = Fail(HttpsStep::File);
            f.status = r.status;
            return f;
        }
        count += got;
        if (progress) progress(count, length);
    }
    return r;
}

HttpsResult HttpsDownloadToFile(const HttpsRequestSpec& spec, const std::wstring& file,
                                const HttpsProgressFn& progress) {
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Fail(HttpsStep::File);
    const HttpsResult r = HttpsDownloadToHandle(spec, out, progress);
    CloseHandle(out);
    if (!r.ok()) DeleteFileW(file.c_str());
    return r;
}

void HttpsCancel::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (active_) {
        WinHttpCloseHandle(active_);
        closed_ = active_;
    }
    active_ = nullptr;
}

bool HttpsCancel::Cancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

bool HttpsCancel::Attach(HINTERNET request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return false;
    active_ = request;
    return true;
}

bool HttpsCancel::Detach(HINTERNET request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ == request) {
        closed_ = nullptr;
        return false;
    }
    if (active_ == request) active_ = nullptr;
    return true;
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
