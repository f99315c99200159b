// The phone's commands with the settings file's save and the system's tick,
// and their registration with the server.
#include <windows.h>

#include "remote/http_request.h"
#include "remote/phone_commands.h"
#include "remote/state_document.h"
#include "settings/config_file.h"

void HandleRemoteCommand(const RemoteCommand& cmd) {
    RemoteCommandSteps steps;
    steps.save = SaveSettings;
    steps.nowMs = GetTickCount64();
    HandleRemoteCommand(cmd, steps);
}

void FlushRemoteSave() {
    RemoteCommandSteps steps;
    steps.save = SaveSettings;
    steps.nowMs = GetTickCount64();
    FlushRemoteSave(steps);
}

void InstallRemoteHandlers() {
    SetRemoteHandlers([](const RemoteCommand& cmd) { HandleRemoteCommand(cmd); },
                      [] { return BuildRemoteStateJson(); });
}
