// The command lines of the system's own unpackers (tar, then PowerShell's
// Expand-Archive). Built here so that the quoting is tested on its own.
#pragma once

#include <string>

// "<system>\tar.exe" -xf "<archive>" -C "<folder>". Empty when a path holds a
// double quote, which no Windows path can, so nothing can end the quoting early.
std::wstring BuildTarCommand(const std::wstring& systemFolder, const std::wstring& archive,
                             const std::wstring& folder);

// "<system>\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -ExecutionPolicy Bypass
// -Command "Expand-Archive -Force -LiteralPath '<archive>' -DestinationPath '<folder>'",
// every single quote inside the paths doubled. Empty when a path holds a double quote.
std::wstring BuildPowerShellCommand(const std::wstring& systemFolder, const std::wstring& archive,
                                    const std::wstring& folder);

// The text as a PowerShell single-quoted literal's inside: PowerShell takes the
// typographic single quotes (U+2018 to U+201B) for apostrophes as well.
std::wstring EscapePowerShellQuoted(const std::wstring& text);
