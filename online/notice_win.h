// The server notice: one fetch per run on a detached worker, the record the
// panel reads, and the banner's actions.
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
// Opens an http or https address with the system's handler; false (nothing
// opened) for any other text.
bool OpenNoticeAddress(const std::string& address);

// For the control window's and frame loop's seams.
bool IsNoticeActive();
bool NoticeCanClose();
bool NoticeLinkOpened();

struct NoticeSeams {
    HINSTANCE(WINAPI* shellExecute)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) = ShellExecuteW;
};
extern NoticeSeams g_noticeSeams;
