// Export and import of settings files over fake files and outputs: what makes
// a file acceptable, a broken file refused with the running settings kept,
// the order save / backup / write / swap, and success only when written.
// Also the worker-thread file dialog that both run behind, and which thread
// each dialog's work (reading, writing, decoding) runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_transfer.h"
#include "settings/settings_text.h"
#include "ui/blend_photo_import.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "ui/file_dialog.h"
#include "ui/language.h"

namespace {

TEST(SettingsDocument, AcceptsOnlyOneObjectWithChannels) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {R"({"channels": []})", true},
        {R"({"channels": "anything", "language": 2})", true},
        {"{\"channels\": []}\r\n  \t", true},
        {R"({"language": 1})", false},
        {R"([{"channels": []}])", false},
        {R"({"channels": []} {"channels": []})", false},
        {R"({"channels": []} trailing)", false},
        {R"({"channels": [)", false},
        {"", false},
        {"\xEF\xBB\xBF garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSettingsDocument(c.text), c.accepted) << c.text;
}

TEST(SettingsDocument, ImportBackupKeepsTheSettingsExtensionAndADate) {
    const FileDate when{2026, 12, 26, 15, 30, 0};
    EXPECT_TRUE(DatedFileName(kImportBackupStem, when, 1, kSettingsFileExtension) ==
                L"config-antes-do-load-20261226-153000.zqm");
    EXPECT_TRUE(DatedFileName(kImportBackupStem, when, 3, kSettingsFileExtension) ==
                L"config-antes-do-load-20261226-153000-3.zqm");
}

std::vector<std::string> g_lines;
void Sink(const std::string& line) { g_lines.push_back(line); }
LogTime Clock() { return {}; }

// The files and outputs the transfer sees, and what it did to them, in order.
struct Files {
    std::string chosen;        // the chosen file's bytes
    bool readable = true;
    bool backupWorks = true;
    bool configWritable = true;
    bool exportWritable = true;
    bool textBuilds = true;
    std::thread::id readThread, exportThread, writeConfigThread;
    std::vector<std::string> calls;
    std::string writtenConfig;
    std::vector<void*> destroyedWindows;
    std::vector<std::string> events;
};

struct SettingsTransfer : ::testing::Test {
    Files f;
    SettingsTransferSteps steps;

    void SetUp() override {
        g_lines.clear();
        SetLogSink(Sink, Clock);
        g_app = AppState{};
        g_app.monitors.resize(3);
        SetLanguage(1);
        steps.saveSettings = [this] { f.calls.push_back("save"); };
        steps.readFile = [this](const std::wstring& path, std::string& text) {
            f.readThread = std::this_thread::get_id();
            f.calls.push_back("read " + std::string(path.begin(), path.end()));
            text = f.chosen;
            return f.readable;
        };
        steps.settingsText = [this](std::string& text) {
            f.calls.push_back("text");
            text = "{\"channels\": []}";
            return f.textBuilds;
        };
        steps.writeExport = [this](const std::wstring&, const std::string& text, std::vector<LogNote>& notes) {
            f.exportThread = std::this_thread::get_id();
            f.calls.push_back("export " + text);
            if (!f.exportWritable) notes.push_back({"ERROR", "nao gravado"});
            return f.exportWritable;
        };
        steps.backupConfig = [this](std::wstring& name) {
            f.calls.push_back("backup");
            name = L"config-antes-do-load-x.zqm";
            return f.backupWorks;
        };
        steps.writeConfig = [this](const std::string& text) {
            f.writeConfigThread = std::this_thread::get_id();
            f.calls.push_back("write");
            if (f.configWritable) f.writtenConfig = text;
            return f.configWritable;
        };
        steps.swap.output.removeTarget = [](int32_t) {};
        steps.swap.output.destroyWindow = [this](void* w) { f.destroyedWindows.push_back(w); };
        steps.swap.output.createOutput = [](Channel&) {};
        steps.swap.output.showOutput = [](Channel&, bool) {};
        steps.swap.output.save = [] {};
        steps.swap.syncOutputs = [this] { f.calls.push_back("sync"); };
        steps.swap.setupBlend = [this] { f.calls.push_back("blend"); };
        steps.logEvent = [this](const std::string& type, const std::string& detail) {
            f.events.push_back(type + ": " + detail);
        };
        // The running setup: two channels with live windows.
        for (int i = 0; i < 2; ++i) {
            Channel ch = NewChannel();
            ch.outputMonitor = i + 1;
            ch.corners[0].x = -0.25f;
            ch.outputWindow = reinterpret_cast<void*>(static_cast<intptr_t>(70 + i));
            g_app.channels.push_back(ch);
        }
        g_app.selectedChannel = 1;
    }
    void TearDown() override {
        SetLogSink(nullptr, nullptr);
        g_app = AppState{};
        SetLanguage(0);
    }
    bool LiveSetupUntouched() const {
        return g_app.channels.size() == 2 && g_app.channels[0].outputWindow == reinterpret_cast<void*>(70) &&
               g_app.channels[1].outputWindow == reinterpret_cast<void*>(71) &&
               g_app.channels[0].corners[0].x == -0.25f && g_app.selectedChannel == 1 && GetLanguage() == 1 &&
               f.destroyedWindows.empty();
    }
};

const char kInvalid[] = "Arquivo inválido (não é uma configuração do Ostrel Dareda).";

TEST_F(SettingsTransfer, FileThatDoesNotLoadIsRefusedAndTheRunningSettingsStay) {
    const struct {
        const char* what;
        const char* bytes;
        bool readable;
    } cases[] = {
        {"unreadable", R"({"channels": []})", false},
        {"cut off", R"({"language": 4, "channels": [{"captureMonitor": 0,)", true},
        {"a JSON array", R"([{"channels": []}])", true},
        {"another document", R"({"version": "2.0.0"})", true},
        // Passes the shape check but its loader stops on a wrong type.
        {"a wrong type inside", R"({"language": 4, "blendCols": "3", "channels": [{"outputMonitor": 2}]})", true},
        {"a channel of a wrong type", R"({"language": 4, "channels": [{"showGrid": 1}]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.calls.clear();
        f.chosen = c.bytes;
        f.readable = c.readable;
        const SettingsTransferResult r = ImportSettingsFile(L"C:\\in.zqm", steps);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, kInvalid);
        EXPECT_EQ(f.calls, std::vector<std::string>{"read C:\\in.zqm"}) << "nothing saved, backed up or written";
        EXPECT_TRUE(LiveSetupUntouched());
        EXPECT_TRUE(f.events.empty());
    }
}

TEST_F(SettingsTransfer, GoodFileIsBackedUpWrittenAndOnlyThenMadeLive) {
    f.chosen = R"({"language": 2, "blendGroupEnabled": true,
        "channels": [{"captureMonitor": 0, "outputMonitor": 2, "corners": [{"x": 0.5, "y": 1}, {"x": 1, "y": 1},
            {"x": 1, "y": -1}, {"x": -1, "y": -1}]}]})";
    const SettingsTransferResult r = ImportSettingsFile(L"C:\\in.zqm", steps);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "Configuração carregada!");
    const std::vector<std::string> order{"read C:\\in.zqm", "save", "backup", "write", "sync", "blend"};
    EXPECT_EQ(f.calls, order);
    EXPECT_EQ(f.writtenConfig, f.chosen) << "config.json gets the file's own bytes";
    EXPECT_EQ(f.destroyedWindows, (std::vector<void*>{reinterpret_cast<void*>(70), reinterpret_cast<void*>(71)}));
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_EQ(g_app.channels[0].outputMonitor, 2);
    EXPECT_FLOAT_EQ(g_app.channels[0].corners[0].x, 0.5f);
    EXPECT_EQ(g_app.selectedChannel, 0);
    EXPECT_EQ(GetLanguage(), 2);
    EXPECT_EQ(f.events, std::vector<std::string>{"config: arquivo .zqm carregado"});
    bool logged = false;
    for (const std::string& l : g_lines) logged |= l.find("Config importada (.zqm) e aplicada ao vivo") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SettingsTransfer, NoChannelsIsAValidImport) {
    f.chosen = R"({"channels": []})";
    EXPECT_TRUE(ImportSettingsFile(L"C:\\empty.zqm", steps).ok);
    EXPECT_TRUE(g_app.channels.empty());
    EXPECT_EQ(f.destroyedWindows.size(), 2u);
}

TEST_F(SettingsTransfer, ImportStopsBeforeTheSwapWhenBackupOrWriteFails) {
    const struct {
        const char* what;
        bool backupWorks, configWritable;
        std::vector<std::string> calls;
    } cases[] = {
        {"no backup", false, true, {"read C:\\in.zqm", "save", "backup"}},
        {"config.json not written", true, false, {"read C:\\in.zqm", "save", "backup", "write"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.calls.clear();
        f.chosen = R"({"language": 3, "channels": [{"outputMonitor": 2}]})";
        f.backupWorks = c.backupWorks;
        f.configWritable = c.configWritable;
        const SettingsTransferResult r = ImportSettingsFile(L"C:\\in.zqm", steps);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.text.empty());
        EXPECT_NE(r.text, kInvalid);
        EXPECT_EQ(f.calls, c.calls);
        EXPECT_TRUE(LiveSetupUntouched());
        EXPECT_TRUE(f.events.empty());
    }
}

// A job run as the program runs it: through the dialog's worker, answered at
// once with `path`, polled like the frame loop until it is done.
void RunJob(FileDialogJob job, const std::wstring& path) {
    FileDialogRunner runner([path](const FileDialogRequest&, std::wstring& chosen) {
        chosen = path;
        return true;
    });
    bool done = false;
    ASSERT_TRUE(runner.Start(
        FileDialogRequest{},
        [&](const std::wstring& p) {
            job.onChosen(p);
            done = true;
        },
        job.work));
    for (int i = 0; i < 400 && !done; ++i) {
        runner.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done);
}

// The settings are saved and their text taken before the dialog opens; the
// chosen file is written on the dialog's worker, never on the frame loop's
// thread, and success is reported only when it was written.
TEST_F(SettingsTransfer, ExportWritesOnTheDialogsWorkerAndReportsOnlyAWrittenFile) {
    const struct {
        const char* what;
        bool textBuilds, writable, ok;
        std::vector<std::string> calls;
    } cases[] = {
        {"written", true, true, true, {"save", "text", "export {\"channels\": []}"}},
        {"not written", true, false, false, {"save", "text", "export {\"channels\": []}"}},
        {"no text to write", false, true, false, {"save", "text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.calls.clear();
        g_lines.clear();
        f.exportThread = {};
        f.textBuilds = c.textBuilds;
        f.exportWritable = c.writable;
        SettingsTransferResult r;
        std::thread::id reportedOn;
        FileDialogJob job = SettingsExportJob(steps, [&](const SettingsTransferResult& result) {
            r = result;
            reportedOn = std::this_thread::get_id();
        });
        EXPECT_EQ(f.calls, (std::vector<std::string>{"save", "text"})) << "taken before the dialog opens";
        RunJob(std::move(job), L"C:\\out.zqm");
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.text, c.ok ? "Configuração salva!" : "Falha ao salvar o arquivo.");
        EXPECT_EQ(f.calls, c.calls);
        EXPECT_EQ(reportedOn, std::this_thread::get_id());
        if (c.textBuilds) {
            EXPECT_NE(f.exportThread, std::this_thread::get_id()) << "written on the frame loop's thread";
        }
        int logged = 0;
        for (const std::string& l : g_lines)
            logged += l.find(c.ok ? "Config exportada (.zqm)" : "nao gravado") != std::string::npos;
        EXPECT_EQ(logged, c.textBuilds ? 1 : 0) << "the worker's lines are logged on the main thread";
    }
    EXPECT_TRUE(LiveSetupUntouched());
}

// The chosen file is read on the dialog's worker; only the apply, which
// rebuilds the live outputs, runs on the frame loop's thread.
TEST_F(SettingsTransfer, ImportReadsOnTheDialogsWorkerAndAppliesOnTheMainThread) {
    f.chosen = R"({"language": 2, "channels": [{"outputMonitor": 2}]})";
    SettingsTransferResult r;
    RunJob(SettingsImportJob(steps, [&](const SettingsTransferResult& result) { r = result; }), L"C:\\in.zqm");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(f.calls, (std::vector<std::string>{"read C:\\in.zqm", "save", "backup", "write", "sync"}));
    EXPECT_NE(f.readThread, std::this_thread::get_id()) << "read on the frame loop's thread";
    EXPECT_EQ(f.writeConfigThread, std::this_thread::get_id());
    EXPECT_EQ(GetLanguage(), 2);
}

// Parsing a large file is the slow part of an import: it is done once, on
// the dialog's worker, and what goes live is the document parsed there (the
// stand-in parse gives another language than the bytes, so a second parse on
// the frame loop's thread would show).
TEST_F(SettingsTransfer, ImportParsesOnTheDialogsWorkerOnly) {
    f.chosen = R"({"language": 2, "channels": [{"outputMonitor": 2}]})";
    std::vector<std::thread::id> parseThreads;
    steps.parseDocument = [&parseThreads](std::string_view) {
        parseThreads.push_back(std::this_thread::get_id());
        return ParseSettingsDocument(R"({"language": 3, "channels": [{"outputMonitor": 1}]})");
    };
    SettingsTransferResult r;
    RunJob(SettingsImportJob(steps, [&](const SettingsTransferResult& result) { r = result; }), L"C:\\in.zqm");
    EXPECT_TRUE(r.ok) << r.text;
    ASSERT_EQ(parseThreads.size(), 1u);
    EXPECT_NE(parseThreads[0], std::this_thread::get_id()) << "parsed on the frame loop's thread";
    EXPECT_EQ(GetLanguage(), 3);
    ASSERT_EQ(g_app.channels.size(), 1u);
    EXPECT_EQ(g_app.channels[0].outputMonitor, 1);
    EXPECT_EQ(f.writtenConfig, f.chosen) << "config.json still gets the file's own bytes";
}

// While a calibration run holds this program's saves, an import would
// overwrite the file the calibration program writes: it is refused with
// everything left as it was, and goes through once the hold is over.
TEST_F(SettingsTransfer, ImportIsRefusedWhileACalibrationRunHoldsTheSaves) {
    f.chosen = R"({"language": 3, "channels": [{"outputMonitor": 2}]})";
    g_configSaveHold = ConfigSaveHold{};
    g_configSaveHold.holding = true;
    SettingsTransferResult r = ImportSettingsFile(L"C:\\in.zqm", steps);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("Calibração em andamento"), std::string::npos) << r.text;
    EXPECT_EQ(f.calls, std::vector<std::string>{"read C:\\in.zqm"}) << "nothing saved, backed up or written";
    EXPECT_TRUE(f.writtenConfig.empty());
    EXPECT_TRUE(LiveSetupUntouched());
    EXPECT_TRUE(f.events.empty());

    g_configSaveHold = ConfigSaveHold{};
    r = ImportSettingsFile(L"C:\\in.zqm", steps);
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(f.writtenConfig, f.chosen);
}

TEST_F(SettingsTransfer, AFileTooLargeOrOutOfMemoryIsRefusedAsInvalid) {
    const struct {
        const char* what;
        std::function<bool(const std::wstring&, std::string&)> read;
    } cases[] = {
        {"refused by the reader for its size", [](const std::wstring&, std::string&) { return false; }},
        {"larger than a settings file can be",
         [](const std::wstring&, std::string& text) {
             text = R"({"channels": [], "pad": ")" + std::string(kMostSettingsFileBytes, ' ') + "\"}";
             return true;
         }},
        {"memory ran out", [](const std::wstring&, std::string&) -> bool { throw std::bad_alloc(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.calls.clear();
        SettingsFileRead read;
        ASSERT_NO_THROW(read = ReadSettingsFile(L"C:\\big.zqm", c.read));
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.text.empty()) << "nothing large is kept for the main thread";
        const SettingsTransferResult r = ApplySettingsFile(std::move(read), steps);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, kInvalid);
        EXPECT_TRUE(f.calls.empty()) << "nothing saved, backed up or written";
        EXPECT_TRUE(LiveSetupUntouched());
    }
}

// ---------------------------------------------------------------------------

// A dialog that stays open until the test answers it.
struct HeldDialog {
    std::promise<std::wstring> answer;  // empty: cancelled
    std::shared_future<std::wstring> future = answer.get_future().share();
    std::promise<void> shown;
    FileDialogRequest seen;

    ShowFileDialogFn Show() {
        return [this](const FileDialogRequest& request, std::wstring& path) {
            seen = request;
            shown.set_value();
            path = future.get();
            return !path.empty();
        };
    }
};

// Polls like the frame loop until the continuation ran or 2 s passed.
template <typename Pred>
bool PollUntil(FileDialogRunner& runner, Pred done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        runner.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(FileDialogRunner, OpenDialogLeavesTheCallerRunningAndAnswersOnItsThread) {
    HeldDialog dialog;
    FileDialogRunner runner(dialog.Show());
    FileDialogRequest request;
    request.save = true;
    request.fileName = L"OstrelDareda.zqm";
    int calls = 0;
    std::wstring chosen;
    std::thread::id where;
    ASSERT_TRUE(runner.Start(request, [&](const std::wstring& path) {
        ++calls;
        chosen = path;
        where = std::this_thread::get_id();
    }));
    ASSERT_EQ(dialog.shown.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(dialog.seen.save);
    EXPECT_TRUE(dialog.seen.fileName == L"OstrelDareda.zqm");
    // Frames go on while it is open; a second dialog is not started.
    for (int turn = 0; turn < 20; ++turn) runner.Poll();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(runner.Open());
    EXPECT_FALSE(runner.Start(request, [&](const std::wstring&) { calls += 100; }));

    dialog.answer.set_value(L"C:\\out\\a.zqm");
    EXPECT_TRUE(PollUntil(runner, [&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(chosen == L"C:\\out\\a.zqm");
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_FALSE(runner.Open());
    runner.Poll();
    EXPECT_EQ(calls, 1) << "the answer is handed over once";
}

TEST(FileDialogRunner, WorkOnTheChosenFileRunsOnTheWorkerBeforeTheContinuation) {
    HeldDialog dialog;
    FileDialogRunner runner(dialog.Show());
    std::thread::id workedOn;
    std::wstring workedWith;
    bool workDoneFirst = false;
    int calls = 0;
    ASSERT_TRUE(runner.Start(
        FileDialogRequest{},
        [&](const std::wstring&) {
            workDoneFirst = !workedWith.empty();
            ++calls;
        },
        [&](const std::wstring& path) {
            workedOn = std::this_thread::get_id();
            workedWith = path;
        }));
    dialog.answer.set_value(L"C:\\in\\foto.jpg");
    EXPECT_TRUE(PollUntil(runner, [&] { return calls > 0; }));
    EXPECT_TRUE(workDoneFirst);
    EXPECT_TRUE(workedWith == L"C:\\in\\foto.jpg");
    EXPECT_NE(workedOn, std::this_thread::get_id()) << "not on the frame loop's thread";

    HeldDialog cancelled;
    FileDialogRunner second(cancelled.Show());
    bool worked = false;
    ASSERT_TRUE(second.Start(FileDialogRequest{}, [](const std::wstring&) {}, [&](const std::wstring&) { worked = true; }));
    cancelled.answer.set_value(L"");
    EXPECT_TRUE(PollUntil(second, [&] { return !second.Open(); }));
    EXPECT_FALSE(worked) << "a cancelled dialog has no file to work on";
}

TEST(FileDialogRunner, CancelRunsNothingAndTheNextDialogCanOpen) {
    HeldDialog first;
    FileDialogRunner runner(first.Show());
    int calls = 0;
    ASSERT_TRUE(runner.Start(FileDialogRequest{}, [&](const std::wstring&) { ++calls; }));
    first.answer.set_value(L"");
    EXPECT_TRUE(PollUntil(runner, [&] { return !runner.Open(); }));
    EXPECT_EQ(calls, 0);

    // The continuation of one dialog may open the next.
    FileDialogRunner chained([](const FileDialogRequest& r, std::wstring& path) {
        path = r.fileName;
        return true;
    });
    std::vector<std::wstring> got;
    FileDialogRequest a, b;
    a.fileName = L"a";
    b.fileName = L"b";
    ASSERT_TRUE(chained.Start(a, [&](const std::wstring& p) {
        got.push_back(p);
        EXPECT_TRUE(chained.Start(b, [&](const std::wstring& q) { got.push_back(q); }));
    }));
    EXPECT_TRUE(PollUntil(chained, [&] { return got.size() == 2; }));
    EXPECT_TRUE(got == (std::vector<std::wstring>{L"a", L"b"}));
}

// The test image is decoded on the dialog's worker and only uploaded on the
// frame loop's thread; its name shows only once the upload worked.
TEST(BlendPhotoImport, DecodesOnTheWorkerAndNamesOnlyAnUploadedPicture) {
    for (const bool uploads : {true, false}) {
        SCOPED_TRACE(uploads);
        std::thread::id decodedOn, uploadedOn;
        std::vector<std::wstring> names;
        FileDialogJob job = BlendPhotoImportJob(
            [&](const std::wstring&) -> UploadDecodedPhoto {
                decodedOn = std::this_thread::get_id();
                return [&, uploads] {
                    uploadedOn = std::this_thread::get_id();
                    return uploads;
                };
            },
            [&](const std::wstring& name) { names.push_back(name); });
        RunJob(std::move(job), L"C:\\fotos\\parede.jpg");
        EXPECT_NE(decodedOn, std::thread::id());
        EXPECT_NE(decodedOn, std::this_thread::get_id()) << "decoded on the frame loop's thread";
        EXPECT_EQ(uploadedOn, std::this_thread::get_id());
        EXPECT_TRUE(names == (uploads ? std::vector<std::wstring>{L"parede.jpg"} : std::vector<std::wstring>{}));
    }
}

}  // namespace
