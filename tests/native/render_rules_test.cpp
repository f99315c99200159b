#include <gtest/gtest.h>

#include <algorithm>

#include "render/adapter_choice.h"
#include "render/render_rules.h"
#include "settings/utf8_text.h"

namespace {
AdapterInfo Hw(const char* name, uint32_t vendor, uint64_t mem) { return {name, vendor, mem, false, true}; }
AdapterInfo BasicRender() { return {"Microsoft Basic Render Driver", kVendorBasicRender, 0, false, true}; }
}  // namespace

TEST(AdapterChoice, Table) {
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
        int requested;
        int index;
        bool replaced;
    };
    const uint64_t GB = 1ull << 30;
    const std::vector<Case> cases = {
        {"index beyond count uses 0", {Hw("A", 0x10de, 4 * GB), Hw("B", 0x1002, 8 * GB)}, 5, 0, false},
        {"negative index uses 0", {Hw("A", 0x10de, 4 * GB)}, -1, 0, false},
        {"hardware given: no scan whatever its memory", {Hw("A", 0x10de, 1), Hw("B", 0x1002, 8 * GB)}, 0, 0, false},
        {"basic render replaced by the hardware adapter", {BasicRender(), Hw("GPU", 0x10de, 2 * GB)}, 0, 1, true},
        {"equal memory: the later one wins", {BasicRender(), Hw("A", 0x10de, 2 * GB), Hw("B", 0x1002, 2 * GB)}, 0, 2, true},
        {"largest memory wins", {Hw("A", 0x10de, 6 * GB), BasicRender(), Hw("B", 0x1002, 2 * GB)}, 1, 0, true},
        {"software flag replaced", {{"Soft", 0x10de, 0, true, true}, Hw("GPU", 0x8086, 0)}, 0, 1, true},
        {"first qualifying taken with 0 bytes", {BasicRender(), Hw("A", 0x8086, 0)}, 0, 1, true},
        {"unreadable description scans", {{"", 0, 0, false, false}, Hw("A", 0x10de, 1)}, 0, 1, true},
        {"no candidate keeps the first pick", {BasicRender(), {"Soft", 1, 5, true, true}}, 0, 0, false},
        {"no adapters at all", {}, 0, -1, false},
    };
    for (const Case& c : cases) {
        const AdapterChoice got = ChooseAdapter(c.adapters, c.requested);
        EXPECT_EQ(got.index, c.index) << c.what;
        EXPECT_EQ(got.replaced, c.replaced) << c.what;
    }
}

TEST(AdapterChoice, LogTextNamesTheAdapterAndStaysWithinBounds) {
    EXPECT_EQ(AdapterReplacedLogText("GeForce"),
              "Adaptador escolhido e SOFTWARE (render pela CPU) \xE2\x80\x94 trocando pela GPU real: GeForce");
    // A long name of two-byte characters is cut to 127 bytes without splitting one.
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "\xC3\xA9";
    const std::string line = AdapterReplacedLogText(longName);
    EXPECT_LE(line.size(), 255u);
    const std::string name = line.substr(line.find("real: ") + 6);
    EXPECT_EQ(name.size(), 126u);
    EXPECT_EQ(TruncateUtf8("abc", 10), "abc");
    EXPECT_EQ(TruncateUtf8("a\xC3\xA9", 2), "a");
}

TEST(RenderRules, MsaaPacingAndViews) {
    EXPECT_EQ(ChooseMsaaSamples(false, 1), 4);
    EXPECT_EQ(ChooseMsaaSamples(false, 0), 1);
    EXPECT_EQ(ChooseMsaaSamples(true, 8), 1);  // Intel: no MSAA even when supported
    EXPECT_TRUE(IsWeakGpuVendor(0x8086));
    EXPECT_FALSE(IsWeakGpuVendor(0x10de));
    EXPECT_EQ(PresentSyncInterval(true), 2u);
    EXPECT_EQ(PresentSyncInterval(false), 1u);

    EXPECT_EQ(ChooseTargetView(4, true, true), TargetView::Msaa);
    EXPECT_EQ(ChooseTargetView(4, true, false), TargetView::BackBuffer);
    EXPECT_EQ(ChooseTargetView(1, true, true), TargetView::BackBuffer);
    EXPECT_EQ(ChooseTargetView(4, false, false), TargetView::None);
    // Recovery: a missing back-buffer view always; a missing MSAA view only
    // while the target still multisamples. A target whose MSAA buffer could
    // not be made runs at 1 sample and binds its back buffer every frame
    // without being rebuilt.
    struct Recovery {
        int samples;
        bool backBuffer, msaa, needed;
    };
    const Recovery recovery[] = {
        {1, false, false, true}, {1, true, false, false}, {1, true, true, false},
        {4, true, false, true},  {4, false, true, true},  {4, true, true, false},
    };
    for (const Recovery& c : recovery)
        EXPECT_EQ(TargetNeedsRecovery(c.samples, c.backBuffer, c.msaa), c.needed)
            << c.samples << " " << c.backBuffer << " " << c.msaa;
    EXPECT_EQ(ChooseTargetView(1, true, false), TargetView::BackBuffer);  // the fallen-back target's view

    // The stencil buffer follows the view actually bound.
    EXPECT_EQ(DepthStencilSampleCount(4, true), 4);
    EXPECT_EQ(DepthStencilSampleCount(4, false), 1);
    EXPECT_EQ(DepthStencilSampleCount(1, false), 1);
}

TEST(RenderRules, FitImageSize) {
    struct Case {
        uint32_t w, h;
        int max;
        uint32_t ew, eh;
    };
    const Case cases[] = {
        {8000, 2000, 0, 4096, 1024},  {8000, 2000, 380, 380, 95},   {300, 200, 380, 300, 200},
        {2000, 8000, 0, 1024, 4096},  {4096, 4096, 0, 4096, 4096},  {5000, 5000, 0, 4096, 4096},
        {100, 50, 0, 100, 50},        {1000, 1000, 380, 380, 380},  {200, 400, 100, 50, 100},
        {100000, 1, 0, 4096, 1},      {1, 100000, 0, 1, 4096},      {100000, 1, 380, 380, 1},
        {380, 100, 380, 380, 100},
    };
    for (const Case& c : cases) {
        const PixelSize s = FitImageSize(c.w, c.h, c.max);
        EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h << " max " << c.max;
        EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h << " max " << c.max;
    }
}

// Feature levels by their numbers: 9_1 0x9100, 9_3 0x9300, 10_0 0xa000,
// 10_1 0xa100, 11_0 0xb000, 11_1 0xb100, 12_0 0xc000.
TEST(RenderRules, TextureSideLimit) {
    struct Case {
        uint32_t level, w, h;
        uint32_t limit;
        bool fits;
    };
    const Case cases[] = {
        {0xb000, 16384, 16384, 16384, true}, {0xb000, 16385, 2, 16384, false}, {0xb000, 2, 16385, 16384, false},
        {0xc000, 16384, 1, 16384, true},     {0xb100, 16385, 1, 16384, false}, {0xa000, 8192, 8192, 8192, true},
        {0xa100, 8193, 1, 8192, false},      {0x9300, 4096, 4096, 4096, true}, {0x9300, 4097, 1, 4096, false},
        {0x9100, 2048, 2048, 2048, true},    {0x9200, 2049, 1, 2048, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextureSideLimit(c.level), c.limit) << std::hex << c.level;
        EXPECT_EQ(ImageWithinTextureLimit(c.w, c.h, c.level), c.fits) << std::hex << c.level << " " << std::dec << c.w
                                                                       << "x" << c.h;
    }
}

TEST(RenderRules, GridPixels) {
    const std::vector<uint32_t> xs = GridLineColumns(), ys = GridLineRows();
    ASSERT_EQ(xs.size(), 13u);
    ASSERT_EQ(ys.size(), 9u);
    EXPECT_EQ(xs.front(), 0u);
    EXPECT_EQ(xs[1], 159u);  // floor(1919 / 12)
    EXPECT_EQ(xs[6], 959u);
    EXPECT_EQ(xs.back(), 1919u);
    EXPECT_EQ(ys[1], 134u);  // floor(1079 / 8)
    EXPECT_EQ(ys[4], 539u);
    EXPECT_EQ(ys.back(), 1079u);

    const std::vector<uint8_t> px = ProceduralGridPixels();
    ASSERT_EQ(px.size(), 1920u * 1080u * 4u);
    auto at = [&](uint32_t x, uint32_t y) { return &px[(static_cast<size_t>(y) * 1920 + x) * 4]; };
    const uint8_t* line = at(159, 500);
    EXPECT_EQ(line[0], 136);
    EXPECT_EQ(line[1], 136);
    EXPECT_EQ(line[2], 136);
    EXPECT_EQ(line[3], 255);
    EXPECT_EQ(at(1000, 134)[0], 136);
    EXPECT_EQ(at(1919, 1079)[0], 136);
    const uint8_t* off = at(160, 500);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[3], 255);
    EXPECT_EQ(at(158, 135)[0], 0);
    // Every grey pixel lies on a line.
    size_t grey = 0;
    for (size_t i = 0; i < px.size(); i += 4) grey += px[i] == 136;
    EXPECT_EQ(grey, 13u * 1080u + 9u * 1920u - 13u * 9u);
}

TEST(RenderRules, MeshDrawPlan) {
    // The 65 x 65 mesh fits the initial buffers.
    MeshDrawPlan p = PlanMeshDraw(4225, 24576, 4224, kInitialPointCapacity, kInitialIndexCapacity);
    EXPECT_TRUE(p.draw);
    EXPECT_EQ(p.indexCount, 24576u);
    EXPECT_EQ(p.pointCapacity, kInitialPointCapacity);
    EXPECT_EQ(p.indexCapacity, kInitialIndexCapacity);
    // A bigger mesh grows the buffers instead of being cut.
    p = PlanMeshDraw(70000, 400000, 69999, kInitialPointCapacity, kInitialIndexCapacity);
    EXPECT_TRUE(p.draw);
    EXPECT_EQ(p.pointCapacity, 70000u);
    EXPECT_EQ(p.indexCapacity, 399999u);  // whole triangles only
    EXPECT_EQ(p.indexCount, 399999u);
    // Beyond the caps, or with an index past the points: refused with a reason.
    p = PlanMeshDraw(kMaxMeshPoints + 1, 3, 0, kInitialPointCapacity, kInitialIndexCapacity);
    EXPECT_FALSE(p.draw);
    EXPECT_NE(p.rejectReason.find("DrawMesh"), std::string::npos);
    p = PlanMeshDraw(10, 6, 10, kInitialPointCapacity, kInitialIndexCapacity);
    EXPECT_FALSE(p.draw);
    EXPECT_FALSE(p.rejectReason.empty());
    // Empty lists draw nothing and say nothing.
    p = PlanMeshDraw(0, 6, 0, kInitialPointCapacity, kInitialIndexCapacity);
    EXPECT_FALSE(p.draw);
    EXPECT_TRUE(p.rejectReason.empty());
    p = PlanMeshDraw(3, 2, 2, kInitialPointCapacity, kInitialIndexCapacity);
    EXPECT_FALSE(p.draw);
    EXPECT_TRUE(p.rejectReason.empty());
}

TEST(RenderRules, HresultHex) {
    EXPECT_EQ(HresultHex(static_cast<long>(0x887A0005u)), "0x887A0005");
    EXPECT_EQ(HresultHex(0), "0x00000000");
}
