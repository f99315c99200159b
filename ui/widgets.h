// The panel's look and the composite controls every panel draws the same way.
// Immediate-mode functions over Dear ImGui, main thread, inside a panel frame:
// they keep no state between frames and return true when the operator changed
// the value in this frame; the caller then saves (through SaveAfterEdit, so that
// a drag does not rewrite the settings file in every frame). EdgeWidthSlider
// saves by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imgui.h"
#include "ui/widget_rules.h"

// 8-bit red, green, blue, opaque.
constexpr ImVec4 Rgb8(int r, int g, int b, float a = 1.0f) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                  static_cast<float>(b) / 255.0f, a);
}

inline constexpr ImVec4 AccentGoldColor = Rgb8(232, 195, 65);
inline constexpr ImVec4 PaleTextColor = Rgb8(242, 246, 250);
inline constexpr ImVec4 ValueBlueColor = Rgb8(143, 180, 212);
inline constexpr ImVec4 AccentBlueColor = Rgb8(46, 134, 193);
inline constexpr ImVec4 SwitchTrackOnColor = AccentBlueColor;
inline constexpr ImVec4 SwitchTrackOffColor = Rgb8(40, 64, 90);
inline constexpr ImVec4 SwitchKnobOnColor = Rgb8(255, 255, 255);
inline constexpr ImVec4 SwitchKnobOffColor = Rgb8(150, 167, 189);
inline constexpr ImVec4 RefreshIconColor = Rgb8(170, 188, 206);
inline constexpr ImVec4 RefreshIconHoveredColor = Rgb8(120, 200, 255);
inline constexpr ImVec4 RedChannelColor = ImVec4(0.85f, 0.30f, 0.28f, 1.0f);
inline constexpr ImVec4 GreenChannelColor = ImVec4(0.28f, 0.75f, 0.38f, 1.0f);
inline constexpr ImVec4 BlueChannelColor = ImVec4(0.32f, 0.55f, 0.90f, 1.0f);

// Help tooltips wrap their text at this width, in pixels.
inline constexpr float kHelpWrapWidth = 340.0f;

// Writes the panel style into the current context's style (dark default plus
// the panel's sizes and colours). Once, right after the context is created.
void ApplyUiStyle();

// Where the panel's saves go: SaveSettings in the program, a counter in tests.
// Null (the default) saves nothing.
void SetPanelSaveFunction(void (*save)());
// Call right after the control whose result is `changed`: saves a change made
// in one go at once, a drag at most a few times a second and when it ends.
void SaveAfterEdit(bool changed);
// Once at the end of the panel's frame: saves a change whose control vanished
// before its edit ended.
void FlushPanelSaves();

// A switch; the label may carry an identifier suffix after "##" or "###".
bool ToggleSwitch(const char* label, bool* flag);
// Before a switch that goes beside the last item: keeps it on that line when
// its label fits there, else starts the next line (a long translation).
void SameLineIfSwitchFits(const char* label);
// A gold heading; a title "Heading  (explanation)" without a hint puts the
// explanation into the help marker. The hint may be null.
void SectionTitle(const char* title, const char* hint);
void HelpMarker(const char* text);
// A text in a colour, wrapped at the window's edge.
void ColouredWrapped(const ImVec4& colour, const char* text);
// The same in the style's disabled colour.
void DisabledWrapped(const char* text);
// A help tooltip for the item drawn just before.
void WrappedTooltip(const char* text);

bool TitledSliderFloat(const char* id, const char* title, const char* hint, float* value, float minimum,
                       float maximum, const char* valueText, float rightReserve);
bool TitledSliderInt(const char* id, const char* title, const char* hint, int32_t* value, int32_t minimum,
                     int32_t maximum, const char* valueText, float rightReserve);
bool RgbChannelSliders(const char* idR, const char* idG, const char* idB, float* r, float* g, float* b,
                       float minimum, float maximum);
// A slider that also follows the mouse wheel while hovered; step 0 is 1% of
// the range.
bool SliderWithWheel(const char* id, float* value, float minimum, float maximum, const char* format, float step);

// A number field without step buttons; a value that is not finite (typed as
// 1e39, say) is refused and the field keeps its old value.
bool FiniteInputFloat(const char* label, float* value, const char* format);

// The text field of a network stream's address, kept by its caller across
// frames. While the field is not being edited it shows the stored address,
// so that one digit can be mended in place.
struct StreamAddressEdit {
    char text[1024] = {};
    bool wasEditing = false;
    bool reveal = false;  // the operator asked to see a password
};
// The field over the rest of the line. An address that carries a password is
// masked until the operator ticks "Mostrar" beside it. When the field is left
// after an edit (Enter, or a click anywhere else) its text, empty included,
// becomes the address; true then, and the caller saves. The text is cut to
// maxBytes - 1 (at most the buffer).
bool StreamAddressField(const char* id, const char* hint, std::string& address, StreamAddressEdit& edit,
                        size_t maxBytes);

// A row of equal columns, filled in by the caller before the first column.
struct ColumnRowLayout {
    ImVec2 rowTopLeft;        // cursor position (window coordinates) of the row
    float columnWidth = 0.0f;
    float columnSpacing = 0.0f;
    float lineHeight = 0.0f;  // a text line with spacing
};
// The centred header of one column with help; the column's control follows
// right below it, as wide as the column.
void LabelWithHelp(const ColumnRowLayout& layout, int column, const char* label, const char* help);

// One blend-edge width factor (1.0 = the measured width) as 0..200 %, with a
// reset button "R". Saves the settings itself.
bool EdgeWidthSlider(float resetWidth, const char* title, const char* id, float* factor);

bool RefreshIconButton(const char* id);

// A combo over a zero-separated item list, with the default popup height.
bool ItemListCombo(const char* label, int* item, const char* items);

// Names the item drawn just before for a test harness (the item hooks of a
// test build), for controls whose library code reports no label of its own
// (combos, tab items). Does nothing in the program.
void LabelLastItem(const char* label);
