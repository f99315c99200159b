// The item hooks that Dear ImGui calls when built with IMGUI_ENABLE_TEST_ENGINE.
#include "tests/native/imgui_item_recorder.h"

#include <cstdarg>
#include <cstdio>

namespace {

ItemRecorder* RecorderOf(ImGuiContext* ctx) { return ctx ? static_cast<ItemRecorder*>(ctx->TestEngine) : nullptr; }

RecordedItem* LastWithId(ItemRecorder& rec, ImGuiID id) {
    for (auto it = rec.items.rbegin(); it != rec.items.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

}  // namespace

void AttachItemRecorder(ImGuiContext* context, ItemRecorder* recorder) {
    context->TestEngine = recorder;
    context->TestEngineHookItems = recorder != nullptr;
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* itemData) {
    ItemRecorder* rec = RecorderOf(ctx);
    if (!rec) return;
    RecordedItem item;
    item.id = id;
    item.rect = bb;
    if (itemData) item.status = itemData->StatusFlags;
    if (const ImGuiWindow* window = ctx->CurrentWindow) {
        item.window = window->Name;
        item.visible = bb.Overlaps(window->ClipRect);
    }
    rec->items.push_back(std::move(item));
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    ItemRecorder* rec = RecorderOf(ctx);
    if (!rec) return;
    RecordedItem* item = LastWithId(*rec, id);
    if (!item) return;
    item->label = label ? label : "";
    item->status |= flags;
}

void ImGuiTestEngineHook_Log(ImGuiContext* ctx, const char* fmt, ...) {
    ItemRecorder* rec = RecorderOf(ctx);
    if (!rec) return;
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    rec->log.emplace_back(buf);
}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    ItemRecorder* rec = RecorderOf(ctx);
    if (!rec) return nullptr;
    const RecordedItem* item = LastWithId(*rec, id);
    return item && !item->label.empty() ? item->label.c_str() : nullptr;
}
