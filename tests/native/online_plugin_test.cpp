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

// Every outside step of an installation, with what it did.
struct World {
    TextReply manifest{true, 200, Manifest("https://servico.example/ostrelDareda/plugins/calib.zip"), ""};
    DownloadReply download{DownloadFailure::None, 200};
    std::string archiveHash = kHash;
    std::wstring folder = L"/user/plugins";
    bool extractOk = true;
    bool exeThere = true;
    std::string installed;

    std::vector<std::string> calls;
    std::string writtenVersion;
    float progressSeen = -1;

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
        f.extract = [this](const std::wstring&, const std::wstring&) {
            calls.push_back("extract");
            return extractOk;
        };
        f.fileExists = [this](const std::wstring&, const std::string& name) {
            calls.push_back("exists " + name);
            return exeThere;
        };
        f.deleteFile = [this](const std::wstring&) { calls.push_back("delete"); };
        f.writeVersion = [this](const std::wstring&, const std::string& v) { writtenVersion = v; };
        f.installedVersion = [this] { return installed; };
        return f;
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
        {"no executable", [](World& w) { w.exeThere = false; }, "Plugin extraido mas o executavel nao foi encontrado"},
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
    PluginState state;
    other.Install(state);
    EXPECT_TRUE(other.Called("exists Outro.exe"));
    EXPECT_EQ(state.install.load(), kInstallDone);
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
