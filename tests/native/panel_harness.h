// Headless Dear ImGui frames for panel tests: a context with the panel style
// and the built-in font, no renderer. Each frame runs a draw function; the
// item hooks record what it drew, and input reaches it through ImGuiIO events,
// one step per frame, as a real mouse and keyboard would over several frames.
// Lookups and actions report a test failure when the item is missing or, with
// no index given, when its label is not unique.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/native/imgui_item_recorder.h"

class PanelHarness {
public:
    static constexpr float kFrameSeconds = 1.0f / 60.0f;

    explicit PanelHarness(ImVec2 displaySize = ImVec2(480, 600));
    ~PanelHarness();
    PanelHarness(const PanelHarness&) = delete;
    PanelHarness& operator=(const PanelHarness&) = delete;

    // The next action runs a frame of it first, so that it acts on what it drew.
    void SetDraw(std::function<void()> draw) {
        draw_ = std::move(draw);
        stale_ = true;
    }
    // The draw function inside one undecorated window "Panel" filling the
    // display, as the control panel's own window.
    static std::function<void()> InWindow(std::function<void()> draw);

    void Frame();
    void Frames(int count);
    double Time() const;

    // Of the last frame.
    const std::vector<RecordedItem>& Items() const { return items_; }
    // Every text drawn in the last frame, tooltips included, as Dear ImGui logs it.
    const std::string& Text() const { return text_; }
    // nth < 0: the label must be unique; else the nth item (from 0) with it.
    const RecordedItem* Find(std::string_view label, int nth = -1) const;
    // Identifiers submitted more than once in the last frame.
    std::vector<ImGuiID> DuplicateIds() const;
    // Whether any vertex of the last frame's draw data has exactly this colour.
    bool DrawnInColour(const ImVec4& colour) const;

    void MoveMouse(ImVec2 pos);
    void MouseButton(bool down);
    bool Hover(std::string_view label, int nth = -1);
    bool Click(std::string_view label, int nth = -1);
    void Click(ImVec2 pos);
    bool CtrlClick(std::string_view label, int nth = -1);
    // Holds the left button on the item's centre, then moves it by dx over
    // `steps` frames; Release() lets go.
    bool Press(std::string_view label, int nth = -1);
    void MoveBy(float dx, int steps);
    void Release();
    bool Drag(std::string_view label, float dx, int steps = 10, int nth = -1);
    bool Wheel(std::string_view label, float notches, int nth = -1);
    // Activates the field (Ctrl+click with ctrlClick, which turns a slider into
    // a text field), selects all, types the text and presses Enter.
    bool Type(std::string_view label, std::string_view text, int nth = -1, bool ctrlClick = false);
    void Key(ImGuiKey key, bool withCtrl = false);

private:
    const RecordedItem* Target(std::string_view label, int nth);

    ImGuiContext* context_ = nullptr;
    ItemRecorder recorder_;
    std::function<void()> draw_;
    std::vector<RecordedItem> items_;
    std::string text_;
    std::vector<ImU32> colours_;
    ImVec2 mouse_{-1000.0f, -1000.0f};
    bool stale_ = true;
};
