// A solid-coloured window for the capture and keep-on-top tests:
//   capwin_colour.exe X Y WIDTH HEIGHT RRGGBB TOPMOST(0|1) EVENT
// Shows the window without activating it, sets the named event once it has
// painted, and pumps messages until it is closed or 60 s have passed.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 8) return 2;
    const int x = _wtoi(argv[1]), y = _wtoi(argv[2]), w = _wtoi(argv[3]), h = _wtoi(argv[4]);
    const unsigned long rgb = std::wcstoul(argv[5], nullptr, 16);
    const bool topmost = _wtoi(argv[6]) != 0;

    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"OstrelCapwinColour";
    wc.hbrBackground = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(topmost ? WS_EX_TOPMOST : 0, L"OstrelCapwinColour", argv[5], WS_POPUP, x, y, w, h,
                                nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 3;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    if (topmost) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    bool signalled = false;
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (GetTickCount64() - start < 60000) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            DispatchMessageW(&msg);
        }
        if (!signalled && GetTickCount64() - start > 300) {
            if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[7])) {
                SetEvent(ready);
                CloseHandle(ready);
            }
            signalled = true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return 0;
}
