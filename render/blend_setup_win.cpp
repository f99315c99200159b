// The blend group set-up with the real settings save.
#include "render/blend_setup.h"
#include "settings/config_file.h"

void SetupBlendSurround() { SetupBlendSurround(&SaveSettings); }
