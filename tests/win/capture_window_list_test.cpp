#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "capture/window_list_win.h"
#include "settings/paths.h"

namespace {

std::wstring HelperPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"capture_windows.exe";
}

struct Helper {
    PROCESS_INFORMATION pi = {};
    bool Start() {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"OstrelCapTestReady");
        std::wstring cmd = L"\"" + HelperPath() + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        const bool started =
            CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
        const bool ok = started && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
        CloseHandle(ready);
        Sleep(300);  // let the windows settle (shown, sized)
        return ok;
    }
    ~Helper() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

std::vector<WindowInfo> HelperWindows() {
    std::vector<WindowInfo> mine;
    for (const WindowInfo& w : ListCaptureWindows())
        if (w.exeName == "capture_windows.exe") mine.push_back(w);
    return mine;
}

TEST(CaptureWindowList, OnlyTheNormalWindowIsListedAndFoundAgainAfterARetitle) {
    // A window of this very process is never listed.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OstrelCapTestSelf";
    RegisterClassW(&wc);
    HWND self = CreateWindowExW(0, wc.lpszClassName, L"Ostrel Teste Proprio", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(self, SW_SHOWNOACTIVATE);

    Helper helper;
    ASSERT_TRUE(helper.Start());
    const std::vector<WindowInfo> mine = HelperWindows();
    ASSERT_EQ(mine.size(), 1u);
    const WindowInfo& w = mine[0];
    EXPECT_EQ(w.title, "Ostrel Teste Normal");
    EXPECT_EQ(w.className, "OstrelCapTestNormal");
    for (const WindowInfo& any : ListCaptureWindows()) EXPECT_NE(any.hwnd, self);

    const std::string key = BuildWindowKey(w);
    EXPECT_EQ(key, "capture_windows.exe|OstrelCapTestNormal|Ostrel Teste Normal");
    EXPECT_EQ(FindWindowByKey(key), static_cast<HWND>(w.hwnd));
    EXPECT_EQ(FindWindowByKey("CAPTURE_WINDOWS.EXE||"), static_cast<HWND>(w.hwnd));
    EXPECT_EQ(FindWindowByKey("nao_existe.exe|X|Y"), nullptr);

    // Retitled: the old key still finds it through its program.
    ASSERT_TRUE(SetWindowTextW(static_cast<HWND>(w.hwnd), L"Ostrel Teste Renomeado"));
    EXPECT_EQ(FindCaptureWindow(L"capture_windows.exe", L"OstrelCapTestNormal", L"Ostrel Teste Normal"),
              static_cast<HWND>(w.hwnd));
    Sleep(1100);  // past the lookup cache
    EXPECT_EQ(FindWindowByKey(key), static_cast<HWND>(w.hwnd));
    EXPECT_EQ(FindWindowByKey("capture_windows.exe|OstrelCapTestNormal|Ostrel Teste Renomeado"),
              static_cast<HWND>(w.hwnd));
    DestroyWindow(self);
}

TEST(CaptureWindowList, FactsOfSimpleWindows) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OstrelCapTestFacts";
    RegisterClassW(&wc);
    HWND tool = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"t", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ShowWindow(tool, SW_SHOWNOACTIVATE);
    const WindowFacts f = ReadWindowFacts(tool);
    EXPECT_TRUE(f.visible);
    EXPECT_TRUE(f.toolWindow);
    EXPECT_TRUE(f.ownProcess);
    EXPECT_TRUE(f.rectKnown);
    EXPECT_EQ(f.width, 200);
    EXPECT_EQ(f.height, 100);
    EXPECT_FALSE(f.titleEmpty);
    EXPECT_FALSE(IsCapturableWindow(f));
    DestroyWindow(tool);
}

}  // namespace
