#include "capture/source_retry.h"

uint64_t RetryDelayMs(uint32_t failures) {
    if (failures == 0) return 0;
    uint64_t delay = kRetryFirstDelayMs;
    for (uint32_t i = 1; i < failures && delay < kRetryMaxDelayMs; ++i) delay *= 2;
    return delay < kRetryMaxDelayMs ? delay : kRetryMaxDelayMs;
}

bool RetryDue(const SourceRetry& retry, uint64_t nowMs) {
    return retry.failures == 0 || nowMs >= retry.nextTryMs;
}

void NoteRetryFailure(SourceRetry& retry, uint64_t nowMs) {
    if (retry.failures < UINT32_MAX) ++retry.failures;
    retry.nextTryMs = nowMs + RetryDelayMs(retry.failures);
}

void NoteRetrySuccess(SourceRetry& retry) { retry = SourceRetry{}; }
