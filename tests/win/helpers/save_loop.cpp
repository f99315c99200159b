// Saves the settings over and over until it is killed; a test kills it at
// random moments and checks that config.json is always whole.
#include <windows.h>

#include <string>

#include "settings/config_file.h"
#include "settings/records.h"

int main() {
    for (int i = 0; i < 8; ++i) {
        Channel ch = NewChannel();
        ch.corners = DefaultQuad();
        for (int k = 0; k < 400; ++k) ch.corners.push_back({0.001f * k, 0.5f, 0.25f, 0.75f, 0.0f});
        g_app.channels.push_back(ch);
    }
    for (unsigned n = 0;; ++n) {
        g_app.adapterIdx = static_cast<int32_t>(n % 1000);
        SaveSettings();
    }
}
