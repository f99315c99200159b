#include "ui/language.h"

#include <string_view>
#include <unordered_map>

namespace {

// Written only by SetLanguage, on the main thread.
UiLanguage g_language = 0;

const TranslationEntry kRows[] = {
#include "ui/language_rows.inc"
};

const char* const kLanguageNames[kUiLanguageCount] = {
    "English", "Português", "Español", "Français", "Deutsch", "Русский", "Українська",
};

using TranslationTable = std::unordered_map<std::string_view, const TranslationEntry*>;

// Built by the first lookup of the run; the function-local static makes a
// second thread arriving at the same time wait for that one build.
const TranslationTable& BuildTranslationTable() {
    static const TranslationTable table = [] {
        TranslationTable t;
        t.reserve(std::size(kRows));
        for (const TranslationEntry& row : kRows) t.emplace(row.key, &row);
        return t;
    }();
    return table;
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

UiLanguage GetLanguage() { return g_language; }

void SetLanguage(UiLanguage language) {
    if (static_cast<uint32_t>(language) < static_cast<uint32_t>(kUiLanguageCount)) g_language = language;
}

UiLanguage LanguageFromLangId(uint16_t langId) {
    switch (langId & 0x3FF) {
        case 0x07: return 4;
        case 0x0A: return 2;
        case 0x0C: return 3;
        case 0x16: return 1;
        case 0x19: return 5;
        case 0x22: return 6;
        default: return 0;
    }
}

const char* LanguageName(UiLanguage language) {
    if (static_cast<uint32_t>(language) >= static_cast<uint32_t>(kUiLanguageCount)) return "";
    return kLanguageNames[language];
}

std::span<const TranslationEntry> TranslationRows() { return kRows; }

const char* RowText(const TranslationEntry& row, const char* key, UiLanguage language) {
    if (static_cast<uint32_t>(language) >= static_cast<uint32_t>(kUiLanguageCount)) language = 0;
    if (HasText(row.texts[language])) return row.texts[language];
    if (HasText(row.texts[0])) return row.texts[0];
    return key;
}

const char* Tr(const char* key) {
    if (key == nullptr) return "";
    const TranslationTable& table = BuildTranslationTable();
    const auto it = table.find(std::string_view(key));
    if (it == table.end()) return key;
    return RowText(*it->second, key, g_language);
}
