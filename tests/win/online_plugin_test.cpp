// The plug-in installation on the real file system: BCrypt's SHA-256, our
// unpacker where Wine has no tar.exe (and a stub powershell.exe), stand-in
// system unpackers, and the whole installation with the download injected.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>

#include "online/plugin_win.h"
#include "settings/paths.h"
#include "tests/support/deflate_samples.h"
#include "tests/support/files_win.h"
#include "tests/support/zip_writer.h"

namespace {

template <size_t N>
std::string Bytes(const uint8_t (&data)[N]) {
    return std::string(reinterpret_cast<const char*>(data), N);
}

std::wstring ExeFolder() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    return p.substr(0, p.find_last_of(L'\\'));
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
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

    // The installation with the manifest given and the download copying `source`.
    std::string Install(const std::string& manifest, PluginState& state, int downloadStatus = 200) {
        PluginNetSteps net;
        net.serviceHost = "servico.example";
        net.getText = [manifest](const std::string&, const std::string&) {
            return TextReply{true, 200, manifest, ""};
        };
        net.download = [this, downloadStatus](const std::string&, const std::string&, const std::wstring& file,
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
        files.archivePath = [this] { return download; };
        files.pluginsFolder = [this] { return plugins; };
        RunPluginInstall(net, files, state);
        return PluginStatusText(state);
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
    for (const char* bad : {"../x", "..\\x", "C:/x", "/x", "a:b", "data/../../x"}) {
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
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\tar-args.txt"), WideToUtf8(source + L"|" + plugins));
    EXPECT_EQ(testfiles::ReadBytes(plugins + L"\\data\\grande.bin"), deflate_samples::DynamicBigPlain());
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
