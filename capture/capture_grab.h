// The retry and fallback decisions of one monitor's CaptureEngine, kept apart
// from Direct3D: the engine owns a CaptureGrabState and hands its own
// operations (duplication, frame copy, the Windows.Graphics.Capture and GDI
// fallbacks) in as CaptureGrabSteps. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

// Result codes of a grab (HRESULT values).
inline constexpr int32_t kCaptureOk = 0;
inline constexpr int32_t kCapturePending = static_cast<int32_t>(0x8000000Au);       // E_PENDING
inline constexpr int32_t kCaptureFail = static_cast<int32_t>(0x80004005u);          // E_FAIL
inline constexpr int32_t kCaptureAccessDenied = static_cast<int32_t>(0x80070005u);  // E_ACCESSDENIED
inline constexpr int32_t kCaptureInvalidCall = static_cast<int32_t>(0x887A0001u);   // DXGI_ERROR_INVALID_CALL
inline constexpr int32_t kCaptureAccessLost = static_cast<int32_t>(0x887A0026u);    // DXGI_ERROR_ACCESS_LOST
inline constexpr int32_t kCaptureWaitTimeout = static_cast<int32_t>(0x887A0027u);   // DXGI_ERROR_WAIT_TIMEOUT

// Duplication is retried every kDuplicationRetryPeriod grabs while retrying;
// after kFallbackAfterGrabs grabs without it the fallbacks serve, and from
// then on duplication is retried every kFallbackRetryPeriod grabs.
inline constexpr int32_t kDuplicationRetryPeriod = 30;
inline constexpr int32_t kFallbackAfterGrabs = 300;
inline constexpr int32_t kFallbackRetryPeriod = 60;
inline constexpr uint32_t kFrameWaitMs = 16;

struct CaptureGrabState {
    bool duplication = false;  // a desktop duplication exists
    bool fallbackMode = false;
    int32_t retryCounter = 0;
    bool frameHeld = false;    // a duplication frame is acquired and not yet released
    bool monitorGone = false;  // the display is not listed: no capture of any kind runs
};

// The engine's own operations. Every member must be set.
struct CaptureGrabSteps {
    std::function<int32_t()> initDuplication;        // (re)creates the duplication; kCaptureOk on success
    std::function<void()> releaseDuplication;
    std::function<int32_t(uint32_t waitMs)> acquireFrame;  // next duplication frame
    std::function<void()> releaseFrame;              // returns the acquired frame
    std::function<bool()> copyFrame;                 // frame -> engine texture (made when missing); false: cannot
    std::function<bool()> graphicsCapture;           // Windows.Graphics.Capture picture copied into the texture
    std::function<int32_t()> gdiCapture;             // GDI copy of the screen into the texture
    std::function<bool()> hasTexture;                // the engine holds a picture
    std::function<void()> dropPicture;               // forgets the engine's picture (it goes black)
};

enum class CaptureState { Duplicating, Retrying, Fallback };

struct CaptureGrabResult {
    int32_t code = kCapturePending;
    bool handedOut = false;  // the engine's texture is handed to the caller
};

CaptureState CurrentCaptureState(const CaptureGrabState& state);

// A new monitor selection: back to retrying with the counter at 0, then one
// duplication attempt at once.
void CaptureSelectMonitor(CaptureGrabState& state, const CaptureGrabSteps& steps);

// The display is no longer listed: its duplication and picture go and every
// later grab hands out nothing (no fallback runs: with nothing to aim at it
// would copy another display) until a new selection.
void CaptureMonitorGone(CaptureGrabState& state, const CaptureGrabSteps& steps);

// One grab, once per frame-loop turn.
CaptureGrabResult CaptureGrab(CaptureGrabState& state, const CaptureGrabSteps& steps);

// End of the turn: returns a held duplication frame; nothing otherwise.
void CaptureReleaseFrame(CaptureGrabState& state, const CaptureGrabSteps& steps);

// The frame loop's view of one engine: one grab per turn. A second grab
// before the end-of-turn release (a composition source showing a monitor the
// turn already grabbed) gets the first grab's result without running a step:
// with duplication it would only be refused, with the GDI path it would copy
// the whole screen again.
struct CaptureTurn {
    bool grabbed = false;
    CaptureGrabResult result;
};
CaptureGrabResult CaptureGrabInTurn(CaptureTurn& turn, CaptureGrabState& state, const CaptureGrabSteps& steps);
// End of the turn: the frame goes back and the next grab runs again.
void CaptureEndTurn(CaptureTurn& turn, CaptureGrabState& state, const CaptureGrabSteps& steps);
