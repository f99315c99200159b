// The calibration program's watch over fake steps: pauses, reload triggers,
// the stable-stamp wait, the reload parsed aside, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/calibrator_watch.h"
#include "app/frame_plan.h"
#include "capture/monitor_capture_map.h"
#include "settings/config_file.h"
#include "settings/config_health.h"
#include "settings/log.h"
#include "settings/settings_text.h"

uint64_t lastConfigStamp = 0;  // the Windows settings file defines it in the program

namespace {

std::vector<std::string> g_lines;
void Sink(const std::string& line) { g_lines.push_back(line); }
LogTime Clock() { return {}; }

int Count(const std::string& text) {
    return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

const char* const kPaused = "OstrelCalibrator aberto - mapeamento/projecao pausados";
const char* const kOutside = "POR FORA - projecao pausada";
const char* const kReloading = "Calibrator fechou - recarregando config e retomando projecao...";
const char* const kChanged = "config.json mudou por fora - recarregando (sem precisar reabrir o app)";
const char* const kKept = "configuracao atual mantida";

// A channel file whose first channel's top-left corner sits at (x, y).
std::string FileWithCorner(float x, float y, int channels = 1) {
    std::string text = "{\"channels\": [";
    for (int i = 0; i < channels; ++i) {
        if (i) text += ",";
        text += "{\"captureMonitor\": 0, \"outputMonitor\": " + std::to_string(i + 1) + ", \"corners\": [{\"x\": " +
                std::to_string(x) + ", \"y\": " + std::to_string(y) +
                ", \"u\": 0, \"v\": 0}, {\"x\": 1, \"y\": 1, \"u\": 1, \"v\": 0}, {\"x\": 1, \"y\": -1, \"u\": 1, "
                "\"v\": 1}, {\"x\": -1, \"y\": -1, \"u\": 0, \"v\": 1}]}";
    }
    return text + "], \"blendGroupEnabled\": false}";
}

struct World {
    OwnCalibrator own = OwnCalibrator::None;
    bool window = false;
    uint64_t stamp = 0, now = 1000;
    std::string file;
    bool readable = true;
    int hides = 0, clickThrough = 0, shows = 0, destroyed = 0, syncs = 0, blends = 0, reads = 0;
    std::vector<std::string> events;
    std::vector<std::string> asides;  // texts kept as dated copies
    int writes = 0;                   // saves of ours that reached the file
    int brokenAsides = 0;             // copies of the file itself
    int nextWindow = 100;
    // Writes to the file as it is read (a writer still at work).
    bool changeWhileRead = false;
};

struct CalibratorWatch : ::testing::Test {
    World w;
    CalibratorWatchSteps steps;

    void SetUp() override {
        g_lines.clear();
        SetLogSink(Sink, Clock);
        g_app = AppState{};
        g_app.monitors.resize(3);
        g_app.primaryMonitor = 0;
        simProjector = false;
        projectionPaused = false;
        lastConfigStamp = 0;
        ResetCalibratorWatch();
        steps.ownProcess = [this] {
            const OwnCalibrator o = w.own;
            if (o == OwnCalibrator::Ended) w.own = OwnCalibrator::None;
            return o;
        };
        steps.outsideWindow = [this] { return w.window; };
        steps.configStamp = [this] { return w.stamp; };
        steps.nowMs = [this] { return w.now; };
        steps.readConfig = [this](std::string& text) {
            ++w.reads;
            text = w.file;
            if (w.changeWhileRead) {
                ++w.stamp;
                w.changeWhileRead = false;
            }
            return w.readable;
        };
        steps.hideOutputs = [this] { ++w.hides; };
        steps.clickThroughOutputs = [this] { ++w.clickThrough; };
        steps.showOutput = [this](Channel&) { ++w.shows; };
        steps.output.removeTarget = [](int32_t) {};
        steps.output.destroyWindow = [this](void*) { ++w.destroyed; };
        steps.output.createOutput = [this](Channel& ch) {
            ch.outputWindow = reinterpret_cast<void*>(static_cast<intptr_t>(w.nextWindow++));
        };
        steps.output.showOutput = [](Channel&, bool) {};
        steps.output.save = [] {};
        steps.syncOutputs = [this] {
            ++w.syncs;
            SyncChannelsWithMonitors(steps.output);
        };
        steps.setupBlend = [this] { ++w.blends; };
        steps.logEvent = [this](const std::string& type, const std::string& detail) {
            w.events.push_back(type + ": " + detail);
        };
        steps.setAside = [this](const std::string& text) {
            w.asides.push_back(text);
            return std::string("config.operador-20270102-031500.json");
        };
        steps.setAsideBroken = [this] {
            ++w.brokenAsides;
            return std::string("config.invalido-20270102-031500.json");
        };
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        g_app = AppState{};
    }

    // The live settings: one ready channel with an output window.
    void LiveChannel(float x) {
        Channel ch = NewChannel();
        ch.outputMonitor = 1;
        ch.outputReady = true;
        ch.corners[0].x = x;
        ch.outputWindow = reinterpret_cast<void*>(static_cast<intptr_t>(7));
        g_app.channels = {ch};
    }
    // One case of a table: the watch as at start, the live channel, and our
    // saves going to the fake file.
    void Step() { CalibratorWatchStep(steps); }
    // One round of a table: a fresh watch and world, the live channel, and
    // saves that reach the fake file.
    void FreshRound() {
        ResetCalibratorWatch();
        LiveChannel(-1.0f);
        g_lines.clear();
        w = World{};
        steps.output.save = [this] { OperatorSaves(); };
    }
    // SaveSettings over the fake file: the live state written, its stamp kept.
    void OperatorSaves() {
        if (DecideConfigSave() != ConfigSaveVerdict::Write) return;
        BuildSettingsText(w.file);
        lastConfigStamp = ++w.stamp;
        ++w.writes;
    }
    // Steps while the clock runs on by `ms` in turns of 16 ms.
    void StepFor(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 16) {
            w.now += 16;
            Step();
        }
    }
    float Corner() const { return g_app.channels.empty() ? -99.0f : g_app.channels[0].corners[0].x; }
};

TEST_F(CalibratorWatch, FirstStepOnlyRecordsTheStampAndOwnSavesNeverReload) {
    LiveChannel(-1.0f);
    w.stamp = 55;
    w.file = FileWithCorner(0.5f, 0.5f);
    Step();
    EXPECT_EQ(lastConfigStamp, 55u);
    StepFor(2000);
    lastConfigStamp = w.stamp = 56;  // a save of our own records its stamp
    StepFor(2000);
    w.stamp = 0;  // the file went away
    StepFor(100);
    EXPECT_EQ(lastConfigStamp, 0u);
    EXPECT_EQ(w.reads, 0);
    EXPECT_EQ(Corner(), -1.0f);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(CalibratorWatch, OwnCalibratorPausesUntilItEndsThenReloadsOnce) {
    LiveChannel(-1.0f);
    lastConfigStamp = w.stamp = 10;
    CalibratorStarted(steps);
    w.own = OwnCalibrator::Running;
    g_app.editMode = true;
    CalibratorStarted(steps);
    EXPECT_TRUE(projectionPaused);
    EXPECT_FALSE(g_app.editMode);
    EXPECT_GE(w.clickThrough, 1);
    EXPECT_GE(w.hides, 1);
    EXPECT_EQ(w.events.front(), "calibrador: aberto");
    EXPECT_EQ(Count(kPaused), 2);

    // It writes the file while it runs: nothing is read until it ends.
    w.file = FileWithCorner(0.25f, 0.5f);
    w.stamp = 11;
    StepFor(3000);
    EXPECT_EQ(w.reads, 0);
    EXPECT_TRUE(projectionPaused);

    w.own = OwnCalibrator::Ended;
    Step();
    EXPECT_EQ(Count(kReloading), 0) << "logged before the reload runs";
    EXPECT_EQ(w.events.back(), "calibrador: fechado (calibracao concluida ou cancelada)");
    EXPECT_TRUE(projectionPaused) << "the file must hold still first";
    StepFor(kConfigStableMs + 100);
    EXPECT_EQ(Count(kReloading), 1);
    EXPECT_EQ(w.reads, 1);
    EXPECT_FALSE(projectionPaused);
    EXPECT_EQ(Corner(), 0.25f);
    EXPECT_EQ(w.destroyed, 1);
    EXPECT_EQ(w.syncs, 1);
    EXPECT_EQ(w.blends, 0);
    ASSERT_EQ(g_app.channels.size(), 2u) << "monitor 2 got a channel of its own";
    EXPECT_EQ(w.shows, 2);
    EXPECT_EQ(lastConfigStamp, 11u);
    StepFor(3000);
    EXPECT_EQ(w.reads, 1);
    EXPECT_EQ(Count(kReloading), 1);
}

TEST_F(CalibratorWatch, OutsideCalibratorPausesOnceAndReloadsWhenItsWindowCloses) {
    LiveChannel(-1.0f);
    lastConfigStamp = w.stamp = 10;
    w.window = true;
    StepFor(1000);
    EXPECT_TRUE(projectionPaused);
    EXPECT_TRUE(calibratorSeenOutside);
    EXPECT_EQ(w.hides, 1);
    EXPECT_EQ(Count(kOutside), 1);
    w.file = FileWithCorner(0.75f, 0.5f, 2);
    w.stamp = 12;
    StepFor(1000);
    EXPECT_EQ(w.reads, 0);
    w.window = false;
    StepFor(kConfigStableMs + 100);
    EXPECT_FALSE(calibratorSeenOutside);
    EXPECT_FALSE(projectionPaused);
    EXPECT_EQ(w.reads, 1);
    EXPECT_EQ(Count(kReloading), 1);
    ASSERT_EQ(g_app.channels.size(), 2u);
    EXPECT_EQ(Corner(), 0.75f);
    EXPECT_EQ(w.shows, 2);
    StepFor(2000);
    EXPECT_EQ(w.reads, 1);
}

TEST_F(CalibratorWatch, OutsideChangeWaitsForAStableStampAndIsReadOnce) {
    LiveChannel(-1.0f);
    lastConfigStamp = w.stamp = 10;
    Step();
    // A writer that changes the file every 200 ms for two seconds.
    for (int i = 0; i < 10; ++i) {
        w.stamp = 20 + i;
        w.file = i == 9 ? FileWithCorner(0.5f, 0.5f) : "{\"channels\": [{\"captureMon";
        StepFor(200);
        EXPECT_EQ(w.reads, 0) << "read while still changing, turn " << i;
    }
    EXPECT_EQ(Count(kChanged), 0) << "logged before the reload runs";
    EXPECT_FALSE(projectionPaused) << "an outside change does not pause";
    StepFor(kConfigStableMs + 100);
    EXPECT_EQ(w.reads, 1);
    EXPECT_EQ(Count(kChanged), 1);
    EXPECT_EQ(Count(kReloading), 1);
    EXPECT_EQ(Corner(), 0.5f);
    EXPECT_EQ(Count(kKept), 0);
    EXPECT_EQ(lastConfigStamp, 29u);
}

TEST_F(CalibratorWatch, FileChangedWhileBeingReadIsReadAgainLater) {
    LiveChannel(-1.0f);
    lastConfigStamp = w.stamp = 10;
    Step();
    w.stamp = 11;
    w.file = FileWithCorner(0.5f, 0.5f);
    w.changeWhileRead = true;
    StepFor(kConfigStableMs + 100);
    EXPECT_EQ(w.reads, 1);
    EXPECT_EQ(Corner(), -1.0f);
    StepFor(kConfigStableMs + 100);
    EXPECT_EQ(w.reads, 2);
    EXPECT_EQ(Corner(), 0.5f);
    EXPECT_EQ(lastConfigStamp, 12u);
}

TEST_F(CalibratorWatch, OwnSaveOverAnOutsideChangeCancelsItsReload) {
    LiveChannel(-1.0f);
    lastConfigStamp = w.stamp = 10;
    Step();
    w.stamp = 11;
    Step();
    lastConfigStamp = w.stamp = 12;  // the operator changed something meanwhile
    StepFor(2000);
    EXPECT_EQ(w.reads, 0);
    EXPECT_EQ(Corner(), -1.0f);
    EXPECT_EQ(Count("recarregando"), 0) << "a reload that never ran was logged";
}

// However the reload after a calibration run goes, the pause ends; the
// operator's saves during the run and its reload wait never replace the file
// it wrote: the calibrated file wins, and the operator's state is kept aside
// when it gives way, or written once the file turns out unreadable.
TEST_F(CalibratorWatch, CalibrationRunEndsThePauseAndItsFileIsNeverOverwritten) {
    struct Case {
        const char* what;
        std::string file;
        bool changeWhileRead;  // the calibration program still writes as the file is read
        bool saveWhileRunning, saveWhileWaiting;
        float corner;
        size_t asides;
    };
    const Case cases[] = {
        {"plain run", FileWithCorner(0.25f, 0.5f), false, false, false, 0.25f, 0},
        {"read during a write, then a save", FileWithCorner(0.25f, 0.5f), true, false, true, 0.25f, 1},
        {"saves while it runs", FileWithCorner(0.25f, 0.5f), false, true, false, 0.25f, 1},
        {"read during a write, saves throughout", FileWithCorner(0.25f, 0.5f), true, true, true, 0.25f, 1},
        {"a save, then a file that does not parse", "}{", false, true, false, -1.0f, 0},
        {"read during a write, no save", FileWithCorner(0.25f, 0.5f), true, false, false, 0.25f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshRound();
        lastConfigStamp = w.stamp = 10;
        Step();
        CalibratorStarted(steps);
        w.own = OwnCalibrator::Running;
        w.file = c.file;
        w.stamp = 11;
        StepFor(200);
        if (c.saveWhileRunning) {
            g_app.channels[0].corners[1].x = 0.75f;  // the operator drags a corner meanwhile
            OperatorSaves();
        }
        w.own = OwnCalibrator::Ended;
        w.changeWhileRead = c.changeWhileRead;
        StepFor(kConfigStableMs + 100);
        if (c.saveWhileWaiting) OperatorSaves();
        StepFor(kConfigStableMs + 100);
        StepFor(2000);
        EXPECT_FALSE(projectionPaused) << "the outputs stayed hidden";
        EXPECT_FALSE(g_pendingReload.pending);
        EXPECT_EQ(Corner(), c.corner);
        EXPECT_EQ(w.asides.size(), c.asides);
        if (c.saveWhileRunning && !w.asides.empty()) {
            EXPECT_NE(w.asides[0].find("0.75"), std::string::npos) << "the operator's drag";
        }
        // The operator's drag reached the file only after the unreadable one was read.
        EXPECT_EQ(w.file.find("0.75") != std::string::npos, c.saveWhileRunning && c.corner == -1.0f);
        EXPECT_EQ(Count(kReloading), 1);
        EXPECT_EQ(lastConfigStamp, w.stamp);
        EXPECT_GE(w.shows, 1);
        const int writes = w.writes;
        OperatorSaves();
        EXPECT_EQ(w.writes, writes + 1) << "saves are still held back";
    }
}

// A run that ends without writing the file (the operator cancelled it): the
// file is not read again, and what the operator changed meanwhile stays live
// and reaches the file, whichever way the calibration program was started.
TEST_F(CalibratorWatch, CancelledRunKeepsTheEditsMadeDuringIt) {
    struct Case {
        const char* what;
        bool outside;
        bool saveWhileRunning;
    };
    const Case cases[] = {
        {"ours, edited meanwhile", false, true},
        {"ours, nothing edited", false, false},
        {"from elsewhere, edited meanwhile", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshRound();
        w.file = FileWithCorner(-1.0f, 1.0f);
        lastConfigStamp = w.stamp = 10;
        Step();
        if (c.outside) {
            w.window = true;
        } else {
            CalibratorStarted(steps);
            w.own = OwnCalibrator::Running;
        }
        StepFor(300);
        ASSERT_TRUE(projectionPaused);
        if (c.saveWhileRunning) {
            g_app.channels[0].corners[1].x = 0.75f;
            OperatorSaves();
        }
        EXPECT_EQ(w.writes, 0) << "a save went through during the run";
        if (c.outside)
            w.window = false;
        else
            w.own = OwnCalibrator::Ended;
        StepFor(kConfigStableMs + 100);
        EXPECT_FALSE(projectionPaused);
        EXPECT_EQ(w.reads, 0) << "the unchanged file was loaded over the live settings";
        EXPECT_EQ(Count(kReloading), 0);
        ASSERT_EQ(g_app.channels.size(), 1u);
        EXPECT_EQ(g_app.channels[0].corners[1].x, c.saveWhileRunning ? 0.75f : 1.0f);
        EXPECT_EQ(w.destroyed, 0);
        EXPECT_GE(w.shows, 1);
        EXPECT_TRUE(w.asides.empty());
        EXPECT_EQ(w.writes, c.saveWhileRunning ? 1 : 0) << "the held save was not written at the end";
        EXPECT_EQ(w.file.find("0.75") != std::string::npos, c.saveWhileRunning);
        EXPECT_EQ(lastConfigStamp, w.stamp);
        StepFor(2000);
        EXPECT_EQ(w.reads, 0) << "its own write was taken for an outside change";
        const int writes = w.writes;
        OperatorSaves();
        EXPECT_EQ(w.writes, writes + 1) << "saves are still held back";
    }
}

// A reload of a file that does not load keeps every channel and its output as
// it is. One that does not parse is kept as a copy and the live settings are
// written over it, so that the next start finds them; one that cannot be read
// is never written over and is read again until it reads.
TEST_F(CalibratorWatch, FileThatDoesNotLoadKeepsTheCurrentSettings) {
    struct Case {
        const char* what;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"garbage", "}{ not json at all", true},
        {"half a file", FileWithCorner(0.5f, 0.5f).substr(0, 60), true},
        {"a key of the wrong type", "{\"blendCols\": \"two\", \"channels\": []}", true},
        {"empty", "", true},
        {"cannot be read", FileWithCorner(0.5f, 0.5f), false},
    };
    uint64_t stamp = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshRound();
        g_app.blendCols = 3;
        lastConfigStamp = 1;
        w.own = OwnCalibrator::Ended;
        projectionPaused = true;
        w.stamp = ++stamp;
        w.file = c.text;
        w.readable = c.readable;
        StepFor(kConfigStableMs + 100);
        EXPECT_EQ(w.reads, 1);
        ASSERT_EQ(g_app.channels.size(), 1u);
        EXPECT_EQ(Corner(), -1.0f);
        EXPECT_EQ(g_app.blendCols, 3);
        EXPECT_EQ(g_app.channels[0].outputWindow, reinterpret_cast<void*>(static_cast<intptr_t>(7)));
        EXPECT_EQ(w.destroyed, 0);
        EXPECT_EQ(Count(kKept), 1);
        EXPECT_FALSE(projectionPaused) << "the projection comes back with the old settings";
        EXPECT_EQ(w.shows, 1);
        if (c.readable) {
            EXPECT_EQ(w.brokenAsides, 1) << "the broken file is kept as the start keeps it";
            EXPECT_EQ(w.writes, 1) << "the live settings replace it";
            EXPECT_EQ(w.file.find("\"blendCols\": 3,") != std::string::npos, true) << w.file;
            EXPECT_TRUE(g_configHealth.brokenReplaced);
            EXPECT_EQ(g_configHealth.brokenCopy, "config.invalido-20270102-031500.json");
            EXPECT_EQ(lastConfigStamp, w.stamp) << "our own write is not taken for a change";
            StepFor(3000);
            EXPECT_EQ(w.reads, 1) << "the replaced file is not read again";
        } else {
            EXPECT_EQ(w.brokenAsides, 0);
            EXPECT_EQ(w.writes, 0) << "what the file holds is not known yet";
            EXPECT_TRUE(g_configHealth.unread);
            OperatorSaves();
            EXPECT_EQ(w.writes, 0) << "no save replaces a file that did not read";
            StepFor(kConfigReadRetryMs + 100);
            EXPECT_EQ(w.reads, 2) << "it is tried again";
            w.readable = true;
            StepFor(kConfigReadRetryMs + 100);
            EXPECT_EQ(w.reads, 3);
            EXPECT_EQ(Corner(), 0.5f) << "loaded once it reads";
            EXPECT_FALSE(g_configHealth.unread);
            // The reconciliation's save (a channel for monitor 2) keeps the file's mapping.
            EXPECT_NE(w.file.find("\"x\": 0.5,"), std::string::npos) << w.file;
        }
        EXPECT_EQ(Count(kKept), 1);
    }
}

// A file that was there but did not read at start is read again every couple
// of seconds, never written over meanwhile, and loaded as the start would.
TEST_F(CalibratorWatch, FileUnreadAtStartIsLoadedOnceItReads) {
    struct Case {
        const char* what;
        std::string file;      // what it holds once it reads ("" : it went away)
        float corner;          // the first channel's corner afterwards
        int brokenAsides;
    };
    const Case cases[] = {
        {"it reads", FileWithCorner(0.25f, 0.5f), 0.25f, 0},
        {"it reads but is broken", FileWithCorner(0.25f, 0.5f).substr(0, 60), -1.0f, 1},
        {"it went away", "", -1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshRound();
        lastConfigStamp = w.stamp = 40;
        w.readable = false;
        NoteConfigRead(ConfigReadResult::Failed, w.now);
        OperatorSaves();
        StepFor(kConfigReadRetryMs - 100);
        EXPECT_EQ(w.reads, 0) << "not before the retry is due";
        StepFor(3 * kConfigReadRetryMs);
        EXPECT_GE(w.reads, 2);
        EXPECT_LE(w.reads, 4) << "a bounded try every couple of seconds, not every turn";
        EXPECT_EQ(w.writes, 0);
        EXPECT_EQ(Corner(), -1.0f);

        if (c.file.empty()) {
            w.stamp = 0;
        } else {
            w.file = c.file;
            w.readable = true;
        }
        const int reads = w.reads;
        StepFor(kConfigReadRetryMs + 100);
        EXPECT_EQ(w.reads, reads + 1);
        EXPECT_FALSE(g_configHealth.unread);
        EXPECT_EQ(Corner(), c.corner);
        EXPECT_EQ(w.brokenAsides, c.brokenAsides);
        StepFor(3 * kConfigReadRetryMs);
        EXPECT_EQ(w.reads, reads + 1) << "read once";
        const int writes = w.writes;
        OperatorSaves();
        EXPECT_EQ(w.writes, writes + 1) << "saves go through again";
    }
}

TEST_F(CalibratorWatch, ReloadTakesOptionsFromTheFileAndKeepsRunTimeState) {
    LiveChannel(-1.0f);
    g_app.editMode = true;
    g_app.selectedChannel = 0;
    g_app.blendCols = 3;
    const uint64_t generation = PointListsGeneration();
    w.stamp = 5;
    w.file = "{\"blendGroupEnabled\": true, \"simProjector\": true, \"channels\": []}";
    EXPECT_EQ(ReloadSettingsFile(steps, 5), ReloadResult::Loaded);
    EXPECT_TRUE(g_app.blendGroupEnabled);
    EXPECT_EQ(g_app.blendCols, 2) << "a key the file lacks takes its default";
    EXPECT_TRUE(simProjector);
    EXPECT_TRUE(g_app.editMode);
    EXPECT_EQ(g_app.monitors.size(), 3u);
    EXPECT_EQ(w.blends, 1);
    EXPECT_GT(PointListsGeneration(), generation);
    // Monitors 1 and 2 got channels of their own.
    EXPECT_EQ(g_app.channels.size(), 2u);
    EXPECT_EQ(g_app.selectedChannel, 0);
}

TEST(CalibratorCommandLineTest, QuotesTheFullPathOfABareExeName) {
    struct Case {
        std::wstring path;
        bool ok;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Ostrel\\plugins\\OstrelCalibrator.exe", true},
        {L"c:/users/ana/AppData/Local/OstrelDareda/plugins/OstrelCalibrator.EXE", true},
        {L"\\\\server\\share\\OstrelCalibrator.exe", true},
        {L"C:\\Usu\u00e1rios\\Jo\u00e3o\\plugins\\OstrelCalibrator.exe", true},
        {L"", false},
        {L"OstrelCalibrator.exe", false},
        {L"plugins\\OstrelCalibrator.exe", false},
        {L"C:\\plugins\\", false},
        {L"C:\\plugins\\OstrelCalibrator.exe:stream", false},
        {L"C:\\plugins\\Ostrel\"Calibrator.exe", false},
        {L"C:\\plugins\\OstrelCalibrator.exe\" --evil \"x.exe", false},
        {L"C:\\plugins\\OstrelCalibrator.bat", false},
        {L"C:\\plugins\\Ostrel\nCalibrator.exe", false},
        {L"C:\\plugins\\.exe", false},
    };
    for (const Case& c : cases) {
        std::wstring line = L"unchanged";
        EXPECT_EQ(CalibratorCommandLine(c.path, line), c.ok) << std::string(c.path.begin(), c.path.end());
        if (c.ok)
            EXPECT_EQ(line, L"\"" + c.path + L"\"");
        else
            EXPECT_EQ(line, L"unchanged");
    }
}

}  // namespace

// Only the copy in the user's plug-in folder itself is checked against its record.
TEST(CalibratorLaunch, InstallCheckForTheUserPluginFolderOnly) {
    const std::wstring user = L"C:\\Users\\ana\\AppData\\Local\\OstrelDareda\\plugins";
    struct Case {
        std::wstring exe, folder;
        bool check;
    };
    const Case cases[] = {
        {user + L"\\OstrelCalibrator.exe", user, true},
        {L"c:\\users\\ANA\\appdata\\local\\ostreldareda\\PLUGINS\\OstrelCalibrator.exe", user, true},
        {L"C:/Users/ana/AppData/Local/OstrelDareda/plugins/OstrelCalibrator.exe", user, true},
        {user + L"\\sub\\OstrelCalibrator.exe", user, false},
        {user + L"x\\OstrelCalibrator.exe", user, false},
        {L"C:\\Users\\bob\\AppData\\Local\\OstrelDareda\\plugins\\OstrelCalibrator.exe", user, false},
        {L"C:\\Program Files\\OstrelDareda\\plugins\\OstrelCalibrator.exe", user, false},
        {user + L"\\OstrelCalibrator.exe", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalibratorNeedsInstallCheck(c.exe, c.folder), c.check) << "case " << (&c - cases);
}
