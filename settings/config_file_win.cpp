#include <windows.h>

#include <cstdio>
#include <string>

#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings_text.h"

uint64_t lastConfigStamp = 0;

namespace {

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadWholeFile(const std::wstring& path, std::string& out) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(f);
    return true;
}

std::string Hex(DWORD code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(code));
    return buf;
}

// Keeps a copy of a file that did not load, so that the next save cannot
// silently replace the operator's settings.
void SetAsideUnreadableFile(const std::wstring& path) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    wchar_t name[64];
    swprintf(name, 64, L"config.invalido-%04u%02u%02u-%02u%02u%02u.json", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    const std::wstring aside = AppDataPath(name);
    if (CopyFileW(path.c_str(), aside.c_str(), TRUE))
        Log("WARN", "config.json ilegivel guardado como " + WideToUtf8(name));
    else
        Log("WARN", "Nao foi possivel guardar a copia de config.json ilegivel (" + Hex(GetLastError()) + ")");
}

}  // namespace

void LoadSettings() {
    const std::wstring path = AppDataPath(L"config.json");
    if (!FileExists(path) && FileExists(L"config.json")) CopyFileW(L"config.json", path.c_str(), TRUE);
    std::string text;
    if (!ReadWholeFile(path, text)) return;
    if (ApplySettingsText(text) == SettingsLoadOutcome::Failed) SetAsideUnreadableFile(path);
    lastConfigStamp = ConfigFileStamp();
}

void SaveSettings() {
    std::string text;
    if (!BuildSettingsText(text)) {
        Log("ERROR", "SaveSettings: falha ao serializar a configuracao (dados invalidos)");
        lastConfigStamp = ConfigFileStamp();
        return;
    }
    // Written beside the file and moved over it, so that a crash or a full
    // disk never leaves a half-written config.json.
    const std::wstring path = AppDataPath(L"config.json");
    const std::wstring temp = path + L".tmp";
    HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        Log("ERROR", "SaveSettings: nao foi possivel criar config.json.tmp (" + Hex(GetLastError()) + ")");
        return;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const bool ok = wrote && written == text.size() && FlushFileBuffers(f);
    const DWORD writeError = ok ? 0 : GetLastError();
    CloseHandle(f);
    if (!ok) {
        DeleteFileW(temp.c_str());
        Log("ERROR", "SaveSettings: falha ao gravar config.json (" + Hex(writeError) + ")");
        return;
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        DeleteFileW(temp.c_str());
        Log("ERROR", "SaveSettings: falha ao substituir config.json (" + Hex(err) + ")");
        return;
    }
    lastConfigStamp = ConfigFileStamp();
}

bool ReadConfigFileText(std::string& text) { return ReadWholeFile(AppDataPath(L"config.json"), text); }

uint64_t ConfigFileStamp() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(AppDataPath(L"config.json").c_str(), GetFileExInfoStandard, &data)) return 0;
    const uint64_t ft = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
    return ConfigStampFromAttributes(ft, data.nFileSizeLow);
}
