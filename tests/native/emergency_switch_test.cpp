#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/emergency_switch.h"
#include "app/settings_swap.h"
#include "capture/monitor_capture_map.h"
#include "settings/log.h"
#include "settings/settings_text.h"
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
        emergencyCarryLost = false;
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
        emergencyCarryLost = false;
    }
    // The settings text of the channels as the switch left them, after
    // `change` (what another document would hold instead).
    static std::string DocumentOf(const std::function<void(std::vector<Channel>&)>& change) {
        const std::vector<Channel> live = g_app.channels;
        for (Channel& ch : g_app.channels) ch.outputWindow = nullptr;
        change(g_app.channels);
        std::string text;
        EXPECT_TRUE(BuildSettingsText(text));
        g_app.channels = live;
        return text;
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

// A reload or an import while the switch holds swaps in channels with new
// ids: the restore still reaches each saved channel that the document lists
// at the same place on the same output monitor, never another, and the saves
// it cannot place are counted for the panel.
TEST_F(EmergencyTest, RestoreAfterAReloadFindsTheChannelsByPlace) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Channel>&)> change;
        std::vector<bool> activeAfter;  // by position in the swapped-in list
        size_t lost;
    };
    const Case cases[] = {
        {"the same document (the calibrator's reload)", [](std::vector<Channel>&) {}, {true, true}, 0},
        {"the second channel projects elsewhere",
         [](std::vector<Channel>& c) { c[1].outputMonitor = 0; }, {true, false}, 1},
        {"the second channel is gone", [](std::vector<Channel>& c) { c.pop_back(); }, {true}, 1},
        {"a channel listed before them",
         [](std::vector<Channel>& c) {
             Channel first = NewChannel();
             first.outputMonitor = 0;
             first.active = false;
             c.insert(c.begin(), first);
         },
         {false, false, false}, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        Recorder rec;
        EmergencyDisable(rec.Steps());
        const std::vector<int32_t> oldIds = {g_app.channels[0].id, g_app.channels[1].id};
        ScratchSettings scratch = ParseSettingsAside(DocumentOf(c.change));
        ASSERT_NE(scratch.outcome, SettingsLoadOutcome::Failed) << c.name;
        SettingsSwapSteps swap;
        swap.output.removeTarget = [](int32_t) {};
        swap.output.destroyWindow = [](void*) {};
        SwapInSettings(std::move(scratch), swap);
        for (const Channel& ch : g_app.channels)
            EXPECT_TRUE(ch.id != oldIds[0] && ch.id != oldIds[1]) << c.name << ": the ids are new";
        EXPECT_TRUE(emergencyActive) << c.name;
        EXPECT_EQ(UnmatchedEmergencySaves(), c.lost) << c.name;

        EmergencyRestore(rec.Steps());
        std::vector<bool> active;
        for (const Channel& ch : g_app.channels) active.push_back(ch.active);
        EXPECT_EQ(active, c.activeAfter) << c.name;
        if (c.activeAfter[0]) {
            EXPECT_EQ(g_app.channels[0].captureMonitor, 0) << c.name;
            EXPECT_TRUE(g_app.channels[0].blendMember) << c.name;
            EXPECT_TRUE(g_app.blendGroupEnabled) << c.name;
        }
        EXPECT_EQ(Count("canal(is) salvo(s) pela emergencia nao existem mais"), c.lost > 0 ? 1 : 0) << c.name;
        TearDown();
    }
}

// A device-loss relaunch: the old instance writes the saves beside the
// settings it saved, the new one loads the settings (new ids) and reads the
// saves back; the restore then brings the show back as without the relaunch.
TEST_F(EmergencyTest, SavesCarriedOverARelaunchRestoreTheLoadedChannels) {
    Recorder rec;
    g_app.channels[1].captureMonitor = -1;
    EmergencyDisable(rec.Steps());
    const std::string carried = FormatEmergencyCarry(CarryEmergencySaves(g_app.channels));
    const std::string settings = DocumentOf([](std::vector<Channel>&) {});

    // The next start.
    ReleaseAllMonitorCaptures();
    g_app = AppState{};
    g_app.monitors.resize(3);
    emergencySaves.clear();
    emergencySavedBlendGroup = false;
    emergencyActive = false;
    ASSERT_NE(ApplySettingsText(settings), SettingsLoadOutcome::Failed);
    ASSERT_EQ(g_app.channels.size(), 2u);
    EXPECT_FALSE(g_app.channels[0].active);
    EXPECT_FALSE(g_app.blendGroupEnabled);
    ASSERT_TRUE(ResumeEmergencyFromCarry(carried));
    EXPECT_TRUE(emergencyActive) << "the panel offers the restore";
    EXPECT_FALSE(emergencyCarryLost);
    EXPECT_EQ(UnmatchedEmergencySaves(), 0u);
    EXPECT_EQ(Count("[WARN] EMERGENCIA mantida apos o relancamento"), 1);

    EmergencyRestore(rec.Steps());
    EXPECT_FALSE(emergencyActive);
    EXPECT_TRUE(g_app.blendGroupEnabled);
    const int32_t capture[] = {0, -1}, output[] = {1, 2};
    for (size_t i = 0; i < 2; ++i) {
        const Channel& ch = g_app.channels[i];
        EXPECT_TRUE(ch.active) << i;
        EXPECT_EQ(ch.outputMonitor, output[i]) << i;
        EXPECT_EQ(ch.captureMonitor, capture[i]) << i;
        EXPECT_EQ(ch.blendMember, i == 0) << i;
    }
    ASSERT_NE(g_app.channels[0].capture, nullptr);
    EXPECT_EQ(g_app.channels[1].capture, nullptr);
}

// The side file is ours, but a damaged or foreign one must neither bring the
// switch back with nonsense nor stop the start: it is ignored with a log line.
TEST_F(EmergencyTest, CarryFileParsesOnlyItsOwnForm) {
    EmergencyCarry carry;
    carry.blendGroup = true;
    carry.saves.push_back({0, 1, {0, true, 1, 0, true}});
    carry.saves.push_back({-1, 0, {0, false, 2, -1, false}});  // its channel was gone already
    const std::string good = FormatEmergencyCarry(carry);
    EmergencyCarry back;
    ASSERT_TRUE(ParseEmergencyCarry(good, back));
    EXPECT_TRUE(back.blendGroup);
    ASSERT_EQ(back.saves.size(), 2u);
    EXPECT_EQ(back.saves[0].index, 0);
    EXPECT_EQ(back.saves[0].listedOutput, 1);
    EXPECT_TRUE(back.saves[0].saved.active);
    EXPECT_EQ(back.saves[0].saved.outputMonitor, 1);
    EXPECT_EQ(back.saves[0].saved.captureMonitor, 0);
    EXPECT_TRUE(back.saves[0].saved.blendMember);
    EXPECT_EQ(back.saves[1].index, -1);
    EXPECT_EQ(back.saves[1].saved.captureMonitor, -1);
    EXPECT_FALSE(back.saves[1].saved.active);

    const std::string entry =
        R"({"index":0,"listedOutput":1,"active":true,"outputMonitor":1,"captureMonitor":0,"blendMember":true})";
    const auto doc = [](const std::string& list) { return R"({"blendGroupEnabled":true,"channels":[)" + list + "]}"; };
    const std::string bad[] = {
        "",
        "{",
        "[]",
        R"({"channels":[]})",
        R"({"blendGroupEnabled":1,"channels":[]})",
        R"({"blendGroupEnabled":true,"channels":{}})",
        doc("1"),
        doc(R"({"index":0,"listedOutput":1,"active":true,"outputMonitor":1,"captureMonitor":0})"),
        doc(R"({"index":"0","listedOutput":1,"active":true,"outputMonitor":1,"captureMonitor":0,"blendMember":true})"),
        doc(R"({"index":0,"listedOutput":1,"active":1,"outputMonitor":1,"captureMonitor":0,"blendMember":true})"),
        doc(R"({"index":0.5,"listedOutput":1,"active":true,"outputMonitor":1,"captureMonitor":0,"blendMember":true})"),
        doc(R"({"index":-2,"listedOutput":1,"active":true,"outputMonitor":1,"captureMonitor":0,"blendMember":true})"),
        doc(R"({"index":0,"listedOutput":1,"active":true,"outputMonitor":2147483648,"captureMonitor":0,"blendMember":true})"),
        doc(R"({"index":0,"listedOutput":-2147483649,"active":true,"outputMonitor":1,"captureMonitor":0,"blendMember":true})"),
        doc(entry + "," + entry),  // two saves for one channel
        doc(entry) + std::string(kEmergencyCarryMaxBytes, ' '),
    };
    for (const std::string& text : bad) {
        const std::string shown = text.substr(0, 120);
        EmergencyCarry out;
        EXPECT_FALSE(ParseEmergencyCarry(text, out)) << shown;
        g_lines.clear();
        emergencySaves.clear();
        emergencyActive = false;
        emergencyCarryLost = false;
        EXPECT_FALSE(ResumeEmergencyFromCarry(text)) << shown;
        EXPECT_FALSE(emergencyActive) << shown;
        // Every channel stays off with nothing to restore: the panel must say so.
        EXPECT_TRUE(emergencyCarryLost) << shown;
        EXPECT_TRUE(emergencySaves.empty()) << shown;
        EXPECT_EQ(Count("[WARN] emergencia.json ilegivel ou grande demais - ignorado"), 1) << shown;
    }
    // Limits that still parse: an int32 at its ends, a text at the cap.
    EXPECT_TRUE(ParseEmergencyCarry(doc(R"({"index":2147483647,"listedOutput":-2147483648,"active":false,)"
                                        R"("outputMonitor":0,"captureMonitor":0,"blendMember":false})"),
                                    back));
    std::string atCap = doc(entry);
    atCap += std::string(kEmergencyCarryMaxBytes - atCap.size(), ' ');
    EXPECT_TRUE(ParseEmergencyCarry(atCap, back));
}

}  // namespace
