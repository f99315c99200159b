// The decisions of the Monitoring, Mapping and Blending tabs: what a control
// change does to the records, which warnings show, which channel tabs are
// offered. Portable, over g_app and the editing selection; the tabs' drawing
// calls them. Window operations go through g_panelSeams. Nothing here saves:
// the drawing saves through SaveAfterEdit right after the control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/records.h"
#include "settings/settings_text.h"  // kMaxBlendCols, kMaxBlendRows

// ---------------------------------------------------------------------------
// Shared by the channel tab bars

// The channel tab bar shows: two channels or more to choose from and at least
// three monitors (one is the operator's own screen).
bool ChannelTabBarShows(size_t channelCount);
// Tr("channel") + " " + (i + 1), " (friendly name)", " (blending)" for a
// blend member when asked, Tr("disabled_paren") when inactive, "###chtab" + i.
std::string ChannelTabLabel(int32_t index, bool markBlendMember);
// selectedChannel brought below the number of channels (0 when none).
void ClampSelectedChannel();
// A selected channel whose output cannot be shown gives way to the first
// channel whose output can (unchanged when none can).
void MoveSelectionToUsableOutput();

// ---------------------------------------------------------------------------
// Monitoring

struct MonitoringTabState {
    // Whether output windows can be hidden from capture: asked once, at the
    // first use, and kept for the run.
    std::optional<bool> captureExclusionSupported;
    int32_t lastMonitoringTab = 0;
    int32_t sameScreenWarningFrames = 0;
};
extern MonitoringTabState g_monitoringTab;
inline constexpr int32_t kSameScreenWarningFrames = 240;

enum class MonitorChoice { Unchanged, Changed, Refused };

// A new item of the capture combo (item 0 none, k + 1 monitor k). Refused,
// with the warning started, when the windows cannot be hidden from capture
// and the channel would capture the screen it projects on.
MonitorChoice ChooseCaptureMonitor(Channel& ch, int32_t item, bool exclusionSupported);
// A new item of the output combo: none switches the channel off and hides its
// window; a monitor switches it on there (or is refused as above).
MonitorChoice ChooseOutputMonitor(Channel& ch, int32_t item, bool exclusionSupported);
// The output combo's current item: outputMonitor + 1 while active, else 0.
int32_t OutputComboItem(const Channel& ch);
// Whether the same-screen warning shows in this frame; counts a refused
// choice's warning down by one frame.
bool SameScreenWarningShows(const Channel& ch, bool exclusionSupported);

// ---------------------------------------------------------------------------
// Mapping

struct MappingTabState {
    bool mappingBlendPage = false;
    int32_t lastMappingTab = 0;
    int32_t lastWindowChannel = -1;
};
extern MappingTabState g_mappingTab;

// Channels whose outlines the Mapping tab offers, in index order.
std::vector<int32_t> MappingChannels();
// The Blending page can be shown: the group is on and has its output channel.
bool MappingBlendPageAvailable();
// A channel tab was opened: its channel is selected (in edit mode its
// output takes the mouse from the next turn on).
void OpenMappingChannelTab(int32_t index);
// The Blending page's target list (the group's outline, a viewport's or a
// blend composition window's points); null without viewports.
std::vector<MapPoint>* BlendPageTarget();
// The list the point rows edit.
std::vector<MapPoint>* MappingEditedList(Channel& ch, bool blendPage, std::vector<MapPoint>* blendTarget);
// The selected composition window forgotten when another channel is shown
// or when the channel has no mapped window.
void FollowChannelWindows(const Channel& ch);

void MaskModeFlipped(Channel& ch);
void MaskOnMappingFlipped(Channel& ch);
void ResetMaskToOutline(Channel& ch);
// After a point was typed or curved: a mask point marks the mask customised;
// an outline point moves the mask along until the mask was edited apart.
void AfterPointEdit(Channel& ch);
// A curve value typed or slid below 0.05 in magnitude is straight.
float SnapCurve(float c);
// The curve that makes a four-point outline one circle; false (nothing
// changed) without exactly four points.
bool MakeCircle(std::vector<MapPoint>* points);
// The circle tool on the list the tab edits: an undo snapshot of it first,
// under its edit-target key, then MakeCircle.
bool TurnIntoCircle(std::vector<MapPoint>* points);
// The outline back to its default: the group's arrays on the Blending page,
// else the channel's corners with the mask following.
void ResetOutline(Channel& ch, bool blendPage);
// Leaves edit mode: every output lets the mouse through, the panel hides.
void FinishEditing();

// ---------------------------------------------------------------------------
// Blending

struct BlendingTabState {
    float fallbackUnionGamma = 2.2f;
    int32_t calibratorLaunchPhase = 0;  // 0 none, 1 checking the version, 2 updating
    std::string blendPhotoName;
    // A projector was picked in the preview since the group was last seen off.
    bool previewPicked = false;
    bool colourSectionOpen = false;
};
extern BlendingTabState g_blendingTab;

// Every cell of the blend group shows the test pattern instead of its picture
// (the frame loop reads it). For the run only, never stored.
extern bool colourTestOn;

// The group switch flipped: switching on gives the group a source and sets it up.
void BlendGroupFlipped();
// A new item of the surround combo; item 0 ("--- Desativar ---") is ignored.
bool ChooseBlendSourceMonitor(int32_t item);

struct SurroundCheck {
    bool found = false;       // a blend-source channel exists
    bool wideEnough = false;  // the screen's aspect holds the grid
    bool warn = false;        // the warning box shows
    bool sizeLine = false;    // "Tela selecionada: ..." shows
    int32_t width = 0, height = 0, cols = 1, rows = 1;
    float aspect = 0.0f;
};
SurroundCheck CheckSurround();

void SetBlendColumns(int32_t cols);
void SetBlendRows(int32_t rows);
// The overlap slider's value in whole percent, and its change.
int32_t BlendOverlapPercent();
void SetBlendOverlapPercent(int32_t percent);
// Columns above 8 and rows above 4 (from a settings file) brought into range;
// true when it changed anything.
bool BringBlendGridIntoRange();

// The union gamma the slider edits: the blend-source channel's, else the
// fallback.
float* UnionGammaTarget();
// The union gamma moved from `before` to `after`: every projector gamma of
// its own (above 0) moves along, within 0.01..4.
void MoveProjectorGammas(float before, float after);

// The launch button of the installed calibrator.
void StartCalibratorLaunch();

// ---------------------------------------------------------------------------
// Blending: the preview, the seams and the colour correction

inline constexpr float kPreviewMinWidth = 80.0f;
inline constexpr float kPreviewHeight = 112.0f;
inline constexpr float kPreviewReservedHeight = 118.0f;

// The preview's grid: the group's cells side by side, neighbours overlapping
// by the overlap the projectors blend with, the whole grid filling the area.
struct PreviewGrid {
    int32_t cols = 1, rows = 1;
    int32_t cells = 0;       // cells drawn: min(viewports, cols x rows)
    float overlap = 0.0f;    // as the projectors are drawn: 0..0.4
    float width = 0.0f, height = 0.0f;
    float cellW = 0.0f, cellH = 0.0f;
    bool reversed = false;   // blendReverseX: the columns show the viewports from the right
};
// For a preview as wide as the available width (at least kPreviewMinWidth).
PreviewGrid PlanBlendPreview(float availableWidth);

struct PreviewCell {
    int32_t viewport = 0;    // the record it shows and a click picks
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;  // from the preview's top-left corner
};
// Cell k of the grid (0 <= k < cells), in row-major order.
PreviewCell PreviewCellAt(const PreviewGrid& grid, int32_t k);
// The viewport whose cell is drawn on top at (x, y) from the preview's
// top-left corner: the selected one above the others, a later cell above an
// earlier one. -1 outside every cell.
int32_t PreviewViewportAt(const PreviewGrid& grid, float x, float y, int32_t selected);

// At the start of the tab: the pick is forgotten while the group is off.
void StartBlendingTab();
// A cell of the preview was clicked.
void PickPreviewViewport(int32_t viewport);
// The seam and colour sections show: a projector was picked, the group is on
// and it has its output channel.
bool BlendSectionsShow();

// Which blend edges a viewport has towards its neighbours in the grid.
struct SeamEdges {
    bool right = false, left = false, top = false, bottom = false;
    bool Any() const { return right || left || top || bottom; }
};
SeamEdges SeamEdgesOf(int32_t viewport, int32_t cols, int32_t rows);

// The projector gamma the slider shows: its own when above 0, else the
// general union gamma (then *general is set).
float ShownProjectorGamma(const BlendVpUnion& seam, float generalGamma, bool* general);

// The whole part of factor x 100, for "%+d" texts; NaN gives 0 and a huge
// or infinite factor stays within +-1e6.
int32_t WholePercent(float factor);

// "Zerar": every correction of the projector back to neutral; on stays.
void ResetBlendColour(BlendVpColor& colour);
