// The panel font found in the Windows fonts folder shows every translated
// text: no accent or Cyrillic letter falls back to the library's box.
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "render_test_support.h"
#include "settings/paths.h"
#include "ui/language.h"

namespace {

class PanelFont : public ::testing::Test {
protected:
    void SetUp() override { rt::CaptureLog(); }
    void TearDown() override {
        SetLanguage(0);
        setup.Stop();
    }
    rt::RenderSetup setup;
};

bool InTextRanges(wchar_t c) { return (c >= 0x20 && c <= 0xFF) || (c >= 0x400 && c <= 0x4FF); }

}  // namespace

TEST_F(PanelFont, CoversEveryTranslatedText) {
    setup.Start(320, 200);
    ASSERT_EQ(setup.initResult, S_OK);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_GT(atlas->Fonts.Size, 0);
    ImFont* font = atlas->Fonts[0];
    // The built-in font has neither; a folder font loaded over the panel's ranges has both.
    ASSERT_TRUE(font->IsGlyphInFont(0x00E7)) << "no panel font in the Windows fonts folder";
    ASSERT_TRUE(font->IsGlyphInFont(0x0416)) << "no panel font in the Windows fonts folder";

    int missing = 0;
    for (const TranslationEntry& row : TranslationRows()) {
        for (int lang = 0; lang < kUiLanguageCount; ++lang) {
            for (const wchar_t c : Utf8ToWide(row.texts[lang])) {
                if (!InTextRanges(c) || font->IsGlyphInFont(static_cast<ImWchar>(c))) continue;
                if (++missing <= 10)
                    ADD_FAILURE() << row.key << " language " << lang << ": no glyph for U+" << std::hex
                                  << static_cast<unsigned>(c);
            }
        }
    }
    EXPECT_EQ(missing, 0);

    // Frames with texts of every language draw through the panel's path (a new
    // window shows from its second frame).
    Renderer& r = *setup.renderer;
    for (int frame = 0; frame < 2; ++frame) {
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("languages");
        for (int lang = 0; lang < kUiLanguageCount; ++lang) {
            SetLanguage(lang);
            ImGui::Text("%s: %s, %s", LanguageName(lang), Tr("settings"), Tr("show_grid"));
        }
        ImGui::End();
        ImGui::Render();
        r.BeginFrame();
        r.BindMainTarget();
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
        r.PresentMain();
    }
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}
