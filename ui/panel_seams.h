// What the panel asks of the Windows side and of units that are not part of
// the panel (windows, pop-ups, the shell). The panel's drawing is portable and
// runs headless in tests; the Windows side fills these at start-up. A null
// entry does nothing.
#pragma once

#include <functional>

struct PanelSeams {
};

extern PanelSeams g_panelSeams;
