#include "capture/stream_address.h"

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
    if (at == std::string::npos || at < start || at == start) return url;
    return url.substr(0, start) + "***" + url.substr(at);
}
