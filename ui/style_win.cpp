#include "ui/style.h"

#include "imgui.h"

void ApplyUiStyle() {
    if (ImGui::GetCurrentContext() == nullptr) return;
    ImGui::StyleColorsDark();
}
