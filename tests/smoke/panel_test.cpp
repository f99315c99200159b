// The control panel of the real program with the X server's own pointer and
// keyboard: opened from the tray menu's "Abrir Painel" in three languages and
// its About tab clicked; the emergency switch's notice and its restore button
// clicked. Screenshots of each go to results/ for a person to look at.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"

namespace {

using namespace testprogram;
using namespace testscreen;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

void WriteSettings(int language) {
    const std::string text = "{\"language\": " + std::to_string(language) +
                             ", \"channels\": [{\"captureMonitor\": 0, \"outputMonitor\": 1}]}";
    ASSERT_TRUE(WriteBytes(AppDataPath(L"config.json"), text));
}

// Channel 0's "active" as saved; -1 when the file has no channel.
int SavedActive() {
    const nlohmann::json doc = nlohmann::json::parse(ReadBytes(AppDataPath(L"config.json")), nullptr, false);
    if (doc.is_discarded() || !doc.contains("channels") || !doc["channels"].is_array() || doc["channels"].empty())
        return -1;
    return doc["channels"][0].value("active", true) ? 1 : 0;
}

RECT ClientOnScreen(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&r, origin.x, origin.y);
    return r;
}

// The control window's client area, with a margin for the tray balloon's look.
bool Shot(const std::string& name, const RECT& r) {
    const int x = std::max(0L, r.left - 100), y = std::max(0L, r.top - 100);
    const std::string geometry = std::to_string(r.right + 20 - x) + "x" + std::to_string(r.bottom + 20 - y) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    return UnixCommand("import -window root -crop " + geometry + " +repage results/" + name + ".png") == 0;
}

bool Background(const Screen& s, int x, int y, const Rgb& bg) { return Near(s.At(x, y), bg, 6); }

// The centre of the last tab (About), in client pixels: the first row below
// the header that leaves the window's background at the left is the tab row;
// on it, the last run of non-background pixels from the right is the tab.
bool LastTabCentre(const Screen& s, POINT& at) {
    const Rgb bg = s.At(20, 30);
    int top = -1;
    for (int y = 40; y < s.height / 2 && top < 0; ++y)
        if (!Background(s, 20, y, bg)) top = y;
    if (top < 0) return false;
    const int y = top + 12;
    int right = s.width - 14;
    while (right > 20 && Background(s, right, y, bg)) --right;
    int left = right;
    while (left > 20 && !Background(s, left - 1, y, bg)) --left;
    if (right - left < 20) return false;
    at = {(left + right) / 2, y};
    return true;
}

// The full-width button below the emergency text: the first rows where the
// left, middle and right of the content share one colour that is not the
// background.
bool FullWidthButtonCentre(const Screen& s, POINT& at) {
    const Rgb bg = s.At(6, s.height - 6);
    const int xs[3] = {20, s.width / 2, s.width - 20};
    int run = 0;
    for (int y = 12; y < s.height / 2; ++y) {
        const Rgb c = s.At(xs[0], y);
        const bool same = !Near(c, bg, 6) && Near(c, s.At(xs[1], y), 2) && Near(c, s.At(xs[2], y), 2);
        run = same ? run + 1 : 0;
        if (run == 6) {
            at = {s.width / 2, y};
            return true;
        }
    }
    return false;
}

void Click(HWND window, POINT client) {
    ClientToScreen(window, &client);
    ASSERT_EQ(XdoTool("mousemove " + std::to_string(client.x) + " " + std::to_string(client.y)), 0);
    Sleep(300);
    ASSERT_EQ(XdoTool("click 1"), 0);
}

Screen GrabClient(HWND window) {
    const RECT r = ClientOnScreen(window);
    return GrabScreenRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The X server's events reach a window of this process only through its queue.
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool SameContent(const Screen& a, const Screen& b) { return a.width == b.width && a.bgra == b.bgra; }

class PanelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine()) GTEST_SKIP() << "drives the X server's pointer";
        if (XdoTool("version") != 0) GTEST_SKIP() << "xdotool missing";
        CreateDirectoryW(L"results", nullptr);
    }
    void TearDown() override { DeleteFileW(AppDataPath(L"config.json").c_str()); }
};

TEST_F(PanelEndToEnd, OpensFromTheTrayMenuInEachLanguageAndItsTabsAnswerTheMouse) {
    const struct {
        int language;
        const char* tag;
    } languages[] = {{0, "en"}, {1, "pt"}, {5, "ru"}};
    for (const auto& lang : languages) {
        SCOPED_TRACE(lang.tag);
        WriteSettings(lang.language);
        Program program;
        HWND control = StartFirst(program);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(IsWindowVisible(control)) << "the program starts in the tray";
        PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);  // the tray menu's "Abrir Painel"
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
        Sleep(2500);
        EXPECT_TRUE(Shot(std::string("panel_") + lang.tag, ClientOnScreen(control)));

        const Screen before = GrabClient(control);
        POINT about{};
        ASSERT_TRUE(LastTabCentre(before, about));
        Click(control, about);
        Screen after;
        EXPECT_TRUE(WaitFor([&] {
            after = GrabClient(control);
            return !SameContent(before, after);
        }, 5000)) << "the About tab did not open";
        Sleep(500);
        EXPECT_TRUE(Shot(std::string("panel_about_") + lang.tag, ClientOnScreen(control)));

        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        EXPECT_EQ(program.WaitExit(10000), 0u);
    }
}

TEST_F(PanelEndToEnd, EmergencyNoticeShowsAndItsRestoreButtonBringsTheOutputsBack) {
    WriteSettings(1);
    Program program;
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);
    // The hotkey is pressed while a window of another program has the focus.
    HWND other = PlainWindow(L"PanelTestFocus", 1200, 600, 240, 120, true);
    Sleep(1500);
    // The program may still be starting up: the press is repeated until it
    // shows (a second press keeps what the first one saved).
    bool switched = false;
    for (int attempt = 0; attempt < 4 && !switched; ++attempt) {
        PumpMessages();
        ASSERT_EQ(XdoTool("search --name PanelTestFocus windowfocus --sync"), 0);
        PumpMessages();
        ASSERT_EQ(XdoTool("key ctrl+alt+p"), 0);
        switched = WaitFor([&] {
            PumpMessages();
            return SavedActive() == 0 && IsWindowVisible(control);
        }, 4000);
    }
    ASSERT_TRUE(switched)
        << "the switch saved the channel off and showed the panel";
    Sleep(2500);
    EXPECT_TRUE(Shot("panel_emergency", ClientOnScreen(control)));

    POINT restore{};
    ASSERT_TRUE(FullWidthButtonCentre(GrabClient(control), restore));
    Click(control, restore);
    EXPECT_TRUE(WaitFor([] { return SavedActive() == 1; }, 8000)) << "the restore saved the channel on again";
    Sleep(1500);
    EXPECT_TRUE(Shot("panel_emergency_restored", ClientOnScreen(control)));

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    DestroyWindow(other);
}

}  // namespace
