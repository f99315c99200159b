// The phone server on its real socket, on a free port of 127.0.0.1, driven by
// the host's curl and by raw Winsock peers of the test for what curl cannot
// do (stay silent, split a body, come from another address). Every request
// is bounded in time.
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_win.h"
#include "remote/http_request.h"
#include "remote/server_win.h"
#include "settings/paths.h"
#include "tests/support/curl_win.h"
#include "tests/support/net_win.h"

namespace {

// The suite's own port (a free one), so that a copy of the program running
// on this machine, which holds 7423, cannot answer in place of the server.
u_short g_port = 0;

using testcurl::CurlResult;
using testcurl::HostCurl;
using testcurl::ReadText;

std::string Url(const std::string& target) {
    return "'http://127.0.0.1:" + std::to_string(g_port) + target + "'";
}

// A connection to the server; from a given loopback address (127.0.0.x) so
// that the server tells the peers apart, as it does a phone and a stranger.
SOCKET Connect(const char* from = nullptr) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(from);
        if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(g_port);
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

// The status line of one GET from the given address, "" when none came.
std::string StatusFrom(const char* from, const std::string& target) {
    SOCKET s = Connect(from);
    if (s == INVALID_SOCKET) return "(no connection from " + std::string(from) + ")";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: pc\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    const std::string reply = ReadUntilClosed(s, 4000);
    closesocket(s);
    return reply.substr(0, reply.find("\r\n"));
}

// One GET from the given address: its status line and the milliseconds until
// the status line came (the server then waits for us to close).
struct TimedStatus {
    std::string status;
    ULONGLONG ms = 0;
};
TimedStatus TimedGet(const char* from, const std::string& target, DWORD ms) {
    const ULONGLONG start = GetTickCount64();
    SOCKET s = Connect(from);
    if (s == INVALID_SOCKET) return {"(no connection)", GetTickCount64() - start};
    const DWORD timeout = ms;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: pc\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string reply;
    char buf[4096];
    for (int n; reply.find("\r\n") == std::string::npos && (n = recv(s, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    const ULONGLONG took = GetTickCount64() - start;
    closesocket(s);
    return {reply.substr(0, reply.find("\r\n")), took};
}

class RemoteServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        g_port = testnet::FreeTcpPort();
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
        StartRemoteServer(g_port);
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
        FAIL() << "nothing accepts on 127.0.0.1:" << g_port;
    }

    // After a restart the old run may still accept for up to 300 ms: waits
    // until the new run answers its own code, at most 5 s.
    void WaitServing(const std::string& code) {
        for (ULONGLONG end = GetTickCount64() + 5000; GetTickCount64() < end; Sleep(50))
            if (curl.Run("serving", Url("/estado?c=" + code)).status == 200) return;
        FAIL() << "the restarted server does not answer its code";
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
    EXPECT_EQ(GetRemoteUrl(), FormatRemoteUrl(lan.empty() ? "127.0.0.1" : lan.front(), g_port, code));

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

    // Idle sockets (a scanner, a browser's spare connections) and peers
    // that keep their connection after the reply: the phone's poll is
    // answered at once all the same, and the silent ones are dropped in time.
    std::vector<SOCKET> idle;
    for (int i = 0; i < 6; ++i) idle.push_back(Connect());
    const std::string poll = "GET /estado?c=" + code + " HTTP/1.1\r\nHost: pc\r\n\r\n";
    for (int i = 0; i < 4; ++i) {
        SOCKET s = Connect();
        send(s, poll.data(), static_cast<int>(poll.size()), 0);
        idle.push_back(s);  // never read, never closed
    }
    Sleep(100);  // all accepted before curl's connection
    const ULONGLONG start = GetTickCount64();
    const CurlResult next = curl.Run("after-idle", Url("/estado?c=" + code));
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.status, 200);
    EXPECT_LT(next.seconds, 1.0) << "idle connections held the phone's poll";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadUntilClosed(idle[static_cast<size_t>(i)], 4000), "") << i;
    // Ten connections do not crowd the server: the silent ones get the
    // whole request's time, and no more.
    EXPECT_LT(GetTickCount64() - start, kConnectionDeadlineMs + 500) << "silent connections were held too long";
    for (SOCKET s : idle) closesocket(s);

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
    const std::string second = GetPairingCode();
    ASSERT_EQ(second.size(), 6u);
    WaitServing(second);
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
    a.sin_port = htons(g_port);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
    StartRemoteServer(g_port);
    Sleep(700);
    EXPECT_TRUE(IsRemoteRunning());
    EXPECT_EQ(Connect(), INVALID_SOCKET);
    closesocket(holder);
    WaitListening();
    EXPECT_EQ(curl.Run("freed", Url("/estado?c=" + GetPairingCode())).status, 200);
}

// Strangers on other addresses spend the total budget of wrong codes: every
// address that guessed is held off with 429 then, the right code included,
// but the phone that gave the right code in this run still gets through, and
// so does one that asks with it first.
TEST_F(RemoteServer, StrangersWrongCodesLeaveThePairedPhone) {
    StartAndWait();
    const std::string code = GetPairingCode();
    const std::string wrong = code == "111111" ? "222222" : "111111";
    ASSERT_EQ(StatusFrom("127.0.0.1", "/estado?c=" + code), "HTTP/1.1 200 OK");
    // Four misses from each of five addresses: none is held on its own.
    for (int i = 0; i < 20; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i / 4);
        EXPECT_EQ(StatusFrom(from.c_str(), "/estado?c=" + wrong), "HTTP/1.1 403 Forbidden") << from;
    }
    EXPECT_EQ(StatusFrom("127.0.0.2", "/estado?c=" + code), "HTTP/1.1 429 Too Many Requests");
    // A new address has its one first try: a stranger's wrong code, then it
    // is held; a phone scanning the code for the first time gets in.
    EXPECT_EQ(StatusFrom("127.0.0.9", "/estado?c=" + wrong), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(StatusFrom("127.0.0.9", "/estado?c=" + code), "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(StatusFrom("127.0.0.10", "/estado?c=" + code), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusFrom("127.0.0.1", "/estado?c=" + code), "HTTP/1.1 200 OK");
    const CurlResult phone = curl.Run("phone", Url("/estado?c=" + code));
    EXPECT_EQ(phone.status, 200);
}

// A firewall command that takes seconds runs beside the server: the start
// and the restart return at once (the frame loop calls them), the server
// answers meanwhile, and the stop does not wait for the command either.
TEST_F(RemoteServer, SlowFirewallCommandHoldsNobody) {
    const std::wstring folder = FolderOf(ModulePath());
    DeleteFileW((folder + L"\\netsh_standin.txt").c_str());
    SetNetshProgram(folder + L"\\netsh_standin.exe");
    ULONGLONG t = GetTickCount64();
    StartRemoteServer(g_port);
    EXPECT_LT(GetTickCount64() - t, 300u) << "the start waited for the firewall command";
    WaitListening();
    EXPECT_EQ(curl.Run("meanwhile", Url("/estado?c=" + GetPairingCode())).status, 200);
    t = GetTickCount64();
    RestartRemoteServer();
    EXPECT_LT(GetTickCount64() - t, 300u) << "the restart waited for the firewall command or the old thread";
    WaitServing(GetPairingCode());
    t = GetTickCount64();
    StopRemoteServer();
    EXPECT_LT(GetTickCount64() - t, 1500u) << "the stop waited for the firewall command";
    SetNetshProgram(L"");
    std::string asked;
    for (ULONGLONG end = GetTickCount64() + 5000; asked.empty() && GetTickCount64() < end; Sleep(100))
        asked = ReadText(folder + L"\\netsh_standin.txt");
    std::string narrow;
    for (size_t i = 0; i < asked.size(); i += 2) narrow += asked[i];  // UTF-16 of ASCII
    EXPECT_NE(narrow.find("advfirewall firewall show rule name=\"Ostrel Remote\" dir=in"), std::string::npos)
        << narrow;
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

namespace {

// Strangers on sixteen addresses keep 64 connections open at all times, one
// in four silent and the others after one byte, each replaced by a new one
// every few milliseconds, while the phone that gave the code polls: every
// poll is answered within a second. Then a late request on a quiet server
// (a phone's first segment lost and sent again) and the old code right
// after the disconnect button.
TEST_F(RemoteServer, StrangersConnectionsLeaveThePhone) {
    StartAndWait();
    const std::string code = GetPairingCode();
    ASSERT_EQ(StatusFrom("127.0.0.1", "/estado?c=" + code), "HTTP/1.1 200 OK");

    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread stranger([&] {
        std::vector<SOCKET> ring(64, INVALID_SOCKET);
        for (size_t i = 0; !stop; i = (i + 1) % ring.size()) {
            if (ring[i] != INVALID_SOCKET) closesocket(ring[i]);
            const std::string from = "127.0.0." + std::to_string(2 + i % 16);
            ring[i] = Connect(from.c_str());
            if (ring[i] != INVALID_SOCKET && i % 4 != 0) send(ring[i], "G", 1, 0);
            if (ring[i] != INVALID_SOCKET) ++opened;
            Sleep(5);
        }
        for (SOCKET s : ring)
            if (s != INVALID_SOCKET) closesocket(s);
    });
    Sleep(1000);  // the strangers fill the watcher first
    std::vector<TimedStatus> polls;
    for (ULONGLONG end = GetTickCount64() + 4000; GetTickCount64() < end; Sleep(100))
        polls.push_back(TimedGet("127.0.0.1", "/estado?c=" + code, 3000));
    stop = true;
    stranger.join();
    EXPECT_GT(opened.load(), 400) << "the strangers opened too few connections to fill the watcher";
    ASSERT_GE(polls.size(), 20u);
    for (size_t i = 0; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i].status, "HTTP/1.1 200 OK") << "poll " << i;
        EXPECT_LT(polls[i].ms, 1000u) << "poll " << i;
    }
}

TEST_F(RemoteServer, LateFirstSegmentOnAQuietServer) {
    StartAndWait();
    const std::string code = GetPairingCode();
    SOCKET late = Connect();
    ASSERT_NE(late, INVALID_SOCKET);
    Sleep(1000);
    const std::string poll = "GET /estado?c=" + code + " HTTP/1.1\r\nHost: pc\r\n\r\n";
    send(late, poll.data(), static_cast<int>(poll.size()), 0);
    const std::string reply = ReadUntilClosed(late, 3000);
    closesocket(late);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
}

// A poll begun before the disconnect button and finished right after it is
// checked against the new code: the old one is refused at once.
TEST_F(RemoteServer, OldCodeRefusedRightAfterDisconnect) {
    StartAndWait();
    const std::string old = GetPairingCode();
    for (int round = 0; round < 5; ++round) {
        const std::string before = GetPairingCode();
        SOCKET s = Connect();
        ASSERT_NE(s, INVALID_SOCKET);
        const std::string head = "GET /estado?c=" + before + " HTTP/1.1\r\nHost: pc\r\n";
        send(s, head.data(), static_cast<int>(head.size()), 0);
        Sleep(100);
        RestartRemoteServer();
        send(s, "\r\n", 2, 0);
        const std::string reply = ReadUntilClosed(s, 3000);
        closesocket(s);
        EXPECT_NE(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK") << "round " << round;
        WaitServing(GetPairingCode());
        EXPECT_EQ(StatusFrom("127.0.0.1", "/estado?c=" + before), "HTTP/1.1 403 Forbidden") << "round " << round;
    }
    EXPECT_NE(GetPairingCode(), old);
}

}  // namespace
