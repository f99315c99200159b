#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture/stream_address.h"
#include "imgui_internal.h"
#include "settings/utf8_text.h"

namespace {

void (*g_panelSave)() = nullptr;
SaveThrottle g_panelSaveThrottle;

constexpr size_t kSwitchLabelMax = 191;
constexpr size_t kSectionTitleMax = 159;
constexpr size_t kColumnHeaderMax = 63;
constexpr float kSwitchLabelGap = 9.0f;
constexpr float kMinSliderWidth = 40.0f;

// Every slider clamps, a Ctrl+click-typed value included.
constexpr ImGuiSliderFlags kSliderFlags = ImGuiSliderFlags_AlwaysClamp;

const char* const kEdgeWidthHint =
    "Largura do DEGRAD\xC3\x8A nesta borda, em % da faixa que o Zeduvazivad mediu (100% = exatamente a medida).\n\n"
    "Emenda com risco CLARO: diminua. Com risco ESCURO: aumente. O R volta pro medido.";

// Clamping keeps a typed "nan" (the slider's text field takes letters), so a
// value that is not finite is put back as it was, whatever control took it.
template <typename Draw>
bool KeepFinite(float* value, Draw draw) {
    const float before = *value;
    const bool changed = draw();
    if (changed && !std::isfinite(*value)) {
        *value = before;
        return false;
    }
    return changed;
}

void ColouredText(const ImVec4& colour, const char* begin, const char* end = nullptr) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopStyleColor();
}

}  // namespace

void ColouredWrapped(const ImVec4& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void DisabledWrapped(const char* text) { ColouredWrapped(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text); }

namespace {

void HelpTooltip(const char* text) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(kHelpWrapWidth);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The value text of a titled slider, ending at the right edge of the content
// region that started at x0 with width a.
void RightAlignedValue(float x0, float a, const char* text) {
    ImGui::SameLine(x0 + a - ImGui::CalcTextSize(text).x);
    ColouredText(ValueBlueColor, text);
}

}  // namespace

void ApplyUiStyle() {
    if (ImGui::GetCurrentContext() == nullptr) return;
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    s.WindowPadding = ImVec2(12, 12);
    s.WindowRounding = 8;
    s.WindowBorderSize = 1;
    s.ChildRounding = 6;
    s.ChildBorderSize = 1;
    s.PopupRounding = 8;
    s.FramePadding = ImVec2(10, 6);
    s.FrameRounding = 6;
    s.FrameBorderSize = 1;
    s.ItemSpacing = ImVec2(8, 8);
    s.ItemInnerSpacing = ImVec2(7, 6);
    s.ScrollbarSize = 12;
    s.ScrollbarRounding = 6;
    s.GrabMinSize = 12;
    s.GrabRounding = 6;
    s.TabRounding = 6;
    s.TabBarBorderSize = 0;
    s.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    s.SelectableTextAlign = ImVec2(0.0f, 0.5f);

    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = PaleTextColor;
    c[ImGuiCol_TextDisabled] = Rgb8(174, 186, 198);
    c[ImGuiCol_WindowBg] = Rgb8(29, 37, 49);
    c[ImGuiCol_ChildBg] = Rgb8(18, 23, 31);
    c[ImGuiCol_PopupBg] = Rgb8(29, 37, 49);
    c[ImGuiCol_Border] = Rgb8(36, 80, 124, 0.9f);
    c[ImGuiCol_FrameBg] = Rgb8(18, 49, 79);
    c[ImGuiCol_FrameBgHovered] = Rgb8(22, 58, 94);
    c[ImGuiCol_FrameBgActive] = Rgb8(26, 68, 112);
    for (ImGuiCol title : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg})
        c[title] = Rgb8(22, 29, 39);
    c[ImGuiCol_ScrollbarBg] = Rgb8(18, 23, 31);
    c[ImGuiCol_ScrollbarGrab] = Rgb8(38, 66, 94);
    c[ImGuiCol_ScrollbarGrabHovered] = Rgb8(46, 90, 124);
    c[ImGuiCol_ScrollbarGrabActive] = AccentBlueColor;
    c[ImGuiCol_CheckMark] = Rgb8(255, 255, 255);
    c[ImGuiCol_SliderGrab] = AccentBlueColor;
    c[ImGuiCol_SliderGrabActive] = Rgb8(61, 149, 209);
    c[ImGuiCol_Button] = Rgb8(22, 55, 94);
    c[ImGuiCol_ButtonHovered] = Rgb8(28, 67, 115);
    c[ImGuiCol_ButtonActive] = Rgb8(18, 64, 110);
    c[ImGuiCol_Header] = Rgb8(22, 55, 94);
    c[ImGuiCol_HeaderHovered] = Rgb8(26, 84, 116);
    c[ImGuiCol_HeaderActive] = AccentBlueColor;
    c[ImGuiCol_Separator] = Rgb8(28, 44, 62);
    c[ImGuiCol_SeparatorHovered] = Rgb8(46, 134, 193, 0.7f);
    c[ImGuiCol_SeparatorActive] = AccentBlueColor;
    c[ImGuiCol_TabHovered] = Rgb8(26, 84, 116);
    c[ImGuiCol_Tab] = Rgb8(20, 66, 92);
    c[ImGuiCol_TabSelected] = AccentBlueColor;
    c[ImGuiCol_TabDimmed] = Rgb8(20, 66, 92);
    c[ImGuiCol_TabDimmedSelected] = Rgb8(46, 134, 193, 0.85f);
    ImGui::GetStyle() = s;
}

void LabelLastItem(const char* label) {
    ImGuiContext& g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(g.LastItemData.ID, label, g.LastItemData.StatusFlags);
}

bool ItemListCombo(const char* label, int* item, const char* items) {
    const bool chosen = ImGui::Combo(label, item, items);
    LabelLastItem(label);
    return chosen;
}

void SetPanelSaveFunction(void (*save)()) {
    g_panelSave = save;
    g_panelSaveThrottle = SaveThrottle();
}

void SaveAfterEdit(bool changed) {
    if (g_panelSaveThrottle.Step(changed, ImGui::IsItemActive(), ImGui::IsItemDeactivatedAfterEdit(),
                                 ImGui::GetTime()) &&
        g_panelSave)
        g_panelSave();
}

void FlushPanelSaves() {
    if (g_panelSaveThrottle.Idle(ImGui::IsAnyItemActive(), ImGui::GetTime()) && g_panelSave) g_panelSave();
}

namespace {

// A switch's visible label and its sizes at the current font.
struct SwitchLayout {
    std::string visible;
    float h, w, r;
    ImVec2 labelSize;
    float totalW, totalH;
};

SwitchLayout LayOutSwitch(const char* label) {
    SwitchLayout l;
    const char* cut = std::strstr(label, "##");
    l.visible =
        TruncateUtf8(std::string(label, cut ? static_cast<size_t>(cut - label) : std::strlen(label)), kSwitchLabelMax);
    l.h = 0.8f * ImGui::GetFrameHeight();
    l.w = 1.9f * l.h;
    l.r = 0.5f * l.h;
    l.labelSize = l.visible.empty() ? ImVec2(0, 0) : ImGui::CalcTextSize(l.visible.c_str());
    l.totalW = l.w + (l.visible.empty() ? 0.0f : l.labelSize.x + kSwitchLabelGap);
    l.totalH = std::max(l.h, l.labelSize.y);
    return l;
}

}  // namespace

void SameLineIfSwitchFits(const char* label) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < LayOutSwitch(label).totalW) ImGui::NewLine();
}

bool ToggleSwitch(const char* label, bool* flag) {
    ImGui::PushID(label);
    const SwitchLayout l = LayOutSwitch(label);
    const std::string& visible = l.visible;
    const float h = l.h, w = l.w, r = l.r;
    const ImVec2 labelSize = l.labelSize;
    const float totalW = l.totalW, totalH = l.totalH;

    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The press flips it, as a hardware switch does; holding does not repeat.
    const bool flipped = ImGui::InvisibleButton("##sw", ImVec2(totalW, totalH), ImGuiButtonFlags_PressedOnClick);
    if (flipped) {
        *flag = !*flag;
        ImGui::MarkItemEdited(ImGui::GetItemID());
    }
    LabelLastItem(label);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 track(p.x, p.y + (totalH - h) * 0.5f);
    dl->AddRectFilled(track, ImVec2(track.x + w, track.y + h),
                      ImGui::GetColorU32(*flag ? SwitchTrackOnColor : SwitchTrackOffColor), r);
    const ImVec2 knob(*flag ? track.x + w - r : track.x + r, track.y + h * 0.5f);
    dl->AddCircleFilled(knob, r - 2.5f, ImGui::GetColorU32(*flag ? SwitchKnobOnColor : SwitchKnobOffColor));
    if (!visible.empty())
        dl->AddText(ImVec2(p.x + w + kSwitchLabelGap, p.y + (totalH - labelSize.y) * 0.5f),
                    ImGui::GetColorU32(ImGuiCol_Text), visible.c_str());
    ImGui::PopID();
    return flipped;
}

void SectionTitle(const char* title, const char* hint) {
    const char* paren = std::strstr(title, "  (");
    const size_t headingLen = paren ? static_cast<size_t>(paren - title) : std::strlen(title);
    const std::string heading = TruncateUtf8(std::string(title, headingLen), kSectionTitleMax);
    ColouredText(AccentGoldColor, heading.c_str());
    if (hint && hint[0])
        HelpMarker(hint);
    else if (paren)
        HelpMarker(paren + 2);
}

void HelpMarker(const char* text) {
    ImGui::SameLine();
    // After a long label or a full-width button the marker would be cut off
    // at the window's edge: it goes to the start of the next line instead.
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize("(?)").x) ImGui::NewLine();
    ColouredText(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "(?)");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) HelpTooltip(text);
}

void WrappedTooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) HelpTooltip(text);
}

bool TitledSliderFloat(const char* id, const char* title, const char* hint, float* value, float minimum,
                       float maximum, const char* valueText, float rightReserve) {
    const float x0 = ImGui::GetCursorPosX();
    const float a = ImGui::GetContentRegionAvail().x;
    SectionTitle(title, hint);
    RightAlignedValue(x0, a, valueText);
    ImGui::SetNextItemWidth(std::max(kMinSliderWidth, a - rightReserve));
    return KeepFinite(value, [&] { return ImGui::SliderFloat(id, value, minimum, maximum, "", kSliderFlags); });
}

bool TitledSliderInt(const char* id, const char* title, const char* hint, int32_t* value, int32_t minimum,
                     int32_t maximum, const char* valueText, float rightReserve) {
    const float x0 = ImGui::GetCursorPosX();
    const float a = ImGui::GetContentRegionAvail().x;
    SectionTitle(title, hint);
    RightAlignedValue(x0, a, valueText);
    ImGui::SetNextItemWidth(std::max(kMinSliderWidth, a - rightReserve));
    return ImGui::SliderScalar(id, ImGuiDataType_S32, value, &minimum, &maximum, "", kSliderFlags);
}

bool RgbChannelSliders(const char* idR, const char* idG, const char* idB, float* r, float* g, float* b,
                       float minimum, float maximum) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float labelW = ImGui::CalcTextSize("R").x + spacing;
    const float valueW = ImGui::CalcTextSize("-0.00").x + spacing;
    struct Row {
        const char* letter;
        const char* id;
        float* value;
        ImVec4 colour;
    };
    const Row rows[] = {{"R", idR, r, RedChannelColor}, {"G", idG, g, GreenChannelColor}, {"B", idB, b, BlueChannelColor}};
    bool changed = false;
    // One group, so that the caller's SaveAfterEdit sees a held slider of the
    // three (the last item drawn is a value text) and waits for the drag's end.
    ImGui::BeginGroup();
    for (const Row& row : rows) {
        const float a = ImGui::GetContentRegionAvail().x;
        ImGui::AlignTextToFramePadding();  // the letter level with its slider's value
        ColouredText(row.colour, row.letter);
        // Relative to the letter: inside a group an absolute SameLine counts
        // the group's indent twice.
        ImGui::SameLine(0.0f, labelW - ImGui::CalcTextSize(row.letter).x);
        ImGui::SetNextItemWidth(std::max(kMinSliderWidth, a - labelW - valueW));
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, row.colour);
        ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, row.colour);
        changed |= KeepFinite(row.value, [&] {
            return ImGui::SliderFloat(row.id, row.value, minimum, maximum, "", kSliderFlags);
        });
        ImGui::PopStyleColor(2);
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ValueBlueColor);
        ImGui::Text("%.2f", static_cast<double>(*row.value));
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    return changed;
}

bool SliderWithWheel(const char* id, float* value, float minimum, float maximum, const char* format, float step) {
    if (step == 0.0f) step = (maximum - minimum) * 0.01f;
    return KeepFinite(value, [&] {
        bool changed = ImGui::SliderFloat(id, value, minimum, maximum, format, kSliderFlags);
        if (ImGui::IsItemHovered()) {
            // The wheel adjusts the value instead of scrolling the panel.
            ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelY);
            const float wheel = ImGui::GetIO().MouseWheel;
            if (wheel != 0.0f) {
                *value += wheel * step;
                changed = true;
            }
        }
        if (changed) *value = std::clamp(*value, minimum, maximum);
        return changed;
    });
}

bool FiniteInputFloat(const char* label, float* value, const char* format) {
    return KeepFinite(value, [&] { return ImGui::InputFloat(label, value, 0.0f, 0.0f, format); });
}

bool StreamAddressField(const char* id, const char* hint, std::string& address, StreamAddressEdit& edit,
                        size_t maxBytes) {
    const size_t cap = std::min(maxBytes, sizeof edit.text);
    if (!edit.wasEditing) {
        const std::string shown = TruncateUtf8(address, cap - 1);
        std::memcpy(edit.text, shown.c_str(), shown.size() + 1);
    }
    // What the operator is typing may carry a password too.
    const std::string typed = edit.text;
    const bool secret = RedactStreamAddress(address) != address || RedactStreamAddress(typed) != typed;
    std::string toggle = id;
    toggle = "Mostrar##" + toggle.erase(0, toggle.find_first_not_of('#')) + "_show";
    const float toggleWidth =
        secret ? ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                     ImGui::CalcTextSize("Mostrar").x + ImGui::GetStyle().ItemSpacing.x
               : 0.0f;
    ImGui::SetNextItemWidth(std::max(kMinSliderWidth, ImGui::GetContentRegionAvail().x - toggleWidth));
    const ImGuiInputTextFlags flags = secret && !edit.reveal ? ImGuiInputTextFlags_Password : 0;
    ImGui::InputTextWithHint(id, hint, edit.text, cap, flags);
    edit.wasEditing = ImGui::IsItemActive();
    const bool stored = ImGui::IsItemDeactivatedAfterEdit() && address != edit.text;
    if (stored) address = edit.text;
    if (secret) {
        ImGui::SameLine();
        ImGui::Checkbox(toggle.c_str(), &edit.reveal);
    }
    return stored;
}

void LabelWithHelp(const ColumnRowLayout& layout, int column, const char* label, const char* help) {
    const float x = layout.rowTopLeft.x + static_cast<float>(column) * (layout.columnWidth + layout.columnSpacing);
    const std::string text = TruncateUtf8(std::string(label) + " (?)", kColumnHeaderMax);
    const float w = std::min(layout.columnWidth, ImGui::CalcTextSize(text.c_str()).x);
    ImGui::SetCursorPos(ImVec2(x + (layout.columnWidth - w) * 0.5f, layout.rowTopLeft.y));
    ColouredText(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text.c_str());
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) HelpTooltip(help);
    ImGui::SetCursorPos(ImVec2(x, layout.rowTopLeft.y + layout.lineHeight));
    ImGui::SetNextItemWidth(layout.columnWidth);
}

bool EdgeWidthSlider(float resetWidth, const char* title, const char* id, float* factor) {
    // A factor far outside any slider range (a hand-edited file) must not
    // overflow the integer.
    const double scaled = std::isfinite(*factor) ? static_cast<double>(*factor) * 100.0 + 0.5 : 100.0;
    int32_t percent = static_cast<int32_t>(std::clamp(scaled, -1.0e6, 1.0e6));
    char valueText[16];
    std::snprintf(valueText, sizeof valueText, "%d%%", percent);

    const float x0 = ImGui::GetCursorPosX();
    const float a = ImGui::GetContentRegionAvail().x;
    SectionTitle(title, kEdgeWidthHint);
    RightAlignedValue(x0, a, valueText);
    ImGui::SetNextItemWidth(std::max(kMinSliderWidth, a - (resetWidth + ImGui::GetStyle().ItemSpacing.x)));
    const int32_t lo = 0, hi = 200;
    const bool slid = ImGui::SliderScalar(id, ImGuiDataType_S32, &percent, &lo, &hi, "", kSliderFlags);
    if (slid) *factor = static_cast<float>(percent) / 100.0f;
    SaveAfterEdit(slid);

    ImGui::SameLine();
    ImGui::PushID(id);
    const bool reset = ImGui::SmallButton("R");
    if (reset) *factor = 1.0f;
    SaveAfterEdit(reset);
    ImGui::PopID();
    return slid || reset;
}

bool RefreshIconButton(const char* id) {
    ImGui::PushID(id);
    const float s = ImGui::GetFrameHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("b", ImVec2(s, s));
    LabelLastItem(id);
    const ImU32 col = ImGui::GetColorU32(ImGui::IsItemHovered() ? RefreshIconHoveredColor : RefreshIconColor);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(p.x + s * 0.5f, p.y + s * 0.5f);
    const float radius = 0.27f * s;
    const float thickness = std::max(1.6f, 0.12f * s);
    constexpr float kPi = 3.14159265f;
    for (int k = 0; k < 2; ++k) {
        const float a0 = static_cast<float>(k) * kPi + 3.4215927f;
        const float a1 = static_cast<float>(k) * kPi + 6.0031853f;
        dl->PathArcTo(c, radius, a0, a1, 22);
        dl->PathStroke(col, ImDrawFlags_None, thickness);
        const ImVec2 along(std::cos(a1), std::sin(a1));
        const ImVec2 e(c.x + radius * along.x, c.y + radius * along.y);
        const ImVec2 tip(e.x - 0.19f * s * along.y, e.y + 0.19f * s * along.x);
        const ImVec2 b1(e.x + 0.13f * s * along.x, e.y + 0.13f * s * along.y);
        const ImVec2 b2(e.x - 0.13f * s * along.x, e.y - 0.13f * s * along.y);
        dl->AddTriangleFilled(tip, b1, b2, col);
    }
    ImGui::PopID();
    return clicked;
}
