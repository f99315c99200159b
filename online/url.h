// Absolute web addresses as the updater and the plug-in take them.
#pragma once

#include <cstdint>
#include <string>

struct ParsedUrl {
    std::string host;  // UTF-8, never empty after a successful parse
    std::string path;  // from the first "/" after the host on; "/" when none
    uint16_t port = 0;
    bool secure = false;
};

// "https://" (port 443, secure) or "http://" (port 80); an explicit ":port"
// must be a whole decimal number from 1 to 65535. False for anything else.
bool ParseUrl(const std::string& url, ParsedUrl& out);

// A web address the notice may open: http or https, letters in any case,
// followed by "://".
bool IsWebAddress(const std::string& address);

// The same text with ASCII letters compared in any case (host names, the
// installer's publisher).
bool EqualsNoCase(const std::string& a, const std::string& b);

// Where a redirect of a request to `from` may lead: the reply's "Location"
// (an absolute address or a path on the same server) resolved into `next`.
// Only the same host and port are followed, and never from https to http:
// a download must not end on a server that nobody asked for.
bool SameServerRedirect(const ParsedUrl& from, const std::string& location, ParsedUrl& next);
