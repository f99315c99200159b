// The phone's commands over the real server: curl on a free port of 127.0.0.1
// posts them as the web app does, the main thread's drain runs them through
// the command handler, and the state the phone polls shows the change. The
// edits write the settings file, throttled. Every request is bounded in time.
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "remote/http_request.h"
#include "remote/phone_commands.h"
#include "remote/server_win.h"
#include "remote/state_document.h"
#include "settings/paths.h"
#include "tests/support/curl_win.h"
#include "tests/support/net_win.h"

namespace {

using nlohmann::json;
using testcurl::CurlResult;
using testcurl::HostCurl;
using testcurl::ReadText;

// The suite's own port (a free one), so that a copy of the program running
// on this machine, which holds 7423, cannot answer in place of the server.
u_short g_port = 0;

std::string Url(const std::string& target) {
    return "'http://127.0.0.1:" + std::to_string(g_port) + target + "'";
}

bool Accepts() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(g_port);
    const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);  // an empty connection: the server closes it without a reply
    return ok;
}

class RemotePhone : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        g_port = testnet::FreeTcpPort();
    }
    static void TearDownTestSuite() { WSACleanup(); }

    void SetUp() override {
        ASSERT_NE(GetFileAttributesW(L"Z:\\usr\\bin\\curl"), INVALID_FILE_ATTRIBUTES)
            << "the host's curl is missing (tools/setup installs it)";
        // Two screens, one channel projecting on the second.
        g_app = AppState{};
        g_app.monitors = {{0, "1", 0, 0, 1920, 1080, ""}, {1, "2", 1920, 0, 3840, 1080, ""}};
        Channel ch = NewChannel();
        ch.outputMonitor = 1;
        ch.outputReady = true;
        g_app.channels = {ch};
        ResetEditState();
        ResetRemoteSelection();
        DeleteFileW(AppDataPath(L"config.json").c_str());
        InstallRemoteHandlers();
        StartRemoteServer(g_port);
        ASSERT_TRUE(IsRemoteRunning());
        bool up = false;
        for (ULONGLONG end = GetTickCount64() + 5000; !up && GetTickCount64() < end; Sleep(50)) up = Accepts();
        ASSERT_TRUE(up) << "nothing accepts on 127.0.0.1:" << g_port;
        code_ = GetPairingCode();
    }
    void TearDown() override {
        StopRemoteServer();
        SetRemoteHandlers(nullptr, nullptr);
        g_app = AppState{};
        ResetRemoteSelection();
    }

    // The web app's post: the command name, the coarse flag, then its fields.
    int Post(const std::string& tag, const std::string& body) {
        const CurlResult r = curl_.Run(tag, "-X POST -H 'Content-Type: application/json' --data '" + body + "' " +
                                                Url("/cmd?c=" + code_));
        EXPECT_TRUE(r.finished) << tag;
        return r.status;
    }
    json Poll(const std::string& tag) {
        const CurlResult r = curl_.Run(tag, Url("/estado?c=" + code_ + "&t=1"));
        EXPECT_EQ(r.status, 200) << tag;
        return json::parse(r.body, nullptr, false);
    }

    HostCurl curl_;
    std::string code_;
};

TEST_F(RemotePhone, CommandsFromCurlMoveThePointAndTheNextPollShowsIt) {
    EXPECT_EQ(Post("sel", R"({"acao":"sel","grosso":false,"i":2})"), 200);
    EXPECT_EQ(Post("fine", R"({"acao":"mover","grosso":false,"x":1,"y":0})"), 200);
    EXPECT_EQ(Post("coarse", R"({"acao":"mover","grosso":true,"x":0,"y":1})"), 200);
    EXPECT_EQ(Post("curve", R"({"acao":"curva","grosso":false,"v":0.5})"), 200);
    // Numbers that are not finite are refused at the door.
    EXPECT_EQ(Post("nan", R"({"acao":"pos","grosso":false,"x":nan,"y":0})"), 400);
    EXPECT_EQ(Post("inf", R"({"acao":"curva","grosso":false,"v":-inf})"), 400);
    // So are numbers past their field's range, rather than read as 0.
    EXPECT_EQ(Post("pastfloat", R"({"acao":"pos","grosso":false,"x":1e39,"y":0.1})"), 400);
    EXPECT_EQ(Post("pastint32", R"({"acao":"sel","grosso":false,"i":4294967297})"), 400);
    // Nothing runs before the main thread's drain.
    EXPECT_EQ(g_app.channels[0].corners[2].c, 0.0f);
    DrainRemoteCommands();

    const MapPoint& p = g_app.channels[0].corners[2];
    EXPECT_FLOAT_EQ(p.x, 1.0f + kRemoteFineStep);
    EXPECT_FLOAT_EQ(p.y, -1.0f + kRemoteCoarseStep);
    EXPECT_EQ(p.c, 0.5f);
    EXPECT_TRUE(g_app.editMode);
    const json s = Poll("state");
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["alvos"], json::parse(R"(["Channel 1"])"));
    EXPECT_EQ(s["ponto"], 2);
    EXPECT_NEAR(s["x"].get<double>(), 1.002, 1e-5);
    EXPECT_NEAR(s["y"].get<double>(), -0.99, 1e-5);
    EXPECT_EQ(s["curva"], 0.5);
    EXPECT_EQ(s["undo"], true);
    EXPECT_EQ(s["gradil"], false);

    // The edits are written as a held panel control's are: the first at
    // once, what follows within 250 ms by the loop's flush once they passed.
    EXPECT_NE(GetFileAttributesW(AppDataPath(L"config.json").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(RemoteSavePending());
    Sleep(300);
    FlushRemoteSave();
    EXPECT_FALSE(RemoteSavePending());
    EXPECT_EQ(Post("grid", R"({"acao":"gradil","grosso":false})"), 200);
    // A huge one is kept within the drag editor's range.
    EXPECT_EQ(Post("huge", R"({"acao":"pos","grosso":false,"x":1e38,"y":-0.25})"), 200);
    DrainRemoteCommands();
    Sleep(300);
    FlushRemoteSave();
    EXPECT_EQ(p.x, 2.0f);
    const json saved = json::parse(ReadText(AppDataPath(L"config.json")), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["channels"][0]["showGrid"], true);
    EXPECT_NEAR(saved["channels"][0]["corners"][2]["c"].get<double>(), 0.5, 1e-6);
    EXPECT_EQ(Poll("grid-state")["gradil"], true);

    // Undo returns the point to where the last position command found it and
    // writes the file.
    EXPECT_EQ(Post("undo", R"({"acao":"undo","grosso":false})"), 200);
    DrainRemoteCommands();
    Sleep(300);
    FlushRemoteSave();
    // The swap exchanged the lists themselves: read the point again.
    EXPECT_FLOAT_EQ(g_app.channels[0].corners[2].x, 1.0f + kRemoteFineStep);
    const json undone = json::parse(ReadText(AppDataPath(L"config.json")), nullptr, false);
    ASSERT_TRUE(undone.is_object());
    EXPECT_NEAR(undone["channels"][0]["corners"][2]["x"].get<double>(), 1.002, 1e-5);
    EXPECT_NEAR(Poll("undone")["x"].get<double>(), 1.002, 1e-5);
}

// A decimal comma in the C runtime's locale does not reach the document.
TEST_F(RemotePhone, StateNumbersIgnoreTheLocale) {
    const char* set = std::setlocale(LC_ALL, "German_Germany.1252");
    if (!set) set = std::setlocale(LC_ALL, "de-DE");
    if (!set) GTEST_SKIP() << "no German locale in this C runtime";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");  // the locale took effect
    EXPECT_EQ(Post("pos", R"({"acao":"pos","grosso":false,"x":0.25,"y":-0.5})"), 200);
    DrainRemoteCommands();
    std::setlocale(LC_ALL, "C");
    const CurlResult r = curl_.Run("state", Url("/estado?c=" + code_));
    EXPECT_NE(r.body.find("\"x\":0.25000,\"y\":-0.50000,\"curva\":0.00000"), std::string::npos) << r.body;
}

}  // namespace
