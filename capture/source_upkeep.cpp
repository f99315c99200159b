#include "capture/source_upkeep.h"

#include <algorithm>

bool SourceUnused(uint64_t lastUseMs, const SourceUpkeepTurn& turn) {
    const uint64_t since = std::max(lastUseMs, turn.countFromMs);
    return turn.nowMs >= since && turn.nowMs - since >= kSourceRetireAfterMs;
}

void PlugSourceKind(SourceUpkeep& upkeep, SourceRetirer retire) {
    if (!retire || std::find(upkeep.kinds.begin(), upkeep.kinds.end(), retire) != upkeep.kinds.end()) return;
    upkeep.kinds.push_back(retire);
}

void RunSourceUpkeep(SourceUpkeep& upkeep, uint64_t nowMs, bool paused) {
    if (paused) {
        upkeep.paused = true;
        return;
    }
    if (upkeep.paused) {
        upkeep.paused = false;
        upkeep.countFromMs = nowMs;
    }
    const SourceUpkeepTurn turn{nowMs, upkeep.countFromMs};
    for (SourceRetirer retire : upkeep.kinds) retire(turn);
}

SourceUpkeep& ProcessSourceUpkeep() {
    static SourceUpkeep& upkeep = *new SourceUpkeep;
    return upkeep;
}

void RunProcessSourceUpkeep(uint64_t nowMs, bool paused) { RunSourceUpkeep(ProcessSourceUpkeep(), nowMs, paused); }
