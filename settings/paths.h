// The application-data folder and UTF-8 / UTF-16 conversion (Windows).
#pragma once

#include <string>

// fileName inside "OstrelDareda" under the user's roaming application data;
// the folder is created when missing.
std::wstring AppDataPath(const std::wstring& fileName);
// The folder AppDataPath puts its files in; not created here.
std::wstring AppDataFolder();
// Tests keep away from the user's own settings and log: a folder here takes
// the place of "OstrelDareda" under the roaming folder for every AppDataPath
// (and so the log); empty gives the real folder back.
void SetAppDataFolderForTests(const std::wstring& folder);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The base folder of AppDataPath: the shell's roaming folder, else %APPDATA%,
// else, as a last resort, the temporary folder (which clean-up tools empty):
// never the root of a drive. Trailing separators are dropped. Portable.
struct AppDataBase {
    std::wstring folder;
    bool fromTemp = false;
};
AppDataBase ChooseAppDataBase(const std::wstring& known, const std::wstring& environment,
                              const std::wstring& tempFolder);

// A dated name for a copy set aside in the application-data folder:
// stem-YYYYMMDD-HHMMSS.json, and -2, -3 ... before ".json" for further copies
// made in the same second (copy 1 has no number); `extension` in place of
// ".json" for copies of another kind. Portable.
struct FileDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::wstring DatedFileName(const std::wstring& stem, const FileDate& when, int copy,
                           const std::wstring& extension = L".json");
