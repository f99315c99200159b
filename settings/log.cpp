#include "settings/log.h"

#include <cstdio>

namespace {
LogSink g_sink = nullptr;
LogClock g_clock = nullptr;
std::deque<std::string> g_recent;
constexpr size_t kRecentLines = 50;
}  // namespace

std::string FormatLogLine(const LogTime& t, const std::string& level, const std::string& message) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d] ", t.hour % 100, t.minute % 100, t.second % 100);
    std::string line = prefix;
    line += '[';
    line += level;
    line += "] ";
    line += message;
    return line;
}

void Log(const std::string& level, const std::string& message) {
    const LogTime t = g_clock ? g_clock() : LogTime{};
    std::string line = FormatLogLine(t, level, message);
    if (g_sink) g_sink(line);
    g_recent.push_back(std::move(line));
    if (g_recent.size() > kRecentLines) g_recent.pop_front();
}

const std::deque<std::string>& RecentLogLines() { return g_recent; }

void SetLogSink(LogSink sink, LogClock clock) {
    g_sink = sink;
    g_clock = clock;
}
