// Monitor-identify pop-ups: a dark card with the display number and the
// monitor's name, centred on every monitor and gone after 4000 ms. The
// geometry and texts are control_rules.h's.
#include <vector>

#include "app/control_rules.h"
#include "app/shell_win.h"
#include "settings/paths.h"
#include "settings/records.h"

namespace {

constexpr wchar_t kIdentClass[] = L"OstrelIdent";
std::vector<HWND> identWindows;
bool identClassRegistered = false;

COLORREF Colour(const IdentColour& c) { return RGB(c.r, c.g, c.b); }

void DrawCentredLine(HDC dc, const std::wstring& text, int height, int weight, bool antialiased, COLORREF colour,
                     const IdentRect& where, UINT vertical) {
    HFONT font = CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, antialiased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, colour);
    RECT r{where.left, where.top, where.right, where.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_SINGLELINE | vertical);
    if (old) SelectObject(dc, old);
    if (font) DeleteObject(font);
}

void PaintIdent(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(Colour(kIdentBackground));
    FillRect(dc, &client, background);
    DeleteObject(background);
    HBRUSH frame = CreateSolidBrush(Colour(kIdentFrame));
    RECT f = client;
    for (int i = 0; i < kIdentFrameWidth; ++i) {
        FrameRect(dc, &f, frame);
        InflateRect(&f, -1, -1);
    }
    DeleteObject(frame);

    wchar_t title[161] = {};
    GetWindowTextW(window, title, 161);
    const IdentTitleParts parts = SplitIdentTitle(WideToUtf8(title));
    const IdentPaintLayout layout = IdentLayoutFor(client.right - client.left, client.bottom - client.top);
    SetBkMode(dc, TRANSPARENT);
    DrawCentredLine(dc, Utf8ToWide(parts.number), layout.numberHeight, FW_BOLD, true, Colour(kIdentNumberColour),
                    layout.number, DT_VCENTER);
    if (!parts.name.empty())
        DrawCentredLine(dc, Utf8ToWide(parts.name), layout.nameHeight, FW_NORMAL, false, Colour(kIdentNameColour),
                        layout.name, DT_TOP);
    EndPaint(window, &ps);
}

bool RegisterIdentClass() {
    if (identClassRegistered) return true;
    WNDCLASSW wc{};
    wc.lpfnWndProc = IdentWndProc;
    wc.hInstance = appInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kIdentClass;
    identClassRegistered = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return identClassRegistered;
}

}  // namespace

LRESULT CALLBACK IdentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintIdent(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void DestroyIdentWindows() {
    for (HWND w : identWindows)
        if (w) DestroyWindow(w);
    identWindows.clear();
}

void IdentifyMonitors() {
    DestroyIdentWindows();
    if (RegisterIdentClass()) {
        for (const Monitor& m : g_app.monitors) {
            const IdentPopup p = IdentPopupFor(m);
            // A pop-up that cannot be made is left out; the others still close on time.
            HWND w = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kIdentClass,
                                     Utf8ToWide(p.title).c_str(), WS_POPUP, p.x, p.y, p.width, p.height, nullptr,
                                     nullptr, appInstance, nullptr);
            if (!w) continue;
            ShowWindow(w, SW_SHOWNOACTIVATE);
            identWindows.push_back(w);
        }
    }
    if (mainWindow) SetTimer(mainWindow, kIdentifyTimer, kIdentifyCloseMs, nullptr);
}
