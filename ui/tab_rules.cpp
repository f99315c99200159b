#include "ui/tab_rules.h"

#include <algorithm>
#include <cmath>

#include "app/blend_plan.h"
#include "app/edit_rules.h"
#include "app/frame_plan.h"
#include "capture/monitor_capture_map.h"
#include "render/blend_setup.h"
#include "settings/log.h"
#include "ui/language.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"
#include "ui/panel_tabs.h"

MonitoringTabState g_monitoringTab;
MappingTabState g_mappingTab;
BlendingTabState g_blendingTab;
bool colourTestOn = false;

namespace {

Channel* ChannelAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_app.channels.size()) return nullptr;
    return &g_app.channels[static_cast<size_t>(index)];
}

bool NearDefaultQuad(const std::vector<MapPoint>& points) {
    const std::vector<MapPoint> quad = DefaultQuad();
    if (points.size() != quad.size()) return false;
    for (size_t i = 0; i < quad.size(); ++i)
        if (std::fabs(points[i].x - quad[i].x) > 0.0001f || std::fabs(points[i].y - quad[i].y) > 0.0001f) return false;
    return true;
}

void KeepSelectedPointIn(const std::vector<MapPoint>& list) {
    if (g_app.selectedPoint >= static_cast<int32_t>(list.size())) g_app.selectedPoint = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Channel tab bars

bool ChannelTabBarShows(size_t channelCount) { return channelCount >= 2 && g_app.monitors.size() >= 3; }

std::string ChannelTabLabel(int32_t index, bool markBlendMember) {
    const Channel& ch = g_app.channels[static_cast<size_t>(index)];
    std::string label = std::string(Tr("channel")) + " " + std::to_string(index + 1);
    const std::string name = MonitorFriendlyName(ch.outputMonitor);
    if (!name.empty()) label += " (" + name + ")";
    if (markBlendMember && ch.blendMember) label += " (blending)";
    if (!ch.active) label += Tr("disabled_paren");
    return label + "###chtab" + std::to_string(index);
}

void ClampSelectedChannel() {
    const int32_t n = static_cast<int32_t>(g_app.channels.size());
    if (g_app.selectedChannel >= n) g_app.selectedChannel = n > 0 ? n - 1 : 0;
}

void MoveSelectionToUsableOutput() {
    const Channel* selected = ChannelAt(g_app.selectedChannel);
    if (!selected || OutputMonitorUsable(*selected)) return;
    for (size_t i = 0; i < g_app.channels.size(); ++i)
        if (OutputMonitorUsable(g_app.channels[i])) {
            g_app.selectedChannel = static_cast<int32_t>(i);
            return;
        }
}

// ---------------------------------------------------------------------------
// Monitoring

MonitorChoice ChooseCaptureMonitor(Channel& ch, int32_t item, bool exclusionSupported) {
    const int32_t m = item - 1;
    if (!exclusionSupported && m >= 0 && m == ch.outputMonitor && ch.active) {
        g_monitoringTab.sameScreenWarningFrames = kSameScreenWarningFrames;
        return MonitorChoice::Refused;
    }
    if (m == ch.captureMonitor) return MonitorChoice::Unchanged;
    ch.captureMonitor = m;
    if (!ch.sources.empty() && ch.sources[0].type == SourceKindScreen) ch.sources[0].monitor = m;
    if (ch.capture) ReleaseMonitorCapture(ch);
    if (m >= 0) ch.capture = AcquireMonitorCapture(ch, m);
    return MonitorChoice::Changed;
}

MonitorChoice ChooseOutputMonitor(Channel& ch, int32_t item, bool exclusionSupported) {
    const int32_t m = item - 1;
    if (!exclusionSupported && m >= 0 && m == ch.captureMonitor) {
        g_monitoringTab.sameScreenWarningFrames = kSameScreenWarningFrames;
        return MonitorChoice::Refused;
    }
    ch.blendMember = false;
    if (m < 0) {
        ch.outputReady = false;
        ch.active = false;
        if (ch.outputWindow) CallSeam(g_panelSeams.hideOutputWindow, ch);
    } else {
        ch.active = true;
        ch.outputMonitor = m;
        ch.allowPrimaryOutput = m == g_app.primaryMonitor;
        ch.outputReady = CanOpenOutput(ch);
        if (ch.outputReady && ch.outputWindow) CallSeam(g_panelSeams.showOutputWindow, ch);
    }
    if (AnyBlendMember()) SetupBlendSurround(nullptr);
    return MonitorChoice::Changed;
}

int32_t OutputComboItem(const Channel& ch) { return ch.active ? ch.outputMonitor + 1 : 0; }

bool SameScreenWarningShows(const Channel& ch, bool exclusionSupported) {
    if (g_monitoringTab.sameScreenWarningFrames > 0) {
        --g_monitoringTab.sameScreenWarningFrames;
        return true;
    }
    return !exclusionSupported && ch.active && ch.captureMonitor >= 0 && ch.captureMonitor == ch.outputMonitor;
}

// ---------------------------------------------------------------------------
// Mapping

std::vector<int32_t> MappingChannels() {
    std::vector<int32_t> list;
    for (size_t i = 0; i < g_app.channels.size(); ++i) {
        const Channel& ch = g_app.channels[i];
        if (!ch.active || !ch.outputReady) continue;
        if (ch.outputMonitor == g_app.primaryMonitor && !ch.allowPrimaryOutput) continue;
        if (g_app.blendGroupEnabled && IsBlendSourceChannel(ch)) continue;
        list.push_back(static_cast<int32_t>(i));
    }
    return list;
}

bool MappingBlendPageAvailable() { return g_app.blendGroupEnabled && FindBlendSourceChannel() >= 0; }

// The mouse moves to the new tab's output with the selection: the frame loop
// applies OutputClickThrough (app/edit_rules.h) every turn.
void OpenMappingChannelTab(int32_t index) {
    g_mappingTab.mappingBlendPage = false;
    g_mappingTab.lastMappingTab = g_app.selectedChannel = index;
}

std::vector<MapPoint>* BlendPageTarget() {
    if (g_app.blendViewports.empty()) return nullptr;
    const int32_t v = selectedBlendViewport;
    if (Source* window = ActiveBlendWindow()) return &window->mapPts;
    if (v < 0 || static_cast<size_t>(v) >= g_app.blendViewports.size()) return &g_app.blendSetCorners;
    return &g_app.blendViewports[static_cast<size_t>(v)].points;
}

std::vector<MapPoint>* MappingEditedList(Channel& ch, bool blendPage, std::vector<MapPoint>* blendTarget) {
    if (blendPage && blendTarget) return blendTarget;
    if (Source* window = ActiveChannelWindow(ch)) return &window->mapPts;
    return ch.maskOnMapping ? &ch.maskCorners : &ch.corners;
}

void FollowChannelWindows(const Channel& ch) {
    if (g_app.selectedChannel != g_mappingTab.lastWindowChannel) {
        g_mappingTab.lastWindowChannel = g_app.selectedChannel;
        selectedChannelWindow = -1;
    }
    if (std::none_of(ch.sources.begin(), ch.sources.end(), SourceIsMapped)) selectedChannelWindow = -1;
}

void MaskModeFlipped(Channel& ch) {
    if (ch.maskMode) ch.maskOnMapping = false;
}

void MaskOnMappingFlipped(Channel& ch) {
    if (ch.maskOnMapping) {
        ch.maskMode = false;
        if (ch.maskCorners.empty() || NearDefaultQuad(ch.maskCorners) || ch.maskCorners.size() != ch.corners.size())
            ch.maskCorners = ch.corners;
    }
    KeepSelectedPointIn(ch.maskOnMapping ? ch.maskCorners : ch.corners);
}

void ResetMaskToOutline(Channel& ch) {
    ch.maskCorners = ch.corners;
    ch.maskCustomized = false;
    KeepSelectedPointIn(ch.maskCorners);
}

void AfterPointEdit(Channel& ch) {
    if (ch.maskOnMapping)
        ch.maskCustomized = true;
    else if (!ch.maskCustomized)
        ch.maskCorners = ch.corners;
}

float SnapCurve(float c) { return std::fabs(c) < 0.05f ? 0.0f : c; }

bool MakeCircle(std::vector<MapPoint>* points) {
    if (!points || points->size() != 4) return false;
    std::vector<MapPoint>& p = *points;
    float cx = 0.0f, cy = 0.0f;
    for (const MapPoint& q : p) {
        cx += q.x * 0.25f;
        cy += q.y * 0.25f;
    }
    float corner = 0.0f, middle = 0.0f;
    for (size_t i = 0; i < 4; ++i) {
        const MapPoint& a = p[i];
        const MapPoint& b = p[(i + 1) % 4];
        corner += std::hypot(a.x - cx, a.y - cy) * 0.25f;
        middle += std::hypot((a.x + b.x) * 0.5f - cx, (a.y + b.y) * 0.5f - cy) * 0.25f;
    }
    const float c = std::clamp(2.0f * (corner - middle), -1.0f, 1.0f);
    for (MapPoint& q : p) q.c = c;
    return true;
}

bool TurnIntoCircle(std::vector<MapPoint>* points) {
    if (!points || points->size() != 4) return false;
    // The snapshot names the list by the panel's edit target; a list the
    // target does not name (a viewport index past the grid) gets none, so
    // that no undo can write it into another list.
    std::string key;
    std::vector<MapPoint>* target = nullptr;
    if (EditTargetKey(key, target) && target == points) TakeUndoSnapshotOf(key, points);
    return MakeCircle(points);
}

void ResetOutline(Channel& ch, bool blendPage) {
    if (blendPage) {
        SyncBlendArrays(true);
        return;
    }
    ch.corners = DefaultQuad();
    ch.maskCorners = ch.corners;
    ch.maskCustomized = false;
}

void FinishEditing() {
    g_app.editMode = false;
    CallSeam(g_panelSeams.setProjectionWindowsClickThrough, true);
    CallSeam(g_panelSeams.hideControlWindow);
}

// ---------------------------------------------------------------------------
// Blending

void BlendGroupFlipped() {
    if (g_app.blendGroupEnabled) {
        EnsureDefaultBlendSource();
        SetupBlendSurround(nullptr);
        g_app.blendShowGrid = false;
    }
    CallSeam(g_panelSeams.logEvent, "blending", g_app.blendGroupEnabled ? "ligado" : "desligado");
}

bool ChooseBlendSourceMonitor(int32_t item) {
    if (item <= 0) return false;
    g_app.blendSourceMonitor = item - 1;
    EnsureDefaultBlendSource();
    if (g_app.blendSources.size() == 1 && g_app.blendSources[0].type == SourceKindScreen) {
        g_app.blendSources[0].monitor = g_app.blendSourceMonitor;
        g_app.blendSources[0].name = MonitorLabelText(g_app.blendSourceMonitor);
    }
    SetupBlendSurround(nullptr);
    return true;
}

SurroundCheck CheckSurround() {
    SurroundCheck s;
    s.found = FindBlendSourceChannel() >= 0;
    if (ValidMonitorIndex(g_app.blendSourceMonitor)) {
        const Monitor& m = g_app.monitors[static_cast<size_t>(g_app.blendSourceMonitor)];
        s.width = m.Width();
        s.height = m.Height();
    }
    s.aspect = s.height > 0 ? static_cast<float>(s.width) / static_cast<float>(s.height) : 0.0f;
    s.cols = std::max(g_app.blendCols, 1);
    s.rows = std::max(g_app.blendRows, 1);
    s.wideEnough = s.aspect >= static_cast<float>(s.cols) * 1.25f / static_cast<float>(s.rows) - 0.01f;
    s.warn = !(s.found && s.wideEnough);
    s.sizeLine = s.warn && (s.wideEnough || s.aspect > 0.0f);
    return s;
}

void SetBlendColumns(int32_t cols) {
    g_app.blendCols = cols;
    SyncBlendArrays(true);
    SetupBlendSurround(nullptr);
}

void SetBlendRows(int32_t rows) {
    g_app.blendRows = rows;
    SyncBlendArrays(true);
    SetupBlendSurround(nullptr);
}

int32_t BlendOverlapPercent() { return static_cast<int32_t>(g_app.blendOverlap * 100.0f + 0.5f); }

void SetBlendOverlapPercent(int32_t percent) {
    g_app.blendOverlap = static_cast<float>(percent) / 100.0f;
    SetupBlendSurround(nullptr);
}

bool BringBlendGridIntoRange() {
    bool changed = false;
    if (g_app.blendCols > kMaxBlendCols) {
        g_app.blendCols = kMaxBlendCols;
        SetupBlendSurround(nullptr);
        changed = true;
    }
    if (g_app.blendRows > kMaxBlendRows) {
        g_app.blendRows = kMaxBlendRows;
        SetupBlendSurround(nullptr);
        changed = true;
    }
    return changed;
}

float* UnionGammaTarget() {
    const int32_t s = FindBlendSourceChannel();
    return s >= 0 ? &g_app.channels[static_cast<size_t>(s)].blendGamma : &g_blendingTab.fallbackUnionGamma;
}

void MoveProjectorGammas(float before, float after) {
    const float d = after - before;
    if (d == 0.0f) return;
    for (BlendVpUnion& u : g_app.blendVpUnion)
        if (u.gm > 0.0f) u.gm = std::clamp(u.gm + d, 0.01f, 4.0f);
}

void StartCalibratorLaunch() {
    g_blendingTab.calibratorLaunchPhase = 1;
    CallSeam(g_panelSeams.startPluginUpdateCheck);
}

void AdvanceCalibratorLaunchPhases() {
    int32_t& phase = g_blendingTab.calibratorLaunchPhase;
    if (phase == 1) {
        switch (CallSeam(g_panelSeams.pluginVersionState)) {
            case 3:
                CallSeam(g_panelSeams.startInstallCalibratorPlugin);
                phase = 2;
                Log("INFO", "Zeduvazivad: versao nova encontrada - atualizando...");
                break;
            case 2:
                phase = 0;
                CallSeam(g_panelSeams.launchCalibrator);
                break;
            case 4:
                Log("INFO", "Zeduvazivad: nao deu p/ verificar atualizacao - abrindo o que esta instalado");
                phase = 0;
                CallSeam(g_panelSeams.launchCalibrator);
                break;
            default:
                break;
        }
    } else if (phase == 2) {
        switch (CallSeam(g_panelSeams.pluginInstallState)) {
            case 5:
                phase = 0;
                CallSeam(g_panelSeams.launchCalibrator);
                break;
            case 6:
                Log("ERRO", "Zeduvazivad: falha ao atualizar - abrindo a versao atual");
                phase = 0;
                CallSeam(g_panelSeams.launchCalibrator);
                break;
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Blending: the preview, the seams and the colour correction

PreviewGrid PlanBlendPreview(float availableWidth) {
    PreviewGrid g;
    g.cols = std::max(g_app.blendCols, 1);
    g.rows = std::max(g_app.blendRows, 1);
    const int64_t gridCells = static_cast<int64_t>(g.cols) * g.rows;
    g.cells = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(g_app.blendViewports.size()), gridCells));
    // The file may hold any overlap; clamped as the projectors draw it, the
    // divisors below stay at least 0.6 x cols + 0.4.
    g.overlap = ClampBlendOverlap(g_app.blendOverlap);
    g.width = std::max(kPreviewMinWidth, availableWidth);
    g.height = kPreviewHeight;
    g.cellW = g.width / (static_cast<float>(g.cols) - static_cast<float>(g.cols - 1) * g.overlap);
    g.cellH = g.height / (static_cast<float>(g.rows) - static_cast<float>(g.rows - 1) * g.overlap);
    g.reversed = g_app.blendReverseX;
    return g;
}

PreviewCell PreviewCellAt(const PreviewGrid& grid, int32_t k) {
    const int32_t r = k / grid.cols, c = k % grid.cols;
    PreviewCell cell;
    cell.viewport = grid.reversed ? (r + 1) * grid.cols - c - 1 : k;
    cell.x = static_cast<float>(c) * grid.cellW * (1.0f - grid.overlap);
    cell.y = static_cast<float>(r) * grid.cellH * (1.0f - grid.overlap);
    cell.w = grid.cellW;
    cell.h = grid.cellH;
    return cell;
}

int32_t PreviewViewportAt(const PreviewGrid& grid, float x, float y, int32_t selected) {
    auto inside = [&](const PreviewCell& c) { return x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h; };
    int32_t top = -1;
    for (int32_t k = 0; k < grid.cells; ++k) {
        const PreviewCell c = PreviewCellAt(grid, k);
        if (!inside(c)) continue;
        if (c.viewport == selected) return selected;
        top = c.viewport;
    }
    return top;
}

void StartBlendingTab() {
    if (!g_app.blendGroupEnabled) g_blendingTab.previewPicked = false;
}

void PickPreviewViewport(int32_t viewport) {
    selectedBlendViewport = viewport;
    g_blendingTab.previewPicked = true;
}

bool BlendSectionsShow() {
    return g_blendingTab.previewPicked && g_app.blendGroupEnabled && FindBlendSourceChannel() >= 0;
}

SeamEdges SeamEdgesOf(int32_t viewport, int32_t cols, int32_t rows) {
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    const int32_t col = viewport % cols, row = viewport / cols;
    SeamEdges e;
    e.right = col < cols - 1;
    e.left = col > 0;
    e.top = row > 0;
    e.bottom = row < rows - 1;
    return e;
}

float ShownProjectorGamma(const BlendVpUnion& seam, float generalGamma, bool* general) {
    *general = !(seam.gm > 0.0f);
    return *general ? generalGamma : seam.gm;
}

int32_t WholePercent(float factor) {
    const float scaled = factor * 100.0f;
    if (std::isnan(scaled)) return 0;
    return static_cast<int32_t>(std::clamp(scaled, -1.0e6f, 1.0e6f));
}

void ResetBlendColour(BlendVpColor& colour) {
    colour.r = colour.g = colour.b = colour.br = colour.gm = 1.0f;
    colour.tp = colour.tn = 0.0f;
}
