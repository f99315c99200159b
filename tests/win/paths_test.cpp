#include <windows.h>
#include <gtest/gtest.h>

#include "settings/paths.h"

TEST(Utf, RoundTrip) {
    const std::string pt = "Configura\xC3\xA7\xC3\xA3o carregada!";
    ASSERT_EQ(pt.size(), 25u);
    const std::wstring w = Utf8ToWide(pt);
    EXPECT_EQ(w.size(), 23u);
    EXPECT_EQ(WideToUtf8(w), pt);
    EXPECT_TRUE(Utf8ToWide("").empty());
    EXPECT_TRUE(WideToUtf8(L"").empty());
}
