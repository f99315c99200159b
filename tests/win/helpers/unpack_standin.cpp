// Stands in for the system's unpackers in the plug-in tests; what it does
// depends on the name it was copied to.
//  tar.exe: takes -xf <archive> -C <folder>, records "<archive>|<folder>" in
//    tar-args.txt beside itself and unpacks with our own unpacker. When
//    tar-stray.txt lies beside it, it then also writes the file named there
//    (relative to the folder), as a tar reading more than the archive's
//    directory lists would.
//  powershell.exe: records its whole command line in ps-command.txt beside
//    itself and exits 0 without unpacking, as Wine's stub does.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "online/plugin_win.h"
#include "settings/paths.h"

namespace {

void WriteText(const std::wstring& path, const std::wstring& text) {
    const std::string bytes = WideToUtf8(text);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

int main() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);

    if (_wcsicmp(name.c_str(), L"powershell.exe") == 0) {
        WriteText(folder + L"\\ps-command.txt", GetCommandLineW());
        return 0;
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 5 || std::wstring(argv[1]) != L"-xf" || std::wstring(argv[3]) != L"-C") return 2;
    const std::wstring archive = argv[2], destination = argv[4];
    LocalFree(argv);
    // A system folder with no unpackers in it: our own unpacker does the work
    // (into the empty folder it was given), then the record.
    const bool ok = ExtractZip(archive, destination, folder + L"\\none");
    WriteText(folder + L"\\tar-args.txt", archive + L"|" + destination);
    HANDLE f = CreateFileW((folder + L"\\tar-stray.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        char name[260] = {};
        DWORD got = 0;
        ReadFile(f, name, sizeof name - 1, &got, nullptr);
        CloseHandle(f);
        const std::wstring stray = destination + L"\\" + Utf8ToWide(std::string(name, got));
        CreateDirectoryW(stray.substr(0, stray.find_last_of(L'\\')).c_str(), nullptr);
        WriteText(stray, L"not in the archive's directory");
    }
    return ok ? 0 : 1;
}
