// The application-data folder and UTF-8 / UTF-16 conversion (Windows).
#pragma once

#include <string>

// fileName inside "OstrelDareda" under the user's roaming application data;
// the folder is created when missing.
std::wstring AppDataPath(const std::wstring& fileName);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
