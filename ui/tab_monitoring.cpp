#include "ui/panel_tabs.h"

void DrawMonitoringTab() {}
