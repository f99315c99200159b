/*
 * Checks how a window is written as one text key and found again from it. A key joins program,
 * class and title with "|"; parsing it gives the parts that matching looks for in a list of
 * windows, with a looser match through the program when class or title do not fit. The cached
 * lookup by key runs against a fake clock, window check and finder, so the tests need neither a
 * real window nor real waiting. The tests share no state, and the window handles are plain numbers
 * that are only compared.
 */
#include <gtest/gtest.h>

#include "capture/window_key.h"

namespace {

TEST(CaptureWindowKey, BuildAndParse) {
    EXPECT_EQ(BuildWindowKey("obs64.exe", "Qt5QWindow", "Cena"), "obs64.exe|Qt5QWindow|Cena");
    struct Case {
        const char* key;
        const char* exe;
        const char* cls;
        const char* title;
    };
    // Fields that are missing at the end of a key come back empty, so a bare program name is a
    // valid key. Spaces are kept: "A | B" leaves "A " with its trailing space.
    const Case cases[] = {
        {"a.exe|Cls|Title", "a.exe", "Cls", "Title"},
        {"a.exe", "a.exe", "", ""},
        {"a.exe|Cls", "a.exe", "Cls", ""},
        {"a.exe||", "a.exe", "", ""},
        {"|Cls|", "", "Cls", ""},
        {"a.exe|Cls|A | B", "a.exe", "Cls", "A "},  // a title with "|" is cut there
        {"", "", "", ""},
        {"a.exe|Cls|T\xC3\xADtulo", "a.exe", "Cls", "T\xC3\xADtulo"},
    };
    for (const Case& c : cases) {
        const WindowKeyParts p = ParseWindowKey(c.key);
        EXPECT_EQ(p.exeName, c.exe) << c.key;
        EXPECT_EQ(p.className, c.cls) << c.key;
        EXPECT_EQ(p.title, c.title) << c.key;
    }
    // Joining the three parts checks them in one comparison: a "|" left in any of them would show
    // up in "x.exeKT".
    const WindowKeyParts round = ParseWindowKey(BuildWindowKey("x.exe", "K", "T"));
    EXPECT_EQ(round.exeName + round.className + round.title, "x.exeKT");
}

TEST(CaptureWindowKey, FilterOfTheWindowList) {
    // Passes every filter, with the fields not set here left at their defaults. Each refusal below
    // therefore comes from the one fact its case changes.
    WindowFacts normal;
    normal.visible = true;
    normal.rectKnown = true;
    normal.width = 800;
    normal.height = 600;
    normal.titleEmpty = false;
    EXPECT_TRUE(IsCapturableWindow(normal));

    struct Case {
        const char* what;
        void (*change)(WindowFacts&);
        bool expected;
    };
    const Case cases[] = {
        {"invisible", [](WindowFacts& f) { f.visible = false; }, false},
        {"owned", [](WindowFacts& f) { f.hasOwner = true; }, false},
        {"tool window", [](WindowFacts& f) { f.toolWindow = true; }, false},
        {"cloaked", [](WindowFacts& f) { f.cloaked = true; }, false},
        {"no rectangle", [](WindowFacts& f) { f.rectKnown = false; }, false},
        {"narrow", [](WindowFacts& f) { f.width = 119; }, false},
        {"low", [](WindowFacts& f) { f.height = 79; }, false},
        {"smallest accepted", [](WindowFacts& f) { f.width = 120; f.height = 80; }, true},
        {"this process", [](WindowFacts& f) { f.ownProcess = true; }, false},
        {"untitled", [](WindowFacts& f) { f.titleEmpty = true; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, or one case's change would carry over and hide the effect of
        // the next.
        WindowFacts f = normal;
        c.change(f);
        EXPECT_EQ(IsCapturableWindow(f), c.expected) << c.what;
    }
}

void* H(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n)); }

TEST(CaptureWindowKey, Matching) {
    // The order matters, because a loose match takes the first window that fits: H(2) stands
    // before H(3) for the same program. The literal "\xC3\x89" "DITOR.exe" is split because a hex
    // escape takes in all hex digits that follow, and D is one.
    const std::vector<WindowInfo> list = {
        {H(1), "Bloco", "Notepad", "notepad.exe"},
        {H(2), "Cena 1", "Qt5QWindow", "OBS64.EXE"},
        {H(3), "Cena 2", "Qt5QWindow", "obs64.exe"},
        {H(4), "Caf\xC3\xA9", "K", "\xC3\x89" "DITOR.exe"},
    };
    struct Case {
        WindowKeyParts wanted;
        void* expected;
    };
    // An empty wanted part matches anything. A title counts only together with the class: "Other"
    // with "Cena 2" does not reach H(3) but falls back to the program's first window, H(2). The
    // fallback still needs the program, so "vlc.exe" finds nothing.
    const Case cases[] = {
        {{"obs64.exe", "Qt5QWindow", "Cena 2"}, H(3)},
        {{"obs64.exe", "", ""}, H(2)},                       // first window of that program
        {{"obs64.exe", "Qt5QWindow", "Cena renomeada"}, H(2)},  // retitled: found through its program
        {{"obs64.exe", "Other", "Cena 2"}, H(2)},
        {{"", "Notepad", ""}, H(1)},                          // any program
        {{"", "", "Cena 2"}, H(3)},
        {{"", "Nada", "Nada"}, H(1)},                         // empty exe matches all: first window
        {{"vlc.exe", "", ""}, nullptr},
        {{"\xC3\xA9" "ditor.EXE", "K", "Caf\xC3\xA9"}, H(4)},  // Latin-1 capitals fold too
        {{"obs64.exe", "qt5qwindow", "Cena 2"}, H(2)},        // class is exact
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchCaptureWindow(list, c.wanted), c.expected)
            << c.wanted.exeName << "|" << c.wanted.className << "|" << c.wanted.title;
    // Empty parts would match any window, so only the empty list can make this null.
    EXPECT_EQ(MatchCaptureWindow({}, {"", "", ""}), nullptr);
}

TEST(CaptureWindowKey, FileNamePart) {
    EXPECT_EQ(FileNamePart("C:\\Program Files\\OBS\\obs64.exe"), "obs64.exe");
    EXPECT_EQ(FileNamePart("/usr/bin/x"), "x");
    EXPECT_EQ(FileNamePart("plain.exe"), "plain.exe");
    EXPECT_EQ(FileNamePart("C:\\dir\\"), "");
}

// The lambdas capture this and read the fields when called, so a test can change the clock or the
// windows between lookups. A WindowLookup must not outlive the FakeDesktop it came from.
struct FakeDesktop {
    uint64_t now = 5000;
    int searches = 0;
    void* result = nullptr;
    std::vector<void*> alive;
    WindowKeyParts lastParts;
    WindowLookup Lookup() {
        WindowLookup l;
        l.nowMs = [this] { return now; };
        l.isWindow = [this](void* w) {
            for (void* a : alive)
                if (a == w) return true;
            return false;
        };
        l.find = [this](const WindowKeyParts& p) {
            ++searches;
            lastParts = p;
            return result;
        };
        return l;
    }
};

TEST(CaptureWindowKey, CacheServesHitsAndMissesForOneSecond) {
    FakeDesktop d;
    WindowKeyCache cache;
    EXPECT_EQ(FindWindowByKeyCached(cache, "", d.Lookup()), nullptr);
    EXPECT_EQ(d.searches, 0);

    d.result = H(9);
    // The cached handle has to count as alive, or the lookup 999 ms later would search again
    // instead of using the cache.
    d.alive = {H(9)};
    EXPECT_EQ(FindWindowByKeyCached(cache, "a.exe|K|T", d.Lookup()), H(9));
    EXPECT_EQ(d.searches, 1);
    EXPECT_EQ(d.lastParts.exeName, "a.exe");
    EXPECT_EQ(d.lastParts.title, "T");
    d.now += 999;
    EXPECT_EQ(FindWindowByKeyCached(cache, "a.exe|K|T", d.Lookup()), H(9));
    EXPECT_EQ(d.searches, 1);
    d.now += 1;  // 1000 ms old: searched again
    EXPECT_EQ(FindWindowByKeyCached(cache, "a.exe|K|T", d.Lookup()), H(9));
    EXPECT_EQ(d.searches, 2);

    // The window dies: searched again at once, even within the second.
    d.alive.clear();
    d.result = H(10);
    d.alive = {H(10)};
    // Only 10 ms have passed since the last search, so the third search comes from the dead handle
    // and not from the age of the entry.
    d.now += 10;
    EXPECT_EQ(FindWindowByKeyCached(cache, "a.exe|K|T", d.Lookup()), H(10));
    EXPECT_EQ(d.searches, 3);

    // A key that finds nothing is not searched again on every frame.
    d.result = nullptr;
    // The lookups fall at 0, 16, ... 944 ms after the first miss, and only the first one searches.
    // The clock then stands at 960 ms, and the 40 ms added below make it exactly 1000, when the
    // key is searched again.
    for (int frame = 0; frame < 60; ++frame) {
        EXPECT_EQ(FindWindowByKeyCached(cache, "gone.exe||", d.Lookup()), nullptr);
        d.now += 16;  // 60 frames: 960 ms
    }
    EXPECT_EQ(d.searches, 4);
    d.now += 40;
    d.result = H(11);
    d.alive = {H(11)};
    EXPECT_EQ(FindWindowByKeyCached(cache, "gone.exe||", d.Lookup()), H(11));
    EXPECT_EQ(d.searches, 5);
}

TEST(CaptureWindowKey, TruncateUtf16KeepsPairs) {
    // Five UTF-16 units, as the pair takes two. The limit counts units: 3 would end between the
    // halves, so the result shrinks to 2, while 4 ends just after the pair.
    const std::u16string s = u"ab\U0001F600c";  // a, b, surrogate pair, c
    EXPECT_EQ(TruncateUtf16(s, 10), s);
    EXPECT_EQ(TruncateUtf16(s, 3), u"ab");       // would split the pair
    EXPECT_EQ(TruncateUtf16(s, 4), u"ab\U0001F600");
    EXPECT_EQ(TruncateUtf16(s, 0), u"");
}

}  // namespace
