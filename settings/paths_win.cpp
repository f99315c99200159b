#include <windows.h>
#include <shlobj.h>

#include <mutex>

#include "settings/log.h"
#include "settings/paths.h"

namespace {
std::mutex g_testFolderMutex;
std::wstring g_testFolder;

std::wstring KnownRoamingFolder() {
    std::wstring base;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known) base = known;
    if (known) CoTaskMemFree(known);
    return base;
}

std::wstring EnvironmentAppData() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

std::wstring TempFolder() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

std::wstring RoamingFolder() {
    const AppDataBase base = ChooseAppDataBase(KnownRoamingFolder(), EnvironmentAppData(), TempFolder());
    static bool warned = false;
    if (base.fromTemp && !warned) {
        // Set first: the log line itself asks for this folder again.
        warned = true;
        Log("WARNING", "Pasta AppData indisponivel: configuracao e log na pasta temporaria " + WideToUtf8(base.folder) +
                           " (pode ser apagada por limpeza do sistema)");
    }
    return base.folder;
}
}  // namespace

std::wstring AppDataFolder() {
    {
        std::lock_guard<std::mutex> lock(g_testFolderMutex);
        if (!g_testFolder.empty()) return g_testFolder;
    }
    return RoamingFolder() + L"\\OstrelDareda";
}

void SetAppDataFolderForTests(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_testFolderMutex);
    g_testFolder = folder;
}

std::wstring AppDataPath(const std::wstring& fileName) {
    const std::wstring folder = AppDataFolder();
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
