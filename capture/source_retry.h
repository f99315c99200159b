// When a camera or a network stream that failed to open, or a stream that
// ended or dropped, is tried again: about one second after the first failure,
// doubling with each further failure up to thirty seconds, and at once again
// after it worked. A source is never tried on every frame-loop turn.
#pragma once

#include <cstdint>

inline constexpr uint64_t kRetryFirstDelayMs = 1000;
inline constexpr uint64_t kRetryMaxDelayMs = 30000;

struct SourceRetry {
    uint32_t failures = 0;  // failures in a row
    uint64_t nextTryMs = 0; // millisecond tick from which the next try is due
};

// The wait after the n-th failure in a row (n >= 1): 1, 2, 4, 8, 16, then 30 s.
uint64_t RetryDelayMs(uint32_t failures);
// A try is due: no failure yet, or the wait after the last one has passed.
bool RetryDue(const SourceRetry& retry, uint64_t nowMs);
void NoteRetryFailure(SourceRetry& retry, uint64_t nowMs);
void NoteRetrySuccess(SourceRetry& retry);
