#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "settings/config_health.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/records.h"
#include "settings/settings_text.h"
#include "ui/language.h"

namespace {

std::vector<std::string> g_lines;
void CaptureLine(const std::string& line) { g_lines.push_back(line); }
LogTime FixedClock() { return LogTime{9, 5, 3}; }

struct SettingsTest : ::testing::Test {
    void SetUp() override {
        g_app = AppState{};
        simProjector = false;
        nextChannelId = 1;
        SetLanguage(0);
        g_lines.clear();
        SetLogSink(CaptureLine, FixedClock);
    }
    void TearDown() override { SetLogSink(nullptr, nullptr); }

    static bool Logged(const std::string& text) {
        for (const std::string& l : g_lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    static std::string Save() {
        std::string out;
        EXPECT_TRUE(BuildSettingsText(out));
        return out;
    }
};

const char* const kFailLine = "[09:05:03] [ERROR] Falha ao carregar config.json";

// ---------------------------------------------------------------------------
// Top-level keys, lists and the migration.

TEST_F(SettingsTest, EmptyChannelListLoadsNothingAndSaysSo) {
    EXPECT_EQ(ApplySettingsText(R"({"channels": []})"), SettingsLoadOutcome::Loaded);
    EXPECT_TRUE(g_app.channels.empty());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "[09:05:03] [INFO] config.json carregado: 0 canal(is)");
}

TEST_F(SettingsTest, MigrationOfTheSingleChannelForm) {
    struct Case {
        const char* json;
        int capture, output;
        bool mask, grid;
    };
    const Case cases[] = {
        {R"({})", 0, 1, false, false},
        {R"({"channels": 5})", 0, 1, false, false},  // not an array: migrated too
        {R"({"captureDisabled": true, "outputDisabled": false})", -1, 1, false, false},
        {R"({"captureMonitor": 2, "outputMonitor": 3, "outputDisabled": true, "maskMode": true,
             "showGrid": true})",
         2, -1, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(ApplySettingsText(c.json), SettingsLoadOutcome::Migrated) << c.json;
        ASSERT_EQ(g_app.channels.size(), 1u) << c.json;
        const Channel& ch = g_app.channels[0];
        EXPECT_EQ(ch.id, 1);
        EXPECT_EQ(ch.captureMonitor, c.capture) << c.json;
        EXPECT_EQ(ch.outputMonitor, c.output) << c.json;
        EXPECT_EQ(ch.maskMode, c.mask);
        EXPECT_EQ(ch.showGrid, c.grid);
        EXPECT_TRUE(ch.sources.empty());
        EXPECT_TRUE(ch.maskCorners.empty());
        EXPECT_EQ(ch.corners.size(), 4u);
        EXPECT_TRUE(Logged("[INFO] config.json antigo migrado para formato multi-canal"));
    }
}

TEST_F(SettingsTest, MigratedCornersComeFromTheTopLevel) {
    ApplySettingsText(R"({"corners": [{"x": -0.5, "y": 0.5}, {"x": 0.5, "y": 0.5, "u": 1},
                                      {"x": 0.5, "y": -0.5, "u": 1, "v": 1}, {"x": -0.5, "y": -0.5, "v": 1, "c": 0.2}]})");
    ASSERT_EQ(g_app.channels.size(), 1u);
    ASSERT_EQ(g_app.channels[0].corners.size(), 4u);
    EXPECT_FLOAT_EQ(g_app.channels[0].corners[0].x, -0.5f);
    EXPECT_FLOAT_EQ(g_app.channels[0].corners[3].c, 0.2f);
}

TEST_F(SettingsTest, KeysThatStayWhenAbsent) {
    g_app.adapterIdx = 3;
    g_app.startWithWindows = true;
    g_app.usabilityMode = true;
    g_app.antiFlicker = true;
    SetLanguage(4);
    ApplySettingsText(R"({"channels": []})");
    EXPECT_EQ(g_app.adapterIdx, 3);
    EXPECT_TRUE(g_app.startWithWindows);
    EXPECT_EQ(GetLanguage(), 4);
    EXPECT_FALSE(g_app.usabilityMode);  // absent means false
    EXPECT_FALSE(g_app.antiFlicker);    // never read back
}

TEST_F(SettingsTest, NumberRules) {
    struct Case {
        const char* json;
        int adapter, language;
        float overlap;
    };
    const Case cases[] = {
        {R"({"adapterIdx": 2.9, "language": 2.7, "blendOverlap": 0.3})", 2, 2, 0.3f},
        {R"({"adapterIdx": -1.5, "language": 9, "blendOverlap": true})", -1, 0, 1.0f},
        {R"({"adapterIdx": 1e30, "language": -1, "blendOverlap": false})", std::numeric_limits<int32_t>::max(), 0, 0.0f},
        {R"({"adapterIdx": -1e30, "language": 6, "blendOverlap": 1e300})", std::numeric_limits<int32_t>::min(), 6,
         std::numeric_limits<float>::max()},
        {R"({"adapterIdx": 18446744073709551615, "language": 1, "blendOverlap": -1e300})",
         std::numeric_limits<int32_t>::max(), 1, -std::numeric_limits<float>::max()},
        {R"({"adapterIdx": -9223372036854775807, "language": true, "blendOverlap": 5})",
         std::numeric_limits<int32_t>::min(), 1, 5.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        ApplySettingsText(std::string(c.json).insert(1, R"("channels": [], )"));
        EXPECT_EQ(g_app.adapterIdx, c.adapter) << c.json;
        EXPECT_EQ(GetLanguage(), c.language) << c.json;
        EXPECT_EQ(g_app.blendOverlap, c.overlap) << c.json;
    }
}

TEST_F(SettingsTest, WrongTypeEndsTheLoadAndKeepsWhatWasRead) {
    g_app.blendViewports.resize(3);
    g_app.blendCols = 5;
    ApplySettingsText(R"({"adapterIdx": 1, "blendSourceMonitor": 2, "blendCols": "3", "blendRows": 3,
                          "blendViewports": [], "channels": []})");
    EXPECT_EQ(g_app.adapterIdx, 1);
    EXPECT_EQ(g_app.blendSourceMonitor, 2);
    EXPECT_EQ(g_app.blendCols, 5);                 // untouched: the load stopped there
    EXPECT_EQ(g_app.blendRows, 1);                 // default, never read
    EXPECT_EQ(g_app.blendViewports.size(), 3u);    // previous contents kept
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], kFailLine);
}

TEST_F(SettingsTest, FailuresAreLoggedOnceAndReported) {
    const char* const bad[] = {
        "",                                                // empty file
        "{",                                               // truncated
        "[1, 2]",                                          // lookup in a non-object
        R"({"usabilityMode": 1})",                         // number for a boolean
        R"({"blendViewports": [[5]]})",                    // point that is not an object
        R"({"channels": [{"showGrid": 1}]})",              // wrong type in a channel
        R"({"channels": [3]})",                            // channel that is not an object
        R"({"blendSources": [{"name": 4}]})",              // number for a string
        R"({"channels": [{"sources": [{"mapPts": ["a", 1, 2, 3, 4]}]}]})",
        "// comment\n{}",                                  // comments are not accepted
    };
    for (const char* text : bad) {
        SetUp();
        EXPECT_EQ(ApplySettingsText(text), SettingsLoadOutcome::Failed) << text;
        ASSERT_EQ(g_lines.size(), 1u) << text;
        EXPECT_EQ(g_lines[0], kFailLine);
    }
}

TEST_F(SettingsTest, ChannelBeingReadAtTheErrorIsDropped) {
    ApplySettingsText(R"({"channels": [{"captureMonitor": 4}, {"outputMonitor": 2, "active": "yes"}, {}]})");
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_EQ(g_app.channels[0].captureMonitor, 4);
    EXPECT_EQ(nextChannelId, 3);  // the dropped channel had taken its id
    EXPECT_FALSE(Logged("carregado"));
}

TEST_F(SettingsTest, TextAfterTheFirstValueIsIgnored) {
    EXPECT_EQ(ApplySettingsText("{\"channels\": []} trailing garbage {"), SettingsLoadOutcome::Loaded);
}

TEST_F(SettingsTest, BlendBoundsFromAHostileFile) {
    ApplySettingsText(R"({"blendCols": 100000, "blendRows": 2147483647, "channels": []})");
    EXPECT_EQ(g_app.blendCols, kMaxBlendCols);
    EXPECT_EQ(g_app.blendRows, kMaxBlendRows);
    ApplySettingsText(R"({"blendCols": -3, "blendRows": 0, "channels": []})");
    EXPECT_EQ(g_app.blendCols, -3);  // below 1 counts as 1 where it is used
    EXPECT_EQ(g_app.blendRows, 0);
}

TEST_F(SettingsTest, GroupCornersNeedFourPoints) {
    const std::string three = R"({"groupCorners": [{"x": 0.1}, {}, {}], "channels": []})";
    g_app.groupCorners.clear();
    ApplySettingsText(three);
    EXPECT_EQ(g_app.groupCorners.size(), 4u);
    EXPECT_FLOAT_EQ(g_app.groupCorners[0].x, -1.0f);
    g_app.groupCorners.resize(5);
    ApplySettingsText(R"({"groupCorners": 7, "channels": []})");
    EXPECT_EQ(g_app.groupCorners.size(), 5u);  // not an array: unchanged
    ApplySettingsText(R"({"blendSetCorners": [{"x": 1}], "channels": []})");
    EXPECT_EQ(g_app.blendSetCorners.size(), 1u);  // no minimum here
}

// ---------------------------------------------------------------------------
// Per-viewport arrays.

TEST_F(SettingsTest, SliceFeatherAndSkewRules) {
    struct Case {
        const char* key;
        const char* pair;
        float a, b;  // expected field values afterwards
    };
    const Case cases[] = {
        {"blendVpSlice", "[0.2, 0.1]", -1.0f, -1.0f},
        {"blendVpSlice", "[-0.0005, 1.0005]", -0.0005f, 1.0005f},
        {"blendVpSlice", "[0.0, 1.01]", -1.0f, -1.0f},
        {"blendVpSlice", "[-0.01, 0.5]", -1.0f, -1.0f},
        {"blendVpSlice", "[0.5]", -1.0f, -1.0f},
        {"blendVpFeather", "[0.95, 0.5]", -1.0f, 0.5f},
        {"blendVpFeather", "[0.0, -0.1]", 0.0f, -1.0f},
        {"blendVpSkew", "[0.51, -0.5]", 0.0f, -0.5f},
        {"blendVpSkew", "[-0.51, 0.509]", 0.0f, 0.509f},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string doc = std::string(R"({"blendViewports": [[]], ")") + c.key + "\": [" + c.pair +
                                R"(, [0.1, 0.2]], "channels": []})";
        ApplySettingsText(doc);
        ASSERT_EQ(g_app.blendViewports.size(), 1u) << doc;  // the second entry has no viewport
        const BlendViewport& vp = g_app.blendViewports[0];
        const std::string key = c.key;
        const float a = key == "blendVpSlice" ? vp.sliceStart : key == "blendVpFeather" ? vp.featherLeft : vp.skew[0];
        const float b = key == "blendVpSlice" ? vp.sliceEnd : key == "blendVpFeather" ? vp.featherRight : vp.skew[1];
        EXPECT_FLOAT_EQ(a, c.a) << doc;
        EXPECT_FLOAT_EQ(b, c.b) << doc;
        EXPECT_FALSE(Logged("ERROR")) << doc;
    }
}

TEST_F(SettingsTest, MeshEntries) {
    struct Case {
        std::string entry;
        int cols, rows;
        size_t points;
    };
    auto pts = [](int n) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(i * 0.01);
        return s + "]";
    };
    const Case cases[] = {
        {R"({"cols": 2, "rows": 2, "pts": )" + pts(15) + "}", 0, 0, 0},
        {R"({"cols": 2, "rows": 2, "pts": )" + pts(16) + "}", 2, 2, 4},
        {R"({"cols": 2, "rows": 2, "pts": )" + pts(20) + "}", 2, 2, 5},
        {R"({"cols": 2.9, "rows": 3, "pts": )" + pts(27) + "}", 2, 3, 6},
        {R"({"cols": 1, "rows": 2, "pts": )" + pts(16) + "}", 0, 0, 0},
        {R"({"rows": 2, "pts": )" + pts(16) + "}", 0, 0, 0},
        {R"({"cols": 2, "rows": 2})", 0, 0, 0},
        {R"({"cols": 2, "rows": 2, "pts": 3})", 0, 0, 0},
        {"17", 0, 0, 0},
        {"{}", 0, 0, 0},
        // cols x rows x 4 overflows 32 bits: refused, no huge allocation
        {R"({"cols": 65536, "rows": 65536, "pts": )" + pts(16) + "}", 0, 0, 0},
        // Wider than 256 points is fine: the cap is the renderer's mesh limit.
        {R"({"cols": 300, "rows": 2, "pts": )" + pts(2400) + "}", 300, 2, 600},
        {R"({"cols": 2, "rows": 524289, "pts": )" + pts(16) + "}", 0, 0, 0},  // 1048578 points
    };
    for (const Case& c : cases) {
        SetUp();
        BlendViewport old;
        old.cols = old.rows = 3;
        old.mesh.resize(9);
        g_app.blendViewports = {old};
        ApplySettingsText(R"({"blendViewports": [[]], "blendVpMesh": [)" + c.entry + R"(], "channels": []})");
        ASSERT_EQ(g_app.blendViewports.size(), 1u) << c.entry;
        const BlendViewport& vp = g_app.blendViewports[0];
        EXPECT_EQ(vp.cols, c.cols) << c.entry;
        EXPECT_EQ(vp.rows, c.rows) << c.entry;
        EXPECT_EQ(vp.mesh.size(), c.points) << c.entry;
        for (const MapPoint& p : vp.mesh) EXPECT_EQ(p.c, 0.0f);
    }
}

TEST_F(SettingsTest, MeshBeyondTheRendererLimitIsDroppedWithAWarning) {
    ApplySettingsText(R"({"blendViewports": [[], []], "blendVpMesh": [{},
        {"cols": 1024, "rows": 1025, "pts": [0, 0, 0, 0]}], "channels": []})");
    ASSERT_EQ(g_app.blendViewports.size(), 2u);
    EXPECT_EQ(g_app.blendViewports[1].cols, 0);
    EXPECT_TRUE(Logged("[WARNING] Malha do viewport 1 ignorada: 1024 x 1025 pontos passa do limite de 1048576"));
    g_lines.clear();
    // At the limit nothing is said; a short point list drops the mesh as before.
    ApplySettingsText(R"({"blendViewports": [[]], "blendVpMesh": [{"cols": 1024, "rows": 1024, "pts": [0]}],
        "channels": []})");
    EXPECT_FALSE(Logged("WARNING"));
}

TEST_F(SettingsTest, EntriesBeyondTheViewportsAreIgnored) {
    ApplySettingsText(R"({"blendViewports": [[], 5],
        "blendVpSlice": [[0.0, 0.5], [0.5, 1.0], [0.2, 0.3]],
        "blendVpMesh": [{}, {}, {"cols": 2, "rows": 2, "pts": "x"}],
        "channels": []})");
    ASSERT_EQ(g_app.blendViewports.size(), 2u);
    EXPECT_TRUE(g_app.blendViewports[1].points.empty());  // an element that is no array
    EXPECT_FLOAT_EQ(g_app.blendViewports[1].sliceStart, 0.5f);
    EXPECT_FALSE(Logged("ERROR"));
}

TEST_F(SettingsTest, ColourAndSeamObjects) {
    ApplySettingsText(R"({"blendVpColors": [{}, {"r": 0.5, "on": true, "tp": -0.25}],
                          "blendVpUnion": [{"l": 0.5, "gm": 1.8}], "channels": []})");
    ASSERT_EQ(g_app.blendVpColors.size(), 2u);
    EXPECT_FLOAT_EQ(g_app.blendVpColors[0].gm, 1.0f);
    EXPECT_FALSE(g_app.blendVpColors[0].on);
    EXPECT_FLOAT_EQ(g_app.blendVpColors[1].r, 0.5f);
    EXPECT_TRUE(g_app.blendVpColors[1].on);
    EXPECT_FLOAT_EQ(g_app.blendVpColors[1].tp, -0.25f);
    ASSERT_EQ(g_app.blendVpUnion.size(), 1u);
    EXPECT_FLOAT_EQ(g_app.blendVpUnion[0].l, 0.5f);
    EXPECT_FLOAT_EQ(g_app.blendVpUnion[0].r, 1.0f);
    EXPECT_FLOAT_EQ(g_app.blendVpUnion[0].gm, 1.8f);
}

// ---------------------------------------------------------------------------
// Sources and channels.

TEST_F(SettingsTest, SourceMapRules) {
    struct Case {
        const char* source;
        bool mapOn;
        size_t points;
        float refW;
    };
    const Case cases[] = {
        {R"({"mapOn": true, "mapPts": [0,0,0,0,0, 1,0,1,0,0, 1,1,1,1,0]})", false, 3, 1.0f},
        {R"({"mapOn": true, "mapPts": [0,0,0,0,0, 1,0,1,0,0, 1,1,1,1,0, 0,1,0,1,0.5], "mapRef": [0.1, 0.1, 0.5, 0.5]})",
         true, 4, 0.5f},
        {R"({"mapPts": [0,0,0,0,0, 1,1,1,1,1, 2,2], "w": 0.25})", false, 2, 0.25f},
        {R"({"mapPts": 5, "mapRef": [1, 2, 3]})", false, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        ApplySettingsText(std::string(R"({"blendSources": [)") + c.source + R"(], "channels": []})");
        ASSERT_EQ(g_app.blendSources.size(), 1u) << c.source;
        const Source& s = g_app.blendSources[0];
        EXPECT_EQ(s.mapOn, c.mapOn) << c.source;
        EXPECT_EQ(s.mapPts.size(), c.points) << c.source;
        EXPECT_FLOAT_EQ(s.mapRef[2], c.refW) << c.source;
        EXPECT_EQ(s.name, "Fonte");
    }
}

TEST_F(SettingsTest, ChannelDefaultsCornersAndMask) {
    ApplySettingsText(R"({"channels": [
        {"captureMonitor": 2, "srcScaleX": 2, "srcRotationDeg": 90,
         "corners": [{"x": 0}, {"x": 1}, {"x": 2}], "maskCorners": [{"x": 0.1}, {"x": 0.2}]},
        {"corners": [{"x": -0.9, "y": 0.9}, {"x": 0.9, "y": 0.9}, {"x": 0.9, "y": -0.9}, {"x": -0.9, "y": -0.9}, {"x": 0}],
         "maskCorners": [], "sources": [{"type": 4, "address": "rtsp://cam"}]},
        {"maskCorners": [{"x": 0.5}, {}, {}, {}]}]})");
    ASSERT_EQ(g_app.channels.size(), 3u);
    const Channel& a = g_app.channels[0];
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.outputMonitor, 1);
    EXPECT_TRUE(a.active);
    EXPECT_FLOAT_EQ(a.blendGamma, 2.2f);
    EXPECT_EQ(a.blendCellX, -1);
    ASSERT_EQ(a.sources.size(), 1u);  // the default source
    EXPECT_EQ(a.sources[0].name, "Tela");
    EXPECT_EQ(a.sources[0].monitor, 2);
    EXPECT_FLOAT_EQ(a.sources[0].scaleX, 2.0f);
    EXPECT_FLOAT_EQ(a.sources[0].rot, 90.0f);
    EXPECT_FLOAT_EQ(a.corners[0].x, -1.0f);  // 3 points: default quad
    ASSERT_EQ(a.maskCorners.size(), 4u);      // 2 points: emptied, then a copy of the corners
    EXPECT_FLOAT_EQ(a.maskCorners[1].x, 1.0f);

    const Channel& b = g_app.channels[1];
    EXPECT_EQ(b.id, 2);
    EXPECT_EQ(b.corners.size(), 5u);
    EXPECT_EQ(b.maskCorners.size(), 5u);
    ASSERT_EQ(b.sources.size(), 1u);
    EXPECT_EQ(b.sources[0].type, SourceKindNetwork);
    EXPECT_EQ(b.sources[0].address, "rtsp://cam");

    const Channel& c = g_app.channels[2];
    ASSERT_EQ(c.maskCorners.size(), 4u);
    EXPECT_FLOAT_EQ(c.maskCorners[0].x, 0.5f);
    EXPECT_TRUE(Logged("[INFO] config.json carregado: 3 canal(is)"));
}

TEST_F(SettingsTest, PointWithoutCoordinatesReadsZero) {
    ApplySettingsText(R"({"channels": [{"corners": [{}, {"u": 1}, {"v": 1}, {"c": 0.5}]}]})");
    const auto& k = g_app.channels[0].corners;
    EXPECT_EQ(k[0].x, 0.0f);
    EXPECT_EQ(k[0].y, 0.0f);
    EXPECT_FLOAT_EQ(k[3].c, 0.5f);
}

// ---------------------------------------------------------------------------
// Saving.

TEST_F(SettingsTest, GoldenBytesOfADefaultSave) {
    Channel ch = NewChannel();
    EnsureDefaultChannelSource(ch);
    g_app.channels.push_back(ch);
    const std::string point0 =
        "{\r\n                    \"c\": 0.0,\r\n                    \"u\": 0.0,\r\n                    \"v\": 0.0,\r\n"
        "                    \"x\": -1.0,\r\n                    \"y\": 1.0\r\n                }";
    const std::string text = Save();
    const std::string head =
        "{\r\n"
        "    \"adapterIdx\": 0,\r\n"
        "    \"antiFlicker\": false,\r\n"
        "    \"blendAvancado\": false,\r\n"
        "    \"blendCols\": 2,\r\n"
        "    \"blendFeatherScale\": 1.0,\r\n"
        "    \"blendGroupEnabled\": false,\r\n"
        "    \"blendOverlap\": 0.15000000596046448,\r\n"
        "    \"blendReverseX\": false,\r\n"
        "    \"blendRows\": 1,\r\n"
        "    \"blendSetCorners\": [],\r\n"
        "    \"blendShowGrid\": false,\r\n"
        "    \"blendSourceMonitor\": 0,\r\n"
        "    \"blendSources\": [],\r\n"
        "    \"blendViewports\": [],\r\n"
        "    \"blendVpColors\": [],\r\n"
        "    \"blendVpFeather\": [],\r\n"
        "    \"blendVpMesh\": [],\r\n"
        "    \"blendVpSkew\": [],\r\n"
        "    \"blendVpSlice\": [],\r\n"
        "    \"blendVpUnion\": [],\r\n"
        "    \"calibInvalidada\": false,\r\n"
        "    \"channels\": [\r\n"
        "        {\r\n"
        "            \"active\": true,\r\n"
        "            \"allowPrimaryOutput\": false,\r\n"
        "            \"blendBottom\": 0.0,\r\n"
        "            \"blendCellX\": -1,\r\n"
        "            \"blendCellY\": -1,\r\n"
        "            \"blendEnabled\": false,\r\n"
        "            \"blendGamma\": 2.200000047683716,\r\n"
        "            \"blendLeft\": 0.0,\r\n"
        "            \"blendMember\": false,\r\n"
        "            \"blendRight\": 0.0,\r\n"
        "            \"blendTop\": 0.0,\r\n"
        "            \"captureMonitor\": 0,\r\n"
        "            \"colBrightness\": 1.0,\r\n"
        "            \"colCorrEnabled\": false,\r\n"
        "            \"colGainB\": 1.0,\r\n"
        "            \"colGainG\": 1.0,\r\n"
        "            \"colGainR\": 1.0,\r\n"
        "            \"colGamma\": 1.0,\r\n"
        "            \"corners\": [\r\n"
        "                " + point0 + ",\r\n";
    ASSERT_GE(text.size(), head.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail =
        "            \"sources\": [\r\n"
        "                {\r\n"
        "                    \"address\": \"\",\r\n"
        "                    \"device\": 0,\r\n"
        "                    \"h\": 1.0,\r\n"
        "                    \"monitor\": 0,\r\n"
        "                    \"name\": \"Tela\",\r\n"
        "                    \"offX\": 0.0,\r\n"
        "                    \"offY\": 0.0,\r\n"
        "                    \"rot\": 0.0,\r\n"
        "                    \"scaleX\": 1.0,\r\n"
        "                    \"scaleY\": 1.0,\r\n"
        "                    \"type\": 0,\r\n"
        "                    \"w\": 1.0,\r\n"
        "                    \"x\": 0.0,\r\n"
        "                    \"y\": 0.0\r\n"
        "                }\r\n"
        "            ],\r\n"
        "            \"srcOffsetX\": 0.0,\r\n"
        "            \"srcOffsetY\": 0.0,\r\n"
        "            \"srcRotationDeg\": 0.0,\r\n"
        "            \"srcScaleX\": 1.0,\r\n"
        "            \"srcScaleY\": 1.0\r\n"
        "        }\r\n"
        "    ],\r\n"
        "    \"groupCorners\": [\r\n"
        "        {\r\n";
    EXPECT_NE(text.find(tail), std::string::npos);
    EXPECT_NE(text.find("            \"maskCorners\": [],\r\n"), std::string::npos);
    const std::string end =
        "    \"language\": 0,\r\n"
        "    \"simProjector\": false,\r\n"
        "    \"startWithWindows\": false,\r\n"
        "    \"usabilityMode\": false\r\n"
        "}";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);  // no break after the last brace
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        ASSERT_EQ(text[i - 1], '\r') << "bare LF at " << i;
}

// A state that exercises every stored field, with values the loader accepts.
void FillEverything() {
    AppState& a = g_app;
    a.adapterIdx = 1;
    a.startWithWindows = true;
    a.usabilityMode = true;
    a.blendGroupEnabled = true;
    a.blendShowGrid = true;
    a.calibInvalidada = true;
    a.blendSourceMonitor = 2;
    a.blendCols = 3;
    a.blendRows = 2;
    a.blendOverlap = 0.2f;
    a.blendReverseX = true;
    a.blendAvancado = true;
    a.blendFeatherScale = 1.7f;
    a.groupCorners = DefaultQuad();
    a.groupCorners[2].c = 0.3f;
    simProjector = true;
    SetLanguage(5);
    for (int i = 0; i < 2; ++i) {
        BlendViewport vp;
        vp.points = DefaultQuad();
        vp.points[0].x = -0.9f + 0.1f * i;
        vp.sliceStart = 0.1f * i;
        vp.sliceEnd = 0.6f + 0.1f * i;
        vp.featherLeft = 0.1f;
        vp.featherRight = 0.2f;
        vp.skew = {0.05f, -0.05f};
        if (i == 1) {
            vp.cols = vp.rows = 2;
            vp.mesh = DefaultQuad();
        }
        a.blendViewports.push_back(vp);
        BlendVpColor c;
        c.r = 0.9f;
        c.tp = 0.5f;
        c.on = i == 1;
        a.blendVpColors.push_back(c);
        BlendVpUnion u;
        u.l = 0.8f;
        u.gm = 2.0f;
        a.blendVpUnion.push_back(u);
    }
    a.blendSetCorners = DefaultQuad();
    Source bs;
    bs.type = SourceKindSpout;
    bs.name = "Spout \xC3\xA7";
    bs.address = "sender";
    bs.mapOn = true;
    bs.mapPts = DefaultQuad();
    bs.mapRef = {0.1f, 0.2f, 0.3f, 0.4f};
    a.blendSources.push_back(bs);
    for (int i = 0; i < 2; ++i) {
        Channel ch = NewChannel();
        ch.captureMonitor = i;
        ch.outputMonitor = i + 1;
        ch.showGrid = ch.maskMode = ch.maskOnMapping = ch.maskCustomized = i == 0;
        ch.active = i == 1;
        ch.allowPrimaryOutput = true;
        ch.srcScaleX = 1.25f;
        ch.srcOffsetY = -0.1f;
        ch.srcRotationDeg = 45.0f;
        ch.blendEnabled = ch.blendMember = true;
        ch.blendCellX = i;
        ch.blendCellY = 0;
        ch.blendLeft = 0.1f;
        ch.blendBottom = 0.05f;
        ch.blendGamma = 1.8f;
        ch.colGainG = 0.7f;
        ch.colBrightness = 1.1f;
        ch.colGamma = 0.9f;
        ch.colCorrEnabled = true;
        EnsureDefaultChannelSource(ch);
        Source extra;
        extra.type = SourceKindWindow;
        extra.name = "Janela";
        extra.address = "app.exe|Cls|T\xC3\xADtulo";
        extra.x = 0.5f;
        extra.w = 0.5f;
        ch.sources.push_back(extra);
        ch.corners = DefaultQuad();
        ch.corners.push_back({0.0f, 1.2f, 0.5f, 0.0f, 0.1f});
        ch.maskCorners = DefaultQuad();
        a.channels.push_back(ch);
    }
}

TEST_F(SettingsTest, SaveLoadSaveIsTheIdentity) {
    FillEverything();
    const std::string first = Save();
    EXPECT_EQ(Save(), first);  // unchanged state, same bytes

    g_app = AppState{};
    simProjector = false;
    SetLanguage(0);
    EXPECT_EQ(ApplySettingsText(first), SettingsLoadOutcome::Loaded);
    EXPECT_FALSE(Logged("ERROR"));
    EXPECT_EQ(Save(), first);
    ASSERT_EQ(g_app.channels.size(), 2u);
    EXPECT_EQ(g_app.channels[1].sources[1].address, "app.exe|Cls|T\xC3\xADtulo");
    EXPECT_EQ(g_app.blendSources[0].name, "Spout \xC3\xA7");
    EXPECT_TRUE(g_app.blendSources[0].mapOn);
    EXPECT_EQ(g_app.blendViewports[1].mesh.size(), 4u);
    EXPECT_EQ(GetLanguage(), 5);
    EXPECT_TRUE(simProjector);
}

TEST_F(SettingsTest, UnmappedSourceHasNoMapKeysAndUtf8IsWrittenRaw) {
    Source s;
    s.name = "C\xC3\xA2mera";
    g_app.blendSources.push_back(s);
    const std::string text = Save();
    EXPECT_EQ(text.find("mapOn"), std::string::npos);
    EXPECT_EQ(text.find("mapPts"), std::string::npos);
    EXPECT_EQ(text.find("mapRef"), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"C\xC3\xA2mera\""), std::string::npos);
}

TEST_F(SettingsTest, InvalidUtf8IsReplacedNotFatal) {
    Source s;
    s.name = "bad\xFF\xFEname";
    g_app.blendSources.push_back(s);
    const std::string text = Save();
    EXPECT_NE(text.find("bad\xEF\xBF\xBD"), std::string::npos);
    g_app = AppState{};
    EXPECT_EQ(ApplySettingsText(text), SettingsLoadOutcome::Loaded);
}

TEST_F(SettingsTest, NonFiniteFloatsAreWrittenSoThatTheFileReadsBack) {
    Channel ch = NewChannel();
    ch.colGainR = std::numeric_limits<float>::quiet_NaN();
    ch.blendGamma = std::numeric_limits<float>::infinity();
    ch.corners[0].x = -std::numeric_limits<float>::infinity();
    g_app.channels.push_back(ch);
    g_app.blendOverlap = std::numeric_limits<float>::quiet_NaN();
    const std::string text = Save();
    EXPECT_EQ(text.find("null"), std::string::npos);
    g_app = AppState{};
    EXPECT_EQ(ApplySettingsText(text), SettingsLoadOutcome::Loaded);
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_FLOAT_EQ(g_app.channels[0].colGainR, 1.0f);
    EXPECT_FLOAT_EQ(g_app.channels[0].blendGamma, 2.2f);
    EXPECT_FLOAT_EQ(g_app.blendOverlap, 0.15f);
    EXPECT_TRUE(std::isfinite(g_app.channels[0].corners[0].x));
}

TEST_F(SettingsTest, MeshIsWrittenOnlyWhenUsable) {
    BlendViewport usable, tooFew;
    usable.cols = usable.rows = 2;
    usable.mesh = DefaultQuad();
    usable.mesh[0].c = 0.7f;  // c is not stored
    tooFew.cols = tooFew.rows = 3;
    tooFew.mesh = DefaultQuad();
    g_app.blendViewports = {usable, tooFew};
    const std::string text = Save();
    g_app = AppState{};
    ApplySettingsText(text);
    ASSERT_EQ(g_app.blendViewports.size(), 2u);
    EXPECT_EQ(g_app.blendViewports[0].mesh.size(), 4u);
    EXPECT_EQ(g_app.blendViewports[0].mesh[0].c, 0.0f);
    EXPECT_EQ(g_app.blendViewports[1].cols, 0);
    EXPECT_TRUE(g_app.blendViewports[1].mesh.empty());
}

// ---------------------------------------------------------------------------

// Whether a save may write config.json, after what the last read found: a
// file that is there but did not read is never replaced, and is tried again
// every couple of seconds, not every turn.
TEST(ConfigFileHealthTest, SavesAndRetriesFollowWhatTheLastReadFound) {
    struct Case {
        const char* what;
        std::vector<ConfigReadResult> reads;  // at 1000 ms, then 1000 ms apart
        bool calibrating;
        ConfigSaveVerdict verdict;
    };
    const Case cases[] = {
        {"read whole", {ConfigReadResult::Whole}, false, ConfigSaveVerdict::Write},
        {"no file", {ConfigReadResult::Absent}, false, ConfigSaveVerdict::Write},
        {"there but not read", {ConfigReadResult::Failed}, false, ConfigSaveVerdict::KeepUnreadFile},
        {"still not read", {ConfigReadResult::Failed, ConfigReadResult::Failed}, false,
         ConfigSaveVerdict::KeepUnreadFile},
        {"read at last", {ConfigReadResult::Failed, ConfigReadResult::Whole}, false, ConfigSaveVerdict::Write},
        {"gone meanwhile", {ConfigReadResult::Failed, ConfigReadResult::Absent}, false, ConfigSaveVerdict::Write},
        {"not read, calibrating", {ConfigReadResult::Failed}, true, ConfigSaveVerdict::HeldBack},
        {"read, calibrating", {ConfigReadResult::Whole}, true, ConfigSaveVerdict::HeldBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_configHealth = ConfigFileHealth{};
        g_configSaveHold = ConfigSaveHold{};
        g_configSaveHold.holding = c.calibrating;
        uint64_t now = 1000;
        for (ConfigReadResult r : c.reads) {
            NoteConfigRead(r, now);
            now += 1000;
        }
        EXPECT_EQ(DecideConfigSave(), c.verdict);
        EXPECT_EQ(g_configSaveHold.heldBack, c.calibrating);
        const bool unread = c.reads.back() == ConfigReadResult::Failed;
        EXPECT_EQ(g_configHealth.unread, unread);
        // The first retry is due two seconds after the first failure, the
        // next two seconds after that, whatever a retry finds.
        EXPECT_FALSE(ConfigReadRetryDue(1000 + kConfigReadRetryMs - 1));
        EXPECT_EQ(ConfigReadRetryDue(1000 + kConfigReadRetryMs), unread);
        EXPECT_FALSE(ConfigReadRetryDue(1000 + 2 * kConfigReadRetryMs - 1));
        EXPECT_EQ(ConfigReadRetryDue(1000 + 2 * kConfigReadRetryMs), unread);
    }
    g_configHealth = ConfigFileHealth{};
    g_configSaveHold = ConfigSaveHold{};
}

TEST(ConfigStamp, Formula) {
    EXPECT_EQ(ConfigStampFromAttributes(0, 0), 0u);
    EXPECT_EQ(ConfigStampFromAttributes(0x01DB000000000010ull, 8), 0x01DB000000000000ull);
    // Only the low 32 bits of the size count; the product is 64-bit.
    EXPECT_EQ(ConfigStampFromAttributes(0, 0x1'8000'0000ull), 0x1'0000'0000ull);
    EXPECT_NE(ConfigStampFromAttributes(1000, 10), ConfigStampFromAttributes(1000, 11));
}

TEST(LogLine, Format) {
    EXPECT_EQ(FormatLogLine({9, 5, 3}, "INFO", "M"), "[09:05:03] [INFO] M");
    EXPECT_EQ(FormatLogLine({0, 0, 7}, "WARN", ""), "[00:00:07] [WARN] ");
    EXPECT_EQ(FormatLogLine({23, 59, 59}, "x y", "a\nb"), "[23:59:59] [x y] a\nb");
}

TEST(LogLine, KeepsTheLastFiftyLines) {
    SetLogSink(nullptr, nullptr);
    for (int i = 0; i < 60; ++i) Log("LOG", std::to_string(i));
    const auto& recent = RecentLogLines();
    ASSERT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent.front(), "[00:00:00] [LOG] 10");
    EXPECT_EQ(recent.back(), "[00:00:00] [LOG] 59");
}

TEST(Language, SetAndDetect) {
    SetLanguage(3);
    SetLanguage(7);
    SetLanguage(-1);
    EXPECT_EQ(GetLanguage(), 3);
    struct Case {
        uint16_t id;
        int lang;
    };
    const Case cases[] = {{0x0407, 4}, {0x0C07, 4}, {0x080A, 2}, {0x040C, 3}, {0x0416, 1}, {0x0816, 1},
                          {0x0419, 5}, {0x0422, 6}, {0x0409, 0}, {0x0411, 0}};
    for (const Case& c : cases) EXPECT_EQ(LanguageFromLangId(c.id), c.lang) << std::hex << c.id;
    SetLanguage(0);
}

}  // namespace

TEST(AppDataFolder, BaseFolderChoice) {
    struct Case {
        const char* what;
        std::wstring known, environment, temp;
        std::wstring folder;
        bool fromTemp;
    };
    const Case cases[] = {
        {"the shell's folder", L"C:\\Users\\U\\AppData\\Roaming", L"D:\\Env", L"C:\\Temp\\",
         L"C:\\Users\\U\\AppData\\Roaming", false},
        {"the environment", L"", L"D:\\Env", L"C:\\Temp\\", L"D:\\Env", false},
        {"the temporary folder, without its separator", L"", L"", L"C:\\Temp\\", L"C:\\Temp", true},
        {"nothing at all", L"", L"", L"", L"", false},
    };
    for (const Case& c : cases) {
        const AppDataBase b = ChooseAppDataBase(c.known, c.environment, c.temp);
        EXPECT_TRUE(b.folder == c.folder) << c.what;
        EXPECT_EQ(b.fromTemp, c.fromTemp) << c.what;
    }
}

TEST(AppDataFolder, DatedCopyNames) {
    const FileDate when{2026, 3, 7, 9, 5, 1};
    EXPECT_TRUE(DatedFileName(L"config.reset", when, 1) == L"config.reset-20260307-090501.json");
    EXPECT_TRUE(DatedFileName(L"config.reset", when, 2) == L"config.reset-20260307-090501-2.json");
    EXPECT_TRUE(DatedFileName(L"config.invalido", when, 1) == L"config.invalido-20260307-090501.json");
}
