// The input-adjust window of the real program with the X server's own
// pointer: opened from the Monitoring tab, a second composition window of
// monitor 0 added and dragged with the mouse until it snaps beside the first,
// saved; then both windows are read back from monitor 1 and from the
// settings file. A screenshot of the window with two windows goes to
// results/ for a person to look at.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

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

// The panel's colours that the test finds its way by.
constexpr Rgb kButton{22, 55, 94}, kButtonHovered{28, 67, 115};
constexpr Rgb kCanvasOutline{28, 53, 80};
constexpr Rgb kSelectedOutline{91, 194, 240};

bool IsButton(const Rgb& c) { return testscreen::Near(c, kButton, 3) || testscreen::Near(c, kButtonHovered, 3); }

// The last button of the Monitoring tab that is as wide as the content
// ("Adjust input"): the last run of rows where the button colour spans the
// left, middle and right of the client area.
bool LastFullWidthButton(const Screen& s, POINT& at) {
    int run = 0;
    bool found = false;
    for (int y = 60; y < s.height; ++y) {
        const bool across = IsButton(s.At(30, y)) && IsButton(s.At(s.width / 2, y)) && IsButton(s.At(s.width - 30, y));
        run = across ? run + 1 : 0;
        if (run == 10) {
            at = {s.width / 2, y};
            found = true;
        }
    }
    return found;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
    POINT Centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

// The bounding box of every pixel of one colour within a part of the screen.
Box BoxOf(const Screen& s, const Rgb& colour, int tol, const Box& within) {
    Box b{within.right, within.bottom, within.left - 1, within.top - 1};
    for (int y = within.top; y <= within.bottom; ++y)
        for (int x = within.left; x <= within.right; ++x)
            if (testscreen::Near(s.At(x, y), colour, tol)) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// The canvas by its outline: the rows holding a long straight run of the
// outline's colour (the preview's picture may hold a stray pixel of it).
Box CanvasOutline(const Screen& s) {
    Box b{s.width, s.height, -1, -1};
    for (int y = 0; y < s.height; ++y) {
        int run = 0;
        for (int x = 0; x < s.width; ++x) {
            run = testscreen::Near(s.At(x, y), kCanvasOutline, 1) ? run + 1 : 0;
            if (run == 200) {
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                b.left = std::min(b.left, x - 199);
            }
            if (run >= 200) b.right = std::max(b.right, x);
        }
    }
    return b;
}

// The nearest button above a point, scanning up one column.
bool ButtonAbove(const Screen& s, int x, int y, POINT& at) {
    for (int yy = y; yy > 0; --yy)
        if (IsButton(s.At(x, yy))) {
            int top = yy;
            while (top > 0 && IsButton(s.At(x, top - 1))) --top;
            at = {x + 6, (top + yy) / 2};
            return true;
        }
    return false;
}

// The nearest button below a point, scanning down one column.
bool ButtonBelow(const Screen& s, int x, int y, POINT& at) {
    for (int yy = y; yy < s.height; ++yy)
        if (IsButton(s.At(x, yy))) {
            int bottom = yy;
            while (bottom + 1 < s.height && IsButton(s.At(x, bottom + 1))) ++bottom;
            at = {x + 6, (yy + bottom) / 2};
            return true;
        }
    return false;
}

// The panel may draw only a few frames a second on a busy machine, and it
// takes a press on an overlapped item only when the pointer was over it in
// the frame before: input waits this long between its steps.
constexpr DWORD kFrameGapMs = 800;

void MoveTo(HWND window, POINT client) {
    ClientToScreen(window, &client);
    ASSERT_EQ(XdoTool("mousemove " + std::to_string(client.x) + " " + std::to_string(client.y)), 0);
}

void Click(HWND window, POINT client) {
    MoveTo(window, client);
    Sleep(kFrameGapMs);
    ASSERT_EQ(XdoTool("click 1"), 0);
    Sleep(kFrameGapMs);
}

// Composition windows of channel 0 as the settings file holds them.
nlohmann::json SavedSources() {
    const nlohmann::json doc = nlohmann::json::parse(ReadBytes(AppDataPath(L"config.json")), nullptr, false);
    if (doc.is_discarded() || !doc.contains("channels") || !doc["channels"].is_array() || doc["channels"].empty())
        return nlohmann::json::array();
    const nlohmann::json& ch = doc["channels"][0];
    return ch.contains("sources") && ch["sources"].is_array() ? ch["sources"] : nlohmann::json::array();
}

// The pixel of monitor 1 at composition point (x, y).
Rgb OutputAt(const Screen& s, float x, float y) {
    return s.At(std::clamp(static_cast<int>(x * kW), 0, kW - 1), std::clamp(static_cast<int>(y * kH), 0, kH - 1));
}

TEST(InputAdjustEndToEnd, TwoWindowsOfMonitor0ComposedWithTheMouseShowOnMonitor1) {
    if (!UnderWine()) GTEST_SKIP() << "drives the X server's pointer";
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
    if (XdoTool("version") != 0) GTEST_SKIP() << "xdotool is missing (tools/setup installs it)";
    ASSERT_EQ(ControlWindow(), nullptr) << "an instance is still running";
    CreateDirectoryW(L"results", nullptr);
    // Channel 1 shows the left half of its composition: monitor 0 squeezed into it.
    WriteBytes(AppDataPath(L"config.json"),
               R"({"language": 0, "channels": [{"captureMonitor": 0, "outputMonitor": 1, "sources": [)"
               R"({"type": 0, "monitor": 0, "name": "Esquerda", "x": 0, "y": 0, "w": 0.5, "h": 1}]}]})");

    Quadrants quadrants;
    ASSERT_TRUE(quadrants.Start());
    Program program;
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);
    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);  // the tray menu's "Abrir Painel"
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
    // The first turns of a fresh start take long on a busy machine.
    POINT adjust{};
    ASSERT_TRUE(WaitFor([&] { return LastFullWidthButton(GrabClient(control), adjust); }, 90000))
        << "no \"Adjust input\" button on the Monitoring tab";
    Click(control, adjust);
    RECT r{};
    ASSERT_TRUE(WaitFor([&] {
        GetWindowRect(control, &r);
        return r.right - r.left == 960 && r.bottom - r.top == 740;
    }, 5000)) << "the control window grows for the input-adjust window";

    Sleep(1500);
    SaveScreenshot("input_adjust_opened", ClientOnScreen(control));
    // The canvas, and the button row right above it.
    Screen s;
    Box canvas;
    ASSERT_TRUE(WaitFor([&] {
        s = GrabClient(control);
        canvas = CanvasOutline(s);
        if (canvas.Empty()) return false;
        // The selected window covers the canvas's outline where it touches it.
        const Box selected = BoxOf(s, kSelectedOutline, 2, {0, canvas.top, s.width - 1, canvas.bottom});
        if (!selected.Empty()) canvas.left = std::min(canvas.left, selected.left);
        return canvas.right - canvas.left > 300;
    }, 5000)) << "no composition canvas";
    POINT add{};
    ASSERT_TRUE(ButtonAbove(s, canvas.left + 8, canvas.top - 4, add));
    Click(control, add);  // "+ Criar janela": a window at (0.12, 0.12), 0.42 x 0.42

    Box added;
    ASSERT_TRUE(WaitFor([&] {
        s = GrabClient(control);
        added = BoxOf(s, kSelectedOutline, 2, canvas);
        return !added.Empty() && added.right - added.left > 0.3f * (canvas.right - canvas.left);
    }, 5000)) << "the new window is not on the canvas";
    const float cw = static_cast<float>(canvas.right - canvas.left);

    // Dragged right by 0.395 of the canvas in small steps: its left edge
    // comes to 0.515, within the snap of 0.5 where the first window ends.
    // One xdotool command for the whole drag: starting a program of the host
    // between the steps takes the focus away, which ends a drag.
    POINT from = added.Centre();
    from.y = added.top + 20;
    ClientToScreen(control, &from);
    const int travel = static_cast<int>(0.395f * cw);
    std::string drag = "mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) + " sleep 0.8 mousedown 1 sleep 0.8";
    for (int i = 1; i <= 8; ++i)
        drag += " sleep 0.1 mousemove " + std::to_string(from.x + travel * i / 8) + " " + std::to_string(from.y);
    drag += " sleep 0.8 mouseup 1";
    ASSERT_EQ(XdoTool(drag), 0);
    Sleep(800);
    ASSERT_TRUE(SaveScreenshot("input_adjust_two_windows", ClientOnScreen(control)));

    POINT save{};
    s = GrabClient(control);
    ASSERT_TRUE(ButtonBelow(s, 20, canvas.bottom + 60, save)) << "no \"Save and close\" button";
    Click(control, save);
    EXPECT_TRUE(WaitFor([&] {
        GetWindowRect(control, &r);
        return r.right - r.left == 480 && r.bottom - r.top == 600;
    }, 5000)) << "the control window is back to its size";

    nlohmann::json sources;
    ASSERT_TRUE(WaitFor([&] {
        sources = SavedSources();
        return sources.size() == 2;
    }, 5000)) << "two composition windows saved";
    EXPECT_NEAR(sources[1].value("x", 0.0), 0.5, 1e-4) << "the dragged window snapped onto the first one's edge";
    EXPECT_NEAR(sources[1].value("y", 0.0), 0.12, 1e-4);
    EXPECT_NEAR(sources[1].value("w", 0.0), 0.42, 1e-4);

    // The panel closes, so that the capture of monitor 0 shows the quadrants only.
    PostMessageW(control, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(control); }, 5000));

    // Both windows on monitor 1: the first squeezed into the left half, the
    // second as a small copy of monitor 0 at (0.5, 0.12), nothing elsewhere.
    struct Probe {
        float x, y;
        Rgb colour;
        const char* what;
    } probes[] = {
        {0.125f, 0.25f, kRed, "first window, top left"},
        {0.375f, 0.75f, kWhite, "first window, bottom right"},
        {0.605f, 0.225f, kRed, "second window, top left"},
        {0.815f, 0.225f, kGreen, "second window, top right"},
        {0.605f, 0.435f, kBlue, "second window, bottom left"},
        {0.815f, 0.435f, kWhite, "second window, bottom right"},
        {0.75f, 0.8f, kBlack, "below the second window"},
    };
    Screen out;
    bool allSeen = WaitFor([&] {
        out = GrabMonitor1();
        if (out.width != kW) return false;
        for (const Probe& p : probes)
            if (!testscreen::Near(OutputAt(out, p.x, p.y), p.colour)) return false;
        return true;
    }, 90000);
    for (const Probe& p : probes)
        EXPECT_TRUE(testscreen::Near(OutputAt(out, p.x, p.y), p.colour))
            << p.what << ": " << Text(OutputAt(out, p.x, p.y));
    EXPECT_TRUE(allSeen);

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    quadrants.Stop();
    DeleteFileW(AppDataPath(L"config.json").c_str());
}

}  // namespace
