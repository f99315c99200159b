#include <gtest/gtest.h>

#include <map>

#include "online/plugin_install.h"
#include "online/unpack_commands.h"

namespace {

const std::string kHost = "servico.example";
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A URL splitter of the tests' own: scheme://host[:port]/path.
bool SplitUrl(const std::string& url, std::string& host, std::string& path) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const size_t start = scheme + 3;
    const size_t slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    host = authority.substr(0, authority.find(':'));
    path = slash == std::string::npos ? "" : url.substr(slash);
    return !host.empty();
}

std::string Manifest(const std::string& url, const std::string& sha = kHash, const std::string& more = "") {
    return "{\"url\":\"" + url + "\",\"sha256\":\"" + sha + "\",\"size\":1000,\"version\":\"1.2\"" + more + "}";
}

// Thrown by a step to stand for the program ending there (a quit, a crash).
struct Quit {};

// Every outside step of an installation, with what it did, over folders kept
// in memory: folder -> file name -> content.
struct World {
    TextReply manifest{true, 200, Manifest("https://servico.example/ostrelDareda/plugins/calib.zip"), ""};
    DownloadReply download{DownloadFailure::None, 200};
    std::string archiveHash = kHash;
    std::wstring folder = L"/user/plugins";
    // What the archive unpacks to; extractFailsAt: the write that fails (-1 none).
    std::map<std::string, std::string> archive{{"OstrelCalibrator.exe", "MZ v2"}};
    int extractFailsAt = -1;
    bool extractOk = true;
    bool running = false;
    std::string installed;
    std::map<std::wstring, std::map<std::string, std::string>> disk;
    // The file operation (counted from 0) at which the program ends, or that
    // fails (a full disk, a file held open); -1 never.
    int quitAt = -1;
    int failAt = -1;
    int operations = 0;

    std::vector<std::string> calls;
    std::string writtenVersion;
    float progressSeen = -1;

    bool Operation() {
        const int n = operations++;
        if (n == quitAt) throw Quit{};
        return n != failAt;
    }

    PluginNetSteps Net() {
        PluginNetSteps n;
        n.serviceHost = kHost;
        n.getText = [this](const std::string& host, const std::string& path) {
            calls.push_back("get " + host + path);
            return manifest;
        };
        n.download = [this](const std::string& host, const std::string& path, const std::wstring&, uint64_t size,
                            const std::function<void(float)>& progress) {
            calls.push_back("download " + host + path + " " + std::to_string(size));
            progress(0.5f);
            return download;
        };
        n.splitUrl = SplitUrl;
        return n;
    }

    PluginFileSteps Files() {
        PluginFileSteps f;
        f.archivePath = [] { return std::wstring(L"/tmp/OstrelCalibrator_dl.zip"); };
        f.pluginsFolder = [this] { return folder; };
        f.sha256Hex = [this](const std::wstring&) {
            calls.push_back("hash");
            return archiveHash;
        };
        f.extract = [this](const std::wstring&, const std::wstring& to) {
            calls.push_back("extract");
            if (disk.count(to) && !disk[to].empty()) return false;
            auto& files = disk[to];
            int n = 0;
            for (const auto& [name, content] : archive) {
                // A full disk halfway: the file is cut short.
                if (!Operation() || n++ == extractFailsAt) {
                    files[name] = content.substr(0, content.size() / 2);
                    return false;
                }
                files[name] = content;
            }
            return extractOk;
        };
        f.fileExists = [this](const std::wstring& in, const std::string& name) {
            calls.push_back("exists " + name);
            return disk.count(in) && disk[in].count(name);
        };
        f.deleteFile = [this](const std::wstring&) { calls.push_back("delete"); };
        f.writeVersion = [this](const std::wstring& in, const std::string& v) {
            if (!Operation()) return false;
            writtenVersion = v;
            disk[in]["calib-version.txt"] = v;
            return true;
        };
        f.recordExe = [this](const std::wstring& in) {
            if (!Operation()) return false;
            if (disk[in].count("OstrelCalibrator.exe")) disk[in]["calib-sha256.txt"] = "#" + disk[in]["OstrelCalibrator.exe"];
            return true;
        };
        f.installedVersion = [this] { return installed; };
        f.folderExists = [this](const std::wstring& in) { return disk.count(in) > 0; };
        f.removeFolder = [this](const std::wstring& in) {
            if (!Operation()) return false;
            disk.erase(in);
            return true;
        };
        f.renameFolder = [this](const std::wstring& from, const std::wstring& to) {
            if (!Operation() || !disk.count(from) || disk.count(to)) return false;
            disk[to] = disk[from];
            disk.erase(from);
            return true;
        };
        f.calibratorRunning = [this] { return running; };
        return f;
    }

    // The installed calibrator as a launch would find it: its program, with
    // the version and the record written beside that same program.
    std::string LiveProgram() {
        if (!disk.count(folder)) return "";
        auto& live = disk[folder];
        if (!live.count("OstrelCalibrator.exe")) return "";
        const std::string exe = live["OstrelCalibrator.exe"];
        if (live["calib-sha256.txt"] != "#" + exe) return "record does not match " + exe;
        return exe + " " + live["calib-version.txt"];
    }

    std::string Install(PluginState& state) {
        RunPluginInstall(Net(), Files(), state);
        progressSeen = state.progress;
        return PluginStatusText(state);
    }

    bool Called(const std::string& prefix) const {
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

}  // namespace

TEST(PluginManifest, KeysTypesAndDefaults) {
    PluginManifest m;
    ASSERT_TRUE(ReadPluginManifest("{\"url\":\"/a.zip\",\"sha256\":\"AB\",\"size\":12.9,\"exe\":\"C.exe\","
                                   "\"version\":\"3\",\"other\":[1]}",
                                   m));
    EXPECT_EQ(m.url, "/a.zip");
    EXPECT_EQ(m.sha256, "AB");
    EXPECT_EQ(m.size, 12u);
    EXPECT_EQ(m.exe, "C.exe");
    EXPECT_EQ(m.version, "3");

    ASSERT_TRUE(ReadPluginManifest("{}", m));
    EXPECT_EQ(m.url, "");
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.exe, "OstrelCalibrator.exe");

    ASSERT_TRUE(ReadPluginManifest("{\"size\":-5}", m));
    EXPECT_EQ(m.size, 0u);
    ASSERT_TRUE(ReadPluginManifest("{\"size\":40000000000}", m));
    EXPECT_EQ(m.size, 40000000000u);

    const std::string invalid[] = {
        "", "[]", "\"text\"", "{", "{\"url\":5}", "{\"sha256\":null}", "{\"size\":\"1000\"}",
        "{\"exe\":[]}", "{\"version\":1.2}", "{\"url\":\"/" + std::string(70000, 'a') + "\"}",
    };
    for (const std::string& body : invalid) EXPECT_FALSE(ReadPluginManifest(body, m)) << body.substr(0, 40);
}

TEST(PluginManifest, ArchivePathOnlyFromTheServiceHost) {
    struct Case {
        std::string url;
        std::string path;
    };
    const Case cases[] = {
        {"https://servico.example/ostrelDareda/plugins/calib.zip", "/ostrelDareda/plugins/calib.zip"},
        {"https://SERVICO.example:8443/p.zip", "/p.zip"},
        {"/bare/path.zip", "/bare/path.zip"},
        {"https://evil.example/servico.example/p.zip", ""},   // the host's name inside another URL
        {"https://servico.example.evil.example/p.zip", ""},   // the host's name as a prefix
        {"https://evil.example/p.zip", ""},
        {"//evil.example/p.zip", ""},
        {"https://servico.example", ""},
        {"servico.example/p.zip", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ArchivePathForUrl(c.url, kHost, SplitUrl), c.path) << c.url;
    EXPECT_EQ(ArchivePathForUrl("https://servico.example/p.zip", kHost, nullptr), "");
}

TEST(PluginManifest, BareFileNames) {
    for (const char* good : {"OstrelCalibrator.exe", "calib 2.exe", "a..b.exe"}) EXPECT_TRUE(IsBareFileName(good));
    for (const char* bad : {"", ".", "..", "../x.exe", "sub/x.exe", "sub\\x.exe", "C:x.exe", "x.exe:s"})
        EXPECT_FALSE(IsBareFileName(bad)) << bad;
}

TEST(PluginManifest, InstalledVersionIsTheTrimmedFirstLine) {
    EXPECT_EQ(InstalledVersionFromText("1.2"), "1.2");
    EXPECT_EQ(InstalledVersionFromText("1.2\r\n"), "1.2");
    EXPECT_EQ(InstalledVersionFromText("1.2 \t\r\nsecond line"), "1.2");
    EXPECT_EQ(InstalledVersionFromText(""), "");
}

TEST(PluginInstall, FailuresEndInErrorWithTheirText) {
    struct Case {
        const char* what;
        std::function<void(World&)> setup;
        std::string text;
    };
    const std::string noConnection = "Sem conexao com o servidor (";
    const std::string tail = "). Verifique a internet e tente de novo.";
    const Case cases[] = {
        {"no reply", [](World& w) { w.manifest = {false, 0, "", "connect:12029"}; },
         noConnection + "connect:12029" + tail},
        {"error page", [](World& w) { w.manifest = {true, 404, "<html>nope</html>", ""}; },
         noConnection + "HTTP 404" + tail},
        {"empty body", [](World& w) { w.manifest = {true, 200, "", ""}; }, noConnection + "corpo vazio" + tail},
        {"not JSON", [](World& w) { w.manifest.body = "<html>"; }, "Manifesto do plugin invalido (calib.json)"},
        {"wrong type", [](World& w) { w.manifest.body = "{\"url\":1}"; }, "Manifesto do plugin invalido (calib.json)"},
        {"no url", [](World& w) { w.manifest.body = "{\"sha256\":\"ab\"}"; }, "Manifesto sem URL de download"},
        {"no hash", [](World& w) { w.manifest.body = "{\"url\":\"/c.zip\"}"; },
         "Manifesto do plugin sem hash SHA-256 (calib.json)"},
        {"empty hash", [](World& w) { w.manifest.body = Manifest("/c.zip", ""); },
         "Manifesto do plugin sem hash SHA-256 (calib.json)"},
        {"exe with a folder",
         [](World& w) { w.manifest.body = Manifest("/c.zip", kHash, ",\"exe\":\"..\\\\x.exe\""); },
         "Manifesto do plugin invalido (calib.json)"},
        {"other host", [](World& w) { w.manifest.body = Manifest("https://evil.example/servico.example/c.zip"); },
         "URL do plugin invalida"},
        {"archive 404", [](World& w) { w.download = {DownloadFailure::None, 404}; },
         "Erro HTTP 404 ao baixar o plugin"},
        {"session", [](World& w) { w.download = {DownloadFailure::Session, 0}; }, "Erro ao abrir sessao HTTP"},
        {"connect", [](World& w) { w.download = {DownloadFailure::Connect, 0}; }, "Erro de conexao com o servidor"},
        {"request", [](World& w) { w.download = {DownloadFailure::Request, 0}; }, "Erro ao criar requisicao"},
        {"transfer", [](World& w) { w.download = {DownloadFailure::Transfer, 0}; }, "Falha na conexao com o servidor"},
        {"temp file", [](World& w) { w.download = {DownloadFailure::CreateFile, 0}; },
         "Erro ao gravar arquivo temporario"},
        {"read", [](World& w) { w.download = {DownloadFailure::Read, 200}; }, "Erro durante a leitura do download"},
        {"hash mismatch", [](World& w) { w.archiveHash = std::string(64, '0'); },
         "Download corrompido (hash nao confere). Tente de novo."},
        {"unreadable archive", [](World& w) { w.archiveHash = ""; },
         "Download corrompido (hash nao confere). Tente de novo."},
        {"no LocalAppData", [](World& w) { w.folder.clear(); }, "Nao foi possivel achar a pasta LocalAppData"},
        {"unpacking fails", [](World& w) { w.extractOk = false; }, "Falha ao extrair o plugin"},
        {"no executable", [](World& w) { w.archive = {{"leia.txt", "x"}}; },
         "Plugin extraido mas o executavel nao foi encontrado"},
        {"calibrator running", [](World& w) { w.running = true; }, "Feche o calibrador antes de instalar o plugin"},
    };
    for (const Case& c : cases) {
        World w;
        c.setup(w);
        PluginState state;
        EXPECT_EQ(w.Install(state), c.text) << c.what;
        EXPECT_EQ(state.install.load(), kInstallError) << c.what;
        EXPECT_NE(state.version.load(), kVersionCurrent) << c.what;
        EXPECT_TRUE(w.writtenVersion.empty()) << c.what;
    }
}

TEST(PluginInstall, NothingUncheckedIsDownloadedOrUnpacked) {
    World noHash;
    noHash.manifest.body = "{\"url\":\"/c.zip\",\"version\":\"1\"}";
    PluginState s1;
    noHash.Install(s1);
    EXPECT_FALSE(noHash.Called("download")) << "a manifest without a hash stops before the download";

    World mismatch;
    mismatch.archiveHash = std::string(64, 'f');
    PluginState s2;
    mismatch.Install(s2);
    EXPECT_TRUE(mismatch.Called("delete"));
    EXPECT_FALSE(mismatch.Called("extract"));

    World failed;
    failed.extractOk = false;
    PluginState s3;
    failed.Install(s3);
    EXPECT_EQ(failed.calls.back(), "delete") << "the archive goes even when unpacking fails";
}

TEST(PluginInstall, SuccessFromTheServiceHost) {
    struct Case {
        const char* what;
        std::string body;
        std::string download;
        std::string version;
    };
    const std::string upper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    const Case cases[] = {
        {"URL on the service host", Manifest("https://servico.example/ostrelDareda/plugins/calib.zip"),
         "download servico.example/ostrelDareda/plugins/calib.zip 1000", "1.2"},
        {"bare path", Manifest("/p/c.zip"), "download servico.example/p/c.zip 1000", "1.2"},
        {"upper-case hash", Manifest("/p/c.zip", upper), "download servico.example/p/c.zip 1000", "1.2"},
        {"no version", "{\"url\":\"/p/c.zip\",\"sha256\":\"" + kHash + "\"}", "download servico.example/p/c.zip 0",
         ""},
    };
    for (const Case& c : cases) {
        World w;
        w.manifest.body = c.body;
        PluginState state;
        EXPECT_EQ(w.Install(state), "") << c.what;
        EXPECT_EQ(state.install.load(), kInstallDone) << c.what;
        EXPECT_EQ(state.version.load(), kVersionCurrent) << c.what;
        EXPECT_TRUE(w.Called(c.download)) << c.what;
        EXPECT_TRUE(w.Called("get servico.example/ostrelDareda/plugins/calib.json")) << c.what;
        EXPECT_EQ(w.writtenVersion, c.version) << c.what;
        EXPECT_FLOAT_EQ(w.progressSeen, 0.5f) << c.what;
    }
    // The manifest's "exe" is what confirms the installation.
    World other;
    other.manifest.body = Manifest("/c.zip", kHash, ",\"exe\":\"Outro.exe\"");
    other.archive = {{"Outro.exe", "MZ"}};
    PluginState state;
    other.Install(state);
    EXPECT_TRUE(other.Called("exists Outro.exe"));
    EXPECT_EQ(state.install.load(), kInstallDone);
}

// v1 is installed; the update to v2 has the same file names and other bytes.
World UpdateWorld() {
    World w;
    w.disk[w.folder] = {{"OstrelCalibrator.exe", "MZ v1"}, {"calib-version.txt", "1.1"}, {"calib-sha256.txt", "#MZ v1"}};
    w.archive = {{"OstrelCalibrator.exe", "MZ v2"}, {"data/grade.bin", "dados v2"}};
    return w;
}

TEST(PluginInstall, UpdateReplacesTheProgramWithTheSameNames) {
    World w = UpdateWorld();
    PluginState state;
    EXPECT_EQ(w.Install(state), "");
    EXPECT_EQ(state.install.load(), kInstallDone);
    EXPECT_EQ(w.LiveProgram(), "MZ v2 1.2");
    EXPECT_EQ(w.disk[w.folder]["data/grade.bin"], "dados v2");
    EXPECT_EQ(w.disk.size(), 1u) << "the staging and the old folder are gone";
}

// Whatever file operation fails, or wherever the program ends (and starts
// again), a launch finds one whole calibrator with its own version and record:
// the old one unless the new one is completely in place.
TEST(PluginInstall, AnUpdateEndingAnywhereLeavesAWholeCalibrator) {
    const int operations = [] {
        World w = UpdateWorld();
        PluginState state;
        w.Install(state);
        return w.operations;
    }();
    ASSERT_GT(operations, 5);
    for (int n = 0; n < operations; ++n) {
        World failing = UpdateWorld();
        failing.failAt = n;
        PluginState state;
        const std::string text = failing.Install(state);
        const std::string want = state.install.load() == kInstallDone ? "MZ v2 1.2" : "MZ v1 1.1";
        EXPECT_EQ(failing.LiveProgram(), want) << "failure at operation " << n << ": " << text;
        EXPECT_FALSE(failing.disk.count(PluginStagingFolder(failing.folder))) << n;

        World quitting = UpdateWorld();
        quitting.quitAt = n;
        PluginState quitState;
        EXPECT_THROW(quitting.Install(quitState), Quit) << n;
        quitting.quitAt = -1;
        EXPECT_TRUE(RecoverPluginFolder(quitting.Files(), quitting.folder)) << n;
        const std::string live = quitting.LiveProgram();
        EXPECT_TRUE(live == "MZ v1 1.1" || live == "MZ v2 1.2") << "quit at operation " << n << ": " << live;
        EXPECT_EQ(quitting.disk.size(), 1u) << "leftovers after a quit at operation " << n;
    }
    // A write that fails halfway through the archive cuts only the staged copy.
    World full = UpdateWorld();
    full.extractFailsAt = 1;
    PluginState state;
    EXPECT_EQ(full.Install(state), "Falha ao extrair o plugin");
    EXPECT_EQ(full.LiveProgram(), "MZ v1 1.1");
}

TEST(PluginInstall, ExeRecordReadsOnlyWhatWasWritten) {
    const std::string hex(64, 'a');
    std::string got;
    uint64_t size = 0;
    EXPECT_TRUE(ReadExeRecord(ExeRecordText(hex, 123456), got, size));
    EXPECT_EQ(got, hex);
    EXPECT_EQ(size, 123456u);
    for (const std::string& bad :
         {std::string(), hex, hex + " ", std::string(64, 'A') + " 1", std::string(63, 'a') + " 1", hex + " 12x",
          hex + " -1", ExeRecordText(hex, kCalibratorExeMaxBytes + 1), hex + " 99999999999999999999"})
        EXPECT_FALSE(ReadExeRecord(bad, got, size)) << bad;
}

TEST(PluginVersionCheck, InstalledAgainstManifest) {
    struct Case {
        const char* what;
        TextReply reply;
        std::string installed;
        int state;
    };
    const Case cases[] = {
        {"same", {true, 200, "{\"version\":\"1.2\"}", ""}, "1.2", kVersionCurrent},
        {"trailing blank in the manifest", {true, 200, "{\"version\":\"1.2 \"}", ""}, "1.2", kVersionUpdateAvailable},
        {"newer", {true, 200, "{\"version\":\"1.3\"}", ""}, "1.2", kVersionUpdateAvailable},
        {"none installed", {true, 200, "{\"version\":\"1.2\"}", ""}, "", kVersionUpdateAvailable},
        {"empty version", {true, 200, "{\"version\":\"\"}", ""}, "1.2", kVersionError},
        {"no version", {true, 200, "{\"url\":\"/x\"}", ""}, "1.2", kVersionError},
        {"version of another type", {true, 200, "{\"version\":12}", ""}, "12", kVersionError},
        {"not an object", {true, 200, "[\"1.2\"]", ""}, "1.2", kVersionError},
        {"error page", {true, 500, "{\"version\":\"1.2\"}", ""}, "1.2", kVersionError},
        {"no reply", {false, 0, "", "send:12002"}, "1.2", kVersionError},
    };
    for (const Case& c : cases) {
        World w;
        w.manifest = c.reply;
        w.installed = c.installed;
        PluginState state;
        state.version = kVersionChecking;
        RunPluginVersionCheck(w.Net(), w.Files(), state);
        EXPECT_EQ(state.version.load(), c.state) << c.what;
    }
}

TEST(UnpackCommands, PathsStayQuoted) {
    EXPECT_EQ(BuildTarCommand(L"C:\\windows\\system32", L"C:\\Temp\\OstrelCalibrator_dl.zip",
                              L"C:\\Users\\A B\\plugins\\"),
              L"\"C:\\windows\\system32\\tar.exe\" -xf \"C:\\Temp\\OstrelCalibrator_dl.zip\" -C "
              L"\"C:\\Users\\A B\\plugins\"");
    EXPECT_EQ(BuildPowerShellCommand(L"C:\\windows\\system32", L"C:\\Users\\O'Neil\\dl.zip", L"C:\\Users\\O'Neil\\p"),
              L"\"C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -ExecutionPolicy Bypass "
              L"-Command \"Expand-Archive -Force -LiteralPath 'C:\\Users\\O''Neil\\dl.zip' -DestinationPath "
              L"'C:\\Users\\O''Neil\\p'\"");
    // PowerShell closes a literal at a typographic quote too.
    EXPECT_EQ(EscapePowerShellQuoted(L"a\u2019b'c"), L"a\u2019\u2019b''c");
    EXPECT_EQ(EscapePowerShellQuoted(L"$env:x `y"), L"$env:x `y");
    EXPECT_TRUE(BuildTarCommand(L"C:\\s", L"C:\\a\"b.zip", L"C:\\p").empty());
    EXPECT_TRUE(BuildPowerShellCommand(L"C:\\s", L"C:\\a.zip", L"C:\\p\" & calc").empty());
    // A drive's root keeps its backslash, doubled so that it does not escape the quote.
    EXPECT_EQ(BuildTarCommand(L"S", L"a.zip", L"D:\\"), L"\"S\\tar.exe\" -xf \"a.zip\" -C \"D:\\\\\"");
}
