// What the Dear ImGui item hooks saw in one frame: each item's identity, label
// and rectangle. The native Dear ImGui library is built with its test-engine
// hooks on; this recorder is where they land.
#pragma once

#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

struct RecordedItem {
    ImGuiID id = 0;
    std::string label;  // as the widget was given it, any "##" suffix included
    ImRect rect;        // screen coordinates
    ImGuiItemStatusFlags status = 0;
    bool visible = true;  // overlaps the clip rectangle of its window
    std::string window;   // the window it was submitted in
};

struct ItemRecorder {
    std::vector<RecordedItem> items;  // in submission order
    std::vector<std::string> log;
};

// Routes the item hooks of one context into the recorder (null: nowhere).
void AttachItemRecorder(ImGuiContext* context, ItemRecorder* recorder);
