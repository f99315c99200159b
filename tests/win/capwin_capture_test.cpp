// The real CaptureEngine on the renderer's device, with two side-by-side
// monitors: duplication is not offered here, Windows.Graphics.Capture reports
// itself unavailable, so the GDI fallback must deliver the real picture.
#include <gtest/gtest.h>
#include <windows.h>

#include "capture/capture_engine_win.h"
#include "capture/graphics_capture_win.h"
#include "capture/monitor_capture_map.h"
#include "capture/texture_copy_win.h"
#include "render_test_support.h"
#include "capwin_support.h"

namespace {

constexpr unsigned kColour = 0x1EA0DC;  // RGB 30, 160, 220
constexpr uint8_t kR = 30, kG = 160, kB = 220;

bool NearColour(const uint8_t* px, uint8_t r, uint8_t g, uint8_t b) {
    return std::abs(px[0] - r) <= 2 && std::abs(px[1] - g) <= 2 && std::abs(px[2] - b) <= 2;
}

class CapwinCapture : public ::testing::Test {
protected:
    void SetUp() override {
        g_app = AppState{};
        RefreshMonitors();
        ASSERT_GE(g_app.monitors.size(), 2u) << "run with tools/with-wine --two-monitors";
        rt::CaptureLog();
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
        InstallCaptureEngines(setup.renderer);
        const Monitor& m1 = g_app.monitors[1];
        ASSERT_TRUE(window.Start(m1.left, m1.top, m1.Width(), m1.Height(), kColour, true));
        Sleep(300);
    }
    void TearDown() override {
        ReleaseAllMonitorCaptures();
        InstallCaptureEngines(nullptr);
        window.Stop();
        setup.Stop();
        g_app = AppState{};
    }
    Renderer& R() { return *setup.renderer; }

    // Grabs until the fallback serves; the number of grabs it took.
    int GrabUntilPicture(CaptureEngine& e, ComPtr<ID3D11Texture2D>& out) {
        for (int i = 1; i <= 400; ++i) {
            out.Reset();
            const HRESULT hr = CaptureEngineGrab(e, &out);
            CaptureEngineReleaseFrame(e);
            if (hr == S_OK) return i;
            EXPECT_EQ(hr, static_cast<HRESULT>(kCapturePending)) << "grab " << i;
            EXPECT_FALSE(out);
        }
        return -1;
    }

    rt::RenderSetup setup;
    capwin::ColourWindow window;
};

TEST_F(CapwinCapture, GdiFallbackDeliversTheWindowOnMonitorOne) {
    Channel a, b;
    CaptureEngine* engine = AcquireMonitorCapture(a, 1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(AcquireMonitorCapture(b, 1), engine);  // one engine per monitor
    EXPECT_EQ(g_monitorCaptures[1].refCount, 2u);
    EXPECT_TRUE(rt::Logged("[INFO] CaptureEngine: Monitor 1 selecionado (1920x1080)"));
    EXPECT_EQ(engine->device, R().device.Get());
    EXPECT_EQ(engine->monitorRect.left, g_app.monitors[1].left);
    EXPECT_EQ(engine->monitorRect.right, g_app.monitors[1].right);
    if (engine->grab.duplication) GTEST_SKIP() << "desktop duplication works here; the fallback is not reached";

    ComPtr<ID3D11Texture2D> out;
    EXPECT_EQ(GrabUntilPicture(*engine, out), kFallbackAfterGrabs);  // 299 pending, the 300th served
    EXPECT_EQ(CurrentCaptureState(engine->grab), CaptureState::Fallback);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.Get(), engine->texture.Get());
    ASSERT_TRUE(engine->srv);

    // Where the device offers B8G8R8X8 the GDI picture goes there as it is
    // (its alpha reads 1), without an alpha pass over every pixel.
    UINT support = 0;
    const UINT needed = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                        D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
    if (SUCCEEDED(R().device->CheckFormatSupport(DXGI_FORMAT_B8G8R8X8_UNORM, &support)) && (support & needed) == needed) {
        D3D11_TEXTURE2D_DESC td{};
        engine->texture->GetDesc(&td);
        EXPECT_EQ(td.Format, DXGI_FORMAT_B8G8R8X8_UNORM);
    }
    const rt::Image img = rt::ReadTexture(R(), engine->texture.Get());
    ASSERT_EQ(img.width, 1920u);
    ASSERT_EQ(img.height, 1080u);
    const uint32_t points[][2] = {{960, 540}, {5, 5}, {1914, 1074}, {100, 900}};
    for (const auto& p : points) {
        const uint8_t* px = img.At(p[0], p[1]);
        EXPECT_TRUE(NearColour(px, kR, kG, kB))
            << p[0] << "," << p[1] << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
        EXPECT_EQ(px[3], 255) << p[0] << "," << p[1];
    }

    // Drawn, the picture is opaque whatever GDI left in the fourth byte: its
    // alpha reads 255 in a layer it is composed into.
    R().EnsureOffscreenTarget(0, 64, 64);
    R().BeginOffscreenTarget(0);
    R().DrawSourceInRect(engine->srv.Get(), 0, 0, 1, 1, 1, 1, 0, 0, 0, 1);
    R().EndOffscreenTarget();
    const rt::Image layer = rt::ReadLayer(R(), 0);
    EXPECT_TRUE(NearColour(layer.At(32, 32), kR, kG, kB));
    EXPECT_EQ(layer.At(32, 32)[3], 255);

    // Later grabs keep serving through the same device contexts and bitmap;
    // the end-of-turn release without a held frame does nothing.
    const HBITMAP bitmap = engine->gdi.bitmap;
    ASSERT_NE(bitmap, nullptr);
    out.Reset();
    EXPECT_EQ(CaptureEngineGrab(*engine, &out), S_OK);
    CaptureEngineReleaseFrame(*engine);
    EXPECT_FALSE(engine->grab.frameHeld);
    EXPECT_EQ(engine->gdi.bitmap, bitmap);

    // A second grab in the same turn reuses the first: no second screen copy
    // (a window put over the monitor in between does not reach the picture
    // until the next turn).
    out.Reset();
    ASSERT_EQ(CaptureEngineGrab(*engine, &out), S_OK);
    capwin::ColourWindow cover;
    const Monitor& m1 = g_app.monitors[1];
    ASSERT_TRUE(cover.Start(m1.left, m1.top, m1.Width(), m1.Height(), 0x20C040, true));
    Sleep(300);
    out.Reset();
    EXPECT_EQ(CaptureEngineGrab(*engine, &out), S_OK);
    EXPECT_EQ(out.Get(), engine->texture.Get());
    EXPECT_TRUE(NearColour(rt::ReadTexture(R(), engine->texture.Get()).At(960, 540), kR, kG, kB));
    CaptureEngineReleaseFrame(*engine);
    out.Reset();
    EXPECT_EQ(CaptureEngineGrab(*engine, &out), S_OK);
    CaptureEngineReleaseFrame(*engine);
    EXPECT_TRUE(NearColour(rt::ReadTexture(R(), engine->texture.Get()).At(960, 540), 0x20, 0xC0, 0x40));
    cover.Stop();

    // The last use destroys the engine.
    ReleaseMonitorCapture(a);
    EXPECT_EQ(g_monitorCaptures.count(1), 1u);
    ReleaseMonitorCapture(b);
    EXPECT_EQ(g_monitorCaptures.count(1), 0u);
    EXPECT_EQ(b.capture, nullptr);
    EXPECT_EQ(b.captureMonitorInUse, -1);
}

// An index the list does not hold has no display to aim at: its engine
// stays black rather than copying the primary screen (or any other).
TEST_F(CapwinCapture, AMonitorBeyondTheListGivesNoPicture) {
    Channel ch;
    CaptureEngine* engine = AcquireMonitorCapture(ch, 7);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(rt::Logged("[INFO] CaptureEngine: Monitor 7 selecionado (0x0)"));
    EXPECT_TRUE(rt::Logged("[WARN] CaptureEngine: Monitor 7 nao encontrado - captura em preto"));
    EXPECT_EQ(engine->monitorRect, MonitorRect{});
    ComPtr<ID3D11Texture2D> out;
    EXPECT_EQ(GrabUntilPicture(*engine, out), -1);
    EXPECT_FALSE(engine->texture);
    EXPECT_FALSE(engine->srv);
    ReleaseMonitorCapture(ch);
}

// A display change seen by the engines as the display resync shows it to
// them: the list rebuilt (here by hand: the displays of this X server do not
// change), then every engine finds its display again by its device name.
TEST_F(CapwinCapture, AnEngineFollowsItsDisplayThroughDisplayChanges) {
    const std::vector<Monitor> real = g_app.monitors;
    const std::vector<std::string> names = g_app.monitorDeviceNames;
    ASSERT_EQ(names.size(), real.size());
    ASSERT_FALSE(names[1].empty());
    Channel ch;
    CaptureEngine* engine = AcquireMonitorCapture(ch, 1);
    ASSERT_NE(engine, nullptr);
    if (engine->grab.duplication) GTEST_SKIP() << "desktop duplication works here; the fallback is not reached";
    ComPtr<ID3D11Texture2D> out;
    ASSERT_GT(GrabUntilPicture(*engine, out), 0);
    const MonitorRect right = engine->monitorRect;

    // The primary display leaves: ours is listed first now, where it was.
    g_app.monitors = {real[1]};
    g_app.monitorDeviceNames = {names[1]};
    ResyncMonitorCaptures();
    EXPECT_EQ(engine->monitorRect, right);
    out.Reset();
    EXPECT_EQ(CaptureEngineGrab(*engine, &out), S_OK);
    CaptureEngineReleaseFrame(*engine);
    EXPECT_TRUE(NearColour(rt::ReadTexture(R(), engine->texture.Get()).At(960, 540), kR, kG, kB));

    // Its mode changes: the engine starts over at the new size.
    Monitor smaller = real[1];
    smaller.right = smaller.left + 960;
    smaller.bottom = smaller.top + 540;
    g_app.monitors = {real[0], smaller};
    g_app.monitorDeviceNames = names;
    ResyncMonitorCaptures();
    EXPECT_EQ(engine->monitorRect, (MonitorRect{smaller.left, smaller.top, smaller.right, smaller.bottom}));
    EXPECT_TRUE(rt::Logged("[INFO] CaptureEngine: Monitor 1 selecionado (960x540)"));
    ASSERT_GT(GrabUntilPicture(*engine, out), 0);
    CopyExtent e = TextureExtent(engine->texture.Get());
    EXPECT_EQ(e.width, 960u);
    EXPECT_EQ(e.height, 540u);

    // It is unplugged, and another display takes its index: black, said once.
    g_app.monitors = real;
    g_app.monitorDeviceNames = {names[0], "\\\\.\\DISPLAY9"};
    ResyncMonitorCaptures();
    ResyncMonitorCaptures();
    EXPECT_FALSE(engine->texture);
    EXPECT_FALSE(engine->srv);
    EXPECT_EQ(rt::CountLogged("[WARN] CaptureEngine: Monitor 1 nao encontrado - captura em preto"), 1);
    EXPECT_EQ(GrabUntilPicture(*engine, out), -1);
    EXPECT_FALSE(engine->texture);

    // It comes back.
    RefreshMonitors();
    ResyncMonitorCaptures();
    ASSERT_GT(GrabUntilPicture(*engine, out), 0);
    e = TextureExtent(engine->texture.Get());
    EXPECT_EQ(e.width, 1920u);
    EXPECT_TRUE(NearColour(rt::ReadTexture(R(), engine->texture.Get()).At(960, 540), kR, kG, kB));
    ReleaseMonitorCapture(ch);
}

ComPtr<ID3D11Texture2D> SolidTexture(ID3D11Device* device, uint32_t w, uint32_t h, uint32_t bgra, bool gpuTarget) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, bgra);
    D3D11_TEXTURE2D_DESC td{};
    td.Width = w;
    td.Height = h;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE | (gpuTarget ? D3D11_BIND_RENDER_TARGET : 0);
    const D3D11_SUBRESOURCE_DATA data{px.data(), w * 4, 0};
    ComPtr<ID3D11Texture2D> t;
    device->CreateTexture2D(&td, &data, &t);
    return t;
}

// A picture and an engine texture of different sizes (a mode change while
// the engine lived): the GDI upload writes only what both hold.
TEST_F(CapwinCapture, GdiPictureIntoATextureOfAnotherSizeStaysWithinBoth) {
    Channel ch;
    CaptureEngine* engine = AcquireMonitorCapture(ch, 1);
    ASSERT_NE(engine, nullptr);
    const uint32_t magenta = 0xFFFF00FF;  // B8G8R8A8 in memory order B, G, R, A: FF 00 FF FF
    struct Case {
        uint32_t w, h;
    } cases[] = {{640, 360}, {2560, 1440}};
    for (const Case& c : cases) {
        engine->srv.Reset();
        engine->texture = SolidTexture(R().device.Get(), c.w, c.h, magenta, true);
        ASSERT_TRUE(engine->texture);
        ASSERT_EQ(GdiCaptureMonitor(*engine), S_OK) << c.w;
        const rt::Image img = rt::ReadTexture(R(), engine->texture.Get());
        ASSERT_EQ(img.width, c.w);  // the texture is not replaced
        const uint32_t inX = std::min<uint32_t>(c.w, 1920) - 1, inY = std::min<uint32_t>(c.h, 1080) - 1;
        EXPECT_TRUE(NearColour(img.At(inX, inY), kR, kG, kB)) << c.w;
        EXPECT_EQ(img.At(inX, inY)[3], 255);
        EXPECT_TRUE(NearColour(img.At(0, 0), kR, kG, kB)) << c.w;
        if (c.w > 1920) {
            EXPECT_TRUE(NearColour(img.At(2000, 100), 255, 0, 255)) << "beyond the picture stays as it was";
            EXPECT_TRUE(NearColour(img.At(100, 1200), 255, 0, 255));
        }
    }
    ReleaseMonitorCapture(ch);
}

// The GPU copies of duplication and Windows.Graphics.Capture frames and the
// staging upload of the cross-adapter path, between textures of other sizes.
TEST_F(CapwinCapture, TextureCopiesBetweenSizesTouchOnlyTheCommonArea) {
    ID3D11Device* dev = R().device.Get();
    ID3D11DeviceContext* ctx = R().context.Get();
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
    struct Case {
        uint32_t sw, sh, dw, dh;
    } cases[] = {{300, 200, 200, 300}, {200, 300, 300, 200}, {128, 128, 128, 128}};
    for (const Case& c : cases) {
        ComPtr<ID3D11Texture2D> src = SolidTexture(dev, c.sw, c.sh, red, false);
        ComPtr<ID3D11Texture2D> dst = SolidTexture(dev, c.dw, c.dh, blue, true);
        ASSERT_TRUE(CopyTextureClamped(ctx, dst.Get(), src.Get()));
        const rt::Image img = rt::ReadTexture(R(), dst.Get());
        const uint32_t cw = std::min(c.sw, c.dw), chh = std::min(c.sh, c.dh);
        EXPECT_TRUE(NearColour(img.At(cw - 1, chh - 1), 255, 0, 0)) << c.sw << "x" << c.sh;
        if (c.dw > cw) EXPECT_TRUE(NearColour(img.At(c.dw - 1, 0), 0, 0, 255));
        if (c.dh > chh) EXPECT_TRUE(NearColour(img.At(0, c.dh - 1), 0, 0, 255));
    }

    // Mapped rows with a pitch wider than the picture (as a staging map gives them).
    const uint32_t pitch = 512, sw = 100, sh = 50;
    std::vector<uint8_t> rows(static_cast<size_t>(pitch) * sh, 0);
    for (uint32_t y = 0; y < sh; ++y)
        for (uint32_t x = 0; x < sw; ++x) {
            uint8_t* p = &rows[static_cast<size_t>(y) * pitch + x * 4];
            p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255;  // green
        }
    ComPtr<ID3D11Texture2D> dst = SolidTexture(dev, 64, 64, blue, true);
    ASSERT_TRUE(UploadPixelsClamped(ctx, dst.Get(), rows.data(), pitch, sw, sh));
    const rt::Image img = rt::ReadTexture(R(), dst.Get());
    EXPECT_TRUE(NearColour(img.At(63, 49), 0, 200, 0));
    EXPECT_TRUE(NearColour(img.At(63, 50), 0, 0, 255));
    EXPECT_FALSE(CopyTextureClamped(ctx, dst.Get(), nullptr));
}

TEST_F(CapwinCapture, SnapshotOfMonitorOneIsOpaqueRgba) {
    ComPtr<ID3D11ShaderResourceView> view;
    int w = 0, h = 0;
    ASSERT_TRUE(CaptureMonitorSnapshot(1, R().device.Get(), &view, &w, &h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    ComPtr<ID3D11Texture2D> tex = rt::TextureOf(view.Get());
    D3D11_TEXTURE2D_DESC td{};
    tex->GetDesc(&td);
    EXPECT_EQ(td.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(td.MipLevels, 1u);
    const rt::Image img = rt::ReadTexture(R(), tex.Get());
    EXPECT_TRUE(NearColour(img.At(960, 540), kR, kG, kB));
    EXPECT_EQ(img.At(960, 540)[3], 255);

    // Outside the list nothing is written.
    ID3D11ShaderResourceView* untouched = reinterpret_cast<ID3D11ShaderResourceView*>(0x1);
    int uw = -3, uh = -3;
    EXPECT_FALSE(CaptureMonitorSnapshot(2, R().device.Get(), &untouched, &uw, &uh));
    EXPECT_FALSE(CaptureMonitorSnapshot(-1, R().device.Get(), &untouched, &uw, &uh));
    EXPECT_EQ(untouched, reinterpret_cast<ID3D11ShaderResourceView*>(0x1));
    EXPECT_EQ(uw, -3);
}

TEST_F(CapwinCapture, GraphicsCaptureReportsUnavailableAndTheFallbackServes) {
    if (!capwin::UnderWine()) GTEST_SKIP() << "Windows.Graphics.Capture may exist here";
    ID3D11Device* dev = R().device.Get();
    EXPECT_FALSE(IsGraphicsCaptureSupported());
    EXPECT_FALSE(CreateWinRtDevice(dev));
    const POINT inside{g_app.monitors[1].left + 10, 10};
    HMONITOR monitor = MonitorFromPoint(inside, MONITOR_DEFAULTTONULL);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(GetMonitorCaptureTexture(monitor, dev), nullptr);
    EXPECT_EQ(GetMonitorCaptureTexture(monitor, dev), nullptr);  // given up, not retried
    EXPECT_EQ(GetMonitorCaptureTexture(nullptr, dev), nullptr);
    EXPECT_EQ(GetMonitorCaptureTexture(monitor, nullptr), nullptr);
    float aspect = 0.5f;
    EXPECT_EQ(GetWindowCaptureTexture(window.hwnd, dev, &aspect), nullptr);
    EXPECT_EQ(GetWindowCaptureTexture(nullptr, dev, &aspect), nullptr);
    EXPECT_EQ(GetWindowCaptureTexture(window.hwnd, nullptr, &aspect), nullptr);
    EXPECT_EQ(aspect, 0.5f);

    // The engine's fallback asks Windows.Graphics.Capture first and, with
    // nothing from it, serves the GDI picture.
    Channel ch;
    CaptureEngine* engine = AcquireMonitorCapture(ch, 1);
    ASSERT_NE(engine, nullptr);
    engine->grab.fallbackMode = true;
    engine->grab.retryCounter = 1;  // not a retry turn
    ComPtr<ID3D11Texture2D> out;
    EXPECT_EQ(CaptureEngineGrab(*engine, &out), S_OK);
    ASSERT_TRUE(out);
    const rt::Image img = rt::ReadTexture(R(), out.Get());
    EXPECT_TRUE(NearColour(img.At(960, 540), kR, kG, kB));
    ReleaseMonitorCapture(ch);
}

TEST_F(CapwinCapture, NoRendererMakesNoEngine) {
    InstallCaptureEngines(nullptr);
    Channel ch;
    EXPECT_EQ(AcquireMonitorCapture(ch, 1), nullptr);
    EXPECT_EQ(ch.captureMonitorInUse, -1);
    EXPECT_TRUE(g_monitorCaptures.empty());
}

}  // namespace
