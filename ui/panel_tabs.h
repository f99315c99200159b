// The contents of the control panel's tabs. The main panel draws each inside
// its tab's scrolling child ("scroll_mon", "scroll_map", "scroll_blend"), once
// per panel frame, on the main thread.
#pragma once

void DrawMonitoringTab();
void DrawMappingTab();
void DrawBlendingTab();
