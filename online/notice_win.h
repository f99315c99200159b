// The server notice: one fetch per run on a detached worker, the record the
// panel reads, and the banner's actions; and the opening of web addresses,
// which the About tab shares.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "online/notice_rules.h"

// Keeps the control window and starts the one fetch.
void StartNoticeFetch(HWND controlWindow);
void FetchServerNoticeThread();
// One request into the given record (the worker passes the process-wide one).
// False when nothing was taken.
bool FetchServerNoticeInto(ServerNotice& notice);

ServerNotice& GetServerNotice();
void CloseNotice();
void MarkNoticeLinkOpened();
void HandleNoticeAction(const std::string& action);
// Opens an http or https address with the system's handler (through
// g_noticeSeams.shellExecute, shown as `show`); false (nothing opened) for any
// other text. The About tab's link and the notice's links and buttons.
bool OpenWebAddress(const std::string& address, int show);
bool OpenNoticeAddress(const std::string& address);

using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
// Runs shell(no window, verb, file, no parameters, no folder, show) on a
// detached worker that initialises COM for itself, and returns at once: the
// handler of an address may be slow to start or hang, and the caller is the
// frame loop.
void ShellOpenOnWorker(ShellExecuteFn shell, const wchar_t* verb, const wchar_t* file, int show);
// ShellExecuteW's shape over ShellOpenOnWorker(ShellExecuteW, ...); reports
// success at once (the result of a fire-and-forget open is not read).
HINSTANCE WINAPI ShellExecuteOnWorker(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                                      INT show);

// For the control window's and frame loop's seams.
bool IsNoticeActive();
bool NoticeCanClose();
bool NoticeLinkOpened();

struct NoticeSeams {
    // The open of an address; tests put a recorder in its place.
    ShellExecuteFn shellExecute = ShellExecuteOnWorker;
};
extern NoticeSeams g_noticeSeams;
