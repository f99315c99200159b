#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "online/telemetry.h"

namespace {

// A telemetry unit on a clock the test moves, posting into a list.
struct Rig {
    int64_t now = 1700000000;
    std::vector<std::string> bodies;
    std::vector<int> replies;  // the next statuses; 200 once they run out
    std::function<void()> duringPost;
    Telemetry telemetry{[this] { return now; }};

    Rig() {
        TelemetrySteps steps;
        steps.os = "Win 10.0.19045";
        steps.host = "SALA";
        steps.post = [this](const std::string& body) {
            bodies.push_back(body);
            if (duringPost) duringPost();
            if (replies.empty()) return 200;
            const int r = replies.front();
            replies.erase(replies.begin());
            return r;
        };
        telemetry.MarkRunning(steps);
    }

    // The event types and details of a posted batch.
    std::vector<std::string> Events(size_t body) const {
        std::vector<std::string> out;
        const nlohmann::json doc = nlohmann::json::parse(bodies.at(body));
        for (const auto& e : doc["events"])
            out.push_back(e["e"].get<std::string>() + ":" + e["d"].get<std::string>());
        return out;
    }
};

}  // namespace

TEST(TelemetryBatch, DocumentTextInOrderWithoutBlanks) {
    const std::vector<TelemetryEvent> events = {
        {1700000000, "app_start", "Win 10.0.19045"},
        {1700000060, "erro", "a \"b\" c\\d\n\x01 proje\xC3\xA7\xC3\xA3o"},
    };
    EXPECT_EQ(BuildTelemetryBatch("Win 10.0.19045", "SALA-1", events),
              "{\"ver\":\"2.0.0.0083\",\"os\":\"Win 10.0.19045\",\"host\":\"SALA-1\",\"events\":["
              "{\"t\":1700000000,\"e\":\"app_start\",\"d\":\"Win 10.0.19045\"},"
              "{\"t\":1700000060,\"e\":\"erro\",\"d\":\"a \\\"b\\\" c\\\\d\\n\\u0001 proje\xC3\xA7\xC3\xA3o\"}]}");
    EXPECT_EQ(BuildTelemetryBatch("", "", {}), "{\"ver\":\"2.0.0.0083\",\"os\":\"\",\"host\":\"\",\"events\":[]}");
    // A computer name that is not UTF-8 still gives a document the service can read.
    const std::string odd = BuildTelemetryBatch("Win", "PC\xE9", {});
    EXPECT_FALSE(nlohmann::json::parse(odd, nullptr, false).is_discarded());
}

TEST(TelemetryBatch, RepliesThatSendRetryOrDrop) {
    struct Case {
        int status;
        BatchOutcome outcome;
    };
    const Case cases[] = {
        {200, BatchOutcome::Sent},    {204, BatchOutcome::Sent},    {299, BatchOutcome::Sent},
        {0, BatchOutcome::Retry},     {302, BatchOutcome::Retry},   {500, BatchOutcome::Retry},
        {503, BatchOutcome::Retry},   {408, BatchOutcome::Retry},   {429, BatchOutcome::Retry},
        {400, BatchOutcome::Dropped}, {401, BatchOutcome::Dropped}, {404, BatchOutcome::Dropped},
        {413, BatchOutcome::Dropped}, {499, BatchOutcome::Dropped},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyBatchReply(c.status), c.outcome) << c.status;
}

TEST(TelemetryQueue, RepeatFilterAndCap) {
    Rig rig;
    rig.telemetry.LogEvent("blending", "ligado");
    rig.now += 59;
    rig.telemetry.LogEvent("blending", "ligado");  // a repeat within the minute
    rig.telemetry.LogEvent("blending", "desligado");
    rig.telemetry.LogEvent("blending", "ligado");  // not the last accepted one
    rig.now += 60;
    rig.telemetry.LogEvent("blending", "ligado");  // a minute later
    EXPECT_EQ(rig.telemetry.QueuedCount(), 4u);

    for (int i = 0; i < 250; ++i) rig.telemetry.LogEvent("n", std::to_string(i));
    const std::vector<TelemetryEvent> queued = rig.telemetry.Queued();
    ASSERT_EQ(queued.size(), 200u);
    EXPECT_EQ(queued.front().detail, "50") << "the oldest are dropped";
    EXPECT_EQ(queued.back().detail, "249");
}

TEST(TelemetrySender, HeartbeatEveryTenMinutesOnTurnsOfAMinute) {
    Rig rig;
    std::vector<int64_t> beats;
    for (int turn = 1; turn <= 25; ++turn) {
        rig.now += 60;
        const size_t before = rig.bodies.size();
        ASSERT_TRUE(rig.telemetry.Turn(true));
        if (rig.bodies.size() > before) {
            const std::vector<std::string> events = rig.Events(rig.bodies.size() - 1);
            for (const std::string& e : events)
                if (e.rfind("heartbeat:", 0) == 0) beats.push_back(turn);
        }
    }
    EXPECT_EQ(beats, (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(rig.Events(0), std::vector<std::string>{"heartbeat:10 min de sessao"});
    EXPECT_EQ(rig.Events(1), std::vector<std::string>{"heartbeat:20 min de sessao"});
    EXPECT_EQ(SessionMinutesText(0, 5000), "0 min de sessao");
    EXPECT_EQ(SessionMinutesText(100, 100 + 179), "2 min de sessao");
}

TEST(TelemetrySender, FailedBatchesComeBackRefusedOnesAreDroppedAndReportedOnce) {
    Rig rig;
    for (int i = 0; i < 120; ++i) rig.telemetry.LogEvent("n", std::to_string(i));

    rig.replies = {0};  // no reply: the batch goes back to the front in its order
    ASSERT_TRUE(rig.telemetry.Turn(true));
    ASSERT_EQ(rig.Events(0).size(), 50u);
    EXPECT_EQ(rig.telemetry.QueuedCount(), 120u);
    EXPECT_EQ(rig.telemetry.Queued().front().detail, "0");

    rig.replies = {429};
    ASSERT_TRUE(rig.telemetry.Turn(true));
    EXPECT_EQ(rig.telemetry.QueuedCount(), 120u);
    EXPECT_EQ(rig.telemetry.TakeRefusal(), 0);

    rig.replies = {400, 403};
    ASSERT_TRUE(rig.telemetry.Turn(true));
    ASSERT_TRUE(rig.telemetry.Turn(true));
    EXPECT_EQ(rig.telemetry.QueuedCount(), 20u) << "refused batches are not tried again";
    EXPECT_EQ(rig.telemetry.Queued().front().detail, "100");
    EXPECT_EQ(rig.telemetry.TakeRefusal(), 400);
    EXPECT_EQ(rig.telemetry.TakeRefusal(), 0) << "reported once";
    rig.replies = {404};
    ASSERT_TRUE(rig.telemetry.Turn(true));
    EXPECT_EQ(rig.telemetry.TakeRefusal(), 0);

    ASSERT_TRUE(rig.telemetry.Turn(true));
    EXPECT_EQ(rig.bodies.size(), 5u);
    ASSERT_TRUE(rig.telemetry.Turn(true));
    EXPECT_EQ(rig.bodies.size(), 5u) << "an empty queue posts nothing";
}

TEST(TelemetrySender, PutBackKeepsTheNewestOfTheBatchWhenTheQueueFills) {
    Rig rig;
    for (int i = 0; i < 50; ++i) rig.telemetry.LogEvent("old", std::to_string(i));
    // While the failing request runs, 180 new events arrive: only 20 of the batch fit back.
    rig.duringPost = [&rig] {
        for (int i = 0; i < 180; ++i) rig.telemetry.LogEvent("new", std::to_string(i));
    };
    rig.replies = {0};
    ASSERT_TRUE(rig.telemetry.Turn(true));
    const std::vector<TelemetryEvent> q = rig.telemetry.Queued();
    ASSERT_EQ(q.size(), 200u);
    EXPECT_EQ(q.front().type + q.front().detail, "old30");
    EXPECT_EQ(q[19].type + q[19].detail, "old49");
    EXPECT_EQ(q.back().type + q.back().detail, "new179");
}

TEST(TelemetrySender, LastTurnAfterStopSendsOnceAndEnds) {
    Rig rig;
    rig.telemetry.LogEvent("app_start", "Win");
    rig.replies = {0};
    EXPECT_FALSE(rig.telemetry.Turn(false));
    EXPECT_EQ(rig.bodies.size(), 1u);
    EXPECT_EQ(rig.telemetry.QueuedCount(), 0u) << "the last batch is not kept when it fails";
    // No heartbeat is queued on the way out, however long the session was.
    rig.now += 7200;
    EXPECT_FALSE(rig.telemetry.Turn(false));
    EXPECT_EQ(rig.bodies.size(), 1u);
}

TEST(TelemetrySender, ThreadSendsAtStartAndOnStopAndIsJoined) {
    std::mutex m;
    std::vector<std::string> bodies;
    Telemetry t([] { return static_cast<int64_t>(std::time(nullptr)); });
    TelemetrySteps steps;
    steps.post = [&](const std::string& body) {
        std::lock_guard<std::mutex> lock(m);
        bodies.push_back(body);
        return 200;
    };
    steps.maxWait = std::chrono::milliseconds(20000);
    ASSERT_TRUE(t.MarkRunning(steps));
    EXPECT_FALSE(t.MarkRunning(steps)) << "a second start does nothing";
    t.LogEvent("app_start", "Win 1.2.3");
    const auto start = std::chrono::steady_clock::now();
    t.StartSender();
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!bodies.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_EQ(bodies.size(), 1u) << "the start wakes the sender at once";
        EXPECT_NE(bodies[0].find("\"e\":\"app_start\""), std::string::npos);
    }
    t.LogEvent("config", "arquivo .zqm carregado");
    t.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(t.Running());
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[1].find("\"e\":\"config\""), std::string::npos);
    EXPECT_NE(bodies[1].find("\"e\":\"app_exit\",\"d\":\"0 min de sessao\""), std::string::npos);
    t.Stop();  // does nothing once stopped
    EXPECT_EQ(bodies.size(), 2u);
}

TEST(TelemetryMarker, TextsAndFolder) {
    EXPECT_EQ(UncleanExitDetail(""), "app nao fechou direito na sessao anterior");
    EXPECT_EQ(UncleanExitDetail("sessao em andamento"),
              "app nao fechou direito na sessao anterior (sessao em andamento)");
    EXPECT_EQ(UncleanExitDetail(std::string("crash c0000005\0junk", 19)),
              "app nao fechou direito na sessao anterior (crash c0000005)");

    EXPECT_EQ(SessionMarkerFolder(L""), L".");
    EXPECT_EQ(SessionMarkerFolder(L"C:\\Users\\a\\AppData\\Roaming"), L"C:\\Users\\a\\AppData\\Roaming\\OstrelDareda");
    EXPECT_EQ(SessionMarkerFolder(std::wstring(259, L'a')), std::wstring(259, L'a') + L"\\OstrelDareda");
    EXPECT_EQ(SessionMarkerFolder(std::wstring(260, L'a')), L".");

    char line[kCrashLineSize];
    EXPECT_EQ(FormatCrashLine(line, 0xC0000005u), 29u);
    EXPECT_STREQ(line, "crash c0000005 ver 2.0.0.0083");
    FormatCrashLine(line, 0);
    EXPECT_STREQ(line, "crash 00000000 ver 2.0.0.0083");
    FormatCrashLine(line, 0x80000003u);
    EXPECT_STREQ(line, "crash 80000003 ver 2.0.0.0083");
}

TEST(TelemetryProjection, ThirtyFiveMinutesOfProjectionOnce) {
    ProjectionTimer timer;
    uint64_t t = 1000;
    EXPECT_FALSE(timer.Tick(t, true));  // the first call only sets the tick
    int reported = 0;
    uint64_t reportedAt = 0;
    // 20 minutes idle, a 10-minute stall while projecting, then steady frames.
    for (int i = 0; i < 1200; ++i) reported += timer.Tick(t += 1000, false);
    reported += timer.Tick(t += 600000, true);
    for (int i = 0; i < 2200 && !reportedAt; ++i)
        if (timer.Tick(t += 1000, true)) {
            ++reported;
            reportedAt = i + 1;
        }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(reportedAt, 2100u);
    for (int i = 0; i < 5000; ++i) EXPECT_FALSE(timer.Tick(t += 1000, true));
}

namespace {

// A service that takes the batch and never answers must not hold the quit:
// the stop aborts the post under way, and leaves a sender whose post does not
// end behind after 3 s.
TEST(TelemetrySender, StopAbortsAPostThatHangsAndLeavesOneThatWillNotEnd) {
    for (const bool honoursAbort : {true, false}) {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
        int posts = 0;
        Telemetry t([] { return static_cast<int64_t>(std::time(nullptr)); });
        TelemetrySteps steps;
        steps.post = [&](const std::string&) {
            std::unique_lock<std::mutex> lock(m);
            ++posts;
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            return 0;
        };
        if (honoursAbort)
            steps.abort = [&] {
                std::lock_guard<std::mutex> lock(m);
                released = true;
                cv.notify_all();
            };
        steps.maxWait = std::chrono::milliseconds(20000);
        ASSERT_TRUE(t.MarkRunning(steps));
        t.LogEvent("app_start", "Win");
        t.StartSender();
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (posts > 0) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto start = std::chrono::steady_clock::now();
        t.Stop();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(3400)) << honoursAbort;
        if (honoursAbort) EXPECT_GT(took, std::chrono::milliseconds(2000)) << "the last batch had its chance first";
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
        // The sender left behind ends once its post comes back; the object
        // outlives it here.
    }
}

}  // namespace
