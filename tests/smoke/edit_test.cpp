// Direct editing on the real program's output with the X server's own
// pointer and keyboard: a corner dragged on monitor 1, nudged with an arrow
// key, and the nudge undone and redone with Ctrl+Z; each step read back from
// the settings file and from the screen.
#include <windows.h>
#include <gtest/gtest.h>

#include <cmath>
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

struct Corner {
    float x = 99.0f, y = 99.0f;
};

// Corner 0 of channel 0 as the settings file holds it.
Corner SavedCorner0() {
    const std::string text = ReadBytes(AppDataPath(L"config.json"));
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    Corner c;
    if (doc.is_discarded() || !doc.contains("channels") || !doc["channels"].is_array() || doc["channels"].empty())
        return c;
    const nlohmann::json& corners = doc["channels"][0].value("corners", nlohmann::json::array());
    if (!corners.is_array() || corners.empty()) return c;
    c.x = corners[0].value("x", 99.0f);
    c.y = corners[0].value("y", 99.0f);
    return c;
}

bool Near(const Corner& c, float x, float y, float tol) {
    return std::fabs(c.x - x) <= tol && std::fabs(c.y - y) <= tol;
}

// Ctrl+Z held for a moment, as a hand presses it: the editor polls the keys
// once per frame.
// Holds Ctrl+Z until done() (a held shortcut acts once, however slow the
// frames are), then lets go and leaves the editor a few frames to see the
// release before the next press.
template <typename Done>
bool HoldCtrlZUntil(Done done) {
    XdoTool("keydown ctrl");
    XdoTool("keydown z");
    const bool ok = WaitFor(done, 5000);
    XdoTool("keyup z");
    XdoTool("keyup ctrl");
    Sleep(800);
    return ok;
}

TEST(EditOnOutputsTest, DragNudgeUndoAndRedoWithTheRealPointerAndKeyboard) {
    if (!UnderWine()) GTEST_SKIP() << "drives the X server's pointer and keyboard";
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
    if (XdoTool("version") != 0) GTEST_SKIP() << "xdotool is missing (tools/setup installs it)";
    ASSERT_EQ(ControlWindow(), nullptr) << "an instance is still running";
    DeleteFileW(AppDataPath(L"debug.log").c_str());
    WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1}]})");

    Quadrants quadrants;
    ASSERT_TRUE(quadrants.Start());
    Program program(L"-open_windows");  // edit mode on the only channel
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);

    // Probes near the top-left corner of the output: inside the full quad
    // (red and green quadrants), outside once the corner is dragged in.
    const int ax = 40, ay = 60, bx = 1000, by = 30;
    Screen s;
    ASSERT_TRUE(WaitFor([&] {
        s = GrabMonitor1();
        return s.width == kW && testscreen::Near(s.At(ax, ay), kRed) && testscreen::Near(s.At(bx, by), kGreen);
    }, 60000)) << "monitor 1 never showed the projected picture";

    // Drag corner 0 from (5, 5) to (205, 105) of the output, in steps a
    // frame can follow (the editor drops a jump of 0.15 or more).
    ASSERT_EQ(XdoTool("mousemove 1925 5"), 0);
    Sleep(300);
    ASSERT_EQ(XdoTool("mousedown 1"), 0);
    Sleep(300);
    for (int i = 1; i <= 20; ++i) {
        XdoTool("mousemove " + std::to_string(1925 + 10 * i) + " " + std::to_string(5 + 5 * i));
        Sleep(40);
    }
    Sleep(300);
    ASSERT_EQ(XdoTool("mouseup 1"), 0);
    const float dragX = -1.0f + 2.0f * 200.0f / kW, dragY = 1.0f - 2.0f * 100.0f / kH;
    EXPECT_TRUE(WaitFor([&] { return Near(SavedCorner0(), dragX, dragY, 0.003f); }, 5000))
        << "saved corner " << SavedCorner0().x << "," << SavedCorner0().y;

    ASSERT_TRUE(WaitFor([&] {
        s = GrabMonitor1();
        return s.width == kW && testscreen::Near(s.At(ax, ay), kBlack, 24) &&
               testscreen::Near(s.At(bx, by), kBlack, 24);
    }, 5000)) << "after the drag: " << Text(s.At(ax, ay)) << " " << Text(s.At(bx, by));
    EXPECT_TRUE(testscreen::Near(s.At(1300, 300), kGreen)) << Text(s.At(1300, 300));
    EXPECT_TRUE(testscreen::Near(s.At(1400, 800), kWhite)) << Text(s.At(1400, 800));
    SaveBmp(s, L"results\\edit_dragged_corner.bmp");

    // The press made the output the window in front: its keys count.
    HWND front = GetForegroundWindow();
    wchar_t cls[64] = {};
    GetClassNameW(front, cls, 64);
    EXPECT_STREQ(cls, kProjectionClass);

    // Right arrow held for two seconds: to the right by at most 0.06 a second
    // (less when frames take longer than 50 ms, as under a software
    // renderer), saved on release.
    const Corner dragged = SavedCorner0();
    ASSERT_EQ(XdoTool("keydown Right"), 0);
    Sleep(2000);
    ASSERT_EQ(XdoTool("keyup Right"), 0);
    Corner nudged;
    EXPECT_TRUE(WaitFor([&] {
        nudged = SavedCorner0();
        return nudged.x > dragged.x + 0.002f;
    }, 5000));
    EXPECT_LT(nudged.x, dragged.x + 0.13f);
    EXPECT_FLOAT_EQ(nudged.y, dragged.y);

    // Ctrl+Z takes the nudge back; a second Ctrl+Z brings it again.
    EXPECT_TRUE(HoldCtrlZUntil([&] { return Near(SavedCorner0(), dragged.x, dragged.y, 1e-6f); }))
        << SavedCorner0().x;
    EXPECT_TRUE(HoldCtrlZUntil([&] { return Near(SavedCorner0(), nudged.x, nudged.y, 1e-6f); }))
        << SavedCorner0().x;

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    quadrants.Stop();
    DeleteFileW(AppDataPath(L"config.json").c_str());
}

}  // namespace
