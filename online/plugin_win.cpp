// Windows side of the plug-in: known folders, file attributes, BCrypt's
// SHA-256, child processes for the system's unpackers and our own unpacker
// where those are missing (Wine has no tar.exe, and its powershell.exe is a
// stub that exits 0 doing nothing: so every unpacking is verified on disk).
#include <windows.h>
#include <bcrypt.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "online/plugin_win.h"
#include "online/unpack_commands.h"
#include "online/zip_archive.h"
#include "settings/config_file.h"
#include "settings/paths.h"
#include "settings/utf8_text.h"

namespace {

// Each job holds the state it writes: a quit during a download destroys the
// program's statics while the detached worker may still be running.
const std::shared_ptr<PluginState> g_plugin = std::make_shared<PluginState>();
std::mutex g_stepsMutex;  // guards g_steps only
PluginNetSteps g_steps;
std::atomic<bool> g_ownCalibratorRunning{false};
std::mutex g_testFolderMutex;  // guards g_testPluginsFolder only
std::wstring g_testPluginsFolder;

PluginNetSteps CurrentNetSteps() {
    std::lock_guard<std::mutex> lock(g_stepsMutex);
    return g_steps;
}

bool FileExists(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folder and every missing folder above it.
bool CreateFolderTree(const std::wstring& folder) {
    std::wstring prefix;
    for (size_t i = 0; i <= folder.size(); ++i) {
        const bool sep = i == folder.size() || folder[i] == L'\\' || folder[i] == L'/';
        if (sep && !prefix.empty() && prefix.back() != L':' && !FolderExists(prefix))
            CreateDirectoryW(prefix.c_str(), nullptr);
        if (i < folder.size()) prefix += folder[i];
    }
    return FolderExists(folder);
}

// Removes the folder and all it holds. A link or junction inside is removed
// itself, never followed. True when the folder is gone.
bool RemoveTree(const std::wstring& folder) {
    const DWORD a = GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = folder + L"\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(path);
                } else {
                    if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
    }
    return RemoveDirectoryW(folder.c_str()) || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool FolderEmptyOrMissing(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        const std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") empty = false;
    } while (empty && FindNextFileW(h, &fd));
    FindClose(h);
    return empty;
}

// Zip names are UTF-8 when they read as UTF-8; older tools wrote the maker's
// OEM code page, which we read as 437 and tar as this machine's OEM page.
std::wstring DecodedEntryName(const std::string& name, UINT page) {
    if (IsValidUtf8(name)) return Utf8ToWide(name);
    std::wstring wide;
    const int m = MultiByteToWideChar(page, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (m > 0) {
        wide.resize(static_cast<size_t>(m));
        MultiByteToWideChar(page, 0, name.data(), static_cast<int>(name.size()), wide.data(), m);
    }
    return wide;
}

std::wstring EntryPath(const std::wstring& folder, const std::string& name) {
    std::wstring wide = DecodedEntryName(name, 437);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    return folder + L"\\" + wide;
}

// The checks once more on the names that will be opened: as our unpacker and
// as tar decode them (a code page may turn a byte into a device's digit).
bool EntryNameSafeAsOpened(const ZipEntry& e) {
    for (const UINT page : {437u, GetOEMCP()}) {
        ZipEntry decoded = e;
        decoded.name = WideToUtf8(DecodedEntryName(e.name, page));
        if (decoded.name.empty() || !ZipEntryNameSafe(decoded)) return false;
    }
    return ZipEntryNameSafe(e);
}

// The path the file system resolves for an open handle (links and junctions
// followed), falling back to the plain full path.
std::wstring ResolvedPath(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::vector<wchar_t> buf(32768);
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), 32768, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= 32768) n = GetFullPathNameW(path.c_str(), 32768, buf.data(), nullptr);
    if (n == 0 || n >= 32768) return {};
    return std::wstring(buf.data(), n);
}

// The unpacked file holds exactly the entry: its size and its CRC-32.
bool FileMatchesEntry(const std::wstring& path, const ZipEntry& e) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(f, &size) && static_cast<uint64_t>(size.QuadPart) == e.size;
    uint32_t crc = 0;
    std::vector<uint8_t> block(ok ? 1u << 20 : 0);
    while (ok) {
        DWORD n = 0;
        if (!ReadFile(f, block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) ok = false;
        if (!ok || n == 0) break;
        crc = Crc32(block.data(), n, crc);
    }
    CloseHandle(f);
    return ok && crc == e.crc;
}

// Every entry is on disk whole and lies inside the folder.
bool AllEntriesInside(const std::wstring& folder, const std::vector<ZipEntry>& entries) {
    std::wstring root = ResolvedPath(folder);
    if (root.empty()) return false;
    while (!root.empty() && root.back() == L'\\') root.pop_back();
    root += L'\\';
    for (const ZipEntry& e : entries) {
        const std::wstring path = EntryPath(folder, e.name);
        if (e.isFolder ? !FolderExists(path) : !FileExists(path)) return false;
        const std::wstring resolved = ResolvedPath(path);
        if (resolved.size() <= root.size() ||
            CompareStringOrdinal(resolved.c_str(), static_cast<int>(root.size()), root.c_str(),
                                 static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
            return false;
        if (!e.isFolder && !FileMatchesEntry(path, e)) return false;
    }
    return true;
}

std::wstring UpperPath(std::wstring path) {
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// Adds every file and folder below `folder` to `found` (upper case, relative,
// backslash separated). A link or junction is listed, never followed.
void ListTree(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& found) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring rel = relative.empty() ? name : relative + L"\\" + name;
        found.push_back(UpperPath(rel));
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            ListTree(folder + L"\\" + name, rel, found);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// Nothing lies in the folder that the archive's directory does not list,
// itself or as a folder above a listed entry: a system unpacker reads the
// archive its own way and could write more than we checked.
bool NothingUnlisted(const std::wstring& folder, const std::vector<ZipEntry>& entries) {
    std::vector<std::wstring> listed;
    for (const ZipEntry& e : entries) {
        std::wstring rel = UpperPath(EntryPath(folder, e.name).substr(folder.size() + 1));
        for (size_t cut = rel.find(L'\\'); cut != std::wstring::npos; cut = rel.find(L'\\', cut + 1))
            listed.push_back(rel.substr(0, cut));
        listed.push_back(std::move(rel));
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::wstring> found;
    ListTree(folder, {}, found);
    for (const std::wstring& rel : found)
        if (!std::binary_search(listed.begin(), listed.end(), rel)) return false;
    return true;
}

class FolderOutput : public ZipOutput {
public:
    explicit FolderOutput(std::wstring folder) : folder_(std::move(folder)) {}
    ~FolderOutput() override { EndFile(false); }

    bool MakeFolder(const std::string& relative) override { return CreateFolderTree(EntryPath(folder_, relative)); }

    bool BeginFile(const std::string& relative) override {
        EndFile(false);
        current_ = EntryPath(folder_, relative);
        const size_t cut = current_.find_last_of(L'\\');
        if (cut != std::wstring::npos && !CreateFolderTree(current_.substr(0, cut))) return false;
        file_ = CreateFileW(current_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        return file_ != INVALID_HANDLE_VALUE;
    }

    bool Write(const uint8_t* data, size_t n) override {
        DWORD written = 0;
        return file_ != INVALID_HANDLE_VALUE && WriteFile(file_, data, static_cast<DWORD>(n), &written, nullptr) &&
               written == n;
    }

    void EndFile(bool whole) override {
        if (file_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (!whole) DeleteFileW(current_.c_str());
    }

private:
    std::wstring folder_;
    std::wstring current_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

ZipSource SourceOf(HANDLE file) {
    ZipSource source;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return source;
    source.size = static_cast<uint64_t>(size.QuadPart);
    source.read = [file](uint64_t offset, void* buf, size_t n) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
        auto* p = static_cast<uint8_t*>(buf);
        while (n > 0) {
            DWORD got = 0;
            const DWORD want = n > (1u << 20) ? (1u << 20) : static_cast<DWORD>(n);
            if (!ReadFile(file, p, want, &got, nullptr) || got == 0) return false;
            p += got;
            n -= got;
        }
        return true;
    };
    return source;
}

std::wstring SystemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

std::wstring TempFolder() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// A bounded start of a small file (a version or a record).
std::string ReadShortFile(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    char buf[256];
    DWORD got = 0;
    const BOOL ok = ReadFile(f, buf, sizeof buf, &got, nullptr);
    CloseHandle(f);
    return ok ? std::string(buf, got) : std::string();
}

template <typename Fn>
bool StartDetached(Fn fn) {
    try {
        std::thread(fn).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void SetPluginNetSteps(const PluginNetSteps& steps) {
    std::lock_guard<std::mutex> lock(g_stepsMutex);
    g_steps = steps;
}

PluginFileSteps WindowsPluginFileSteps() {
    PluginFileSteps s;
    s.archivePath = [] { return TempFolder() + Utf8ToWide(kPluginArchiveFileName); };
    s.pluginsFolder = [] { return GetPluginsFolder(); };
    s.sha256Hex = [](const std::wstring& file) { return Sha256FileHex(file); };
    s.extract = [](const std::wstring& archive, const std::wstring& folder) { return ExtractZip(archive, folder); };
    s.fileExists = [](const std::wstring& folder, const std::string& name) {
        return FileExists(folder + L"\\" + Utf8ToWide(name));
    };
    s.deleteFile = [](const std::wstring& file) { DeleteFileW(file.c_str()); };
    s.writeVersion = [](const std::wstring& folder, const std::string& version) {
        return WriteWholeFileAt(folder + L"\\" + Utf8ToWide(kPluginVersionFileName), version);
    };
    s.recordExe = [](const std::wstring& folder) {
        return !FileExists(folder + L"\\" + Utf8ToWide(kCalibratorExeName)) || RecordInstalledCalibrator(folder);
    };
    s.installedVersion = [] { return ReadInstalledPluginVersion(); };
    s.folderExists = FolderExists;
    s.removeFolder = RemoveTree;
    s.renameFolder = [](const std::wstring& from, const std::wstring& to) {
        return MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
    };
    s.calibratorRunning = [] {
        return g_ownCalibratorRunning.load() || FindWindowW(kCalibratorWindowClass, nullptr) != nullptr;
    };
    return s;
}

void CheckPluginUpdateThread() { RunPluginVersionCheck(CurrentNetSteps(), WindowsPluginFileSteps(), *g_plugin); }

void InstallCalibratorPluginThread() { RunPluginInstall(CurrentNetSteps(), WindowsPluginFileSteps(), *g_plugin); }

void StartPluginUpdateCheck() {
    const std::shared_ptr<PluginState> state = g_plugin;
    if (state->version.exchange(kVersionChecking) == kVersionChecking) return;
    if (!StartDetached([state] { RunPluginVersionCheck(CurrentNetSteps(), WindowsPluginFileSteps(), *state); }))
        state->version = kVersionError;
}

void StartInstallCalibratorPlugin() {
    const std::shared_ptr<PluginState> job = g_plugin;
    int state = job->install.load();
    do {
        if (state >= kInstallFetchingManifest && state <= kInstallExtracting) return;
    } while (!job->install.compare_exchange_weak(state, kInstallFetchingManifest));
    if (!StartDetached([job] { RunPluginInstall(CurrentNetSteps(), WindowsPluginFileSteps(), *job); }))
        SetPluginError(*job, "Nao foi possivel iniciar a instalacao");
}

int GetPluginInstallState() { return g_plugin->install.load(); }
int GetPluginVersionState() { return g_plugin->version.load(); }
float GetPluginProgress() { return g_plugin->progress.load(); }
std::string GetPluginStatusText() { return PluginStatusText(*g_plugin); }
int GetPluginInstallsDone() { return g_plugin->installsDone.load(); }

bool PluginInstallRunning() {
    const int state = GetPluginInstallState();
    return state >= kInstallFetchingManifest && state <= kInstallExtracting;
}

void NoteCalibratorRunning(bool running) { g_ownCalibratorRunning = running; }

std::wstring GetProgramPluginsFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"\\plugins";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return L"\\plugins";
        path.resize(path.size() * 2);
    }
    const size_t cut = path.find_last_of(L"\\/");
    return (cut == std::wstring::npos ? std::wstring() : path.substr(0, cut)) + L"\\plugins";
}

void SetPluginsFolderForTests(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_testFolderMutex);
    g_testPluginsFolder = folder;
}

std::wstring GetPluginsFolder() {
    {
        std::lock_guard<std::mutex> lock(g_testFolderMutex);
        if (!g_testPluginsFolder.empty()) return g_testPluginsFolder;
    }
    PWSTR known = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known && *known)
        folder = std::wstring(known) + L"\\OstrelDareda\\plugins";
    if (known) CoTaskMemFree(known);
    return folder;
}

std::wstring GetPluginVersionFilePath() {
    const std::wstring folder = GetPluginsFolder();
    return folder.empty() ? std::wstring() : folder + L"\\" + Utf8ToWide(kPluginVersionFileName);
}

std::string ReadInstalledPluginVersion() {
    const std::wstring path = GetPluginVersionFilePath();
    // A version is a short line: a bounded start of the file only.
    return path.empty() ? std::string() : InstalledVersionFromText(ReadShortFile(path));
}

std::wstring FindCalibratorExe() {
    const std::wstring name = Utf8ToWide(kCalibratorExeName);
    const std::wstring own = GetProgramPluginsFolder() + L"\\" + name;
    if (FileExists(own)) return own;
    const std::wstring user = GetPluginsFolder();
    if (user.empty()) return {};
    const std::wstring exe = user + L"\\" + name;
    if (FileExists(exe)) return exe;
    // A quit in the middle of an update's swap left the old copy aside.
    if (!PluginInstallRunning() && FolderExists(PluginRetiredFolder(user))) {
        RecoverPluginFolder(WindowsPluginFileSteps(), user);
        if (FileExists(exe)) return exe;
    }
    return {};
}

namespace {

// SHA-256 of an open file from its start, at most maxBytes (more fails).
std::string Sha256OfHandle(HANDLE file, uint64_t maxBytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> object, digest;
    std::string hex;
    DWORD objectLength = 0, digestLength = 0, got = 0;
    bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                               sizeof objectLength, &got, 0)) &&
              BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&digestLength),
                                               sizeof digestLength, &got, 0));
    if (ok) {
        object.resize(objectLength);
        digest.resize(digestLength);
        ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, object.data(), objectLength, nullptr, 0, 0));
    }
    LARGE_INTEGER start{};
    ok = ok && SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    if (ok) {
        std::vector<UCHAR> block(1048576);
        uint64_t total = 0;
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) {
                ok = false;
                break;
            }
            if (n == 0) break;
            total += n;
            if (total > maxBytes || !BCRYPT_SUCCESS(BCryptHashData(hash, block.data(), n, 0))) {
                ok = false;
                break;
            }
        }
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), digestLength, 0));
    if (ok) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (UCHAR b : digest) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
    }
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    return hex;
}

// The calibrator in `folder`, opened so that nobody can change it while it is
// held, with its size; null when it cannot be opened or is larger than any calibrator.
HANDLE OpenCalibratorFile(const std::wstring& exe, uint64_t& size) {
    HANDLE f = CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(f, &n) || n.QuadPart < 0 || static_cast<uint64_t>(n.QuadPart) > kCalibratorExeMaxBytes) {
        CloseHandle(f);
        return nullptr;
    }
    size = static_cast<uint64_t>(n.QuadPart);
    return f;
}

}  // namespace

bool RecordInstalledCalibrator(const std::wstring& folder) {
    uint64_t size = 0;
    HANDLE f = OpenCalibratorFile(folder + L"\\" + Utf8ToWide(kCalibratorExeName), size);
    if (!f) return false;
    const std::string hex = Sha256OfHandle(f, size);
    CloseHandle(f);
    return hex.size() == 64 &&
           WriteWholeFileAt(folder + L"\\" + Utf8ToWide(kPluginExeRecordFileName), ExeRecordText(hex, size));
}

HANDLE OpenInstalledCalibrator(const std::wstring& exe) {
    const size_t cut = exe.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return nullptr;
    std::string recorded;
    uint64_t recordedSize = 0;
    if (!ReadExeRecord(ReadShortFile(exe.substr(0, cut) + L"\\" + Utf8ToWide(kPluginExeRecordFileName)), recorded,
                       recordedSize))
        return nullptr;
    uint64_t size = 0;
    HANDLE f = OpenCalibratorFile(exe, size);
    if (!f) return nullptr;
    // The size first: a file of another size is not read at all.
    if (size != recordedSize || Sha256OfHandle(f, recordedSize) != recorded) {
        CloseHandle(f);
        return nullptr;
    }
    return f;
}

bool RecordCalibratorIfUnrecorded(const std::wstring& exe) {
    const size_t cut = exe.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return false;
    const std::wstring folder = exe.substr(0, cut);
    const std::wstring record = folder + L"\\" + Utf8ToWide(kPluginExeRecordFileName);
    if (GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    return FileExists(exe) && RecordInstalledCalibrator(folder);
}

std::string Sha256FileHex(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    const std::string hex = Sha256OfHandle(file, UINT64_MAX);
    CloseHandle(file);
    return hex;
}

bool RunProcessAndWait(const std::wstring& commandLine) {
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    DWORD code = 1;
    const bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
    const bool ok = ended && GetExitCodeProcess(pi.hProcess, &code) && code == 0;
    // Still unpacking after its time: it must not write on beside the next unpacker.
    if (!ended) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok;
}

bool ExtractZip(const std::wstring& archive, const std::wstring& folder, const std::wstring& systemFolder) {
    HANDLE file = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const ZipSource source = SourceOf(file);
    std::vector<ZipEntry> entries;
    // Nothing is written before every name is known to stay inside the folder,
    // and only into a folder of its own: what was there could pass for unpacked.
    bool ok = ListZipEntries(source, entries) && FolderEmptyOrMissing(folder);
    for (const ZipEntry& e : entries) ok = ok && EntryNameSafeAsOpened(e);
    ok = ok && CreateFolderTree(folder);
    ULARGE_INTEGER freeBytes{};
    ok = ok && GetDiskFreeSpaceExW(folder.c_str(), &freeBytes, nullptr, nullptr) &&
         UnpackFits(ZipUnpackedTotal(entries), freeBytes.QuadPart);
    if (!ok) {
        CloseHandle(file);
        return false;
    }
    // After a failed attempt the folder is emptied for the next one.
    auto fresh = [&folder] { return RemoveTree(folder) && CreateFolderTree(folder); };
    const std::wstring system = systemFolder.empty() ? SystemFolder() : systemFolder;
    bool done = false;
    // An unpacker that wrote more than the archive lists refuses the whole
    // archive: what else it holds was never checked.
    bool stray = false;
    auto unpackedWhole = [&] {
        stray = stray || !NothingUnlisted(folder, entries);
        return !stray && AllEntriesInside(folder, entries);
    };
    const std::wstring tar = BuildTarCommand(system, archive, folder);
    if (!tar.empty() && FileExists(system + L"\\tar.exe")) {
        done = RunProcessAndWait(tar) && unpackedWhole();
        if (!done && (!fresh() || stray)) {
            CloseHandle(file);
            return false;
        }
    }
    const std::wstring ps = BuildPowerShellCommand(system, archive, folder);
    if (!done && !ps.empty() && FileExists(system + L"\\WindowsPowerShell\\v1.0\\powershell.exe")) {
        done = RunProcessAndWait(ps) && unpackedWhole();
        if (!done && (!fresh() || stray)) {
            CloseHandle(file);
            return false;
        }
    }
    if (!done) {
        FolderOutput output(folder);
        done = UnpackZip(source, entries, output) && unpackedWhole();
    }
    CloseHandle(file);
    return done;
}
