// The contents of the control panel's tabs. The main panel draws each inside
// its tab's scrolling child ("scroll_mon", "scroll_map", "scroll_blend"), once
// per panel frame, on the main thread.
#pragma once

void DrawMonitoringTab();
void DrawMappingTab();
void DrawBlendingTab();

// Moves a calibrator launch started from the Blending tab on (its version
// check, then its update, then the launch). Once per turn of the frame loop,
// drawn panel or not, so that a launch goes on after the tab or the panel was
// left.
void AdvanceCalibratorLaunchPhases();
