#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "remote/http_request.h"

namespace {

constexpr char kCode[] = "123456";

struct SentReply {
    std::string statusLine;
    std::string header;
    std::string body;
};

// What the server thread does with one connection's bytes: read them, let
// the peer close, answer.
SentReply Serve(RemoteHub& hub, const std::vector<std::string>& chunks, const std::string& client = "10.0.0.7",
                uint64_t now = 100000) {
    HttpRequestReader reader;
    for (const std::string& p : chunks) reader.Feed(p.data(), p.size());
    if (reader.State() == RequestReadState::NeedMore) reader.Finish();
    const std::string bytes = ReplyToReader(hub, reader, RemoteRequestContext{kCode, client, now, {}});
    SentReply r;
    const size_t end = bytes.find("\r\n\r\n");
    r.header = bytes.substr(0, end == std::string::npos ? bytes.size() : end + 4);
    r.statusLine = bytes.substr(0, bytes.find("\r\n"));
    if (end != std::string::npos) r.body = bytes.substr(end + 4);
    return r;
}

SentReply Get(RemoteHub& hub, const std::string& target, const std::string& client = "10.0.0.7",
              uint64_t now = 100000) {
    return Serve(hub, {"GET " + target + " HTTP/1.1\r\nHost: pc\r\n\r\n"}, client, now);
}

std::string Post(const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void UseTestFiles(RemoteHub& hub) {
    hub.webFiles.page = "<p>__ZQPG__|__ZQPG__</p>";
    hub.webFiles.manifest = "{\"name\":\"M\"}";
    hub.webFiles.serviceWorker = "cache zq-__ZQV__";
}

TEST(HttpRequestParse, RequestLineTargetAndQuery) {
    struct Case {
        std::string bytes;
        bool post;
        std::string target, route, query, body;
    };
    const Case cases[] = {
        {"GET /estado?c=123456 HTTP/1.1\r\nHost: x\r\n\r\n", false, "/estado?c=123456", "/estado", "c=123456", ""},
        {"POST /cmd?c=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", true, "/cmd?c=1", "/cmd", "c=1", "{}"},
        {"GARBAGE\r\n\r\n", false, "/", "/", "", ""},
        {"GET /only-one-blank\r\n\r\n", false, "/", "/", "", ""},
        {"GET /sw.js HTTP/1.1", false, "/sw.js", "/sw.js", "", ""},
        {"POSTAL /x y\r\n\r\n", true, "/x", "/x", "", ""},
        {"get /cmd HTTP/1.1\r\n\r\n", false, "/cmd", "/cmd", "", ""},
        {"GET /a?x=1?y=2 HTTP/1.1\r\n\r\n", false, "/a?x=1?y=2", "/a", "x=1?y=2", ""},
        {"GET ?c=5 HTTP/1.1\r\n\r\n", false, "?c=5", "", "c=5", ""},
        {"GET  HTTP/1.1\r\n\r\n", false, "", "", "", ""},
        {"GET /x HTTP/1.1\nHost: y\r\n\r\nbody\r\n\r\nmore", false, "/x", "/x", "", "body\r\n\r\nmore"},
    };
    for (const Case& c : cases) {
        const HttpRequest r = ParseHttpRequest(c.bytes);
        EXPECT_EQ(r.post, c.post) << c.bytes;
        EXPECT_EQ(r.target, c.target) << c.bytes;
        EXPECT_EQ(r.route, c.route) << c.bytes;
        EXPECT_EQ(r.query, c.query) << c.bytes;
        EXPECT_EQ(r.body, c.body) << c.bytes;
    }
}

TEST(HttpRequestParse, FirstCOfTheQuery) {
    struct Case {
        std::string query;
        bool found;
        std::string code;
    };
    const Case cases[] = {
        {"c=123456", true, "123456"},       {"t=1&c=123456&u=2", true, "123456"}, {"abc=123456", true, "123456"},
        {"cc=1&c=2", true, "1"},            {"c=", true, ""},                     {"c=12&c=34", true, "12"},
        {"", false, ""},                    {"code", false, ""},                  {"x=c", false, ""},
        {"c=123456#frag", true, "123456#frag"},
    };
    for (const Case& c : cases) {
        bool found = !c.found;
        EXPECT_EQ(PairingCodeOfQuery(c.query, &found), c.code) << c.query;
        EXPECT_EQ(found, c.found) << c.query;
    }
}

TEST(HttpRequestReader, ChunksCapsAndEndOfInput) {
    const std::string big(kMaxRequestHeaderBytes, 'a');
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        bool finish;
        RequestReadState state;
        std::string body;
    };
    const Case cases[] = {
        {"header alone", {"GET / HTTP/1.1\r\n\r\n"}, false, RequestReadState::Complete, ""},
        {"blank line split", {"GET / HTTP/1.1\r\n\r", "\n"}, false, RequestReadState::Complete, ""},
        {"byte by byte", {"G", "E", "T", " ", "/", "\r", "\n", "\r", "\n"}, false, RequestReadState::Complete, ""},
        {"body in a second read",
         {"POST /cmd HTTP/1.1\r\nContent-Length: 14\r\n\r\n", "{\"acao\":\"sel\"}"},
         false, RequestReadState::Complete, "{\"acao\":\"sel\"}"},
        {"body in three reads",
         {"POST /cmd HTTP/1.1\r\nContent-Length: 14\r\n\r\n{\"ac", "ao\":\"s", "el\"}"},
         false, RequestReadState::Complete, "{\"acao\":\"sel\"}"},
        {"body still coming", {"POST /cmd HTTP/1.1\r\nContent-Length: 14\r\n\r\n{\"ac"}, false,
         RequestReadState::NeedMore, ""},
        {"bytes past the length ignored", {"POST /cmd HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET / HTTP/1.1"}, false,
         RequestReadState::Complete, "{}"},
        {"header name in any case, blanks around the value",
         {"POST /cmd HTTP/1.1\r\ncOnTeNt-LeNgTh:  3 \r\n\r\nabc"}, false, RequestReadState::Complete, "abc"},
        {"no length: the body that came with the header", {"POST /cmd HTTP/1.1\r\n\r\n{\"acao\":\"x\"}", "late"},
         false, RequestReadState::Complete, "{\"acao\":\"x\"}"},
        {"length not a number", {"POST /cmd HTTP/1.1\r\nContent-Length: 1x\r\n\r\nabc"}, false,
         RequestReadState::Malformed, ""},
        {"negative length", {"POST /cmd HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}, false, RequestReadState::Malformed,
         ""},
        {"length past the cap refused before the body", {"POST /cmd HTTP/1.1\r\nContent-Length: 16385\r\n\r\n"}, false,
         RequestReadState::TooLarge, ""},
        {"length at the cap accepted", {"POST /cmd HTTP/1.1\r\nContent-Length: 16384\r\n\r\n"}, false,
         RequestReadState::NeedMore, ""},
        {"huge length", {"POST /cmd HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"}, false,
         RequestReadState::TooLarge, ""},
        {"header without end past the cap", {"GET /" + big}, false, RequestReadState::TooLarge, ""},
        {"header ending past the cap", {"GET /" + big + "\r\n\r\n"}, false, RequestReadState::TooLarge, ""},
        {"unsized body past the cap", {"POST /cmd HTTP/1.1\r\n\r\n" + std::string(kMaxRequestBodyBytes + 1, 'b')},
         false, RequestReadState::TooLarge, ""},
        {"peer closed before the blank line", {"GET /sw.js HTTP/1.1\r\nHost: x"}, true, RequestReadState::Complete,
         ""},
        {"peer closed inside the body", {"POST /cmd HTTP/1.1\r\nContent-Length: 14\r\n\r\n{\"ac"}, true,
         RequestReadState::Malformed, ""},
        {"peer closed without a byte", {}, true, RequestReadState::Empty, ""},
    };
    for (const Case& c : cases) {
        HttpRequestReader reader;
        for (const std::string& p : c.chunks) reader.Feed(p.data(), p.size());
        if (c.finish) reader.Finish();
        EXPECT_EQ(reader.State(), c.state) << c.what;
        if (c.state == RequestReadState::Complete) {
            EXPECT_EQ(ParseHttpRequest(reader.Bytes()).body, c.body) << c.what;
        }
    }
}

TEST(HttpReply, HeaderBytes) {
    EXPECT_EQ(BuildHttpHeader("200 OK", "application/json", 8, true),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8\r\nConnection: close\r\n"
              "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\n\r\n");
    EXPECT_EQ(BuildHttpHeader("404 Not Found", "text/plain", 14, false),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 14\r\nConnection: close\r\n"
              "Access-Control-Allow-Origin: *\r\n\r\n");
    EXPECT_EQ(SerializeHttpReply(HttpReply{"200 OK", "text/plain", "", false}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n"
              "Access-Control-Allow-Origin: *\r\n\r\n");
}

TEST(RemoteRoutes, StatusTypeNoStoreAndBody) {
    const std::string stamp = RemoteBuildStamp();
    struct Case {
        std::vector<std::string> request;
        std::string status, type;
        bool noStore;
        std::string body;
    };
    const std::string get = "GET ";
    const std::string end = " HTTP/1.1\r\n\r\n";
    const Case cases[] = {
        {{get + "/" + end}, "200 OK", "text/html; charset=utf-8", true, "<p>" + stamp + "|" + stamp + "</p>"},
        {{get + "/?c=000000" + end}, "200 OK", "text/html; charset=utf-8", true, "<p>" + stamp + "|" + stamp + "</p>"},
        {{"NOBLANKS"}, "200 OK", "text/html; charset=utf-8", true, "<p>" + stamp + "|" + stamp + "</p>"},
        {{get + "/manifest.webmanifest" + end}, "200 OK", "application/manifest+json", false, "{\"name\":\"M\"}"},
        {{get + "/sw.js" + end}, "200 OK", "application/javascript", true, "cache zq-" + stamp},
        {{get + "/estado" + end}, "403 Forbidden", "text/plain", true, "codigo"},
        {{get + "/estado?c=123457" + end}, "403 Forbidden", "text/plain", true, "codigo"},
        {{get + "/estado?c=1234567" + end}, "403 Forbidden", "text/plain", true, "codigo"},
        {{get + "/estado?c=12345" + end}, "403 Forbidden", "text/plain", true, "codigo"},
        {{get + "/estado?c=123456" + end}, "200 OK", "application/json", true, "{}"},
        {{get + "/estado?t=9&c=123456&u=1" + end}, "200 OK", "application/json", true, "{}"},
        {{get + "/estado?abc=123456" + end}, "200 OK", "application/json", true, "{}"},
        {{get + "/diag" + end}, "403 Forbidden", "text/plain", true, "codigo"},
        {{get + "/diag?c=123456" + end}, "200 OK", "application/json", true, "{}"},
        {{get + "/cam.jpg?c=123456&t=5" + end}, "503 Service Unavailable", "text/plain", true, "semcam"},
        {{get + "/cmd?c=123456" + end}, "404 Not Found", "text/plain", false, "nao encontrado"},
        {{get + "/favicon.ico?c=123456" + end}, "404 Not Found", "text/plain", false, "nao encontrado"},
        {{get + "/favicon.ico" + end}, "403 Forbidden", "text/plain", true, "codigo"},
        {{Post("/cmd?c=123456", "{\"acao\":\"sel\",\"i\":2}")}, "200 OK", "application/json", true, "{\"ok\":1}"},
        {{Post("/cmd?c=123456", "{\"i\":2}")}, "400 Bad Request", "application/json", true,
         "{\"ok\":0,\"erro\":\"sem acao\"}"},
        {{Post("/cmd?c=123456", "")}, "400 Bad Request", "application/json", true, "{\"ok\":0,\"erro\":\"sem acao\"}"},
        {{Post("/cmd?c=123456", "{\"acao\":\"pos\",\"x\":nan,\"y\":0}")}, "400 Bad Request", "application/json", true,
         "{\"ok\":0,\"erro\":\"numero invalido\"}"},
        {{Post("/cmd?c=123456", "{\"acao\":\"curva\",\"v\":-inf}")}, "400 Bad Request", "application/json", true,
         "{\"ok\":0,\"erro\":\"numero invalido\"}"},
        {{Post("/cmd?c=123456", "{\"acao\":\"pos\",\"x\":1e39,\"y\":0.1}")}, "400 Bad Request", "application/json",
         true, "{\"ok\":0,\"erro\":\"numero invalido\"}"},
        {{Post("/cmd?c=123456", "{\"acao\":\"sel\",\"i\":4294967297}")}, "400 Bad Request", "application/json", true,
         "{\"ok\":0,\"erro\":\"numero invalido\"}"},
        {{Post("/cmd?c=123456", "{\"acao\":\"pos\",\"x\":1e38,\"y\":0}")}, "200 OK", "application/json", true,
         "{\"ok\":1}"},
        {{Post("/cmd", "{\"acao\":\"sel\"}")}, "403 Forbidden", "text/plain", true, "codigo"},
        {{"POST /cmd?c=123456 HTTP/1.1\r\nContent-Length: 20000\r\n\r\n"}, "413 Payload Too Large", "text/plain",
         true, "muito grande"},
        {{get + "/" + std::string(kMaxRequestHeaderBytes, 'a')}, "413 Payload Too Large", "text/plain", true,
         "muito grande"},
        {{"POST /cmd?c=123456 HTTP/1.1\r\nContent-Length: ten\r\n\r\n"}, "400 Bad Request", "text/plain", true,
         "pedido invalido"},
        {{"POST /cmd?c=123456 HTTP/1.1\r\nContent-Length: 30\r\n\r\n{\"acao\":"}, "400 Bad Request", "text/plain",
         true, "pedido invalido"},
    };
    for (const Case& c : cases) {
        RemoteHub hub;
        UseTestFiles(hub);
        const SentReply r = Serve(hub, c.request);
        const std::string what = c.request.front().substr(0, 60);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 " + c.status) << what;
        EXPECT_EQ(r.header, BuildHttpHeader(c.status, c.type, c.body.size(), c.noStore)) << what;
        EXPECT_EQ(r.body, c.body) << what;
    }
}

TEST(RemoteRoutes, PublishedStateAndCameraPicture) {
    RemoteHub hub;
    hub.publishedState = "{\"nome\":\"Ostrel Dareda\"}";
    EXPECT_EQ(Get(hub, "/estado?c=123456").body, "{\"nome\":\"Ostrel Dareda\"}");
    EXPECT_EQ(Get(hub, "/diag?c=123456").body, "{\"nome\":\"Ostrel Dareda\"}");

    StoreCameraJpeg(hub, "\xFF\xD8jpeg", 50000);
    const SentReply fresh = Get(hub, "/cam.jpg?c=123456", "10.0.0.7", 52999);
    EXPECT_EQ(fresh.header, BuildHttpHeader("200 OK", "image/jpeg", 6, true));
    EXPECT_EQ(fresh.body, "\xFF\xD8jpeg");
    EXPECT_EQ(hub.lastCameraRequest, 52999u);
    EXPECT_EQ(Get(hub, "/cam.jpg?c=123456", "10.0.0.7", 53000).statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(hub.lastCameraRequest, 53000u);
    EXPECT_EQ(hub.lastContact, 53000u);
    // A refused code is no contact.
    Get(hub, "/estado?c=000000", "10.0.0.7", 60000);
    EXPECT_EQ(hub.lastContact, 53000u);
}

TEST(RemoteQueue, CommandsQueuedInOrderUpTo64ThenRefused) {
    RemoteHub hub;
    for (int i = 0; i < 64; ++i) {
        const SentReply r = Serve(hub, {Post("/cmd?c=123456", "{\"acao\":\"sel\",\"i\":" + std::to_string(i) + "}")});
        ASSERT_EQ(r.body, "{\"ok\":1}") << i;
    }
    const SentReply full = Serve(hub, {Post("/cmd?c=123456", "{\"acao\":\"sel\",\"i\":64}")});
    const std::string fullBody = "{\"ok\":0,\"erro\":\"fila cheia\"}";
    EXPECT_EQ(full.header, BuildHttpHeader("503 Service Unavailable", "application/json", fullBody.size(), true));
    EXPECT_EQ(full.body, fullBody);
    ASSERT_EQ(hub.queue.size(), 64u);

    // Without a handler the commands keep waiting.
    DrainRemoteCommands(hub);
    EXPECT_EQ(hub.queue.size(), 64u);

    std::vector<int> seen;
    hub.commandHandler = [&](const RemoteCommand& c) {
        seen.push_back(c.index);
        EXPECT_TRUE(hub.queue.empty());  // taken whole before the first one runs
    };
    hub.stateProvider = [&] { return "{\"pontos\":" + std::to_string(seen.size()) + "}"; };
    DrainRemoteCommands(hub);
    ASSERT_EQ(seen.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_EQ(Get(hub, "/estado?c=123456").body, "{\"pontos\":64}");
    // The space is free again.
    EXPECT_EQ(Serve(hub, {Post("/cmd?c=123456", "{\"acao\":\"undo\"}")}).body, "{\"ok\":1}");
}

TEST(RemoteQueue, BodySplitAcrossReadsIsQueued) {
    RemoteHub hub;
    const std::string body = "{\"acao\":\"mover\",\"grosso\":true,\"x\":-1,\"y\":0}";
    const std::string whole = Post("/cmd?c=123456", body);
    const size_t cut = whole.find("\r\n\r\n") + 4;
    const SentReply r = Serve(hub, {whole.substr(0, cut), body.substr(0, 10), body.substr(10)});
    EXPECT_EQ(r.body, "{\"ok\":1}");
    ASSERT_EQ(hub.queue.size(), 1u);
    EXPECT_EQ(hub.queue.front().name, "mover");
    EXPECT_TRUE(hub.queue.front().coarse);
    EXPECT_EQ(hub.queue.front().x, -1.0f);
}

TEST(ExtractJsonField, FlatFields) {
    struct Case {
        std::string body, key, value;
    };
    const std::string example = "{\"acao\":\"mover\",\"grosso\":true,\"x\":-1,\"y\":0}";
    const Case cases[] = {
        {example, "acao", "mover"},
        {example, "grosso", "true"},
        {example, "x", "-1"},
        {example, "y", "0"},
        {example, "i", ""},
        {example, "v", ""},
        {"{\"x\": 0.5 , \"y\":1}", "x", "0.5 "},
        {"{ \"v\" :  \"  -0.25\"}", "v", "-0.25"},
        {"{\"i\":12", "i", "12"},
        {"{\"acao\"", "acao", ""},
        {"{\"acao\":{\"a\":1}}", "acao", "{"},
        {"{\"acao\":\"a\\\"b\"}", "acao", "a\\"},
        {"{\"acao\":\"\"}", "acao", ""},
        {"{acao:\"sel\"}", "acao", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractJsonField(c.body, c.key), c.value) << c.body << " / " << c.key;
}

TEST(ExtractJsonField, CommandRecord) {
    const RemoteCommand m = ParseRemoteCommand("{\"acao\":\"mover\",\"grosso\":true,\"x\":-1,\"y\":0}");
    EXPECT_EQ(m.name, "mover");
    EXPECT_TRUE(m.coarse);
    EXPECT_EQ(m.x, -1.0f);
    EXPECT_EQ(m.y, 0.0f);
    EXPECT_EQ(m.index, 0);
    EXPECT_EQ(m.curve, 0.0f);

    // A number its field cannot hold is not read as 0 (which would select
    // the first point or move to the middle): the command is marked unfit.
    struct Case {
        std::string body;
        int32_t index;
        float x, curve;
        bool coarse;
        bool fits;
    };
    const Case cases[] = {
        {"{\"acao\":\"sel\",\"i\":\"7\"}", 7, 0, 0, false, true},
        {"{\"acao\":\"sel\",\"i\":\"abc\"}", 0, 0, 0, false, true},
        {"{\"acao\":\"sel\",\"i\":99999999999}", 0, 0, 0, false, false},
        {"{\"acao\":\"alvo\",\"i\":4294967297}", 0, 0, 0, false, false},
        {"{\"acao\":\"sel\",\"i\":-2147483648}", INT32_MIN, 0, 0, false, true},
        {"{\"acao\":\"pos\",\"x\":+2.5,\"grosso\":\"True\"}", 0, 2.5f, 0, false, true},
        {"{\"acao\":\"pos\",\"x\":1.5e2,\"grosso\":false}", 0, 150.0f, 0, false, true},
        {"{\"acao\":\"pos\",\"x\":1e39,\"y\":0.1}", 0, 0, 0, false, false},
        {"{\"acao\":\"pos\",\"x\":-3.5e38}", 0, 0, 0, false, false},
        {"{\"acao\":\"pos\",\"x\":3.4e38}", 0, 3.4e38f, 0, false, true},
        {"{\"acao\":\"pos\",\"x\":1e-50}", 0, 0, 0, false, true},
        {"{\"acao\":\"curva\",\"v\":-0.125,\"grosso\":true}", 0, 0, -0.125f, true, true},
        {"{\"acao\":\"curva\",\"v\":1e39}", 0, 0, 0, false, false},
        {"{\"acao\":\"curva\",\"v\":1e999}", 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        const RemoteCommand r = ParseRemoteCommand(c.body);
        EXPECT_EQ(r.index, c.index) << c.body;
        EXPECT_EQ(r.x, c.x) << c.body;
        EXPECT_EQ(r.curve, c.curve) << c.body;
        EXPECT_EQ(r.coarse, c.coarse) << c.body;
        EXPECT_EQ(r.numbersFit, c.fits) << c.body;
        EXPECT_EQ(RemoteCommandNumbersFinite(r), c.fits) << c.body;
    }
}

TEST(ReplaceAll, EveryOccurrenceOnce) {
    EXPECT_EQ(ReplaceAll("a__ZQPG__b__ZQPG__", "__ZQPG__", "X"), "aXbX");
    EXPECT_EQ(ReplaceAll("aa", "a", "aa"), "aaaa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("", "a", "b"), "");
}

TEST(PairingGuard, WrongCodesFromOneAddressThenHeldOff) {
    RemoteHub hub;
    const uint64_t t = 100000;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Get(hub, "/estado?c=00000" + std::to_string(i), "10.0.0.9", t + i).statusLine,
                  "HTTP/1.1 403 Forbidden");
    // Past the budget even the right code is answered 429, so a guess learns nothing.
    const SentReply held = Get(hub, "/estado?c=123456", "10.0.0.9", t + 10);
    EXPECT_EQ(held.header, BuildHttpHeader("429 Too Many Requests", "text/plain", 17, true));
    EXPECT_EQ(held.body, "tentativas demais");
    // The page still loads, and another address is not held.
    EXPECT_EQ(Get(hub, "/", "10.0.0.9", t + 11).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(Get(hub, "/estado?c=123456", "10.0.0.8", t + 12).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(Get(hub, "/estado?c=123456", "10.0.0.9", t + 4 + 59999).statusLine,
              "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(Get(hub, "/estado?c=123456", "10.0.0.9", t + 4 + 60000).statusLine, "HTTP/1.1 200 OK");
}

TEST(PairingGuard, TotalBudgetAcrossAddresses) {
    RemoteHub hub;
    for (int i = 0; i < 20; ++i)
        Get(hub, "/estado?c=999999", "10.0.1." + std::to_string(i / 2), 1000 + static_cast<uint64_t>(i));
    EXPECT_EQ(Get(hub, "/estado?c=123456", "10.0.1.3", 1100).statusLine, "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(Get(hub, "/estado?c=123456", "10.0.1.3", 1019 + 60000).statusLine, "HTTP/1.1 200 OK");
}

// Strangers that spend the total budget hold off every stranger, but not an
// address that gave the right code in this run; that one is held by its own
// misses only. A total lock soon after the last one lasts twice as long.
TEST(PairingGuard, PairedPhoneOutlivesStrangersWrongCodes) {
    const std::string phone = "10.0.0.2", stranger = "10.0.9.9", newcomer = "10.0.7.7";
    struct Step {
        std::string who, code;
        uint64_t at;
        const char* status;  // expected status line, or null for a miss that only counts
    };
    std::vector<Step> steps = {{phone, "123456", 1000, "HTTP/1.1 200 OK"}};
    // 20 misses from four addresses, five each would lock them one by one:
    // four each from five addresses spend the total alone.
    for (int i = 0; i < 20; ++i) steps.push_back({"10.0.3." + std::to_string(i / 4), "99999" + std::to_string(i % 10),
                                                  2000 + static_cast<uint64_t>(i), nullptr});
    const std::vector<Step> after = {
        {phone, "123456", 2100, "HTTP/1.1 200 OK"},
        {"10.0.3.0", "123456", 2101, "HTTP/1.1 429 Too Many Requests"},
        {stranger, "000000", 2102, "HTTP/1.1 403 Forbidden"},  // its first try
        {stranger, "123456", 2103, "HTTP/1.1 429 Too Many Requests"},
        {newcomer, "123456", 2019 + 60000, "HTTP/1.1 200 OK"},
        // The phone's own misses still count against its own budget.
        {phone, "000001", 70000, "HTTP/1.1 403 Forbidden"},
        {phone, "000002", 70001, "HTTP/1.1 403 Forbidden"},
        {phone, "000003", 70002, "HTTP/1.1 403 Forbidden"},
        {phone, "000004", 70003, "HTTP/1.1 403 Forbidden"},
        {phone, "000005", 70004, "HTTP/1.1 403 Forbidden"},
        {phone, "123456", 70005, "HTTP/1.1 429 Too Many Requests"},
        {phone, "123456", 70004 + 60000, "HTTP/1.1 200 OK"},
    };
    steps.insert(steps.end(), after.begin(), after.end());
    // A second total lock within the window of the first one's end: 120 s.
    for (int i = 0; i < 20; ++i) steps.push_back({"10.0.4." + std::to_string(i / 4), "99999" + std::to_string(i % 10),
                                                  200000 + static_cast<uint64_t>(i), nullptr});
    steps.push_back({stranger, "123456", 200019 + 119999, "HTTP/1.1 429 Too Many Requests"});
    steps.push_back({phone, "123456", 200019 + 119999, "HTTP/1.1 200 OK"});
    steps.push_back({stranger, "123456", 200019 + 120000, "HTTP/1.1 200 OK"});

    RemoteHub hub;
    for (const Step& s : steps) {
        const SentReply r = Get(hub, "/estado?c=" + s.code, s.who, s.at);
        if (s.status) {
            EXPECT_EQ(r.statusLine, s.status) << s.who << " with " << s.code << " at " << s.at;
        }
    }
    // A new run of the server forgets who knew the old code: the phone is
    // a newcomer again, let in on its first try, and held once it misses.
    hub.guard.Reset();
    for (int i = 0; i < 20; ++i) hub.guard.RecordFailure("10.0.5." + std::to_string(i / 4), 500000);
    EXPECT_FALSE(hub.guard.Locked(phone, 500001));
    hub.guard.RecordFailure(phone, 500001);
    EXPECT_TRUE(hub.guard.Locked(phone, 500002));
}

// During a total lock an address that has never sent a wrong code gets its
// first try: the operator's phone, scanning the code for the first time in
// this run, gets in while strangers guess; a stranger gets one try per
// address. The phone that asks once more with the code of the run before a
// restart is not taken for a guesser.
TEST(PairingGuard, NewcomerGetsItsFirstTryDuringATotalLock) {
    struct Step {
        std::string who, code;
        const char* status;
    };
    const Step steps[] = {
        {"10.0.3.0", "999999", "HTTP/1.1 429 Too Many Requests"},  // a guesser, held by the total
        {"10.0.8.1", "123456", "HTTP/1.1 200 OK"},                 // the phone, first request
        {"10.0.8.1", "123456", "HTTP/1.1 200 OK"},
        {"10.0.8.2", "999998", "HTTP/1.1 403 Forbidden"},          // a new stranger's one try
        {"10.0.8.2", "999997", "HTTP/1.1 429 Too Many Requests"},
        {"10.0.8.2", "123456", "HTTP/1.1 429 Too Many Requests"},
        {"10.0.8.3", "654321", "HTTP/1.1 403 Forbidden"},          // the old code after a restart
        {"10.0.8.3", "654321", "HTTP/1.1 403 Forbidden"},
        {"10.0.8.3", "123456", "HTTP/1.1 200 OK"},                 // then the new one from the QR
    };
    RemoteHub hub;
    for (int i = 0; i < 20; ++i) hub.guard.RecordFailure("10.0.3." + std::to_string(i / 4), 1000);
    uint64_t now = 2000;
    for (const Step& s : steps) {
        RemoteRequestContext context{kCode, s.who, ++now, "654321"};
        const HttpReply r = HandleRemoteRequest(hub, ParseHttpRequest("GET /estado?c=" + s.code + " HTTP/1.1\r\n\r\n"), context);
        EXPECT_EQ("HTTP/1.1 " + r.status, s.status) << s.who << " with " << s.code;
    }
}

// Strangers guessing as fast as they are let, once a second from each of
// their addresses, for an hour: the total locks double up to 8 minutes, and
// the guesses stay within the 20 of each of the hour's ten lock cycles plus
// one first try per address.
TEST(PairingGuard, StrangersGuessesAnHourStayBounded) {
    struct Case {
        int addresses;
        int atMost;
    };
    const Case cases[] = {{1, 200 + 1}, {4, 200 + 4}, {20, 200 + 20}, {60, 200 + 60}, {254, 200 + 254}};
    for (const Case& c : cases) {
        PairingGuard guard;
        int guesses = 0;
        std::vector<uint64_t> gaps;  // seconds between bursts of guesses: the locks
        uint64_t lastGuess = 0;
        for (uint64_t second = 1; second <= 3600; ++second) {
            for (int a = 0; a < c.addresses; ++a) {
                const std::string who = "10.0.6." + std::to_string(a);
                if (guard.Locked(who, second * 1000)) continue;
                guard.RecordFailure(who, second * 1000);
                ++guesses;
                if (lastGuess && second - lastGuess > 1) gaps.push_back(second - lastGuess);
                lastGuess = second;
            }
        }
        EXPECT_LE(guesses, c.atMost) << c.addresses << " addresses";
        if (c.addresses >= 20) {
            const std::vector<uint64_t> locks(gaps.begin(), gaps.begin() + std::min<size_t>(gaps.size(), 6));
            EXPECT_EQ(locks, (std::vector<uint64_t>{60, 120, 240, 480, 480, 480})) << c.addresses << " addresses";
        }
    }
}

TEST(PairingGuard, WhatDoesNotCount) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint64_t>> before;  // targets and times, all from one address
        std::string last;
    };
    const Case cases[] = {
        {"requests without a code (the browser's icon)",
         {{"/favicon.ico", 1}, {"/estado", 2}, {"/estado?c=", 3}, {"/x", 4}, {"/y", 5}, {"/z", 6}},
         "HTTP/1.1 200 OK"},
        {"misses older than the window",
         {{"/estado?c=1", 1}, {"/estado?c=2", 2}, {"/estado?c=3", 3}, {"/estado?c=4", 4},
          {"/estado?c=5", 600001}, {"/estado?c=6", 600002}, {"/estado?c=7", 600003}, {"/estado?c=8", 600004}},
         "HTTP/1.1 200 OK"},
        {"a right code starts the address afresh",
         {{"/estado?c=1", 1}, {"/estado?c=2", 2}, {"/estado?c=3", 3}, {"/estado?c=4", 4}, {"/estado?c=123456", 5},
          {"/estado?c=5", 6}, {"/estado?c=6", 7}, {"/estado?c=7", 8}, {"/estado?c=8", 9}},
         "HTTP/1.1 200 OK"},
        {"five misses", {{"/estado?c=1", 1}, {"/estado?c=2", 2}, {"/estado?c=3", 3}, {"/estado?c=4", 4},
                         {"/cmd?c=5", 5}}, "HTTP/1.1 429 Too Many Requests"},
    };
    for (const Case& c : cases) {
        RemoteHub hub;
        uint64_t last = 0;
        for (const auto& [target, when] : c.before) {
            Get(hub, target, "10.0.0.5", when);
            last = when;
        }
        EXPECT_EQ(Get(hub, "/estado?c=123456", "10.0.0.5", last + 1).statusLine, c.last) << c.what;
    }
}

TEST(PairingGuard, ManyAddressesStayBounded) {
    PairingGuard guard(PairingBudget{5, 1000000, 1000, 60000});
    for (int i = 0; i < 2000; ++i) guard.RecordFailure("a" + std::to_string(i), static_cast<uint64_t>(i) * 10);
    // Old entries made room: the newest address is still counted.
    for (int i = 0; i < 5; ++i) guard.RecordFailure("new", 30000);
    EXPECT_TRUE(guard.Locked("new", 30001));
    EXPECT_FALSE(guard.Locked("other", 30001));
}

TEST(PairingCode, ComparedAsWholeTexts) {
    struct Case {
        std::string given, expected;
        bool match;
    };
    const Case cases[] = {
        {"123456", "123456", true}, {"12345", "123456", false},  {"1234567", "123456", false},
        {"123455", "123456", false}, {"", "", false},            {"123456", "", false},
        {"", "123456", false},       {"023456", "123456", false}, {std::string("12345\0", 6), "123456", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CodesMatch(c.given, c.expected), c.match) << c.given << " / " << c.expected;
}

TEST(PairingCode, FileKeptForThirtyMinutes) {
    const int64_t minute = 600000000;
    const int64_t now = 133000000000000000;
    struct Case {
        const char* what;
        bool readable;
        std::string content;
        int64_t written;
        std::string code;
    };
    const Case cases[] = {
        {"just written", true, "482913", now, "482913"},
        {"29 minutes 59 seconds old", true, "482913", now - 30 * minute + 10000000, "482913"},
        {"30 minutes old", true, "482913", now - 30 * minute, ""},
        {"a day old", true, "482913", now - 1440 * minute, ""},
        {"written two minutes ahead of the clock", true, "482913", now + 2 * minute, ""},
        {"with a line end", true, "482913\r\nrest", now, "482913"},
        {"five characters", true, "48291", now, ""},
        {"seven characters", true, "4829135", now, ""},
        {"not digits", true, "48a913", now, ""},
        {"empty", true, "", now, ""},
        {"unreadable", false, "482913", now, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ReusablePairingCode(c.readable, c.content, now, c.written), c.code) << c.what;
}

TEST(PairingCode, RandomWordsMapUniformlyToSixDigits) {
    const uint64_t limit = (uint64_t{1} << 32) - (uint64_t{1} << 32) % 900000;
    struct Case {
        uint64_t word;
        bool taken;
        std::string code;
    };
    const Case cases[] = {
        {0, true, "100000"},         {899999, true, "999999"}, {900000, true, "100000"},
        {limit - 1, true, "999999"}, {limit, false, ""},      {0xFFFFFFFFu, false, ""},
    };
    for (const Case& c : cases) {
        std::string code;
        EXPECT_EQ(PairingCodeFromRandom(static_cast<uint32_t>(c.word), code), c.taken) << c.word;
        if (c.taken) {
            EXPECT_EQ(code, c.code) << c.word;
        }
    }
}

TEST(RemoteAddresses, UrlAndUsableAddresses) {
    EXPECT_EQ(FormatRemoteUrl("192.168.0.10", 7423, "123456"), "http://192.168.0.10:7423/#code=123456");
    EXPECT_EQ(FormatRemoteUrl(std::string(200, '9'), 7423, "123456").size(), 127u);
    EXPECT_FALSE(IsUsableLanAddress(""));
    EXPECT_FALSE(IsUsableLanAddress("169.254.10.3"));
    EXPECT_TRUE(IsUsableLanAddress("10.169.254.1"));
    EXPECT_TRUE(IsUsableLanAddress("192.168.1.20"));
    EXPECT_TRUE(SeenWithin(1000, 5999, 5000));
    EXPECT_FALSE(SeenWithin(1000, 6000, 5000));
    EXPECT_FALSE(SeenWithin(0, 10, 5000));
}

// A list longer than the first buffer (many virtual adapters) is fetched
// again with the size the system asks for; the retries stay bounded.
TEST(RemoteAddresses, AdapterListBufferGrowsToTheSizeAsked) {
    struct Case {
        const char* what;
        std::vector<uint32_t> needs;  // what the list needs at each call
        bool filled;
        int calls;
    };
    const Case cases[] = {
        {"fits at once", {9000}, true, 1},
        {"needs more once", {40000, 40000}, true, 2},
        {"grows between the calls", {20000, 30000, 30000}, true, 3},
        {"keeps growing", {20000, 30000, 40000, 50000, 60000}, false, kAdapterListAttempts},
        {"asks for more than is sane", {kAdapterListMaxBytes + 1}, false, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> given;
        int calls = 0;
        std::vector<unsigned char> buffer;
        const bool filled = FillAdapterList(
            [&](unsigned char* data, uint32_t& size) {
                const uint32_t need = c.needs[std::min(static_cast<size_t>(calls), c.needs.size() - 1)];
                ++calls;
                given.push_back(size);
                if (size < need) {
                    size = need;
                    return kStatusBufferOverflow;
                }
                data[0] = 42;
                return kStatusOk;
            },
            buffer);
        EXPECT_EQ(filled, c.filled) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(given.front(), kAdapterListFirstBytes) << c.what;
        if (filled) {
            EXPECT_EQ(buffer.size(), given.back()) << c.what;
            EXPECT_EQ(buffer[0], 42) << c.what;
        } else {
            EXPECT_TRUE(buffer.empty()) << c.what;
        }
    }
    // Another failure is not retried.
    int calls = 0;
    std::vector<unsigned char> buffer;
    EXPECT_FALSE(FillAdapterList([&](unsigned char*, uint32_t&) { return ++calls, 232u; }, buffer));
    EXPECT_EQ(calls, 1);
}

// The default port is a choice, tested here without binding it; the
// Windows tests give every server a free port of its own.
TEST(RemoteAddresses, PortOfAStart) {
    const std::pair<int, int> cases[] = {{0, 7423}, {-5, 7423}, {7423, 7423}, {50123, 50123}, {65535, 65535},
                                         {65536, 7423}};
    for (const auto& [asked, port] : cases) EXPECT_EQ(RemotePortFor(asked), port) << asked;
    const struct {
        const char* text;
        int port;
    } settings[] = {{nullptr, 7423}, {"", 7423}, {"8123", 8123}, {"1", 1}, {"65535", 65535}, {"0", 7423},
                    {"65536", 7423}, {"99999999999", 7423}, {"80a", 7423}, {"-5", 7423}, {" 81", 7423}};
    for (const auto& c : settings)
        EXPECT_EQ(RemotePortSetting(c.text, kRemoteDefaultPort), c.port) << (c.text ? c.text : "(none)");
}

// A connection's deadlines: a silent one is dropped early only while the
// slots are crowded (else it gets as long as a begun request, for a phone
// whose first segment was lost), and a replied one waits only briefly for
// the peer.
TEST(RemoteConnection, Deadlines) {
    struct Case {
        bool replied, anyBytes, crowded;
        uint64_t age;
        ConnectionDue due;
    };
    const Case cases[] = {
        {false, false, true, 0, ConnectionDue::Wait},
        {false, false, true, kFirstByteDeadlineMs - 1, ConnectionDue::Wait},
        {false, false, true, kFirstByteDeadlineMs, ConnectionDue::Drop},
        {false, false, false, kFirstByteDeadlineMs, ConnectionDue::Wait},
        {false, false, false, 1000, ConnectionDue::Wait},
        {false, false, false, kConnectionDeadlineMs - 1, ConnectionDue::Wait},
        {false, false, false, kConnectionDeadlineMs, ConnectionDue::Drop},
        {false, true, true, kFirstByteDeadlineMs, ConnectionDue::Wait},
        {false, true, false, kConnectionDeadlineMs - 1, ConnectionDue::Wait},
        {false, true, true, kConnectionDeadlineMs, ConnectionDue::TimedOut},
        {true, true, false, kReplyCloseMs - 1, ConnectionDue::Wait},
        {true, false, true, kReplyCloseMs, ConnectionDue::Close},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectionDeadline(c.replied, c.anyBytes, c.age, c.crowded), c.due)
            << c.replied << c.anyBytes << c.crowded << " " << c.age;
    EXPECT_LE(kFirstByteDeadlineMs * 4, kConnectionDeadlineMs);
}

// Open connections written as "address:flags" with the flags k (known), r
// (replied), b (bytes sent), s (silent); accepted one millisecond apart.
std::vector<ConnectionSlot> Slots(const std::vector<std::pair<std::string, int>>& groups) {
    std::vector<ConnectionSlot> open;
    for (const auto& [spec, count] : groups) {
        const size_t colon = spec.find(':');
        const std::string flags = spec.substr(colon + 1);
        for (int i = 0; i < count; ++i) {
            ConnectionSlot c;
            c.client = spec.substr(0, colon);
            c.known = flags.find('k') != std::string::npos;
            c.replied = flags.find('r') != std::string::npos;
            c.anyBytes = flags.find('b') != std::string::npos;
            c.acceptedMs = open.size();
            open.push_back(c);
        }
    }
    return open;
}

// Twelve strangers of four one-byte connections each fill the watcher.
std::vector<std::pair<std::string, int>> StrangersFilling(int addresses, const char* flags = "b") {
    std::vector<std::pair<std::string, int>> g;
    for (int i = 0; i < addresses; ++i) g.push_back({"10.0.1." + std::to_string(i) + ":" + flags, 4});
    return g;
}

TEST(RemoteConnection, SlotChoices) {
    const auto with = [](std::vector<std::pair<std::string, int>> g, std::vector<std::pair<std::string, int>> more) {
        g.insert(g.end(), more.begin(), more.end());
        return g;
    };
    struct Case {
        const char* what;
        std::vector<ConnectionSlot> open;
        std::string newcomer;
        bool known;
        bool admit;
        long evict;  // -1: nothing closed
    };
    const Case cases[] = {
        {"room left", Slots({{"10.0.0.2:kb", 1}}), "10.0.9.9", false, true, -1},
        {"an address at its share closes its own oldest silent one",
         Slots({{"10.0.9.9:b", 2}, {"10.0.9.9:s", 2}}), "10.0.9.9", false, true, 2},
        {"an address at its share of begun requests closes its own oldest",
         Slots({{"10.0.0.3:b", 1}, {"10.0.9.9:b", 4}}), "10.0.9.9", false, true, 1},
        {"replied connections do not count against the share",
         Slots({{"10.0.9.9:rb", 6}, {"10.0.9.9:b", 3}}), "10.0.9.9", false, true, -1},
        {"full of begun requests: the oldest of the address holding the most",
         Slots(with(StrangersFilling(11), {{"10.0.2.1:b", 2}, {"10.0.2.2:b", 2}})), "10.0.9.9", false, true, 0},
        {"full: a replied connection goes first",
         Slots(with(StrangersFilling(11), {{"10.0.2.1:s", 3}, {"10.0.2.2:rb", 1}})), "10.0.9.9", false, true, 47},
        {"full: then the oldest silent one",
         Slots(with(StrangersFilling(11), {{"10.0.2.1:s", 3}, {"10.0.2.2:b", 1}})), "10.0.9.9", false, true, 44},
        {"a stranger never closes a known address's connection",
         Slots(with({{"10.0.0.2:kr", 32}, {"10.0.0.2:ks", 2}, {"10.0.0.2:kb", 2}}, StrangersFilling(3))), "10.0.9.9",
         false, true, 36},
        {"a stranger is refused when only known addresses hold slots",
         Slots({{"10.0.0.2:krb", 40}, {"10.0.0.2:kb", 4}, {"10.0.0.3:kb", 4}}), "10.0.9.9", false, false, -1},
        {"the phone takes a stranger's slot, not a known one's",
         Slots(with({{"10.0.0.3:kr", 1}}, with(StrangersFilling(11), {{"10.0.2.1:b", 3}}))), "10.0.0.2", true, true,
         1},
        {"the phone among known addresses only: their oldest replied one",
         Slots({{"10.0.0.3:kb", 4}, {"10.0.0.4:krb", 40}, {"10.0.0.5:kb", 4}}), "10.0.0.2", true, true, 4},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.open.size(), kMaxConnections) << c.what;
        const SlotChoice choice = ChooseSlot(c.open, c.newcomer, c.known);
        EXPECT_EQ(choice.admit, c.admit) << c.what;
        EXPECT_EQ(choice.evict == SIZE_MAX ? -1L : static_cast<long>(choice.evict), c.evict) << c.what;
    }
}

// A stranger's stream of connections from more addresses than the slots
// hold shares of, against a phone whose connection has not sent its request
// yet: the phone keeps it, and no address holds more than its share.
TEST(RemoteConnection, StrangersStreamLeavesThePhone) {
    std::vector<ConnectionSlot> open = Slots({{"10.0.0.2:ks", 1}});
    for (uint64_t i = 0; i < 5000; ++i) {
        const std::string stranger = "10.0.1." + std::to_string(i % 16);
        const SlotChoice choice = ChooseSlot(open, stranger, false);
        if (!choice.admit) continue;
        if (choice.evict != SIZE_MAX) open.erase(open.begin() + static_cast<std::ptrdiff_t>(choice.evict));
        ConnectionSlot c;
        c.client = stranger;
        c.anyBytes = i % 3 != 0;
        c.acceptedMs = 1000 + i;
        open.push_back(c);
        ASSERT_LE(open.size(), kMaxConnections);
        ASSERT_EQ(std::count_if(open.begin(), open.end(), [](const ConnectionSlot& s) { return s.client == "10.0.0.2"; }),
                  1)
            << "the phone's connection was closed at newcomer " << i;
        std::map<std::string, size_t> held;
        for (const ConnectionSlot& s : open) ASSERT_LE(++held[s.client], kSlotsPerAddress) << s.client;
    }
}

// The dialog's frames at 60 a second: the adapters are listed when it opens
// and every few seconds, never in every frame nor while a listing runs.
TEST(AdapterListSchedule, OnOpenThenEveryFewSeconds) {
    struct Frame {
        uint64_t at;
        bool listing;  // a listing still under way
        bool due;
    };
    const Frame frames[] = {
        {5000, false, true},     // opened
        {5016, false, false},    {5900, false, false}, {6800, false, false}, {7700, false, false}, {7999, false, false},
        {8000, true, false},     // due, but the last one has not ended
        {8016, false, true},     {8033, false, false},
        {9000, false, false},    // closed after this frame
        {9800, false, false},    // open again within the gap: the same opening
        {11500, false, true},    // closed for longer than the gap, opened again: listed at once
        {11516, false, false},
    };
    AdapterListSchedule schedule;
    for (const Frame& f : frames) EXPECT_EQ(AdapterListDue(schedule, f.at, f.listing), f.due) << f.at;
    int listed = 0;
    AdapterListSchedule open;
    for (uint64_t t = 1; t <= 60000; t += 16) listed += AdapterListDue(open, t, false) ? 1 : 0;
    EXPECT_EQ(listed, static_cast<int>(60000 / kAdapterListRefreshMs));
}

TEST(RemoteBuildStamp, CompilerDateAndTime) {
    EXPECT_TRUE(std::regex_match(RemoteBuildStamp(),
                                 std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << RemoteBuildStamp();
}

}  // namespace
