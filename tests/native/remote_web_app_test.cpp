#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "remote/web_app.h"

namespace {

size_t Count(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(WebApp, RoutesHaveTheirTypesAndPlaceholders) {
    struct Case {
        const char* route;
        const char* type;
        bool noStore;
        std::string_view placeholder;  // empty: the file carries none
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", true, kWebAppPageStampPlaceholder},
        {"/manifest.webmanifest", "application/manifest+json", false, {}},
        {"/sw.js", "application/javascript", true, kWebAppWorkerStampPlaceholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        const WebAppFile* f = FindWebAppFile(c.route);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->route, c.route);
        EXPECT_EQ(f->contentType, c.type);
        EXPECT_EQ(f->noStore, c.noStore);
        EXPECT_FALSE(f->body.empty());
        // The server fills exactly the placeholder of the file's own kind.
        if (!c.placeholder.empty()) {
            EXPECT_GE(Count(f->body, c.placeholder), 1u);
        }
        const std::string_view other =
            c.placeholder == kWebAppPageStampPlaceholder ? kWebAppWorkerStampPlaceholder : kWebAppPageStampPlaceholder;
        EXPECT_EQ(Count(f->body, other), 0u);
    }
    EXPECT_EQ(FindWebAppFile("/")->body, WebAppPage());
    EXPECT_EQ(FindWebAppFile("/manifest.webmanifest")->body, WebAppManifest());
    EXPECT_EQ(FindWebAppFile("/sw.js")->body, WebAppServiceWorker());
}

TEST(WebApp, OtherRoutesAreNotFiles) {
    for (const char* route : {"", "/estado", "/cmd", "/cam.jpg", "/index.html", "/sw.js/", "/?c=1", "//", "/SW.JS"})
        EXPECT_EQ(FindWebAppFile(route), nullptr) << route;
}

TEST(WebApp, ManifestIsJsonWithTheAppFields) {
    const nlohmann::json m = nlohmann::json::parse(WebAppManifest());
    ASSERT_TRUE(m.is_object());
    const nlohmann::json want = {
        {"name", "Ostrel Remote"},         {"short_name", "Ostrel"},      {"display", "standalone"},
        {"background_color", "#161d27"}, {"theme_color", "#1d2531"},   {"start_url", "/"},
        {"orientation", "any"},
    };
    EXPECT_EQ(m, want);
}

// Each element the script looks up must exist once, or a lookup returns null
// and the whole script stops at its first use.
TEST(WebApp, PageHoldsEachElementOnce) {
    const std::string_view page = WebAppPage();
    for (const char* id : {"login", "cod", "bok", "lerr", "app", "alvo", "sub", "pts", "bnovo", "bdel", "pad", "passo",
                           "nx", "ny", "curva", "cm", "nc", "cp", "bundo", "bgrid", "lcam", "bcam", "cam", "camst",
                           "camimg", "camnit", "camnitxt", "bcamsai", "st"}) {
        EXPECT_EQ(Count(page, std::string("id=\"") + id + "\""), 1u) << id;
        EXPECT_GE(Count(page, std::string("\"") + id + "\""), 2u) << id << " is never named by the script";
    }
    for (const char* d : {"u", "l", "r", "d"}) EXPECT_EQ(Count(page, std::string("data-d=\"") + d + "\""), 1u) << d;
}

// Texts from the servers (target names, "motivo", "camaviso") must never be
// parsed as markup; the page has no way to do so.
TEST(WebApp, PageNeverWritesMarkupFromScript) {
    const std::string_view page = WebAppPage();
    for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval(", "Function("})
        EXPECT_EQ(Count(page, sink), 0u) << sink;
}

}  // namespace
