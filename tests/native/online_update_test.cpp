// The updater's portable rules: addresses, the version document, version
// comparison, what a check decides and the download's status texts.
#include <gtest/gtest.h>

#include <string>

#include "online/http_limits.h"
#include "online/update_rules.h"
#include "online/url.h"

namespace {

struct UrlCase {
    const char* url;
    bool ok;
    const char* host;
    const char* path;
    uint16_t port;
    bool secure;
};

TEST(ParseUrl, Forms) {
    const UrlCase cases[] = {
        {"https://example.org/setup.exe", true, "example.org", "/setup.exe", 443, true},
        {"http://example.org/a/b?x=1", true, "example.org", "/a/b?x=1", 80, false},
        {"https://example.org", true, "example.org", "/", 443, true},
        {"https://example.org:8443/f", true, "example.org", "/f", 8443, true},
        {"http://127.0.0.1:1/", true, "127.0.0.1", "/", 1, false},
        {"https://h:65535", true, "h", "/", 65535, true},
        {"https://h:080/x", true, "h", "/x", 80, true},
        // A ":" after the first "/" belongs to the path.
        {"https://h/a:b", true, "h", "/a:b", 443, true},
        {"https://example.org:99999/f", false, "", "", 0, false},
        {"https://example.org:65536/f", false, "", "", 0, false},
        {"https://example.org:/f", false, "", "", 0, false},
        {"https://example.org:0/f", false, "", "", 0, false},
        {"https://example.org:8x/f", false, "", "", 0, false},
        {"https://example.org:-1/f", false, "", "", 0, false},
        {"https://example.org:1:2/f", false, "", "", 0, false},
        {"https://h:99999999999999999999999", false, "", "", 0, false},
        {"ftp://example.org/f", false, "", "", 0, false},
        {"HTTPS://example.org/f", false, "", "", 0, false},
        {"example.org/f", false, "", "", 0, false},
        {"", false, "", "", 0, false},
        {"https://", false, "", "", 0, false},
        {"https:///path", false, "", "", 0, false},
        {"https://:443/path", false, "", "", 0, false},
    };
    for (const UrlCase& c : cases) {
        ParsedUrl out;
        ASSERT_EQ(ParseUrl(c.url, out), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(out.host, c.host) << c.url;
        EXPECT_EQ(out.path, c.path) << c.url;
        EXPECT_EQ(out.port, c.port) << c.url;
        EXPECT_EQ(out.secure, c.secure) << c.url;
    }
}

TEST(ParseUrl, WebAddressesForTheNotice) {
    EXPECT_TRUE(IsWebAddress("http://a"));
    EXPECT_TRUE(IsWebAddress("HTTPS://a/b"));
    EXPECT_TRUE(IsWebAddress("hTtP://"));
    EXPECT_FALSE(IsWebAddress("file:///C:/Windows/system32/calc.exe"));
    EXPECT_FALSE(IsWebAddress("C:\\evil.exe"));
    EXPECT_FALSE(IsWebAddress("https:/a"));
    EXPECT_FALSE(IsWebAddress("mailto:a@b"));
    EXPECT_FALSE(IsWebAddress(" https://a"));
    EXPECT_FALSE(IsWebAddress(""));
}

TEST(ParseUrl, RedirectsStayOnTheServerAsked) {
    ParsedUrl from;
    ASSERT_TRUE(ParseUrl("https://Files.Example.org:8443/a/setup.exe", from));
    const struct {
        const char* location;
        bool followed;
        const char* path;
    } cases[] = {
        {"/b/setup.exe", true, "/b/setup.exe"},
        {"https://files.example.org:8443/c?x=1", true, "/c?x=1"},
        {"https://FILES.EXAMPLE.ORG:8443/d", true, "/d"},
        {"https://other.example.org:8443/setup.exe", false, ""},
        {"https://files.example.org.evil.net:8443/x", false, ""},
        {"https://files.example.org/setup.exe", false, ""},  // another port: another server
        {"http://files.example.org:8443/setup.exe", false, ""},  // never down to plain http
        {"//other.example.org/setup.exe", false, ""},
        {"setup2.exe", false, ""},
        {"", false, ""},
        {"ftp://files.example.org:8443/x", false, ""},
        {"/a\r\nSet-Cookie: x", false, ""},
    };
    for (const auto& c : cases) {
        ParsedUrl next;
        next.path = "untouched";
        ASSERT_EQ(SameServerRedirect(from, c.location, next), c.followed) << c.location;
        if (!c.followed) continue;
        EXPECT_EQ(next.path, c.path) << c.location;
        EXPECT_EQ(next.port, 8443) << c.location;
        EXPECT_TRUE(next.secure) << c.location;
    }
    ParsedUrl plain, next;
    ASSERT_TRUE(ParseUrl("http://h/x", plain));
    EXPECT_TRUE(SameServerRedirect(plain, "/y", next));
    EXPECT_FALSE(next.secure);
}

TEST(InstallerSigner, TheMakerUnlessTheEnvironmentNamesAnother) {
    EXPECT_EQ(ExpectedInstallerSigner(nullptr), "OstrelCompany");
    EXPECT_EQ(ExpectedInstallerSigner(""), "OstrelCompany");
    EXPECT_EQ(ExpectedInstallerSigner("Ostrel Test Publisher"), "Ostrel Test Publisher");
    const struct {
        const char* cn;
        const char* org;
        const char* expected;
        bool match;
    } cases[] = {
        {"OstrelCompany", "", "OstrelCompany", true},
        {"Code Signing", "OstrelCompany", "OstrelCompany", true},
        {"ostrelcompany", "", "OstrelCompany", true},
        {"OstrelCompany Ltd", "", "OstrelCompany", false},
        {"Somebody Else", "Other Org", "OstrelCompany", false},
        {"", "", "OstrelCompany", false},
        {"", "", "", false},  // an empty name matches no certificate
        {"OstrelCompan\xc3\xbf", "", "OstrelCompany", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignerNameMatches(c.cn, c.org, c.expected), c.match) << c.cn << " / " << c.org;
}

TEST(InstallerSigner, ChainTimeIsTheTimestampedSigningTimeElseNow) {
    const uint64_t now = 133000000000000000ull;  // early 2022
    const uint64_t signedAt = now - 864000000000ull * 400;  // 400 days before, the certificate long expired
    const struct {
        const char* what;
        SignerTimes times;
        uint64_t expected;
    } cases[] = {
        {"timestamped", {now, signedAt}, signedAt},
        {"timestamped just now", {now, now}, now},
        {"no timestamp", {now, 0}, now},
        {"a timestamp from the future", {now, now + 1}, now},
    };
    for (const auto& c : cases) EXPECT_EQ(SignerChainTime(c.times), c.expected) << c.what;
}

TEST(InstallerAddress, OnlyTheServiceOverHttps) {
    const struct {
        const char* url;
        const char* host;
        uint16_t port;
        bool allowed;
    } cases[] = {
        {"https://servicos.example/setup.exe", "servicos.example", 443, true},
        {"https://Servicos.Example/a/setup.exe", "servicos.example", 443, true},
        {"https://servicos.example:443/setup.exe", "servicos.example", 443, true},
        {"https://localhost:8443/files/setup.exe", "localhost", 8443, true},
        // Plain http: anyone on the path could answer with an older signed installer.
        {"http://servicos.example/setup.exe", "servicos.example", 443, false},
        {"http://servicos.example:443/setup.exe", "servicos.example", 443, false},
        {"https://mirror.example/setup.exe", "servicos.example", 443, false},
        {"https://servicos.example.evil.net/setup.exe", "servicos.example", 443, false},
        {"https://evilservicos.example/setup.exe", "servicos.example", 443, false},
        {"https://servicos.example:8443/setup.exe", "servicos.example", 443, false},
        {"https://localhost/files/setup.exe", "localhost", 8443, false},
        {"ftp://servicos.example/setup.exe", "servicos.example", 443, false},
        {"", "servicos.example", 443, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsInstallerAddress(c.url, c.host, c.port), c.allowed) << c.url;
}

TEST(VersionComparison, AgainstTheProgramsVersion) {
    const struct {
        const char* candidate;
        bool newer;
    } cases[] = {
        {"2.0.0", false}, {"2.0.1", true},  {"2.1", true},   {"3", true},         {"1.9.9", false},
        {"", false},      {"v3.0.0", false}, {"abc", false}, {"10.0.0", true},     {"2.0.0.9", false},
        {"2.0.0-beta", false}, {" 2.0.1", true}, {"2..5", false}, {"-3.0.0", false},
        // A huge number saturates instead of overflowing.
        {"2.0.99999999999999999999", true}, {"99999999999999999999", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNewerVersion(kProgramVersion, c.candidate), c.newer) << c.candidate;
}

TEST(VersionComparison, ReadsAsSscanfWould) {
    const struct {
        const char* text;
        int major, minor, patch;
    } cases[] = {
        {"2.1", 2, 1, 0}, {"1.2.3", 1, 2, 3}, {"v3.0.0", 0, 0, 0}, {"4.x.5", 4, 0, 0},
        {"+1.-2.3", 1, -2, 3}, {"7", 7, 0, 0}, {"1. 2.3", 1, 2, 3},
    };
    for (const auto& c : cases) {
        const VersionTriple v = ReadVersionTriple(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
    }
}

TEST(VersionDocument, Fields) {
    VersionDocument doc;
    ASSERT_TRUE(ParseVersionDocument(R"({"version":"2.1.0","url":"https://h/s.exe","emergencia":true,"x":[1]})", doc));
    EXPECT_EQ(doc.version, "2.1.0");
    EXPECT_EQ(doc.url, "https://h/s.exe");
    EXPECT_TRUE(doc.emergencia);

    ASSERT_TRUE(ParseVersionDocument("{}", doc));
    EXPECT_EQ(doc.version, "");
    EXPECT_EQ(doc.url, "");
    EXPECT_FALSE(doc.emergencia);
}

TEST(VersionDocument, UnusableBodies) {
    const std::string bad[] = {
        "",
        "<html><body>404 Not Found</body></html>",
        R"({"version":"3.0.0","emergencia":"yes"})",
        R"({"version":3})",
        R"({"version":"3.0.0","url":null})",
        R"(["version","3.0.0"])",
        R"("3.0.0")",
        R"({"version":"3.0.0"} trailing)",
        R"({"version":"3.0.0" /* note */})",
        R"({"version":"3.0.0")",
    };
    for (const std::string& body : bad) {
        VersionDocument doc;
        EXPECT_FALSE(ParseVersionDocument(body, doc)) << body;
    }
}

TEST(VersionDocument, SizeCap) {
    const std::string head = R"({"version":"3.0.0","pad":")";
    const std::string tail = "\"}";
    std::string fits = head + std::string(kMaxDocumentBytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(fits.size(), kMaxDocumentBytes);
    VersionDocument doc;
    EXPECT_TRUE(ParseVersionDocument(fits, doc));
    std::string over = head + std::string(kMaxDocumentBytes - head.size() - tail.size() + 1, 'a') + tail;
    EXPECT_FALSE(ParseVersionDocument(over, doc));
}

TEST(UpdateCheck, Decisions) {
    const std::string newer = R"({"version":"2.1.0","url":"https://h/s.exe"})";
    const std::string emergency = R"({"version":"2.1.0","url":"https://h/s.exe","emergencia":true})";
    const std::string same = R"({"version":"2.0.0","url":"https://h/s.exe","emergencia":true})";
    const struct {
        const char* name;
        bool manual;
        std::string body;
        bool running;
        int state;
        bool found, start, emergency;
    } cases[] = {
        {"manual, no reply", true, "", false, kUpdateError, false, false, false},
        {"auto, no reply", false, "", false, -1, false, false, false},
        {"manual, error page", true, "<html>500</html>", false, kUpdateError, false, false, false},
        {"manual, same version", true, same, false, kUpdateUpToDate, false, false, false},
        {"auto, same version", false, same, false, -1, false, false, false},
        {"manual, empty version", true, R"({"url":"https://h/"})", false, kUpdateUpToDate, false, false, false},
        {"manual, newer", true, newer, false, kUpdateDownloading, true, true, false},
        {"manual, newer, job runs", true, newer, true, kUpdateDownloading, true, false, false},
        {"auto, newer: only the pill", false, newer, false, -1, true, false, false},
        {"auto, emergency", false, emergency, false, -1, true, true, true},
        {"manual, emergency", true, emergency, false, kUpdateDownloading, true, true, true},
        {"auto, emergency, job runs", false, emergency, true, -1, true, false, false},
        {"manual, emergency as a string", true, R"({"version":"9.0.0","emergencia":"yes"})", false, kUpdateError,
         false, false, false},
    };
    for (const auto& c : cases) {
        const UpdateCheckOutcome out = DecideUpdateCheck(c.manual, c.body, c.running);
        EXPECT_EQ(out.newState, c.state) << c.name;
        EXPECT_EQ(out.foundNewer, c.found) << c.name;
        EXPECT_EQ(out.startDownload, c.start) << c.name;
        EXPECT_EQ(out.emergency, c.emergency) << c.name;
        if (c.found) {
            EXPECT_EQ(out.latestVersion, "2.1.0") << c.name;
            EXPECT_EQ(out.updateUrl, "https://h/s.exe") << c.name;
        }
        if (c.emergency) {
            EXPECT_EQ(out.eventDetail, "emergencia: instalando 2.1.0 sem perguntar") << c.name;
        }
    }
}

TEST(UpdateCheck, DownloadStatusTexts) {
    UpdateStatus s = DownloadProgressStatus(8192, 0);
    EXPECT_EQ(s.text, "Baixando atualizacao...");
    EXPECT_FLOAT_EQ(s.progress, 0.5f);
    s = DownloadProgressStatus(999, 1000);
    EXPECT_EQ(s.text, "Baixando atualizacao (99%)...");
    EXPECT_NEAR(s.progress, 0.999f, 1e-6);
    s = DownloadProgressStatus(1000, 1000);
    EXPECT_EQ(s.text, "Baixando atualizacao (100%)...");
    // Lengths past 32 bits do not wrap the percentage.
    s = DownloadProgressStatus(3000000000ull, 6000000000ull);
    EXPECT_EQ(s.text, "Baixando atualizacao (50%)...");
    EXPECT_EQ(HttpErrorStatusText(404), "Erro HTTP: 404");
}

}  // namespace

#include "online/service_host.h"

namespace {

TEST(ServiceHost, SettingText) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:8443", true, "127.0.0.1", 8443}, {"example.org", true, "example.org", 443},
        {"h:65535", true, "h", 65535}, {"", false, "", 0}, {":443", false, "", 0}, {"h:", false, "", 0},
        {"h:0", false, "", 0}, {"h:65536", false, "", 0}, {"h:123456", false, "", 0}, {"h:8a", false, "", 0},
    };
    for (const auto& c : cases) {
        ServiceHost out{"unchanged", 1};
        ASSERT_EQ(ParseServiceHost(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out.host, c.ok ? c.host : "unchanged") << c.text;
        EXPECT_EQ(out.port, c.ok ? c.port : 1) << c.text;
    }
    EXPECT_EQ(GetServiceHost().host, kDefaultServiceHost);
    EXPECT_EQ(GetServiceHost().port, 443);
}

}  // namespace
