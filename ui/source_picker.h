// The source picker: the body of the popup in which the operator chooses what
// one picture source shows (a monitor, a camera, a window, a Spout sender, an
// NDI source or a network stream). The drawing is portable; the Windows side
// hands in the lists through SourcePickerFeeds. The camera, window, Spout and
// NDI lists are fetched on the picker's first draw and afterwards only by
// their refresh buttons; the monitors are read from g_app at every draw.
// A choice saves the settings by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/window_key.h"
#include "settings/records.h"

struct SourcePickerFeeds {
    std::function<std::vector<std::string>()> listCameras;       // UTF-8 names, in device order
    std::function<std::vector<WindowInfo>()> listWindows;        // capturable windows
    std::function<std::vector<std::string>()> listSpoutSenders;  // without our own sender
    std::function<std::vector<std::string>()> listNdiSources;
    std::function<bool()> ndiAvailable;                          // null: unavailable
    std::function<bool()> windowCaptureSupported;                // null: supported
    // 0 not opened yet, 1 connecting, 2 ready, 3 failed; null: 0.
    std::function<int32_t(const std::string& address)> streamState;
};

// Replaces the feeds and forgets the cached lists, so that the next draw
// fetches them again (start-up, and tests).
void SetSourcePickerFeeds(SourcePickerFeeds feeds);

// Draws the picker's sections into the current popup; the caller opens and ends it.
void DrawSourcePicker(Source& source);

// Sets the source to capture this window: kind window, the window key as the
// address, the shown title as the name; saves.
void SelectWindowSource(Source& source, const WindowInfo& window, const std::string& shownTitle);

// A window title as the picker lists it: up to 48 bytes as it is, else its
// first 45 bytes or fewer, ending on a whole UTF-8 character, and "...".
std::string PickerWindowTitle(const std::string& title);

// The state line of a network stream, for the operator.
const char* StreamStateText(int32_t state);
