#include "ui/source_picker.h"

#include <algorithm>
#include <utility>

#include "ui/panel_seams.h"
#include "capture/stream_address.h"
#include "imgui.h"
#include "ui/panel_main.h"
#include "ui/widgets.h"

namespace {

constexpr size_t kMaxMonitorEntries = 8;
constexpr size_t kMaxWindowEntries = 24;
constexpr size_t kAddressFieldBytes = 1024;

// Shared by every popup that draws the picker, for the whole run.
struct PickerCaches {
    SourcePickerFeeds feeds;
    bool filled = false;
    std::vector<std::string> cameras;
    std::vector<WindowInfo> windows;
    std::vector<std::string> spout;
    std::vector<std::string> ndi;
    StreamAddressEdit address;
};

PickerCaches& Caches() {
    static PickerCaches caches;
    return caches;
}

bool NdiAvailable(const PickerCaches& c) { return c.feeds.ndiAvailable && c.feeds.ndiAvailable(); }

void RefreshCameras(PickerCaches& c) { c.cameras = CallSeam(c.feeds.listCameras); }
void RefreshWindows(PickerCaches& c) { c.windows = CallSeam(c.feeds.listWindows); }
void RefreshSpout(PickerCaches& c) { c.spout = CallSeam(c.feeds.listSpoutSenders); }
void RefreshNdi(PickerCaches& c) {
    if (NdiAvailable(c)) c.ndi = CallSeam(c.feeds.listNdiSources);
}

void Choose(Source& source, int32_t kind, std::string name) {
    source.type = kind;
    source.name = std::move(name);
    SaveAfterEdit(true);
}

// A collapsing header that the refresh button at the right edge overlaps;
// true when the button was clicked.
bool HeaderWithRefresh(const char* label, bool openAtFirst, const char* refreshId, bool* open) {
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGuiTreeNodeFlags flags = openAtFirst ? ImGuiTreeNodeFlags_DefaultOpen : 0;
    if (refreshId) flags |= ImGuiTreeNodeFlags_AllowOverlap;
    *open = ImGui::CollapsingHeader(label, flags);
    if (!refreshId) return false;
    ImGui::SameLine(right - ImGui::GetFrameHeight());
    return RefreshIconButton(refreshId);
}

void Disabled(const char* text) { ImGui::TextDisabled("%s", text); }

// Entries of a list may carry equal labels (two cameras of one model, two
// windows with one title), so each row is pushed under its index.
bool Entry(size_t index, const std::string& label, ImGuiSelectableFlags flags = 0) {
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = ImGui::Selectable(label.c_str(), false, flags);
    ImGui::PopID();
    return clicked;
}

void DrawNetwork(PickerCaches& c, Source& source) {
    // The address is typed right here, so this entry keeps the popup open.
    if (ImGui::Selectable("Network (IP / RTSP / HTTP)", false, ImGuiSelectableFlags_NoAutoClosePopups)) {
        if (source.address.empty()) source.address = "rtsp://";
        Choose(source, SourceKindNetwork, "Network");
    }
    if (source.type != SourceKindNetwork) return;

    const std::string shown = RedactStreamAddress(source.address);
    const int32_t state = c.feeds.streamState ? c.feeds.streamState(source.address) : 0;
    ImGui::TextDisabled("   %s", shown.c_str());
    ImGui::TextDisabled("   %s", StreamStateText(state));
    // A click outside the popup leaves the field in the frame that closes the
    // popup, so what was typed is stored then, with or without Enter.
    SaveAfterEdit(StreamAddressField("##net_addr", "rtsp://ip:554/stream", source.address, c.address,
                                     kAddressFieldBytes));
}

// A popup stays where it opened while its sections open and close, so one
// opened low in the control window grows past its bottom, and the entries
// there (the NDI sources, the network address) are out of reach: no scroll
// reaches what lies outside the window. Keep it inside: moved up or left as
// far as it fits (a popup taller than the window Dear ImGui already cuts to
// it, and it scrolls).
void KeepWindowInView() {
    const ImGuiViewport* view = ImGui::GetMainViewport();
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImVec2 end(view->WorkPos.x + view->WorkSize.x, view->WorkPos.y + view->WorkSize.y);
    ImVec2 fit = pos;
    if (pos.x + size.x > end.x) fit.x = std::max(view->WorkPos.x, end.x - size.x);
    if (pos.y + size.y > end.y) fit.y = std::max(view->WorkPos.y, end.y - size.y);
    if (fit.x != pos.x || fit.y != pos.y) ImGui::SetWindowPos(fit);
}

}  // namespace

void SetSourcePickerFeeds(SourcePickerFeeds feeds) {
    PickerCaches& c = Caches();
    c = PickerCaches{};
    c.feeds = std::move(feeds);
}

std::string PickerWindowTitle(const std::string& title) {
    if (title.size() <= 48) return title;
    size_t cut = 45;
    // Back up over continuation bytes so that the cut starts a character.
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    return title.substr(0, cut) + "...";
}

const char* StreamStateText(int32_t state) {
    switch (state) {
        case 1: return "Conectando...";
        case 2: return "Recebendo";
        case 3: return "Falhou - tentando de novo";
        default: return "Ainda não aberto";
    }
}

void SelectWindowSource(Source& source, const WindowInfo& window, const std::string& shownTitle) {
    source.address = BuildWindowKey(window);
    Choose(source, SourceKindWindow, shownTitle);
}

void DrawSourcePicker(Source& source) {
    PickerCaches& c = Caches();
    if (!c.filled) {
        c.filled = true;
        RefreshCameras(c);
        RefreshWindows(c);
        RefreshSpout(c);
        RefreshNdi(c);
    }
    KeepWindowInView();
    bool open = false;

    HeaderWithRefresh("Telas / Monitores###sec_scr", true, nullptr, &open);
    if (open) {
        const size_t count = std::min(g_app.monitors.size(), kMaxMonitorEntries);
        for (size_t i = 0; i < count; ++i) {
            const std::string label = MonitorLabelText(static_cast<int32_t>(i));
            if (Entry(i, "   " + label)) {
                source.monitor = static_cast<int32_t>(i);
                Choose(source, SourceKindScreen, label);
            }
        }
    }

    ImGui::PushID("cam");
    if (HeaderWithRefresh("Câmeras###sec_cam", false, "##rcam", &open)) RefreshCameras(c);
    if (open) {
        if (c.cameras.empty()) Disabled("   Nenhuma câmera detectada");
        for (size_t j = 0; j < c.cameras.size(); ++j) {
            if (Entry(j, "   " + c.cameras[j])) {
                source.device = static_cast<int32_t>(j);
                Choose(source, SourceKindCamera, c.cameras[j]);
            }
        }
    }
    ImGui::PopID();

    ImGui::PushID("win");
    if (HeaderWithRefresh("Janelas###sec_win", true, "##rwin", &open)) RefreshWindows(c);
    if (open) {
        if (c.feeds.windowCaptureSupported && !c.feeds.windowCaptureSupported()) {
            Disabled("   Precisa de Windows 10 (1903) ou mais novo");
        } else if (c.windows.empty()) {
            Disabled("   Nenhuma janela capturável");
        } else {
            const size_t count = std::min(c.windows.size(), kMaxWindowEntries);
            for (size_t k = 0; k < count; ++k) {
                const std::string shown = PickerWindowTitle(c.windows[k].title);
                if (Entry(k, "   " + shown)) SelectWindowSource(source, c.windows[k], shown);
            }
        }
    }
    ImGui::PopID();

    ImGui::PushID("spt");
    if (HeaderWithRefresh("Spout###sec_spt", false, "##rspt", &open)) RefreshSpout(c);
    if (open) {
        for (size_t n = 0; n < c.spout.size(); ++n) {
            if (Entry(n, "   Spout: " + c.spout[n])) {
                source.address = c.spout[n];
                Choose(source, SourceKindSpout, "Spout: " + c.spout[n]);
            }
        }
        if (ImGui::Selectable("   Spout (sender ativo)")) {
            source.address.clear();
            Choose(source, SourceKindSpout, "Spout");
        }
        if (c.spout.empty()) Disabled("   Nenhum sender Spout ativo");
    }
    ImGui::PopID();

    ImGui::PushID("ndi");
    const bool ndiRefresh = HeaderWithRefresh("NDI###sec_ndi", false, NdiAvailable(c) ? "##rndi" : nullptr, &open);
    if (ndiRefresh) RefreshNdi(c);
    if (open) {
        if (c.ndi.empty()) Disabled("   Nenhum source NDI na rede");
        for (size_t n = 0; n < c.ndi.size(); ++n) {
            if (Entry(n, "   NDI: " + c.ndi[n])) {
                source.address = c.ndi[n];
                Choose(source, SourceKindNdi, "NDI: " + c.ndi[n]);
            }
        }
    }
    ImGui::PopID();

    DrawNetwork(c, source);
}
