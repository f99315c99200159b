// The notice's HTML subset: the tokenizer and attribute readers as tables, and
// the drawing in headless frames with the link opener replaced.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/panel_harness.h"
#include "ui/notice_html.h"
#include "ui/panel_seams.h"

namespace {

// "<name|attributes>" for a tag, "[text]" for a run.
std::string Describe(const std::vector<MarkupToken>& tokens) {
    std::string out;
    for (const MarkupToken& t : tokens) {
        if (t.isTag) {
            EXPECT_TRUE(t.text.empty());
            out += "<" + t.name + "|" + t.attributes + ">";
        } else {
            EXPECT_TRUE(t.name.empty() && t.attributes.empty());
            out += "[" + t.text + "]";
        }
    }
    return out;
}

TEST(NoticeMarkup, TokenizesTagsTextAndMalformedMarkup) {
    struct Case {
        const char* html;
        const char* tokens;
    };
    const Case cases[] = {
        {"", ""},
        {"Hello", "[Hello]"},
        {"<P Style=\"Color:#FF0000\">Hi</P>", "<p|Style=\"Color:#FF0000\">[Hi]</p|>"},
        {"<a href='x' style='y'>go</a>", "<a|href='x' style='y'>[go]</a|>"},
        {"</DIV class=x>", "</div class=x|>"},
        {"<br/><BR>", "<br/|><br|>"},
        {"<>", "<|>"},
        {"<a\thref='x'>", "<a\thref='x'|>"},
        {"<!-- note -->", "<!--|note -->"},
        {"Fish &amp; chips &lt;3", "[Fish &amp; chips &lt;3]"},
        {"a < b", "[a ][< b]"},
        {"x<b>unclosed", "[x]<b|>[unclosed]"},
        {"<p>one<p", "<p|>[one][<p]"},
        {"a\r\nb <b> </b>", "[a\r\nb ]<b|>[ ]</b|>"},
        {"<b x>", "<b|x>"},
        {"<b >", "<b|>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(TokenizeNoticeMarkup(c.html)), c.tokens) << c.html;
}

TEST(NoticeMarkup, VeryLongTextStaysOneWholeToken) {
    const std::string text(200000, 'x');
    const auto tokens = TokenizeNoticeMarkup("<p>" + text + "</p>");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].text, text);
}

TEST(NoticeMarkup, AttributesStylesAndColours) {
    struct Attr {
        const char* attributes;
        const char* name;
        const char* value;
    };
    const Attr attrs[] = {
        {"href=\"https://a\" style='x'", "href", "https://a"},
        {"href=\"https://a\" style='x'", "style", "x"},
        {"style='a \"b\"'", "style", "a \"b\""},
        {"data-href='t'", "href", "t"},  // a tail of a longer name matches
        {"HREF='t'", "href", ""},
        {"href=t", "href", ""},
        {"href='", "href", ""},
        {"href='open", "href", ""},
        {"href=''", "href", ""},
        {"", "href", ""},
    };
    for (const Attr& a : attrs) EXPECT_EQ(HtmlAttribute(a.attributes, a.name), a.value) << a.attributes;

    struct Prop {
        const char* style;
        const char* property;
        const char* value;
    };
    const Prop props[] = {
        {"color: #ff0000; text-align:center", "color", "#ff0000"},
        {"color: #ff0000; text-align:center", "text-align", "center"},
        {"background-color:#123456", "color", "#123456"},
        {"font-family: \"Sans\" ;", "font-family", "Sans"},
        {"padding:\t6px 20px\r\n", "padding", "6px 20px"},
        {"COLOR:#fff", "color", ""},
        {"color :#fff", "color", ""},
        {"color:", "color", ""},
        {"", "color", ""},
    };
    for (const Prop& p : props) EXPECT_EQ(StyleProperty(p.style, p.property), p.value) << p.style;

    struct Colour {
        const char* text;
        ImVec4 rgba;
    };
    const ImVec4 white(1, 1, 1, 1);
    const Colour colours[] = {
        {"#ff0000", {1, 0, 0, 1}}, {"00FF80", {0, 1, 128 / 255.0f, 1}}, {"#abc", white}, {"red", white},
        {"", white},               {"#", white},                        {"#12345g", white}, {"#1234567", white},
        {"##12345", white},        {" 12345", white},
    };
    for (const Colour& c : colours) {
        const ImVec4 got = ParseHexColor(c.text);
        EXPECT_FLOAT_EQ(got.x, c.rgba.x) << c.text;
        EXPECT_FLOAT_EQ(got.y, c.rgba.y) << c.text;
        EXPECT_FLOAT_EQ(got.z, c.rgba.z) << c.text;
        EXPECT_FLOAT_EQ(got.w, c.rgba.w) << c.text;
    }
}

class NoticeHtmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_panelSeams.openNoticeAddress = [this](const std::string& a) {
            opened.push_back(a);
            return true;
        };
        g_panelSeams.markNoticeLinkOpened = [this] { ++marks; };
    }
    void TearDown() override {
        g_panelSeams.openNoticeAddress = nullptr;
        g_panelSeams.markNoticeLinkOpened = nullptr;
    }
    void Show(std::string html) {
        h.SetDraw(PanelHarness::InWindow([html = std::move(html)] { RenderNoticeHtml(html); }));
        h.Frame();
    }
    PanelHarness h;
    std::vector<std::string> opened;
    int marks = 0;
};

TEST_F(NoticeHtmlTest, TextTakesTheColourOfItsStacks) {
    const ImVec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), white(1, 1, 1, 1);
    const ImVec4 bold(1.0f, 0.85f, 0.3f, 1.0f), block(0.92f, 0.92f, 0.96f, 1.0f);
    struct Case {
        const char* html;
        ImVec4 drawn;
        ImVec4 absent;
    };
    const Case cases[] = {
        {"<b>Bold</b>", bold, block},
        {"<strong>Bold</strong>", bold, block},
        {"<p style=\"color:#00ff00\"><b>Bold</b></p>", green, bold},
        {"<p>Plain</p>", block, bold},
        {"<font color='#0000ff'><p>In</p></font>", blue, block},
        {"<font color='#00ff00'><font color='#0000ff'></font>G</font>", green, blue},
        {"<font color='#00ff00'><font>W</font></font>", green, white},
        {"<font>W</font>", white, block},
        {"<font color='#abc'>W</font>", white, block},
        {"<font color='red'>W</font>", white, red},
        // Closes without opens pop nothing and never let the bold depth go negative.
        {"</b></b><b>Bold</b>", bold, block},
        {"</p></div></font><font color='#ff0000'>R</font>", red, block},
        {"<p style='color:#0000ff'><font color='#ff0000'></font>B</p>", blue, red},
        // One colour stack for blocks and fonts: a stray block close pops the font's colour.
        {"<p style='color:#0000ff'><font color='#ff0000'></p>B</font></p>", blue, red},
        {"<b><b>x</b>Still bold</b>", bold, block},
    };
    for (const Case& c : cases) {
        Show(c.html);
        EXPECT_TRUE(h.DrawnInColour(c.drawn)) << c.html;
        EXPECT_FALSE(h.DrawnInColour(c.absent)) << c.html;
    }
    Show("<b>x</b>after");
    EXPECT_TRUE(h.DrawnInColour(bold));
    Show("<b></b>after");
    EXPECT_FALSE(h.DrawnInColour(bold)) << "bold ends at its closing tag";
}

TEST_F(NoticeHtmlTest, AlignmentAndScaleFollowTheBlocks) {
    // Links are items, so their rectangles show where and how large the text went.
    Show("<p style='text-align:center;font-size:28px'><a href='https://a'>Mid</a></p>"
         "<a href='https://b'>Left</a>"
         "<div align=\"center\"><p><a href='https://c'>Inner</a></p><a href='https://d'>Outer</a></div>"
         "<a href='https://e'>After</a>");
    const float middle = 240.0f;
    const RecordedItem* mid = h.Find("Mid");
    const RecordedItem* left = h.Find("Left");
    const RecordedItem* inner = h.Find("Inner");
    const RecordedItem* outer = h.Find("Outer");
    const RecordedItem* after = h.Find("After");
    ASSERT_TRUE(mid && left && inner && outer && after);
    EXPECT_NEAR((mid->rect.Min.x + mid->rect.Max.x) * 0.5f, middle, 2.0f);
    EXPECT_NEAR(mid->rect.GetHeight(), 2.0f * left->rect.GetHeight(), 1.0f);
    EXPECT_LT(left->rect.Min.x, 20.0f);
    EXPECT_LT(inner->rect.Min.x, 20.0f) << "a plain paragraph inside a centred block is not centred";
    EXPECT_NEAR((outer->rect.Min.x + outer->rect.Max.x) * 0.5f, middle, 2.0f) << "the outer block's alignment returns";
    EXPECT_LT(after->rect.Min.x, 20.0f);
    EXPECT_FLOAT_EQ(after->rect.GetHeight(), left->rect.GetHeight()) << "the scale ends with its block";
    EXPECT_GT(left->rect.Min.y, mid->rect.Max.y);

    // Unbalanced closes leave the scale and alignment alone.
    Show("</p></div><a href='https://a'>One</a><p style='font-size:7px'></p></p><a href='https://b'>Two</a>");
    ASSERT_TRUE(h.Find("One") && h.Find("Two"));
    EXPECT_FLOAT_EQ(h.Find("One")->rect.GetHeight(), h.Find("Two")->rect.GetHeight());
    EXPECT_LT(h.Find("Two")->rect.Min.x, 20.0f);
}

TEST_F(NoticeHtmlTest, OnlyWebLinksReachTheOpenerAndEveryClickMarks) {
    struct Case {
        const char* href;
        bool opens;
    };
    const Case cases[] = {
        {"http://example.test/a", true}, {"HTTPS://example.test/b", true}, {"javascript:alert(1)", false},
        {"file:///C:/Windows/notepad.exe", false}, {"C:\\Windows\\notepad.exe", false}, {"", false},
        {"https:example.test", false},
    };
    for (const Case& c : cases) {
        for (const char* style : {"", " style='background:#2e86c1'"}) {
            opened.clear();
            marks = 0;
            Show(std::string("<a href='") + c.href + "'" + style + ">Go</a>");
            ASSERT_TRUE(h.Click("Go")) << c.href;
            EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.href} : std::vector<std::string>{}) << c.href << style;
            EXPECT_EQ(marks, 1) << c.href << style;
        }
    }
}

TEST_F(NoticeHtmlTest, LinksAndButtonsOfTheSameTextActOnTheirOwn) {
    Show("<a href='https://one.test'>Site</a> <a href='https://two.test'>Site</a>"
         "<a href='https://three.test' style='background:#336699'>Get</a>"
         "<a href='https://four.test' style='background:#336699'>Get</a>");
    EXPECT_TRUE(h.DuplicateIds().empty());
    ASSERT_TRUE(h.Click("Site", 1));
    ASSERT_TRUE(h.Click("Get", 0));
    ASSERT_TRUE(h.Click("Site", 0));
    ASSERT_TRUE(h.Click("Get", 1));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://two.test", "https://three.test", "https://one.test",
                                               "https://four.test"}));
}

TEST_F(NoticeHtmlTest, TextLinkIsUnderlinedWhileHovered) {
    const ImVec4 underline(90 / 255.0f, 160 / 255.0f, 1.0f, 1.0f);
    Show("<a href='https://x.test'>Read</a>");
    EXPECT_TRUE(h.DrawnInColour(ImVec4(0.35f, 0.65f, 1.0f, 1.0f)));
    EXPECT_FALSE(h.DrawnInColour(underline));
    ASSERT_TRUE(h.Hover("Read"));
    h.Frame();
    EXPECT_TRUE(h.DrawnInColour(underline));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_EQ(marks, 0);
}

TEST_F(NoticeHtmlTest, ButtonTakesItsStyle) {
    float rounding = -1.0f;
    ImVec2 padding;
    // The button's own style is in force only while it is drawn; read it there.
    h.SetDraw(PanelHarness::InWindow([&] {
        RenderNoticeHtml("<a href='https://x.test' style='background:#204060;padding:6px 20px;"
                         "border-radius:10px;color:#ff0000'>Baixar</a>");
        rounding = ImGui::GetStyle().FrameRounding;
        padding = ImGui::GetStyle().FramePadding;
        ImGui::Button("Probe");
    }));
    h.Frame();
    const RecordedItem* button = h.Find("Baixar");
    ASSERT_TRUE(button);
    const ImVec2 label = ImGui::CalcTextSize("Baixar");
    EXPECT_FLOAT_EQ(button->rect.GetWidth(), label.x + 40.0f);
    EXPECT_FLOAT_EQ(button->rect.GetHeight(), label.y + 12.0f);
    EXPECT_TRUE(h.DrawnInColour(ImVec4(1, 0, 0, 1)));
    EXPECT_TRUE(h.DrawnInColour(ParseHexColor("#204060")));
    EXPECT_NE(rounding, 10.0f) << "the style is restored after the button";
    EXPECT_NE(padding.x, 20.0f);

    struct Pad {
        const char* padding;
        float horizontal, vertical;
    };
    const Pad pads[] = {{"padding:6px 20px", 20, 6}, {"padding:9px", 9, 9}, {"padding:0", 8, 4},
                        {"padding:wide", 8, 4},      {"", 8, 4}};
    for (const Pad& p : pads) {
        Show(std::string("<a href='https://x.test' style='background:#204060;") + p.padding + "'>Baixar</a>");
        const RecordedItem* b = h.Find("Baixar");
        ASSERT_TRUE(b);
        EXPECT_FLOAT_EQ(b->rect.GetWidth(), label.x + 2 * p.horizontal) << p.padding;
        EXPECT_FLOAT_EQ(b->rect.GetHeight(), label.y + 2 * p.vertical) << p.padding;
    }
    Show("<p align='center'><a href='https://x.test' style='background:#204060'>Baixar</a></p>");
    ASSERT_TRUE(h.Find("Baixar"));
    EXPECT_NEAR((h.Find("Baixar")->rect.Min.x + h.Find("Baixar")->rect.Max.x) * 0.5f, 240.0f, 2.0f);
}

TEST(NoticeSizes, AreKeptFiniteAndWithinTheirRange) {
    const struct {
        float value, least, most, want;
    } cases[] = {
        {14.0f, 6.0f, 96.0f, 14.0f},  {1e-45f, 6.0f, 96.0f, 6.0f},   {1e39f, 6.0f, 96.0f, 96.0f},
        {INFINITY, 0.0f, 200.0f, 200.0f}, {NAN, 6.0f, 96.0f, 0.0f},   {-INFINITY, 0.0f, 200.0f, 0.0f},
        {-3.0f, 0.0f, 200.0f, 0.0f},  {0.0f, 6.0f, 96.0f, 0.0f},     {12.5f, 0.0f, 200.0f, 12.5f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoticePixels(c.value, c.least, c.most), c.want) << c.value << " in " << c.least << ".." << c.most;
}

TEST_F(NoticeHtmlTest, ExtremeSizesStillDrawANoticeThatFitsTheWindow) {
    const char* const styles[] = {"font-size:1e-45px", "font-size:1e39px",     "font-size:nan",
                                  "margin-top:1e39px", "margin-bottom:1e39px", "padding:1e39px",
                                  "padding:1e39px 1e39px", "padding:-1e39px 1e39px", "border-radius:1e39px"};
    for (const char* style : styles) {
        Show(std::string("<p style='") + style + "'>Aviso</p><a href='https://x.test' style='background:#204060;" +
             style + "'>Baixar</a><a href='https://y.test'>Fechar</a>");
        h.Frame();
        const RecordedItem* button = h.Find("Baixar");
        const RecordedItem* after = h.Find("Fechar");
        ASSERT_TRUE(button && after) << style;
        for (const ImRect& r : {button->rect, after->rect}) {
            EXPECT_TRUE(std::isfinite(r.Min.x) && std::isfinite(r.Min.y) && std::isfinite(r.Max.x) &&
                        std::isfinite(r.Max.y))
                << style;
            EXPECT_LT(r.Max.y, 1200.0f) << style << ": within reach of the window's scrolling";
        }
        EXPECT_LT(button->rect.GetWidth(), 1000.0f) << style;
    }
}

TEST_F(NoticeHtmlTest, LinkTextSpansInnerTagsAndDrawingGoesOnAfterIt) {
    Show("<a href='https://x.test'>Read <b>more</b></a> tail <a href='https://y.test'>a<a>b</a>c</a>end");
    EXPECT_TRUE(h.Find("Read more"));
    EXPECT_TRUE(h.Find("abc"));
    EXPECT_FALSE(h.DrawnInColour(ImVec4(1.0f, 0.85f, 0.3f, 1.0f))) << "bold inside a link has no effect";
    EXPECT_NE(h.Text().find("tail"), std::string::npos);
    EXPECT_NE(h.Text().find("end"), std::string::npos);
    EXPECT_EQ(h.Text().find("more</a>"), std::string::npos);

    Show("<a href='https://x.test'>never closed <b>bold");
    EXPECT_TRUE(h.Find("never closed bold"));
}

TEST_F(NoticeHtmlTest, TextIsDrawnWholeAndAsWritten) {
    std::string paragraph;
    for (int i = 0; paragraph.size() < 30000; ++i) paragraph += "palavra" + std::to_string(i) + " ";
    paragraph += "FIM";
    Show("<p>" + paragraph + "</p>");
    std::string drawn = h.Text();
    // Wrapping may break lines; the words must all be there in order.
    for (char& c : drawn)
        if (c == '\n') c = ' ';
    std::string wanted = paragraph;
    EXPECT_NE(drawn.find(wanted.substr(wanted.size() - 200)), std::string::npos);
    EXPECT_NE(drawn.find("palavra0 palavra1 "), std::string::npos);
    EXPECT_NE(drawn.find("FIM"), std::string::npos);

    Show("100% <b>%s %d</b> a < b &amp;");
    EXPECT_NE(h.Text().find("100% "), std::string::npos);
    EXPECT_NE(h.Text().find("%s %d"), std::string::npos);
    EXPECT_NE(h.Text().find("< b &amp;"), std::string::npos);
}

}  // namespace
