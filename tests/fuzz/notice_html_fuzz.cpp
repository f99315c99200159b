// Any bytes as a notice text. The tokens never invent characters: runs hold
// no "<" except an unterminated tag at the very end, tags hold no ">", names
// are lower case, and every piece comes from the input in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/notice_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string html(reinterpret_cast<const char*>(data), size);
    const auto tokens = TokenizeNoticeMarkup(html);
    size_t at = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const MarkupToken& t = tokens[i];
        if (!t.isTag) {
            if (t.text.empty() || !t.name.empty() || !t.attributes.empty()) std::abort();
            const size_t lt = t.text.find('<');
            if (lt != std::string::npos && (lt != 0 || i + 1 != tokens.size())) std::abort();
            if (html.compare(at, t.text.size(), t.text) != 0) std::abort();
            at += t.text.size();
            continue;
        }
        if (!t.text.empty() || html[at] != '<') std::abort();
        if (t.name.find('>') != std::string::npos || t.attributes.find('>') != std::string::npos) std::abort();
        for (char c : t.name)
            if (c >= 'A' && c <= 'Z') std::abort();
        if (t.name.size() > 0 && t.name[0] == '/' && !t.attributes.empty()) std::abort();
        const size_t close = html.find('>', at);
        if (close == std::string::npos) std::abort();
        if (!t.attributes.empty() && html.compare(close - t.attributes.size(), t.attributes.size(), t.attributes) != 0)
            std::abort();
        at = close + 1;
        const std::string style = HtmlAttribute(t.attributes, "style");
        if (style.size() > t.attributes.size()) std::abort();
        const ImVec4 c = ParseHexColor(StyleProperty(style, "color"));
        if (c.x < 0 || c.x > 1 || c.w != 1) std::abort();
    }
    if (at != html.size()) std::abort();
    return 0;
}
