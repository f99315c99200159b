// Process-wide state of the application shell (main thread only) and the
// start-up helpers around the registry and the Windows version.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

inline constexpr wchar_t kVersionText[] = L"2.0.0.0083";
inline constexpr wchar_t kControlClass[] = L"OstrelControl";
inline constexpr wchar_t kProjectionClass[] = L"OstrelProj";
inline constexpr wchar_t kInstanceMutexName[] = L"OstrelDaredaPro_SingleInstance_Mutex";
inline constexpr wchar_t kMsgOpenWindowsName[] = L"OstrelDaredaPro_OpenWindows";
inline constexpr wchar_t kMsgShowInterfaceName[] = L"OstrelDaredaPro_ShowInterface";
inline constexpr UINT kTrayCallbackMessage = WM_USER + 1;
inline constexpr UINT kCmdOpenPanel = 2001;
inline constexpr UINT kCmdQuit = 2003;
inline constexpr int kEmergencyHotkeyId = 0xB001;

extern bool running;
extern bool resetRequested;
extern HANDLE instanceMutex;
extern HINSTANCE appInstance;
extern HWND mainWindow;
// Registered at static initialisation, before WinMain.
extern UINT g_msgOpenWindows;
extern UINT g_msgShowInterface;

// The executable's full path (GetModuleFileNameW, long paths included).
std::wstring ModulePath();
// The folder part of a path: the text before the last "\" or "/", or empty.
std::wstring FolderOf(const std::wstring& path);

void WriteInstallRecord(const std::wstring& modulePath);
bool IsStartWithWindowsEnabled();
void SetStartWithWindows(bool on);
bool IsWindows10Build19041OrLater();
void WarnOldWindows();

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void ShowInterface(HWND window, bool openWindows);

// The tray icon record, kept for the life of the process.
extern NOTIFYICONDATAW trayIcon;
extern HWINEVENTHOOK foregroundHook;
// Fills trayIcon for mainWindow and adds the icon.
void AddTrayIcon();
void RemoveTrayIcon();
// The dead-device notice after the relaunch limit: a tray balloon, or a
// message box when there is no tray icon to carry it.
void TellOperatorDeviceLost();
// The tray icon for the current theme: resource 101 on a light taskbar, else 102.
HICON LoadTrayIcon();
bool IsSystemLightTheme();
// The display-topology signature: the monitors' rectangles in enumeration
// order, as "l,t,r,b;" per monitor. The stored one is empty until start-up
// takes it and is replaced after every display resync.
std::string BuildMonitorSignature();
BOOL CALLBACK MonitorSignatureEnumProc(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM signature);
extern std::string g_displayTopologySignature;
// "TaskbarCreated", registered at static initialisation.
extern UINT g_msgTaskbarCreated;
void CALLBACK ForegroundEventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                  DWORD eventThread, DWORD eventTime);

// Two or more attached displays while the monitor list holds fewer than two
// (the panel warns with it).
bool HasUndetectedDisplay();

// The emergency switch (Ctrl+Alt+P) and its restore (the panel's button).
void EmergencyDisable();
void EmergencyRestore();

// The server notice, as far as closing the control window needs it. Null
// entries: no notice (the window just hides).
struct ControlWindowSeams {
    bool (*noticeActive)() = nullptr;
    bool (*noticeCanClose)() = nullptr;
    bool (*noticeLinkOpened)() = nullptr;
    void (*closeNotice)() = nullptr;
};
extern ControlWindowSeams g_controlSeams;

// Monitor-identify pop-ups (class "OstrelIdent"): one per monitor, centred,
// with its display number and name; timer 7 on the control window closes
// them after 4000 ms.
void IdentifyMonitors();
void DestroyIdentWindows();
LRESULT CALLBACK IdentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Releases and closes instanceMutex when it is held.
void ReleaseInstanceMutex();

// The first steps of every shutdown, the ones the operator sees or must not
// lose, before any join: the control window marked as quitting (a second
// start then waits for this instance to end instead of handing over to a loop
// that has ended), every output and the control window hidden, the tray icon
// removed, and the settings saved when they hold unsaved changes and this
// instance still owns them (after a relaunch's release of the mutex the file
// is the new instance's). Also at the end of a Windows session. May run twice.
void BeginShutdown();
// The window property that marks a quitting control window.
inline constexpr wchar_t kQuittingProperty[] = L"OstrelDaredaPro_Quitting";
// Marks the control window as quitting: from the moment the quit is chosen,
// since the loop takes no hand-over once the turn that chose it has ended.
void MarkQuitting();

// The end-of-turn relaunch checks (app/relaunch_win.cpp): a removed device
// saves and relaunches within the limit, else the program stays up, tells the
// operator and asks again once the limit has passed; a requested reset sets
// the settings aside and relaunches.
void RelaunchChecks();
// At start, after the settings loaded: the emergency switch's saves that a
// device-loss relaunch handed over, if any (the side file is then deleted).
void ResumeEmergencyAfterRelaunch();
// The device is lost and the limit keeps the program up on it.
bool StayingUpOnLostDevice();
// Forgets the lost device (after the last turn).
void ResetRelaunchChecks();
