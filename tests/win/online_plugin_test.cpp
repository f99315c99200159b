// The plug-in installation on the real file system: BCrypt's SHA-256, our
// unpacker where Wine has no tar.exe (and a stub powershell.exe), stand-in
// system unpackers, and the whole installation with the download injected.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "app/calibrator_watch_win.h"
#include "app/frame_plan.h"
#include "online/plugin_win.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "tests/support/deflate_samples.h"
#include "tests/support/files_win.h"
#include "tests/support/plugin_folders_win.h"
#include "tests/support/zip_writer.h"

namespace {

// Registered before main runs: its checks frame every test of this program.
[[maybe_unused]] ::testing::Environment* const g_userPluginsGuard =
    ::testing::AddGlobalTestEnvironment(new testplugins::UserPluginsUntouched);

template <size_t N>
std::string Bytes(const uint8_t (&data)[N]) {
    return std::string(reinterpret_cast<const char*>(data), N);
}

using testplugins::ExeFolder;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The installation's own removal: it never follows a link out of the folder.
void RemoveTree(const std::wstring& folder) { WindowsPluginFileSteps().removeFolder(folder); }

// The installation with the manifest given and the download copying
// `source`; into `plugins`, or the plug-in folder GetPluginsFolder gives when empty.
std::string InstallFrom(const std::wstring& source, const std::wstring& download, const std::wstring& plugins,
                        const std::string& manifest, PluginState& state, int downloadStatus = 200) {
    PluginNetSteps net;
    net.serviceHost = "servico.example";
    net.getText = [manifest](const std::string&, const std::string&) { return TextReply{true, 200, manifest, ""}; };
    net.download = [source, downloadStatus](const std::string&, const std::string&, const std::wstring& file,
                                            uint64_t, const std::function<void(float)>& progress) {
        DownloadReply r;
        r.status = downloadStatus;
        if (downloadStatus == 200 && CopyFileW(source.c_str(), file.c_str(), FALSE)) progress(1.0f);
        return r;
    };
    // The client's URL parser stands in as a plain split of https://host/path.
    net.splitUrl = [](const std::string& url, std::string& host, std::string& path) {
        const std::string scheme = "https://";
        if (url.rfind(scheme, 0) != 0) return false;
        const size_t slash = url.find('/', scheme.size());
        host = url.substr(scheme.size(), slash - scheme.size());
        path = slash == std::string::npos ? "" : url.substr(slash);
        return true;
    };
    PluginFileSteps files = WindowsPluginFileSteps();
    files.archivePath = [download] { return download; };
    if (!plugins.empty()) files.pluginsFolder = [plugins] { return plugins; };
    RunPluginInstall(net, files, state);
    return PluginStatusText(state);
}

// A fresh folder under the temporary folder, with a blank and an apostrophe
// in its name as a user's profile may have; removed at the end of the test.
class PluginFolders : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, tmp);
        root = std::wstring(tmp) + L"plug test O'Neil " + std::to_wstring(GetCurrentProcessId());
        RemoveTree(root);
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
        plugins = root + L"\\LocalAppData\\OstrelDareda\\plugins";
        source = root + L"\\calib.zip";
        download = root + L"\\OstrelCalibrator_dl.zip";
    }
    void TearDown() override { RemoveTree(root); }

    std::string GoodArchive() {
        return testzip::Build({
            {"OstrelCalibrator.exe", "MZ calibrator stand-in"},
            {"data/", ""},
            {"data/grande.bin", deflate_samples::DynamicBigPlain(), Bytes(deflate_samples::kDynamicBig)},
        });
    }

    std::string Install(const std::string& manifest, PluginState& state, int downloadStatus = 200) {
        return InstallFrom(source, download, plugins, manifest, state, downloadStatus);
    }

    std::wstring root, plugins, source, download;
};

}  // namespace

TEST_F(PluginFolders, Sha256ThroughBCryptKnownVectors) {
    struct Case {
        std::string content;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Longer than one 1 MiB read block.
        {std::string(3000000, 'a'), "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4"},
    };
    const std::wstring file = root + L"\\hash.bin";
    for (const Case& c : cases) {
        ASSERT_TRUE(testfiles::WriteBytes(file, c.content));
        EXPECT_EQ(Sha256FileHex(file), c.hex) << c.content.size();
    }
    EXPECT_EQ(Sha256FileHex(root + L"\\missing.bin"), "");
}

TEST_F(PluginFolders, UnpacksInProcessWhereWineHasNoTar) {
    ASSERT_TRUE(testfiles::WriteBytes(source, GoodArchive()));
    ASSERT_TRUE(ExtractZip(source, plugins));
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\OstrelCalibrator.exe"), "MZ calibrator stand-in");
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\data\\grande.bin"), deflate_samples::DynamicBigPlain());
}

TEST_F(PluginFolders, RefusesArchivesThatReachOutsideAndWritesNothing) {
    for (const char* bad : {"../x", "..\\x", "C:/x", "/x", "a:b", "data/../../x", "NUL.txt", "data/com1"}) {
        ASSERT_TRUE(testfiles::WriteBytes(source, testzip::Build({{"OstrelCalibrator.exe", "MZ"}, {bad, "payload"}})));
        EXPECT_FALSE(ExtractZip(source, plugins)) << bad;
        EXPECT_FALSE(Exists(plugins + L"\\OstrelCalibrator.exe")) << bad << ": nothing is written before the check";
        EXPECT_FALSE(Exists(root + L"\\LocalAppData\\OstrelDareda\\x")) << bad;
        EXPECT_FALSE(Exists(root + L"\\LocalAppData\\x")) << bad;
    }
    // A damaged entry fails the unpacking and leaves no half file.
    ASSERT_TRUE(testfiles::WriteBytes(source, testzip::Build({testzip::WithBadCrc({"OstrelCalibrator.exe", "MZ"})})));
    EXPECT_FALSE(ExtractZip(source, plugins));
    EXPECT_FALSE(Exists(plugins + L"\\OstrelCalibrator.exe"));
}

TEST_F(PluginFolders, SystemUnpackersGetQuotedPathsAndAreChecked) {
    ASSERT_TRUE(testfiles::WriteBytes(source, GoodArchive()));
    const std::wstring standin = ExeFolder() + L"\\unpack_standin.exe";
    const std::wstring system = root + L"\\system32";
    ASSERT_TRUE(CreateDirectoryW(system.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((system + L"\\WindowsPowerShell").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((system + L"\\WindowsPowerShell\\v1.0").c_str(), nullptr));
    const std::wstring ps = system + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    ASSERT_TRUE(CopyFileW(standin.c_str(), ps.c_str(), FALSE));

    // Only PowerShell, which does nothing and says it worked: our unpacker follows.
    ASSERT_TRUE(ExtractZip(source, plugins, system));
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\OstrelCalibrator.exe"), "MZ calibrator stand-in");
    const std::string command = testfiles::ReadBytes(system + L"\\WindowsPowerShell\\v1.0\\ps-command.txt");
    const std::string doubled = "plug test O''Neil";
    EXPECT_NE(command.find("-LiteralPath '"), std::string::npos) << command;
    EXPECT_NE(command.find(doubled + " " + std::to_string(GetCurrentProcessId()) + "\\calib.zip' -DestinationPath '"),
              std::string::npos)
        << command;
    EXPECT_NE(command.find("\\plugins'\""), std::string::npos) << command;

    // With tar, the archive and the folder arrive whole as two arguments.
    RemoveTree(plugins);
    ASSERT_TRUE(CopyFileW(standin.c_str(), (system + L"\\tar.exe").c_str(), FALSE));
    ASSERT_TRUE(ExtractZip(source, plugins, system));
    EXPECT_EQ(testfiles::ReadBytes(system + L"\\tar-args.txt"), WideToUtf8(source + L"|" + plugins));
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\data\\grande.bin"), deflate_samples::DynamicBigPlain());
}

// A tar that writes more than the archive's directory lists: those files were
// never checked, so the archive is refused and nothing of it stays.
TEST_F(PluginFolders, TarWritingUnlistedFilesIsRefused) {
    ASSERT_TRUE(testfiles::WriteBytes(source, GoodArchive()));
    const std::wstring system = root + L"\\system32";
    ASSERT_TRUE(CreateDirectoryW(system.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\unpack_standin.exe").c_str(), (system + L"\\tar.exe").c_str(), FALSE));
    struct Case {
        const char* stray;
        bool refused;
    };
    const Case cases[] = {
        {"version.dll", true},          // beside the calibrator, loaded by it
        {"data\\extra.bin", true},      // in a listed folder
        {"novo\\x.bin", true},          // in a folder of its own
        {"DATA\\GRANDE.BIN", false},    // a listed file written again, in other case
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testfiles::WriteBytes(system + L"\\tar-stray.txt", c.stray));
        RemoveTree(plugins);
        EXPECT_EQ(ExtractZip(source, plugins, system), !c.refused) << c.stray;
        EXPECT_EQ(Exists(plugins + L"\\OstrelCalibrator.exe"), !c.refused) << c.stray;
        if (c.refused) EXPECT_FALSE(Exists(plugins + L"\\" + Utf8ToWide(c.stray))) << c.stray;
    }
    // The same through a whole installation: the calibrator stays as it was.
    ASSERT_TRUE(testfiles::WriteBytes(system + L"\\tar-stray.txt", "version.dll"));
    RemoveTree(plugins);
    PluginState state;
    PluginFileSteps files = WindowsPluginFileSteps();
    files.archivePath = [this] { return download; };
    files.pluginsFolder = [this] { return plugins; };
    files.extract = [system](const std::wstring& archive, const std::wstring& folder) {
        return ExtractZip(archive, folder, system);
    };
    PluginNetSteps net;
    net.serviceHost = "servico.example";
    const std::string manifest = "{\"url\":\"/c.zip\",\"sha256\":\"" + Sha256FileHex(source) + "\"}";
    net.getText = [manifest](const std::string&, const std::string&) { return TextReply{true, 200, manifest, ""}; };
    net.download = [this](const std::string&, const std::string&, const std::wstring& file, uint64_t,
                          const std::function<void(float)>&) {
        DownloadReply r;
        r.status = CopyFileW(source.c_str(), file.c_str(), FALSE) ? 200 : 500;
        return r;
    };
    RunPluginInstall(net, files, state);
    EXPECT_EQ(PluginStatusText(state), "Falha ao extrair o plugin");
    EXPECT_FALSE(Exists(plugins));
    EXPECT_FALSE(Exists(plugins + L".new"));
}

// Sizes from the archive's directory are checked before any unpacker runs: an
// archive that says it unpacks to more than any plug-in starts none of them.
TEST_F(PluginFolders, OversizedUnpackingStartsNoUnpacker) {
    const std::wstring system = root + L"\\system32";
    ASSERT_TRUE(CreateDirectoryW(system.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\unpack_standin.exe").c_str(), (system + L"\\tar.exe").c_str(), FALSE));
    const std::string small = deflate_samples::FixedTextPlain(), packed = Bytes(deflate_samples::kFixedText);
    struct Case {
        const char* what;
        std::vector<int64_t> stated;
    };
    const Case cases[] = {
        {"one entry past the limit", {static_cast<int64_t>(kZipUnpackedMaxBytes) + 1}},
        {"three that add up past it", {200ll << 20, 200ll << 20, 200ll << 20}},
    };
    for (const Case& c : cases) {
        std::vector<testzip::Entry> entries = {{"OstrelCalibrator.exe", "MZ calibrator stand-in"}};
        for (size_t i = 0; i < c.stated.size(); ++i)
            entries.push_back(testzip::WithStatedSize({"data/big" + std::to_string(i) + ".bin", small, packed},
                                                      c.stated[i]));
        ASSERT_TRUE(testfiles::WriteBytes(source, testzip::Build(entries)));
        DeleteFileW((system + L"\\tar-args.txt").c_str());
        RemoveTree(plugins);
        EXPECT_FALSE(ExtractZip(source, plugins, system)) << c.what;
        EXPECT_FALSE(Exists(system + L"\\tar-args.txt")) << c.what << ": tar was started";
        EXPECT_FALSE(Exists(plugins + L"\\OstrelCalibrator.exe")) << c.what;
    }
}

TEST_F(PluginFolders, InstallsFromALocalArchiveWithItsHash) {
    ASSERT_TRUE(testfiles::WriteBytes(source, GoodArchive()));
    const std::string hash = Sha256FileHex(source);
    ASSERT_EQ(hash.size(), 64u);
    PluginState state;
    EXPECT_EQ(Install("{\"url\":\"https://servico.example/ostrelDareda/plugins/calib.zip\",\"sha256\":\"" + hash +
                          "\",\"version\":\"1.2\"}",
                      state),
              "");
    EXPECT_EQ(state.install.load(), kInstallDone);
    EXPECT_EQ(state.version.load(), kVersionCurrent);
    EXPECT_FLOAT_EQ(state.progress.load(), 1.0f);
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\OstrelCalibrator.exe"), "MZ calibrator stand-in");
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\calib-version.txt"), "1.2");
    EXPECT_FALSE(Exists(download)) << "the downloaded archive is removed after unpacking";
}

TEST_F(PluginFolders, RefusesAWrongOrMissingHashAndADotDotEntry) {
    ASSERT_TRUE(testfiles::WriteBytes(source, GoodArchive()));
    PluginState wrong;
    EXPECT_EQ(Install("{\"url\":\"/c.zip\",\"sha256\":\"" + std::string(64, '0') + "\",\"version\":\"1.2\"}", wrong),
              "Download corrompido (hash nao confere). Tente de novo.");
    EXPECT_EQ(wrong.install.load(), kInstallError);
    EXPECT_FALSE(Exists(download));
    EXPECT_FALSE(Exists(plugins + L"\\OstrelCalibrator.exe"));

    PluginState missing;
    EXPECT_EQ(Install("{\"url\":\"/c.zip\",\"version\":\"1.2\"}", missing),
              "Manifesto do plugin sem hash SHA-256 (calib.json)");
    EXPECT_FALSE(Exists(plugins + L"\\OstrelCalibrator.exe"));

    ASSERT_TRUE(testfiles::WriteBytes(source, testzip::Build({{"OstrelCalibrator.exe", "MZ"}, {"../evil.txt", "x"}})));
    PluginState dotdot;
    EXPECT_EQ(Install("{\"url\":\"/c.zip\",\"sha256\":\"" + Sha256FileHex(source) + "\"}", dotdot),
              "Falha ao extrair o plugin");
    EXPECT_FALSE(Exists(root + L"\\LocalAppData\\OstrelDareda\\evil.txt"));
    EXPECT_FALSE(Exists(download));

    PluginState refused;
    EXPECT_EQ(Install("{\"url\":\"/c.zip\",\"sha256\":\"" + Sha256FileHex(source) + "\"}", refused, 404),
              "Erro HTTP 404 ao baixar o plugin");
}

TEST(PluginPaths, FoldersAndTheFixedExecutableName) {
    EXPECT_EQ(GetProgramPluginsFolder(), ExeFolder() + L"\\plugins");
    const std::wstring user = GetPluginsFolder();
    ASSERT_FALSE(user.empty());
    EXPECT_NE(user.find(L"\\OstrelDareda\\plugins"), std::wstring::npos);
    EXPECT_EQ(GetPluginVersionFilePath(), user + L"\\calib-version.txt");

    // The program's own plug-in folder wins over the user's.
    const std::wstring own = GetProgramPluginsFolder();
    CreateDirectoryW(own.c_str(), nullptr);
    EXPECT_TRUE(FindCalibratorExe().empty() || FindCalibratorExe() == user + L"\\OstrelCalibrator.exe");
    ASSERT_TRUE(testfiles::WriteBytes(own + L"\\OstrelCalibrator.exe", "MZ"));
    EXPECT_EQ(FindCalibratorExe(), own + L"\\OstrelCalibrator.exe");
    DeleteFileW((own + L"\\OstrelCalibrator.exe").c_str());
    RemoveDirectoryW(own.c_str());
}

TEST(PluginThreads, OneCheckAndOneInstallationAtATime) {
    // The manifest request blocks until the test lets it go.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> requests{0};
    PluginNetSteps net;
    net.serviceHost = "servico.example";
    net.getText = [&](const std::string&, const std::string& path) {
        ++requests;
        WaitForSingleObject(release, 10000);
        if (path != "/ostrelDareda/plugins/calib.json") return TextReply{true, 404, "", ""};
        return TextReply{false, 0, "", "connect:12029"};
    };
    SetPluginNetSteps(net);

    StartInstallCalibratorPlugin();
    StartInstallCalibratorPlugin();
    StartPluginUpdateCheck();
    StartPluginUpdateCheck();
    for (int i = 0; i < 500 && requests.load() < 2; ++i) Sleep(10);
    Sleep(100);
    EXPECT_EQ(requests.load(), 2) << "a second start while one runs does nothing";
    EXPECT_EQ(GetPluginInstallState(), kInstallFetchingManifest);
    EXPECT_EQ(GetPluginVersionState(), kVersionChecking);
    SetEvent(release);
    for (int i = 0; i < 500 && (GetPluginInstallState() != kInstallError || GetPluginVersionState() != kVersionError);
         ++i)
        Sleep(10);
    EXPECT_EQ(GetPluginInstallState(), kInstallError);
    EXPECT_EQ(GetPluginVersionState(), kVersionError);
    EXPECT_EQ(GetPluginStatusText(),
              "Sem conexao com o servidor (connect:12029). Verifique a internet e tente de novo.");

    // After an error a new installation may start.
    StartInstallCalibratorPlugin();
    for (int i = 0; i < 500 && requests.load() < 3; ++i) Sleep(10);
    EXPECT_EQ(requests.load(), 3);
    for (int i = 0; i < 500 && GetPluginInstallState() != kInstallError; ++i) Sleep(10);
    SetPluginNetSteps(PluginNetSteps{});
    CloseHandle(release);
}

namespace {

// Installations of the calibrator stand-in into the plug-in folder, one of
// the test's own that stands for the user's, launched as the panel does. Each
// version is the stand-in with 8 bytes of its own appended, which it reports
// when it runs.
class LivePlugin : public testplugins::CalibratorFolderTest {
protected:
    LivePlugin() : CalibratorFolderTest(L"ostrel-live-plugins-") {}
    void SetUp() override {
        CalibratorFolderTest::SetUp();
        wchar_t tmp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, tmp);
        const std::wstring pid = std::to_wstring(GetCurrentProcessId());
        source = std::wstring(tmp) + L"live-calib-" + pid + L".zip";
        download = std::wstring(tmp) + L"live-calib-dl-" + pid + L".zip";
    }
    void TearDown() override {
        DeleteFileW(source.c_str());
        CalibratorFolderTest::TearDown();
    }

    std::string Install(const std::vector<testzip::Entry>& entries, const std::string& version) {
        EXPECT_TRUE(testfiles::WriteBytes(source, testzip::Build(entries)));
        PluginState state;
        return InstallFrom(source, download, {}, "{\"url\":\"/c.zip\",\"sha256\":\"" + Sha256FileHex(source) +
                               "\",\"version\":\"" + version + "\"}", state);
    }
    std::string Install(const char* tail, const std::string& version) {
        return Install({{"OstrelCalibrator.exe", Program(tail)}, {"data/", ""}, {"data/grade.bin", tail}}, version);
    }

    // Launches, waits for the calibrator to end and returns what it reported
    // ("" when nothing started).
    std::string LaunchAndReport() {
        DeleteFileW((live + L"\\ran-tail.txt").c_str());
        LaunchCalibrator();
        return WaitAndReport();
    }

    std::wstring source, download;
};

}  // namespace

TEST_F(LivePlugin, UpdateWithTheSameNamesLaunchesTheNewCalibrator) {
    ASSERT_EQ(Install("calib-v1", "1"), "");
    EXPECT_EQ(LaunchAndReport(), "calib-v1");
    // Where the system's unpackers are missing or do nothing (Wine), the same
    // names must not pass for the new version.
    ASSERT_EQ(Install("calib-v2", "2"), "");
    EXPECT_EQ(ReadInstalledPluginVersion(), "2");
    EXPECT_EQ(testfiles::ReadBytes(live + L"\\data\\grade.bin"), "calib-v2");
    EXPECT_EQ(LaunchAndReport(), "calib-v2");
    EXPECT_FALSE(Exists(live + L".new"));
    EXPECT_FALSE(Exists(live + L".old"));
}

TEST_F(LivePlugin, ChangedCalibratorIsRefusedAtLaunch) {
    ASSERT_EQ(Install("calib-v1", "1"), "");
    const std::wstring exe = live + L"\\OstrelCalibrator.exe";
    const std::string installed = testfiles::ReadBytes(exe);
    std::string flipped = installed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    struct Case {
        const char* what;
        std::string exe;
        const char* record;  // written in place of the record when not null
    };
    const Case cases[] = {
        {"one byte changed", flipped, nullptr},
        {"bytes added", installed + "more", nullptr},
        {"another program", Program("calib-xx"), nullptr},
        {"a record that does not read", installed, "not a record"},
        {"an empty record", installed, ""},
    };
    for (const Case& c : cases) {
        testplugins::loggedLines.clear();
        projectionPaused = false;
        ASSERT_TRUE(testfiles::WriteBytes(exe, c.exe)) << c.what;
        if (c.record) ASSERT_TRUE(testfiles::WriteBytes(live + L"\\calib-sha256.txt", c.record)) << c.what;
        EXPECT_EQ(LaunchAndReport(), "") << c.what;
        EXPECT_EQ(CalibratorProcess(), nullptr) << c.what;
        EXPECT_EQ(Logged(kCalibratorChangedText), 1) << c.what;
        EXPECT_EQ(CalibratorLaunchRefusal(), kCalibratorChangedText) << c.what;
        EXPECT_FALSE(projectionPaused) << c.what;
    }
    // Installed again, it starts.
    ASSERT_EQ(Install("calib-v1", "1"), "");
    EXPECT_EQ(LaunchAndReport(), "calib-v1");
    EXPECT_EQ(CalibratorLaunchRefusal(), "");
}

TEST_F(LivePlugin, InterruptedUpdateKeepsTheOldCalibrator) {
    ASSERT_EQ(Install("calib-v1", "1"), "");
    // A write that fails halfway: the second file comes out damaged.
    EXPECT_EQ(Install({{"OstrelCalibrator.exe", Program("calib-v2")},
                       testzip::WithBadCrc({"data/grade.bin", "calib-v2"})},
                      "2"),
              "Falha ao extrair o plugin");
    EXPECT_EQ(ReadInstalledPluginVersion(), "1");
    EXPECT_EQ(LaunchAndReport(), "calib-v1");
    EXPECT_FALSE(Exists(live + L".new"));

    // A quit in the middle of the swap: the old copy moved aside, the new one
    // half there. The next look for the calibrator puts the old one back.
    ASSERT_TRUE(MoveFileExW(live.c_str(), (live + L".old").c_str(), 0));
    ASSERT_TRUE(CreateDirectoryW((live + L".new").c_str(), nullptr));
    ASSERT_TRUE(testfiles::WriteBytes(live + L".new\\OstrelCalibrator.exe", Program("calib-v2").substr(0, 500)));
    EXPECT_EQ(FindCalibratorExe(), live + L"\\OstrelCalibrator.exe");
    EXPECT_EQ(ReadInstalledPluginVersion(), "1");
    EXPECT_EQ(LaunchAndReport(), "calib-v1");
    EXPECT_FALSE(Exists(live + L".new"));
    EXPECT_FALSE(Exists(live + L".old"));
}

TEST_F(LivePlugin, NoInstallationWhileTheCalibratorRuns) {
    ASSERT_EQ(Install("calib-v1", "1"), "");
    testplugins::SetStandinOptions(L"--write none --no-window --exit-after 4000");
    LaunchCalibrator();
    const HANDLE process = CalibratorProcess();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(Install("calib-v2", "2"), "Feche o calibrador antes de instalar o plugin");
    EXPECT_EQ(testfiles::ReadBytes(live + L"\\OstrelCalibrator.exe"), Program("calib-v1"));
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    RealCalibratorWatchSteps().ownProcess();
    EXPECT_EQ(Install("calib-v2", "2"), "");

    // And no launch while an installation runs (its manifest request waits here).
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PluginNetSteps net;
    net.serviceHost = "servico.example";
    net.getText = [release](const std::string&, const std::string&) {
        WaitForSingleObject(release, 10000);
        return TextReply{false, 0, "", "connect:12029"};
    };
    SetPluginNetSteps(net);
    StartInstallCalibratorPlugin();
    ASSERT_TRUE(PluginInstallRunning());
    LaunchCalibrator();
    EXPECT_EQ(CalibratorProcess(), nullptr);
    EXPECT_EQ(Logged(kCalibratorInstallingText), 1);
    SetEvent(release);
    for (int i = 0; i < 500 && PluginInstallRunning(); ++i) Sleep(10);
    SetPluginNetSteps(PluginNetSteps{});
    CloseHandle(release);
}
