#include "capture/capture_grab.h"

namespace {

bool InitDuplication(CaptureGrabState& state, const CaptureGrabSteps& steps) {
    state.duplication = steps.initDuplication() == kCaptureOk;
    if (state.duplication) state.fallbackMode = false;
    return state.duplication;
}

CaptureGrabResult LastPictureOr(const CaptureGrabSteps& steps, int32_t code) {
    if (steps.hasTexture()) return {kCaptureOk, true};
    return {code, false};
}

CaptureGrabResult GrabDuplication(CaptureGrabState& state, const CaptureGrabSteps& steps) {
    if (!state.duplication) return {kCapturePending, false};
    const int32_t hr = steps.acquireFrame(kFrameWaitMs);
    if (hr == kCaptureAccessLost || hr == kCaptureAccessDenied) {
        steps.releaseDuplication();
        state.duplication = false;
        state.frameHeld = false;  // a held frame goes with its duplication
        state.retryCounter = 0;  // the next grab re-creates it at once
        return LastPictureOr(steps, kCapturePending);
    }
    if (hr == kCaptureOk) {
        state.retryCounter = 0;
        state.frameHeld = true;  // returned at the end of the turn, copied or not
        if (!steps.copyFrame()) return {kCaptureFail, false};
        return {kCaptureOk, true};
    }
    if (hr == kCaptureWaitTimeout) return LastPictureOr(steps, kCaptureWaitTimeout);
    return {hr, false};
}

}  // namespace

CaptureState CurrentCaptureState(const CaptureGrabState& state) {
    if (state.fallbackMode) return CaptureState::Fallback;
    return state.duplication ? CaptureState::Duplicating : CaptureState::Retrying;
}

void CaptureSelectMonitor(CaptureGrabState& state, const CaptureGrabSteps& steps) {
    if (state.duplication && state.frameHeld) steps.releaseFrame();
    state = CaptureGrabState{};
    steps.releaseDuplication();
    InitDuplication(state, steps);
}

void CaptureMonitorGone(CaptureGrabState& state, const CaptureGrabSteps& steps) {
    if (state.duplication && state.frameHeld) steps.releaseFrame();
    state = CaptureGrabState{};
    state.monitorGone = true;
    steps.releaseDuplication();
    steps.dropPicture();
}

CaptureGrabResult CaptureGrab(CaptureGrabState& state, const CaptureGrabSteps& steps) {
    if (state.monitorGone) return {kCapturePending, false};
    if (!state.duplication && !state.fallbackMode) {
        if (state.retryCounter % kDuplicationRetryPeriod == 0) InitDuplication(state, steps);
        ++state.retryCounter;
        if (state.duplication) return GrabDuplication(state, steps);
        if (state.retryCounter < kFallbackAfterGrabs) return LastPictureOr(steps, kCapturePending);
        state.fallbackMode = true;
    }
    if (state.fallbackMode) {
        ++state.retryCounter;
        if (state.retryCounter % kFallbackRetryPeriod == 0 && InitDuplication(state, steps)) {
            state.fallbackMode = false;
            state.retryCounter = 0;
            return GrabDuplication(state, steps);
        }
        if (steps.graphicsCapture()) return {kCaptureOk, true};
        const int32_t hr = steps.gdiCapture();
        return {hr, hr == kCaptureOk};
    }
    return GrabDuplication(state, steps);
}

void CaptureReleaseFrame(CaptureGrabState& state, const CaptureGrabSteps& steps) {
    if (state.duplication && state.frameHeld) {
        steps.releaseFrame();
        state.frameHeld = false;
    }
}

CaptureGrabResult CaptureGrabInTurn(CaptureTurn& turn, CaptureGrabState& state, const CaptureGrabSteps& steps) {
    if (turn.grabbed) return {turn.result.code, turn.result.handedOut && steps.hasTexture()};
    turn.result = CaptureGrab(state, steps);
    turn.grabbed = true;
    return turn.result;
}

void CaptureEndTurn(CaptureTurn& turn, CaptureGrabState& state, const CaptureGrabSteps& steps) {
    CaptureReleaseFrame(state, steps);
    turn.grabbed = false;
}
