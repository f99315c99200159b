#include "tests/native/panel_harness.h"

#include <algorithm>
#include <unordered_map>

#include <gtest/gtest.h>

#include "ui/widgets.h"

namespace {

ImVec2 Centre(const ImRect& r) { return ImVec2((r.Min.x + r.Max.x) * 0.5f, (r.Min.y + r.Max.y) * 0.5f); }

}  // namespace

PanelHarness::PanelHarness(ImVec2 displaySize) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = kFrameSeconds;
    ApplyUiStyle();
    // No renderer: the atlas is built here, as a back-end without texture
    // updates would have it built before the first frame.
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    AttachItemRecorder(context_, &recorder_);
}

PanelHarness::~PanelHarness() {
    AttachItemRecorder(context_, nullptr);
    ImGui::DestroyContext(context_);
}

std::function<void()> PanelHarness::InWindow(std::function<void()> draw) {
    return [draw = std::move(draw)] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
    };
}

void PanelHarness::Frame() {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = kFrameSeconds;
    recorder_.items.clear();
    ImGui::NewFrame();
    ImGuiContext& g = *context_;
    // The log catches every text drawn, in any window, until it is closed below;
    // nothing else of the frame changes (no tree auto-opening, no unclipping).
    ImGui::LogBegin(ImGuiLogFlags_OutputBuffer, 0);
    g.ItemUnclipByLog = false;
    if (draw_) draw_();
    text_.assign(g.LogBuffer.c_str());
    ImGui::LogFinish();
    ImGui::Render();
    items_ = recorder_.items;
    colours_.clear();
    if (const ImDrawData* data = ImGui::GetDrawData())
        for (const ImDrawList* list : data->CmdLists)
            for (const ImDrawVert& v : list->VtxBuffer) colours_.push_back(v.col);
    stale_ = false;
}

void PanelHarness::Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
}

double PanelHarness::Time() const { return context_->Time; }

const RecordedItem* PanelHarness::Find(std::string_view label, int nth) const {
    std::vector<const RecordedItem*> matches;
    for (const RecordedItem& item : items_)
        if (item.label == label) matches.push_back(&item);
    if (nth < 0) {
        if (matches.size() == 1) return matches[0];
        ADD_FAILURE() << "item \"" << label << "\": " << matches.size() << " in the last frame, expected one";
        return nullptr;
    }
    if (static_cast<size_t>(nth) < matches.size()) return matches[static_cast<size_t>(nth)];
    ADD_FAILURE() << "item \"" << label << "\" #" << nth << ": only " << matches.size() << " in the last frame";
    return nullptr;
}

std::vector<ImGuiID> PanelHarness::DuplicateIds() const {
    std::unordered_map<ImGuiID, int> count;
    std::vector<ImGuiID> duplicates;
    for (const RecordedItem& item : items_)
        if (++count[item.id] == 2) duplicates.push_back(item.id);
    return duplicates;
}

bool PanelHarness::DrawnInColour(const ImVec4& colour) const {
    const ImU32 packed = ImGui::ColorConvertFloat4ToU32(colour);
    return std::find(colours_.begin(), colours_.end(), packed) != colours_.end();
}

const RecordedItem* PanelHarness::Target(std::string_view label, int nth) {
    if (stale_) Frame();
    const RecordedItem* item = Find(label, nth);
    if (item && !item->visible) {
        ADD_FAILURE() << "item \"" << label << "\" is clipped";
        return nullptr;
    }
    return item;
}

void PanelHarness::MoveMouse(ImVec2 pos) {
    mouse_ = pos;
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    Frame();
}

void PanelHarness::MouseButton(bool down) {
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down);
    Frame();
}

bool PanelHarness::Hover(std::string_view label, int nth) {
    const RecordedItem* item = Target(label, nth);
    if (!item) return false;
    MoveMouse(Centre(item->rect));
    return true;
}

void PanelHarness::Click(ImVec2 pos) {
    MoveMouse(pos);
    MouseButton(true);
    MouseButton(false);
}

bool PanelHarness::Click(std::string_view label, int nth) {
    const RecordedItem* item = Target(label, nth);
    if (!item) return false;
    Click(Centre(item->rect));
    return true;
}

bool PanelHarness::CtrlClick(std::string_view label, int nth) {
    const RecordedItem* item = Target(label, nth);
    if (!item) return false;
    const ImVec2 at = Centre(item->rect);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    Frame();
    Click(at);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    Frame();
    return true;
}

bool PanelHarness::Press(std::string_view label, int nth) {
    const RecordedItem* item = Target(label, nth);
    if (!item) return false;
    MoveMouse(Centre(item->rect));
    MouseButton(true);
    return true;
}

void PanelHarness::MoveBy(float dx, int steps) {
    const ImVec2 from = mouse_;
    for (int i = 1; i <= steps; ++i)
        MoveMouse(ImVec2(from.x + dx * static_cast<float>(i) / static_cast<float>(steps), from.y));
}

void PanelHarness::Release() { MouseButton(false); }

bool PanelHarness::Drag(std::string_view label, float dx, int steps, int nth) {
    if (!Press(label, nth)) return false;
    MoveBy(dx, steps);
    Release();
    return true;
}

bool PanelHarness::Wheel(std::string_view label, float notches, int nth) {
    if (!Hover(label, nth)) return false;
    ImGui::GetIO().AddMouseWheelEvent(0.0f, notches);
    Frame();
    return true;
}

void PanelHarness::Key(ImGuiKey key, bool withCtrl) {
    ImGuiIO& io = ImGui::GetIO();
    if (withCtrl) {
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        Frame();
    }
    io.AddKeyEvent(key, true);
    Frame();
    io.AddKeyEvent(key, false);
    Frame();
    if (withCtrl) {
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        Frame();
    }
}

bool PanelHarness::Type(std::string_view label, std::string_view text, int nth, bool ctrlClick) {
    if (!(ctrlClick ? CtrlClick(label, nth) : Click(label, nth))) return false;
    Key(ImGuiKey_A, true);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    Frame();
    Key(ImGuiKey_Enter);
    return true;
}
