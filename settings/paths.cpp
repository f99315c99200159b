#include "settings/paths.h"

#include <cwchar>

AppDataBase ChooseAppDataBase(const std::wstring& known, const std::wstring& environment,
                              const std::wstring& tempFolder) {
    AppDataBase base;
    base.folder = !known.empty() ? known : environment;
    if (base.folder.empty()) {
        base.folder = tempFolder;
        base.fromTemp = !base.folder.empty();
    }
    while (!base.folder.empty() && (base.folder.back() == L'\\' || base.folder.back() == L'/')) base.folder.pop_back();
    return base;
}

std::wstring DatedFileName(const std::wstring& stem, const FileDate& when, int copy, const std::wstring& extension) {
    wchar_t date[48];
    std::swprintf(date, 48, L"-%04d%02d%02d-%02d%02d%02d", when.year % 10000, when.month % 100, when.day % 100,
                  when.hour % 100, when.minute % 100, when.second % 100);
    std::wstring name = stem + date;
    if (copy > 1) name += L"-" + std::to_wstring(copy);
    return name + extension;
}
