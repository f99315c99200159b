#include "ui/language.h"

namespace {
UiLanguage g_language = 0;
}

UiLanguage GetLanguage() { return g_language; }

void SetLanguage(UiLanguage language) {
    if (static_cast<uint32_t>(language) <= 6u) g_language = language;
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
