#include <windows.h>

#include <cstdio>
#include <string>

#include "settings/config_file.h"
#include "settings/config_health.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings_text.h"

uint64_t lastConfigStamp = 0;

bool SetFileAside(const std::wstring& from, const std::wstring& stem, bool move, std::wstring& name, DWORD& error,
                  const std::wstring& extension) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    const FileDate when{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    error = 0;
    for (int copy = 1; copy <= 50; ++copy) {
        name = DatedFileName(stem, when, copy, extension);
        const std::wstring to = AppDataPath(name);
        const BOOL done = move ? MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)
                               : CopyFileW(from.c_str(), to.c_str(), TRUE);
        if (done) return true;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

namespace {

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A read that stops part-way fails: the text would be cut short.
bool ReadWholeFile(const std::wstring& path, std::string& out, DWORD& error) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    out.clear();
    char buf[65536];
    DWORD got = 0;
    bool whole = true;
    for (;;) {
        if (!ReadFile(f, buf, sizeof buf, &got, nullptr)) {
            error = GetLastError();
            whole = false;
            break;
        }
        if (got == 0) break;
        out.append(buf, got);
    }
    CloseHandle(f);
    if (!whole) out.clear();
    return whole;
}

bool ReadWholeFile(const std::wstring& path, std::string& out) {
    DWORD error = 0;
    return ReadWholeFile(path, out, error);
}

std::string Hex(DWORD code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(code));
    return buf;
}

}  // namespace

std::string SetBrokenConfigAside() {
    std::wstring name;
    DWORD error = 0;
    if (SetFileAside(AppDataPath(L"config.json"), L"config.invalido", false, name, error)) {
        Log("WARN", "config.json ilegivel guardado como " + WideToUtf8(name));
        return WideToUtf8(name);
    }
    Log("WARN", "Nao foi possivel guardar a copia de config.json ilegivel (" + Hex(error) + ")");
    return {};
}

void LoadSettings() {
    const std::wstring path = AppDataPath(L"config.json");
    if (!FileExists(path) && FileExists(L"config.json")) CopyFileW(L"config.json", path.c_str(), TRUE);
    std::string text;
    DWORD error = 0;
    if (!ReadWholeFile(path, text, error)) {
        // Held by another program (a sync tool, a scanner) or refused: the
        // operator's settings are in there, so nothing may be saved over it.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            NoteConfigRead(ConfigReadResult::Absent, GetTickCount64());
            return;
        }
        NoteConfigRead(ConfigReadResult::Failed, GetTickCount64());
        lastConfigStamp = ConfigFileStamp();
        Log("WARN", "config.json existe mas nao pode ser lido (" + Hex(error) +
                        ") - nada sera gravado por cima; nova tentativa a cada 2 s");
        return;
    }
    NoteConfigRead(ConfigReadResult::Whole, GetTickCount64());
    if (ApplySettingsText(text) == SettingsLoadOutcome::Failed) SetBrokenConfigAside();
    lastConfigStamp = ConfigFileStamp();
    if (!BuildSettingsText(g_configHealth.textInFile)) g_configHealth.textInFile.clear();
}

namespace {

// A reader that opened config.json without delete sharing (as C runtime
// streams do; the calibration program reads this very file) makes the
// replace fail with ERROR_ACCESS_DENIED until it closes the file.
constexpr int kReplaceAttempts = 6;
constexpr DWORD kReplacePauseMs = 20;

bool ReplaceWithRetries(const std::wstring& temp, const std::wstring& path, DWORD& error) {
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (attempt > 0) Sleep(kReplacePauseMs);
        if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        error = GetLastError();
    }
    return false;
}

// The whole text over the old bytes, then the file cut to its length: a reader
// in between sees either the old file or the new text followed by old bytes,
// which the loader ignores after the first complete value.
bool WriteInPlace(const std::wstring& path, const std::string& text, DWORD& error) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && SetEndOfFile(f) && FlushFileBuffers(f);
    error = ok ? 0 : GetLastError();
    CloseHandle(f);
    return ok;
}

}  // namespace

bool WriteFileAtomicallyNoted(const std::wstring& path, const std::string& text, const std::string& label,
                              std::vector<LogNote>& notes) {
    const std::wstring temp = path + L".tmp";
    HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        notes.push_back(
            {"ERROR", "SaveSettings: nao foi possivel criar " + label + ".tmp (" + Hex(GetLastError()) + ")"});
        return false;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const bool ok = wrote && written == text.size() && FlushFileBuffers(f);
    const DWORD writeError = ok ? 0 : GetLastError();
    CloseHandle(f);
    if (!ok) {
        DeleteFileW(temp.c_str());
        notes.push_back({"ERROR", "SaveSettings: falha ao gravar " + label + " (" + Hex(writeError) + ")"});
        return false;
    }
    DWORD replaceError = 0;
    if (ReplaceWithRetries(temp, path, replaceError)) return true;
    // Still held: overwrite the file itself. The complete temporary file stays
    // until that has worked, so that the text is never only half on disk.
    DWORD inPlaceError = 0;
    if (WriteInPlace(path, text, inPlaceError)) {
        DeleteFileW(temp.c_str());
        notes.push_back({"WARNING", "SaveSettings: " + label + " em uso por outro programa (" + Hex(replaceError) +
                                        "); gravado no proprio arquivo"});
        return true;
    }
    notes.push_back({"ERROR", "SaveSettings: falha ao substituir " + label + " (" + Hex(replaceError) + ", " +
                                  Hex(inPlaceError) + "); a configuracao ficou em " + label + ".tmp"});
    return false;
}

bool WriteFileAtomically(const std::wstring& path, const std::string& text, const std::string& label) {
    std::vector<LogNote> notes;
    const bool written = WriteFileAtomicallyNoted(path, text, label, notes);
    for (const LogNote& n : notes) Log(n.level, n.message);
    return written;
}

bool WriteConfigFileText(const std::string& text) {
    const bool written = WriteFileAtomically(AppDataPath(L"config.json"), text, "config.json");
    lastConfigStamp = ConfigFileStamp();
    // The file holds the text asked for: whatever could not be read is gone.
    if (written) NoteConfigRead(ConfigReadResult::Whole, GetTickCount64());
    return written;
}

void SaveSettings() {
    // Not even the stamp: the calibration program's file, or the operator's
    // that could not be read yet, is still to be read.
    if (DecideConfigSave() != ConfigSaveVerdict::Write) return;
    std::string text;
    bool written = false;
    if (BuildSettingsText(text)) {
        written = WriteFileAtomically(AppDataPath(L"config.json"), text, "config.json");
        if (written) g_configHealth.textInFile = std::move(text);
    } else
        Log("ERROR", "SaveSettings: falha ao serializar a configuracao (dados invalidos)");
    NoteConfigSaveResult(written);
    // Also after a failed write: the watch takes the file as it now is for ours.
    lastConfigStamp = ConfigFileStamp();
}

void SaveUnsavedSettings() {
    std::string text;
    if (BuildSettingsText(text) && text == g_configHealth.textInFile) return;
    SaveSettings();
}

bool ReadConfigFileText(std::string& text) { return ReadWholeFile(AppDataPath(L"config.json"), text); }

bool ReadWholeFileAt(const std::wstring& path, std::string& text) { return ReadWholeFile(path, text); }

bool WriteWholeFileAt(const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == bytes.size();
}

uint64_t ConfigFileStamp() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(AppDataPath(L"config.json").c_str(), GetFileExInfoStandard, &data)) return 0;
    const uint64_t ft = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
    return ConfigStampFromAttributes(ft, data.nFileSizeLow);
}
