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

// Draws the notice text; links and buttons go through g_panelSeams.
void RenderNoticeHtml(const std::string& html);
// Opens the address when it is a web address, then marks the link as opened.
void OpenNoticeLink(const std::string& href);
