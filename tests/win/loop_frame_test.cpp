// The frame loop end to end under two monitors: a window of four coloured
// quadrants fills monitor 0 (another process), one channel captures monitor 0
// and projects on monitor 1; after some turns monitor 1 is read back through
// GDI and every quadrant must sit where the channel's warp puts it, black
// outside. Run with tools/with-wine --two-monitors. Setting OSTREL_LOOP_HOLD_MS
// keeps each test's picture up that long (for screenshots).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame_loop_win.h"
#include "app/frame_plan.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "capture/ndi_win.h"
#include "capture/source_upkeep.h"
#include "render/blend_setup.h"
#include "render/mesh_cache.h"
#include "render/renderer_win.h"
#include "render/warp.h"
#include "remote/http_request.h"
#include "remote/phone_commands.h"
#include "settings/log.h"
#include "tests/support/screen_win.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"

// The shell's globals, which the program's entry point defines.
bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

using namespace testscreen;

Quadrants g_quadrants;
HWND g_output = nullptr;
bool g_ready = false;

void RunTurns(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(RunFrameTurn());
}

void HoldForScreenshot() {
    const char* hold = std::getenv("OSTREL_LOOP_HOLD_MS");
    if (!hold) return;
    const ULONGLONG end = GetTickCount64() + std::strtoul(hold, nullptr, 10);
    while (GetTickCount64() < end) RunFrameTurn();
}

class LoopFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!g_quadrants.Start()) return;
        RefreshMonitors();
        if (g_app.monitors.size() < 2) return;
        mainWindow = PlainWindow(L"loop control", 100, 100, 480, 600, false, 0);
        g_output = PlainWindow(L"Ostrel Projection", kW, 0, kW, kH, true, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        renderer = new Renderer();
        if (renderer->InitD3D(mainWindow, g_output, 0) != 0) return;
        InstallCaptureEngines(renderer);
        // The procedural grid stands in for the grid image.
        renderer->CreateProceduralGridTexture(gridTexture.ReleaseAndGetAddressOf());
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.outputWindow = g_output;
        ch.projectionTarget = 0;
        g_app.channels = {ch};
        Channel& c = g_app.channels[0];
        c.capture = AcquireMonitorCapture(c, 0);
        if (!c.capture) return;
        // Under Wine duplication is not there: the engine's fallback takes
        // over after its retries, so the first picture takes some turns.
        for (int i = 0; i < 800 && !c.capture->srv; ++i) RunFrameTurn();
        g_ready = c.capture->srv != nullptr;
    }
    static void TearDownTestSuite() {
        ShutdownFrameLoop();
        ReleaseAllMonitorCaptures();
        gridTexture.Reset();
        delete renderer;
        renderer = nullptr;
        if (g_output) DestroyWindow(g_output);
        if (mainWindow) DestroyWindow(mainWindow);
        g_quadrants.Stop();
    }
    void SetUp() override {
        ASSERT_TRUE(g_ready) << "no set-up: two monitors, the quadrant helper, a renderer and a capture picture";
        Channel& c = g_app.channels[0];
        c.corners = DefaultQuad();
        c.maskCorners.clear();
        c.maskOnMapping = c.maskMode = false;
        c.sources.clear();
        c.showGrid = false;
        c.colCorrEnabled = false;
        g_app.blendGroupEnabled = false;
        g_app.editMode = false;
    }
    void TearDown() override { HoldForScreenshot(); }
    Channel& Ch() { return g_app.channels[0]; }

    // Every texture point of the grid lands where `place` says, in its quadrant's colour.
    template <typename Place>
    void ExpectQuadrants(const Screen& s, Place place) {
        const float us[] = {0.1f, 0.3f, 0.7f, 0.9f};
        for (float v : us)
            for (float u : us) {
                const WarpPoint p = place(u, v);
                const Rgb got = s.At(PixelX(p.x), PixelY(p.y));
                EXPECT_TRUE(Near(got, QuadrantAt(u, v))) << "texture (" << u << "," << v << ") at ndc (" << p.x << ","
                                                          << p.y << "): " << Text(got);
            }
    }
    void ExpectBlack(const Screen& s, std::initializer_list<WarpPoint> ndc) {
        for (const WarpPoint& p : ndc) {
            const Rgb got = s.At(PixelX(p.x), PixelY(p.y));
            EXPECT_TRUE(Near(got, kBlack, 24)) << "ndc (" << p.x << "," << p.y << "): " << Text(got);
        }
    }
};

const std::vector<MapPoint> kMovedCorners{
    {-0.8f, 0.9f, 0.0f, 0.0f}, {0.9f, 0.7f, 1.0f, 0.0f}, {0.7f, -0.8f, 1.0f, 1.0f}, {-0.9f, -0.6f, 0.0f, 1.0f}};

WarpPoint ThroughPin(const std::vector<MapPoint>& q, float u, float v) {
    const WarpMatrix m = CornerPinFromQuad(q);
    return ApplyWarpMatrix(m.m, 2.0f * u - 1.0f, 1.0f - 2.0f * v);
}

TEST_F(LoopFrameTest, CornerPinPutsEveryQuadrantWhereTheHomographySays) {
    Ch().corners = kMovedCorners;
    RunTurns(4);
    EXPECT_EQ(LastFrameTurnStats().channelsPresented, 1);
    const Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    ExpectQuadrants(s, [](float u, float v) { return ThroughPin(kMovedCorners, u, v); });
    ExpectBlack(s, {{-0.97f, 0.97f}, {0.0f, 0.95f}, {0.97f, -0.97f}, {-0.97f, -0.9f}, {0.97f, 0.5f}});
}

TEST_F(LoopFrameTest, CurvedMeshPathFollowsTheSameOutlineAndBendsItsEdges) {
    // Five corners (a straight midpoint on the top edge) take the curved
    // mesh; with straight edges it lands where the corner pin would.
    std::vector<MapPoint> five = kMovedCorners;
    five.insert(five.begin() + 1, MapPoint{(-0.8f + 0.9f) / 2, (0.9f + 0.7f) / 2, 0.5f, 0.0f, 0.0f});
    Ch().corners = five;
    RunTurns(4);
    Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    ExpectQuadrants(s, [](float u, float v) { return ThroughPin(kMovedCorners, u, v); });
    ExpectBlack(s, {{-0.97f, 0.97f}, {0.0f, 0.95f}, {0.97f, -0.97f}});

    // A curve of 0.3 on the top-left point bows the top edge out by 0.15.
    std::vector<MapPoint> bowed{{-0.7f, 0.7f, 0, 0, 0.3f}, {0.7f, 0.7f, 1, 0}, {0.7f, -0.7f, 1, 1}, {-0.7f, -0.7f, 0, 1}};
    Ch().corners = bowed;
    RunTurns(4);
    s = GrabMonitor1();
    EXPECT_TRUE(Near(s.At(PixelX(-0.2f), PixelY(0.78f)), kRed)) << Text(s.At(PixelX(-0.2f), PixelY(0.78f)));
    EXPECT_TRUE(Near(s.At(PixelX(0.3f), PixelY(0.78f)), kGreen)) << Text(s.At(PixelX(0.3f), PixelY(0.78f)));
    ExpectBlack(s, {{-0.2f, 0.9f}, {-0.75f, 0.0f}, {0.0f, -0.75f}});
    EXPECT_TRUE(Near(s.At(PixelX(-0.35f), PixelY(-0.35f)), kBlue));
}

// The channel's meshes (picture and grid here) are built when its points or
// transform change, not in every turn, and what is drawn follows each change.
TEST_F(LoopFrameTest, ChannelMeshesAreBuiltOnlyWhenTheirInputsChange) {
    std::vector<MapPoint> five = kMovedCorners;
    five.insert(five.begin() + 1, MapPoint{(-0.8f + 0.9f) / 2, (0.9f + 0.7f) / 2, 0.5f, 0.0f, 0.0f});
    Ch().corners = five;
    Ch().showGrid = true;
    g_app.editMode = true;  // the grid shows in edit mode
    RunTurns(2);
    uint64_t before = CachedMeshBuilds();
    RunTurns(5);
    EXPECT_EQ(CachedMeshBuilds(), before) << "unchanged meshes were built again";

    // A curve on one point: picture and grid are built once, then kept.
    five[2].c = 0.2f;
    Ch().corners = five;
    RunTurns(3);
    EXPECT_EQ(CachedMeshBuilds(), before + 2);
    // The source's transform moves only the picture's mesh.
    before = CachedMeshBuilds();
    ASSERT_EQ(Ch().sources.size(), 1u);  // the default full-frame screen source
    Ch().sources[0].scaleX = 1.25f;
    RunTurns(3);
    EXPECT_EQ(CachedMeshBuilds(), before + 1);

    // Back to straight edges and no transform: drawn where the corner pin says.
    five[2].c = 0.0f;
    Ch().corners = five;
    Ch().sources[0].scaleX = 1.0f;
    Ch().showGrid = false;
    g_app.editMode = false;
    RunTurns(3);
    const Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    ExpectQuadrants(s, [](float u, float v) { return ThroughPin(kMovedCorners, u, v); });
}

std::vector<std::string> g_lines;
void KeepLine(const std::string& line) { g_lines.push_back(line); }

int CountLines(const std::string& text) {
    return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// A channel composed from two sources whose layer cannot be made (its size is
// beyond any texture) draws nothing: black, not its sources unwarped on the
// projector, with one log line; once the layer can be made it shows again.
TEST_F(LoopFrameTest, AChannelWhoseLayerCannotBeMadeStaysBlackAndSaysSoOnce) {
    Source left, right;
    left.w = 0.5f;
    right.x = 0.5f;
    right.w = 0.5f;
    Ch().sources = {left, right};
    Ch().corners = kMovedCorners;
    const Monitor saved = g_app.monitors[0];
    g_app.monitors[0].right = g_app.monitors[0].left + 100000;  // the layer's size comes from the capture monitor
    g_lines.clear();
    SetLogSink(&KeepLine, nullptr);
    RunTurns(4);
    SetLogSink(nullptr, nullptr);
    g_app.monitors[0] = saved;
    EXPECT_EQ(LastFrameTurnStats().channelsPresented, 1);
    Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    ExpectBlack(s, {{-0.9f, 0.9f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.0f}});
    EXPECT_EQ(CountLines("EnsureOffscreenTarget: camada 0 (100000x1080) nao pode ser criada; o canal fica preto"), 1);

    RunTurns(3);
    s = GrabMonitor1();
    // Each half of the layer holds the whole picture, squeezed; the layer goes through the corner pin.
    const Rgb got = s.At(PixelX(ThroughPin(kMovedCorners, 0.1f, 0.25f).x), PixelY(ThroughPin(kMovedCorners, 0.1f, 0.25f).y));
    EXPECT_TRUE(Near(got, kRed)) << Text(got);
}

TEST_F(LoopFrameTest, MaskOnMapping) {
    struct Case {
        const char* what;
        std::vector<MapPoint> mask;
        bool left, right;  // what shows of the picture
    };
    const Case cases[] = {
        {"empty mask becomes the corners", {}, true, true},
        {"two mask points: no mask, nothing shows", {{-1, 1}, {0, 1}}, false, false},
        {"mask over the left half", {{-1, 1}, {0, 1}, {0, -1}, {-1, -1}}, true, false},
    };
    for (const Case& c : cases) {
        Ch().maskOnMapping = true;
        Ch().maskCorners = c.mask;
        RunTurns(3);
        const Screen s = GrabMonitor1();
        ASSERT_EQ(s.width, kW);
        const Rgb tl = s.At(PixelX(-0.5f), PixelY(0.5f)), bl = s.At(PixelX(-0.5f), PixelY(-0.5f));
        const Rgb tr = s.At(PixelX(0.5f), PixelY(0.5f)), br = s.At(PixelX(0.5f), PixelY(-0.5f));
        EXPECT_TRUE(Near(tl, c.left ? kRed : kBlack)) << c.what << " " << Text(tl);
        EXPECT_TRUE(Near(bl, c.left ? kBlue : kBlack)) << c.what << " " << Text(bl);
        EXPECT_TRUE(Near(tr, c.right ? kGreen : kBlack)) << c.what << " " << Text(tr);
        EXPECT_TRUE(Near(br, c.right ? kWhite : kBlack)) << c.what << " " << Text(br);
        if (c.mask.empty()) EXPECT_EQ(Ch().maskCorners.size(), 4u) << "the mask took the corners";
    }
}

// Brightness of the strongest colour channel.
int Peak(const Rgb& c) { return std::max(c.r, std::max(c.g, c.b)); }

TEST_F(LoopFrameTest, BlendGroupOfTwoCellsFadesAcrossTheSeam) {
    g_app.blendGroupEnabled = true;
    g_app.blendSourceMonitor = 1;  // the channel's output shows the group
    g_app.blendCols = 2;
    g_app.blendRows = 1;
    g_app.blendOverlap = 0.15f;
    g_app.blendSources.clear();
    Source screen;
    screen.monitor = 0;  // the group's picture: the capture of monitor 0
    Ch().sources = {screen};
    SyncBlendArrays(true);
    RunTurns(4);
    EXPECT_EQ(LastFrameTurnStats().blendCells, 2);
    const Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    const int cellW = kW / 2, y = kH / 4;  // the top row: red then green
    auto at = [&](int cell, float qx) { return s.At(cell * cellW + static_cast<int>(qx * cellW), y); };

    // Cell 0 shows the picture from u = 0 to 0.54: red full at its outer edge,
    // then its right edge fades over the last 15 % of the cell.
    EXPECT_TRUE(Near(at(0, 0.02f), kRed)) << Text(at(0, 0.02f));
    EXPECT_TRUE(Near(at(0, 0.5f), kRed)) << Text(at(0, 0.5f));
    const float qs[] = {0.86f, 0.9f, 0.95f, 0.98f};
    int last = 256;
    for (float q : qs) {
        const Rgb c = at(0, q);
        const float expected = 255.0f * std::pow((1.0f - q) / 0.15f, 1.0f / 2.2f);
        EXPECT_NEAR(Peak(c), expected, 30) << "cell 0 at " << q << ": " << Text(c);
        EXPECT_LT(Peak(c), last) << "cell 0 at " << q;
        last = Peak(c);
    }
    // Cell 1 shows u = 0.46 .. 1: its left edge rises over the first 15 %,
    // green full at its outer edge.
    last = -1;
    for (float q : {0.02f, 0.05f, 0.1f, 0.14f}) {
        const Rgb c = at(1, q);
        const float expected = 255.0f * std::pow(q / 0.15f, 1.0f / 2.2f);
        EXPECT_NEAR(Peak(c), expected, 30) << "cell 1 at " << q << ": " << Text(c);
        EXPECT_GT(Peak(c), last) << "cell 1 at " << q;
        last = Peak(c);
    }
    EXPECT_TRUE(Near(at(1, 0.98f), kGreen)) << Text(at(1, 0.98f));
    // Bottom row, middle of each cell: blue in cell 0, white in cell 1.
    EXPECT_TRUE(Near(s.At(cellW / 2, 3 * kH / 4), kBlue));
    EXPECT_TRUE(Near(s.At(cellW + cellW * 3 / 4, 3 * kH / 4), kWhite));
}

// Colour correction with the red gain at 0 governs the channel's final draw
// whichever way its picture is made: the capture drawn directly, or two
// sources composed side by side into the layer (whose own draws are neutral).
TEST_F(LoopFrameTest, ColourCorrectionOnTheDirectAndTheComposedPicture) {
    auto corrected = [](Rgb c) { return Rgb{0, c.g, c.b}; };
    Source left, right;
    left.w = 0.5f;
    right.x = 0.5f;
    right.w = 0.5f;
    struct Case {
        const char* what;
        std::vector<Source> sources;
    };
    const Case cases[] = {{"one full-frame screen source", {}}, {"two composed sources", {left, right}}};
    for (const Case& c : cases) {
        Ch().sources = c.sources;
        Ch().colGainR = 0.0f;
        Ch().colGainG = Ch().colGainB = Ch().colBrightness = Ch().colGamma = 1.0f;
        Ch().colCorrEnabled = true;
        RunTurns(3);
        const Screen s = GrabMonitor1();
        ASSERT_EQ(s.width, kW);
        const bool composed = !c.sources.empty();
        for (float v : {0.25f, 0.75f})
            for (float u : {0.1f, 0.4f, 0.6f, 0.9f}) {
                // Composed, each half of the output holds the whole picture squeezed.
                const float pu = composed ? (u < 0.5f ? u / 0.5f : (u - 0.5f) / 0.5f) : u;
                const Rgb want = corrected(QuadrantAt(pu, v));
                const Rgb got = s.At(PixelX(2.0f * u - 1.0f), PixelY(1.0f - 2.0f * v));
                EXPECT_TRUE(Near(got, want)) << c.what << " at (" << u << "," << v << "): " << Text(got);
            }
    }
    Ch().colCorrEnabled = false;
    Ch().colGainR = 1.0f;
}

// NDI sources from the stand-in runtime beside the test.
void UseNdiStandin() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    SetNdiRuntimeFolder(folder.substr(0, folder.find_last_of(L"\\/")) + L"\\ndi_standin");
    g_frameSeams.ndi = GetNdiTexture;
}

// An NDI source composed beside the screen: the stand-in runtime's BGRX
// picture on the right half of the output, opaque, the capture on the left.
TEST_F(LoopFrameTest, NdiSourceFromTheStandInRuntimeIsProjected) {
    UseNdiStandin();
    Source screen, ndi;
    screen.w = 0.5f;
    ndi.type = SourceKindNdi;
    ndi.address = "OSTREL (Verde)";
    ndi.x = 0.5f;
    ndi.w = 0.5f;
    Ch().sources = {screen, ndi};
    RunTurns(4);
    const Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    const Rgb got = s.At(PixelX(0.5f), PixelY(0.0f));
    EXPECT_TRUE(Near(got, Rgb{0x30, 0xC0, 0x10})) << Text(got);
    EXPECT_TRUE(Near(s.At(PixelX(-0.8f), PixelY(0.5f)), kRed)) << Text(s.At(PixelX(-0.8f), PixelY(0.5f)));
    HoldForScreenshot();
    Ch().sources.clear();
    g_frameSeams.ndi = nullptr;
    ShutdownNdi();
}

// A calibration run or a display change that lasts longer than the wait
// after which a source nobody draws is let go: the source on the channel is
// kept meanwhile (it would come back black, a clip fetched whole again), and
// its picture is there again as soon as the outputs draw.
TEST_F(LoopFrameTest, SourceOnTheChannelIsKeptThroughAPause) {
    UseNdiStandin();
    g_frameSeams.sourceUpkeep = RunProcessSourceUpkeep;
    Source ndi;
    ndi.type = SourceKindNdi;
    ndi.address = "OSTREL (Verde)";
    Ch().sources = {ndi};
    struct Case {
        const char* what;
        bool* pause;
    } cases[] = {{"projection paused", &projectionPaused}, {"display change settling", &displayChangePause}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunTurns(3);
        ASSERT_EQ(GetNdiReceiverStats().receivers, 1);
        *c.pause = true;
        for (const ULONGLONG end = GetTickCount64() + kSourceRetireAfterMs + 500; GetTickCount64() < end;)
            RunFrameTurn();
        EXPECT_EQ(GetNdiReceiverStats().receivers, 1);
        *c.pause = false;
        for (int i = 0; i < 100 && LastFrameTurnStats().channelsPresented == 0; ++i) RunFrameTurn();
        RunTurns(2);
        const Screen s = GrabMonitor1();
        ASSERT_EQ(s.width, kW);
        const Rgb got = s.At(PixelX(0.0f), PixelY(0.0f));
        EXPECT_TRUE(Near(got, Rgb{0x30, 0xC0, 0x10})) << Text(got);
    }
    Ch().sources.clear();
    g_frameSeams.sourceUpkeep = nullptr;
    g_frameSeams.ndi = nullptr;
    ShutdownNdi();
}

bool g_pauseInCameraGetter = false;
ID3D11ShaderResourceView* PausingCamera(int32_t, ID3D11Device*, float*) {
    if (g_pauseInCameraGetter) displayChangePause = true;
    return nullptr;
}

// A display change that arrives while the first channel draws stops the walk
// in that turn: the first channel is still presented, the second is not
// drawn; while the change settles no channel is drawn.
TEST_F(LoopFrameTest, DisplayChangeDuringTheWalkStopsItInTheSameTurn) {
    // A second channel on the same output (it shares the first one's engine
    // and leaves without releasing it).
    g_app.channels.push_back(g_app.channels[0]);
    Source camera;
    camera.type = SourceKindCamera;
    Ch().sources = {camera};
    g_frameSeams.camera = &PausingCamera;

    RunTurns(1);
    EXPECT_EQ(LastFrameTurnStats().channelsDrawn, 2);
    EXPECT_EQ(LastFrameTurnStats().channelsPresented, 2);
    g_pauseInCameraGetter = true;
    RunTurns(1);
    EXPECT_EQ(LastFrameTurnStats().channelsDrawn, 1);
    EXPECT_EQ(LastFrameTurnStats().channelsPresented, 1);
    RunTurns(1);
    EXPECT_EQ(LastFrameTurnStats().channelsDrawn, 0);
    EXPECT_EQ(LastFrameTurnStats().grabs, 0);

    g_pauseInCameraGetter = false;
    displayChangePause = false;
    g_frameSeams.camera = nullptr;
    g_app.channels.pop_back();
}

// The phone's queued commands run in every turn, also while the control
// window is hidden and no panel frame runs, and the state the phone polls is
// published in the same turn.
TEST_F(LoopFrameTest, PhoneCommandsRunInEveryTurnWithoutThePanel) {
    ASSERT_FALSE(IsWindowVisible(mainWindow));
    InstallRemoteHandlers();
    g_mainPanel.remoteHandlersSet = true;
    g_panelSeams.drainRemoteCommands = [] { DrainRemoteCommands(); };
    g_frameSeams.panelDuties = &RunPanelDuties;
    RemoteCommand pos;
    pos.name = "pos";
    pos.x = 0.5f;
    pos.y = 0.25f;
    ASSERT_EQ(QueueRemoteCommand(g_remote, pos), QueueOutcome::Queued);
    RunTurns(1);
    EXPECT_EQ(Ch().corners[0].x, 0.5f);
    EXPECT_EQ(Ch().corners[0].y, 0.25f);
    std::string state;
    {
        std::lock_guard<std::mutex> lock(g_remote.queueMutex);
        state = g_remote.publishedState;
        EXPECT_TRUE(g_remote.queue.empty());
    }
    EXPECT_NE(state.find("\"x\":0.50000,\"y\":0.25000"), std::string::npos) << state;
    g_frameSeams.panelDuties = nullptr;
    g_panelSeams = PanelSeams{};
    g_mainPanel = MainPanelState{};
    SetRemoteHandlers(nullptr, nullptr);
    ResetRemoteSelection();
}

int g_panelFrames = 0;

// The phone's commands and the panel's other duties run in every turn, also
// while the program sits in the tray; the panel itself only while its window
// shows.
TEST_F(LoopFrameTest, PanelDutiesRunEveryTurnAndThePanelOnlyWhileItsWindowShows) {
    std::vector<std::string> ran;
    SetRemoteHandlers([&](const RemoteCommand& c) { ran.push_back(c.name); }, [] { return std::string("{}"); });
    g_mainPanel.remoteHandlersSet = true;
    g_panelSeams.drainRemoteCommands = [] { DrainRemoteCommands(); };
    g_frameSeams.panelDuties = &RunPanelDuties;
    g_frameSeams.drawPanel = [] { ++g_panelFrames; };
    ASSERT_FALSE(IsWindowVisible(mainWindow));

    RemoteCommand cmd;
    cmd.name = "mover";
    ASSERT_EQ(QueueRemoteCommand(g_remote, cmd), QueueOutcome::Queued);
    RunTurns(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"mover"})) << "run with the panel hidden";
    EXPECT_EQ(g_panelFrames, 0);

    ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
    cmd.name = "desfazer";
    ASSERT_EQ(QueueRemoteCommand(g_remote, cmd), QueueOutcome::Queued);
    RunTurns(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"mover", "desfazer"}));
    EXPECT_EQ(g_panelFrames, 2);

    ShowWindow(mainWindow, SW_HIDE);
    RunTurns(1);
    EXPECT_EQ(g_panelFrames, 2);
    g_frameSeams.panelDuties = nullptr;
    g_frameSeams.drawPanel = nullptr;
    g_panelSeams = PanelSeams{};
    g_mainPanel = MainPanelState{};
    SetRemoteHandlers(nullptr, nullptr);
}

}  // namespace

// A minimised simulated projector still counts as visible but cannot be
// bound (no client area) and is never presented: its turns must not sit out
// the frame-latency wait of a swap chain that nothing presents to. Wine's
// swap chains give no frame-latency object; an event that is never set
// stands in for the one of a swap chain without presents.
TEST_F(LoopFrameTest, AMinimisedSimulatedProjectorDoesNotStallTheTurn) {
    ASSERT_EQ(renderer->targets[0].waitable, nullptr) << "a real frame-latency object: this stand-in would leak it";
    HANDLE neverSet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(neverSet, nullptr);
    renderer->targets[0].waitable = neverSet;
    simProjector = true;
    ShowWindow(g_output, SW_MINIMIZE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_TRUE(IsWindowVisible(g_output));
    RunTurns(3);
    std::vector<ULONGLONG> times;
    for (int i = 0; i < 8; ++i) {
        const ULONGLONG start = GetTickCount64();
        RunTurns(1);
        times.push_back(GetTickCount64() - start);
        EXPECT_EQ(LastFrameTurnStats().channelsDrawn, 1);
        EXPECT_EQ(LastFrameTurnStats().channelsPresented, 0);
    }
    std::sort(times.begin(), times.end());
    EXPECT_LT(times[times.size() / 2], 70u) << "median turn in ms";
    renderer->targets[0].waitable = nullptr;
    CloseHandle(neverSet);
    ShowWindow(g_output, SW_RESTORE);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    simProjector = false;
    RunTurns(2);
}
