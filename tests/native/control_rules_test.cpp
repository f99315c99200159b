/*
 * Checks the decisions behind the control window and the displays, using plain values in place of
 * real windows and monitors. Monitor rectangles become a text signature that tells a real display
 * change from a repeated one, and a resync turns channels and monitors into new target sizes.
 * Other tests cover closing while a notice is up, noticing an undetected display, the popup that
 * identifies a monitor, and caption button clicks. The popup's title ties several of them
 * together: it is built from a monitor's label and name, then split again into number and name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control_rules.h"

namespace {

TEST(ControlRules, SignatureListsEveryRectangleInOrder) {
    std::string s;
    // Each call adds left, top, right and bottom to the end of the string and closes them with
    // ";", the last rectangle included, so the result can be compared as plain text.
    AppendMonitorSignature(s, 0, 0, 1920, 1080);
    AppendMonitorSignature(s, -1280, -200, 0, 824);
    AppendMonitorSignature(s, 2147483647L, 0, 1, 2);
    EXPECT_EQ(s, "0,0,1920,1080;-1280,-200,0,824;2147483647,0,1,2;");
}

TEST(ControlRules, DisplayChangeIsRealUnlessTheStoredSignatureMatches) {
    struct Case {
        const char* stored;
        const char* current;
        bool real;
    } cases[] = {
        {"", "", true},  // nothing stored yet: every change counts
        {"", "0,0,1920,1080;", true},
        {"0,0,1920,1080;", "0,0,1920,1080;", false},
        {"0,0,1920,1080;", "0,0,1920,1080;1920,0,3840,1080;", true},
        {"0,0,1920,1080;1920,0,3840,1080;", "1920,0,3840,1080;0,0,1920,1080;", true},  // order matters
        {"0,0,1920,1080;", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayChangeIsReal(c.stored, c.current), c.real) << c.stored << " | " << c.current;
    EXPECT_EQ(DisplayResyncLine(2), "Display resync: 2 monitor(es) ativo(s)");
    EXPECT_EQ(DisplayResyncLine(0), "Display resync: 0 monitor(es) ativo(s)");
}

TEST(ControlRules, ResyncResizesReadyChannelsWithTargetOnValidMonitors) {
    // The second monitor starts at x = 1920, so its width of 1280 comes out only as right minus
    // left; its right edge alone would give 3200.
    std::vector<Monitor> monitors(2);
    monitors[0].right = 1920;
    monitors[0].bottom = 1080;
    monitors[1].left = 1920;
    monitors[1].right = 1920 + 1280;
    monitors[1].bottom = 720;
    auto channel = [](bool ready, int32_t target, int32_t monitor) {
        Channel ch;
        ch.outputReady = ready;
        ch.projectionTarget = target;
        ch.outputMonitor = monitor;
        return ch;
    };
    // Only the first and last channels qualify. The others fail in turn: output not ready, target
    // -1, monitor 2 where only 0 and 1 exist, and monitor -1. Zero is a valid target and a valid
    // monitor. The last channel has index 5 but target 4, so the result must carry the target and
    // not the channel's index.
    const std::vector<Channel> channels{channel(true, 0, 1), channel(false, 1, 1), channel(true, -1, 1),
                                        channel(true, 2, 2), channel(true, 3, -1), channel(true, 4, 0)};
    const std::vector<TargetResize> r = ResyncTargetResizes(channels, monitors);
    // ASSERT stops the test here, since the lines below would otherwise read past the end of a
    // shorter result.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].target, 0);
    EXPECT_EQ(r[0].width, 1280);
    EXPECT_EQ(r[0].height, 720);
    EXPECT_EQ(r[1].target, 4);
    EXPECT_EQ(r[1].width, 1920);
    EXPECT_EQ(r[1].height, 1080);
}

TEST(ControlRules, CloseWithANotice) {
    // With no active notice the window just hides, whatever the other two flags say. With one,
    // either canClose or linkOpened is enough to close it, and with neither the request is
    // ignored.
    struct Case {
        bool active, canClose, linkOpened;
        ControlClose want;
    } cases[] = {
        {false, false, false, ControlClose::Hide},
        {false, true, true, ControlClose::Hide},
        {true, false, false, ControlClose::Ignore},
        {true, true, false, ControlClose::CloseNoticeThenHide},
        {true, false, true, ControlClose::CloseNoticeThenHide},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideControlClose(c.active, c.canClose, c.linkOpened), c.want)
            << c.active << c.canClose << c.linkOpened;
}

TEST(ControlRules, UndetectedDisplayNeedsTwoAttachedRealDevices) {
    // The flags are attached, then mirror. Mirrors and detached devices do not count: attached,
    // mirror, attached makes two real devices against one monitor, so a display is missing, while
    // attached and mirror make only one.
    const DisplayDeviceReport attached{true, false}, mirror{true, true}, detached{false, false};
    struct Case {
        std::vector<DisplayDeviceReport> devices;
        size_t monitors;
        bool want;
    } cases[] = {
        {{attached, attached}, 1, true},
        {{attached, attached}, 0, true},
        {{attached, attached}, 2, false},
        {{attached, mirror}, 1, false},
        {{attached, detached, detached}, 1, false},
        {{attached, mirror, attached}, 1, true},
        {{}, 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DisplayLeftUndetected(cases[i].devices, cases[i].monitors), cases[i].want) << "case " << i;
}

// Takes a width and height but stores edges: left 1920 with width 640 gives right 2560.
Monitor MakeMonitor(int32_t left, int32_t top, int32_t w, int32_t h, const std::string& label,
                    const std::string& name) {
    Monitor m;
    m.left = left;
    m.top = top;
    m.right = left + w;
    m.bottom = top + h;
    m.label = label;
    m.friendlyName = name;
    return m;
}

TEST(ControlRules, IdentPopupSizeAndPlace) {
    // Each side is 45 percent of the monitor's, rounded down and capped at 380 by 320, then
    // centred: (1920 - 380) / 2 = 770. The halved gap is added to the origin afterwards. Halving
    // the sum of the edges would round differently on a negative origin: (-1024 - 1 - 380) / 2
    // gives -702, not the expected -703. The title keeps its line break even when the name is
    // empty.
    struct Case {
        Monitor m;
        IdentPopup want;
    } cases[] = {
        {MakeMonitor(0, 0, 1920, 1080, "1 - DELL U2412M (Principal)", "DELL U2412M"),
         {770, 380, 380, 320, "1\nDELL U2412M"}},
        {MakeMonitor(1920, 0, 640, 480, "2 - Display", ""), {1920 + 176, 132, 288, 216, "2\n"}},
        // Negative origin, odd sizes: 1023 * 45 / 100 = 460 gives 380; 767 * 45 / 100 = 345 gives 320.
        {MakeMonitor(-1024, -768, 1023, 767, "12 - Beamer", "Beamer"), {-1024 + 321, -768 + 223, 380, 320, "12\nBeamer"}},
        {MakeMonitor(0, 0, 801, 601, "4", ""), {0 + (801 - 360) / 2, 0 + (601 - 270) / 2, 360, 270, "4\n"}},
        {MakeMonitor(0, 0, 0, 0, "3", "X"), {0, 0, 0, 0, "3\nX"}},
    };
    for (const Case& c : cases) {
        const IdentPopup p = IdentPopupFor(c.m);
        EXPECT_EQ(p.x, c.want.x) << c.m.label;
        EXPECT_EQ(p.y, c.want.y) << c.m.label;
        EXPECT_EQ(p.width, c.want.width) << c.m.label;
        EXPECT_EQ(p.height, c.want.height) << c.m.label;
        EXPECT_EQ(p.title, c.want.title) << c.m.label;
    }
}

TEST(ControlRules, IdentTitleAndNumber) {
    EXPECT_EQ(LeadingDisplayNumber("2 - Name"), "2");
    EXPECT_EQ(LeadingDisplayNumber("10 - Display (Principal)"), "10");
    EXPECT_EQ(LeadingDisplayNumber("Display"), "");
    EXPECT_EQ(LeadingDisplayNumber(""), "");
    // The split is at the first line break only, so later ones stay in the name. Without a break
    // the whole text is the number.
    struct Case {
        const char* title;
        const char* number;
        const char* name;
    } cases[] = {{"2\nDELL", "2", "DELL"}, {"2\n", "2", ""}, {"2", "2", ""}, {"3\nA\nB", "3", "A\nB"}, {"", "", ""}};
    for (const Case& c : cases) {
        const IdentTitleParts p = SplitIdentTitle(c.title);
        EXPECT_EQ(p.number, c.number) << c.title;
        EXPECT_EQ(p.name, c.name) << c.title;
    }
}

TEST(ControlRules, IdentPaintLayout) {
    // These are two popup sizes from the test above, the capped one and that of a 640 by 480
    // monitor. The number's area reaches below the top of the name's: 256 against 240 here, 173
    // against 162 for the smaller popup.
    const IdentPaintLayout l = IdentLayoutFor(380, 320);
    EXPECT_EQ(l.numberHeight, 176);
    EXPECT_EQ(l.nameHeight, 35);
    EXPECT_EQ(l.number.bottom, 320 - 64);
    EXPECT_EQ(l.number.right, 380);
    EXPECT_EQ(l.name.top, 240);
    EXPECT_EQ(l.name.bottom, 320);
    const IdentPaintLayout s = IdentLayoutFor(288, 216);
    EXPECT_EQ(s.numberHeight, 118);
    EXPECT_EQ(s.nameHeight, 24);
    EXPECT_EQ(s.number.bottom, 216 - 43);
    EXPECT_EQ(s.name.top, 162);
}

// A press on a caption button acts only when released over the same button,
// and only for the buttons the window has.
TEST(ControlRules, CaptionButtonReleaseCommand) {
    struct Case {
        const char* what;
        uint32_t pressed, released;
        // The facts are, in order: has a minimise box, has a maximise box, is maximised. Close
        // depends on none of them, and a command of 0 means that nothing is done.
        CaptionButtonFacts facts;
        uint32_t command;
    };
    const CaptionButtonFacts controlWindow{true, false, false};  // minimise box, no maximise box
    const Case cases[] = {
        {"close released on close", kHitClose, kHitClose, controlWindow, kCommandClose},
        {"minimise released on minimise", kHitMinButton, kHitMinButton, controlWindow, kCommandMinimize},
        {"close dragged off before the release", kHitClose, 2 /* caption */, controlWindow, 0},
        {"pressed on close, released on minimise", kHitClose, kHitMinButton, controlWindow, 0},
        {"maximise without its box", kHitMaxButton, kHitMaxButton, controlWindow, 0},
        {"minimise without its box", kHitMinButton, kHitMinButton, {false, true, false}, 0},
        {"maximise", kHitMaxButton, kHitMaxButton, {true, true, false}, kCommandMaximize},
        {"maximise on a maximised window restores", kHitMaxButton, kHitMaxButton, {true, true, true},
         kCommandRestore},
        {"not a caption button", 2, 2, controlWindow, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CaptionButtonCommand(c.pressed, c.released, c.facts), c.command) << c.what;
    for (uint32_t hit : {kHitMinButton, kHitMaxButton, kHitClose}) EXPECT_TRUE(IsCaptionButton(hit)) << hit;
    for (uint32_t hit : {0u, 1u, 2u, 3u, 10u}) EXPECT_FALSE(IsCaptionButton(hit)) << hit;
}

}  // namespace
