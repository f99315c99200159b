// Capturable windows and the window key that a window source stores: the
// UTF-8 text exeName "|" className "|" title. The filter of the window list,
// the matching of a key against the list and the lookup cache are portable;
// window_list_win.cpp enumerates the real windows and feeds them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One capturable window. Texts are UTF-8.
struct WindowInfo {
    void* hwnd = nullptr;    // HWND
    std::string title;       // at most 255 UTF-16 characters at the source
    std::string className;   // at most 127
    std::string exeName;     // file name of the owning executable; empty when unknown
};

// What the enumeration learnt of one top-level window, for the filter.
struct WindowFacts {
    bool visible = false;
    bool hasOwner = false;
    bool toolWindow = false;
    bool cloaked = false;
    bool rectKnown = false;
    int32_t width = 0, height = 0;
    bool ownProcess = false;
    bool titleEmpty = true;
};

inline constexpr int32_t kMinCaptureWindowWidth = 120;
inline constexpr int32_t kMinCaptureWindowHeight = 80;

bool IsCapturableWindow(const WindowFacts& facts);

struct WindowKeyParts {
    std::string exeName, className, title;
};

std::string BuildWindowKey(const std::string& exeName, const std::string& className,
                           const std::string& title);
inline std::string BuildWindowKey(const WindowInfo& w) { return BuildWindowKey(w.exeName, w.className, w.title); }

// Splits at "|" into at most three parts; missing parts are empty and the
// title ends at the next "|".
WindowKeyParts ParseWindowKey(const std::string& key);

// Case-insensitive comparison of executable names (ASCII and Latin-1 letters).
bool ExeNameEquals(const std::string& a, const std::string& b);

// The first window of the program (empty exe name: any) whose class and title
// match (empty: any); else the first window of the program; else null.
void* MatchCaptureWindow(const std::vector<WindowInfo>& windows, const WindowKeyParts& wanted);

// The file-name part of a path: the text after the last "\" or "/".
std::string FileNamePart(const std::string& path);

// Lookups of window keys, remembered for kWindowKeyCacheMs: a window that was
// found is served again while it still is a window, and a key whose window
// was not found is not searched again within that time either.
inline constexpr uint64_t kWindowKeyCacheMs = 1000;

struct WindowKeyCacheEntry {
    void* hwnd = nullptr;
    uint64_t lookupMs = 0;
};
using WindowKeyCache = std::map<std::string, WindowKeyCacheEntry>;

struct WindowLookup {
    std::function<uint64_t()> nowMs;                          // milliseconds since system start
    std::function<bool(void*)> isWindow;                      // the handle still names a window
    std::function<void*(const WindowKeyParts&)> find;         // a full search of the window list
};

void* FindWindowByKeyCached(WindowKeyCache& cache, const std::string& key, const WindowLookup& lookup);

// UTF-16 text cut to at most maxUnits code units without splitting a pair.
std::u16string TruncateUtf16(const std::u16string& text, size_t maxUnits);
