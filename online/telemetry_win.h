// Usage telemetry, process-wide: started once at start-up, stopped at
// shutdown. Batches go out through the post step given by
// SetTelemetryPostStep; until the HTTPS client is wired in, batches are
// discarded as if sent.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// post returns the HTTP status of the POST of one batch document to the
// service's telemetry route, 0 when no reply came; abort ends a post under
// way (from the stopping thread). Set before TelemetryStart.
void SetTelemetryPostStep(std::function<int(const std::string& body)> post, std::function<void()> abort = {});

void TelemetryStart();
void TelemetryStop();
void LogEvent(const std::string& type, const std::string& detail);
// Main thread, once per frame-loop turn. Also logs, once, a batch the service refused.
void ProjectionTimeTick(bool projecting);

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info);
std::wstring GetSessionMarkerPath();
std::string OsVersionString();
std::string GetComputerNameString();
