#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "ui/language.h"

namespace {

using Texts = std::array<const char*, kUiLanguageCount>;

// Restores English after each test, so that no test leaks its language into
// the next (the current language is process-wide).
class UiLanguageTest : public ::testing::Test {
protected:
    void TearDown() override { SetLanguage(0); }
};

TEST_F(UiLanguageTest, EveryRowHasSevenTextsAndItsOwnKey) {
    const auto rows = TranslationRows();
    EXPECT_EQ(rows.size(), 121u);
    std::set<std::string_view> keys;
    for (const TranslationEntry& row : rows) {
        ASSERT_NE(row.key, nullptr);
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
        for (int lang = 0; lang < kUiLanguageCount; ++lang) {
            ASSERT_NE(row.texts[lang], nullptr) << row.key << " language " << lang;
            EXPECT_GT(std::strlen(row.texts[lang]), 0u) << row.key << " language " << lang;
        }
    }
}

// The code points of a UTF-8 text; an empty result for a malformed one.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) return {};
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return {};
            c = (c << 6) | (t & 0x3F);
        }
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

// The panel font is loaded over Latin-1 and Cyrillic, with general
// punctuation and symbols merged in from the emoji font where it exists; a
// character outside those shows as a box. A help text's line break is no glyph.
TEST_F(UiLanguageTest, EveryTextIsUtf8ThePanelFontCovers) {
    for (const TranslationEntry& row : TranslationRows()) {
        for (int lang = 0; lang < kUiLanguageCount; ++lang) {
            const std::u32string text = DecodeUtf8(row.texts[lang]);
            ASSERT_FALSE(text.empty()) << row.key << " language " << lang << ": not UTF-8";
            for (const char32_t c : text) {
                const bool shown = c == '\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) ||
                                   (c >= 0x400 && c <= 0x4FF) || (c >= 0x2000 && c <= 0x32FF);
                EXPECT_TRUE(shown) << row.key << " language " << lang << ": U+" << std::hex
                                   << static_cast<uint32_t>(c);
            }
        }
    }
}

// Every row is found through the table in every language, so no key is
// shadowed or lost when the table is built.
TEST_F(UiLanguageTest, TrFindsEveryRowInEveryLanguage) {
    for (int lang = 0; lang < kUiLanguageCount; ++lang) {
        SetLanguage(lang);
        for (const TranslationEntry& row : TranslationRows()) {
            const std::string key = row.key;  // a copy: the lookup goes by text, not by pointer
            EXPECT_EQ(Tr(key.c_str()), row.texts[lang]) << row.key << " language " << lang;
        }
    }
}

// The two calibration rows that are format strings take exactly one number.
TEST_F(UiLanguageTest, FormatRowsHoldOneNumberInEveryLanguage) {
    for (const char* key : {"cal_proj_n", "cal_proj_done"}) {
        for (int lang = 0; lang < kUiLanguageCount; ++lang) {
            SetLanguage(lang);
            const std::string text = Tr(key);
            const size_t at = text.find('%');
            ASSERT_NE(at, std::string::npos) << key << " language " << lang;
            EXPECT_EQ(text.compare(at, 2, "%d"), 0) << key << " language " << lang;
            EXPECT_EQ(text.find('%', at + 1), std::string::npos) << key << " language " << lang;
        }
    }
}

TEST_F(UiLanguageTest, GivenTextsStandExactly) {
    struct Case {
        const char* key;
        Texts texts;
    };
    const Case cases[] = {
        {"channel", {"Channel", "Canal", "Canal", "Canal", "Kanal", "Канал", "Канал"}},
        {"tab_blending", {"Blending", "Blending", "Blending", "Blending", "Blending", "Blending", "Blending"}},
        {"language", {"Language", "Idioma", "Idioma", "Langue", "Sprache", "Язык", "Мова"}},
        {"sc_fine",
         {"Arrows       : Fine adjust", "Setas        : Ajuste fino", "Flechas      : Ajuste fino",
          "Flèches      : Ajustement fin", "Pfeile       : Feinjustierung", "Стрелки      : Точная настройка",
          "Стрілки      : Точне налаштування"}},
        {"affects_realtime",
         {"  Affects the projector in real time.", "  Afeta o projetor em tempo real.",
          "  Afecta al proyector en tiempo real.", "  Affecte le projecteur en temps réel.",
          "  Wirkt sich in Echtzeit auf den Projektor aus.", "  Влияет на проектор в реальном времени.",
          "  Впливає на проектор у реальному часі."}},
    };
    for (const Case& c : cases) {
        for (int lang = 0; lang < kUiLanguageCount; ++lang) {
            SetLanguage(lang);
            EXPECT_STREQ(Tr(c.key), c.texts[lang]) << c.key << " language " << lang;
        }
    }

    const char* const oldWindows[] = {
        "On this Windows version the projection is NOT hidden from capture: Input and Output cannot be the SAME "
        "screen.",
        "Nesta versao do Windows a projecao NAO e ocultada da captura: Entrada e Saida nao podem ser a MESMA tela.",
        "En esta version de Windows la proyeccion NO se oculta de la captura: Entrada y Salida no pueden ser la "
        "MISMA pantalla.",
        "Sur cette version de Windows la projection n'est PAS masquee de la capture : Entree et Sortie ne peuvent "
        "pas etre le MEME ecran.",
        "In dieser Windows-Version wird die Projektion NICHT von der Aufnahme ausgeblendet: Eingang und Ausgang "
        "durfen nicht derselbe Bildschirm sein.",
    };
    for (int lang = 0; lang < 5; ++lang) {
        SetLanguage(lang);
        EXPECT_STREQ(Tr("cap_eq_out_old_win"), oldWindows[lang]) << "language " << lang;
    }
    for (int lang = 5; lang < kUiLanguageCount; ++lang) {
        SetLanguage(lang);
        EXPECT_STRNE(Tr("cap_eq_out_old_win"), oldWindows[0]) << "language " << lang;
    }
}

TEST_F(UiLanguageTest, UnknownKeyComesBackAsTheSamePointer) {
    for (const char* key : {"no_such_key", "", "Channel", "channel "}) {
        SetLanguage(5);
        EXPECT_EQ(Tr(key), key) << '"' << key << '"';
    }
}

TEST_F(UiLanguageTest, MissingTextsFallBackToEnglishThenTheKey) {
    const char* key = "probe";
    const TranslationEntry noUkrainian{key, {"English", "pt", "es", "fr", "de", "ru", ""}};
    const TranslationEntry nullGerman{key, {"English", "pt", "es", "fr", nullptr, "ru", "uk"}};
    const TranslationEntry onlyGerman{key, {"", nullptr, "", "", "de", nullptr, ""}};
    struct Case {
        const TranslationEntry* row;
        UiLanguage language;
        const char* want;
    };
    const Case cases[] = {
        {&noUkrainian, 6, "English"}, {&noUkrainian, 1, "pt"},  {&nullGerman, 4, "English"},
        {&onlyGerman, 4, "de"},       {&onlyGerman, 6, key},    {&onlyGerman, 0, key},
        {&noUkrainian, 7, "English"}, {&noUkrainian, -1, "English"},
    };
    for (const Case& c : cases) {
        const char* got = RowText(*c.row, key, c.language);
        if (c.want == key) {
            EXPECT_EQ(got, key) << "language " << c.language;
        } else {
            EXPECT_STREQ(got, c.want) << "language " << c.language;
        }
    }
}

TEST_F(UiLanguageTest, DetectsThePrimaryLanguage) {
    struct Case {
        uint16_t langId;
        UiLanguage language;
    };
    const Case cases[] = {
        {0x0416, 1},  // Portuguese (Brazil)
        {0x0816, 1},  // Portuguese (Portugal)
        {0x0809, 0},  // English (United Kingdom)
        {0x0410, 0},  // Italian: no translation, English
        {0x0C07, 4},  // German (Austria)
        {0x0419, 5},  // Russian
        {0x0422, 6},  // Ukrainian
        {0x0C0A, 2},  // Spanish (modern sort)
        {0x080C, 3},  // French (Belgium)
        {0x0000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageFromLangId(c.langId), c.language) << std::hex << c.langId;
}

TEST_F(UiLanguageTest, SetLanguageKeepsTheCurrentOneForValuesOutOfRange) {
    SetLanguage(6);
    EXPECT_EQ(GetLanguage(), 6);
    for (UiLanguage bad : {7, -1, 1000, INT32_MIN}) {
        SetLanguage(bad);
        EXPECT_EQ(GetLanguage(), 6) << bad;
    }
    SetLanguage(0);
    EXPECT_EQ(GetLanguage(), 0);
}

TEST_F(UiLanguageTest, NamesInValueOrder) {
    const Texts names = {"English", "Português", "Español", "Français", "Deutsch", "Русский", "Українська"};
    for (int lang = 0; lang < kUiLanguageCount; ++lang) EXPECT_STREQ(LanguageName(lang), names[lang]);
    EXPECT_STREQ(LanguageName(7), "");
    EXPECT_STREQ(LanguageName(-1), "");
}

}  // namespace
