// The frame loop: one turn drains the window messages, lets direct editing
// read the input, takes the newest picture of every monitor capture in use,
// composes the blend group's picture, polls the sibling program's frame,
// draws and presents every channel through its warp, masks, grid, colour
// correction and edge blend, runs the control panel's frame, keeps the
// outputs on top and decides on a relaunch. The decisions are frame_plan.h,
// blend_plan.h and relaunch_plan.h; this side carries them out on the
// renderer. Main thread only.
//
// What start-up must have done before the first RunFrameTurn():
//   1. `renderer` points at a Renderer whose InitD3D returned 0 (the loop
//      needs a device in every turn; never enter it without one).
//   2. InstallCaptureEngines(renderer), so that AcquireMonitorCapture and the
//      loop's composition sources can make capture engines, and
//      SetOutputRenderer(renderer) for the output windows.
//   3. The channels reconciled with the monitors (output windows, projection
//      targets, outputReady, each channel's capture acquired), and
//      SetupBlendSurround when the blend group is on.
//   4. `gridTexture` loaded (grid image, else the procedural grid).
//   5. `mainWindow` created; the instance mutex, hotkey and tray icon held.
//   6. The seams of g_frameSeams that exist set (the rest stay null: a null
//      getter draws nothing for its source, a null hook does nothing); at
//      least g_frameSeams.keepOnTop = KeepProjectionOnTop. The window-capture
//      getter and the window-key lookup are set already.
// Then: while (RunFrameTurn()) {}  and, after it, ShutdownFrameLoop() before
// the captures and the renderer are destroyed.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/mesh_cache.h"
#include "render/warp.h"
#include "settings/records.h"

class Renderer;
class CaptureEngine;

// The one renderer, the grid overlay image and the panel's logo, owned by the shell.
extern Renderer* renderer;
extern Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> gridTexture;
extern Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> logoTexture;

// The source getters share one contract: the source's address (or device
// index, or window), the renderer's device, and an aspect the caller set to
// 16/9 that the getter may change; a view owned by the source unit, or null
// (nothing is drawn for the source this turn).
using DeviceTextureGetter = ID3D11ShaderResourceView* (*)(int32_t deviceIndex, ID3D11Device* device, float* aspect);
using NamedTextureGetter = ID3D11ShaderResourceView* (*)(const std::string& address, ID3D11Device* device,
                                                          float* aspect);
using WindowTextureGetter = ID3D11ShaderResourceView* (*)(HWND window, ID3D11Device* device, float* aspect);

// Units that are not part of the loop reach into it here. Every entry may be null.
struct FrameLoopSeams {
    DeviceTextureGetter camera = nullptr;      // kind 1
    NamedTextureGetter ndi = nullptr;          // kind 2
    NamedTextureGetter spout = nullptr;        // kind 3
    NamedTextureGetter network = nullptr;      // kind 4
    WindowTextureGetter window = nullptr;      // kind 5, given the window found from the key (set)
    HWND (*findWindowByKey)(const std::string& key) = nullptr;  // (set)
    // The sibling program's current frame; isNew tells a new frame.
    ID3D11ShaderResourceView* (*siblingFrame)(ID3D11Device* device, bool* isNew) = nullptr;
    void (*editInput)() = nullptr;             // direct editing on the outputs
    bool (*noticeActive)() = nullptr;          // a server notice waits to be shown
    void (*projectionTick)(bool projecting) = nullptr;  // telemetry: some output projects
    void (*drawPanel)() = nullptr;             // the control panel, inside a Dear ImGui frame
    // The panel's duties (the phone's commands, the calibrator and settings
    // watch, the output styles), every turn whether or not the panel is drawn.
    void (*panelDuties)() = nullptr;
    void (*keepOnTop)() = nullptr;             // raise covered outputs (throttles itself)
    // After the channels: retires the sources no getter was asked for lately;
    // `paused` while the outputs are not drawn on purpose (nothing retires then).
    void (*sourceUpkeep)(uint64_t nowMs, bool paused) = nullptr;
    // Blend group: the photo replacing its picture, the colour test and its
    // pattern, the blend composition window being edited.
    ID3D11ShaderResourceView* (*blendPhoto)() = nullptr;
    bool (*colourTestOn)() = nullptr;
    ID3D11ShaderResourceView* (*testPattern)() = nullptr;
    const Source* (*activeBlendWindow)() = nullptr;
    // Starts the program again; ShellExecuteW of the module path when null.
    void (*startInstance)() = nullptr;
};
extern FrameLoopSeams g_frameSeams;

// One turn; false when the loop must end (running cleared).
bool RunFrameTurn();

// The control window's menu and move/size loops (WM_ENTERMENULOOP,
// WM_ENTERSIZEMOVE and their exits): while one runs, its timer
// (kModalTurnTimer, app/modal_turns.h) calls RunModalTurn, which runs a turn
// without a message drain when the rule allows one.
void EnterModalLoop(HWND window);
void LeaveModalLoop(HWND window);
void RunModalTurn();

// What the last turn did, for tests and the benchmark.
struct FrameTurnStats {
    int32_t channelsDrawn = 0;     // channels that reached their draw
    int32_t channelsPresented = 0;
    bool blendComposite = false;   // the blend group's layer was made
    int32_t blendCells = 0;        // cells of the surround drawing
    int32_t grabs = 0;             // capture grabs of the turn
};
const FrameTurnStats& LastFrameTurnStats();

// Drops what the loop holds between turns (the sibling overlay reference, the
// relaunch state); call once after the last turn.
void ShutdownFrameLoop();

// ---------------------------------------------------------------------------
// Composition (compose_win.cpp)

enum class LayerRules {
    Channel,  // a screen source grabs (and if need be creates) its monitor's engine
    Blend,    // a screen source takes the picture its engine already has this turn
};

// The point-map meshes of one layer, one per source by its place in the
// list, kept between turns and built again only when the source's map or
// transform changes.
struct LayerMeshBuffers {
    std::vector<CachedMesh> sources;
};

// Draws the sources in list order into the currently bound offscreen layer.
// Sources whose picture is missing this turn are left out. Returns the
// number of sources drawn.
int32_t ComposeLayer(std::vector<Source>& sources, LayerRules rules, LayerMeshBuffers& buffers);

// ---------------------------------------------------------------------------
// Blend group (blend_draw_win.cpp)

// The composite step: the group's sources composed into layer 128 when the
// group needs it; the layer's view, or null. *layerMissing tells that the
// group needed its layer and it could not be made (the output then stays black).
ID3D11ShaderResourceView* ComposeBlendGroupLayer(LayerMeshBuffers& buffers, bool* layerMissing = nullptr);

// The surround step on the blend group's output channel: every cell of the
// group drawn into its part of target `target`. Returns the cells drawn.
int32_t DrawBlendSurround(const Channel& output, int32_t target, ID3D11ShaderResourceView* picture,
                          bool compositeMade, bool gridOn, ID3D11ShaderResourceView* overlay);

// The marker step: the crosshairs of the blend group's edited list.
void DrawBlendMarkers(const Channel& output, int32_t target);
