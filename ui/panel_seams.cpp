#include "ui/panel_seams.h"

PanelSeams g_panelSeams;
