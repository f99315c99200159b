#include <windows.h>

#include "ui/language.h"

UiLanguage DetectUiLanguage() { return LanguageFromLangId(GetUserDefaultUILanguage()); }
