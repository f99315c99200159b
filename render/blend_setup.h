// The blend group's model: sizing the per-viewport arrays, the group set-up
// on the blend-source channel, and the small rules the frame loop applies to
// the group's numbers. Works on g_app; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/records.h"

// The blend viewport being edited; -1 means the corners of the whole blend set.
extern int32_t selectedBlendViewport;

// max(blendRows, 1) x max(blendCols, 1).
int32_t BlendViewportCount();

// A viewport with the default quad and nothing else set.
BlendViewport FreshBlendViewport();

// Sizes the colour and seam lists to the viewport count, rebuilds the
// viewports when their count is wrong, one has fewer than four points, or
// reset is set; gives the blend-set corners the default quad when they have
// fewer than four points (or reset). Idempotent with reset false.
void SyncBlendArrays(bool reset);

// The full set-up: arrays, the blend-source channel capturing the
// blend-source monitor through one untouched full-frame source, then a save.
// The Windows build saves the settings file (blend_setup_win.cpp); the
// portable form takes the save step.
void SetupBlendSurround();
void SetupBlendSurround(void (*save)());

// Adds the screen source "Fonte" of the blend-source monitor when the list is empty.
void EnsureDefaultBlendSource();

// The blend-set corners are the untouched default quad (or empty).
bool SetCornersAreDefault();

// The blend sources must be composed into a layer (anything but one
// full-frame screen source).
bool BlendSourcesNeedComposite();

// Each width at most 0.9; a pair summing above 1 is scaled to sum 1.
void ClampEdgeWidths(float& first, float& second);

struct RgbGains {
    float r = 1.0f, g = 1.0f, b = 1.0f;
};
// The colour gains with temperature and tint applied, none below 0.
RgbGains TemperatureTintGains(const BlendVpColor& color);

// Grows composition window `index` of the list until it touches its
// neighbours or the frame's edges. The caller saves.
void FillSourceRect(Source& source, const std::vector<Source>& list, size_t index);
