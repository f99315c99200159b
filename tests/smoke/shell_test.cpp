// The real OstrelDareda.exe while the operator holds its modal loops and while
// it quits, read back from monitor 1: the program projects monitor 0, where a
// window of this test changes colour. With the tray menu held open, while
// the control window is dragged by its caption and while its close or
// minimise button is held (all with the X server's own pointer), the
// projection keeps following the window; a quit takes the projection and the
// tray icon away before its slow steps (here a network stream whose server
// never answers), a second start during the quit comes up as a fresh
// instance once the first has gone, a second start beside a quitting
// instance's window hands over to the running one, and the end of a Windows
// session takes the shell away at once.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_win.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_fixture_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"

namespace {

using namespace testprogram;
using namespace testscreen;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// The colour window on monitor 0, and where monitor 1 shows it.
constexpr int kPatchX = 1300, kPatchY = 300, kPatchW = 400, kPatchH = 300;
constexpr int kProbeX = kW + kPatchX + kPatchW / 2, kProbeY = kPatchY + kPatchH / 2;

COLORREF g_patch = RGB(255, 0, 0);

LRESULT CALLBACK PatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(g_patch);
        RECT r{0, 0, kPatchW, kPatchH};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct Patch {
    HWND window = nullptr;
    Patch() {
        g_patch = RGB(255, 0, 0);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PatchProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OstrelShellTestPatch";
        RegisterClassW(&wc);
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, L"patch",
                                 WS_POPUP | WS_VISIBLE, kPatchX, kPatchY, kPatchW, kPatchH, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        PumpMessages();
    }
    ~Patch() { DestroyWindow(window); }
    void Paint(COLORREF c) {
        g_patch = c;
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
};

Rgb Of(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

// Monitor 1 shows the patch in colour c within ms (this thread's windows painted meanwhile).
bool ProjectionShows(COLORREF c, DWORD ms) {
    return WaitFor([c] {
        PumpMessages();
        const Screen s = GrabScreenRect(kProbeX, kProbeY, 1, 1);
        return s.width == 1 && Near(s.At(0, 0), Of(c), 40);
    }, ms);
}

// Nothing of the patch on monitor 1 any more.
bool ProjectionGone(COLORREF c) {
    const Screen s = GrabScreenRect(kProbeX, kProbeY, 1, 1);
    return s.width == 1 && !Near(s.At(0, 0), Of(c), 40);
}

bool MenuOpen() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu);
}

// The screen centre of the newest icon in Wine's tray window (its place as
// the X server has it): the last run of columns that are not the window's
// background.
bool NewestTrayIcon(POINT& at) {
    DeleteFileW(L"tray.txt");
    UnixCommand("{ xdotool search --name 'Wine System Tray' getwindowgeometry --shell > tray.txt; }");
    const std::string geometry = ReadBytes(L"tray.txt");
    DeleteFileW(L"tray.txt");
    auto value = [&](const char* key) {
        const size_t at = geometry.find(std::string("\n") + key + "=");
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key) + 2);
    };
    const int left = value("X"), top = value("Y"), width = value("WIDTH"), height = value("HEIGHT");
    if (left < 0 || top < 0 || width <= 0 || height <= 0) return false;
    const Screen s = GrabScreenRect(left, top, width, height);
    if (s.width == 0) return false;
    const Rgb bg = s.At(s.width - 1, 0);
    int start = -1, lastStart = -1, lastEnd = -1;
    for (int x = 0; x <= s.width; ++x) {
        bool busy = false;
        for (int y = 0; x < s.width && y < s.height && !busy; ++y) busy = !Near(s.At(x, y), bg, 8);
        if (busy && start < 0) start = x;
        if (!busy && start >= 0) {
            lastStart = start;
            lastEnd = x;
            start = -1;
        }
    }
    if (lastStart < 0) return false;
    at = {left + (lastStart + lastEnd) / 2, top + height / 2};
    return true;
}

// Whether the tray still holds the program's icon (identifier 1 on its control window).
bool TrayHoldsIcon(HWND control) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = control;
    nid.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

// A server on 127.0.0.1 that takes connections and never answers: a
// network stream from it keeps its worker waiting, as a dead camera server does.
struct SilentServer {
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    std::vector<SOCKET> held;
    std::thread acceptor;
    volatile bool accepted = false;
    SilentServer() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        acceptor = std::thread([this] {
            for (;;) {
                SOCKET s = accept(listener, nullptr, nullptr);
                if (s == INVALID_SOCKET) return;
                held.push_back(s);
                accepted = true;
            }
        });
    }
    ~SilentServer() {
        closesocket(listener);
        if (acceptor.joinable()) acceptor.join();
        for (SOCKET s : held) closesocket(s);
        WSACleanup();
    }
};

struct ShellEndToEnd : TwoMonitorProgramTest {
    static void Quit(Program& p, HWND control) {
        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        EXPECT_EQ(p.WaitExit(15000), 0u);
        EXPECT_TRUE(WaitFor([] { return ControlWindow() == nullptr; }, 5000));
    }
};

constexpr char kProjectMonitor0[] = R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1}]})";

// The program projecting monitor 0, with captions that Wine draws itself
// (there is no window manager to draw them) so that the pointer can reach them.
HWND StartWithCaptions(Program& program) {
    const wchar_t* x11 = L"Software\\Wine\\X11 Driver";
    RegSetKeyValueW(HKEY_CURRENT_USER, x11, L"Decorated", REG_SZ, L"N", 4);
    WriteBytes(AppDataPath(L"config.json"), kProjectMonitor0);
    HWND control = StartFirst(program);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, x11, L"Decorated");
    return control;
}

// The program projecting the patch, under the X server's own pointer.
struct ShellUnderThePointer : ShellEndToEnd {
    std::unique_ptr<Patch> patch;
    std::unique_ptr<Program> program;
    HWND control = nullptr;
    void SetUp() override {
        ShellEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!UnderWine()) GTEST_SKIP() << "drives the X server's pointer";
        patch = std::make_unique<Patch>();
        program = std::make_unique<Program>();
        control = StartWithCaptions(*program);
        ASSERT_NE(control, nullptr);
        // The screen capture reaches its fallback after some hundred turns.
        ASSERT_TRUE(ProjectionShows(RGB(255, 0, 0), 60000)) << "monitor 1 never showed monitor 0";
    }
};

TEST_F(ShellUnderThePointer, ProjectionKeepsRunningWhileTheTrayMenuIsOpenAndTheCaptionIsDragged) {

    // The tray menu, opened by a right-click on the icon and held open.
    POINT icon{};
    ASSERT_TRUE(NewestTrayIcon(icon)) << "no icon in the tray window";
    for (int attempt = 0; attempt < 3 && !MenuOpen(); ++attempt) {
        XdoTool("mousemove " + std::to_string(icon.x) + " " + std::to_string(icon.y) + " sleep 0.3 click 3");
        WaitFor(MenuOpen, 2000);
    }
    ASSERT_TRUE(MenuOpen()) << "the tray menu did not open";
    patch->Paint(RGB(0, 255, 0));
    EXPECT_TRUE(ProjectionShows(RGB(0, 255, 0), 2000)) << "the projection froze under the tray menu";
    patch->Paint(RGB(0, 0, 255));
    EXPECT_TRUE(ProjectionShows(RGB(0, 0, 255), 2000)) << "the projection froze under the tray menu";
    EXPECT_TRUE(MenuOpen());
    XdoTool("key Escape");
    EXPECT_TRUE(WaitFor([] { return !MenuOpen(); }, 3000));

    // The control window dragged by its caption, the button held.
    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
    Sleep(500);
    RECT before{};
    GetWindowRect(control, &before);
    const int x = before.left + 200, y = before.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    XdoTool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove " +
            std::to_string(x + 30) + " " + std::to_string(y + 20) + " sleep 0.3 mousemove " + std::to_string(x + 60) +
            " " + std::to_string(y + 40));
    EXPECT_TRUE(WaitFor([&] {
        RECT now{};
        GetWindowRect(control, &now);
        return now.left != before.left;
    }, 3000)) << "the caption drag did not move the control window";
    patch->Paint(RGB(255, 0, 0));
    EXPECT_TRUE(ProjectionShows(RGB(255, 0, 0), 2000)) << "the projection froze during the caption drag";
    patch->Paint(RGB(0, 255, 0));
    EXPECT_TRUE(ProjectionShows(RGB(0, 255, 0), 2000)) << "the projection froze during the caption drag";
    XdoTool("mouseup 1");
    Sleep(300);
    Quit(*program, control);
}

// The caption button under the control window's caption row at x (its hit
// test, asked of the program's window procedure); 0 when it does not answer.
LRESULT CaptionHit(HWND control, int x, int y) {
    DWORD_PTR hit = 0;
    if (!SendMessageTimeoutW(control, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 2000, &hit)) return 0;
    return static_cast<LRESULT>(hit);
}

// A press held on the close or the minimise button: the system's tracking of
// such a press reads only the mouse, yet the projection keeps following monitor
// 0; the release over the button then does what the button does.
TEST_F(ShellUnderThePointer, ProjectionKeepsRunningWhileACaptionButtonIsHeld) {

    struct Button {
        const char* name;
        LRESULT hit;
        bool (*done)(HWND);  // what its release did
        COLORREF colours[2];  // painted in turn while it is held
    };
    const Button buttons[] = {
        {"close", HTCLOSE, [](HWND w) { return IsWindowVisible(w) == FALSE; }, {RGB(0, 255, 0), RGB(0, 0, 255)}},
        {"minimise", HTMINBUTTON, [](HWND w) { return IsIconic(w) != FALSE; }, {RGB(255, 0, 0), RGB(0, 255, 0)}},
    };
    for (const Button& b : buttons) {
        PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000)) << b.name;
        Sleep(500);
        RECT r{};
        GetWindowRect(control, &r);
        const int y = r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
        int x = -1;
        for (int at = r.right - 2; at > r.left + (r.right - r.left) / 2 && x < 0; at -= 3)
            if (CaptionHit(control, at, y) == b.hit) x = at - 4;  // well inside the button
        ASSERT_GE(x, 0) << "no " << b.name << " button on the caption";
        ASSERT_EQ(CaptionHit(control, x, y), b.hit) << b.name;

        XdoTool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 mousedown 1");
        Sleep(300);
        for (COLORREF c : b.colours) {
            patch->Paint(c);
            EXPECT_TRUE(ProjectionShows(c, 2000)) << "the projection froze while " << b.name << " was held";
        }
        EXPECT_FALSE(b.done(control)) << b.name << " acted before its release";
        XdoTool("mouseup 1");
        EXPECT_TRUE(WaitFor([&] { return b.done(control); }, 5000)) << "the release did not " << b.name;
    }
    Quit(*program, control);
}

// The quit's joins wait up to 2 s for the stream's worker: by then the
// operator must see the program gone. A start in that time waits for the
// quit and comes up as the new instance with its panel shown.
TEST_F(ShellEndToEnd, QuitHidesTheShellFirstAndASecondStartMeanwhileComesUpAfterIt) {
    SilentServer server;
    ASSERT_NE(server.port, 0);
    const std::string stream = "http://127.0.0.1:" + std::to_string(server.port) + "/silent.avi";
    WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1, "sources": [
        {"type": 0, "monitor": 0}, {"type": 4, "address": ")" + stream + R"(", "x": 0.9, "y": 0.9, "w": 0.1, "h": 0.1}]}]})");
    Patch patch;
    Program first;
    HWND control = StartFirst(first);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(ProjectionShows(RGB(255, 0, 0), 60000)) << "monitor 1 never showed monitor 0";
    ASSERT_TRUE(WaitFor([&] { return server.accepted; }, 10000)) << "the stream never connected";
    const bool trayChecked = TrayHoldsIcon(control);

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    const DWORD quit = GetTickCount();
    bool goneWhileRunning = false;
    WaitFor([&] {
        const bool gone = ProjectionGone(RGB(255, 0, 0)) && !IsWindowVisible(control) &&
                          !(trayChecked && TrayHoldsIcon(control));
        goneWhileRunning = gone && first.WaitExit(0) == static_cast<DWORD>(STILL_ACTIVE);
        return gone;
    }, 10000);
    const DWORD gone = GetTickCount();
    ASSERT_TRUE(goneWhileRunning) << "the outputs or the tray icon stayed until the process ended ("
                                  << gone - quit << " ms)";

    Program second;
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(first.WaitExit(15000), 0u);
    EXPECT_GE(GetTickCount() - gone, 1000u) << "the outputs went only after the joins";
    HWND fresh = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        fresh = ControlWindow();
        DWORD pid = 0;
        if (fresh) GetWindowThreadProcessId(fresh, &pid);
        return pid == second.pi.dwProcessId && IsWindowVisible(fresh);
    }, 30000)) << "the second start did not come up with its panel after the quit";
    EXPECT_EQ(second.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
    if (fresh) Quit(second, fresh);
}

// A second start while a quitting instance's control window is still there
// beside a running instance (a relaunched one, say): the request goes to the
// running one at once, wherever the system lists the quitting window.
TEST_F(ShellEndToEnd, SecondStartHandsOverToTheInstanceThatIsNotQuitting) {
    WriteBytes(AppDataPath(L"config.json"), kProjectMonitor0);
    Program running;
    HWND control = StartFirst(running);
    ASSERT_NE(control, nullptr);
    ASSERT_FALSE(IsWindowVisible(control)) << "the program starts in the tray";

    // The quitting instance's window, as its shutdown marks it, listed first.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kControlClass;
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND quitting = CreateWindowExW(WS_EX_TOPMOST, kControlClass, L"quitting", WS_POPUP, 0, 0, 10, 10, nullptr,
                                    nullptr, wc.hInstance, nullptr);
    ASSERT_NE(quitting, nullptr);
    SetPropW(quitting, kQuittingProperty, reinterpret_cast<HANDLE>(1));
    SetWindowPos(quitting, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(FindWindowW(kControlClass, nullptr), quitting) << "the quitting window is not listed first";

    Program second;
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitExit(5000), 0u) << "the second start waited for an instance that was not quitting";
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000))
        << "the running instance did not show its panel";
    RemovePropW(quitting, kQuittingProperty);
    DestroyWindow(quitting);
    UnregisterClassW(kControlClass, wc.hInstance);
    Quit(running, control);
}

// The end of a Windows session: the answer to the query is yes, and when
// WM_ENDSESSION returns the outputs, the panel and the tray icon are gone;
// the process then ends by itself. (Under Wine without a window manager each
// hide waits 2 s for a window manager's answer, hence the long time-out.)
TEST_F(ShellEndToEnd, EndOfSessionTakesTheShellAwayBeforeItsAnswer) {
    WriteBytes(AppDataPath(L"config.json"), kProjectMonitor0);
    Patch patch;
    Program program;
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(ProjectionShows(RGB(255, 0, 0), 60000)) << "monitor 1 never showed monitor 0";
    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
    const bool trayChecked = TrayHoldsIcon(control);

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(control, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    ASSERT_TRUE(SendMessageTimeoutW(control, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 15000, &answer));
    Sleep(100);  // the last present reaches the screen
    EXPECT_TRUE(ProjectionGone(RGB(255, 0, 0)));
    EXPECT_FALSE(IsWindowVisible(control));
    if (trayChecked) EXPECT_FALSE(TrayHoldsIcon(control));
    EXPECT_EQ(program.WaitExit(15000), 0u);
}

}  // namespace
