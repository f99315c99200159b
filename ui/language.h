// The current user-interface language (0 English, 1 Portuguese, 2 Spanish,
// 3 French, 4 German, 5 Russian, 6 Ukrainian).
#pragma once

#include <cstdint>

using UiLanguage = int32_t;

UiLanguage GetLanguage();
// Values outside 0..6 are ignored.
void SetLanguage(UiLanguage language);
// The language for a Windows language identifier (its primary language).
UiLanguage LanguageFromLangId(uint16_t langId);
// From the operating system's user-interface language (Windows only).
UiLanguage DetectUiLanguage();
