// The updater's decisions: the version document, version comparison, what a
// check leads to, and the download job's status texts.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kProgramVersion = "2.0.0";
inline constexpr const char* kVersionDocumentPath = "/ostrelDareda/version-2.json";
inline constexpr const char* kInstallerFileName = "OstrelDareda_Setup.exe";
inline constexpr const wchar_t* kInstallerParameters = L"/SILENT /CLOSEAPPLICATIONS";
// Who must have signed the installer: the maker, unless the environment
// variable OSTREL_INSTALLER_SIGNER names another publisher (a test's own).
inline constexpr const char* kInstallerSignerDefault = "OstrelCompany";
inline constexpr const char* kTextInstallerNotFromService = "Erro: instalador so pelo servico, por https";

// UpdateState values.
enum UpdateStateValue : int {
    kUpdateIdle = 0,
    kUpdateChecking = 1,
    kUpdateUpToDate = 2,
    kUpdateDownloading = 3,
    kUpdateError = 4,
};

struct VersionDocument {
    std::string version;
    std::string url;
    bool emergencia = false;
};

// False when the body is empty, larger than kMaxDocumentBytes, not JSON, not
// an object, or holds one of the three keys with another type.
bool ParseVersionDocument(const std::string& body, VersionDocument& out);

struct VersionTriple {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// "%d.%d.%d" as sscanf reads it: reading stops at the first mismatch and the
// numbers not read stay 0. Numbers too large for an int saturate.
VersionTriple ReadVersionTriple(const std::string& text);
bool IsNewerVersion(const std::string& current, const std::string& candidate);

// What one check does with the reply it got.
struct UpdateCheckOutcome {
    int newState = -1;           // the manual check's UpdateState; -1 leaves it alone
    bool foundNewer = false;     // store version and url, raise the available flag
    std::string latestVersion;
    std::string updateUrl;
    bool startDownload = false;  // claim the downloading flag and start the job
    bool emergency = false;      // the start is an emergency installation
    std::string eventDetail;     // the usage event's detail for an emergency
};

UpdateCheckOutcome DecideUpdateCheck(bool manual, const std::string& body, bool downloadRunning);

struct UpdateStatus {
    std::string text;
    float progress = 0.0f;
};

// After each block: with a known length the truncated percentage, else 0.5.
UpdateStatus DownloadProgressStatus(uint64_t count, uint64_t length);
std::string HttpErrorStatusText(unsigned long status);

// The publisher the installer must come from: envValue when set and not
// empty, else the maker.
std::string ExpectedInstallerSigner(const char* envValue);
// The signer's certificate names the expected publisher when its subject's
// common name or organisation is that name (ASCII letters in any case, no
// other difference).
bool SignerNameMatches(const std::string& commonName, const std::string& organization, const std::string& expected);

// The installer is taken only over https from the maker's service (its host
// and port): the signature cannot tell an older installer of the maker from
// the new one, and over http anyone on the path could hand over the older.
bool IsInstallerAddress(const std::string& url, const std::string& serviceHost, uint16_t servicePort);

// The times the signer's certificate chain may be verified at, as FILETIME
// counts (100 ns since 1601); 0 where there is none.
struct SignerTimes {
    uint64_t now = 0;
    uint64_t timestamp = 0;  // the signing time a countersignature the platform accepted vouches for
};
// The chain is verified at the timestamped signing time, so that an
// installer signed while the certificate was valid stays good after it
// expires; without a timestamp, or with one from the future, at now.
uint64_t SignerChainTime(const SignerTimes& times);
