#include "ui/input_adjust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/frame_plan.h"
#include "app/settings_swap.h"
#include "capture/stream_address.h"
#include "imgui_internal.h"
#include "render/blend_setup.h"
#include "settings/log.h"
#include "settings/utf8_text.h"
#include "ui/language.h"
#include "ui/panel_main.h"
#include "ui/panel_seams.h"
#include "ui/widgets.h"

InputAdjustState g_inputAdjust;
bool g_inputAdjustCopyMade = false;

namespace {

constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings;
constexpr float kControlsWidth = 310.0f;
constexpr float kSliderWidth = 230.0f;
constexpr float kResetWidth = 28.0f;
constexpr float kHandleSize = 14.0f;
constexpr size_t kCanvasNameMax = 63;
constexpr float kPi = 3.14159265f;
// The controls column holds some thirty rows in a window of fixed height:
// slightly smaller text and tighter rows let it fit without scrolling (the
// wheel is the sliders').
constexpr float kControlsScale = 0.9f;
constexpr float kNoteScale = 0.8f;
const ImVec2 kControlsSpacing(8.0f, 3.0f);
const ImVec2 kControlsFramePadding(8.0f, 4.0f);

const ImVec4 kTitleBlue(0.4f, 0.9f, 1.0f, 1.0f);
const ImVec4 kHeadingBlue(0.7f, 0.85f, 1.0f, 1.0f);
const ImVec4 kCompositionGold(1.0f, 0.85f, 0.3f, 1.0f);

InputAdjustFeeds g_feeds;

constexpr size_t kStreamAddressBytes = 512;
StreamAddressEdit g_stream;
// The settings loads seen by this opening: a reload replaces the blend
// group's list under the working copy.
uint32_t g_loadsSeen = 0;

ImU32 Col8(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

bool IsBlendSource() { return g_inputAdjust.channel == kInputAdjustBlendSource; }

Channel& Edited() {
    if (IsBlendSource()) return g_inputAdjustEdit;
    return g_app.channels[static_cast<size_t>(g_inputAdjust.channel)];
}

std::vector<Source>& Windows() { return Edited().sources; }

Source& Selected() { return Windows()[static_cast<size_t>(g_inputAdjust.selectedWindow)]; }

// After a structural change the selection must still name a window.
void KeepSelectionValid() {
    Channel& ch = Edited();
    EnsureDefaultChannelSource(ch);
    const int32_t count = static_cast<int32_t>(ch.sources.size());
    if (g_inputAdjust.selectedWindow < 0 || g_inputAdjust.selectedWindow >= count) g_inputAdjust.selectedWindow = 0;
}

void ReleaseSnapshot() {
    InputAdjustImage& s = g_inputAdjust.snapshot;
    if (s.texture != ImTextureID_Invalid) CallSeam(g_feeds.releaseSnapshot, s.texture);
    s = InputAdjustImage{};
}

void RequestSnapshot(int32_t monitor) {
    ReleaseSnapshot();
    g_inputAdjust.snapshotPending = false;
    if (monitor < 0 || !g_feeds.requestSnapshot) return;
    g_feeds.requestSnapshot(monitor);
    g_inputAdjust.snapshotPending = true;
}

void PollSnapshot() {
    if (!g_inputAdjust.snapshotPending || !g_feeds.takeSnapshot) return;
    InputAdjustImage image;
    if (!g_feeds.takeSnapshot(image)) return;
    g_inputAdjust.snapshotPending = false;
    ReleaseSnapshot();
    g_inputAdjust.snapshot = image;
}

// For the blend source the file is written from the group's own list, so the
// working copy goes there before every save.
void KeepBlendListLive() {
    if (IsBlendSource()) g_app.blendSources = g_inputAdjustEdit.sources;
}

void SaveEdit(bool changed) {
    if (changed) KeepBlendListLive();
    SaveAfterEdit(changed);
}

void ShrinkControlWindow() { CallSeam(g_feeds.resizeControlWindow, kPanelWindowWidth, kPanelWindowHeight, false); }

// ---------------------------------------------------------------------------
// Leaving

// The blend group's edited list becomes the one it projects from.
void KeepBlendWorkingCopy() {
    g_app.blendSources = g_inputAdjustEdit.sources;
    g_inputAdjustCopyMade = false;
}

// Every way out saves what the records now hold and gives the panel back its size.
void CloseSaved() {
    SaveAfterEdit(true);
    g_inputAdjust.open = false;
    ShrinkControlWindow();
}

void LeaveSaving() {
    const bool blend = IsBlendSource();
    if (blend) KeepBlendWorkingCopy();
    CloseSaved();
    Log("INFO", blend ? std::string("Fonte do blending salva.")
                      : "Entrada canal " + std::to_string(g_inputAdjust.channel) + " salvo.");
}

// The close button keeps the blend group's edited list (it is what the
// projection shows already); for a channel it keeps the window edits (saved
// as they were made) and puts back only the channel's own source transform.
void LeaveByCloseButton() {
    if (IsBlendSource())
        KeepBlendWorkingCopy();
    else
        RestoreSourceTransform(g_app, g_inputAdjust.opened);
    CloseSaved();
}

// Edits were saved as they were made, so putting them back saves again.
void LeaveWithoutSaving() {
    RestoreInputAdjust(g_app, g_inputAdjust.opened);
    if (IsBlendSource()) g_inputAdjustCopyMade = false;
    CloseSaved();
}

// ---------------------------------------------------------------------------
// The controls column

void ResetButton(const char* id, float* value, float to) {
    ImGui::SameLine();
    const bool reset = ImGui::Button(id, ImVec2(kResetWidth, 0));
    if (reset) *value = to;
    SaveEdit(reset);
}

void SliderRow(const char* title, const char* id, float* value, float lo, float hi, const char* format, float step,
               const char* resetId, float resetTo) {
    ImGui::TextUnformatted(title);
    ImGui::SetNextItemWidth(kSliderWidth);
    SaveEdit(SliderWithWheel(id, value, lo, hi, format, step));
    ResetButton(resetId, value, resetTo);
}

void SpacedSeparator() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void Heading(const char* text, const char* hint) {
    ImGui::TextColored(kHeadingBlue, "%s", text);
    HelpMarker(hint);
}

void StreamStateLine(const std::string& address) {
    const int32_t state = g_feeds.streamState ? g_feeds.streamState(address) : 0;
    if (state < 1 || state > 3) return;
    static const struct {
        ImU32 colour;
        const char* text;
    } kStates[] = {{Col8(230, 190, 80), "Conectando\xE2\x80\xA6"},
                   {Col8(90, 210, 120), "Conectado"},
                   {Col8(230, 110, 110), "Falha (verifique URL/rede)"}};
    const auto& line = kStates[state - 1];
    const float left = ImGui::GetCursorPosX();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5.0f, p.y + ImGui::GetTextLineHeight() * 0.5f), 4.0f,
                                                line.colour);
    ImGui::Dummy(ImVec2(14.0f, ImGui::GetTextLineHeight()));
    ImGui::SameLine(left + 16.0f);
    ImGui::TextDisabled("%s", line.text);
}

void StreamAddress(Source& s) {
    ImGui::TextDisabled("URL do stream (RTSP / HTTP / MJPEG):");
    SaveEdit(StreamAddressField("##neturl", "rtsp://ip:554/stream", s.address, g_stream, kStreamAddressBytes));
    if (s.address.empty()) return;
    ImGui::TextDisabled("%s", RedactStreamAddress(s.address).c_str());
    StreamStateLine(s.address);
}

// An explanation under a heading: smaller and dimmer than the controls, so
// that the whole column fits the window without scrolling.
void Note(const char* text) {
    ImGui::SetWindowFontScale(kNoteScale);
    DisabledWrapped(text);
    ImGui::SetWindowFontScale(kControlsScale);
}

void DrawControlsColumn() {
    ImGui::SetWindowFontScale(kControlsScale);
    KeepSelectionValid();
    Source& s = Selected();
    ImGui::PushStyleColor(ImGuiCol_Text, kTitleBlue);
    ImGui::TextWrapped("Fonte %d: %s", g_inputAdjust.selectedWindow + 1, s.name.c_str());
    ImGui::PopStyleColor();
    ImGui::TextDisabled("Tipo: %s", SourceKindName(s.type));
    if (s.type == SourceKindNetwork) StreamAddress(s);

    SpacedSeparator();
    Heading(Tr("source_zoom"), Tr("zoom_hint"));
    Note(Tr("hint_ctrl_exact"));
    SliderRow(Tr("zoom_h"), "##scaleX", &s.scaleX, 0.25f, 8.0f, "%.3f", 0.0f, "R##rx", 1.0f);
    SliderRow(Tr("zoom_v"), "##scaleY", &s.scaleY, 0.25f, 8.0f, "%.3f", 0.0f, "R##ry", 1.0f);

    SpacedSeparator();
    Heading(Tr("offset"), Tr("offset_hint"));
    SliderRow(Tr("offset_h"), "##ofX", &s.offX, -2.0f, 2.0f, "%.3f", 0.0f, "R##rox", 0.0f);
    SliderRow(Tr("offset_v"), "##ofY", &s.offY, -2.0f, 2.0f, "%.3f", 0.0f, "R##roy", 0.0f);

    SpacedSeparator();
    Heading(Tr("rotation"), Tr("rotation_hint"));
    Note(Tr("rotate_note"));
    SliderRow(Tr("rotate_deg"), "##rotDeg", &s.rot, -180.0f, 180.0f, "%.1f deg", 1.0f, "R##rrot", 0.0f);

    SpacedSeparator();
    ImGui::TextColored(kCompositionGold, "Janela na composicao");
    ImGui::Text("Pos: %.0f%%  x  %.0f%%", static_cast<double>(s.x * 100.0f), static_cast<double>(s.y * 100.0f));
    ImGui::Text("Tam: %.0f%%  x  %.0f%%", static_cast<double>(s.w * 100.0f), static_cast<double>(s.h * 100.0f));
    ImGui::Spacing();
    const bool reset = ImGui::Button("Resetar fonte###resetall", ImVec2(-1, 0));
    if (reset) {
        s.scaleX = s.scaleY = 1.0f;
        s.offX = s.offY = 0.0f;
        s.rot = 0.0f;
    }
    SaveEdit(reset);
    ImGui::Spacing();
    ImGui::TextDisabled("Legenda");
    HelpMarker(Tr("legend_colors"));
}

// ---------------------------------------------------------------------------
// The preview column

void DrawSampledArea(const Source& s, ImVec2 p, ImVec2 size) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    const ImU32 blue = Col8(0, 200, 255, 220);
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    ImVec2 pts[4];
    for (int k = 0; k < 4; ++k) {
        const PreviewPoint m = RotatePreviewPoint(corners[k][0], corners[k][1], s, p.x, p.y, size.x, size.y);
        pts[k] = ImVec2(m.x, m.y);
    }
    dl->PushClipRect(p, q, true);
    dl->AddPolyline(pts, 4, blue, ImDrawFlags_Closed, 2.5f);
    // The tick marks the top of the output.
    const ImVec2 t((pts[0].x + pts[1].x) * 0.5f, (pts[0].y + pts[1].y) * 0.5f);
    const ImVec2 c((pts[0].x + pts[2].x) * 0.5f, (pts[0].y + pts[2].y) * 0.5f);
    const float dx = t.x - c.x, dy = t.y - c.y, len = std::sqrt(dx * dx + dy * dy);
    if (len > 1.0f) dl->AddLine(t, ImVec2(t.x + dx / len * 10.0f, t.y + dy / len * 10.0f), blue, 2.5f);
    dl->PopClipRect();

    const CaptureOverrun o = SampledAreaOverrun(s);
    const ImU32 red = Col8(255, 80, 0, 200);
    if (o.left) dl->AddLine(p, ImVec2(p.x, q.y), red, 3.0f);
    if (o.right) dl->AddLine(ImVec2(q.x, p.y), q, red, 3.0f);
    if (o.top) dl->AddLine(p, ImVec2(q.x, p.y), red, 3.0f);
    if (o.bottom) dl->AddLine(ImVec2(p.x, q.y), q, red, 3.0f);
}

void CentredDisabled(const char* text, float y) {
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (ImGui::GetWindowWidth() - ImGui::CalcTextSize(text).x) * 0.5f), y));
    ImGui::TextDisabled("%s", text);
}

// The still of the capture monitor with the sampled area over it; returns the
// preview's top (screen) so that the buttons sit at a fixed height below it.
float DrawPreview(float h0) {
    const float m = 0.55f * h0;
    const float avail = ImGui::GetContentRegionAvail().x;
    const InputAdjustImage& snap = g_inputAdjust.snapshot;
    const PreviewPoint size = PreviewSize(snap.width, snap.height, avail, m);
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 p(cursor.x + (avail - size.x) * 0.5f, cursor.y);
    if (snap.texture != ImTextureID_Invalid) {
        ImGui::SetCursorScreenPos(p);
        ImGui::Image(ImTextureRef(snap.texture), ImVec2(size.x, size.y));
        DrawSampledArea(Selected(), p, ImVec2(size.x, size.y));
        return cursor.y;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.06f, 0.06f, 0.08f, 1.0f));
    const float h = std::max(60.0f, m);
    if (ImGui::BeginChild("no_prev", ImVec2(avail, h))) {
        const float y = 0.42f * h;
        CentredDisabled(Tr("no_capture_monitor"), y);
        CentredDisabled(Tr("click_capture"), y + ImGui::GetTextLineHeightWithSpacing());
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    return cursor.y;
}

void DrawMagnet() {
    const float s = ImGui::GetFrameHeight();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(top.x + s * 0.5f, top.y + 0.40f * s);
    const float r = 0.28f * s, t = 0.2f * s;
    const ImU32 red = Col8(228, 58, 52), blue = Col8(52, 108, 224), tip = Col8(216, 221, 228);
    dl->PathArcTo(c, r, kPi, 1.5f * kPi, 20);
    dl->PathStroke(red, ImDrawFlags_None, t);
    dl->PathArcTo(c, r, 1.5f * kPi, 2.0f * kPi, 20);
    dl->PathStroke(blue, ImDrawFlags_None, t);
    const float legs[2] = {c.x - r, c.x + r};
    for (int k = 0; k < 2; ++k) {
        const float x0 = legs[k] - t * 0.5f, x1 = legs[k] + t * 0.5f;
        dl->AddRectFilled(ImVec2(x0, c.y), ImVec2(x1, top.y + 0.68f * s), k == 0 ? red : blue);
        dl->AddRectFilled(ImVec2(x0, top.y + 0.68f * s), ImVec2(x1, top.y + 0.84f * s), tip);
    }
    ImGui::Dummy(ImVec2(s, s));
    ImGui::SameLine(0.0f, 6.0f);
    ToggleSwitch("###ima", &g_inputAdjust.snapping);
}

void FillSelected(int32_t index) {
    std::vector<Source>& list = Windows();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    FillSourceRect(list[static_cast<size_t>(index)], list, static_cast<size_t>(index));
}

void DeleteAt(int32_t index) {
    if (!DeleteWindow(Windows(), index, g_inputAdjust.selectedWindow)) return;
    MarkPointListsRestructured();
    KeepSelectionValid();
}

void DrawWindowButtons() {
    Channel& ch = Edited();
    const bool add = ImGui::Button("+ Criar janela###addwin");
    if (add) {
        const std::string name = ch.captureMonitor < 0 ? std::string("Tela") : MonitorLabelText(ch.captureMonitor);
        ch.sources.push_back(NewCompositionWindow(ch.captureMonitor, name));
        g_inputAdjust.selectedWindow = static_cast<int32_t>(ch.sources.size()) - 1;
    }
    SaveEdit(add);
    ImGui::SameLine();
    if (ImGui::Button("Selecionar fonte###srcpick")) ImGui::OpenPopup("srcpick_pop");
    if (ImGui::BeginPopup("srcpick_pop")) {
        // The picker saves by itself, before the blend group's list has the
        // choice: once it is there, save again.
        const Source before = Selected();
        CallSeam(g_panelSeams.drawSourcePicker, Selected());
        const Source& after = Selected();
        SaveEdit(IsBlendSource() && (before.type != after.type || before.name != after.name ||
                                     before.monitor != after.monitor || before.device != after.device ||
                                     before.address != after.address));
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    DrawMagnet();
    if (ch.sources.size() < 2) return;
    ImGui::SameLine();
    const bool fill = ImGui::Button("Preencher###fill");
    if (fill) FillSelected(g_inputAdjust.selectedWindow);
    SaveEdit(fill);
    ImGui::SameLine();
    const bool del = ImGui::Button("Excluir###delwin");
    if (del) DeleteAt(g_inputAdjust.selectedWindow);
    SaveEdit(del);
}

// What a window's context menu asked for, carried out after the loop.
struct CanvasRequests {
    int32_t fill = -1, clone = -1, remove = -1;
};

void WindowMenu(int32_t i, CanvasRequests& req) {
    if (!ImGui::BeginPopupContextItem()) return;
    g_inputAdjust.selectedWindow = i;
    if (ImGui::MenuItem("Preencher")) req.fill = i;
    if (ImGui::MenuItem("Clonar")) req.clone = i;
    ImGui::Separator();
    if (ImGui::MenuItem("Excluir")) req.remove = i;
    ImGui::Separator();
    Source& w = Windows()[static_cast<size_t>(i)];
    if (ImGui::MenuItem("Enviar pro mapeamento", nullptr, w.mapOn)) {
        if (!ToggleSendToMapping(w)) selectedChannelWindow = selectedBlendWindow = -1;
        SaveEdit(true);
    }
    ImGui::EndPopup();
}

// The button of one window (or its resize handle): a press starts a drag from
// the window's rectangle as it is; while held, the whole mouse travel places it.
bool DragButton(const char* id, ImVec2 at, ImVec2 size, int32_t i, bool resizing, ImVec2 canvas) {
    ImGui::SetCursorScreenPos(at);
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    std::vector<Source>& list = Windows();
    const Source& w = list[static_cast<size_t>(i)];
    if (ImGui::IsItemActivated()) {
        g_inputAdjust.selectedWindow = i;
        g_inputAdjust.drag = WindowDrag{i, resizing, w.x, w.y, w.w, w.h};
    }
    bool changed = false;
    const WindowDrag& drag = g_inputAdjust.drag;
    if (ImGui::IsItemActive() && drag.window == i && drag.resizing == resizing &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
        const float before[4] = {w.x, w.y, w.w, w.h};
        if (resizing)
            DragWindowSize(list, drag, d.x / canvas.x, d.y / canvas.y, g_inputAdjust.snapping);
        else
            DragWindow(list, drag, d.x / canvas.x, d.y / canvas.y, g_inputAdjust.snapping);
        const Source& after = list[static_cast<size_t>(i)];
        changed = before[0] != after.x || before[1] != after.y || before[2] != after.w || before[3] != after.h;
        if (changed) ImGui::MarkItemEdited(ImGui::GetItemID());
    }
    SaveEdit(changed);
    return changed;
}

void DrawWindowName(ImDrawList* dl, const std::string& name, ImVec2 a, ImVec2 b) {
    const std::string cut = TruncateUtf8(name, kCanvasNameMax);
    const ImVec2 extent = ImGui::CalcTextSize(cut.c_str());
    dl->PushClipRect(a, b, true);
    dl->AddText(ImVec2((a.x + b.x - extent.x) * 0.5f, (a.y + b.y - extent.y) * 0.5f), Col8(191, 224, 245, 220),
                cut.c_str());
    dl->PopClipRect();
}

void CarryOutRequests(const CanvasRequests& req) {
    std::vector<Source>& list = Windows();
    const int32_t count = static_cast<int32_t>(list.size());
    if (req.fill >= 0 && req.fill < count) {
        FillSelected(req.fill);
        SaveEdit(true);
    }
    if (req.clone >= 0 && req.clone < count) {
        g_inputAdjust.selectedWindow = CloneWindow(list, req.clone);
        MarkPointListsRestructured();
        SaveEdit(true);
    }
    if (req.remove >= 0 && req.remove < static_cast<int32_t>(list.size()) && list.size() >= 2) {
        DeleteAt(req.remove);
        SaveEdit(true);
    }
}

void DrawCanvas() {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float W = avail.x;
    const float H = std::max(60.0f, std::min(0.92f * (avail.y - 8.0f), W * 9.0f / 16.0f));
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(o, ImVec2(o.x + W, o.y + H), Col8(2, 5, 9));
    dl->AddRect(o, ImVec2(o.x + W, o.y + H), Col8(28, 53, 80), 0.0f, 0, 1.0f);

    CanvasRequests req;
    for (int32_t i = 0; i < static_cast<int32_t>(Windows().size()); ++i) {
        const Source& w = Windows()[static_cast<size_t>(i)];
        const bool selected = i == g_inputAdjust.selectedWindow;
        const ImVec2 a(o.x + w.x * W, o.y + w.y * H), b(o.x + (w.x + w.w) * W, o.y + (w.y + w.h) * H);
        dl->AddRectFilled(a, b, selected ? Col8(15, 39, 64) : Col8(4, 7, 11));
        dl->AddRect(a, b, selected ? Col8(91, 194, 240) : Col8(36, 80, 124), 0.0f, 0, selected ? 2.0f : 1.0f);
        DrawWindowName(dl, w.name, a, b);

        char id[32];
        std::snprintf(id, sizeof id, "##srcw%d", i);
        DragButton(id, a, ImVec2(b.x - a.x, b.y - a.y), i, false, ImVec2(W, H));
        WindowMenu(i, req);

        if (i != g_inputAdjust.selectedWindow) continue;
        const Source& now = Windows()[static_cast<size_t>(i)];
        const ImVec2 corner(o.x + (now.x + now.w) * W, o.y + (now.y + now.h) * H);
        const ImVec2 handle(corner.x - kHandleSize, corner.y - kHandleSize);
        dl->AddRectFilled(handle, corner, Col8(91, 194, 240));
        std::snprintf(id, sizeof id, "##rsz%d", i);
        DragButton(id, handle, ImVec2(kHandleSize, kHandleSize), i, true, ImVec2(W, H));
    }
    CarryOutRequests(req);
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + H + 4.0f));
    ImGui::Spacing();
}

void DrawPreviewColumn() {
    const float h0 = ImGui::GetContentRegionAvail().y;
    const float left = ImGui::GetCursorScreenPos().x;
    const bool recapture = ImGui::SmallButton((std::string(Tr("capture_new")) + "###capnew").c_str());
    if (recapture) RequestSnapshot(Edited().captureMonitor);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", Tr("preview_static"));
    ImGui::Spacing();

    KeepSelectionValid();
    const float top = DrawPreview(h0);
    ImGui::SetCursorScreenPos(ImVec2(left, top + 0.55f * h0 + 6.0f));
    ImGui::Separator();
    DrawWindowButtons();
    KeepSelectionValid();
    ImGui::Spacing();
    DrawCanvas();
}

// Title, the close button at the top right; false when the window was left.
bool DrawTitleRow() {
    const float y0 = ImGui::GetCursorPosY();
    ImGui::SetWindowFontScale(1.12f);
    ImGui::TextColored(kTitleBlue, "%s", Tr("input_adjust_title"));
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine();
    if (IsBlendSource())
        ImGui::TextDisabled(" \xE2\x80\x94 Fonte do Blending");
    else
        ImGui::TextDisabled(" \xE2\x80\x94 %s %d", Tr("channel"), g_inputAdjust.channel + 1);

    ImGui::SetCursorPos(ImVec2(ImGui::GetWindowWidth() - 116.0f, y0 - 3.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.55f, 0.08f, 0.08f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.8f, 0.15f, 0.15f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.4f, 0.05f, 0.05f, 1.0f));
    const bool close = ImGui::Button("###xclose", ImVec2(100, 30));
    ImGui::PopStyleColor(3);
    const std::string label = std::string("X ") + Tr("close");
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 extent = ImGui::CalcTextSize(label.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2((a.x + b.x - extent.x) * 0.5f, (a.y + b.y - extent.y) * 0.5f - 2.0f),
                                        ImGui::GetColorU32(PaleTextColor), label.c_str());
    if (close) {
        LeaveByCloseButton();
        return false;
    }
    ImGui::SetCursorPosY(y0 + 34.0f);
    return true;
}

void DrawColumns() {
    ImGui::Separator();
    ImGui::Spacing();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float h = std::max(60.0f, avail.y - 54.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.05f, 0.08f, 0.12f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kControlsSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kControlsFramePadding);
    if (ImGui::BeginChild("ctrl_col", ImVec2(kControlsWidth, h), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_NoScrollWithMouse))
        DrawControlsColumn();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.04f, 0.04f, 0.06f, 1.0f));
    if (ImGui::BeginChild("prev_col", ImVec2(std::max(60.0f, avail.x - kControlsWidth - 12.0f), h),
                          ImGuiChildFlags_Borders))
        DrawPreviewColumn();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// False when the window was left.
bool DrawBottomRow() {
    ImGui::Separator();
    const bool save = ImGui::Button((std::string(Tr("save_close")) + "###saveclose").c_str(), ImVec2(180, 36));
    if (save) {
        LeaveSaving();
        return false;
    }
    ImGui::SameLine();
    const bool cancel = ImGui::Button((std::string(Tr("cancel")) + "###cancelbtn").c_str(), ImVec2(180, 36));
    if (cancel) {
        LeaveWithoutSaving();
        return false;
    }
    HelpMarker(Tr("affects_realtime"));
    return true;
}

}  // namespace

void SetInputAdjustFeeds(InputAdjustFeeds feeds) { g_feeds = std::move(feeds); }

void OpenInputAdjust(int32_t channel) {
    InputAdjustState& st = g_inputAdjust;
    if (channel != kInputAdjustBlendSource &&
        (channel < 0 || static_cast<size_t>(channel) >= g_app.channels.size()))
        return;
    st.channel = channel;
    st.opened = RememberInputAdjust(g_app, channel);
    st.drag = WindowDrag{};
    g_stream = StreamAddressEdit{};
    g_loadsSeen = SettingsLoadCount();
    int32_t monitor = g_app.blendSourceMonitor;
    if (channel == kInputAdjustBlendSource)
        g_inputAdjustCopyMade = false;
    else
        monitor = g_app.channels[static_cast<size_t>(channel)].captureMonitor;
    RequestSnapshot(monitor);
    CallSeam(g_feeds.resizeControlWindow, kAdjustWindowWidth, kAdjustWindowHeight, true);
    st.open = true;
}

void DrawInputAdjustWindow() {
    InputAdjustState& st = g_inputAdjust;
    if (!st.open) {
        ReleaseSnapshot();
        st.snapshotPending = false;
        return;
    }
    if (!IsBlendSource() && !InputAdjustChannelValid(g_app, st.channel, st.opened.channelId)) {
        st.open = false;
        ShrinkControlWindow();
        return;
    }
    if (IsBlendSource() && g_loadsSeen != SettingsLoadCount()) {
        // Reloaded under the window (the calibrator, an import): the working
        // copy starts again from what was loaded, and so does Cancel.
        g_loadsSeen = SettingsLoadCount();
        g_inputAdjustCopyMade = false;
        st.opened = RememberInputAdjust(g_app, kInputAdjustBlendSource);
        g_stream = StreamAddressEdit{};
    }
    if (IsBlendSource()) PrepareBlendWorkingCopy(g_inputAdjustEdit, g_inputAdjustCopyMade, g_app);
    PollSnapshot();

    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.07f, 0.09f, 0.13f, 1.0f));
    const bool drawn = ImGui::Begin("Ajuste de Entrada##float", nullptr, kWindowFlags);
    ImGui::PopStyleColor();
    if (!drawn) {
        ImGui::End();
        return;
    }
    if (!DrawTitleRow()) {
        ImGui::End();
        return;
    }
    DrawColumns();
    // The projection follows the edits live.
    KeepBlendListLive();
    DrawBottomRow();
    ImGui::End();
}
