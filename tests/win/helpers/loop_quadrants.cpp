// A window in four coloured quadrants for the frame-loop tests:
//   loop_quadrants.exe X Y WIDTH HEIGHT EVENT
// Top-left red, top-right green, bottom-left blue, bottom-right white. Shown
// topmost without activation; sets the named event once painted and pumps
// messages until closed or 120 s have passed.
#include <windows.h>
#include <shellapi.h>

namespace {

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            RECT rc;
            GetClientRect(w, &rc);
            const int mx = rc.right / 2, my = rc.bottom / 2;
            const struct {
                RECT r;
                COLORREF c;
            } parts[] = {{{0, 0, mx, my}, RGB(255, 0, 0)},
                         {{mx, 0, rc.right, my}, RGB(0, 255, 0)},
                         {{0, my, mx, rc.bottom}, RGB(0, 0, 255)},
                         {{mx, my, rc.right, rc.bottom}, RGB(255, 255, 255)}};
            for (const auto& p : parts) {
                HBRUSH b = CreateSolidBrush(p.c);
                FillRect(dc, &p.r, b);
                DeleteObject(b);
            }
            EndPaint(w, &ps);
            return 0;
        }
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(w, msg, wp, lp);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 6) return 2;
    const int x = _wtoi(argv[1]), y = _wtoi(argv[2]), w = _wtoi(argv[3]), h = _wtoi(argv[4]);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"OstrelLoopQuadrants";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, L"OstrelLoopQuadrants", L"quadrants", WS_POPUP, x, y, w, h, nullptr,
                                nullptr, instance, nullptr);
    if (!hwnd) return 3;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    bool signalled = false;
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (GetTickCount64() - start < 120000) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            DispatchMessageW(&msg);
        }
        if (!signalled && GetTickCount64() - start > 300) {
            if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5])) {
                SetEvent(ready);
                CloseHandle(ready);
            }
            signalled = true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return 0;
}
