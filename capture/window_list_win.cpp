#include "capture/window_list_win.h"

#include <dwmapi.h>

#include "settings/paths.h"

namespace {

constexpr size_t kMaxTitle = 255;  // characters, without the terminator
constexpr size_t kMaxClass = 127;

std::u16string AsU16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
std::wstring AsWide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring WindowTitle(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    // Read whole, then cut to the limit without splitting a surrogate pair.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return AsWide(TruncateUtf16(AsU16(text), kMaxTitle));
}

std::wstring WindowClass(HWND window) {
    wchar_t buffer[256] = {};
    const int got = GetClassNameW(window, buffer, ARRAYSIZE(buffer));
    std::wstring text(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    return AsWide(TruncateUtf16(AsU16(text), kMaxClass));
}

std::wstring ProcessExeName(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    std::wstring name;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        name.assign(path, size);
        const size_t at = name.find_last_of(L"\\/");
        if (at != std::wstring::npos) name = name.substr(at + 1);
    }
    CloseHandle(process);
    return name;
}

BOOL CALLBACK EnumWindowsCollect(HWND window, LPARAM data) {
    auto* list = reinterpret_cast<std::vector<WindowInfo>*>(data);
    if (!IsCapturableWindow(ReadWindowFacts(window))) return TRUE;
    WindowInfo info;
    info.hwnd = window;
    info.title = WideToUtf8(WindowTitle(window));
    info.className = WideToUtf8(WindowClass(window));
    info.exeName = WideToUtf8(ProcessExeName(window));
    list->push_back(std::move(info));
    return TRUE;
}

WindowKeyCache g_keyCache;

}  // namespace

WindowFacts ReadWindowFacts(HWND window) {
    WindowFacts f;
    f.visible = IsWindowVisible(window) != FALSE;
    f.hasOwner = GetWindow(window, GW_OWNER) != nullptr;
    f.toolWindow = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    DWORD cloaked = 0;
    f.cloaked = SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked))) && cloaked != 0;
    RECT r = {};
    f.rectKnown = GetWindowRect(window, &r) != FALSE;
    f.width = r.right - r.left;
    f.height = r.bottom - r.top;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    f.ownProcess = pid == GetCurrentProcessId();
    f.titleEmpty = GetWindowTextLengthW(window) <= 0;
    return f;
}

std::vector<WindowInfo> ListCaptureWindows() {
    std::vector<WindowInfo> list;
    EnumWindows(EnumWindowsCollect, reinterpret_cast<LPARAM>(&list));
    return list;
}

HWND FindCaptureWindow(const std::wstring& exeName, const std::wstring& className, const std::wstring& title) {
    WindowKeyParts wanted{WideToUtf8(exeName), WideToUtf8(className), WideToUtf8(title)};
    return static_cast<HWND>(MatchCaptureWindow(ListCaptureWindows(), wanted));
}

HWND FindWindowByKey(const std::string& key) {
    WindowLookup lookup;
    lookup.nowMs = [] { return static_cast<uint64_t>(GetTickCount64()); };
    lookup.isWindow = [](void* w) { return IsWindow(static_cast<HWND>(w)) != FALSE; };
    lookup.find = [](const WindowKeyParts& parts) -> void* {
        return FindCaptureWindow(Utf8ToWide(parts.exeName), Utf8ToWide(parts.className), Utf8ToWide(parts.title));
    };
    return static_cast<HWND>(FindWindowByKeyCached(g_keyCache, key, lookup));
}
