// The control panel of the real program with the X server's own pointer and
// keyboard: opened from the tray menu's "Abrir Painel" in three languages and
// each of its tabs clicked; the language switched in the settings popup and
// back, and a channel set up from the Monitoring tab's combos until monitor 1
// shows what monitor 0 shows; the emergency switch's notice and its restore
// button clicked, also after a relaunch handed the switch over. Screenshots of each go to results/ for a person to look at.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/emergency_switch.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"
#include "tests/support/monitors_win.h"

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

nlohmann::json SavedSettings() {
    return nlohmann::json::parse(ReadBytes(AppDataPath(L"config.json")), nullptr, false);
}

// Channel 0 as saved; an empty object when the file has no channel.
nlohmann::json SavedChannel() {
    const nlohmann::json doc = SavedSettings();
    if (doc.is_discarded() || !doc.contains("channels") || !doc["channels"].is_array() || doc["channels"].empty() ||
        !doc["channels"][0].is_object())
        return nlohmann::json::object();
    return doc["channels"][0];
}

// Channel 0's "active" as saved; -1 when the file has no channel.
int SavedActive() {
    const nlohmann::json ch = SavedChannel();
    if (ch.empty()) return -1;
    return ch.value("active", true) ? 1 : 0;
}

int SavedLanguage() {
    const nlohmann::json doc = SavedSettings();
    return doc.is_object() ? doc.value("language", -1) : -1;
}

// The control window's client area, with a margin for the tray balloon's look.
bool Shot(const std::string& name, const RECT& r) {
    const RECT wide{std::max(0L, r.left - 100), std::max(0L, r.top - 100), r.right + 20, r.bottom + 20};
    return SaveScreenshot(name, wide);
}

bool Background(const Screen& s, int x, int y, const Rgb& bg) { return Near(s.At(x, y), bg, 6); }

// The tab row's top, in client pixels: the first row below the header that
// leaves the window's background at the left; -1 when there is none.
int TabRowTop(const Screen& s) {
    const Rgb bg = s.At(20, 30);
    for (int y = 40; y < s.height / 2; ++y)
        if (!Background(s, 20, y, bg)) return y;
    return -1;
}

// The centres of the tabs, in client pixels: on the tab row, each run of
// non-background pixels is a tab.
std::vector<POINT> TabCentres(const Screen& s) {
    const Rgb bg = s.At(20, 30);
    const int top = TabRowTop(s);
    std::vector<POINT> tabs;
    if (top < 0) return tabs;
    const int y = top + 12;
    for (int x = 14; x < s.width - 14;) {
        while (x < s.width - 14 && Background(s, x, y, bg)) ++x;
        const int left = x;
        while (x < s.width - 14 && !Background(s, x, y, bg)) ++x;
        if (x - left >= 20) tabs.push_back({(left + x) / 2, y});
    }
    return tabs;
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

// The panel's colours (the style's frame, header and settings-button colours).
constexpr Rgb kFrameBg{18, 49, 79}, kHeaderBg{22, 55, 94}, kGearColour{150, 160, 175};

struct Span {
    int top, bottom;  // [top, bottom)
    int Centre() const { return (top + bottom) / 2; }
};

// The runs of rows, from y0 to y1, of at least `least` rows each, in which
// some pixel of columns x to x + 60 has this colour (a row of text leaves
// some of its frame showing).
std::vector<Span> RunsDown(const Screen& s, int x, int y0, int y1, const Rgb& colour, int least = 8) {
    std::vector<Span> runs;
    int start = -1;
    for (int y = y0; y <= y1; ++y) {
        bool in = false;
        for (int dx = 0; dx < 60 && y < y1 && y < s.height && x + dx < s.width && !in; ++dx)
            in = Near(s.At(x + dx, y), colour, 3);
        if (in && start < 0) start = y;
        if (!in && start >= 0) {
            if (y - start >= least) runs.push_back({start, y});
            start = -1;
        }
    }
    return runs;
}

// The bounding box of the pixels that differ between two grabs of one window.
bool ChangedBox(const Screen& a, const Screen& b, RECT& box) {
    if (a.width != b.width || a.height != b.height) return false;
    box = {a.width, a.height, -1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!Near(a.At(x, y), b.At(x, y), 2)) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box.right > box.left;
}

// The settings button: the centre of the gear's pixels in the header's right end.
bool GearCentre(const Screen& s, POINT& at) {
    long left = s.width, right = -1, top = 60, bottom = -1;
    for (int y = 0; y < 60 && y < s.height; ++y)
        for (int x = s.width / 2; x < s.width; ++x)
            if (Near(s.At(x, y), kGearColour, 3)) {
                left = std::min<long>(left, x);
                right = std::max<long>(right, x);
                top = std::min<long>(top, y);
                bottom = std::max<long>(bottom, y);
            }
    if (right < 0) return false;
    at = {(left + right) / 2, (top + bottom) / 2};
    return true;
}

void Click(HWND window, POINT client) {
    ClientToScreen(window, &client);
    ASSERT_EQ(XdoTool("mousemove " + std::to_string(client.x) + " " + std::to_string(client.y)), 0);
    Sleep(300);
    ASSERT_EQ(XdoTool("click 1"), 0);
}

// The X server's events reach a window of this process only through its queue.
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool SameContent(const Screen& a, const Screen& b) { return a.width == b.width && a.bgra == b.bgra; }

// Moves the pointer onto the window's bottom-left corner, where no control
// is, so that nothing shows its hovered colour in the next grab.
void PointerAside(HWND window) {
    RECT r = ClientOnScreen(window);
    XdoTool("mousemove " + std::to_string(r.left + 4) + " " + std::to_string(r.bottom - 4));
    Sleep(300);
}

// Clicks and waits until the window shows something other than `before`,
// and a little longer, so that the change is drawn whole. A click the X
// server delivers while the program is busy may be lost: it is repeated.
bool ClickForChange(HWND window, POINT at, const Screen& before, Screen& after) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Click(window, at);
        if (WaitFor([&] { return !SameContent(before, GrabClient(window)); }, 3000)) {
            Sleep(400);
            after = GrabClient(window);
            return true;
        }
    }
    return false;
}

// Opens the combo whose frame spans `frame` down columns x to x + 60 (its
// left end) and clicks its item `item`. The open list marks the current item
// `current` with the header colour; its rows are as tall as that mark.
void ChooseFromCombo(HWND window, int x, const Span& frame, int current, int item) {
    PointerAside(window);
    const Screen closed = GrabClient(window);
    Screen open;
    ASSERT_TRUE(ClickForChange(window, {x + 30, frame.Centre()}, closed, open)) << "the combo did not open";
    const std::vector<Span> marks = RunsDown(open, x, frame.bottom, open.height, kHeaderBg);
    ASSERT_FALSE(marks.empty()) << "the combo's list did not open below it";
    const Span& mark = marks.front();
    const int pitch = mark.bottom - mark.top;
    Click(window, {x + 30, mark.Centre() + (item - current) * pitch});
}

// The tab row's left end, which the settings popup does not cover: it shows
// the first tab's label.
Screen TabRowStart(HWND window, const Screen& panel) {
    const RECT r = ClientOnScreen(window);
    return GrabScreenRect(r.left + 12, r.top + std::max(TabRowTop(panel), 0), 120, 24);
}

class PanelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine()) GTEST_SKIP() << "drives the X server's pointer";
        if (XdoTool("version") != 0) GTEST_SKIP() << "xdotool missing";
        CreateDirectoryW(L"results", nullptr);
    }
    void TearDown() override { DeleteFileW(AppDataPath(L"config.json").c_str()); }
};

TEST_F(PanelEndToEnd, OpensFromTheTrayMenuInEachLanguageAndEachTabAnswersTheMouse) {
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

        // Monitoring is open; Mapping, Blending and About in turn.
        const char* const names[] = {"mapping", "blending", "about"};
        const std::vector<POINT> tabs = TabCentres(GrabClient(control));
        ASSERT_EQ(tabs.size(), 4u) << "the tab row";
        for (size_t k = 1; k < tabs.size(); ++k) {
            SCOPED_TRACE(names[k - 1]);
            PointerAside(control);
            const Screen before = GrabClient(control);
            Screen after;
            EXPECT_TRUE(ClickForChange(control, tabs[k], before, after)) << "the tab did not open";
            PointerAside(control);
            EXPECT_TRUE(Shot(std::string("panel_") + names[k - 1] + "_" + lang.tag, ClientOnScreen(control)));
        }

        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        EXPECT_EQ(program.WaitExit(10000), 0u);
    }
}

// An operator switches the panel to Russian in the settings popup and back,
// then sets up a projector from the Monitoring tab: capture monitor 0, output
// monitor 1 (which switches the channel on), and closes the panel to the tray.
// The quadrant picture over the right half of monitor 0 then shows on the
// right half of monitor 1.
TEST_F(PanelEndToEnd, SettingsPopupSwitchesTheLanguageAndTheMonitoringTabSetsUpAProjector) {
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
    ASSERT_TRUE(WriteBytes(AppDataPath(L"config.json"),
                           R"({"language": 0, "channels": [{"captureMonitor": -1, "outputMonitor": 1, "active": false}]})"));
    Quadrants quadrants;
    ASSERT_TRUE(quadrants.Start(kW / 2, 0, kW / 2, kH));  // clear of the control window at 100, 100
    Program program;
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);
    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
    Sleep(1500);
    PointerAside(control);

    // The settings popup's language combo: its only frame of that colour.
    Screen panel = GrabClient(control);
    const Screen englishTabs = TabRowStart(control, panel);
    POINT gear{};
    ASSERT_TRUE(GearCentre(panel, gear)) << "the settings button";
    Screen withPopup;
    ASSERT_TRUE(ClickForChange(control, gear, panel, withPopup)) << "the settings popup did not open";
    RECT popup{};
    ASSERT_TRUE(ChangedBox(panel, withPopup, popup));
    const int popupColumn = popup.left + 4;
    const std::vector<Span> frames = RunsDown(withPopup, popupColumn, popup.top, popup.bottom, kFrameBg);
    ASSERT_FALSE(frames.empty()) << "the language combo";
    const Span languageCombo = frames.front();

    ChooseFromCombo(control, popupColumn, languageCombo, 0, 5);
    EXPECT_TRUE(WaitFor([] { return SavedLanguage() == 5; }, 5000)) << "Russian was saved";
    Sleep(800);
    PointerAside(control);
    EXPECT_TRUE(Shot("panel_language_ru", ClientOnScreen(control)));
    EXPECT_FALSE(SameContent(TabRowStart(control, GrabClient(control)), englishTabs))
        << "the first tab's label did not change";

    ChooseFromCombo(control, popupColumn, languageCombo, 5, 0);
    EXPECT_TRUE(WaitFor([] { return SavedLanguage() == 0; }, 5000)) << "English was saved";
    Sleep(800);
    PointerAside(control);
    EXPECT_TRUE(SameContent(TabRowStart(control, GrabClient(control)), englishTabs))
        << "the first tab's label is not the English one again";
    // A click beside the popup closes it.
    const Screen popupOpen = GrabClient(control);
    Screen popupClosed;
    ASSERT_TRUE(ClickForChange(control, {4, popupOpen.height - 4}, popupOpen, popupClosed));

    // The Monitoring tab: its two combos are the capture and output monitors.
    const int column = 20;
    PointerAside(control);
    panel = GrabClient(control);
    std::vector<Span> combos = RunsDown(panel, column, 40, panel.height, kFrameBg);
    ASSERT_GE(combos.size(), 2u) << "the capture and output combos";
    ChooseFromCombo(control, column, combos[0], 0, 1);  // item 0 "--- Desativar ---", item 1 monitor 0
    EXPECT_TRUE(WaitFor([] { return SavedChannel().value("captureMonitor", -2) == 0; }, 5000))
        << "the capture monitor was saved";
    Sleep(500);
    PointerAside(control);
    panel = GrabClient(control);
    combos = RunsDown(panel, column, 40, panel.height, kFrameBg);
    ASSERT_GE(combos.size(), 2u);
    ChooseFromCombo(control, column, combos[1], 0, 2);  // item 2 monitor 1
    EXPECT_TRUE(WaitFor([] {
        const nlohmann::json ch = SavedChannel();
        return ch.value("outputMonitor", -1) == 1 && ch.value("active", false);
    }, 5000)) << "the output monitor was saved and the channel switched on";
    Sleep(500);
    EXPECT_TRUE(Shot("panel_channel_on", ClientOnScreen(control)));
    PostMessageW(control, WM_CLOSE, 0, 0);  // the panel goes back to the tray, edit mode ends

    // The right half of monitor 1 repeats the right half of monitor 0, once
    // the screen capture has reached its fallback (some hundred turns under
    // Wine; the start-up test allows as long).
    const struct {
        int x, y;
        Rgb colour;
    } probes[] = {{kW / 2 + 240, 270, kRed}, {kW / 2 + 720, 270, kGreen}, {kW / 2 + 240, 810, kBlue},
                  {kW / 2 + 720, 810, kWhite}};
    Screen shown;
    EXPECT_TRUE(WaitFor([&] {
        shown = GrabMonitor1();
        if (shown.width != kW) return false;
        for (const auto& p : probes)
            if (!Near(shown.At(p.x, p.y), p.colour)) return false;
        return true;
    }, 60000)) << "monitor 1 did not show the captured quadrants: "
               << (shown.width ? Text(shown.At(probes[0].x, probes[0].y)) : std::string("no grab"));
    UnixCommand("import -window root -crop 1920x1080+1920+0 +repage -resize 50% results/panel_projector.png");

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    quadrants.Stop();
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

// A device-loss relaunch while the switch held: the old instance saved the
// channel off and left its saves beside the settings. The new instance takes
// them, and its panel's restore brings the channel back.
TEST_F(PanelEndToEnd, EmergencyHandedOverByARelaunchIsOfferedAgain) {
    ASSERT_TRUE(WriteBytes(AppDataPath(L"config.json"),
                           R"({"language": 1, "channels": [{"captureMonitor": 0, "outputMonitor": 1, "active": false}]})"));
    EmergencyCarry carry;
    carry.saves.push_back({0, 1, {0, true, 1, 0, false}});
    const std::wstring side = AppDataPath(Utf8ToWide(kEmergencyCarryFile));
    ASSERT_TRUE(WriteBytes(side, FormatEmergencyCarry(carry)));
    Program program;
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(WaitFor([&] { return GetFileAttributesW(side.c_str()) == INVALID_FILE_ATTRIBUTES; }, 5000))
        << "the side file is read once";
    EXPECT_EQ(SavedActive(), 0);
    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
    Sleep(2500);
    EXPECT_TRUE(Shot("panel_emergency_after_relaunch", ClientOnScreen(control)));

    POINT restore{};
    ASSERT_TRUE(FullWidthButtonCentre(GrabClient(control), restore)) << "no restore offered";
    Click(control, restore);
    EXPECT_TRUE(WaitFor([] { return SavedActive() == 1; }, 8000)) << "the restore saved the channel on again";

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    DeleteFileW(side.c_str());
}

}  // namespace
