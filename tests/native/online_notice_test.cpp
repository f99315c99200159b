// The server notice's document and the banner's button actions.
#include <gtest/gtest.h>

#include <string>

#include "online/http_limits.h"
#include "online/notice_rules.h"

namespace {

// A record whose every field differs from its initial value, to see which
// fields a document writes.
void Prefill(ServerNotice& n) {
    n.html = "old html";
    n.button1Show = true;
    n.button1Label = "old 1";
    n.button1Action = "old a1";
    n.button2Show = true;
    n.button2Label = "old 2";
    n.button2Action = "old a2";
    n.canClose = false;
    n.linkOpened = true;
}

TEST(NoticeDocument, RefusedBodiesLeaveTheRecordAlone) {
    const std::string bodies[] = {
        "", "<html>502 Bad Gateway</html>", "[1,2]", "\"text\"", "42", "{}",
        R"({"html":"<p>x</p>"})", R"({"active":1,"html":"x"})", R"({"active":"true","html":"x"})",
        R"({"active":true,"html":"x")", R"({"active":true, // c
            "html":"x"})",
    };
    for (const std::string& body : bodies) {
        ServerNotice n;
        EXPECT_FALSE(ApplyNoticeDocument(body, n)) << body;
        EXPECT_FALSE(n.active.load()) << body;
        EXPECT_EQ(n.html, "") << body;
        EXPECT_TRUE(n.canClose) << body;
    }
}

TEST(NoticeDocument, Oversized) {
    ServerNotice n;
    const std::string head = R"({"active":true,"html":")";
    std::string body = head + std::string(kMaxDocumentBytes, 'x') + "\"}";
    EXPECT_FALSE(ApplyNoticeDocument(body, n));
    EXPECT_FALSE(n.active.load());
    EXPECT_EQ(n.html, "");
}

TEST(NoticeDocument, FullDocument) {
    ServerNotice n;
    Prefill(n);
    ASSERT_TRUE(ApplyNoticeDocument(R"({"active":true,"html":"<b>Oi</b>","button1_show":true,
        "button1_label":"Fechar","button1_action":"close","button2_show":true,"button2_label":"Ver",
        "button2_action":"url:https://example.org/","can_close":false,"extra":{}})", n));
    EXPECT_TRUE(n.active.load());
    EXPECT_EQ(n.html, "<b>Oi</b>");
    EXPECT_TRUE(n.button1Show);
    EXPECT_EQ(n.button1Label, "Fechar");
    EXPECT_EQ(n.button1Action, "close");
    EXPECT_TRUE(n.button2Show);
    EXPECT_EQ(n.button2Label, "Ver");
    EXPECT_EQ(n.button2Action, "url:https://example.org/");
    EXPECT_FALSE(n.canClose);
    EXPECT_FALSE(n.linkOpened);
}

TEST(NoticeDocument, DefaultsForAbsentKeys) {
    ServerNotice n;
    Prefill(n);
    ASSERT_TRUE(ApplyNoticeDocument(R"({"active":true})", n));
    EXPECT_TRUE(n.active.load());
    EXPECT_EQ(n.html, "");
    EXPECT_FALSE(n.button1Show);
    EXPECT_EQ(n.button1Label, "");
    EXPECT_FALSE(n.button2Show);
    EXPECT_EQ(n.button2Action, "");
    EXPECT_TRUE(n.canClose);
    EXPECT_FALSE(n.linkOpened);
}

TEST(NoticeDocument, InactiveIsTakenButShowsNothing) {
    ServerNotice n;
    ASSERT_TRUE(ApplyNoticeDocument(R"({"active":false,"html":"x","button1_show":true})", n));
    EXPECT_FALSE(n.active.load());
}

TEST(NoticeDocument, WrongTypeEndsTheReadingAtThatKey) {
    ServerNotice n;
    Prefill(n);
    ASSERT_TRUE(ApplyNoticeDocument(
        R"({"active":true,"html":"new","button1_show":false,"button1_label":5,"button1_action":"close",
            "button2_label":"new 2","can_close":true})",
        n));
    EXPECT_TRUE(n.active.load());
    EXPECT_EQ(n.html, "new");
    EXPECT_FALSE(n.button1Show);
    EXPECT_EQ(n.button1Label, "old 1");
    EXPECT_EQ(n.button1Action, "old a1");
    EXPECT_EQ(n.button2Label, "old 2");
    EXPECT_FALSE(n.canClose);
    EXPECT_FALSE(n.linkOpened);

    ServerNotice m;
    ASSERT_TRUE(ApplyNoticeDocument(R"({"active":true,"html":"h","can_close":"yes"})", m));
    EXPECT_TRUE(m.canClose);
}

TEST(NoticeAction, Plans) {
    const struct {
        const char* action;
        NoticeActionKind kind;
        const char* address;
    } cases[] = {
        {"close", NoticeActionKind::Close, ""},
        {"Close", NoticeActionKind::None, ""},
        {"close ", NoticeActionKind::None, ""},
        {"", NoticeActionKind::None, ""},
        {"open_url:https://example.org/a", NoticeActionKind::OpenThenClose, "https://example.org/a"},
        {"open_url:HTTP://example.org", NoticeActionKind::OpenThenClose, "HTTP://example.org"},
        {"open_url:file:///C:/x.exe", NoticeActionKind::OpenThenClose, ""},
        {"url:http://example.org", NoticeActionKind::OpenThenMark, "http://example.org"},
        {"url:cmd.exe /c del", NoticeActionKind::OpenThenMark, ""},
        {"url:", NoticeActionKind::OpenThenMark, ""},
        {"URL:http://example.org", NoticeActionKind::None, ""},
        {"javascript:alert(1)", NoticeActionKind::None, ""},
    };
    for (const auto& c : cases) {
        const NoticeActionPlan plan = PlanNoticeAction(c.action);
        EXPECT_EQ(plan.kind, c.kind) << c.action;
        EXPECT_EQ(plan.address, c.address) << c.action;
    }
}

}  // namespace
