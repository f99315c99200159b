// The real control window procedure with the real output windows and
// renderer: the debounced display resync, the identify pop-ups, the
// emergency switch and its restore against the settings file, the tray
// icon's theme and its return after an Explorer restart, the commands,
// closing to the tray and the end of a Windows session.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/control_rules.h"
#include "app/edit_rules.h"
#include "app/emergency_switch.h"
#include "app/frame_loop_win.h"
#include "app/frame_plan.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "remote/phone_commands.h"
#include "render/renderer_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/records.h"
#include "tests/support/monitors_win.h"

bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;
UINT g_msgOpenWindows = RegisterWindowMessageW(kMsgOpenWindowsName);
UINT g_msgShowInterface = RegisterWindowMessageW(kMsgShowInterfaceName);

namespace {

struct TimedLine {
    ULONGLONG tick;
    std::string text;
};
std::vector<TimedLine> g_lines;
void Sink(const std::string& line) { g_lines.push_back({GetTickCount64(), line}); }
LogTime Clock() { return {}; }
int Count(const std::string& text) {
    int n = 0;
    for (const TimedLine& l : g_lines) n += l.text.find(text) != std::string::npos;
    return n;
}
ULONGLONG TickOf(const std::string& text) {
    for (const TimedLine& l : g_lines)
        if (l.text.find(text) != std::string::npos) return l.tick;
    return 0;
}

std::vector<ULONGLONG> g_identifyTicks;  // timer 7's ticks, as Pump dispatches them

void Pump(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.hwnd == mainWindow && msg.wParam == kIdentifyTimer)
                g_identifyTicks.push_back(GetTickCount64());
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(2);
    } while (GetTickCount64() < end);
}

nlohmann::json SavedSettings() {
    std::ifstream in(AppDataPath(L"config.json").c_str(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(text, nullptr, false);
}

RECT WindowRect(void* window) {
    RECT r{};
    GetWindowRect(static_cast<HWND>(window), &r);
    return r;
}

// The window sizes and timers the control window went through, as its
// procedure received them (a hook of this thread).
std::vector<SIZE> g_sizes;
LRESULT CALLBACK WatchControlWindow(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && m->hwnd == mainWindow && m->message == WM_WINDOWPOSCHANGED) {
        const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(m->lParam);
        if (!(wp->flags & SWP_NOSIZE)) g_sizes.push_back({wp->cx, wp->cy});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<HWND> IdentPopups() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (std::wstring(cls) == L"OstrelIdent") reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The shell as start-up leaves it: the control window, the first channel's
// output window, the renderer on both, the monitor list and its signature.
struct ControlWindowTest : ::testing::Test {
    static void SetUpTestSuite() {
        appInstance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = MainWndProc;
        wc.hInstance = appInstance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kControlClass;
        RegisterClassExW(&wc);
        mainWindow = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_TOPMOST, kControlClass, L"control test",
                                     WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 100, 100, 480, 600, nullptr, nullptr,
                                     appInstance, nullptr);
        RegisterProjectionClass(appInstance);
        firstOutput = CreateProjectionWindow();
        renderer = new Renderer();
        initResult = renderer->InitD3D(mainWindow, firstOutput, 0);
        SetOutputRenderer(renderer);
        RefreshMonitors();
    }
    static void TearDownTestSuite() {
        SetOutputRenderer(nullptr);
        delete renderer;
        renderer = nullptr;
        for (Channel& ch : g_app.channels)
            if (ch.outputWindow) DestroyWindow(static_cast<HWND>(ch.outputWindow));
        g_app.channels.clear();
        RemoveTrayIcon();
        DestroyWindow(mainWindow);
        mainWindow = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(mainWindow, nullptr);
        ASSERT_EQ(initResult, S_OK);
        g_lines.clear();
        SetLogSink(&Sink, &Clock);
        g_displayTopologySignature = BuildMonitorSignature();
        displayChangePause = false;
        emergencyActive = false;
        emergencySaves.clear();
        running = true;
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        ShowWindow(mainWindow, SW_HIDE);
        Pump(20);
    }
    static bool TwoMonitors() { return g_app.monitors.size() >= 2; }
    // Channel 0 keeps the first output window (projection target 0).
    static Channel& FirstChannel(int32_t outputMonitor) {
        if (g_app.channels.empty()) g_app.channels.push_back(NewChannel());
        for (size_t i = 1; i < g_app.channels.size(); ++i) DestroyChannelOutput(g_app.channels[i]);
        g_app.channels.resize(1);
        Channel& ch = g_app.channels[0];
        ch.outputWindow = firstOutput;
        ch.projectionTarget = 0;
        ch.captureMonitor = -1;
        ch.outputMonitor = outputMonitor;
        ch.active = true;
        ch.outputReady = CanOpenOutput(ch);
        return ch;
    }
    static inline HWND firstOutput = nullptr;
    static inline HRESULT initResult = E_FAIL;
};

TEST_F(ControlWindowTest, SignatureIsEveryMonitorRectangle) {
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) == 2);
    EXPECT_EQ(BuildMonitorSignature(), "0,0,1920,1080;1920,0,3840,1080;");
    // Both displays are in the list: nothing to warn about.
    EXPECT_FALSE(HasUndetectedDisplay());
}

// A burst of changes gives one resync, 200 ms after the last one.
TEST_F(ControlWindowTest, DisplayChangeBurstResyncsOnceAfterTheLast) {
    Channel& ch = FirstChannel(TwoMonitors() ? 1 : 0);
    if (ch.outputReady) PlaceChannelOutputWindow(ch);  // at its size already: only a forced resize rebuilds it
    g_lines.clear();
    g_displayTopologySignature = "0,0,640,480;";  // the layout before the change
    SendMessageW(mainWindow, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_TRUE(displayChangePause);
    Pump(100);
    EXPECT_EQ(Count("Display resync"), 0);
    SendMessageW(mainWindow, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    const ULONGLONG second = GetTickCount64();
    EXPECT_TRUE(displayChangePause);
    Pump(600);
    EXPECT_EQ(Count("[LOG] Display change REAL detectado - aguardando estabilizacao..."), 2);
    ASSERT_EQ(Count("[LOG] Display resync: " + std::to_string(g_app.monitors.size()) + " monitor(es) ativo(s)"), 1);
    const ULONGLONG resync = TickOf("Display resync");
    EXPECT_GE(resync - second, 180u);
    EXPECT_LE(resync - second, 400u);
    EXPECT_FALSE(displayChangePause);
    EXPECT_EQ(g_displayTopologySignature, BuildMonitorSignature());
    if (g_app.channels[0].outputReady) {
        // The ready output's target is rebuilt at its monitor's size, forced.
        const Monitor& m = g_app.monitors[static_cast<size_t>(g_app.channels[0].outputMonitor)];
        EXPECT_EQ(Count("ResizeProjectionTarget idx=0 -> " + std::to_string(m.Width()) + "x" +
                        std::to_string(m.Height())),
                  1);
    }
}

// The resync hands the rebuilt list to the capture engines: one still aimed
// at its display's rectangle from before the change is set on it again.
TEST_F(ControlWindowTest, DisplayResyncSetsCaptureEnginesOnTheirDisplaysAgain) {
    InstallCaptureEngines(renderer);
    Channel probe;
    const int32_t last = static_cast<int32_t>(g_app.monitors.size()) - 1;
    CaptureEngine* engine = AcquireMonitorCapture(probe, last);
    ASSERT_NE(engine, nullptr);
    engine->monitorRect = MonitorRect{0, 0, 640, 480};  // the display's mode before the change
    g_lines.clear();
    g_displayTopologySignature = "0,0,640,480;";
    SendMessageW(mainWindow, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    Pump(600);
    ASSERT_EQ(Count("Display resync"), 1);
    EXPECT_EQ(engine->monitorRect, MonitorRectByIndex(last));
    const MonitorRect r = MonitorRectByIndex(last);
    EXPECT_EQ(Count("[INFO] CaptureEngine: Monitor " + std::to_string(last) + " selecionado (" +
                    std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + ")"),
              1);
    ReleaseMonitorCapture(probe);
    InstallCaptureEngines(nullptr);
}

TEST_F(ControlWindowTest, UnchangedLayoutIsIgnored) {
    g_displayTopologySignature = BuildMonitorSignature();
    SendMessageW(mainWindow, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_FALSE(displayChangePause);
    Pump(400);
    EXPECT_EQ(Count("[LOG] Display change IGNORADO: topologia identica (nada mudou)"), 1);
    EXPECT_EQ(Count("REAL"), 0);
    EXPECT_EQ(Count("Display resync"), 0);
    EXPECT_FALSE(displayChangePause);
}

Monitor FixtureMonitor(int32_t left, int32_t w, int32_t h, const char* label, const char* name) {
    Monitor m;
    m.left = left;
    m.right = left + w;
    m.bottom = h;
    m.label = label;
    m.friendlyName = name;
    return m;
}

// What the screen shows at a point.
COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

TEST_F(ControlWindowTest, IdentifyPopupsAreCentredPaintedAndCloseAfterFourSeconds) {
    const std::vector<Monitor> real = g_app.monitors;
    g_app.monitors = {FixtureMonitor(0, 1920, 1080, "1 - Monitor A (Principal)", "Monitor A"),
                      FixtureMonitor(1920, 640, 480, "2 - Display", "")};
    IdentifyMonitors();
    IdentifyMonitors();  // a second press replaces the open ones
    const ULONGLONG opened = GetTickCount64();
    Pump(300);
    std::vector<HWND> popups = IdentPopups();
    ASSERT_EQ(popups.size(), 2u);
    struct Want {
        RECT rect;
        const wchar_t* title;
    } want[] = {{{770, 380, 770 + 380, 380 + 320}, L"1\nMonitor A"},
                {{1920 + 176, 132, 1920 + 176 + 288, 132 + 216}, L"2\n"}};
    for (const Want& w : want) {
        HWND found = nullptr;
        for (HWND p : popups) {
            const RECT r = WindowRect(p);
            if (EqualRect(&r, &w.rect)) found = p;
        }
        ASSERT_NE(found, nullptr) << "no pop-up at " << w.rect.left << "," << w.rect.top;
        wchar_t title[64] = {};
        GetWindowTextW(found, title, 64);
        EXPECT_STREQ(title, w.title);
        const LONG_PTR ex = GetWindowLongPtrW(found, GWL_EXSTYLE);
        EXPECT_EQ(ex & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
                  WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
        EXPECT_EQ(GetWindowLongPtrW(found, GWL_STYLE) & WS_POPUP, WS_POPUP);
        EXPECT_TRUE(IsWindowVisible(found));
        EXPECT_NE(GetForegroundWindow(), found);  // shown without activation
    }
    // The painting on the first pop-up: the frame's outer and inner rings, the background inside them.
    const int x0 = 770, y0 = 380;
    if (GetSystemMetrics(SM_CXVIRTUALSCREEN) >= 1920) {
        EXPECT_EQ(ScreenPixel(x0, y0 + 160), RGB(70, 150, 255));
        EXPECT_EQ(ScreenPixel(x0 + 3, y0 + 160), RGB(70, 150, 255));
        EXPECT_EQ(ScreenPixel(x0 + 4, y0 + 160), RGB(12, 22, 44));
        EXPECT_EQ(ScreenPixel(x0 + 10, y0 + 10), RGB(12, 22, 44));
    }
    Pump(3400);
    EXPECT_EQ(IdentPopups().size(), 2u) << "closed too early";
    while (!IdentPopups().empty() && GetTickCount64() - opened < 6000) Pump(20);
    const ULONGLONG closed = GetTickCount64() - opened;
    EXPECT_TRUE(IdentPopups().empty());
    EXPECT_GE(closed, 3900u);
    EXPECT_LE(closed, 4700u);

    // No monitor: no pop-up, and the timer still runs out, once, after 4 s.
    g_app.monitors.clear();
    g_identifyTicks.clear();
    IdentifyMonitors();
    const ULONGLONG armed = GetTickCount64();
    EXPECT_TRUE(IdentPopups().empty());
    Pump(4700);
    ASSERT_EQ(g_identifyTicks.size(), 1u) << "timer 7 did not run out once";
    EXPECT_GE(g_identifyTicks[0] - armed, 3900u);
    EXPECT_TRUE(IdentPopups().empty());
    g_app.monitors = real;

    // The real monitors; OSTREL_IDENT_SHOT_WAIT=ms keeps them up that long for a
    // screenshot (the closing timer is stopped first, or it would end them at 4 s).
    IdentifyMonitors();
    Pump(500);
    EXPECT_EQ(IdentPopups().size(), real.size());
    if (const char* shot = std::getenv("OSTREL_IDENT_SHOT_WAIT")) {
        KillTimer(mainWindow, kIdentifyTimer);
        Pump(static_cast<DWORD>(std::atoi(shot)));
    }
    DestroyIdentWindows();
    KillTimer(mainWindow, kIdentifyTimer);
}

// Ctrl+Alt+P with two channels and the blend group on, then the restore.
TEST_F(ControlWindowTest, EmergencySwitchAndRestore) {
    OSTREL_NEED_TWO_MONITORS(TwoMonitors());
    Channel& first = FirstChannel(1);
    first.captureMonitor = 0;
    first.blendMember = true;
    Channel second = NewChannel();
    second.outputMonitor = 0;
    second.captureMonitor = 1;
    second.allowPrimaryOutput = true;
    g_app.channels.push_back(second);
    EnsureProjectionWindow(g_app.channels[1]);
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;
    for (Channel& ch : g_app.channels) {
        ch.outputReady = CanOpenOutput(ch);
        ASSERT_TRUE(ch.outputReady);
        PlaceChannelOutputWindow(ch);
        ShowWindow(static_cast<HWND>(ch.outputWindow), SW_SHOW);
    }
    g_app.editMode = true;
    g_app.selectedChannel = 0;
    SetClickThrough(static_cast<HWND>(g_app.channels[0].outputWindow), false);  // it takes the mouse for editing
    Pump(50);
    auto clickThrough = [](const Channel& ch) {
        return (GetWindowLongPtrW(static_cast<HWND>(ch.outputWindow), GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
    };

    SendMessageW(mainWindow, WM_HOTKEY, kEmergencyHotkeyId, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'P'));
    for (const Channel& ch : g_app.channels) EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(ch.outputWindow)));
    for (const Channel& ch : g_app.channels) EXPECT_TRUE(clickThrough(ch)) << "out of edit mode";
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    EXPECT_TRUE(emergencyActive);
    EXPECT_FALSE(g_app.editMode);
    nlohmann::json saved = SavedSettings();
    ASSERT_TRUE(saved.is_object());
    ASSERT_EQ(saved["channels"].size(), 2u);
    EXPECT_EQ(saved["channels"][0]["active"], false);
    EXPECT_EQ(saved["channels"][1]["active"], false);
    EXPECT_EQ(saved["blendGroupEnabled"], false);
    EXPECT_EQ(Count("[WARN] EMERGENCIA: captura/saida/blending DESATIVADOS (Ctrl+Alt+P)"), 1);

    // The second press keeps what the first one saved.
    SendMessageW(mainWindow, WM_HOTKEY, kEmergencyHotkeyId, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'P'));
    EXPECT_EQ(Count("[WARN] EMERGENCIA ja ativa: estado salvo anterior mantido para a restauracao"), 1);
    ASSERT_EQ(emergencySaves.size(), 2u);
    EXPECT_TRUE(emergencySaves[0].active && emergencySaves[1].active);

    EmergencyRestore();
    Pump(50);
    EXPECT_FALSE(emergencyActive);
    EXPECT_TRUE(g_app.blendGroupEnabled);
    for (size_t i = 0; i < 2; ++i) {
        const Channel& ch = g_app.channels[i];
        EXPECT_TRUE(ch.active) << i;
        EXPECT_TRUE(ch.outputReady) << i;
        EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(ch.outputWindow))) << i;
        EXPECT_TRUE(clickThrough(ch)) << i << ": a restored output blocks the mouse out of edit mode";
        const Monitor& m = g_app.monitors[static_cast<size_t>(ch.outputMonitor)];
        const RECT r = WindowRect(ch.outputWindow);
        EXPECT_EQ(r.left, m.left) << i;
        EXPECT_EQ(r.top, m.top) << i;
        EXPECT_EQ(r.right, m.right) << i;
        EXPECT_EQ(r.bottom, m.bottom) << i;
    }
    EXPECT_EQ(g_app.channels[0].outputMonitor, 1);
    EXPECT_EQ(g_app.channels[1].outputMonitor, 0);
    EXPECT_EQ(g_app.channels[1].captureMonitor, 1);
    EXPECT_TRUE(g_app.channels[0].blendMember);
    saved = SavedSettings();
    EXPECT_EQ(saved["channels"][0]["active"], true);
    EXPECT_EQ(saved["channels"][1]["active"], true);
    EXPECT_EQ(saved["blendGroupEnabled"], true);
    EXPECT_EQ(Count("[INFO] Emergencia desfeita: config restaurada."), 1);
    g_app.blendGroupEnabled = false;
    FirstChannel(1);
}

void SetLightTheme(int value) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (value < 0) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"SystemUsesLightTheme");
        return;
    }
    const DWORD v = static_cast<DWORD>(value);
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"SystemUsesLightTheme", REG_DWORD, &v, sizeof v);
}

TEST_F(ControlWindowTest, ThemeChangeSwapsTheTrayIcon) {
    const HICON light = static_cast<HICON>(LoadImageW(appInstance, MAKEINTRESOURCEW(101), IMAGE_ICON, 16, 16, LR_SHARED));
    const HICON dark = static_cast<HICON>(LoadImageW(appInstance, MAKEINTRESOURCEW(102), IMAGE_ICON, 16, 16, LR_SHARED));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(dark, nullptr);
    ASSERT_NE(light, dark);
    SetLightTheme(0);
    AddTrayIcon();
    EXPECT_EQ(trayIcon.hIcon, dark);
    struct Step {
        int theme;  // -1: the value is missing
        const wchar_t* setting;
        HICON want;
    } steps[] = {
        {1, L"ImmersiveColorSet", light},
        {0, L"Policy", light},  // another setting leaves the icon alone
        {0, L"ImmersiveColorSet", dark},
        {1, L"ImmersiveColorSet", light},
        {-1, L"ImmersiveColorSet", dark},
    };
    for (const Step& s : steps) {
        SetLightTheme(s.theme);
        SendMessageW(mainWindow, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(s.setting));
        EXPECT_EQ(trayIcon.hIcon, s.want) << s.theme;
    }
    EXPECT_FALSE(IsSystemLightTheme());
}

TEST_F(ControlWindowTest, TrayIconComesBackWhenExplorerRestarts) {
    AddTrayIcon();
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof probe;
    probe.hWnd = mainWindow;
    probe.uID = 1;
    if (!Shell_NotifyIconW(NIM_MODIFY, &probe)) GTEST_SKIP() << "no tray to hold icons here";
    // What a restarted Explorer leaves: no icon of ours.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &probe));
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &probe));
    SendMessageW(mainWindow, g_msgTaskbarCreated, 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));
}

TEST_F(ControlWindowTest, OpenPanelCloseToTrayAndQuit) {
    Channel& ch = FirstChannel(TwoMonitors() ? 1 : 0);
    ch.showGrid = true;
    g_app.selectedChannel = 0;
    HWND out = static_cast<HWND>(ch.outputWindow);
    SetClickThrough(out, true);
    g_app.editMode = false;

    SendMessageW(mainWindow, WM_COMMAND, kCmdOpenPanel, 0);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    EXPECT_TRUE(g_app.editMode);
    EXPECT_TRUE(ch.showGrid);  // the tray's command keeps the grids
    EXPECT_EQ(GetWindowLongPtrW(out, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);  // the selected output takes the mouse
    EXPECT_NE(GetWindowLongPtrW(mainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // The panel's swap chain follows the window's client size; a minimised window keeps it.
    SetWindowPos(mainWindow, nullptr, 0, 0, 520, 640, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(mainWindow, &client);
    DXGI_SWAP_CHAIN_DESC desc{};
    renderer->mainSwapChain->GetDesc(&desc);
    EXPECT_EQ(static_cast<LONG>(desc.BufferDesc.Width), client.right);
    EXPECT_EQ(static_cast<LONG>(desc.BufferDesc.Height), client.bottom);
    SendMessageW(mainWindow, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    SendMessageW(mainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 300));
    renderer->mainSwapChain->GetDesc(&desc);
    EXPECT_EQ(static_cast<LONG>(desc.BufferDesc.Width), client.right);
    // A resync with the panel up changes its height by one pixel and back,
    // so that the swap chain is rebuilt, and leaves it at its size.
    RECT before{};
    GetWindowRect(mainWindow, &before);
    const LONG w = before.right - before.left, h = before.bottom - before.top;
    g_displayTopologySignature.clear();
    g_sizes.clear();
    HHOOK watch = SetWindowsHookExW(WH_CALLWNDPROC, WatchControlWindow, nullptr, GetCurrentThreadId());
    SendMessageW(mainWindow, WM_DISPLAYCHANGE, 32, 0);
    Pump(400);
    UnhookWindowsHookEx(watch);
    EXPECT_EQ(Count("Display resync"), 1);
    ASSERT_EQ(g_sizes.size(), 2u);
    EXPECT_EQ(g_sizes[0].cx, w);
    EXPECT_EQ(g_sizes[0].cy, h + 1);
    EXPECT_EQ(g_sizes[1].cx, w);
    EXPECT_EQ(g_sizes[1].cy, h);
    RECT after{};
    GetWindowRect(mainWindow, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_TRUE(IsWindowVisible(mainWindow));

    // A notice that may not be closed yet keeps the window up.
    g_controlSeams.noticeActive = [] { return true; };
    SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    static int closedNotices = 0;
    g_controlSeams.noticeLinkOpened = [] { return true; };
    g_controlSeams.closeNotice = [] { ++closedNotices; };
    SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(closedNotices, 1);
    g_controlSeams = {};
    EXPECT_FALSE(IsWindowVisible(mainWindow));
    EXPECT_FALSE(g_app.editMode);
    EXPECT_NE(GetWindowLongPtrW(out, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
    EXPECT_EQ(GetWindowLongPtrW(mainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // The tray icon's left click opens the panel too; "Sair" ends the loop.
    SendMessageW(mainWindow, kTrayCallbackMessage, 1, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    editingBlendGroup = true;  // the Mapping tab's blend page was open
    SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_FALSE(editingBlendGroup) << "its crosshairs would stay on the outputs";
    EXPECT_TRUE(running);
    SendMessageW(mainWindow, WM_COMMAND, kCmdQuit, 0);
    EXPECT_FALSE(running);
    // Marked from the choice on: a second start meanwhile waits for this
    // instance to end instead of handing over to a loop that takes no message.
    EXPECT_NE(GetPropW(mainWindow, kQuittingProperty), nullptr);
    RemovePropW(mainWindow, kQuittingProperty);
    running = true;
}

// The end of a Windows session met in a turn's message drain hides the shell;
// the rest of that turn must not show the outputs again.
TEST_F(ControlWindowTest, EndOfSessionEndsTheTurnWithTheOutputsHidden) {
    if (!TwoMonitors()) GTEST_SKIP() << "needs a second monitor for a ready output";
    Channel& ch = FirstChannel(1);
    ASSERT_TRUE(ch.outputReady);
    g_app.editMode = false;
    HWND out = static_cast<HWND>(ch.outputWindow);
    PlaceChannelOutputWindow(ch);
    ShowWindow(out, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(RunFrameTurn());
    ASSERT_TRUE(IsWindowVisible(out));

    PostMessageW(mainWindow, WM_ENDSESSION, TRUE, 0);
    EXPECT_FALSE(RunFrameTurn());
    EXPECT_FALSE(IsWindowVisible(out)) << "the turn showed the output again after the shutdown began";
    EXPECT_FALSE(IsWindowVisible(mainWindow));

    ShutdownFrameLoop();
    RemovePropW(mainWindow, kQuittingProperty);
    running = true;
}

// The end of a Windows session: the system may end the process as soon as
// WM_ENDSESSION returns, so the phone's unsaved move is in the file by then,
// and the outputs, the panel and the tray icon are gone.
TEST_F(ControlWindowTest, EndOfSessionSavesUnsavedChangesAndHidesTheShell) {
    Channel& ch = FirstChannel(TwoMonitors() ? 1 : 0);
    HWND out = static_cast<HWND>(ch.outputWindow);
    ShowWindow(out, SW_SHOWNOACTIVATE);
    ShowWindow(mainWindow, SW_SHOW);
    AddTrayIcon();
    instanceMutex = CreateMutexW(nullptr, TRUE, L"OstrelControlTestMutex");
    g_app.selectedChannel = 0;
    g_app.selectedPoint = 0;
    remoteBlendTarget = false;
    SaveSettings();
    const float saved = SavedSettings()["channels"][0]["corners"][0]["x"].get<float>();

    // A cancelled end changes nothing. The phone's moves save throttled: the
    // first at once, the second only once the loop flushes it, which no turn
    // does here.
    EXPECT_EQ(SendMessageW(mainWindow, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(mainWindow, WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(running);
    EXPECT_TRUE(IsWindowVisible(out));
    RemoteCommand move;
    move.name = "mover";
    move.x = 1.0f;
    move.coarse = true;
    HandleRemoteCommand(move);
    const float first = g_app.channels[0].corners[0].x;
    HandleRemoteCommand(move);
    const float moved = g_app.channels[0].corners[0].x;
    ASSERT_NE(moved, first);
    ASSERT_NE(moved, saved);
    EXPECT_NE(SavedSettings()["channels"][0]["corners"][0]["x"].get<float>(), moved) << "the second move is unsaved";

    SendMessageW(mainWindow, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(SavedSettings()["channels"][0]["corners"][0]["x"].get<float>(), moved);
    EXPECT_FALSE(running);
    EXPECT_FALSE(IsWindowVisible(out));
    EXPECT_FALSE(IsWindowVisible(mainWindow));
    EXPECT_EQ(trayIcon.hWnd, nullptr);
    EXPECT_NE(GetPropW(mainWindow, kQuittingProperty), nullptr);

    // Nothing unsaved: the file is left alone (here one that no longer reads).
    const std::wstring config = AppDataPath(L"config.json");
    ASSERT_TRUE(WriteConfigFileText("{broken"));
    SendMessageW(mainWindow, WM_ENDSESSION, TRUE, 0);
    std::string text;
    ASSERT_TRUE(ReadConfigFileText(text));
    EXPECT_EQ(text, "{broken");
    // An instance that gave its mutex to a relaunched one saves nothing more.
    ReleaseInstanceMutex();
    g_app.channels[0].corners[0].x = 0.25f;
    SendMessageW(mainWindow, WM_ENDSESSION, TRUE, 0);
    ASSERT_TRUE(ReadConfigFileText(text));
    EXPECT_EQ(text, "{broken");

    RemovePropW(mainWindow, kQuittingProperty);
    ResetRemoteSelection();
    DeleteFileW(config.c_str());
    running = true;
}

}  // namespace
