// The output windows of the channels (class "OstrelProj"): creation with the
// projection target and the capture of the channel, placement on the output
// monitor or as a simulated projector, click-through and anti-flicker
// styles, keeping them above other programs' windows, their window
// procedure, and the reconciliation of channels and monitors with the real
// window operations (the decisions are app/output_sync.h's). Main thread only.
#pragma once

#include <windows.h>

#include "app/output_sync.h"
#include "settings/records.h"

class Renderer;

inline constexpr wchar_t kProjectionWindowTitle[] = L"Ostrel Projection";
inline constexpr DWORD kProjectionExStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;  // 0x80088

// The renderer that output windows get their projection targets from (null:
// none; reconciliation then does nothing). Start-up sets it once InitD3D has
// succeeded.
void SetOutputRenderer(Renderer* renderer);
Renderer* OutputRenderer();

// Registers "OstrelProj" (CS_CLASSDC | CS_DBLCLKS, ProjectionWndProc); false
// when it cannot be registered and is not registered already.
bool RegisterProjectionClass(HINSTANCE instance);

// A new output window: WS_POPUP, the layered, tool and topmost extended
// styles, "Ostrel Projection", at (0, 0) 800 x 600, not shown, alpha 255 and
// excluded from screen capture. Null when it cannot be made.
HWND CreateProjectionWindow();

// When the channel has no output window: the window and, when the channel
// captures a monitor and holds no capture yet, its capture; then, when it has
// no projection target (new, or its making failed before), the target.
void EnsureProjectionWindow(Channel& ch);

// Start-up's step for channel 0, whose window InitD3D made the renderer's
// first target for: ready flag, capture, and the window placed and shown, or
// hidden while there is no usable monitor or no target (the reconciliation
// then tries the target again).
void StartFirstChannel();

// On its output monitor (topmost, borderless, monitor-sized, target resized)
// or, with simProjector, as a captioned 880 x 528 window in the cascade.
void PlaceChannelOutputWindow(Channel& ch);

// Capture released, projection target removed (indices above it lowered),
// window destroyed.
void DestroyChannelOutput(Channel& ch);

// The window operations of the reconciliation.
OutputSyncSteps RealOutputSyncSteps();

// Reconciles channels and monitors; nothing without a renderer.
void SyncChannelsWithMonitors();

void SetClickThrough(HWND window, bool on);
void SetProjectionWindowsClickThrough(bool on);
// Every output's click-through style as OutputClickThrough (app/edit_rules.h)
// says for the current edit mode and selection. Once per turn before the
// editing reads the input, and right where a window message changes them.
void ApplyOutputClickThrough();

// Anti-flicker (not layered) while antiFlicker is set outside edit mode.
void UpdateOutputWindowStyles();

// Raises outputs that another program's window covers by 15 % or more; at
// most once every 400 ms.
void KeepProjectionOnTop();

LRESULT CALLBACK ProjectionWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Direct editing on the outputs attaches here: the hook sees every mouse and
// keyboard message of an output window first and returns true when it took
// it (the window procedure then returns 0). Null: none.
using ProjectionInputHook = bool (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SetProjectionInputHook(ProjectionInputHook hook);
