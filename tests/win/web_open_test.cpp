// Web addresses open off the calling thread: the system's handler of an
// address may take seconds to start, or hang, and the caller is the frame
// loop, whose projectors must not stall.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "online/notice_win.h"

namespace {

// A handler that does not come back until the test lets it.
struct SlowHandler {
    static inline HANDLE release = nullptr;
    static inline HANDLE called = nullptr;
    static inline std::atomic<DWORD> thread{0};
    static inline std::atomic<HRESULT> comOnEntry{E_FAIL};
    static inline std::wstring verb, file;
    static inline int show = -1;
    static HINSTANCE WINAPI Open(HWND, LPCWSTR v, LPCWSTR f, LPCWSTR, LPCWSTR, INT s) {
        thread = GetCurrentThreadId();
        // S_FALSE: the thread's apartment was set up before the call.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comOnEntry = com;
        if (SUCCEEDED(com)) CoUninitialize();
        verb = v ? v : L"";
        file = f ? f : L"";
        show = s;
        SetEvent(called);
        WaitForSingleObject(release, 10000);
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
    }
};

TEST(WebOpen, TheHandlerRunsOnAWorkerWithItsOwnApartment) {
    SlowHandler::release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SlowHandler::called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const ULONGLONG start = GetTickCount64();
    ShellOpenOnWorker(&SlowHandler::Open, L"open", L"https://example.org/ajuda", SW_SHOWNORMAL);
    const ULONGLONG returned = GetTickCount64() - start;
    EXPECT_LT(returned, 500u) << "the caller waited for the handler";
    ASSERT_EQ(WaitForSingleObject(SlowHandler::called, 5000), WAIT_OBJECT_0) << "the handler was never called";
    EXPECT_NE(SlowHandler::thread.load(), GetCurrentThreadId());
    EXPECT_EQ(SlowHandler::comOnEntry.load(), S_FALSE) << "the worker did not set up COM before the call";
    EXPECT_EQ(SlowHandler::verb, L"open");
    EXPECT_EQ(SlowHandler::file, L"https://example.org/ajuda");
    EXPECT_EQ(SlowHandler::show, SW_SHOWNORMAL);
    SetEvent(SlowHandler::release);
    Sleep(50);  // the worker ends with the call
}

}  // namespace
