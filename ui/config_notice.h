// The panel's word on config.json when the file is not in step with the
// settings shown: it could not be read, a save did not reach it, or a reload
// found it broken and replaced it. Drawn at the top of the main window.
#pragma once

#include <string>

#include "settings/config_health.h"

// What the panel says; empty when all is well.
std::string ConfigNoticeText(const ConfigFileHealth& health);

// The text of g_configHealth, when there is one, in the warning colour.
void DrawConfigNotice();
