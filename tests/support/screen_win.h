// Screen helpers of the Windows tests that look at what the outputs show:
// monitor 1 read back through GDI, the quadrant picture and its colours, the
// quadrant window run as another process (tests/win/helpers/loop_quadrants),
// and plain windows to draw into.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/files_win.h"

namespace testscreen {

constexpr int kW = 1920, kH = 1080;

struct Rgb {
    int r, g, b;
};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// The quadrant colour of texture point (u, v).
inline Rgb QuadrantAt(float u, float v) {
    if (v < 0.5f) return u < 0.5f ? kRed : kGreen;
    return u < 0.5f ? kBlue : kWhite;
}

struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    Rgb At(int x, int y) const {
        const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
        return {p[2], p[1], p[0]};
    }
};

// A rectangle of the virtual screen as the screen shows it.
inline Screen GrabScreenRect(int left, int top, int width, int height) {
    Screen s;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, left, top, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    s.bgra.resize(static_cast<size_t>(width) * height * 4);
    if (GetDIBits(mem, bmp, 0, height, s.bgra.data(), &bi, DIB_RGB_COLORS) == height) {
        s.width = width;
        s.height = height;
    }
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return s;
}

// A window's client area in screen coordinates.
inline RECT ClientOnScreen(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&r, origin.x, origin.y);
    return r;
}

inline Screen GrabClient(HWND window) {
    const RECT r = ClientOnScreen(window);
    return GrabScreenRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Monitor 1 (the 1920 x 1080 right of the primary) as the screen shows it.
inline Screen GrabMonitor1() { return GrabScreenRect(kW, 0, kW, kH); }

inline int PixelX(float ndcX) { return std::clamp(static_cast<int>((ndcX + 1.0f) * 0.5f * kW), 0, kW - 1); }
inline int PixelY(float ndcY) { return std::clamp(static_cast<int>((1.0f - ndcY) * 0.5f * kH), 0, kH - 1); }

inline bool Near(const Rgb& a, const Rgb& b, int tol = 48) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
inline std::string Text(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A plain pop-up window of the tests (default window procedure).
inline HWND PlainWindow(const wchar_t* title, int x, int y, int width, int height, bool visible, DWORD exStyle = 0) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OstrelTestWindow";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(exStyle, L"OstrelTestWindow", title, WS_POPUP | (visible ? WS_VISIBLE : 0), x, y, width,
                           height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The quadrant window (over all of monitor 0 unless told), in its own process.
struct Quadrants {
    PROCESS_INFORMATION pi{};
    bool Start(int x = 0, int y = 0, int width = kW, int height = kH) {
        const std::wstring event = L"OstrelLoopReady" + std::to_wstring(GetCurrentProcessId());
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        std::wstring cmd = L"loop_quadrants.exe " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" " +
                           std::to_wstring(width) + L" " + std::to_wstring(height) + L" " + event;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        const bool ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) &&
                        WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
        CloseHandle(ready);
        return ok;
    }
    void Stop() {
        if (!pi.hProcess) return;
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        pi = PROCESS_INFORMATION{};
    }
};

// The screen of monitor 1 as a 32-bit BMP (opaque), for a person to look at.
inline void SaveBmp(const Screen& s, const std::wstring& path) {
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = s.width;
    ih.biHeight = -s.height;
    ih.biPlanes = 1;
    ih.biBitCount = 32;
    ih.biCompression = BI_RGB;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(s.bgra.size());
    std::string bytes(reinterpret_cast<const char*>(&fh), sizeof fh);
    bytes.append(reinterpret_cast<const char*>(&ih), sizeof ih);
    const size_t header = bytes.size();
    bytes.append(reinterpret_cast<const char*>(s.bgra.data()), s.bgra.size());
    for (size_t i = header + 3; i < bytes.size(); i += 4) bytes[i] = static_cast<char>(0xFF);
    testfiles::WriteBytes(path, bytes);
}

}  // namespace testscreen
