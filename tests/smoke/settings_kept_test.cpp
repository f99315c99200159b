// The real program and a config.json that is not in step with it: held by
// another program while the program starts, or replaced by a half-written copy
// while it runs. Either way the operator's mapping survives the quit and the
// next start.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "app/shell_win.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_fixture_win.h"
#include "tests/support/program_win.h"

namespace {

using namespace testprogram;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// One channel from monitor 0 to monitor 1 whose corners sit at +-0.8.
const std::string kMapping =
    R"({"channels": [{"captureMonitor": 0, "outputMonitor": 1, "corners": [{"x": -0.8, "y": 0.8},
        {"x": 0.8, "y": 0.8, "u": 1}, {"x": 0.8, "y": -0.8, "u": 1, "v": 1}, {"x": -0.8, "y": -0.8, "v": 1}]}]})";
const char* const kMappedCorner = "\"x\": -0.800000011920929";

struct SettingsKeptEndToEnd : TwoMonitorProgramTest {
    void TearDown() override {
        TwoMonitorProgramTest::TearDown();
        for (const std::wstring& n : testfiles::NamesMatching(AppDataPath(L"config.invalido-*.json")))
            DeleteFileW(AppDataPath(n).c_str());
    }
    static std::string Log() { return ReadBytes(AppDataPath(L"debug.log")); }
    static bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    static void Quit(Program& p, HWND control) {
        PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
        EXPECT_EQ(p.WaitExit(15000), 0u);
        EXPECT_TRUE(WaitFor([] { return ControlWindow() == nullptr; }, 5000));
    }
};

TEST_F(SettingsKeptEndToEnd, FileHeldWhileTheProgramStartsIsLoadedOnceFreeAndNeverSavedOver) {
    const std::wstring config = AppDataPath(L"config.json");
    ASSERT_TRUE(WriteBytes(config, kMapping));
    HANDLE held = CreateFileW(config.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        Program p;
        HWND control = StartFirst(p);
        if (!control) CloseHandle(held);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(WaitFor([] { return Logged("[WARN] config.json existe mas nao pode ser lido ("); }, 5000))
            << Log();
        Sleep(2500);  // a retry or more while it is still held
        EXPECT_FALSE(Logged("config.json carregado")) << Log();
        CloseHandle(held);
        EXPECT_TRUE(WaitFor([] { return Logged("[INFO] config.json carregado: 1 canal(is)\r\n"); }, 8000)) << Log();
        EXPECT_TRUE(Logged("[INFO] config.json pode ser lido agora - carregando a configuracao salva\r\n"));
        Quit(p, control);
    }
    // As it was, or as the program writes the same mapping.
    const std::string saved = ReadBytes(config);
    EXPECT_TRUE(saved == kMapping || saved.find(kMappedCorner) != std::string::npos) << saved;
}

TEST_F(SettingsKeptEndToEnd, HalfWrittenFileWhileRunningGivesWayToTheLiveMappingAndTheNextStartHasIt) {
    const std::wstring config = AppDataPath(L"config.json");
    ASSERT_TRUE(WriteBytes(config, kMapping));
    const std::string half = kMapping.substr(0, kMapping.size() / 2);
    {
        Program p;
        HWND control = StartFirst(p);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(WaitFor([] { return Logged("[INFO] config.json carregado: 1 canal(is)\r\n"); }, 5000)) << Log();
        Sleep(1000);  // start-up's own saves are done
        ASSERT_TRUE(WriteBytes(config, half));  // a calibration program that died mid-save
        EXPECT_TRUE(WaitFor([] { return Logged("config.json invalido substituido pela configuracao atual"); }, 8000))
            << Log();
        const auto copies = testfiles::NamesMatching(AppDataPath(L"config.invalido-*.json"));
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadBytes(AppDataPath(copies[0])), half);
        EXPECT_TRUE(WaitFor([&] { return ReadBytes(config).find(kMappedCorner) != std::string::npos; }, 3000));
        Quit(p, control);
    }
    DeleteFileW(AppDataPath(L"debug.log").c_str());
    {
        Program again;
        HWND control = StartFirst(again);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(WaitFor([] { return Logged("[INFO] config.json carregado: 1 canal(is)\r\n"); }, 5000)) << Log();
        EXPECT_FALSE(Logged("Falha ao carregar config.json")) << Log();
        Quit(again, control);
    }
    const std::string saved = ReadBytes(config);
    EXPECT_NE(saved.find(kMappedCorner), std::string::npos) << saved;
}

}  // namespace
