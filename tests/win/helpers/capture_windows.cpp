// Opens one window of each kind the capture window list must tell apart, sets
// the event "OstrelCapTestReady" and pumps messages until its windows are
// closed or 60 s have passed.
#include <windows.h>

namespace {

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

HWND Make(const wchar_t* cls, const wchar_t* title, DWORD style, DWORD exStyle, int x, int w, int h, HWND owner,
          bool show) {
    HWND hwnd = CreateWindowExW(exStyle, cls, title, style, x, 100, w, h, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd && show) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const wchar_t* classes[] = {L"OstrelCapTestNormal", L"OstrelCapTestOther"};
    for (const wchar_t* name : classes) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = instance;
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    HWND normal = Make(L"OstrelCapTestNormal", L"Ostrel Teste Normal", WS_OVERLAPPEDWINDOW, 0, 50, 400, 300,
                       nullptr, true);
    Make(L"OstrelCapTestOther", L"Ostrel Teste Dono", WS_OVERLAPPEDWINDOW, 0, 100, 400, 300, normal, true);
    Make(L"OstrelCapTestOther", L"Ostrel Teste Ferramenta", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, 150, 400, 300,
         nullptr, true);
    Make(L"OstrelCapTestOther", L"Ostrel Teste Pequena", WS_POPUP, 0, 200, 100, 50, nullptr, true);
    Make(L"OstrelCapTestOther", L"Ostrel Teste Invisivel", WS_OVERLAPPEDWINDOW, 0, 250, 400, 300, nullptr, false);
    Make(L"OstrelCapTestOther", L"", WS_OVERLAPPEDWINDOW, 0, 300, 400, 300, nullptr, true);

    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"OstrelCapTestReady");
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    const ULONGLONG end = GetTickCount64() + 60000;
    MSG msg;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return 0;
}
