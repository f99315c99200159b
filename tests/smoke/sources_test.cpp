// Sources of other programs through the real OstrelDareda.exe, read back from
// monitor 1: the sibling program's frames from our own writer process
// (tests/win/helpers/sibling_writer.cpp) as it stops, comes back at another
// size and publishes hostile headers, and NDI sources with and without our
// stand-in runtime (tests/win/ndi_standin) on the program's library path.
// A screenshot of each picture goes to results/ for a person to look at.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

constexpr char kNdiMissingLine[] = "[WARN] NDI indisponivel: runtime NDI nao encontrado (Processing.NDI.Lib.x64.dll)\r\n";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void Screenshot(const std::string& name) {
    CreateDirectoryW(L"results", nullptr);
    if (UnderWine()) UnixCommand("import -window root results/" + name + ".png");
}

// One helper process of the tests' folder, killed at the end when still running.
struct Helper {
    PROCESS_INFORMATION pi{};
    bool Start(const wchar_t* exe, const std::string& args) {
        std::wstring cmd = L"\"" + FolderOf(ModulePath()) + L"\\" + exe + L"\" " + std::wstring(args.begin(), args.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    }
    bool Running() const { return pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    ~Helper() {
        if (!pi.hProcess) return;
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

class SourcesEndToEnd : public TwoMonitorProgramTest {
protected:
    // One channel from monitor 0 to monitor 1 whose picture is the NDI source `name`.
    static void WriteNdiChannel(const std::string& name) {
        ASSERT_TRUE(WriteBytes(AppDataPath(L"config.json"), R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1,
            "sources": [{"type": 2, "address": ")" + name + R"("}]}]})"));
    }
    static void Quit(Program& p, HWND control) {
        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        EXPECT_EQ(p.WaitExit(10000), 0u);
        EXPECT_TRUE(WaitFor([] { return ControlWindow() == nullptr; }, 5000));
    }
    static std::string Log() { return ReadBytes(AppDataPath(L"debug.log")); }
};

// Where no runtime is installed the program starts, projects, says once that
// NDI is unavailable, and quits cleanly; the source simply draws nothing.
TEST_F(SourcesEndToEnd, WithoutTheNdiRuntimeTheProgramRunsAndSaysNdiIsUnavailable) {
    WriteNdiChannel("OSTREL (HD)");
    Program program;
    const HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(WaitFor([] { return Log().find(kNdiMissingLine) != std::string::npos; }, 10000)) << Log();
    Sleep(1000);  // some hundred turns, each asking for the source again
    EXPECT_EQ(program.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(Count(Log(), "NDI indisponivel"), 1u) << Log();
    const Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    EXPECT_TRUE(Near(s.At(960, 540), kBlack, 8)) << Text(s.At(960, 540));
    Quit(program, control);
}

// With the stand-in runtime in the folder that the runtime's installer names
// the program finds its HD source and projects it the right way up: orange
// above, blue below.
TEST_F(SourcesEndToEnd, NdiSourceOfTheStandInRuntimeIsProjected) {
    WriteNdiChannel("OSTREL (HD)");
    const std::wstring folder = FolderOf(ModulePath()) + L"\\ndi_standin";
    ASSERT_TRUE(SetEnvironmentVariableW(L"NDI_RUNTIME_DIR_V6", folder.c_str()));
    Program program;
    SetEnvironmentVariableW(L"NDI_RUNTIME_DIR_V6", nullptr);
    const HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);

    const Rgb orange{0xF0, 0x80, 0x20}, blue{0x20, 0x40, 0xA0};
    Screen s;
    EXPECT_TRUE(WaitFor([&] {
        s = GrabMonitor1();
        return s.width == kW && Near(s.At(960, 270), orange, 8) && Near(s.At(960, 810), blue, 8);
    }, 15000)) << "monitor 1 shows " << Text(s.width ? s.At(960, 270) : Rgb{}) << " above, "
               << Text(s.width ? s.At(960, 810) : Rgb{}) << " below";
    if (s.width == kW) {
        EXPECT_TRUE(Near(s.At(10, 10), orange, 8)) << Text(s.At(10, 10));
        EXPECT_TRUE(Near(s.At(kW - 10, kH - 10), blue, 8)) << Text(s.At(kW - 10, kH - 10));
    }
    Screenshot("ndi_standin_on_monitor1");
    const std::string log = Log();
    EXPECT_NE(log.find("[INFO] NDI disponivel\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("NDI indisponivel"), std::string::npos) << log;
    Quit(program, control);
}

// The sibling program's frames over the output, through every turn of the
// writer's life: it publishes, stops, comes back at a larger size (on a
// fresh mapping, while the program still held the old one), publishes
// headers that announce sizes beyond every limit (past the frame limit, past
// the mapping, wrapping 32 bits, past the texture limit) over yellow pixels,
// then good frames again, then a wrong magic. Yellow must never show; the
// good frames after the hostile ones must. The channel's picture is composed
// from an NDI source that draws nothing here (no runtime), so that the
// channel is drawn, and the overlay over it, from the first turn.
TEST_F(SourcesEndToEnd, SiblingFramesFollowTheWriterAndHostileHeadersChangeNothing) {
    WriteNdiChannel("OSTREL (HD)");
    Program program;
    const HWND control = StartFirst(program);
    ASSERT_NE(control, nullptr);

    Helper writer;
    ASSERT_TRUE(writer.Start(L"sibling_writer.exe", "640x360:1EA0DC:60:gap=300 1280x720:00FF00:80 "
                             "1280x720:FFFF00:25:claim=4000x4000 1280x720:FFFF00:25:claim=2000x2000 "
                             "1280x720:FFFF00:25:claim=1073741825x1 1280x720:FFFF00:25:claim=16385x1 "
                             "1280x720:FF00FF:80 1280x720:FFFF00:0:magic=TRF2"));
    enum Seen { kNone, kCyan, kGreen, kMagenta, kYellow, kOther };
    const Rgb colours[] = {{0, 0, 0}, {0x1E, 0xA0, 0xDC}, {0, 255, 0}, {255, 0, 255}, {255, 255, 0}};
    const int points[][2] = {{960, 540}, {20, 20}, {1900, 1060}};
    auto classify = [&](const Screen& s) {
        if (s.width != kW) return kOther;
        for (const auto& p : points)
            if (Near(s.At(p[0], p[1]), colours[kYellow], 8)) return kYellow;
        for (int c = kNone; c < kYellow; ++c) {
            bool all = true;
            for (const auto& p : points) all = all && Near(s.At(p[0], p[1]), colours[c], 8);
            if (all) return static_cast<Seen>(c);
        }
        return kOther;
    };
    // The order in which the pictures showed, each once per run of it.
    std::vector<Seen> order;
    bool shotTaken = false;
    const DWORD end = GetTickCount() + 20000;
    while (GetTickCount() < end) {
        const Seen now = classify(GrabMonitor1());
        if (order.empty() || order.back() != now) order.push_back(now);
        if (now == kGreen && !shotTaken) {
            Screenshot("sibling_overlay_on_monitor1");
            shotTaken = true;
        }
        // Done once the last good frames came and went again.
        const bool magentaSeen = std::find(order.begin(), order.end(), kMagenta) != order.end();
        if (magentaSeen && now == kNone) break;
        Sleep(40);
    }
    std::string text;
    for (Seen s : order) text += "NCGMYO"[s];
    auto at = [&](Seen s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    EXPECT_EQ(std::count(order.begin(), order.end(), kYellow), 0) << text;
    ASSERT_LT(at(kCyan), at(kGreen)) << text;
    EXPECT_LT(at(kGreen), at(kMagenta)) << text;
    EXPECT_LT(static_cast<size_t>(at(kMagenta)), order.size()) << "the good frames after the hostile ones: " << text;
    // The writer's gap shows as the channel's own picture between its two starts.
    EXPECT_NE(std::find(order.begin() + at(kCyan), order.begin() + at(kGreen), kNone), order.begin() + at(kGreen))
        << text;
    EXPECT_EQ(order.back(), kNone) << "the wrong magic must end the overlay: " << text;
    EXPECT_TRUE(writer.Running()) << "the writer ran out of time: " << text;
    EXPECT_EQ(program.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
    Quit(program, control);
}

}  // namespace
