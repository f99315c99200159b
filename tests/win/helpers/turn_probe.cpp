// How long the program's main thread goes without reading its messages, for
// tools/bench-remote: sends the control window an empty message over and
// over for the given seconds and prints the longest round trip in
// milliseconds (the main thread reads its messages once per frame turn, so
// that is the longest turn, give or take one turn). Prints "none" when the
// window is not found.
//   turn_probe.exe SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "app/shell_win.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    HWND control = FindWindowW(kControlClass, nullptr);
    if (!control) {
        std::printf("none\n");
        return 1;
    }
    LARGE_INTEGER f, start, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&start);
    double longest = 0.0;
    for (;;) {
        QueryPerformanceCounter(&a);
        if (static_cast<double>(a.QuadPart - start.QuadPart) / static_cast<double>(f.QuadPart) >= seconds) break;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(control, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result);
        QueryPerformanceCounter(&b);
        const double ms = static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
        if (ms > longest) longest = ms;
        Sleep(2);
    }
    std::printf("%.1f\n", longest);
    std::fflush(stdout);
    return 0;
}
