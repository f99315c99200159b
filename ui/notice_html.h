// The server notice's text: a small HTML subset (paragraphs, line breaks,
// bold, coloured text, links and link buttons) drawn with Dear ImGui into the
// current window. Nothing is kept between frames.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"

struct MarkupToken {
    bool isTag = false;
    std::string name;        // lower case; a closing tag keeps its slash ("/div")
    std::string attributes;  // raw text after the name's first blank
    std::string text;        // a text run, exactly as written
};

std::vector<MarkupToken> TokenizeNoticeMarkup(std::string_view text);
// The value after name=" or name=' up to the same quote; "" when absent.
std::string HtmlAttribute(std::string_view attributes, std::string_view name);
// The value after "property:" up to ";", trimmed of blanks and quotes.
std::string StyleProperty(std::string_view style, std::string_view property);
// "#rrggbb" or "rrggbb"; anything else is white.
ImVec4 ParseHexColor(std::string_view text);

// The sizes a notice's style may set, in pixels.
inline constexpr float kNoticeLeastFontPixels = 6.0f, kNoticeMostFontPixels = 96.0f;
inline constexpr float kNoticeMostSpacePixels = 200.0f;  // margins, paddings, rounding
// A size read from a notice's style, kept where Dear ImGui can draw it (a
// font scale of 0 is refused by the library, and a huge margin overflows its
// integer layout): not a number or not above 0 gives 0, so that the caller's
// default applies; anything else, an infinity included, is held within
// least..most.
float NoticePixels(float value, float least, float most);

// Draws the notice text; links and buttons go through g_panelSeams.
void RenderNoticeHtml(const std::string& html);
// Opens the address when it is a web address, then marks the link as opened.
void OpenNoticeLink(const std::string& href);
