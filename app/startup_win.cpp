#include <string>

#include "app/shell_win.h"
#include "settings/log.h"

namespace {
constexpr wchar_t kInstallKey[] = L"Software\\OstrelCompany\\OstrelDareda";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"OstrelDareda";

void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The version through ntdll's RtlGetVersion; false when it cannot be read.
bool ReadWindowsVersion(DWORD& major, DWORD& build) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!fn) return false;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (fn(&info) != 0) return false;
    major = info.dwMajorVersion;
    build = info.dwBuildNumber;
    return true;
}
}  // namespace

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

void WriteInstallRecord(const std::wstring& modulePath) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kInstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::wstring folder = FolderOf(modulePath);
    SetString(key, L"InstallPath", modulePath);
    SetString(key, L"InstallDir", folder.empty() ? modulePath : folder);
    SetString(key, L"Version", kVersionText);
    RegCloseKey(key);
}

bool IsStartWithWindowsEnabled() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    const bool present = RegQueryValueExW(key, kRunValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

void SetStartWithWindows(bool on) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (on)
        SetString(key, kRunValue, L"\"" + ModulePath() + L"\"");
    else
        RegDeleteValueW(key, kRunValue);
    RegCloseKey(key);
}

bool IsWindows10Build19041OrLater() {
    DWORD major = 0, build = 0;
    if (!ReadWindowsVersion(major, build)) return true;
    return major > 10 || (major == 10 && build >= 19041);
}

void WarnOldWindows() {
    DWORD major = 0, build = 0;
    if (!ReadWindowsVersion(major, build)) return;
    if (major >= 10 && (major > 10 || build >= 19041)) return;
    Log("WARNING", "Windows antigo (build " + std::to_string(build) +
                       "): recurso de ocultar a projecao da captura pode nao funcionar.");
    MessageBoxW(nullptr,
                L"Seu Windows e mais antigo que a versao recomendada (Windows 10 2004 / build 19041).\n"
                L"O Ostrel Dareda pode funcionar, mas o recurso de ocultar a projecao da captura\n"
                L"pode nao funcionar corretamente. Recomendamos atualizar o Windows.",
                L"Ostrel Dareda - Compatibilidade", MB_ICONWARNING);
}
