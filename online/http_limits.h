// Limits every request of the online units keeps.
#pragma once

#include <cstddef>
#include <cstdint>

// The version document, the plug-in manifest and the notice are a few hundred
// bytes; anything this large is not one of them.
inline constexpr size_t kMaxDocumentBytes = 64 * 1024;

// The installer and the plug-in's archive are a few tens of MiB; a server
// that sends more, or sends it slower than this, is not serving one.
inline constexpr uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;
inline constexpr uint32_t kDownloadDeadlineMs = 20u * 60u * 1000u;

struct DownloadLimits {
    uint64_t maxBytes = kMaxDownloadBytes;
    uint32_t deadlineMs = kDownloadDeadlineMs;
};
