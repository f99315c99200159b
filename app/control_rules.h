// Rules of the control window that need no window: the display-topology
// signature and what a display change does, the close of the control window
// while a server notice is up, the undetected-display warning, the resync's
// forced target sizes, and the geometry and texts of the monitor-identify
// pop-ups. The Windows side (control_window_win.cpp, identify_win.cpp) reads
// the OS state into these and carries the results out. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/records.h"

// Timers on the control window and their periods.
inline constexpr uintptr_t kDisplayResyncTimer = 2;
inline constexpr unsigned kDisplayResyncDelayMs = 200;
inline constexpr uintptr_t kIdentifyTimer = 7;
inline constexpr unsigned kIdentifyCloseMs = 4000;

// One monitor rectangle appended as "left,top,right,bottom;".
void AppendMonitorSignature(std::string& signature, long left, long top, long right, long bottom);

inline constexpr char kDisplayChangeIgnoredLine[] = "Display change IGNORADO: topologia identica (nada mudou)";
inline constexpr char kDisplayChangeRealLine[] = "Display change REAL detectado - aguardando estabilizacao...";

// A display change is real unless a signature was stored and the current one equals it.
bool DisplayChangeIsReal(const std::string& stored, const std::string& current);

// "Display resync: N monitor(es) ativo(s)".
std::string DisplayResyncLine(size_t monitorCount);

// A projection target the resync resizes (forced) to its monitor's size.
struct TargetResize {
    int32_t target = -1;
    int32_t width = 0, height = 0;
};
// Every channel that is outputReady, has a target and a valid output monitor.
std::vector<TargetResize> ResyncTargetResizes(const std::vector<Channel>& channels,
                                              const std::vector<Monitor>& monitors);

// Closing the control window while a server notice is up.
enum class ControlClose {
    Hide,                 // no notice: hide to the tray
    CloseNoticeThenHide,  // the notice may go: close it, then hide
    Ignore,               // the notice may not be closed yet
};
ControlClose DecideControlClose(bool noticeActive, bool noticeCanClose, bool noticeLinkOpened);

// One display device as EnumDisplayDevices reports it.
struct DisplayDeviceReport {
    bool attachedToDesktop = false;
    bool mirroringDriver = false;
};
// True when at least two attached, non-mirroring devices exist while the
// monitor list holds fewer than two monitors.
// A press on a caption button of the control window. The system's own
// tracking of such a press runs a loop that reads only the mouse, so no frame
// turn and no timer would run until the button is released, and every
// projector would freeze; the window tracks the press itself instead and
// carries out the button's command on a release over the same button. The
// hit-test and system-command values are the system's.
inline constexpr uint32_t kHitMinButton = 8;   // HTMINBUTTON
inline constexpr uint32_t kHitMaxButton = 9;   // HTMAXBUTTON
inline constexpr uint32_t kHitClose = 20;      // HTCLOSE
inline constexpr uint32_t kCommandMinimize = 0xF020;  // SC_MINIMIZE
inline constexpr uint32_t kCommandMaximize = 0xF030;  // SC_MAXIMIZE
inline constexpr uint32_t kCommandClose = 0xF060;     // SC_CLOSE
inline constexpr uint32_t kCommandRestore = 0xF120;   // SC_RESTORE
bool IsCaptionButton(uint32_t hit);
struct CaptionButtonFacts {
    bool minimizeBox = false;  // the window's style has the button
    bool maximizeBox = false;
    bool zoomed = false;       // maximised now
};
// The command of a release at `releasedHit` after a press at `pressedHit`;
// 0 for none (released elsewhere, or a button the window's style lacks).
uint32_t CaptionButtonCommand(uint32_t pressedHit, uint32_t releasedHit, const CaptionButtonFacts& facts);

bool DisplayLeftUndetected(const std::vector<DisplayDeviceReport>& devices, size_t monitorCount);

// ---------------------------------------------------------------------------
// Monitor-identify pop-ups

struct IdentPopup {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string title;  // UTF-8: display number, "\n", friendly name
};
// At most 380 x 320 and 45 % of each side of the monitor, centred on it.
IdentPopup IdentPopupFor(const Monitor& monitor);

// The leading decimal number of a monitor label ("2 - Name" gives "2"); empty when it has none.
std::string LeadingDisplayNumber(const std::string& label);

struct IdentTitleParts {
    std::string number, name;
};
// Split at the first line break; without one the whole title is the number.
IdentTitleParts SplitIdentTitle(const std::string& title);

struct IdentRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Where the painting puts things in a client area of w x h.
struct IdentPaintLayout {
    int32_t numberHeight = 0;  // 55 % of h
    int32_t nameHeight = 0;    // h / 9
    IdentRect number;          // whole client, bottom raised by h / 5 (centred in it)
    IdentRect name;            // from the top of the lowest quarter down (centred horizontally)
};
IdentPaintLayout IdentLayoutFor(int32_t w, int32_t h);

inline constexpr int32_t kIdentFrameWidth = 4;
struct IdentColour {
    uint8_t r, g, b;
};
inline constexpr IdentColour kIdentBackground{12, 22, 44};
inline constexpr IdentColour kIdentFrame{70, 150, 255};
inline constexpr IdentColour kIdentNumberColour{130, 205, 255};
inline constexpr IdentColour kIdentNameColour{190, 200, 215};
