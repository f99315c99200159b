// The phone server on its real socket, driven by the host's curl on
// 127.0.0.1:7423 and by raw Winsock peers of the test for what curl cannot do
// (stay silent, split a body). Every request is bounded in time.
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/http_request.h"
#include "remote/server_win.h"
#include "settings/paths.h"
#include "tests/support/curl_win.h"

namespace {

constexpr u_short kPort = 7423;

using testcurl::CurlResult;
using testcurl::HostCurl;
using testcurl::ReadText;

std::string Url(const std::string& target) { return "'http://127.0.0.1:7423" + target + "'"; }

SOCKET Connect() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(kPort);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Everything the server sends until it closes, at most ms.
std::string ReadUntilClosed(SOCKET s, DWORD ms) {
    const DWORD timeout = ms;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string out;
    char buf[4096];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
}

class RemoteServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        DeleteFileW(AppDataPath(L"remote-code.txt").c_str());
    }
    static void TearDownTestSuite() { WSACleanup(); }
    void SetUp() override {
        ASSERT_NE(GetFileAttributesW(L"Z:\\usr\\bin\\curl"), INVALID_FILE_ATTRIBUTES)
            << "the host's curl is missing (tools/setup installs it)";
    }
    // Each test starts the server afresh (a start keeps the code of the file
    // but forgets the wrong codes).
    void TearDown() override { StopRemoteServer(); }

    // Starts the server and waits until it accepts, at most 5 s.
    void StartAndWait() {
        StartRemoteServer(kPort);
        ASSERT_TRUE(IsRemoteRunning());
        WaitListening();
    }
    static void WaitListening() {
        for (ULONGLONG end = GetTickCount64() + 5000; GetTickCount64() < end; Sleep(50)) {
            SOCKET s = Connect();
            if (s == INVALID_SOCKET) continue;
            closesocket(s);  // an empty connection: the server closes it without a reply
            return;
        }
        FAIL() << "nothing accepts on 127.0.0.1:7423 (is the port taken by another program?)";
    }

    HostCurl curl;
};

TEST_F(RemoteServer, PagesCodesAndCommandsFromCurl) {
    StartAndWait();
    const std::string code = GetPairingCode();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(ReadText(AppDataPath(L"remote-code.txt")), code);
    // The machine's own addresses, without loopback and link-local ones;
    // the first of them goes into the address the phone opens.
    const std::vector<std::string> lan = ListLanIPv4();
    for (const std::string& a : lan) {
        EXPECT_TRUE(IsUsableLanAddress(a)) << a;
        EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    }
    EXPECT_EQ(GetRemoteUrl(), FormatRemoteUrl(lan.empty() ? "127.0.0.1" : lan.front(), 7423, code));

    const CurlResult page = curl.Run("page", Url("/"));
    ASSERT_TRUE(page.finished);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(std::string("pagina de ") + RemoteBuildStamp()), std::string::npos) << page.body;

    const std::string wrong = code == "111111" ? "222222" : "111111";
    const CurlResult refused = curl.Run("wrong", Url("/estado?c=" + wrong));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "codigo");
    EXPECT_FALSE(PhoneSeenRecently());
    const CurlResult state = curl.Run("right", Url("/estado?t=1&c=" + code));
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(state.body, "{}");
    EXPECT_TRUE(PhoneSeenRecently());

    const std::string post = "-X POST -H 'Content-Type: application/json' --data ";
    const CurlResult queued =
        curl.Run("cmd", post + "'{\"acao\":\"mover\",\"grosso\":false,\"x\":0,\"y\":1}' " + Url("/cmd?c=" + code));
    EXPECT_EQ(queued.status, 200);
    EXPECT_EQ(queued.body, "{\"ok\":1}");
    const CurlResult nameless = curl.Run("noname", post + "'{\"i\":3}' " + Url("/cmd?c=" + code));
    EXPECT_EQ(nameless.status, 400);

    std::vector<RemoteCommand> ran;
    SetRemoteHandlers([&](const RemoteCommand& c) { ran.push_back(c); }, [] { return std::string("{\"pontos\":4}"); });
    DrainRemoteCommands();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].name, "mover");
    EXPECT_EQ(ran[0].y, 1.0f);
    EXPECT_FALSE(ran[0].coarse);
    SetRemoteHandlers(nullptr, nullptr);
    EXPECT_EQ(curl.Run("state", Url("/estado?c=" + code)).body, "{\"pontos\":4}");
}

// A peer that connects and says nothing, and one that stops half-way, hold
// the next peer for no longer than the deadline; a body sent after a pause is
// read to its length.
TEST_F(RemoteServer, SlowPeersAndSplitBodies) {
    StartAndWait();
    const std::string code = GetPairingCode();

    SOCKET silent = Connect();
    ASSERT_NE(silent, INVALID_SOCKET);
    Sleep(100);  // accepted before curl's connection
    const ULONGLONG start = GetTickCount64();
    curl.Start("after-silent", Url("/sw.js"));
    EXPECT_EQ(ReadUntilClosed(silent, 4000), "");  // closed without a reply
    EXPECT_LT(GetTickCount64() - start, 3000u);
    closesocket(silent);
    const CurlResult next = curl.Wait("after-silent");
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.status, 200);
    EXPECT_LT(next.seconds, 3.5);

    SOCKET half = Connect();
    ASSERT_NE(half, INVALID_SOCKET);
    const std::string partial = "GET /estado?c=" + code + " HTTP/1.1\r\nHost: pc\r\n";
    send(half, partial.data(), static_cast<int>(partial.size()), 0);
    const std::string late = ReadUntilClosed(half, 4000);
    closesocket(half);
    EXPECT_EQ(late.substr(0, late.find("\r\n")), "HTTP/1.1 408 Request Timeout");

    SOCKET split = Connect();
    ASSERT_NE(split, INVALID_SOCKET);
    const std::string body = "{\"acao\":\"sel\",\"grosso\":false,\"i\":2}";
    const std::string header = "POST /cmd?c=" + code + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n";
    send(split, header.data(), static_cast<int>(header.size()), 0);
    Sleep(300);
    send(split, body.data(), 10, 0);
    Sleep(300);
    send(split, body.data() + 10, static_cast<int>(body.size() - 10), 0);
    const std::string reply = ReadUntilClosed(split, 4000);
    closesocket(split);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "{\"ok\":1}");

    SOCKET big = Connect();
    ASSERT_NE(big, INVALID_SOCKET);
    const std::string tooBig = "POST /cmd?c=" + code + " HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(3000, 'x');
    send(big, tooBig.data(), static_cast<int>(tooBig.size()), 0);
    const std::string refusal = ReadUntilClosed(big, 4000);
    closesocket(big);
    EXPECT_EQ(refusal.substr(0, refusal.find("\r\n")), "HTTP/1.1 413 Payload Too Large");

    std::vector<RemoteCommand> ran;
    SetRemoteHandlers([&](const RemoteCommand& c) { ran.push_back(c); }, nullptr);
    DrainRemoteCommands();
    SetRemoteHandlers(nullptr, nullptr);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].name, "sel");
    EXPECT_EQ(ran[0].index, 2);
}

// A start within 30 minutes keeps the code of the file; the restart button
// draws a new one, and the old code stops working at once.
TEST_F(RemoteServer, RestartDrawsANewCode) {
    StartAndWait();
    const std::string first = GetPairingCode();
    StopRemoteServer();
    EXPECT_FALSE(IsRemoteRunning());
    StartAndWait();
    EXPECT_EQ(GetPairingCode(), first);

    RestartRemoteServer();
    WaitListening();
    const std::string second = GetPairingCode();
    ASSERT_EQ(second.size(), 6u);
    EXPECT_NE(second, first);
    EXPECT_EQ(ReadText(AppDataPath(L"remote-code.txt")), second);
    EXPECT_EQ(curl.Run("old", Url("/estado?c=" + first)).status, 403);
    EXPECT_EQ(curl.Run("new", Url("/estado?c=" + second)).status, 200);
}

// A port still held when the server starts (another program, or connections
// closing after a restart) is taken as soon as it is free.
TEST_F(RemoteServer, PortHeldAtStartIsTakenWhenFree) {
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(kPort);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
    StartRemoteServer(kPort);
    Sleep(700);
    EXPECT_TRUE(IsRemoteRunning());
    EXPECT_EQ(Connect(), INVALID_SOCKET);
    closesocket(holder);
    WaitListening();
    EXPECT_EQ(curl.Run("freed", Url("/estado?c=" + GetPairingCode())).status, 200);
}

// Past the budget of wrong codes the address is held off with 429, the right
// code included, while the page still loads.
TEST_F(RemoteServer, WrongCodesThenTooManyRequests) {
    StartAndWait();
    const std::string code = GetPairingCode();
    const std::string wrong = code == "111111" ? "222222" : "111111";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(curl.Run("miss" + std::to_string(i), Url("/estado?c=" + wrong)).status, 403) << i;
    const CurlResult held = curl.Run("held", Url("/estado?c=" + code));
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.body, "tentativas demais");
    EXPECT_EQ(curl.Run("page-still", Url("/")).status, 200);
}

}  // namespace
