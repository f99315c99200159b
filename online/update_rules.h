// The updater's decisions: the version document, version comparison, what a
// check leads to, and the download job's status texts.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kProgramVersion = "2.0.0";
inline constexpr const char* kVersionDocumentPath = "/ostrelDareda/version-2.json";
inline constexpr const char* kInstallerFileName = "OstrelDareda_Setup.exe";
inline constexpr const wchar_t* kInstallerParameters = L"/SILENT /CLOSEAPPLICATIONS";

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
