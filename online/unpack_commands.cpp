#include "online/unpack_commands.h"

namespace {

std::wstring WithoutTrailingSlashes(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

// A backslash before the closing quote would escape it for the program's
// argument parser: such backslashes are doubled (a drive's root keeps one).
std::wstring BeforeClosingQuote(const std::wstring& path) {
    std::wstring out = WithoutTrailingSlashes(path);
    size_t n = 0;
    while (n < out.size() && out[out.size() - 1 - n] == L'\\') ++n;
    return out + std::wstring(n, L'\\');
}

bool HasDoubleQuote(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
    return a.find(L'"') != std::wstring::npos || b.find(L'"') != std::wstring::npos ||
           c.find(L'"') != std::wstring::npos;
}

}  // namespace

std::wstring BuildTarCommand(const std::wstring& systemFolder, const std::wstring& archive,
                             const std::wstring& folder) {
    if (HasDoubleQuote(systemFolder, archive, folder)) return {};
    return L"\"" + systemFolder + L"\\tar.exe\" -xf \"" + BeforeClosingQuote(archive) + L"\" -C \"" +
           BeforeClosingQuote(folder) + L"\"";
}

std::wstring EscapePowerShellQuoted(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B) out += c;
    }
    return out;
}

std::wstring BuildPowerShellCommand(const std::wstring& systemFolder, const std::wstring& archive,
                                    const std::wstring& folder) {
    if (HasDoubleQuote(systemFolder, archive, folder)) return {};
    return L"\"" + systemFolder +
           L"\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -ExecutionPolicy Bypass -Command "
           L"\"Expand-Archive -Force -LiteralPath '" +
           EscapePowerShellQuoted(archive) + L"' -DestinationPath '" +
           EscapePowerShellQuoted(WithoutTrailingSlashes(folder)) + L"'\"";
}
