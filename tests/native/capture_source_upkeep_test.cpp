#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "capture/source_upkeep.h"

namespace {

TEST(CaptureSourceUpkeep, SourceIsUnusedOnceItsWaitPassedSinceItsLastDrawAndThePause) {
    constexpr uint64_t W = kSourceRetireAfterMs;
    struct Case {
        const char* what;
        uint64_t lastUse, now, countFrom;
        bool unused;
    } cases[] = {
        {"drawn this turn", 1000, 1000, 0, false},
        {"one ms short of the wait", 1000, 1000 + W - 1, 0, false},
        {"the whole wait", 1000, 1000 + W, 0, true},
        {"drawn later in the same turn", 2000, 1000, 0, false},
        {"long unused, but a pause ended just now", 1000, 900000, 900000, false},
        {"a pause ended one ms short of the wait", 1000, 900000, 900000 - W + 1, false},
        {"the whole wait since the pause", 1000, 900000, 900000 - W, true},
        {"drawn after the pause ended", 850000, 850000 + W, 800000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceUnused(c.lastUse, SourceUpkeepTurn{c.now, c.countFrom}), c.unused) << c.what;
}

// A kind as the capture files keep one: a registry by name, each entry with
// its last draw and what it holds.
struct FakeEntry {
    uint64_t lastUseMs = 0;
    int* released = nullptr;
};
std::map<std::string, FakeEntry> g_fakes;
int g_fakeRuns = 0;
void RetireFakes(const SourceUpkeepTurn& turn) {
    ++g_fakeRuns;
    RetireUnusedEntries(g_fakes, turn, [](const FakeEntry& e) { return e.lastUseMs; },
                        [](FakeEntry& e) { ++*e.released; });
}

class SourceUpkeepKinds : public ::testing::Test {
protected:
    void SetUp() override {
        g_fakes.clear();
        g_fakeRuns = 0;
        PlugSourceKind(upkeep, &RetireFakes);
    }
    void Use(const std::string& name, uint64_t now) { g_fakes[name] = FakeEntry{now, &released}; }
    std::vector<std::string> Held() const {
        std::vector<std::string> names;
        for (const auto& [name, e] : g_fakes) names.push_back(name);
        return names;
    }
    SourceUpkeep upkeep;
    int released = 0;
};

TEST_F(SourceUpkeepKinds, EntriesLeftByEveryChannelAreLetGoAndTheOthersStay) {
    PlugSourceKind(upkeep, &RetireFakes);  // a kind plugged in twice still runs once a turn
    Use("slideshow 1", 1000);
    Use("camera", 1000);
    for (uint64_t t = 1000; t <= 1000 + kSourceRetireAfterMs + 2000; t += 20) {
        Use("camera", t);  // still drawn every turn
        RunSourceUpkeep(upkeep, t, false);
        if (t == 1000 + kSourceRetireAfterMs - 20) {
            EXPECT_EQ(Held().size(), 2u);
        }
    }
    EXPECT_EQ(Held(), std::vector<std::string>{"camera"});
    EXPECT_EQ(released, 1);
    EXPECT_EQ(g_fakeRuns, static_cast<int>((kSourceRetireAfterMs + 2000) / 20 + 1));
}

// A calibration run or a display change keeps every output from drawing:
// nothing is let go while it lasts, however long, and after it every
// source has its whole wait again from the pause's end.
TEST_F(SourceUpkeepKinds, NothingIsLetGoWhileDrawingIsPausedAndTheWaitStartsAgainAfter) {
    Use("window", 1000);
    RunSourceUpkeep(upkeep, 1000, false);
    const uint64_t pauseEnd = 1000 + 60000;
    for (uint64_t t = 1020; t < pauseEnd; t += 20) RunSourceUpkeep(upkeep, t, true);
    EXPECT_EQ(Held().size(), 1u);
    EXPECT_EQ(g_fakeRuns, 1);  // no kind is asked while paused

    // The first turn after the pause draws the window again: it stays.
    Use("window", pauseEnd);
    RunSourceUpkeep(upkeep, pauseEnd, false);
    EXPECT_EQ(Held().size(), 1u);
    // Not drawn after the pause (left by its channel meanwhile): its wait
    // counts from the pause's end, not from its last draw a minute before.
    RunSourceUpkeep(upkeep, pauseEnd + kSourceRetireAfterMs - 1, false);
    EXPECT_EQ(Held().size(), 1u);
    RunSourceUpkeep(upkeep, pauseEnd + kSourceRetireAfterMs, false);
    EXPECT_TRUE(Held().empty());
    EXPECT_EQ(released, 1);

    // A short pause in the middle of a wait puts it back to its start.
    Use("stream", 200000);
    RunSourceUpkeep(upkeep, 201000, true);
    RunSourceUpkeep(upkeep, 202000, false);
    RunSourceUpkeep(upkeep, 200000 + kSourceRetireAfterMs, false);
    EXPECT_EQ(Held().size(), 1u);
    RunSourceUpkeep(upkeep, 202000 + kSourceRetireAfterMs, false);
    EXPECT_TRUE(Held().empty());
}

}  // namespace
