// When a turn may run from the control window's timer during a menu or
// move/size loop.
#include <gtest/gtest.h>

#include "app/modal_turns.h"

namespace {

TEST(ModalTurns, NestedTurnRunsOnlyInsideAModalLoopOutsideTheWorkOfAnotherTurn) {
    struct Row {
        int32_t loops;
        TurnStage stage;
        bool nested, running, want;
        const char* why;
    } rows[] = {
        {1, TurnStage::Draining, false, true, true, "menu opened from the turn's drain"},
        {1, TurnStage::Between, false, true, true, "loop entered with no turn running"},
        {2, TurnStage::Draining, false, true, true, "two loops entered"},
        {0, TurnStage::Draining, false, true, false, "a late tick outside any loop: the drain's own turn"},
        {0, TurnStage::Between, false, true, false, "no loop"},
        {1, TurnStage::Working, false, true, false, "loop entered from the middle of a turn (a panel dialog)"},
        {1, TurnStage::Draining, true, true, false, "a tick inside the timer's own turn"},
        {1, TurnStage::Draining, false, false, false, "the program is quitting"},
    };
    for (const Row& r : rows) {
        ModalTurnState s;
        s.modalLoops = r.loops;
        s.stage = r.stage;
        s.nestedTurn = r.nested;
        EXPECT_EQ(ModalTurnMayRun(s, r.running), r.want) << r.why;
    }
}

TEST(ModalTurns, TimerStartsAtTheFirstEnterAndStopsAtTheLastLeave) {
    ModalTurnState s;
    EXPECT_FALSE(LeaveModalLoop(s)) << "a leave without its enter";
    EXPECT_EQ(s.modalLoops, 0);
    EXPECT_TRUE(EnterModalLoop(s));
    EXPECT_FALSE(EnterModalLoop(s));
    EXPECT_FALSE(LeaveModalLoop(s));
    EXPECT_TRUE(LeaveModalLoop(s));
    EXPECT_FALSE(ModalTurnMayRun(s, true));
}

}  // namespace
