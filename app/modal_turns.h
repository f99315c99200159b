// Frame turns while a modal loop of the control window runs. The tray menu
// (TrackPopupMenu) and a drag of the control window by its caption run loops
// of their own inside DispatchMessageW; without help no turn would run until
// they end, and every projector would freeze on its last picture. While such
// a loop runs, a timer on the control window runs one turn at each tick. The
// loop itself owns the message queue then (the menu reads its own mouse and
// keys from it), so such a turn drains no messages and leaves direct editing
// alone. A press held on a caption button would run a third such loop, one
// that reads nothing but the mouse, so that no timer fires in it either: the
// control window tracks that press itself (CaptionButtonCommand,
// app/control_rules.h) and the ordinary turns go on. Portable; the timer and
// the turn are app/frame_loop_win.cpp's.
#pragma once

#include <cstdint>

// The control window's timer that runs the turns during a modal loop, and
// its period (the system's least: the targets' frame-latency wait paces them).
inline constexpr uintptr_t kModalTurnTimer = 9;
inline constexpr unsigned kModalTurnPeriodMs = 1;

// Where the ordinary turn is.
enum class TurnStage {
    Between,   // no turn is running
    Draining,  // the turn dispatches its messages (a modal loop starts from here)
    Working,   // the turn draws, runs the panel, decides on a relaunch
};

struct ModalTurnState {
    int32_t modalLoops = 0;  // menu and move/size loops entered and not yet left
    TurnStage stage = TurnStage::Between;
    bool nestedTurn = false;  // a turn of the timer is running
};

// A turn of the timer may run only inside a modal loop, while the program
// runs, when no other such turn is running, and when the ordinary turn is not
// past its message drain (a modal loop entered from the middle of a turn, as
// from a dialog of the panel, must not start a second panel frame inside the
// first).
bool ModalTurnMayRun(const ModalTurnState& state, bool running);

// The enter and leave messages of the loops; true when the timer is to be
// started (first loop entered) or stopped (last loop left).
bool EnterModalLoop(ModalTurnState& state);
bool LeaveModalLoop(ModalTurnState& state);
