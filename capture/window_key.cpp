#include "capture/window_key.h"

bool IsCapturableWindow(const WindowFacts& f) {
    if (!f.visible || f.hasOwner || f.toolWindow || f.cloaked || !f.rectKnown) return false;
    if (f.width < kMinCaptureWindowWidth || f.height < kMinCaptureWindowHeight) return false;
    return !f.ownProcess && !f.titleEmpty;
}

std::string BuildWindowKey(const std::string& exeName, const std::string& className,
                           const std::string& title) {
    return exeName + "|" + className + "|" + title;
}

WindowKeyParts ParseWindowKey(const std::string& key) {
    WindowKeyParts parts;
    std::string* fields[] = {&parts.exeName, &parts.className, &parts.title};
    size_t start = 0;
    for (std::string* field : fields) {
        if (start > key.size()) break;
        const size_t bar = key.find('|', start);
        *field = key.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

namespace {

// Lower-cases ASCII letters and the Latin-1 capitals U+00C0..U+00DE (not U+00D7)
// in UTF-8 text.
std::string FoldCase(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < s.size()) {
            unsigned char next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) next = static_cast<unsigned char>(next + 0x20);
            out += static_cast<char>(c);
            out += static_cast<char>(next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

bool ExeNameEquals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

void* MatchCaptureWindow(const std::vector<WindowInfo>& windows, const WindowKeyParts& wanted) {
    void* sameProgram = nullptr;
    for (const WindowInfo& w : windows) {
        if (!wanted.exeName.empty() && !ExeNameEquals(wanted.exeName, w.exeName)) continue;
        if (!sameProgram) sameProgram = w.hwnd;
        const bool classOk = wanted.className.empty() || w.className == wanted.className;
        const bool titleOk = wanted.title.empty() || w.title == wanted.title;
        if (classOk && titleOk) return w.hwnd;
    }
    return sameProgram;
}

std::string FileNamePart(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

void* FindWindowByKeyCached(WindowKeyCache& cache, const std::string& key, const WindowLookup& lookup) {
    if (key.empty()) return nullptr;
    const uint64_t now = lookup.nowMs();
    auto it = cache.find(key);
    if (it != cache.end() && now - it->second.lookupMs < kWindowKeyCacheMs) {
        // A miss stays a miss for the cache time; a hit while the window lives.
        if (!it->second.hwnd) return nullptr;
        if (lookup.isWindow(it->second.hwnd)) return it->second.hwnd;
    }
    void* found = lookup.find(ParseWindowKey(key));
    cache[key] = WindowKeyCacheEntry{found, now};
    return found;
}

std::u16string TruncateUtf16(const std::u16string& text, size_t maxUnits) {
    if (text.size() <= maxUnits) return text;
    size_t cut = maxUnits;
    // Do not keep a high surrogate whose low half falls beyond the cut.
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    return text.substr(0, cut);
}
