#include "capture/ndi_runtime_path.h"

#include <algorithm>

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

std::wstring Join(std::wstring folder, const std::wstring& fileName) {
    while (!folder.empty() && IsSlash(folder.back())) folder.pop_back();
    return folder + L"\\" + fileName;
}

}  // namespace

bool IsAbsoluteWindowsFolder(const std::wstring& folder) {
    if (folder.size() >= 3 && IsLetter(folder[0]) && folder[1] == L':' && IsSlash(folder[2])) return true;
    return folder.size() >= 3 && IsSlash(folder[0]) && IsSlash(folder[1]) && !IsSlash(folder[2]);
}

std::vector<std::wstring> NdiRuntimeCandidates(const std::wstring& folder, const std::wstring& fileName,
                                               const std::function<std::wstring(const char*)>& variable) {
    std::vector<std::wstring> paths;
    auto add = [&](const std::wstring& dir) {
        if (!IsAbsoluteWindowsFolder(dir)) return;
        const std::wstring path = Join(dir, fileName);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    };
    if (!folder.empty()) {
        add(folder);
        return paths;
    }
    for (const char* name : kNdiRuntimeFolderVariables) add(variable(name));
    return paths;
}
