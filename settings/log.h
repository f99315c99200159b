// The program's one log, "debug.log" in the application-data folder. Main
// thread only. The line format and the last-lines memory are portable; the
// Windows side supplies the clock and appends each line to the file.
#pragma once

#include <deque>
#include <string>

struct LogTime {
    int hour = 0, minute = 0, second = 0;
};

// "[hh:mm:ss] [LEVEL] message" without the line break.
std::string FormatLogLine(const LogTime& time, const std::string& level, const std::string& message);

// A line that a worker thread leaves for the main thread to log.
struct LogNote {
    std::string level, message;
};

// Appends one line. Never fails; a line that cannot be written is dropped.
void Log(const std::string& level, const std::string& message);

// The last lines logged, oldest first (at most 50).
const std::deque<std::string>& RecentLogLines();

// Where lines go and where the time comes from. The Windows build installs
// the file writer and the local clock at start; tests install their own.
using LogSink = void (*)(const std::string& lineWithoutBreak);
using LogClock = LogTime (*)();
void SetLogSink(LogSink sink, LogClock clock);

// Windows: lines go to debug.log with the local time (called first thing at start).
void UseFileLog();
