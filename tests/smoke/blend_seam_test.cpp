// The real program's blend group of two projectors side by side on monitor 1,
// showing its grid: the right projector's left seam is made twice as wide in
// the settings file, as the Blending tab's edge slider saves it, and the ramp
// on the output, read back from the screen, follows the file's reload.
// Screenshots go to results/.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
using testfiles::WriteBytes;

constexpr int kCellW = kW / 2;

// Two cells, overlap 0.15, the grid on. The group's one source is a window
// that does not exist, so the cells hold the opaque grid over black and no
// screen capture has to start first.
std::string Settings(float rightProjectorLeftSeam) {
    const nlohmann::json missingWindow = {{"type", 5}, {"name", "Janela"}, {"address", "nenhuma|janela"}};
    const nlohmann::json doc = {
        {"language", 0},
        {"blendGroupEnabled", true},
        {"blendShowGrid", true},
        {"blendSourceMonitor", 1},
        {"blendCols", 2},
        {"blendRows", 1},
        {"blendOverlap", 0.15},
        {"blendSources", {missingWindow}},
        {"blendVpUnion", {{{"l", 1}, {"r", 1}, {"t", 1}, {"b", 1}, {"gm", 0}},
                          {{"l", rightProjectorLeftSeam}, {"r", 1}, {"t", 1}, {"b", 1}, {"gm", 0}}}},
        {"channels", {{{"captureMonitor", 0}, {"outputMonitor", 1}}}},
    };
    return doc.dump();
}

int Peak(const Rgb& c) { return std::max(c.r, std::max(c.g, c.b)); }

// Where the right cell's left ramp reaches (nearly) the full grey of the
// grid's middle line, its crossings with the vertical lines left out: its
// pixels from the cell's left edge; -1 while no line shows, or it is not dark
// at the cell's edge.
int RampEnd(const Screen& s) {
    if (s.width != kW) return -1;
    const int middle = kCellW + kCellW / 2 + 20;  // clear of the grid's columns
    int y = -1, full = 0;
    for (int row = kH / 2 - 12; row <= kH / 2 + 12; ++row)
        if (Peak(s.At(middle, row)) > full) {
            full = Peak(s.At(middle, row));
            y = row;
        }
    if (full < 40 || Peak(s.At(kCellW + 1, y)) > full / 4) return -1;
    for (int x = 0; x < kCellW / 2; ++x) {
        const bool column = Peak(s.At(kCellW + x, y - 4)) > full / 4;  // a vertical line crosses here
        if (!column && Peak(s.At(kCellW + x, y)) * 100 >= full * 94) return x;
    }
    return -1;
}

TEST(BlendSeamEndToEnd, AWiderSeamInTheSettingsMovesTheRampOnTheOutput) {
    if (!UnderWine()) GTEST_SKIP() << "reads the screen of the second monitor";
    OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
    ASSERT_EQ(ControlWindow(), nullptr) << "an instance is still running";
    CreateDirectoryW(L"results", nullptr);
    const std::wstring config = AppDataPath(L"config.json");
    ASSERT_TRUE(WriteBytes(config, Settings(1.0f)));

    Program program;
    HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);

    // 94 % of the grey is reached at 0.87 of the ramp (gamma 2.2): 0.15 x 960
    // pixels gives about 125.
    int before = -1;
    Screen s;
    EXPECT_TRUE(WaitFor([&] { return (before = RampEnd(s = GrabMonitor1())) > 0; }, 20000))
        << "monitor 1 never showed the blended grid";
    SaveBmp(s, L"results\\blend_seam_100.bmp");
    EXPECT_GE(before, 95);
    EXPECT_LE(before, 155);

    // The slider's 200 %, saved as the panel saves it; the program reloads a
    // file changed from outside once it has settled.
    Sleep(1000);  // past the start-up save
    ASSERT_TRUE(WriteBytes(config, Settings(2.0f)));
    int after = -1;
    EXPECT_TRUE(WaitFor([&] { return (after = RampEnd(s = GrabMonitor1())) > 190; }, 15000))
        << "the ramp stayed at " << after;
    SaveBmp(s, L"results\\blend_seam_200.bmp");
    std::printf("ramp of the right projector's left seam: %d px at 100 %%, %d px at 200 %%\n", before, after);
    EXPECT_LE(after, 300);
    EXPECT_GE(after, before * 17 / 10) << "the ramp is about twice as wide";

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    DeleteFileW(config.c_str());
}

}  // namespace
