// One turn of the frame loop, in this order: messages, direct editing, the
// notice show, the renderer's clear, the capture engines and their grabs, the
// blend group's layer, the sibling frame, every channel drawn and presented,
// the held desktop frames released, the idle sleep, the panel's duties, the
// control panel, the control window's present, keep-on-top and the relaunch
// checks.
#include "app/frame_loop_win.h"

#include "app/blend_plan.h"
#include "app/frame_plan.h"
#include "app/modal_turns.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/graphics_capture_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/window_list_win.h"
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "render/blend_setup.h"
#include "render/renderer_win.h"
#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "ui/panel_tabs.h"

Renderer* renderer = nullptr;
Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> gridTexture;
FrameLoopSeams g_frameSeams = [] {
    FrameLoopSeams seams;
    seams.window = &GetWindowCaptureTexture;
    seams.findWindowByKey = &FindWindowByKey;
    return seams;
}();

namespace {

// State kept across turns.
struct LoopState {
    bool noticeShown = false;
    ID3D11ShaderResourceView* sharedFrameOverlay = nullptr;  // owned by the sibling reader
    SiblingPollState sibling;
    int32_t keepOnTopCounter = 0;
    LayerMeshBuffers blendLayer;
    std::vector<LayerMeshBuffers> channelLayers;  // by channel index
    // The warp meshes of each channel (by index): its picture, the sibling
    // overlay and the grid, each built again only when its inputs change.
    struct ChannelMeshes {
        CachedMesh picture, overlay, grid;
    };
    std::vector<ChannelMeshes> channelMeshes;
    std::vector<WarpVert> fan;
    std::vector<uint16_t> fanIndices;
    bool blendLayerMissing = false;  // the blend group's layer was needed this turn and could not be made
    FrameTurnStats stats;
    ModalTurnState modal;
};
LoopState g_loop;

constexpr float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool WindowVisible(const Channel& ch) {
    return ch.outputWindow && IsWindowVisible(static_cast<HWND>(ch.outputWindow)) != FALSE;
}

// An engine is grabbed when a visible channel draws from it or the
// blend group composes its monitor.
void GrabCaptures(const std::vector<int32_t>& blendMonitors) {
    for (auto& [monitor, entry] : g_monitorCaptures) {
        if (displayChangePause) break;
        if (!entry.engine) continue;
        bool needed = false;
        for (size_t i = 0; i < g_app.channels.size() && !needed; ++i) {
            const Channel& ch = g_app.channels[i];
            needed = ch.capture == entry.engine && ChannelWantsGrab(ch, i, WindowVisible(ch));
        }
        for (int32_t m : blendMonitors) needed = needed || m == monitor;
        if (!needed) continue;
        ID3D11Texture2D* held = nullptr;
        CaptureEngineGrab(*entry.engine, &held);
        if (held) held->Release();
        ++g_loop.stats.grabs;
    }
}

// The sibling program's frame: its reader's newest picture, polled at most
// every few milliseconds, becomes the overlay of this turn.
void PollSibling() {
    if (!renderer) {
        g_loop.sharedFrameOverlay = nullptr;
        return;
    }
    const uint64_t now = GetTickCount64();
    if (!SiblingPollDue(g_loop.sibling, now)) return;
    bool isNew = false;
    ID3D11ShaderResourceView* frame =
        g_frameSeams.siblingFrame ? g_frameSeams.siblingFrame(renderer->device.Get(), &isNew) : nullptr;
    const bool use = SiblingPollResult(g_loop.sibling, now, frame != nullptr, isNew);
    g_loop.sharedFrameOverlay = use ? frame : nullptr;
}

void WriteMask(Channel& ch, const ChannelDrawPlan& plan) {
    if (plan.copyMaskFromCorners) ch.maskCorners = ch.corners;
    if (plan.writeMask && BuildMaskFan(ch.maskCorners, g_loop.fan, g_loop.fanIndices)) {
        renderer->BeginMaskWrite(ch.projectionTarget);
        renderer->DrawMesh(renderer->whiteTexture.Get(), g_loop.fan, g_loop.fanIndices, false, false);
    }
}

// The channel's curved mesh for one transform, from the cache.
const std::vector<WarpVert>* ChannelMesh(CachedMesh& mesh, const Channel& ch, bool textureFromScreen,
                                         const SourceTransform& tr) {
    mesh.BeginKey();
    mesh.Add(ch.corners);
    mesh.Add(textureFromScreen);
    mesh.Add(tr);
    if (mesh.Changed()) mesh.built = BuildCurvedWarpMesh(ch.corners, mesh.points, mesh.indices, textureFromScreen, tr);
    return mesh.built ? &mesh.points : nullptr;
}

// The channel's picture, the sibling overlay and the grid
// through its corner pin or curved mesh.
void DrawChannelWarp(Channel& ch, const ChannelDrawPlan& plan, ID3D11ShaderResourceView* picture,
                     LoopState::ChannelMeshes& meshes) {
    const int32_t t = ch.projectionTarget;
    ID3D11ShaderResourceView* overlay = g_loop.sharedFrameOverlay;
    ID3D11ShaderResourceView* grid = plan.gridOn ? gridTexture.Get() : nullptr;
    const SourceTransform& tr = plan.transform;

    if (plan.masked) {
        WriteMask(ch, plan);
        renderer->BeginMaskedDraw(t);
    } else {
        renderer->EndMaskedDraw(t);
    }

    if (plan.warp == WarpPath::CornerPin) {
        float m[16];
        ComputeCornerPinMatrix(m, plan.pinCorners.data());
        if (picture) {
            if (!plan.transformIdentity)
                renderer->DrawSourceQuad(picture, m, tr.scaleX, tr.scaleY, tr.offX, tr.offY, tr.rotDeg, tr.aspect, false);
            else
                renderer->DrawQuadFull(picture, m, false);
        }
        if (overlay) renderer->DrawQuadFull(overlay, m, true);
        if (grid) {
            if (tr.rotDeg != 0.0f)
                renderer->DrawSourceQuad(grid, m, 1, 1, 0, 0, tr.rotDeg, tr.aspect, true);
            else
                renderer->DrawQuadFull(grid, m, true);
        }
    } else {
        const bool fromScreen = plan.textureFromScreen;
        if (picture)
            if (const std::vector<WarpVert>* m = ChannelMesh(meshes.picture, ch, fromScreen, tr))
                renderer->DrawWarpMesh(picture, *m, false, true);
        if (overlay)
            if (const std::vector<WarpVert>* m =
                    ChannelMesh(meshes.overlay, ch, fromScreen, SourceTransform{1, 1, 0, 0, 0, tr.aspect}))
                renderer->DrawWarpMesh(overlay, *m, true, true);
        if (grid)
            if (const std::vector<WarpVert>* m =
                    ChannelMesh(meshes.grid, ch, fromScreen, SourceTransform{1, 1, 0, 0, tr.rotDeg, tr.aspect}))
                renderer->DrawWarpMesh(grid, *m, true, true);
    }
    if (plan.masked) renderer->EndMaskedDraw(t);
}

// The output window's click-through and topmost state, from where the cursor
// is and whether the panel edits this channel.
void UpdateOutputWindow(Channel& ch) {
    if (!ch.outputReady || !ch.outputWindow) return;
    HWND window = static_cast<HWND>(ch.outputWindow);
    POINT cursor{};
    const bool cursorKnown = GetCursorPos(&cursor) != FALSE;
    const bool visible = IsWindowVisible(window) != FALSE;
    switch (PlanOutputWindow(ch, cursorKnown, cursor.x, cursor.y)) {
        case OutputWindowAction::ResizeAndShowNoActivate: {
            RECT rc{};
            GetClientRect(window, &rc);
            if (rc.right - rc.left > 0 && rc.bottom - rc.top > 0)
                renderer->ResizeProjectionTarget(ch.projectionTarget, rc.right - rc.left, rc.bottom - rc.top, false);
            if (!visible) ShowWindow(window, SW_SHOWNOACTIVATE);
            break;
        }
        case OutputWindowAction::Hide:
            if (visible) ShowWindow(window, SW_HIDE);
            break;
        case OutputWindowAction::Show:
            if (!visible) ShowWindow(window, SW_SHOW);
            break;
    }
}

// What a bound target shows this turn: the channel's picture through its
// warp, mask and colour, and its markers.
void DrawChannelContent(Channel& ch, size_t i, int32_t t, ID3D11ShaderResourceView* blendComposite) {
    EnsureDefaultChannelSource(ch);
    const ChannelDrawPlan plan = PlanChannelDraw(ch, i);

    // The picture.
    ID3D11ShaderResourceView* picture = nullptr;
    if (plan.fastPath) {
        if (plan.switchCapture) {
            ch.captureMonitor = plan.fastPathMonitor;
            ReleaseMonitorCapture(ch);
            ch.capture = AcquireMonitorCapture(ch, plan.fastPathMonitor);
        }
        if (ch.capture) picture = ch.capture->srv.Get();
    } else {
        // A layer that cannot be made leaves the channel black (the
        // renderer says so once): composing without it would paint
        // the sources unwarped onto the projector.
        renderer->EnsureOffscreenTarget(t, plan.layer.width, plan.layer.height);
        picture = renderer->GetOffscreenTargetSRV(t);
        if (picture) {
            renderer->BeginOffscreenTarget(t);
            ComposeLayer(ch.sources, LayerRules::Channel, g_loop.channelLayers[i]);
            renderer->EndOffscreenTarget();
        }
    }
    if (g_app.blendGroupEnabled && IsBlendSourceChannel(ch)) {
        if (blendComposite) picture = blendComposite;
        if (g_loop.blendLayerMissing) picture = nullptr;
        ID3D11ShaderResourceView* photo = g_frameSeams.blendPhoto ? g_frameSeams.blendPhoto() : nullptr;
        if (photo) picture = photo;
    }

    const EdgeParams& e = plan.edges;
    renderer->SetBlendParams(e.left, e.right, e.top, e.bottom, e.gamma, 0, 0);
    const ColourParams& c = plan.colour;
    renderer->SetColorCorrection(c.gainR, c.gainG, c.gainB, c.brightness, c.gamma, c.on);

    bool surround = false;
    if (plan.blendOutput) {
        SyncBlendArrays(false);
        if (!g_app.blendViewports.empty()) {
            surround = true;
            g_loop.stats.blendCells += DrawBlendSurround(ch, t, picture, blendComposite != nullptr,
                                                         plan.gridOn, g_loop.sharedFrameOverlay);
        }
    }
    if (!surround && (picture || plan.gridOn)) DrawChannelWarp(ch, plan, picture, g_loop.channelMeshes[i]);

    // Markers.
    if (plan.markers == MarkerList::BlendGroup) {
        DrawBlendMarkers(ch, t);
    } else if (const std::vector<MapPoint>* pts = ChannelMarkerPoints(ch, plan)) {
        renderer->SetBlendParams(0, 0, 0, 0, 1, 0, 0);
        for (size_t j = 0; j < pts->size(); ++j)
            renderer->DrawCrosshair((*pts)[j].x, (*pts)[j].y, static_cast<int64_t>(j) == g_app.selectedPoint);
    }
}

// One channel's output: its layer, warp, mask and colour, then the present.
void DrawChannel(size_t i, ID3D11ShaderResourceView* blendComposite) {
    Channel& ch = g_app.channels[i];
    HWND window = static_cast<HWND>(ch.outputWindow);
    if (projectionPaused) {
        if (window && IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
        return;
    }
    if (!ch.outputReady || ch.outputMonitor < 0 || ch.projectionTarget < 0 || !window) return;
    const int32_t t = ch.projectionTarget;
    if (g_loop.channelMeshes.size() <= i) g_loop.channelMeshes.resize(i + 1);
    if (g_loop.channelLayers.size() <= i) g_loop.channelLayers.resize(i + 1);

    if (IsWindowVisible(window)) {
        ++g_loop.stats.channelsDrawn;
        TargetTurnSteps turn;
        turn.bind = [t] { return renderer->SetRenderTargetProjection(t); };
        turn.wait = [t] { renderer->WaitForTarget(t); };
        turn.draw = [&ch, i, t, blendComposite] { DrawChannelContent(ch, i, t, blendComposite); };
        turn.present = [t] {
            renderer->PresentProjectionTarget(t);
            ++g_loop.stats.channelsPresented;
        };
        RunTargetTurn(turn);
    }
    UpdateOutputWindow(ch);
}

// The panel's frame, drawn only while its window shows or a notice is up.
void RunPanelFrame() {
    const bool notice = g_frameSeams.noticeActive && g_frameSeams.noticeActive();
    if (!(mainWindow && IsWindowVisible(mainWindow)) && !notice) return;
    if (!ImGui::GetCurrentContext()) return;
    renderer->BindMainTarget();
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    if (g_frameSeams.drawPanel) g_frameSeams.drawPanel();
    ImGui::Render();
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

const FrameTurnStats& LastFrameTurnStats() { return g_loop.stats; }

namespace {

// Steps 2 to 16. A turn run from inside a modal loop leaves the mouse and
// the keys to that loop.
void RunTurnAfterMessages(bool insideModalLoop) {
    g_loop.stats = FrameTurnStats{};
    // 2. Direct editing.
    if (g_frameSeams.editInput && !insideModalLoop) g_frameSeams.editInput();
    // 3. The notice brings the control window up once.
    if (!g_loop.noticeShown && g_frameSeams.noticeActive && g_frameSeams.noticeActive() && mainWindow) {
        ShowWindow(mainWindow, SW_SHOW);
        SetForegroundWindow(mainWindow);
        g_loop.noticeShown = true;
    }
    if (!renderer || !renderer->device) return;

    // 4. Clear.
    renderer->BeginFrame();
    // 5. Engines of the blend group's screen sources (kept until shutdown).
    const std::vector<int32_t> blendMonitors = BlendCaptureMonitors(true);
    for (int32_t m : blendMonitors) EnsureMonitorCaptureEngine(m);
    // 6. Grabs.
    GrabCaptures(blendMonitors);
    // 7. The blend group's layer.
    ID3D11ShaderResourceView* blendComposite = ComposeBlendGroupLayer(g_loop.blendLayer, &g_loop.blendLayerMissing);
    g_loop.stats.blendComposite = blendComposite != nullptr;
    // 8. The sibling program's frame.
    PollSibling();
    // 9. Telemetry.
    if (g_frameSeams.projectionTick) {
        bool projecting = false;
        for (const Channel& ch : g_app.channels) projecting = projecting || (ch.outputReady && WindowVisible(ch));
        g_frameSeams.projectionTick(projecting);
    }
    // 10. Channels.
    for (size_t i = 0; i < g_app.channels.size(); ++i) {
        if (displayChangePause) break;
        DrawChannel(i, blendComposite);
    }
    // 11. Held desktop frames go back.
    for (auto& entry : g_monitorCaptures)
        if (entry.second.engine) CaptureEngineReleaseFrame(*entry.second.engine);
    // Sources that no channel, composition or blend source drew lately are let
    // go; not while a calibration run or a display change keeps every output
    // from drawing, or each would come back black after the pause.
    if (g_frameSeams.sourceUpkeep) g_frameSeams.sourceUpkeep(GetTickCount64(), projectionPaused || displayChangePause);
    // 12. Nothing visible: idle. A device that stays lost idles too.
    if (g_loop.stats.channelsDrawn == 0) Sleep(15);
    if (StayingUpOnLostDevice()) Sleep(100);
    // The panel's duties run while the program sits in the tray too: a phone
    // command or an ended calibration must not wait for the panel to open.
    if (g_frameSeams.panelDuties) g_frameSeams.panelDuties();
    // 13, 14. The control panel and the control window's present.
    RunPanelFrame();
    renderer->PresentMain();
    // A calibrator launch from the Blending tab goes on whether or not the
    // panel is drawn.
    AdvanceCalibratorLaunchPhases();
    // 15. Keep on top.
    if (keepOnTopRequested) {
        keepOnTopRequested = false;
        if (g_frameSeams.keepOnTop) g_frameSeams.keepOnTop();
    }
    if (KeepOnTopCounterDue(g_loop.keepOnTopCounter) && g_frameSeams.keepOnTop) g_frameSeams.keepOnTop();
    // 16. Relaunch.
    RelaunchChecks();
}

}  // namespace

bool RunFrameTurn() {
    // 1. Messages.
    g_loop.modal.stage = TurnStage::Draining;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) running = false;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // A quit or the end of the session met in the drain has begun the
    // shutdown (the outputs may be hidden already): the rest of the turn
    // would show and draw them again.
    if (!running) {
        g_loop.modal.stage = TurnStage::Between;
        return false;
    }
    g_loop.modal.stage = TurnStage::Working;
    RunTurnAfterMessages(false);
    g_loop.modal.stage = TurnStage::Between;
    return running;
}

void EnterModalLoop(HWND window) {
    if (EnterModalLoop(g_loop.modal)) SetTimer(window, kModalTurnTimer, kModalTurnPeriodMs, nullptr);
}

void LeaveModalLoop(HWND window) {
    if (LeaveModalLoop(g_loop.modal)) KillTimer(window, kModalTurnTimer);
}

void RunModalTurn() {
    if (!ModalTurnMayRun(g_loop.modal, running)) return;
    g_loop.modal.nestedTurn = true;
    RunTurnAfterMessages(true);
    g_loop.modal.nestedTurn = false;
}

void ShutdownFrameLoop() {
    g_loop.sharedFrameOverlay = nullptr;
    g_loop.modal = ModalTurnState{};
    g_loop.noticeShown = false;
    ResetRelaunchChecks();
    g_loop.sibling = SiblingPollState{};
}
