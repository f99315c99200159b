// The calibration program as a plug-in: its manifest, the installation and
// the version check as plain steps over injected network and file operations,
// and the state words the panel polls. The threads and the Windows
// operations are in plugin_win.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

inline constexpr const char* kPluginManifestPath = "/ostrelDareda/plugins/calib.json";
inline constexpr const char* kCalibratorExeName = "OstrelCalibrator.exe";
inline constexpr const char* kPluginVersionFileName = "calib-version.txt";
inline constexpr const char* kPluginArchiveFileName = "OstrelCalibrator_dl.zip";
// The installed calibrator's SHA-256 and size, written with it and checked
// before each launch: "<64 hex digits> <size in bytes>".
inline constexpr const char* kPluginExeRecordFileName = "calib-sha256.txt";
// A calibrator larger than this is not one: its hash before a launch stays short.
inline constexpr uint64_t kCalibratorExeMaxBytes = 64ull << 20;
// Documents of the service are small; anything larger is not one of them.
inline constexpr size_t kPluginManifestMaxBytes = 64 * 1024;

enum PluginInstallStates { kInstallIdle, kInstallFetchingManifest, kInstallDownloading, kInstallVerifying,
                           kInstallExtracting, kInstallDone, kInstallError };
enum PluginVersionStates { kVersionNotChecked, kVersionChecking, kVersionCurrent, kVersionUpdateAvailable,
                           kVersionError };

struct PluginManifest {
    std::string url;
    std::string sha256;
    uint64_t size = 0;
    std::string exe = kCalibratorExeName;
    std::string version;
};

// Reads the manifest's keys. False when the text is not a JSON object, a
// present key has another type, or the text is larger than any manifest.
bool ReadPluginManifest(const std::string& body, PluginManifest& out);
// Only "version", for the check: false when unreadable or of another type.
bool ReadManifestVersion(const std::string& body, std::string& version);

// A name that stays inside the folder it is joined to: no separators, no
// drive or stream colon, not "." or "..".
bool IsBareFileName(const std::string& name);

// The archive path on the service host for the manifest's "url": a path of
// its own ("/..."), or a URL whose parsed host is the service host itself.
// Empty when neither.
using UrlSplitter = std::function<bool(const std::string& url, std::string& host, std::string& path)>;
std::string ArchivePathForUrl(const std::string& url, const std::string& serviceHost, const UrlSplitter& split);

// The hash text compared as lower case.
std::string AsciiLower(std::string text);

// The installed version: the first line with trailing CR, LF and blanks removed.
std::string InstalledVersionFromText(const std::string& fileStart);

// The record of the installed calibrator, and its reading: false unless it is
// 64 lower-case hexadecimal digits, a blank and a size up to kCalibratorExeMaxBytes.
std::string ExeRecordText(const std::string& sha256Hex, uint64_t size);
bool ReadExeRecord(const std::string& text, std::string& sha256Hex, uint64_t& size);

// An installation unpacks into an empty folder beside the live one, checks it
// there and then swaps the two; the live folder in between is kept under
// another name until the new one is in place.
std::wstring PluginStagingFolder(const std::wstring& live);
std::wstring PluginRetiredFolder(const std::wstring& live);

// ---- The network, injected (the HTTPS client lives elsewhere).
struct TextReply {
    bool ok = false;      // a reply came
    int status = 0;       // its HTTP status
    std::string body;
    std::string detail;   // why no reply came ("connect:12029" ...)
};

enum class DownloadFailure { None, Session, Connect, Request, Transfer, CreateFile, Read, TooLarge, TooSlow, Redirected };
struct DownloadReply {
    DownloadFailure failure = DownloadFailure::None;
    int status = 0;  // the reply's status when it came (only 200 is a download)
};

struct PluginNetSteps {
    std::string serviceHost;
    std::function<TextReply(const std::string& host, const std::string& path)> getText;
    // Streams the reply to file; progress gets 0..1 when the total is known
    // (the reply's length, else expectedSize when not 0).
    std::function<DownloadReply(const std::string& host, const std::string& path, const std::wstring& file,
                                uint64_t expectedSize, const std::function<void(float)>& progress)>
        download;
    UrlSplitter splitUrl;
};

// ---- Files, injected so that the native tests run every path.
struct PluginFileSteps {
    std::function<std::wstring()> archivePath;    // the temporary archive
    std::function<std::wstring()> pluginsFolder;  // the user's plug-in folder, empty when unknown
    std::function<std::string(const std::wstring& file)> sha256Hex;  // lower case; empty on failure
    // Unpacks into a folder that is missing or empty and checks every file there.
    std::function<bool(const std::wstring& archive, const std::wstring& folder)> extract;
    std::function<bool(const std::wstring& folder, const std::string& name)> fileExists;
    std::function<void(const std::wstring& file)> deleteFile;
    std::function<bool(const std::wstring& folder, const std::string& version)> writeVersion;
    // Writes kPluginExeRecordFileName for the calibrator in the folder (true
    // when there is none to record).
    std::function<bool(const std::wstring& folder)> recordExe;
    std::function<std::string()> installedVersion;
    std::function<bool(const std::wstring& folder)> folderExists;
    // The folder with all it holds; true when it is gone (or was never there).
    std::function<bool(const std::wstring& folder)> removeFolder;
    std::function<bool(const std::wstring& from, const std::wstring& to)> renameFolder;
    // A calibrator is running: its folder is not replaced under it.
    std::function<bool()> calibratorRunning;
};

// Puts back a live folder that an installation ended halfway (a quit during
// the swap) had moved aside, and removes what an ended installation left.
// Returns false when a leftover could not be removed.
bool RecoverPluginFolder(const PluginFileSteps& files, const std::wstring& live);

struct PluginState {
    std::atomic<int> install{kInstallIdle};
    std::atomic<int> version{kVersionNotChecked};
    std::atomic<float> progress{0.0f};
    std::mutex mutex;      // guards the error text only
    std::string errorText;
    // Installations that reached Done, so that a launch refused before one of
    // them is no longer held against the new copy.
    std::atomic<int> installsDone{0};
};

void SetPluginError(PluginState& state, const std::string& text);
std::string PluginStatusText(PluginState& state);

// The whole installation; ends in Done or Error with its text.
void RunPluginInstall(const PluginNetSteps& net, const PluginFileSteps& files, PluginState& state);
// The version check; ends in Current, UpdateAvailable or Error.
void RunPluginVersionCheck(const PluginNetSteps& net, const PluginFileSteps& files, PluginState& state);

// The texts of the installation, as the panel shows them.
std::string NoConnectionText(const std::string& detail);
std::string DownloadFailureText(const DownloadReply& reply);
inline constexpr const char* kTextManifestInvalid = "Manifesto do plugin invalido (calib.json)";
inline constexpr const char* kTextManifestNoUrl = "Manifesto sem URL de download";
inline constexpr const char* kTextManifestNoHash = "Manifesto do plugin sem hash SHA-256 (calib.json)";
inline constexpr const char* kTextBadUrl = "URL do plugin invalida";
inline constexpr const char* kTextHashMismatch = "Download corrompido (hash nao confere). Tente de novo.";
inline constexpr const char* kTextNoLocalAppData = "Nao foi possivel achar a pasta LocalAppData";
inline constexpr const char* kTextExtractFailed = "Falha ao extrair o plugin";
inline constexpr const char* kTextExeMissing = "Plugin extraido mas o executavel nao foi encontrado";
inline constexpr const char* kTextCalibratorRunning = "Feche o calibrador antes de instalar o plugin";
