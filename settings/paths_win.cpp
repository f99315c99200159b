#include <windows.h>
#include <shlobj.h>

#include "settings/paths.h"

namespace {
// The roaming application-data folder, or the per-user profile's AppData\Roaming
// from the environment when the shell cannot say. Never the root of a drive.
std::wstring RoamingFolder() {
    std::wstring base;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known) base = known;
    if (known) CoTaskMemFree(known);
    if (base.empty()) {
        wchar_t buf[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, MAX_PATH);
        if (n > 0 && n < MAX_PATH) base = buf;
    }
    if (base.empty()) {
        // Last resort: the temporary folder, which always belongs to the user.
        wchar_t buf[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, buf);
        if (n > 0 && n <= MAX_PATH) base = buf;
        while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    }
    return base;
}
}  // namespace

std::wstring AppDataPath(const std::wstring& fileName) {
    std::wstring folder = RoamingFolder();
    folder += L"\\OstrelDareda";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + fileName;
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n < 1) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n < 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}
