#include "online/telemetry.h"

#include <nlohmann/json.hpp>

std::string BuildTelemetryBatch(const std::string& os, const std::string& host,
                                const std::vector<TelemetryEvent>& events) {
    using nlohmann::ordered_json;
    ordered_json doc;
    doc["ver"] = kTelemetryVersion;
    doc["os"] = os;
    doc["host"] = host;
    ordered_json list = ordered_json::array();
    for (const TelemetryEvent& e : events) {
        ordered_json item;
        item["t"] = e.time;
        item["e"] = e.type;
        item["d"] = e.detail;
        list.push_back(std::move(item));
    }
    doc["events"] = std::move(list);
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

BatchOutcome ClassifyBatchReply(int status) {
    if (status >= 200 && status <= 299) return BatchOutcome::Sent;
    // The service will refuse the same batch again: only a time-out or a
    // request to slow down is worth another try.
    if (status >= 400 && status <= 499 && status != 408 && status != 429) return BatchOutcome::Dropped;
    return BatchOutcome::Retry;
}

std::string SessionMinutesText(int64_t startTime, int64_t now) {
    const int64_t minutes = startTime > 0 && now > startTime ? (now - startTime) / 60 : 0;
    return std::to_string(minutes) + " min de sessao";
}

std::string UncleanExitDetail(const std::string& markerBytes) {
    std::string text = "app nao fechou direito na sessao anterior";
    if (!markerBytes.empty()) text += " (" + markerBytes.substr(0, markerBytes.find('\0')) + ")";
    return text;
}

std::wstring SessionMarkerFolder(const std::wstring& appData) {
    if (appData.empty() || appData.size() >= 260) return L".";
    return appData + L"\\OstrelDareda";
}

size_t FormatCrashLine(char* buf, uint32_t code) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr char kTail[] = " ver 2.0.0.0083";
    size_t n = 0;
    for (const char* p = "crash "; *p; ++p) buf[n++] = *p;
    for (int shift = 28; shift >= 0; shift -= 4) buf[n++] = kHex[(code >> shift) & 15u];
    for (const char* p = kTail; *p; ++p) buf[n++] = *p;
    buf[n] = '\0';
    return n;
}

bool ProjectionTimer::Tick(uint64_t nowMs, bool projecting) {
    const uint64_t step = nowMs - lastTick_;
    const bool first = !started_;
    started_ = true;
    lastTick_ = nowMs;
    if (first) return false;
    if (projecting && step <= 5000) accumulated_ += step;
    if (reported_ || accumulated_ < 2100000) return false;
    reported_ = true;
    return true;
}

Telemetry::~Telemetry() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wakeup_.notify_all();
    if (sender_.joinable()) sender_.join();
    // A sender left behind by Stop still has to come back from its post.
    while (!exited_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool Telemetry::MarkRunning(const TelemetrySteps& steps) {
    if (running_.exchange(true)) return false;
    steps_ = steps;
    startTime_ = clock_();
    lastBeat_ = startTime_;
    done_ = false;
    return true;
}

void Telemetry::LogEvent(const std::string& type, const std::string& detail) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = clock_();
    if (haveLast_ && last_.type == type && last_.detail == detail && now - last_.time < kRepeatSeconds) return;
    last_ = TelemetryEvent{now, type, detail};
    haveLast_ = true;
    if (queue_.size() >= kTelemetryQueueMax) queue_.pop_front();
    queue_.push_back(last_);
}

size_t Telemetry::QueuedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

std::vector<TelemetryEvent> Telemetry::Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

bool Telemetry::Turn(bool runningNow) {
    const int64_t now = clock_();
    if (runningNow && now - lastBeat_ >= kHeartbeatSeconds) {
        LogEvent("heartbeat", SessionMinutesText(startTime_, now));
        lastBeat_ = now;
    }
    std::vector<TelemetryEvent> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty() && batch.size() < kTelemetryBatchMax) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
    }
    if (!batch.empty()) {
        const int status = steps_.post ? steps_.post(BuildTelemetryBatch(steps_.os, steps_.host, batch)) : 0;
        const BatchOutcome outcome = ClassifyBatchReply(status);
        if (outcome == BatchOutcome::Dropped) {
            int none = 0;
            refused_.compare_exchange_strong(none, status);
        }
        // The last batch after the stop is tried once only.
        if (outcome == BatchOutcome::Retry && runningNow) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = batch.size(); i-- > 0 && queue_.size() < kTelemetryQueueMax;)
                queue_.push_front(std::move(batch[i]));
        }
    }
    wake_ = false;
    if (runningNow) return true;
    done_ = true;
    return false;
}

void Telemetry::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wakeup_.wait_for(lock, steps_.maxWait, [this] { return !running_.load() || wake_.load(); });
}

void Telemetry::StartSender() {
    wake_ = true;
    exited_ = false;
    sender_ = std::thread([this] {
        for (;;) {
            Wait();
            if (!Turn(running_.load())) break;
        }
        exited_ = true;
    });
    wakeup_.notify_all();
}

void Telemetry::Stop() {
    if (!running_.load()) return;
    LogEvent("app_exit", SessionMinutesText(startTime_, clock_()));
    wake_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wakeup_.notify_all();
    // A service that takes the connection and never answers would hold the
    // quit for the post's time-outs, once for a batch under way and once
    // more for the last one: past 2.5 s the post is aborted, and past 3 s
    // the sender is left to end with the process.
    for (int i = 0; i < 25 && sender_.joinable() && !done_.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done_.load() && steps_.abort) steps_.abort();
    for (int i = 0; i < 5 && sender_.joinable() && !done_.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!sender_.joinable()) return;
    if (done_.load()) {
        sender_.join();
    } else {
        sender_.detach();
    }
}

int Telemetry::TakeRefusal() {
    int status = refused_.load();
    if (status > 0 && refused_.compare_exchange_strong(status, -1)) return status;
    return 0;
}
