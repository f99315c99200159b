// The blend group's still pictures through the real frame loop under two
// monitors: one channel projects the blend group on monitor 1, the photo
// loaded from a file replaces the group's picture, the colour test puts the
// test pattern in its place; monitor 1 is read back through GDI. The
// pictures come from tests/win/still_images.sh (ImageMagick) in
// build/win/still_images. Run with tools/with-wine --two-monitors. Setting
// OSTREL_STILL_HOLD_MS keeps each test's picture up that long (for screenshots).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/frame_loop_win.h"
#include "app/shell_win.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/monitor_list.h"
#include "capture/still_images_win.h"
#include "capture/test_pattern.h"
#include "render/blend_setup.h"
#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/win/render_test_support.h"
#include "ui/blend_photo_import_win.h"
#include "ui/file_dialog_win.h"
#include "ui/tab_rules.h"

// The shell's globals, which the program's entry point defines.
bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

using namespace testscreen;

HWND g_output = nullptr;
bool g_ready = false;
bool g_colourTest = false;

std::wstring Picture(const wchar_t* name) { return std::wstring(L"still_images\\") + name; }

void RunTurns(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(RunFrameTurn());
}

const Rgb kPhoto{30, 160, 220}, kOther{200, 60, 20};

class StillImagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RefreshMonitors();
        if (g_app.monitors.size() < 2) return;
        mainWindow = PlainWindow(L"still control", 100, 100, 480, 600, false, 0);
        g_output = PlainWindow(L"Ostrel Projection", kW, 0, kW, kH, true, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
        rt::PumpMessages();
        renderer = new Renderer();
        if (renderer->InitD3D(mainWindow, g_output, 0) != 0) return;
        InstallCaptureEngines(renderer);
        renderer->CreateProceduralGridTexture(gridTexture.ReleaseAndGetAddressOf());
        g_frameSeams.blendPhoto = GetBlendPhoto;
        g_frameSeams.testPattern = GetTestPatternTexture;
        g_frameSeams.colourTestOn = [] { return g_colourTest; };
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.outputWindow = g_output;
        ch.projectionTarget = 0;
        g_app.channels = {ch};
        Channel& c = g_app.channels[0];
        c.capture = AcquireMonitorCapture(c, 0);
        // The group of one cell on the channel's own monitor, no overlap.
        g_app.blendGroupEnabled = true;
        g_app.blendSourceMonitor = 1;
        g_app.blendCols = 1;
        g_app.blendRows = 1;
        g_app.blendOverlap = 0.0f;
        g_app.blendSources.clear();
        Source screen;
        screen.monitor = 0;
        c.sources = {screen};
        SyncBlendArrays(true);
        g_ready = c.capture != nullptr;
    }
    static void TearDownTestSuite() {
        ShutdownFrameLoop();
        ReleaseStillImages();
        ReleaseAllMonitorCaptures();
        gridTexture.Reset();
        delete renderer;
        renderer = nullptr;
        if (g_output) DestroyWindow(g_output);
        if (mainWindow) DestroyWindow(mainWindow);
    }
    void SetUp() override {
        ASSERT_TRUE(g_ready) << "no set-up: two monitors, a renderer and a capture of monitor 0";
        g_colourTest = false;
        ReleaseBlendPhoto();
        rt::CaptureLog();
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        if (const char* hold = std::getenv("OSTREL_STILL_HOLD_MS")) {
            const ULONGLONG end = GetTickCount64() + std::strtoul(hold, nullptr, 10);
            while (GetTickCount64() < end) RunFrameTurn();
        }
    }

    static Rgb Centre() {
        RunTurns(4);
        const Screen s = GrabMonitor1();
        EXPECT_EQ(s.width, kW);
        if (s.width != kW) return kBlack;
        return s.At(kW / 2, kH / 2);
    }
};

// PNG, JPEG, paletted and 16-bit files of one colour all become 8-bit RGBA
// and fill the projected group.
TEST_F(StillImagesTest, ThePhotoReplacesTheGroupsPicture) {
    const wchar_t* files[] = {L"photo.png", L"photo.jpg", L"palette.png", L"deep.png"};
    for (const wchar_t* f : files) {
        ReleaseBlendPhoto();
        ASSERT_TRUE(LoadImageTexture(Picture(f))) << WideToUtf8(f);
        const Rgb got = Centre();
        EXPECT_TRUE(Near(got, kPhoto, 6)) << WideToUtf8(f) << ": " << Text(got);
    }
    // The remove button gives the group its own picture back.
    ReleaseBlendPhoto();
    EXPECT_EQ(GetBlendPhoto(), nullptr);
    RunTurns(2);
}

// A file that is missing or no picture fails once, says so once, and the
// photo shown before stays; without one nothing replaces the group's picture.
TEST_F(StillImagesTest, AFailedLoadKeepsThePreviousPhotoAndSaysSoOnce) {
    EXPECT_FALSE(LoadImageTexture(Picture(L"missing.png")));
    EXPECT_EQ(GetBlendPhoto(), nullptr);
    RunTurns(20);
    EXPECT_EQ(rt::CountLogged("Imagem nao carregada"), 1);

    ASSERT_TRUE(LoadImageTexture(Picture(L"other.png")));
    ID3D11ShaderResourceView* shown = GetBlendPhoto();
    EXPECT_FALSE(LoadImageTexture(Picture(L"text.png")));
    EXPECT_FALSE(LoadImageTexture(Picture(L"missing.png")));
    EXPECT_EQ(GetBlendPhoto(), shown);
    const Rgb got = Centre();
    EXPECT_TRUE(Near(got, kOther, 6)) << Text(got);
    EXPECT_EQ(rt::CountLogged("Imagem nao carregada"), 3);
}

// One column beyond the device's texture limit: refused before decoding,
// with its own line, the previous photo kept.
TEST_F(StillImagesTest, APictureBeyondTheTextureLimitIsRefused) {
    ASSERT_TRUE(LoadImageTexture(Picture(L"photo.png")));
    ID3D11ShaderResourceView* shown = GetBlendPhoto();
    ASSERT_GE(renderer->device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    EXPECT_FALSE(LoadImageTexture(Picture(L"big.png")));
    EXPECT_EQ(GetBlendPhoto(), shown);
    EXPECT_EQ(rt::CountLogged("Imagem recusada: 16385x2 passa do limite de textura do dispositivo (16384)"), 1);
    EXPECT_EQ(rt::CountLogged("Imagem nao carregada"), 0);
    ID3D11ShaderResourceView* untouched = nullptr;
    EXPECT_EQ(renderer->LoadTextureFromFile(Picture(L"big.png"), &untouched, 0), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(untouched, nullptr);
}

// The dialog's worker decodes (COM and an imaging factory of its own), the
// main thread uploads; a refusal found on the worker is said on the main
// thread, once.
TEST_F(StillImagesTest, APhotoDecodedOnAWorkerIsUploadedOnTheMainThread) {
    const uint32_t level = static_cast<uint32_t>(renderer->device->GetFeatureLevel());
    struct Decoded {
        HRESULT hr = E_FAIL;
        DecodedImage image;
    };
    auto OnAWorker = [&](const wchar_t* name) {
        Decoded d;
        std::thread([&] { d.hr = DecodeImageOnThisThread(Picture(name), level, d.image); }).join();
        return d;
    };
    Decoded large = OnAWorker(L"large.jpg");
    ASSERT_EQ(large.hr, S_OK);
    EXPECT_EQ(large.image.width, 4096u) << "fitted into 4096 on its longer side";
    EXPECT_EQ(large.image.height, 2730u);
    Decoded photo = OnAWorker(L"photo.png");
    ASSERT_TRUE(UseDecodedBlendPhoto(Picture(L"photo.png"), photo.hr, photo.image));
    ID3D11ShaderResourceView* shown = GetBlendPhoto();
    Rgb got = Centre();
    EXPECT_TRUE(Near(got, kPhoto, 6)) << Text(got);

    Decoded big = OnAWorker(L"big.png");
    EXPECT_EQ(big.hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(rt::CountLogged("Imagem recusada"), 0) << "the worker writes no log line";
    EXPECT_FALSE(UseDecodedBlendPhoto(Picture(L"big.png"), big.hr, big.image));
    Decoded text = OnAWorker(L"text.png");
    EXPECT_FALSE(UseDecodedBlendPhoto(Picture(L"text.png"), text.hr, text.image));
    EXPECT_EQ(GetBlendPhoto(), shown);
    EXPECT_EQ(rt::CountLogged("Imagem recusada: 16385x2 passa do limite de textura do dispositivo (16384)"), 1);
    EXPECT_EQ(rt::CountLogged("Imagem nao carregada"), 1);
}

// The pattern is made once, holds the table's pixels exactly, and the colour
// test projects it over the group, photo or not.
TEST_F(StillImagesTest, TheTestPatternIsMadeOnceAndProjectedInTheColourTest) {
    ID3D11ShaderResourceView* pattern = GetTestPatternTexture();
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(GetTestPatternTexture(), pattern);
    const rt::Image img = rt::ReadTexture(*renderer, rt::TextureOf(pattern).Get());
    ASSERT_EQ(img.width, kTestPatternSide);
    ASSERT_EQ(img.height, kTestPatternSide);
    int wrong = 0;
    for (uint32_t y = 0; y < kTestPatternSide; ++y)
        for (uint32_t x = 0; x < kTestPatternSide; ++x) {
            const Rgba8 want = TestPatternPixel(x, y);
            const uint8_t* p = img.At(x, y);
            wrong += p[0] != want.r || p[1] != want.g || p[2] != want.b || p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);

    ASSERT_TRUE(LoadImageTexture(Picture(L"photo.png")));
    g_colourTest = true;
    RunTurns(4);
    const Screen s = GrabMonitor1();
    ASSERT_EQ(s.width, kW);
    // The four bands of both halves arrive on the projector exactly, each
    // over its own quarter of the output (read near both of its edges too).
    const Rgb bands[2][4] = {{{255, 255, 255}, {191, 191, 191}, {128, 128, 128}, {64, 64, 64}},
                             {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {128, 128, 128}}};
    for (int half = 0; half < 2; ++half)
        for (int band = 0; band < 4; ++band)
            for (int x : {band * kW / 4 + 12, band * kW / 4 + kW / 8, (band + 1) * kW / 4 - 12}) {
                const int y = half * kH / 2 + kH / 4;
                const Rgb got = s.At(x, y);
                EXPECT_TRUE(Near(got, bands[half][band], 0))
                    << "band " << band << " half " << half << " at x " << x << ": " << Text(got);
            }
}

// The Blending tab's "Importar imagem": the open dialog (answered through its
// test hook) runs beside the frame loop, and the picture is loaded on the
// main thread once it closes; a file that is no picture keeps the previous
// photo and name.
TEST_F(StillImagesTest, TheTestImageDialogRunsBesideTheFrameLoop) {
    wchar_t full[MAX_PATH];
    GetFullPathNameW(L"still_images\\dialog-answer.txt", MAX_PATH, full, nullptr);
    const std::wstring answer = full, open = answer + L".open";
    auto Answer = [&](const wchar_t* picture) {
        GetFullPathNameW(Picture(picture).c_str(), MAX_PATH, full, nullptr);
        ASSERT_TRUE(testfiles::WriteBytes(answer + L".tmp", WideToUtf8(full)));
        ASSERT_TRUE(MoveFileExW((answer + L".tmp").c_str(), answer.c_str(), MOVEFILE_REPLACE_EXISTING));
    };
    // Turns of the frame loop until the dialog has announced itself.
    auto TurnsUntilOpen = [&] {
        int turns = 0;
        while (turns < 500 && testfiles::ReadBytes(open).empty()) {
            RunFrameTurn();
            PollFileDialogs();
            ++turns;
        }
        return turns;
    };
    SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", answer.c_str());
    g_blendingTab.blendPhotoName.clear();

    std::string name;
    EXPECT_FALSE(StartBlendPhotoImport(name)) << "the dialog answers later";
    ASSERT_LT(TurnsUntilOpen(), 500);
    EXPECT_EQ(testfiles::ReadBytes(open), "open\n");
    RunTurns(10);  // the dialog is open and the outputs go on
    EXPECT_EQ(GetBlendPhoto(), nullptr);
    Answer(L"photo.png");
    for (int turn = 0; turn < 300 && g_blendingTab.blendPhotoName.empty(); ++turn) {
        RunFrameTurn();
        PollFileDialogs();
        Sleep(5);
    }
    EXPECT_EQ(g_blendingTab.blendPhotoName, "photo.png");
    const Rgb got = Centre();
    EXPECT_TRUE(Near(got, kPhoto, 6)) << Text(got);

    ID3D11ShaderResourceView* shown = GetBlendPhoto();
    EXPECT_FALSE(StartBlendPhotoImport(name));
    ASSERT_LT(TurnsUntilOpen(), 500);
    Answer(L"text.png");
    for (int turn = 0; turn < 100 && GetFileAttributesW(open.c_str()) != INVALID_FILE_ATTRIBUTES; ++turn) {
        RunFrameTurn();
        PollFileDialogs();
        Sleep(5);
    }
    RunTurns(4);
    PollFileDialogs();
    EXPECT_EQ(GetBlendPhoto(), shown);
    EXPECT_EQ(g_blendingTab.blendPhotoName, "photo.png");
    SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", nullptr);
}

}  // namespace
