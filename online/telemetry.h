// Usage telemetry: the event queue with its repeat filter, the batches, the
// sender thread's turns and the run marker's texts. Portable: the clock and
// the post of a batch are injected; the marker file, the crash filter and the
// system names are in telemetry_win.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char* kTelemetryVersion = "2.0.0.0083";
inline constexpr const char* kTelemetryPath = "/licence/telemetry.php";
inline constexpr const char* kSessionMarkerName = "sessao-aberta.txt";
inline constexpr const char* kSessionMarkerRunning = "sessao em andamento";
inline constexpr size_t kTelemetryQueueMax = 200;
inline constexpr size_t kTelemetryBatchMax = 50;
inline constexpr int64_t kHeartbeatSeconds = 600;
inline constexpr int64_t kRepeatSeconds = 60;

struct TelemetryEvent {
    int64_t time = 0;
    std::string type;
    std::string detail;
};

// The batch document: {"ver":..,"os":..,"host":..,"events":[{"t":..,"e":..,"d":..},..]}
// in this order, no blanks. Bytes that are not UTF-8 become U+FFFD.
std::string BuildTelemetryBatch(const std::string& os, const std::string& host,
                                const std::vector<TelemetryEvent>& events);

// What becomes of a batch after the service's reply (status 0: no reply).
enum class BatchOutcome { Sent, Retry, Dropped };
BatchOutcome ClassifyBatchReply(int status);

// "N min de sessao", whole minutes since start (0 when start is unknown).
std::string SessionMinutesText(int64_t startTime, int64_t now);

// The "erro" detail for a marker left by the previous run: its bytes up to the
// first zero byte, in parentheses, when there were any.
std::string UncleanExitDetail(const std::string& markerBytes);

// The folder of the run marker for the value of APPDATA: "." when unset,
// empty, or too long for a path.
std::wstring SessionMarkerFolder(const std::wstring& appData);

// The crash line "crash %08lx ver 2.0.0.0083" written into a buffer of at
// least kCrashLineSize bytes, without allocating (it runs in the crash filter).
inline constexpr size_t kCrashLineSize = 32;
size_t FormatCrashLine(char* buf, uint32_t code);

// The projection time of the session (main thread): true once, when 35
// minutes of projection have gathered. Gaps over 5 s do not count.
class ProjectionTimer {
public:
    bool Tick(uint64_t nowMs, bool projecting);

private:
    bool started_ = false;
    uint64_t lastTick_ = 0;
    uint64_t accumulated_ = 0;
    bool reported_ = false;
};

struct TelemetrySteps {
    std::function<int(const std::string& body)> post;  // HTTP status, 0 without a reply
    // Ends a post under way at once where the platform can (any thread);
    // later posts fail at once. Empty: nothing to end.
    std::function<void()> abort;
    std::string os;
    std::string host;
    std::chrono::milliseconds maxWait{60000};  // one turn at least this often
};

class Telemetry {
public:
    explicit Telemetry(std::function<int64_t()> clock) : clock_(std::move(clock)) {}
    ~Telemetry();

    // Sets running; false (and nothing done) when it was already set.
    bool MarkRunning(const TelemetrySteps& steps);
    bool Running() const { return running_.load(); }
    int64_t StartTime() const { return startTime_; }

    void LogEvent(const std::string& type, const std::string& detail);
    size_t QueuedCount();
    std::vector<TelemetryEvent> Queued();

    // One turn of the sender after its wait; false when the thread ends.
    bool Turn(bool runningNow);

    void StartSender();
    // Queues "app_exit", wakes the sender for its last batch and waits at
    // most 3 s for it to say it is done, aborting the post under way for the
    // last half second; then joins it, or leaves it behind when its post
    // does not end. An object whose sender was left behind must outlive it:
    // the process-wide one is never destroyed.
    void Stop();

    // The status of the first batch the service refused, once; 0 otherwise.
    // The sender never logs: the main thread asks here.
    int TakeRefusal();

private:
    void Wait();

    const std::function<int64_t()> clock_;  // seconds since 1970
    TelemetrySteps steps_;
    std::mutex mutex_;  // the queue and the repeat filter
    std::condition_variable wakeup_;
    std::deque<TelemetryEvent> queue_;
    TelemetryEvent last_;
    bool haveLast_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> wake_{false};
    std::atomic<bool> done_{true};
    std::atomic<bool> exited_{true};  // the sender thread has finished with this object
    std::atomic<int> refused_{0};  // 0 none, > 0 to report, -1 reported
    int64_t startTime_ = 0;
    int64_t lastBeat_ = 0;
    std::thread sender_;
};
