// Letting go of the sources nobody draws any more, one rule for every kind
// that holds something per source: cameras and streams (a worker, a device
// or a download), window captures (a frame pool and a mip-mapped texture),
// NDI receivers (a connection that keeps receiving). Each kind keeps, per
// entry, the tick of the frame loop's last call for its picture, and plugs
// one function into the upkeep that lets go of the entries this rule calls
// unused; the frame loop runs the upkeep once a turn, after the channels.
//
// Retirement follows draws, so while nothing is drawn on purpose (projection
// paused for a calibration run, a display change settling) nothing retires,
// and the wait of every source starts again when the pause ends: a source
// in use comes back with its picture, not black until it reopens.
#pragma once

#include <cstdint>
#include <vector>

// Unused for this long, an entry is let go; a later call opens it afresh.
inline constexpr uint64_t kSourceRetireAfterMs = 5000;

// What one upkeep hands every kind.
struct SourceUpkeepTurn {
    uint64_t nowMs = 0;
    uint64_t countFromMs = 0;  // the end of the last pause: no wait counts from before it
};

// An entry last drawn at lastUseMs is to be let go in this turn. A use
// stamped after the clock's reading (later in the same turn) is no idleness.
bool SourceUnused(uint64_t lastUseMs, const SourceUpkeepTurn& turn);

// One kind's part: lets go of its entries that SourceUnused calls unused.
// Runs on the main thread and never waits (a worker is told to stop, not joined).
using SourceRetirer = void (*)(const SourceUpkeepTurn& turn);

struct SourceUpkeep {
    std::vector<SourceRetirer> kinds;  // in the order they were plugged in
    bool paused = false;
    uint64_t countFromMs = 0;
};

// A kind plugs in once (at its first entry); plugging it again changes nothing.
void PlugSourceKind(SourceUpkeep& upkeep, SourceRetirer retire);

// Once per frame-loop turn. While `paused` no kind is asked; the first turn
// after a pause counts every wait from its own time.
void RunSourceUpkeep(SourceUpkeep& upkeep, uint64_t nowMs, bool paused);

// The process's one upkeep, which the source kinds plug into. Main thread only.
SourceUpkeep& ProcessSourceUpkeep();
// RunSourceUpkeep on it: what the frame loop calls.
void RunProcessSourceUpkeep(uint64_t nowMs, bool paused);

// Lets go of the entries of a registry (a map) that SourceUnused calls
// unused: `retire(entry)` releases what the entry holds, then the entry
// leaves the registry. `lastUse(entry)` is its last draw's tick.
template <typename Map, typename LastUse, typename Retire>
int32_t RetireUnusedEntries(Map& registry, const SourceUpkeepTurn& turn, LastUse lastUse, Retire retire) {
    int32_t retired = 0;
    for (auto it = registry.begin(); it != registry.end();) {
        if (!SourceUnused(lastUse(it->second), turn)) {
            ++it;
            continue;
        }
        retire(it->second);
        it = registry.erase(it);
        ++retired;
    }
    return retired;
}
