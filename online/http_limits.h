// Limits every request of the online units keeps.
#pragma once

#include <cstddef>

// The version document, the plug-in manifest and the notice are a few hundred
// bytes; anything this large is not one of them.
inline constexpr size_t kMaxDocumentBytes = 64 * 1024;
