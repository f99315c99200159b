#include "capture/media_address.h"

#include <cctype>

namespace {

bool HasScheme(const std::string& url, const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i)
        if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return url.compare(i, 3, "://") == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDrive(const std::string& s, size_t at) {
    return s.size() >= at + 2 && std::isalpha(static_cast<unsigned char>(s[at])) && (s[at + 1] == ':' || s[at + 1] == '|');
}

}  // namespace

bool IsHttpStreamAddress(const std::string& url) { return HasScheme(url, "http") || HasScheme(url, "https"); }

std::string LocalPathFromFileAddress(const std::string& url) {
    if (!HasScheme(url, "file")) return {};
    std::string rest = url.substr(7);
    std::string path;
    if (rest.size() > 1 && rest[0] == '/' && IsDrive(rest, 1)) {
        path = rest.substr(1);  // file:///C:/x
    } else if (IsDrive(rest, 0)) {
        path = rest;  // file://C:/x
    } else if (!rest.empty() && rest[0] == '/') {
        return {};  // a POSIX path: nothing to give Windows
    } else if (!rest.empty()) {
        path = "//" + rest;  // a share on another computer
    } else {
        return {};
    }
    if (path.size() >= 2 && path[1] == '|') path[1] = ':';
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        if (i + 2 >= path.size() || HexValue(path[i + 1]) < 0 || HexValue(path[i + 2]) < 0) return {};
        const char c = static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
        if (c == '\0') return {};
        out += c;
        i += 2;
    }
    return out;
}
