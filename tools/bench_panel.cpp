// CPU time of one control-panel frame (the panel's duties, DrawMainPanel and
// the library's render of the draw lists, no GPU) with 1 and with 8 channels,
// in headless Dear ImGui frames. Rounds of the two cases alternate, so that a
// busy machine slows both alike; each round's median is kept and the report
// gives the median of those and their spread.
//   bench_panel [frames per round] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imgui.h"
#include "settings/records.h"
#include "ui/panel_main.h"
#include "ui/widgets.h"

namespace {

void SetChannels(size_t count) {
    g_app.channels.clear();
    for (size_t i = 0; i < count; ++i) {
        Channel ch = NewChannel();
        ch.captureMonitor = 0;
        ch.outputMonitor = 1;
        g_app.channels.push_back(ch);
    }
    g_app.monitors.resize(2);
    g_app.monitors[0].label = "1 - Display (Principal)";
    g_app.monitors[1].label = "2 - Display";
    g_app.monitors[1].index = 1;
}

double FrameMicros() {
    const auto start = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    RunPanelDuties();
    DrawMainPanel();
    ImGui::Render();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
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
    std::vector<double> roundMedians[2];
    for (size_t c : cases) {  // warm-up
        SetChannels(c);
        for (int i = 0; i < 50; ++i) FrameMicros();
    }
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            SetChannels(cases[k]);
            std::vector<double> times;
            times.reserve(static_cast<size_t>(frames));
            for (int i = 0; i < frames; ++i) times.push_back(FrameMicros());
            roundMedians[k].push_back(Median(times));
        }
    for (int k = 0; k < 2; ++k) {
        const auto [lo, hi] = std::minmax_element(roundMedians[k].begin(), roundMedians[k].end());
        std::printf("bench_panel: %zu channel(s): %.1f us per panel frame (median of %d rounds of %d frames; "
                    "round medians %.1f..%.1f us)\n",
                    cases[k], Median(roundMedians[k]), rounds, frames, *lo, *hi);
    }
    ImGui::DestroyContext();
    return 0;
}
