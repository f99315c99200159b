// The user-interface language and the translation table. Panels never hold a
// translated text themselves: they ask Tr for a short ASCII key every frame.
#pragma once

#include <cstdint>
#include <span>

// 0 English, 1 Portuguese, 2 Spanish, 3 French, 4 German, 5 Russian,
// 6 Ukrainian. The same order is the order of the texts in every table row
// and the value stored under "language" in the settings file.
using UiLanguage = int32_t;
inline constexpr int kUiLanguageCount = 7;

// One row of the translation table. Every text is UTF-8 in static storage for
// the whole run; the lookup also copes with a null or empty text.
struct TranslationEntry {
    const char* key;
    const char* texts[kUiLanguageCount];
};

UiLanguage GetLanguage();
// Values outside 0..6 are ignored and the current language stays.
void SetLanguage(UiLanguage language);
// The language for a Windows language identifier (its primary language).
UiLanguage LanguageFromLangId(uint16_t langId);
// From the operating system's user-interface language (Windows only).
UiLanguage DetectUiLanguage();
// The language's own name ("Deutsch"); "" for a value outside 0..6.
const char* LanguageName(UiLanguage language);

// The text of `key` in the current language. Falls back to the English text
// when the language's text is missing or empty, and to the key pointer itself
// for an unknown key or a row without any text. Never null; the result stays
// valid for the whole run. Allocates nothing.
const char* Tr(const char* key);

// The rows as shipped, in the order of the rows file.
std::span<const TranslationEntry> TranslationRows();
// The text a row gives for `language` under Tr's fallbacks (a language outside
// 0..6 counts as English); `key` is what comes back when the row has nothing.
const char* RowText(const TranslationEntry& row, const char* key, UiLanguage language);
