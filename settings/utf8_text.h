// Plain UTF-8 text rules shared by every layer (the conversions to and from
// UTF-16 are Windows calls and live in paths.h).
#pragma once

#include <cstddef>
#include <string>

// Cuts UTF-8 text to at most maxBytes without splitting a character: a
// sequence that does not fit whole is dropped.
std::string TruncateUtf8(const std::string& text, size_t maxBytes);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsValidUtf8(const std::string& text);
