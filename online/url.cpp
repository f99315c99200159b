#include "online/url.h"

#include <cctype>

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Digits only; stops counting once the value is out of range so that a long
// run of digits cannot overflow.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty()) return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool ParseUrl(const std::string& url, ParsedUrl& out) {
    ParsedUrl parsed;
    std::string rest;
    if (StartsWith(url, "https://")) {
        parsed.port = 443;
        parsed.secure = true;
        rest = url.substr(8);
    } else if (StartsWith(url, "http://")) {
        parsed.port = 80;
        rest = url.substr(7);
    } else {
        return false;
    }
    const size_t slash = rest.find('/');
    std::string hostPart = slash == std::string::npos ? rest : rest.substr(0, slash);
    parsed.path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    const size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        if (!ParsePort(hostPart.substr(colon + 1), parsed.port)) return false;
        hostPart.resize(colon);
    }
    // Nothing to connect to.
    if (hostPart.empty()) return false;
    parsed.host = std::move(hostPart);
    out = std::move(parsed);
    return true;
}

bool IsWebAddress(const std::string& address) {
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return true;
}

bool SameServerRedirect(const ParsedUrl& from, const std::string& location, ParsedUrl& next) {
    ParsedUrl target;
    if (!location.empty() && location[0] == '/') {
        // "//host/..." names another server without a scheme.
        if (location.size() > 1 && location[1] == '/') return false;
        target = from;
        target.path = location;
    } else if (!ParseUrl(location, target)) {
        return false;
    }
    if (!EqualsNoCase(target.host, from.host) || target.port != from.port) return false;
    if (from.secure && !target.secure) return false;
    for (char c : target.path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    next = std::move(target);
    return true;
}
