// Any bytes through the settings loader; whatever loads must save into a file
// that loads again without error. A reload may complete a channel once (its
// default source, its mask), after which save and load are a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/log.h"
#include "settings/records.h"
#include "settings/settings_text.h"
#include "ui/language.h"

namespace {
void Reset() {
    g_app = AppState{};
    simProjector = false;
    nextChannelId = 1;
    SetLanguage(0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Above any real settings file (./test runs this with -max_len of 128 KB;
    // the seeds hold every record kind, the old form and a measured mesh).
    if (size > 1024 * 1024) return 0;
    Reset();
    ApplySettingsText(std::string(reinterpret_cast<const char*>(data), size));
    std::string first;
    if (!BuildSettingsText(first)) std::abort();
    Reset();
    if (ApplySettingsText(first) == SettingsLoadOutcome::Failed) std::abort();
    std::string second;
    if (!BuildSettingsText(second)) std::abort();
    Reset();
    if (ApplySettingsText(second) == SettingsLoadOutcome::Failed) std::abort();
    std::string third;
    if (!BuildSettingsText(third) || third != second) std::abort();
    return 0;
}
