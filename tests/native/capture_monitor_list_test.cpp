#include <gtest/gtest.h>

#include "capture/monitor_list.h"
#include "settings/utf8_text.h"

namespace {

TEST(CaptureMonitorList, DisplayNumber) {
    struct Case {
        const char* device;
        size_t listSize;
        int32_t expected;
    };
    const Case cases[] = {
        {"\\\\.\\DISPLAY2", 0, 2},
        {"\\\\.\\DISPLAY13", 5, 13},
        {"\\\\.\\DISPLAY0", 4, 5},             // 0 is not a display number
        {"\\\\.\\DISPLAY", 1, 2},              // nothing after it
        {"\\\\.\\DISPLAYx7", 2, 3},            // not a number
        {"\\\\.\\MONITOR3", 0, 1},             // no DISPLAY at all
        {"", 7, 8},
        {"\\\\.\\display4", 0, 1},             // the match is case-sensitive
        {"\\\\.\\DISPLAY123456789", 0, 123456789},
        {"\\\\.\\DISPLAY99999999999999999999", 3, 4},  // too long: no overflow, the position serves
        {"\\\\.\\DISPLAY0000000001", 2, 3},   // ten digits are more than a display number has
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorDisplayNumber(c.device, c.listSize), c.expected) << c.device;
}

TEST(CaptureMonitorList, Labels) {
    EXPECT_EQ(MonitorLabel(2, "", false), "2 - Display");
    EXPECT_EQ(MonitorLabel(2, "", true), "2 - Display (Principal)");
    EXPECT_EQ(MonitorLabel(1, "Projetor Sala", false), "1 - Projetor Sala");
    EXPECT_EQ(MonitorLabel(3, "LG", true), "3 - LG (Principal)");
    EXPECT_EQ(TrimBlanks(" \t LG TV \r\n"), "LG TV");
    EXPECT_EQ(TrimBlanks(" \t\r\n "), "");
}

TEST(CaptureMonitorList, CollectBuildsRecordsInEnumerationOrder) {
    MonitorNameMap names = {
        {"\\\\.\\DISPLAY1", "  Monitor A\r\n"},
        {"\\\\.\\DISPLAY3", " \t "},  // blanks only
        {"\\\\.\\display3", "wrong case"},
    };
    std::vector<Monitor> list;
    int32_t primary = 7;
    CollectMonitorReport({"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, false}, names, list, primary);
    EXPECT_EQ(primary, 7);  // no primary seen yet: the old value stays
    CollectMonitorReport({"\\\\.\\DISPLAY3", 1920, 0, 3200, 720, true}, names, list, primary);
    CollectMonitorReport({"GENERIC", -800, 0, 0, 600, false}, names, list, primary);

    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(list[0].label, "1 - Monitor A");
    EXPECT_EQ(list[0].friendlyName, "Monitor A");
    EXPECT_EQ(list[1].index, 1);
    EXPECT_EQ(list[1].label, "3 - Display (Principal)");
    EXPECT_EQ(list[1].friendlyName, "");
    EXPECT_EQ(list[1].Width(), 1280);
    EXPECT_EQ(list[1].Height(), 720);
    EXPECT_EQ(list[2].label, "3 - Display");  // position 2 + 1
    EXPECT_EQ(list[2].left, -800);
    EXPECT_EQ(primary, 1);
}

TEST(CaptureMonitorList, RectByIndexUsesTheMonitorList) {
    g_app = AppState{};
    g_app.monitors.resize(2);
    g_app.monitors[1].left = 1920;
    g_app.monitors[1].right = 3840;
    g_app.monitors[1].bottom = 1080;
    EXPECT_EQ(MonitorRectByIndex(1), (MonitorRect{1920, 0, 3840, 1080}));
    EXPECT_EQ(MonitorRectByIndex(2), MonitorRect{});
    EXPECT_EQ(MonitorRectByIndex(-1), MonitorRect{});
    g_app = AppState{};
}

TEST(CaptureMonitorList, TruncateUtf8KeepsWholeCharacters) {
    const std::string s = "Placa \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // "Placa " e-acute, euro, emoji
    EXPECT_EQ(TruncateUtf8(s, 100), s);
    EXPECT_EQ(TruncateUtf8(s, 6), "Placa ");
    EXPECT_EQ(TruncateUtf8(s, 7), "Placa ");          // half of the e-acute is dropped
    EXPECT_EQ(TruncateUtf8(s, 8), "Placa \xC3\xA9");
    EXPECT_EQ(TruncateUtf8(s, 10), "Placa \xC3\xA9");  // two thirds of the euro
    EXPECT_EQ(TruncateUtf8(s, 11), "Placa \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(TruncateUtf8(s, 14), "Placa \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(TruncateUtf8(s, 0), "");
    const std::string longName(300, 'a');
    EXPECT_EQ(TruncateUtf8(longName, 200).size(), 200u);
}

}  // namespace
