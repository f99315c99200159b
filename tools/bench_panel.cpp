// CPU time of one control-panel frame (the panel's duties, DrawMainPanel and
// the library's render of the draw lists, no GPU) with 1 and with 8 channels
// on three monitors, each of the four tabs open in turn, in headless Dear
// ImGui frames; and a drag of the union-gamma slider on the real panel with
// its saves written to a file as the program writes its settings (whole text,
// flushed to disk), once saving at every changed frame as the panel did before
// its save throttle and once through the throttle. The variants alternate in
// rounds, so that a busy machine slows them alike; each round's median is
// kept, and the report gives the median of those and their spread.
//   bench_panel [frames per round] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "imgui.h"
#include "imgui_internal.h"
#include "settings/config_file.h"
#include "settings/records.h"
#include "settings/settings_text.h"
#include "tests/native/imgui_item_recorder.h"
#include "ui/panel_main.h"
#include "ui/tab_rules.h"
#include "ui/widgets.h"

// The program's settings file defines it; the panel's duties read it.
uint64_t lastConfigStamp = 0;

namespace {

constexpr const char* kTabNames[] = {"Monitoring", "Mapping", "Blending", "About"};
constexpr int kDragFrames = 80;
constexpr float kDragPixels = 120.0f;

int g_saves = 0;

// The settings text written and flushed to disk, as the program's save does.
void SaveToFile() {
    ++g_saves;
    std::string text;
    if (!BuildSettingsText(text)) return;
    FILE* f = std::fopen("bench_panel_config.json.tmp", "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
#ifdef _WIN32
    _commit(_fileno(f));
#else
    fsync(fileno(f));
#endif
    std::fclose(f);
    std::remove("bench_panel_config.json");
    std::rename("bench_panel_config.json.tmp", "bench_panel_config.json");
}

// Three monitors, so that the channel tabs show from two channels on. With
// `blend`, the last channel feeds the blend group from monitor 3, so that the
// Blending tab's sliders are live.
void SetChannels(size_t count, bool blend = false) {
    g_app.monitors.resize(3);
    for (int i = 0; i < 3; ++i) {
        g_app.monitors[static_cast<size_t>(i)].index = i;
        g_app.monitors[static_cast<size_t>(i)].label = std::to_string(i + 1) + " - Display" + (i == 0 ? " (Principal)" : "");
    }
    g_app.channels.clear();
    for (size_t i = 0; i < count; ++i) {
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = blend && i + 1 == count ? 2 : 1 + static_cast<int32_t>(i % 2);
        ch.outputReady = true;
        g_app.channels.push_back(ch);
    }
    g_app.blendGroupEnabled = blend;
    g_app.blendSourceMonitor = 2;
    g_app.selectedChannel = 0;
}

double Frame() {
    const auto start = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    RunPanelDuties();
    DrawMainPanel();
    ImGui::Render();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Opens tab k of the panel's tab bar (in the next frame but one).
void OpenTab(int k) {
    ImGuiWindow* window = ImGui::FindWindowByName("OSTREL_PAINEL");
    if (!window) return;
    ImGuiTabBar* bar = GImGui->TabBars.GetByKey(window->GetID("Tabs"));
    if (!bar || k >= bar->Tabs.Size) return;
    bar->NextSelectedTabId = bar->Tabs[k].ID;
    Frame();
    Frame();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Report(const char* what, const std::vector<double>& rounds, const char* unit) {
    const auto [lo, hi] = std::minmax_element(rounds.begin(), rounds.end());
    std::printf("bench_panel: %s: %.1f %s (round medians %.1f..%.1f)\n", what, Median(rounds), unit, *lo, *hi);
}

// The rectangle of the item drawn with this label in the next frame.
bool ItemRect(const char* label, ImRect& rect) {
    ItemRecorder recorder;
    AttachItemRecorder(ImGui::GetCurrentContext(), &recorder);
    Frame();
    AttachItemRecorder(ImGui::GetCurrentContext(), nullptr);
    for (const RecordedItem& item : recorder.items)
        if (item.label == label && item.visible) {
            rect = item.rect;
            return true;
        }
    return false;
}

struct DragResult {
    double frameMicros = 0;  // median frame of the drag
    double totalMillis = 0;  // the whole drag, its release included
    int saves = 0;
};

// Presses the slider's left part, moves right over kDragFrames frames and lets
// go. `everyChange` saves in each frame whose value changed (the panel before
// its throttle); else the panel's own throttled saves go to the file.
DragResult DragGamma(const ImRect& slider, bool everyChange) {
    ImGuiIO& io = ImGui::GetIO();
    SetPanelSaveFunction(everyChange ? nullptr : &SaveToFile);
    g_saves = 0;
    float* gamma = UnionGammaTarget();
    *gamma = 0.5f;
    const ImVec2 from(slider.Min.x + 20.0f, (slider.Min.y + slider.Max.y) / 2.0f);
    std::vector<double> frames;
    DragResult r;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i <= kDragFrames + 1; ++i) {
        const float x = from.x + kDragPixels * static_cast<float>(std::min(i, kDragFrames)) / kDragFrames;
        io.AddMousePosEvent(x, from.y);
        if (i == 0) io.AddMouseButtonEvent(0, true);
        if (i == kDragFrames + 1) io.AddMouseButtonEvent(0, false);
        const float before = *gamma;
        const auto t0 = std::chrono::steady_clock::now();
        Frame();
        if (everyChange && *gamma != before) SaveToFile();
        frames.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    r.totalMillis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.frameMicros = Median(frames);
    r.saves = g_saves;
    SetPanelSaveFunction(nullptr);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(480, 600);
    io.DeltaTime = 1.0f / 60.0f;
    ApplyUiStyle();
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    const size_t cases[2] = {1, 8};
    for (size_t c : cases) {  // warm-up
        SetChannels(c);
        for (int i = 0; i < 50; ++i) Frame();
    }
    std::vector<double> medians[2][4];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            SetChannels(cases[k]);
            Frame();
            for (int tab = 0; tab < 4; ++tab) {
                OpenTab(tab);
                std::vector<double> times;
                times.reserve(static_cast<size_t>(frames));
                for (int i = 0; i < frames; ++i) times.push_back(Frame());
                medians[k][tab].push_back(Median(times));
            }
        }
    for (int k = 0; k < 2; ++k)
        for (int tab = 0; tab < 4; ++tab) {
            char what[96];
            std::snprintf(what, sizeof what, "%zu channel(s), %s tab, one frame", cases[k], kTabNames[tab]);
            Report(what, medians[k][tab], "us");
        }

    // The drag, on the Blending tab with one channel feeding the group.
    SetChannels(1, true);
    Frame();
    OpenTab(2);
    ImRect slider;
    if (!ItemRect("###bgmain", slider)) {
        std::printf("bench_panel: the union-gamma slider was not drawn\n");
        return 1;
    }
    std::vector<double> dragFrame[2], dragTotal[2];
    int saves[2] = {0, 0};
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const bool everyChange = (k + r) % 2 == 0;
            const DragResult d = DragGamma(slider, everyChange);
            dragFrame[everyChange ? 0 : 1].push_back(d.frameMicros);
            dragTotal[everyChange ? 0 : 1].push_back(d.totalMillis);
            saves[everyChange ? 0 : 1] = d.saves;
        }
    for (int k = 0; k < 2; ++k) {
        char what[128];
        std::snprintf(what, sizeof what, "drag of %d frames, %s, %d saves: one frame", kDragFrames,
                      k == 0 ? "saved at every change" : "saves throttled", saves[k]);
        Report(what, dragFrame[k], "us");
        std::snprintf(what, sizeof what, "drag of %d frames, %s: whole drag", kDragFrames,
                      k == 0 ? "saved at every change" : "saves throttled");
        Report(what, dragTotal[k], "ms");
    }
    std::remove("bench_panel_config.json");
    ImGui::DestroyContext();
    return 0;
}
