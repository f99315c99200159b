// What the phone's commands do: the phone's own choice of what it edits (the
// blend group or a channel, and which part of it), and the point edits,
// undo and grid switch it asks for. The lists are named by the edit-target
// keys of app/edit_rules, and the phone shares the one undo slot with the
// other editors. The save and the clock come in as steps, so that every rule
// runs in the native tests. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "remote/http_request.h"
#include "settings/records.h"

// The phone's selection lives beside the panel's: remoteBlendTarget and
// remoteSub (app/edit_rules.h), remoteShowGrid (app/frame_plan.h).

// The channels the phone may choose: the very list the panel's channel tabs
// offer (ui/widget_rules.h), so that the phone and the panel never disagree.
std::vector<int32_t> ListMappableChannels();
// The blend group can be edited: it is on and its output channel exists.
bool IsBlendTargetActive();
// The list the phone edits, or null when there is none. Repairs the phone's
// own choice on the way (a sub-target out of range, the group no longer
// usable), so that the state shows what the next command will edit; the
// panel's selection stays as the operator left it.
std::vector<MapPoint>* RemoteTargetPoints();
// The phone's choice written into the selection it shares with the panel:
// the blend viewport it edits, the channel it edits. Every phone command
// runs it; nothing that only reads the target does.
void CommitRemoteSelection();

struct RemoteCommandSteps {
    void (*save)() = nullptr;  // writes the settings file
    uint64_t nowMs = 0;        // the millisecond tick of this command
};

// Runs one command. A command whose numbers are not finite is refused as a
// whole; positions are kept within the drag editor's -2..2, a move's
// direction within -1..1 and a curve within -1..1. An edit saves through
// steps.save at most once per interval of the panel's SaveThrottle, as a
// held panel control does; an edit inside the interval leaves the save
// pending for FlushRemoteSave.
void HandleRemoteCommand(const RemoteCommand& cmd, const RemoteCommandSteps& steps);
// The loop's part of the throttle: writes a pending save once its interval
// has passed. True when it saved.
bool FlushRemoteSave(const RemoteCommandSteps& steps);
bool RemoteSavePending();
// FlushRemoteSave with the settings file's save and the system's tick
// (Windows, phone_commands_win.cpp). A save still pending at the quit is
// written by the shutdown's save of unsaved settings.
void FlushRemoteSave();
// The same with the settings file's save and the system's tick (Windows,
// phone_commands_win.cpp).
void HandleRemoteCommand(const RemoteCommand& cmd);
// Registers the command handler and the state document with the server
// (Windows, phone_commands_win.cpp).
void InstallRemoteHandlers();

// The phone's selection and the undo grouping back to their start-up values
// (the tests use it).
void ResetRemoteSelection();

// A held pad button or a dragged slider repeats its command; repeats closer
// than this share one undo snapshot.
inline constexpr uint64_t kRemoteRepeatMs = 900;
inline constexpr float kRemoteFineStep = 0.002f;
inline constexpr float kRemoteCoarseStep = 0.01f;
// "novo" stops here: the warp mesh the renderer builds from a list has this
// many points, so more outline points than that cannot show.
inline constexpr size_t kRemoteMaxPoints = 65 * 65;
