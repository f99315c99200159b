#include "ui/file_dialog_win.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>

#include <vector>

#include "app/shell_win.h"
#include "settings/config_file.h"
#include "settings/paths.h"

namespace {

constexpr DWORD kHookWaitMs = 60000;

std::wstring HookFile() {
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

// The test hook's answer in place of the operator's.
bool AnswerFromHook(const std::wstring& hook, const FileDialogRequest& request, std::wstring& path) {
    const std::wstring open = hook + L".open";
    const std::string announced = std::string(request.save ? "save" : "open") + "\n" + WideToUtf8(request.fileName);
    if (!WriteWholeFileAt(open, announced)) return false;
    std::string answer;
    bool answered = false;
    for (DWORD waited = 0; waited < kHookWaitMs && !answered; waited += 50) {
        Sleep(50);
        // The test writes the answer under another name and renames it, so a
        // file that exists is complete.
        answered = GetFileAttributesW(hook.c_str()) != INVALID_FILE_ATTRIBUTES && ReadWholeFileAt(hook, answer);
    }
    DeleteFileW(hook.c_str());
    DeleteFileW(open.c_str());
    if (!answered) return false;
    const size_t end = answer.find_first_of("\r\n");
    if (end != std::string::npos) answer.resize(end);
    path = Utf8ToWide(answer);
    return !path.empty();
}

bool ShowWindowsDialog(const FileDialogRequest& request, std::wstring& path) {
    const std::wstring hook = HookFile();
    if (!hook.empty()) return AnswerFromHook(hook, request, path);

    // The explorer-style dialog hosts shell objects on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring filter;
    for (const auto& [description, pattern] : request.filters) {
        filter += description;
        filter += L'\0';
        filter += pattern;
        filter += L'\0';
    }
    filter += L'\0';
    std::vector<wchar_t> name(MAX_PATH, L'\0');
    request.fileName.copy(name.data(), MAX_PATH - 1);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // Owned by the control window, which stays disabled while the dialog is
    // open: the panel cannot start a second one, and its frames still run.
    ofn.hwndOwner = mainWindow;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
    ofn.Flags = request.flags;
    const BOOL chosen = request.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (SUCCEEDED(com)) CoUninitialize();
    if (!chosen) return false;
    path = name.data();
    return !path.empty();
}

FileDialogRunner& Runner() {
    static FileDialogRunner runner(ShowWindowsDialog);
    return runner;
}

}  // namespace

bool StartFileDialog(const FileDialogRequest& request, std::function<void(const std::wstring& path)> onChosen,
                     FileDialogWork work) {
    return Runner().Start(request, std::move(onChosen), std::move(work));
}

void PollFileDialogs() { Runner().Poll(); }
