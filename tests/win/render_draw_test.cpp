// The draw passes on the GPU, read back and compared with the CPU reference
// of the pixel maths within 2 LSB: corner pin and curved mesh, edge ramps and
// skew, colour correction, source transform, DrawSourceInRect, mesh limits,
// stencil masks with and without multisampling, offscreen layers.
#include <cstring>
#include <functional>
#include <optional>

#include "render/pixel_reference.h"
#include "render/source_transform.h"
#include "render/warp.h"
#include "render_test_support.h"

namespace {

struct Expect {
    float r, g, b, a;
};
using Oracle = std::function<std::optional<Expect>(uint32_t x, uint32_t y)>;

// Number of pixels more than 2 LSB away from the oracle (pixels it skips do not count).
int Mismatches(const rt::Image& img, const Oracle& oracle, const char* what, int* checked = nullptr) {
    int bad = 0, seen = 0;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const std::optional<Expect> e = oracle(x, y);
            if (!e) continue;
            ++seen;
            const uint8_t* p = img.At(x, y);
            const int d = std::max({rt::Diff(p[0], e->r), rt::Diff(p[1], e->g), rt::Diff(p[2], e->b),
                                    rt::Diff(p[3], e->a)});
            if (d > 2) {
                if (bad < 4)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1])
                                  << "," << int(p[2]) << "," << int(p[3]) << " expected " << e->r << "," << e->g
                                  << "," << e->b << "," << e->a;
                ++bad;
            }
        }
    if (checked) *checked = seen;
    return bad;
}

// The outermost pixels of a full-target draw: the sampler's footprint there
// reaches past the texture into the border colour (anisotropic filtering
// does even at 1:1 on some rasterisers), which is not what these tests measure.
bool OuterRing(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return x == 0 || y == 0 || x + 1 == w || y + 1 == h; }

ComPtr<ID3D11ShaderResourceView> SolidTexture(Renderer& r, uint32_t size, uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = red;
        px[i + 1] = green;
        px[i + 2] = blue;
        px[i + 3] = 255;
    }
    ComPtr<ID3D11ShaderResourceView> view;
    CreatePixelTexture(r.device.Get(), size, size, DXGI_FORMAT_R8G8B8A8_UNORM, px.data(), &view);
    return view;
}

// Expected colour of the gradient texture sampled at (u, v), or nothing near its border.
std::optional<Expect> GradientExpect(float u, float v, float margin = 0.03f) {
    if (rt::WellInside(u, v, margin)) return Expect{rt::GradientAt(u), rt::GradientAt(v), 128.0f, 255.0f};
    return std::nullopt;
}

std::vector<MapPoint> Quad(float tlx, float tly, float trx, float try_, float brx, float bry, float blx, float bly) {
    return {{tlx, tly, 0, 0, 0}, {trx, try_, 1, 0, 0}, {brx, bry, 1, 1, 0}, {blx, bly, 0, 1, 0}};
}

// Strip-order corners (top-left, top-right, bottom-left, bottom-right) of a MapPoint quad.
void StripCorners(const std::vector<MapPoint>& q, float out[8]) {
    const int order[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = q[static_cast<size_t>(order[i])].x;
        out[2 * i + 1] = q[static_cast<size_t>(order[i])].y;
    }
}

// A rectangle in clip space as a mesh (for stencil shapes and mesh draws).
void AppendRect(std::vector<WarpVert>& pts, std::vector<uint32_t>& idx, float x0, float y0, float x1, float y1) {
    const uint32_t base = static_cast<uint32_t>(pts.size());
    pts.push_back({x0, y1, 0, 0, 0, 0, 0});
    pts.push_back({x1, y1, 0, 1, 0, 1, 0});
    pts.push_back({x0, y0, 0, 0, 1, 0, 1});
    pts.push_back({x1, y0, 0, 1, 1, 1, 1});
    for (uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u}) idx.push_back(base + i);
}

// One renderer for the offscreen-layer tests of this file.
class RenderDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rt::CaptureLog();
        setup_ = new rt::RenderSetup();
        setup_->Start(128, 128);
    }
    static void TearDownTestSuite() {
        setup_->Stop();
        delete setup_;
    }
    void SetUp() override {
        ASSERT_EQ(setup_->initResult, S_OK);
        r = setup_->renderer;
        gradient = rt::GradientTexture(*r);
        white = SolidTexture(*r, 256, 255, 255, 255);
        r->SetBlendParams(0, 0, 0, 0, 1, 0, 0);
        r->SetColorCorrection(1, 1, 1, 1, 1, false);
    }
    // Binds layer 0 of the given size, cleared to opaque black.
    void BeginLayer(uint32_t w, uint32_t h) {
        r->EnsureOffscreenTarget(0, w, h);
        r->BeginOffscreenTarget(0);
    }
    rt::Image EndLayer() {
        r->EndOffscreenTarget();
        return rt::ReadLayer(*r, 0);
    }
    static rt::RenderSetup* setup_;
    Renderer* r = nullptr;
    ComPtr<ID3D11ShaderResourceView> gradient, white;
};
rt::RenderSetup* RenderDraw::setup_ = nullptr;

}  // namespace

TEST_F(RenderDraw, CornerPinIdentityTranslatedAndTrapezoid) {
    struct Case {
        const char* what;
        std::vector<MapPoint> quad;
    };
    const Case cases[] = {
        {"identity", DefaultQuad()},
        {"translated", Quad(-0.75f, 0.875f, 1.25f, 0.875f, 1.25f, -1.125f, -0.75f, -1.125f)},
        {"trapezoid", Quad(-0.5f, 0.8f, 0.6f, 0.7f, 0.95f, -0.9f, -0.9f, -0.85f)},
    };
    for (const Case& c : cases) {
        float corners[8], pin[16], inverse[16];
        StripCorners(c.quad, corners);
        ComputeCornerPinMatrix(pin, corners);
        ComputeInverseCornerPinMatrix(inverse, corners);
        BeginLayer(256, 256);
        r->DrawQuadFull(gradient.Get(), pin, false);
        const rt::Image img = EndLayer();
        int checked = 0;
        const int bad = Mismatches(
            img,
            [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                const WarpPoint s = ApplyWarpMatrix(inverse, rt::NdcX(x, 256), rt::NdcY(y, 256));
                const float u = (s.x + 1) / 2, v = (1 - s.y) / 2;
                if (u < -0.03f || u > 1.03f || v < -0.03f || v > 1.03f) return Expect{0, 0, 0, 255};  // untouched
                return GradientExpect(u, v);
            },
            c.what, &checked);
        EXPECT_EQ(bad, 0) << c.what;
        EXPECT_GT(checked, 30000) << c.what;
    }
}

TEST_F(RenderDraw, CurvedMeshWithoutCurvesEqualsTheCornerPin) {
    const std::vector<MapPoint> quad = Quad(-0.6f, 0.9f, 0.7f, 0.8f, 0.95f, -0.9f, -0.9f, -0.8f);
    float corners[8], pin[16];
    StripCorners(quad, corners);
    ComputeCornerPinMatrix(pin, corners);
    // The edge ramps read the quad-local coordinates: both paths must agree on them too.
    r->SetBlendParams(0.2f, 0.15f, 0.1f, 0.25f, 2.2f, 0, 0);
    BeginLayer(256, 256);
    r->DrawQuadFull(gradient.Get(), pin, false);
    const rt::Image pinned = EndLayer();

    std::vector<WarpVert> pts;
    std::vector<uint32_t> idx;
    ASSERT_TRUE(BuildCurvedWarpMesh(quad, pts, idx, false, SourceTransform{}));
    ASSERT_EQ(pts.size(), kWarpMeshPoints);
    BeginLayer(256, 256);
    r->DrawMesh(gradient.Get(), pts, idx, false, true);
    const rt::Image meshed = EndLayer();
    // The renderer's own index list of the 65 x 65 grid draws the same picture.
    BeginLayer(256, 256);
    r->DrawWarpMesh(gradient.Get(), pts, false, true);
    const rt::Image warped = EndLayer();
    EXPECT_EQ(warped.rgba, meshed.rgba);

    float inverse[16];
    ComputeInverseCornerPinMatrix(inverse, corners);
    int checked = 0;
    const int bad = Mismatches(
        meshed,
        [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
            const WarpPoint s = ApplyWarpMatrix(inverse, rt::NdcX(x, 256), rt::NdcY(y, 256));
            const float u = (s.x + 1) / 2, v = (1 - s.y) / 2;
            if (!rt::WellInside(u, v, 0.02f)) return std::nullopt;  // edges: coverage differs by triangle
            const uint8_t* p = pinned.At(x, y);
            return Expect{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
        },
        "mesh vs corner pin", &checked);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(checked, 30000);
}

TEST_F(RenderDraw, EdgeRampsWithGammaAndSkew) {
    struct Case {
        const char* what;
        float l, rt_, t, b, gamma, skewL, skewR;
    };
    const Case cases[] = {
        {"left g1", 0.25f, 0, 0, 0, 1.0f, 0, 0},     {"left g2.2", 0.25f, 0, 0, 0, 2.2f, 0, 0},
        {"left g0", 0.25f, 0, 0, 0, 0.0f, 0, 0},     {"right g1", 0, 0.3f, 0, 0, 1.0f, 0, 0},
        {"right g2.2", 0, 0.3f, 0, 0, 2.2f, 0, 0},   {"right g0", 0, 0.3f, 0, 0, 0.0f, 0, 0},
        {"top g1", 0, 0, 0.2f, 0, 1.0f, 0, 0},       {"top g2.2", 0, 0, 0.2f, 0, 2.2f, 0, 0},
        {"top g0", 0, 0, 0.2f, 0, 0.0f, 0, 0},       {"bottom g1", 0, 0, 0, 0.4f, 1.0f, 0, 0},
        {"bottom g2.2", 0, 0, 0, 0.4f, 2.2f, 0, 0},  {"bottom g0", 0, 0, 0, 0.4f, 0.0f, 0, 0},
        {"all four", 0.2f, 0.2f, 0.2f, 0.2f, 2.2f, 0, 0},
        {"skew left", 0.2f, 0, 0, 0, 1.0f, 0.2f, 0}, {"skew both", 0.2f, 0.25f, 0, 0, 2.2f, 0.3f, -0.2f},
        {"no widths", 0, 0, 0, 0, 2.2f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        r->SetBlendParams(c.l, c.rt_, c.t, c.b, c.gamma, c.skewL, c.skewR);
        const CbBlend bl = PackBlendParams(c.l, c.rt_, c.t, c.b, c.gamma, c.skewL, c.skewR);
        BeginLayer(256, 256);
        r->DrawQuadFull(white.Get(), IdentityWarp().warp, false);
        const rt::Image img = EndLayer();
        const int bad = Mismatches(
            img,
            [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                if (OuterRing(x, y, 256, 256)) return std::nullopt;
                const float f = 255.0f * EdgeBlendFactor(bl, (x + 0.5f) / 256, (y + 0.5f) / 256);
                return Expect{f, f, f, 255};
            },
            c.what);
        EXPECT_EQ(bad, 0) << c.what;
    }
}

TEST_F(RenderDraw, ColourCorrectionInLinearLight) {
    struct Case {
        const char* what;
        float gr, gg, gb, bright, gamma;
        bool on;
    };
    const Case cases[] = {
        {"off", 2.0f, 0.5f, 1.5f, 2.0f, 3.0f, false}, {"neutral", 1, 1, 1, 1, 1, true},
        {"gain", 1.3f, 0.7f, 1.0f, 1, 1, true},       {"brightness", 1, 1, 1, 0.6f, 1, true},
        {"gamma 1.8", 1, 1, 1, 1, 1.8f, true},        {"gamma 0.5", 1, 1, 1, 1, 0.5f, true},
        {"gamma 0", 1, 1, 1, 1, 0.0f, true},          {"all", 1.1f, 0.9f, 1.2f, 1.15f, 0.8f, true},
    };
    for (const Case& c : cases) {
        r->SetColorCorrection(c.gr, c.gg, c.gb, c.bright, c.gamma, c.on);
        const CbColor cc = PackColorCorrection(c.gr, c.gg, c.gb, c.bright, c.gamma, c.on);
        BeginLayer(256, 256);
        r->DrawQuadFull(gradient.Get(), IdentityWarp().warp, false);
        const rt::Image img = EndLayer();
        const int bad = Mismatches(
            img,
            [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                if (OuterRing(x, y, 256, 256)) return std::nullopt;
                const Rgba texel{UnormToFloat(uint8_t(x)), UnormToFloat(uint8_t(y)), UnormToFloat(128), 1.0f};
                const Rgba out = ApplyColorCorrection(cc, texel);
                return Expect{out.r * 255, out.g * 255, out.b * 255, 255};
            },
            c.what);
        EXPECT_EQ(bad, 0) << c.what;
    }
    // The whole path: correction, then the edge factor.
    r->SetColorCorrection(1.2f, 1, 0.8f, 1.1f, 1.3f, true);
    r->SetBlendParams(0.3f, 0, 0.25f, 0, 2.2f, 0.1f, 0);
    const CbColor cc = PackColorCorrection(1.2f, 1, 0.8f, 1.1f, 1.3f, true);
    const CbBlend bl = PackBlendParams(0.3f, 0, 0.25f, 0, 2.2f, 0.1f, 0);
    BeginLayer(256, 256);
    r->DrawQuadFull(gradient.Get(), IdentityWarp().warp, false);
    const rt::Image img = EndLayer();
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             if (OuterRing(x, y, 256, 256)) return std::nullopt;
                             const Rgba texel{UnormToFloat(uint8_t(x)), UnormToFloat(uint8_t(y)), UnormToFloat(128), 1};
                             const Rgba o = ShadePixel(bl, cc, texel, (x + 0.5f) / 256, (y + 0.5f) / 256);
                             return Expect{o.r * 255, o.g * 255, o.b * 255, 255};
                         },
                         "correction and blend"),
              0);
}

TEST_F(RenderDraw, SourceScaleOffsetAndRotationAtTwoAspects) {
    struct Case {
        const char* what;
        uint32_t w, h;
        SourceTransform t;
    };
    auto T = [](float sx, float sy, float ox, float oy, float rot, float aspect) {
        SourceTransform t;
        t.scaleX = sx;
        t.scaleY = sy;
        t.offX = ox;
        t.offY = oy;
        t.rotDeg = rot;
        t.aspect = aspect;
        return t;
    };
    const Case cases[] = {
        {"scale 2", 256, 256, T(2, 2, 0, 0, 0, 1)},
        {"offset", 256, 256, T(1, 1, 0.1f, -0.2f, 0, 1)},
        {"rotation 30", 256, 256, T(1, 1, 0, 0, 30, 1)},
        {"all, aspect 1", 256, 256, T(1.5f, 0.8f, 0.05f, 0.1f, -20, 1)},
        {"scale, aspect 2", 512, 256, T(1.25f, 2, 0, 0.1f, 0, 2)},
        {"rotation 90, aspect 2", 512, 256, T(1, 1, 0, 0, 90, 2)},
        {"all, aspect 2", 512, 256, T(0.9f, 1.3f, -0.1f, 0.05f, 45, 2)},
    };
    for (const Case& c : cases) {
        BeginLayer(c.w, c.h);
        r->DrawSourceQuad(gradient.Get(), IdentityWarp().warp, c.t.scaleX, c.t.scaleY, c.t.offX, c.t.offY, c.t.rotDeg,
                          c.t.aspect, false);
        const rt::Image img = EndLayer();
        int checked = 0;
        const int bad = Mismatches(
            img,
            [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                const TexCoord uv = SourceTexCoord((x + 0.5f) / c.w - 0.5f, (y + 0.5f) / c.h - 0.5f, c.t);
                // Outside the picture the border gives transparent black.
                if (uv.u < -0.02f || uv.u > 1.02f || uv.v < -0.02f || uv.v > 1.02f) return Expect{0, 0, 0, 0};
                return GradientExpect(uv.u, uv.v);
            },
            c.what, &checked);
        EXPECT_EQ(bad, 0) << c.what;
        EXPECT_GT(checked, 20000) << c.what;
    }
    // Rotation 90 at aspect 2: the top-left corner samples (0.75, -0.5), outside the texture.
    BeginLayer(512, 256);
    r->DrawSourceQuad(gradient.Get(), IdentityWarp().warp, 1, 1, 0, 0, 90, 2, false);
    const rt::Image img = EndLayer();
    EXPECT_EQ(img.At(0, 0)[3], 0);
}

TEST_F(RenderDraw, DrawSourceInRectUsesItsPartOfTheViewportAndLeavesNeutralConstants) {
    r->SetBlendParams(0.4f, 0.4f, 0.4f, 0.4f, 1, 0, 0);
    r->SetColorCorrection(0.2f, 0.2f, 0.2f, 0.2f, 1, true);
    BeginLayer(256, 256);
    UINT n = 1;
    D3D11_VIEWPORT before{}, after{};
    r->context->RSGetViewports(&n, &before);
    r->DrawSourceInRect(gradient.Get(), 0.5f, 0.0f, 0.5f, 1.0f, 1, 1, 0, 0, 0, 1);
    r->context->RSGetViewports(&n, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Nothing for a missing texture or an empty rectangle.
    r->DrawSourceInRect(nullptr, 0, 0, 0.5f, 1, 1, 1, 0, 0, 0, 1);
    r->DrawSourceInRect(white.Get(), 0, 0, 0.0f, 1, 1, 1, 0, 0, 0, 1);
    r->DrawSourceInRect(white.Get(), 0, 0, 0.5f, -1, 1, 1, 0, 0, 0, 1);
    rt::Image img = EndLayer();
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             if (x < 128) return Expect{0, 0, 0, 255};
                             return GradientExpect((x - 128 + 0.5f) / 128, (y + 0.5f) / 256);
                         },
                         "right half"),
              0);

    // "BL" and "CC" were left neutral: a plain draw afterwards is unchanged.
    BeginLayer(256, 256);
    r->DrawQuadFull(white.Get(), IdentityWarp().warp, false);
    img = EndLayer();
    EXPECT_EQ(Mismatches(img,
                         [](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             if (OuterRing(x, y, 256, 256)) return std::nullopt;
                             return Expect{255, 255, 255, 255};
                         },
                         "neutral after rect"),
              0);

    // With a transform: scale 2 shows the middle half of the picture in the rectangle (top half here).
    BeginLayer(256, 256);
    r->DrawSourceInRect(gradient.Get(), 0, 0, 1, 0.5f, 2, 2, 0, 0, 0, 2);
    img = EndLayer();
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             if (y >= 128) return Expect{0, 0, 0, 255};
                             return GradientExpect(0.25f + (x + 0.5f) / 512, 0.25f + (y + 0.5f) / 256);
                         },
                         "scaled rect"),
              0);
}

TEST_F(RenderDraw, LargeMeshesGrowTheBuffersAndBadOnesAreRefused) {
    // A 300 x 300 grid (90000 points, 32-bit indices) and a 150 x 150 grid with
    // 16-bit indices (22500 points): both beyond the initial buffers.
    auto grid = [](int n, std::vector<WarpVert>& pts) {
        pts.clear();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float s = float(i) / (n - 1), t = float(j) / (n - 1);
                pts.push_back({2 * s - 1, 1 - 2 * t, 0, s, t, s, t});
            }
    };
    std::vector<WarpVert> pts;
    std::vector<uint32_t> idx32;
    grid(300, pts);
    AppendGridIndices(300, 300, idx32);
    ASSERT_GT(idx32.size(), 65536u);
    BeginLayer(256, 256);
    r->DrawMesh(gradient.Get(), pts, idx32, false, true);
    rt::Image img = EndLayer();
    auto full = [](uint32_t x, uint32_t y) { return GradientExpect((x + 0.5f) / 256, (y + 0.5f) / 256, 0.02f); };
    EXPECT_EQ(Mismatches(img, full, "90000-point mesh"), 0);
    EXPECT_GE(r->pointCapacity, 90000u);

    std::vector<WarpVert> pts16;
    grid(150, pts16);
    std::vector<uint32_t> wide;
    AppendGridIndices(150, 150, wide);
    const std::vector<uint16_t> idx16(wide.begin(), wide.end());
    BeginLayer(256, 256);
    r->DrawMesh(gradient.Get(), pts16, idx16, false, true);
    img = EndLayer();
    EXPECT_EQ(Mismatches(img, full, "22500-point mesh, 16-bit"), 0);

    // An index past the points: nothing drawn, said once however often it is drawn.
    rt::LogLines().clear();
    std::vector<WarpVert> small;
    std::vector<uint32_t> smallIdx;
    AppendRect(small, smallIdx, -1, -1, 1, 1);
    smallIdx.push_back(0);
    smallIdx.push_back(1);
    smallIdx.push_back(9);
    BeginLayer(64, 64);
    r->DrawMesh(white.Get(), small, smallIdx, false, true);
    r->DrawMesh(white.Get(), small, smallIdx, false, true);
    img = EndLayer();
    EXPECT_EQ(img.At(32, 32)[0], 0);
    EXPECT_EQ(rt::CountLogged("[WARNING] DrawMesh: malha ignorada"), 1);
}

// Quads are appended to the point buffer behind the draws before them in
// the frame and the buffer is discarded only when full: many quads after a
// mesh, more than the buffer holds, each land where they were sent.
TEST_F(RenderDraw, QuadsAfterAMeshWrapThePointBufferAndEachLandsInPlace) {
    std::vector<WarpVert> pts;
    std::vector<uint32_t> idx;
    ASSERT_TRUE(BuildCurvedWarpMesh(Quad(-1, 1, 1, 1, 1, -1, -1, -1), pts, idx, false, SourceTransform{}));
    const size_t quads = r->pointCapacity / 4 + 300;  // past the end of the buffer
    ComPtr<ID3D11ShaderResourceView> red = SolidTexture(*r, 16, 255, 0, 0);
    BeginLayer(256, 64);
    r->DrawWarpMesh(gradient.Get(), pts, false, true);  // the whole layer
    for (size_t q = 0; q < quads; ++q) {
        // Column q mod 256 of the top half, one pixel wide; the last sweep wins.
        const float x = rt::NdcX(static_cast<uint32_t>(q % 256), 256);
        const float m[16] = {0.5f / 256, 0, 0, x, 0, 0.5f, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1};
        // Solid colours read at their middle (the sampler's footprint of a
        // quad this thin would reach the border colour otherwise).
        r->DrawQuad(q % 2 ? red.Get() : white.Get(), m, 0.5f, 0.5f, 0.5f, 0.5f, false);
    }
    const rt::Image img = EndLayer();
    for (uint32_t x = 0; x < 256; ++x) {
        // The last quad drawn at column x: the highest q below `quads` with q mod 256 == x.
        const size_t last = (quads - 1) - ((quads - 1 - x) % 256);
        const uint8_t* p = img.At(x, 10);
        ASSERT_EQ(p[0], 255) << x;
        ASSERT_EQ(p[1], last % 2 ? 0 : 255) << x;
        // The bottom half keeps the mesh's gradient (away from the outer ring).
        if (!OuterRing(x, 50, 256, 64)) EXPECT_LE(rt::Diff(img.At(x, 50)[1], rt::GradientAt(50.5f / 64)), 2) << x;
    }
}

TEST_F(RenderDraw, OffscreenLayersGrowAndKeepTheirSize) {
    r->EnsureOffscreenTarget(128, 1920, 1080);
    ASSERT_GE(r->offscreenLayers.size(), 129u);
    EXPECT_TRUE(r->offscreenLayers[128].texture);
    EXPECT_FALSE(r->offscreenLayers[100].texture);
    EXPECT_EQ(r->GetOffscreenTargetSRV(100), nullptr);
    EXPECT_EQ(r->GetOffscreenTargetSRV(500), nullptr);
    EXPECT_EQ(r->GetOffscreenTargetSRV(-1), nullptr);
    ID3D11Texture2D* first = r->offscreenLayers[128].texture.Get();
    r->EnsureOffscreenTarget(128, 1920, 1080);
    EXPECT_EQ(r->offscreenLayers[128].texture.Get(), first);
    r->EnsureOffscreenTarget(128, 640, 360);
    D3D11_TEXTURE2D_DESC td{};
    r->offscreenLayers[128].texture->GetDesc(&td);
    EXPECT_EQ(td.Width, 640u);
    EXPECT_EQ(td.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    r->EnsureOffscreenTarget(-1, 10, 10);
    // A layer is cleared to opaque black when it is begun.
    BeginLayer(32, 32);
    const rt::Image img = EndLayer();
    EXPECT_EQ(img.At(5, 5)[3], 255);
    EXPECT_EQ(img.At(5, 5)[0], 0);
}

// ---------------------------------------------------------------------------
// On a real output window's target, with multisampling on and off.

class RenderTargetDraw : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        rt::CaptureLog();
        setup.Start(200, 200);
        ASSERT_EQ(setup.initResult, S_OK);
        r = setup.renderer;
        if (GetParam() == 1) {
            r->RemoveProjectionTarget(0);
            r->msaaSamples = 1;
            ASSERT_EQ(r->AddProjectionTarget(setup.outputWindow), 0);
        } else if (r->msaaSamples < 2) {
            GTEST_SKIP() << "no 4x multisampling on this device";
        }
        ASSERT_TRUE(r->targets[0].depthStencilView);
        white = SolidTexture(*r, 256, 255, 255, 255);
        gradient = rt::GradientTexture(*r);
        r->SetBlendParams(0, 0, 0, 0, 1, 0, 0);
        r->SetColorCorrection(1, 1, 1, 1, 1, false);
    }
    void TearDown() override { setup.Stop(); }

    // Draws white through the stencil made of the given shapes.
    rt::Image Masked(const std::function<void()>& shapes) {
        r->BeginFrame();
        EXPECT_TRUE(r->SetRenderTargetProjection(0));
        r->BeginMaskWrite(0);
        shapes();
        r->BeginMaskedDraw(0);
        r->DrawQuadFull(white.Get(), IdentityWarp().warp, true);
        r->EndMaskedDraw(0);
        return rt::ReadTarget(*r, 0);
    }
    void Shape(float x0, float y0, float x1, float y1) {
        std::vector<WarpVert> pts;
        std::vector<uint32_t> idx;
        AppendRect(pts, idx, x0, y0, x1, y1);
        r->DrawMesh(r->whiteTexture.Get(), pts, idx, false, false);
    }
    // Inside (x0, y0)-(x1, y1) in clip space, and away from its border by two pixels.
    static int Region(uint32_t px, uint32_t py, float x0, float y0, float x1, float y1) {
        if (OuterRing(px, py, 200, 200)) return -1;
        const float x = rt::NdcX(px, 200), y = rt::NdcY(py, 200), m = 0.02f;
        if (x > x0 + m && x < x1 - m && y > y0 + m && y < y1 - m) return 1;
        if (x < x0 - m || x > x1 + m || y < y0 - m || y > y1 + m) return 0;
        return -1;  // on the border
    }

    rt::RenderSetup setup;
    Renderer* r = nullptr;
    ComPtr<ID3D11ShaderResourceView> white, gradient;
};

TEST_P(RenderTargetDraw, MasksOneShapeEvenOddAndInverted) {
    const Expect on{255, 255, 255, 255}, off{0, 0, 0, 0};
    // One shape: content only inside it.
    rt::Image img = Masked([&] { Shape(-0.5f, -0.5f, 0.5f, 0.5f); });
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             const int in = Region(x, y, -0.5f, -0.5f, 0.5f, 0.5f);
                             if (in < 0) return std::nullopt;
                             return in ? on : off;
                         },
                         "one shape"),
              0);
    // Two overlapping shapes: the overlap is covered twice and stays out (even-odd).
    img = Masked([&] {
        Shape(-0.75f, -0.75f, 0.25f, 0.25f);
        Shape(-0.25f, -0.25f, 0.75f, 0.75f);
    });
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             const int a = Region(x, y, -0.75f, -0.75f, 0.25f, 0.25f);
                             const int b = Region(x, y, -0.25f, -0.25f, 0.75f, 0.75f);
                             if (a < 0 || b < 0) return std::nullopt;
                             return (a ^ b) ? on : off;
                         },
                         "even-odd"),
              0);
    // Inverted: the whole output plus the shape leaves everything but the shape.
    img = Masked([&] {
        Shape(-1, -1, 1, 1);
        Shape(-0.4f, -0.3f, 0.6f, 0.5f);
    });
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             const int in = Region(x, y, -0.4f, -0.3f, 0.6f, 0.5f);
                             if (in < 0) return std::nullopt;
                             return in ? off : on;
                         },
                         "inverted"),
              0);
    // Without a mask the content covers the whole target again.
    r->BeginFrame();
    ASSERT_TRUE(r->SetRenderTargetProjection(0));
    r->DrawQuadFull(white.Get(), IdentityWarp().warp, true);
    img = rt::ReadTarget(*r, 0);
    EXPECT_EQ(img.At(5, 5)[0], 255);
    EXPECT_EQ(img.At(100, 100)[0], 255);
    r->PresentProjectionTarget(0);
}

TEST_P(RenderTargetDraw, TrapezoidWarpOnTheTarget) {
    const std::vector<MapPoint> quad = Quad(-0.5f, 0.8f, 0.6f, 0.7f, 0.95f, -0.9f, -0.9f, -0.85f);
    float corners[8], pin[16], inverse[16];
    StripCorners(quad, corners);
    ComputeCornerPinMatrix(pin, corners);
    ComputeInverseCornerPinMatrix(inverse, corners);
    r->BeginFrame();
    ASSERT_TRUE(r->SetRenderTargetProjection(0));
    r->DrawQuadFull(gradient.Get(), pin, false);
    const rt::Image img = rt::ReadTarget(*r, 0);
    int checked = 0;
    EXPECT_EQ(Mismatches(
                  img,
                  [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                      const WarpPoint s = ApplyWarpMatrix(inverse, rt::NdcX(x, 200), rt::NdcY(y, 200));
                      const float u = (s.x + 1) / 2, v = (1 - s.y) / 2;
                      if (u < -0.03f || u > 1.03f || v < -0.03f || v > 1.03f) return Expect{0, 0, 0, 0};
                      return GradientExpect(u, v);
                  },
                  "trapezoid on target", &checked),
              0);
    EXPECT_GT(checked, 15000);
}

TEST_P(RenderTargetDraw, OffscreenLayerRestoresTargetStencilAndViewport) {
    r->BeginFrame();
    ASSERT_TRUE(r->SetRenderTargetProjection(0));
    const ProjectionTarget& t = r->targets[0];
    ID3D11RenderTargetView* bound = r->msaaSamples > 1 ? t.msaaView.Get() : t.backBufferView.Get();
    // The mask, written over the whole target.
    r->BeginMaskWrite(0);
    Shape(-0.5f, -0.5f, 0.5f, 0.5f);
    r->EndMaskedDraw(0);
    // The channel's sub-viewport (pixels 40..160 x 20..120), then a layer composed in between.
    r->SetTargetSubViewport(0, 40, 20, 120, 100);
    r->EnsureOffscreenTarget(3, 64, 64);
    r->BeginOffscreenTarget(3);
    r->DrawQuadFull(white.Get(), IdentityWarp().warp, false);
    r->EndOffscreenTarget();

    ComPtr<ID3D11RenderTargetView> view;
    ComPtr<ID3D11DepthStencilView> dsv;
    r->context->OMGetRenderTargets(1, &view, &dsv);
    EXPECT_EQ(view.Get(), bound);
    EXPECT_EQ(dsv.Get(), t.depthStencilView.Get());
    UINT n = 1;
    D3D11_VIEWPORT vp{};
    r->context->RSGetViewports(&n, &vp);
    EXPECT_EQ(vp.TopLeftX, 40.0f);
    EXPECT_EQ(vp.TopLeftY, 20.0f);
    EXPECT_EQ(vp.Width, 120.0f);
    EXPECT_EQ(vp.Height, 100.0f);

    // The layer drawn through the mask into the sub-viewport.
    r->BeginMaskedDraw(0);
    r->DrawQuadFull(r->GetOffscreenTargetSRV(3), IdentityWarp().warp, true);
    r->EndMaskedDraw(0);
    const rt::Image img = rt::ReadTarget(*r, 0);
    EXPECT_EQ(Mismatches(img,
                         [&](uint32_t x, uint32_t y) -> std::optional<Expect> {
                             const int mask = Region(x, y, -0.5f, -0.5f, 0.5f, 0.5f);
                             const bool viewBorder = (x >= 38 && x <= 42) || (x >= 157 && x <= 161) ||
                                                     (y >= 18 && y <= 22) || (y >= 117 && y <= 121);
                             if (mask < 0 || viewBorder) return std::nullopt;
                             const bool inView = x >= 40 && x < 160 && y >= 20 && y < 120;
                             return (mask && inView) ? Expect{255, 255, 255, 255} : Expect{0, 0, 0, 0};
                         },
                         "layer through mask"),
              0);
}

TEST_P(RenderTargetDraw, CrosshairMarksThePoint) {
    r->BeginFrame();
    ASSERT_TRUE(r->SetRenderTargetProjection(0));
    // Bars 0.006 thick are a fraction of a pixel here: centre them on pixel centres.
    r->DrawCrosshair(rt::NdcX(150, 200), rt::NdcY(150, 200), true);
    r->DrawCrosshair(rt::NdcX(50, 200), rt::NdcY(50, 200), false);
    const rt::Image img = rt::ReadTarget(*r, 0);
    const uint8_t* sel = img.At(150, 150);
    // At full colour: the bars must not filter the border colour of the
    // sampler into their 1 x 1 texture (that showed them at a third of it).
    EXPECT_GE(sel[1], 200);
    EXPECT_LT(sel[0], 20);
    const uint8_t* other = img.At(50, 50);
    EXPECT_GE(other[0], 200);
    EXPECT_LT(other[1], 20);
    EXPECT_EQ(img.At(100, 100)[0], 0);
    EXPECT_EQ(img.At(150, 120)[1], 0);  // beyond the bar's half-length of 0.04 (4 pixels)
}

INSTANTIATE_TEST_SUITE_P(Msaa, RenderTargetDraw, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "Off" : "On"; });
