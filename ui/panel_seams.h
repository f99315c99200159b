// What the panel asks of the Windows side and of units that are not part of
// the panel (windows, pop-ups, the shell). The panel's drawing is portable and
// runs headless in tests; the Windows side fills these at start-up. A null
// entry does nothing.
#pragma once

#include <functional>
#include <string>

struct PanelSeams {
    // The notice's links: opening goes to the system's handler, and is only
    // asked for web addresses; the mark records that a link was followed.
    std::function<bool(const std::string&)> openNoticeAddress;
    std::function<void()> markNoticeLinkOpened;
};

extern PanelSeams g_panelSeams;
