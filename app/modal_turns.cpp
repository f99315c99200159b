#include "app/modal_turns.h"

bool ModalTurnMayRun(const ModalTurnState& state, bool running) {
    return running && state.modalLoops > 0 && !state.nestedTurn && state.stage != TurnStage::Working;
}

bool EnterModalLoop(ModalTurnState& state) { return ++state.modalLoops == 1; }

bool LeaveModalLoop(ModalTurnState& state) {
    // A leave without its enter (a loop entered before the window existed) is ignored.
    if (state.modalLoops <= 0) return false;
    return --state.modalLoops == 0;
}
