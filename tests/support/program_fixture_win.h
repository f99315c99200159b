// The fixture of the end-to-end tests that watch the program's projection.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "settings/paths.h"
#include "tests/support/monitors_win.h"
#include "tests/support/program_win.h"

namespace testprogram {

// A test of the program projecting onto monitor 1: skipped without two
// monitors (failed under ./test); no instance running, no settings file and no log at its start,
// and no settings file left behind.
struct TwoMonitorProgramTest : ::testing::Test {
    void SetUp() override {
        OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
        ASSERT_EQ(ControlWindow(), nullptr) << "an instance is still running";
        DeleteFileW(AppDataPath(L"config.json").c_str());
        DeleteFileW(AppDataPath(L"debug.log").c_str());
    }
    void TearDown() override { DeleteFileW(AppDataPath(L"config.json").c_str()); }
};

}  // namespace testprogram
