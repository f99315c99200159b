#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/emergency_switch.h"
#include "capture/monitor_capture_map.h"
#include "settings/log.h"
#include "tests/native/capture_fake_engine.h"

namespace {

std::vector<std::string> g_lines;
void Sink(const std::string& line) { g_lines.push_back(line); }
LogTime Clock() { return {}; }
int Count(const std::string& text) {
    int n = 0;
    for (const std::string& l : g_lines) n += l.find(text) != std::string::npos;
    return n;
}

CaptureEngine* CreateFake(int32_t monitor) { return new CaptureEngine(monitor); }
void DestroyFake(CaptureEngine* e) { delete e; }

// What the window side was asked to do.
struct Recorder {
    std::vector<int32_t> hidden, shown;  // channel ids
    int controlShown = 0, blendSetups = 0, saves = 0;
    std::vector<bool> editModeAtClickThrough;
    // The channel state at each save, as the settings file would hold it.
    std::vector<std::vector<bool>> activeAtSave;
    std::vector<bool> groupAtSave;
    EmergencySteps Steps() {
        EmergencySteps s;
        s.hideOutput = [this](Channel& ch) { hidden.push_back(ch.id); };
        s.placeAndShowOutput = [this](Channel& ch) { shown.push_back(ch.id); };
        s.showControlWindow = [this] { ++controlShown; };
        s.setupBlendGroup = [this] { ++blendSetups; };
        s.clickThroughByMode = [this] { editModeAtClickThrough.push_back(g_app.editMode); };
        s.save = [this] {
            ++saves;
            std::vector<bool> a;
            for (const Channel& ch : g_app.channels) a.push_back(ch.active);
            activeAtSave.push_back(a);
            groupAtSave.push_back(g_app.blendGroupEnabled);
        };
        return s;
    }
};

int g_windowTag = 0;

struct EmergencyTest : ::testing::Test {
    void SetUp() override {
        g_app = AppState{};
        emergencySaves.clear();
        emergencyActive = false;
        emergencySavedBlendGroup = false;
        g_lines.clear();
        SetLogSink(&Sink, &Clock);
        SetCaptureEngineFactory({&CreateFake, &DestroyFake});
        g_app.monitors.resize(3);
        g_app.primaryMonitor = 0;
        // Channel 1: captures 0, projects on 1, in the blend group. Channel 2: captures 2, projects on 2.
        for (int32_t m : {1, 2}) {
            Channel ch = NewChannel();
            ch.captureMonitor = m == 1 ? 0 : 2;
            ch.outputMonitor = m;
            ch.blendMember = m == 1;
            ch.outputReady = true;
            ch.outputWindow = &g_windowTag;
            ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
            g_app.channels.push_back(ch);
        }
        g_app.blendGroupEnabled = true;
        g_app.editMode = true;
    }
    void TearDown() override {
        ReleaseAllMonitorCaptures();
        SetCaptureEngineFactory({});
        SetLogSink(nullptr, nullptr);
        g_app = AppState{};
        emergencySaves.clear();
        emergencyActive = false;
    }
};

TEST_F(EmergencyTest, DisableTurnsEverythingOffAndRestoreBringsItBack) {
    Recorder rec;
    EmergencyDisable(rec.Steps());
    ASSERT_EQ(emergencySaves.size(), 2u);
    EXPECT_TRUE(emergencySaves[0].active);
    EXPECT_EQ(emergencySaves[0].outputMonitor, 1);
    EXPECT_EQ(emergencySaves[0].captureMonitor, 0);
    EXPECT_TRUE(emergencySaves[0].blendMember);
    EXPECT_EQ(emergencySaves[1].captureMonitor, 2);
    EXPECT_FALSE(emergencySaves[1].blendMember);
    EXPECT_TRUE(emergencySavedBlendGroup);
    EXPECT_TRUE(emergencyActive);
    for (const Channel& ch : g_app.channels) {
        EXPECT_FALSE(ch.active);
        EXPECT_FALSE(ch.outputReady);
        EXPECT_FALSE(ch.blendMember);
        EXPECT_EQ(ch.capture, nullptr);
        EXPECT_EQ(ch.captureMonitorInUse, -1);
    }
    EXPECT_TRUE(g_monitorCaptures.empty());  // the last uses went, so did the engines
    EXPECT_FALSE(g_app.blendGroupEnabled);
    EXPECT_FALSE(g_app.editMode);
    EXPECT_EQ(rec.hidden, (std::vector<int32_t>{g_app.channels[0].id, g_app.channels[1].id}));
    EXPECT_EQ(rec.controlShown, 1);
    // The save happens with everything already off.
    ASSERT_EQ(rec.saves, 1);
    EXPECT_EQ(rec.activeAtSave[0], (std::vector<bool>{false, false}));
    EXPECT_FALSE(rec.groupAtSave[0]);
    EXPECT_EQ(Count("[WARN] EMERGENCIA: captura/saida/blending DESATIVADOS (Ctrl+Alt+P)"), 1);

    EmergencyRestore(rec.Steps());
    EXPECT_FALSE(emergencyActive);
    EXPECT_TRUE(g_app.blendGroupEnabled);
    EXPECT_EQ(rec.blendSetups, 1);
    const int32_t capture[] = {0, 2}, output[] = {1, 2};
    for (size_t i = 0; i < 2; ++i) {
        const Channel& ch = g_app.channels[i];
        EXPECT_TRUE(ch.active);
        EXPECT_TRUE(ch.outputReady);
        EXPECT_EQ(ch.outputMonitor, output[i]);
        EXPECT_EQ(ch.captureMonitor, capture[i]);
        ASSERT_NE(ch.capture, nullptr);
        EXPECT_EQ(ch.capture->monitor, capture[i]);
    }
    EXPECT_TRUE(g_app.channels[0].blendMember);
    EXPECT_EQ(rec.shown, (std::vector<int32_t>{g_app.channels[0].id, g_app.channels[1].id}));
    ASSERT_EQ(rec.saves, 2);
    EXPECT_EQ(rec.activeAtSave[1], (std::vector<bool>{true, true}));
    EXPECT_EQ(Count("[INFO] Emergencia desfeita: config restaurada."), 1);
    // Out of edit mode both times: every output lets the mouse through.
    EXPECT_EQ(rec.editModeAtClickThrough, (std::vector<bool>{false, false}));
}

// The channel list changed while the switch held (a duplicate removed, a
// channel added, a reload): each save goes back to its own channel, and the
// operator hears of the saves whose channel is gone.
TEST_F(EmergencyTest, RestoreFindsEachChannelByItsId) {
    Recorder rec;
    const int32_t firstId = g_app.channels[0].id;
    EmergencyDisable(rec.Steps());
    Channel added = NewChannel();
    added.outputMonitor = 0;
    added.captureMonitor = 1;
    added.active = false;
    g_app.channels.insert(g_app.channels.begin(), added);  // now at the first position
    g_app.channels.erase(g_app.channels.begin() + 2);      // the second saved channel goes
    EmergencyRestore(rec.Steps());
    ASSERT_EQ(g_app.channels.size(), 2u);
    const Channel& other = g_app.channels[0];
    EXPECT_FALSE(other.active) << "a save put on the wrong channel";
    EXPECT_EQ(other.outputMonitor, 0);
    EXPECT_EQ(other.captureMonitor, 1);
    const Channel& first = g_app.channels[1];
    EXPECT_EQ(first.id, firstId);
    EXPECT_TRUE(first.active);
    EXPECT_EQ(first.outputMonitor, 1);
    EXPECT_EQ(first.captureMonitor, 0);
    EXPECT_TRUE(first.blendMember);
    EXPECT_EQ(rec.shown, (std::vector<int32_t>{firstId}));
    EXPECT_EQ(Count("[WARN] 1 canal(is) salvo(s) pela emergencia nao existem mais"), 1);
}

// A second press while the switch holds must not save the disabled state
// over the saved one, or the restore could never bring the show back.
TEST_F(EmergencyTest, SecondPressKeepsTheSaves) {
    Recorder rec;
    EmergencyDisable(rec.Steps());
    // The operator turns a channel on by hand in between; the second press turns it off again.
    g_app.channels[1].active = true;
    g_app.channels[1].outputReady = true;
    EmergencyDisable(rec.Steps());
    EXPECT_EQ(Count("EMERGENCIA ja ativa: estado salvo anterior mantido para a restauracao"), 1);
    EXPECT_EQ(Count("EMERGENCIA: captura/saida/blending DESATIVADOS"), 2);
    EXPECT_FALSE(g_app.channels[1].active);
    EXPECT_FALSE(g_app.channels[1].outputReady);
    ASSERT_EQ(emergencySaves.size(), 2u);
    EXPECT_TRUE(emergencySaves[0].active);
    EXPECT_TRUE(emergencySaves[1].active);
    EXPECT_TRUE(emergencySaves[0].blendMember);
    EXPECT_TRUE(emergencySavedBlendGroup);
    EXPECT_EQ(rec.saves, 2);
    EmergencyRestore(rec.Steps());
    EXPECT_TRUE(g_app.channels[0].active);
    EXPECT_TRUE(g_app.channels[1].active);
    EXPECT_TRUE(g_app.blendGroupEnabled);
    EXPECT_TRUE(g_app.channels[0].blendMember);
}

TEST_F(EmergencyTest, RestoreCoversOnlyChannelsThatStillExistAndCanOpen) {
    Recorder rec;
    g_app.channels[0].captureMonitor = -1;  // captures nothing
    ReleaseMonitorCapture(g_app.channels[0]);
    g_app.blendGroupEnabled = false;
    EmergencyDisable(rec.Steps());
    // A channel added while the switch holds has no saved entry and stays as it is.
    Channel extra = NewChannel();
    extra.active = false;
    extra.outputMonitor = 1;
    g_app.channels.push_back(extra);
    // Monitor 2 is gone by the time of the restore.
    g_app.monitors.resize(2);
    EmergencyRestore(rec.Steps());
    EXPECT_EQ(g_app.channels[0].capture, nullptr);
    EXPECT_TRUE(g_app.channels[0].outputReady);
    EXPECT_TRUE(g_app.channels[1].active);
    EXPECT_FALSE(g_app.channels[1].outputReady);  // output monitor 2 no longer exists
    EXPECT_FALSE(g_app.channels[2].active);
    EXPECT_EQ(rec.shown, (std::vector<int32_t>{g_app.channels[0].id}));
    EXPECT_EQ(rec.blendSetups, 0);
    EXPECT_FALSE(g_app.blendGroupEnabled);

    // Fewer channels than saves: the surplus saves are left unused.
    EmergencyDisable(rec.Steps());
    g_app.channels.resize(1);
    EmergencyRestore(rec.Steps());
    EXPECT_TRUE(g_app.channels[0].active);
    EXPECT_FALSE(emergencyActive);
}

}  // namespace
