#include "online/notice_win.h"

#include <objbase.h>

#include <atomic>
#include <thread>

#include "online/https_client_win.h"
#include "online/service_host.h"
#include "online/url.h"
#include "settings/paths.h"

namespace {

// Never destroyed: the fetch is detached and may come back from its request
// while the process tears its statics down.
ServerNotice& g_notice = *new ServerNotice;
std::atomic<HWND> g_noticeWindow{nullptr};

}  // namespace

NoticeSeams g_noticeSeams;

void StartNoticeFetch(HWND controlWindow) {
    g_noticeWindow = controlWindow;
    std::thread(FetchServerNoticeThread).detach();
}

void FetchServerNoticeThread() {
    FetchServerNoticeInto(g_notice);
}

bool FetchServerNoticeInto(ServerNotice& notice) {
    const ServiceHost service = GetServiceHost();
    HttpsRequestSpec spec;
    spec.host = Utf8ToWide(service.host);
    spec.port = service.port;
    spec.path = Utf8ToWide(kNoticeDocumentPath);
    spec.userAgent = L"OstrelDareda/1.1";
    // An unreachable service must not keep a worker waiting for minutes.
    spec.timeoutMs = 10000;
    const HttpsResult r = HttpsFetchText(spec);
    if (!r.ok()) return false;
    return ApplyNoticeDocument(r.body, notice);
}

ServerNotice& GetServerNotice() { return g_notice; }

void CloseNotice() {
    g_notice.active.store(false, std::memory_order_release);
    if (HWND window = g_noticeWindow.load()) ShowWindow(window, SW_HIDE);
}

void MarkNoticeLinkOpened() { g_notice.linkOpened = true; }

bool OpenWebAddress(const std::string& address, int show) {
    if (!IsWebAddress(address)) return false;
    const std::wstring wide = Utf8ToWide(address);
    g_noticeSeams.shellExecute(nullptr, L"open", wide.c_str(), nullptr, nullptr, show);
    return true;
}

bool OpenNoticeAddress(const std::string& address) { return OpenWebAddress(address, SW_SHOW); }

void ShellOpenOnWorker(ShellExecuteFn shell, const wchar_t* verb, const wchar_t* file, int show) {
    std::thread([shell, verb = std::wstring(verb ? verb : L""), file = std::wstring(file ? file : L""), show] {
        // The shell's handlers may be COM servers that want a single-threaded
        // apartment, and the old DDE way of starting them is not wanted.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        shell(nullptr, verb.empty() ? nullptr : verb.c_str(), file.c_str(), nullptr, nullptr, show);
        if (SUCCEEDED(com)) CoUninitialize();
    }).detach();
}

HINSTANCE WINAPI ShellExecuteOnWorker(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT show) {
    ShellOpenOnWorker(ShellExecuteW, verb, file, show);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

void HandleNoticeAction(const std::string& action) {
    const NoticeActionPlan plan = PlanNoticeAction(action);
    switch (plan.kind) {
        case NoticeActionKind::Close: CloseNotice(); break;
        case NoticeActionKind::OpenThenClose:
            if (!plan.address.empty()) OpenNoticeAddress(plan.address);
            CloseNotice();
            break;
        case NoticeActionKind::OpenThenMark:
            if (!plan.address.empty()) OpenNoticeAddress(plan.address);
            MarkNoticeLinkOpened();
            break;
        case NoticeActionKind::None: break;
    }
}

bool IsNoticeActive() { return g_notice.active.load(std::memory_order_acquire); }
bool NoticeCanClose() { return IsNoticeActive() && g_notice.canClose; }
bool NoticeLinkOpened() { return IsNoticeActive() && g_notice.linkOpened; }
