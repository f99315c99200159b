// Saves the settings over and over until it is killed; a test kills it at
// random moments and checks that config.json is always whole. The saves made
// and the saves that failed are counted in the shared memory named by the
// first argument (two LONGs), so that the test sees whether saves went
// through while it was reading the file. The second argument is the
// application-data folder to save in (the test's own).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "settings/config_file.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/records.h"

namespace {
volatile LONG* g_counts = nullptr;  // [0] saves, [1] failed saves
bool g_failed = false;
void NoteLine(const std::string& line) {
    if (line.find("[ERROR]") != std::string::npos) g_failed = true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        HANDLE map = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[1]);
        if (map) g_counts = static_cast<volatile LONG*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    int wideCount = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
        if (wideCount > 2) SetAppDataFolderForTests(wide[2]);
        LocalFree(wide);
    }
    SetLogSink(&NoteLine, nullptr);
    for (int i = 0; i < 8; ++i) {
        Channel ch = NewChannel();
        ch.corners = DefaultQuad();
        for (int k = 0; k < 400; ++k) ch.corners.push_back({0.001f * k, 0.5f, 0.25f, 0.75f, 0.0f});
        g_app.channels.push_back(ch);
    }
    for (unsigned n = 0;; ++n) {
        g_app.adapterIdx = static_cast<int32_t>(n % 1000);
        g_failed = false;
        SaveSettings();
        if (g_counts) InterlockedIncrement(&g_counts[g_failed ? 1 : 0]);
    }
}
