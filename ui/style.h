// The panel's look, applied once when the Dear ImGui context is created.
#pragma once

void ApplyUiStyle();
