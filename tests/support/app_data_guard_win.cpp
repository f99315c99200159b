// Linked into every Windows test program: registered before main runs, so
// that its checks frame every test.
#include "tests/support/app_data_win.h"

namespace {
[[maybe_unused]] ::testing::Environment* const g_userAppDataGuard =
    ::testing::AddGlobalTestEnvironment(new testappdata::UserAppDataUntouched);
}  // namespace
