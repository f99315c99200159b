#include "capture/stream_address.h"

#include <cstring>

namespace {

// Query and fragment keys whose values are credentials. Cameras take their
// login in the address as often as in the user-info.
constexpr const char* kSecretKeys[] = {
    "user",   "username", "usr",    "pwd",     "passwd", "password", "pass",     "token", "access_token", "key",
    "auth",   "senha",    "pw",     "psw",     "secret", "apikey",   "api_key",  "sig",   "loginpas",
};

bool IsSecretKey(const std::string& text, size_t from, size_t to) {
    const size_t n = to - from;
    for (const char* key : kSecretKeys) {
        if (std::strlen(key) != n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) {
            char c = text[from + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == key[i];
        }
        if (same) return true;
    }
    return false;
}

bool StartsParameter(char c) { return c == '?' || c == '&' || c == ';' || c == '#'; }

// Replaces the value of every credential parameter in text[from..] by "***".
// A value runs to the next "&": a password holding a bare ";", "#" or "?"
// stays hidden whole, at the price of hiding what follows it.
std::string RedactParameters(const std::string& text, size_t from) {
    std::string out = text.substr(0, from);
    size_t i = from;
    while (i < text.size()) {
        const char c = text[i++];
        out += c;
        if (!StartsParameter(c)) continue;
        size_t end = i;
        while (end < text.size() && text[end] != '=' && !StartsParameter(text[end])) ++end;
        if (end >= text.size() || text[end] != '=' || !IsSecretKey(text, i, end)) continue;
        size_t valueEnd = end + 1;
        while (valueEnd < text.size() && text[valueEnd] != '&') ++valueEnd;
        out.append(text, i, end + 1 - i);
        if (valueEnd > end + 1) out += "***";  // an empty value hides nothing
        i = valueEnd;
    }
    return out;
}

}  // namespace

bool IsStreamAddress(const std::string& url) {
    return url.size() >= 3 && url.find("://") != std::string::npos;
}

std::string RedactStreamAddress(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // Any "@" after the scheme may end a user-info whose password holds a
    // delimiter, so the last one counts: hiding part of a path is harmless,
    // showing part of a password is not.
    const size_t at = url.rfind('@');
    if (at == std::string::npos || at < start || at == start) return RedactParameters(url, start);
    return RedactParameters(url.substr(0, start) + "***" + url.substr(at), start + 3);
}
