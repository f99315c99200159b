// A run of the program's telemetry that does not end cleanly, for the test of
// the next start's report. "kill": ends without stopping, as a killed process
// would. "crash": an access violation, through the crash filter.
#include <windows.h>

#include <cstring>

#include "online/telemetry_win.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetTelemetryPostStep([](const std::string&) { return 0; });
    TelemetryStart();
    if (std::strcmp(argv[1], "kill") == 0) TerminateProcess(GetCurrentProcess(), 3);
    if (std::strcmp(argv[1], "crash") == 0) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        *static_cast<volatile int*>(nullptr) = 1;
    }
    return 4;
}
