#include "ui/notice_html.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "online/url.h"
#include "ui/panel_seams.h"

namespace {

const ImVec4 kBlockColour(0.92f, 0.92f, 0.96f, 1.0f);
const ImVec4 kBoldColour(1.0f, 0.85f, 0.3f, 1.0f);
const ImVec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const ImVec4 kLinkColour(0.35f, 0.65f, 1.0f, 1.0f);
const ImU32 kLinkUnderline = IM_COL32(90, 160, 255, 255);
constexpr float kBasePixels = 14.0f;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The leading decimal number of the text (what follows it, such as "px", is
// ignored); 0 when it does not start with one.
float LeadingNumber(const std::string& text) {
    return std::strtof(text.c_str(), nullptr);
}

float SpacePixels(const std::string& text) { return NoticePixels(LeadingNumber(text), 0.0f, kNoticeMostSpacePixels); }

float FontPixels(const std::string& style) {
    return NoticePixels(LeadingNumber(StyleProperty(style, "font-size")), kNoticeLeastFontPixels,
                        kNoticeMostFontPixels);
}

struct DrawState {
    std::vector<bool> alignment;
    bool centred = false;
    std::vector<ImVec4> colours;
    std::vector<float> scales;
    int boldDepth = 0;

    float Scale() const { return scales.empty() ? 1.0f : scales.back(); }
};

void CentreFor(const DrawState& st, float width) {
    if (!st.centred) return;
    const float x = ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - width) * 0.5f;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

void DrawTextRun(const DrawState& st, const std::string& text) {
    if (text == " " || text == "\n") return;
    ImGui::SetWindowFontScale(st.Scale());
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    CentreFor(st, ImGui::CalcTextSize(begin, end).x);
    bool pushed = true;
    if (!st.colours.empty())
        ImGui::PushStyleColor(ImGuiCol_Text, st.colours.back());
    else if (st.boldDepth > 0)
        ImGui::PushStyleColor(ImGuiCol_Text, kBoldColour);
    else
        pushed = false;
    // Unformatted with explicit ends, so a long notice is drawn whole and a
    // "%" in it stays a "%".
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
    if (pushed) ImGui::PopStyleColor();
}

void OpenBlock(DrawState& st, const MarkupToken& tag) {
    const std::string style = HtmlAttribute(tag.attributes, "style");
    const std::string align = HtmlAttribute(tag.attributes, "align");
    st.centred = align == "center" || StyleProperty(style, "text-align") == "center";
    st.alignment.push_back(st.centred);
    const std::string colour = StyleProperty(style, "color");
    if (!colour.empty())
        st.colours.push_back(ParseHexColor(colour));
    else
        st.colours.push_back(st.colours.empty() ? kBlockColour : st.colours.back());
    const float pixels = FontPixels(style);
    st.scales.push_back(pixels > 0.0f ? pixels / kBasePixels : st.Scale());
    const float margin = SpacePixels(StyleProperty(style, "margin-top"));
    if (margin > 0.0f) ImGui::Dummy(ImVec2(0.0f, margin * 0.5f));
}

void CloseBlock(DrawState& st) {
    if (!st.alignment.empty()) st.alignment.pop_back();
    st.centred = !st.alignment.empty() && st.alignment.back();
    if (!st.colours.empty()) st.colours.pop_back();
    if (!st.scales.empty()) st.scales.pop_back();
    ImGui::NewLine();
}

void DrawTextLink(const DrawState& st, const std::string& label, const std::string& href) {
    ImGui::SetWindowFontScale(st.Scale());
    const ImVec2 size = ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size());
    CentreFor(st, size.x);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
    ImGui::PopStyleColor();
    // The text has no identity of its own; an invisible button over it takes
    // the clicks, under the caller's per-link ID.
    ImGui::SetCursorScreenPos(pos);
    const bool clicked = ImGui::InvisibleButton(label.empty() ? "##link" : label.c_str(),
                                                ImVec2(size.x > 0 ? size.x : 1.0f, size.y));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, kLinkUnderline, 1.0f);
    }
    if (clicked) OpenNoticeLink(href);
}

ImVec4 Scaled(const ImVec4& c, float f) { return ImVec4(c.x * f, c.y * f, c.z * f, 1.0f); }

void DrawLinkButton(const DrawState& st, const std::string& label, const std::string& href,
                    const std::string& style, const std::string& background) {
    const ImVec4 face = ParseHexColor(background);
    const std::string colour = StyleProperty(style, "color");
    const ImVec4 text = colour.empty() ? kWhite : ParseHexColor(colour);
    const std::string radius = StyleProperty(style, "border-radius");
    const float rounding = radius.empty() ? 4.0f : SpacePixels(radius);
    ImVec2 padding(8.0f, 4.0f);
    const std::string pad = StyleProperty(style, "padding");
    float vertical = 0.0f, horizontal = 0.0f;
    if (std::sscanf(pad.c_str(), "%fpx %fpx", &vertical, &horizontal) == 2) {
        padding = ImVec2(NoticePixels(horizontal, 0.0f, kNoticeMostSpacePixels),
                         NoticePixels(vertical, 0.0f, kNoticeMostSpacePixels));
    } else if (const float both = SpacePixels(pad); both > 0.0f) {
        padding = ImVec2(both, both);
    }
    const float pixels = FontPixels(style);
    ImGui::SetWindowFontScale(pixels > 0.0f ? pixels / kBasePixels : st.Scale());
    const char* begin = label.c_str();
    const char* end = begin + label.size();
    CentreFor(st, ImGui::CalcTextSize(begin, end, true).x + 2.0f * padding.x);

    ImGui::PushStyleColor(ImGuiCol_Button, face);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Scaled(face, 1.15f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, Scaled(face, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
    const bool pressed = ImGui::Button(label.c_str());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    if (pressed) OpenNoticeLink(href);
    const float margin = SpacePixels(StyleProperty(style, "margin-bottom"));
    if (margin > 0.0f) ImGui::Dummy(ImVec2(0.0f, margin * 0.5f));
}

// From the token after an "a" up to its matching "/a": the link's text and
// the index of the first token after it.
size_t CollectLinkText(const std::vector<MarkupToken>& tokens, size_t from, std::string& label) {
    int depth = 1;
    size_t i = from;
    for (; i < tokens.size() && depth > 0; ++i) {
        const MarkupToken& t = tokens[i];
        if (!t.isTag)
            label += t.text;
        else if (t.name == "a")
            ++depth;
        else if (t.name == "/a")
            --depth;
    }
    return i;
}

}  // namespace

std::vector<MarkupToken> TokenizeNoticeMarkup(std::string_view text) {
    std::vector<MarkupToken> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '<') {
            const size_t next = text.find('<', pos);
            const size_t end = next == std::string_view::npos ? text.size() : next;
            MarkupToken t;
            t.text = std::string(text.substr(pos, end - pos));
            tokens.push_back(std::move(t));
            pos = end;
            continue;
        }
        const size_t close = text.find('>', pos + 1);
        if (close == std::string_view::npos) {
            MarkupToken t;
            t.text = std::string(text.substr(pos));
            tokens.push_back(std::move(t));
            break;
        }
        const std::string_view inner = text.substr(pos + 1, close - pos - 1);
        MarkupToken t;
        t.isTag = true;
        if (!inner.empty() && inner[0] == '/') {
            t.name = Lower(inner);
        } else {
            const size_t blank = inner.find(' ');
            if (blank == std::string_view::npos) {
                t.name = Lower(inner);
            } else {
                t.name = Lower(inner.substr(0, blank));
                t.attributes = std::string(inner.substr(blank + 1));
            }
        }
        tokens.push_back(std::move(t));
        pos = close + 1;
    }
    return tokens;
}

std::string HtmlAttribute(std::string_view attributes, std::string_view name) {
    for (const char quote : {'"', '\''}) {
        std::string key(name);
        key += '=';
        key += quote;
        const size_t at = attributes.find(key);
        if (at == std::string_view::npos) continue;
        const size_t start = at + key.size();
        if (start >= attributes.size()) return "";
        const size_t end = attributes.find(quote, start);
        if (end == std::string_view::npos) return "";
        return std::string(attributes.substr(start, end - start));
    }
    return "";
}

std::string StyleProperty(std::string_view style, std::string_view property) {
    std::string key(property);
    key += ':';
    const size_t at = style.find(key);
    if (at == std::string_view::npos) return "";
    const size_t start = at + key.size();
    const size_t semi = style.find(';', start);
    std::string_view value = style.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    constexpr std::string_view kTrim = " \t\r\n'\"";
    const size_t first = value.find_first_not_of(kTrim);
    if (first == std::string_view::npos) return "";
    const size_t last = value.find_last_not_of(kTrim);
    return std::string(value.substr(first, last - first + 1));
}

float NoticePixels(float value, float least, float most) {
    if (!(value > 0.0f)) return 0.0f;
    return std::clamp(value, least, most);
}

ImVec4 ParseHexColor(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6) return kWhite;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = text[i * 2 + j];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return kWhite;
            value = value * 16 + digit;
        }
        rgb[i] = value;
    }
    return ImVec4(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
}

void OpenNoticeLink(const std::string& href) {
    // Only web addresses reach the system's handler: a notice must not be able
    // to start a program or open a local file.
    if (IsWebAddress(href) && g_panelSeams.openNoticeAddress) g_panelSeams.openNoticeAddress(href);
    if (g_panelSeams.markNoticeLinkOpened) g_panelSeams.markNoticeLinkOpened();
}

void RenderNoticeHtml(const std::string& html) {
    const std::vector<MarkupToken> tokens = TokenizeNoticeMarkup(html);
    DrawState st;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const MarkupToken& t = tokens[i];
        if (!t.isTag) {
            DrawTextRun(st, t.text);
            continue;
        }
        const std::string& n = t.name;
        if (n == "div" || n == "p") {
            OpenBlock(st, t);
        } else if (n == "/div" || n == "/p") {
            CloseBlock(st);
        } else if (n == "br" || n == "br/") {
            ImGui::NewLine();
        } else if (n == "b" || n == "strong") {
            ++st.boldDepth;
        } else if (n == "/b" || n == "/strong") {
            if (st.boldDepth > 0) --st.boldDepth;
        } else if (n == "font") {
            const std::string colour = HtmlAttribute(t.attributes, "color");
            if (!colour.empty())
                st.colours.push_back(ParseHexColor(colour));
            else
                st.colours.push_back(st.colours.empty() ? kWhite : st.colours.back());
        } else if (n == "/font") {
            if (!st.colours.empty()) st.colours.pop_back();
        } else if (n == "a") {
            const std::string href = HtmlAttribute(t.attributes, "href");
            const std::string style = HtmlAttribute(t.attributes, "style");
            const std::string background = StyleProperty(style, "background");
            std::string label;
            const size_t after = CollectLinkText(tokens, i + 1, label);
            // Links of the same text (or address) must act on their own.
            ImGui::PushID(static_cast<int>(i));
            if (background.empty())
                DrawTextLink(st, label, href);
            else
                DrawLinkButton(st, label, href, style, background);
            ImGui::PopID();
            i = after - 1;
        }
    }
    ImGui::SetWindowFontScale(1.0f);
}
