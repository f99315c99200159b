// The one HTTPS client of the online units (WinHTTP).
//
// Supports: GET of a document into memory (refused past a size cap), GET
// streamed into a file or an open handle with progress, a size cap and an
// overall deadline, POST of a JSON body. Every request has time-outs; TLS
// keeps the platform's full certificate validation; only status 200 counts as
// a reply for GETs (POST returns the status to its caller). Redirects follow
// WinHTTP's default policy, only the same server, or none; another thread may
// cancel a request under way.
// Does not: retry, cache, use a proxy other than the system default.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "online/http_limits.h"

enum class HttpsRedirects {
    Platform,    // WinHTTP's default policy
    SameServer,  // the same host and port only, never from https to http
    None,        // a 3xx reply is the answer
};

// Ends a request under way from another thread: its handle is closed, which
// makes a blocked call return at once where the platform supports it, and
// no further request of the same spec starts.
class HttpsCancel {
public:
    void Cancel();
    bool Cancelled();
    // The request's side: Attach before its calls (false once cancelled),
    // Detach before closing; false when Cancel has closed the handle already.
    bool Attach(HINTERNET request);
    bool Detach(HINTERNET request);

private:
    std::mutex mutex_;  // guards the two below only
    bool cancelled_ = false;
    HINTERNET active_ = nullptr;  // the request under way
    HINTERNET closed_ = nullptr;  // the one Cancel closed, not to be closed again
};

struct HttpsRequestSpec {
    std::wstring host;
    INTERNET_PORT port = 443;
    std::wstring path = L"/";
    bool secure = true;
    const wchar_t* userAgent = L"OstrelDareda-Updater/1.0";
    DWORD timeoutMs = 5000;  // resolve, connect, send and receive each
    HttpsRedirects redirects = HttpsRedirects::Platform;
    uint64_t maxBytes = 0;   // downloads: a body past it fails with TooLarge; 0 for no cap
    DWORD deadlineMs = 0;    // the whole request; 0 for none
    HttpsCancel* cancel = nullptr;
};

// Where a request stopped. The names follow the steps the status texts and
// error details report.
enum class HttpsStep { Done, Open, Connect, Request, Send, Receive, Status, TooLarge, File, Read, Redirect, Deadline,
                       Cancelled };

struct HttpsResult {
    HttpsStep step = HttpsStep::Done;  // Done: the request succeeded
    DWORD error = 0;                   // GetLastError of the failing call
    DWORD status = 0;                  // the reply's status, once received
    std::string body;                  // text requests only
    bool ok() const { return step == HttpsStep::Done; }
};

// A GET whose body is kept in memory; over maxBytes fails with TooLarge.
HttpsResult HttpsFetchText(const HttpsRequestSpec& spec, size_t maxBytes = kMaxDocumentBytes);

// count so far and the "Content-Length" (0 when absent), after every block.
using HttpsProgressFn = std::function<void(uint64_t count, uint64_t length)>;
// A GET streamed into file in 8192-byte blocks, replacing an old file; a
// failed read deletes the partial file.
HttpsResult HttpsDownloadToFile(const HttpsRequestSpec& spec, const std::wstring& file,
                                const HttpsProgressFn& progress);
// The same into a file the caller holds open for writing (and truncates or
// deletes on failure).
HttpsResult HttpsDownloadToHandle(const HttpsRequestSpec& spec, HANDLE file, const HttpsProgressFn& progress);

// A POST with "Content-Type: application/json"; result.status holds the reply's
// status (the body is not read), and any status counts as Done.
HttpsResult HttpsPostJson(const HttpsRequestSpec& spec, const std::string& json);

// The updater's document request: UTF-8 body, "" on any failure, on any
// status other than 200 and on a body past the cap.
std::string HttpsGetString(const std::wstring& host, const std::wstring& path, INTERNET_PORT port = 443);
// The plug-in's manifest request: as above with its own user agent and
// 8000 ms time-outs; on failure detail says where ("open:", "connect:",
// "request:", "send:" or "recv:" and the error code, "status:" and the code,
// "grande", or "corpo vazio").
std::string HttpsGetStringW(const std::wstring& host, const std::wstring& path, std::string& detail,
                            INTERNET_PORT port = 443);

// The portable ParseUrl with its host and path in UTF-16.
bool ParseUrl(const std::string& url, std::wstring& host, std::wstring& path, INTERNET_PORT& port, bool& secure);
