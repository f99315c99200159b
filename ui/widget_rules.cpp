#include "ui/widget_rules.h"

#include "settings/records.h"

std::vector<int32_t> ListSelectableChannels() {
    std::vector<int32_t> list;
    for (size_t i = 0; i < g_app.channels.size(); ++i) {
        const Channel& ch = g_app.channels[i];
        if (!OutputMonitorUsable(ch)) continue;
        if (g_app.blendGroupEnabled && IsBlendSourceChannel(ch)) continue;
        list.push_back(static_cast<int32_t>(i));
    }
    return list;
}

bool SaveThrottle::Saved(double now) {
    pending = false;
    lastSave = now;
    return true;
}

bool SaveThrottle::Step(bool changed, bool held, bool editEnded, double now) {
    if (changed) pending = true;
    if (!pending) return false;
    // Any control may pass here while another one is dragged: only the edit's
    // own end, a change made in one go, or the interval writes the file.
    if (editEnded || (changed && !held)) return Saved(now);
    return now - lastSave >= interval && Saved(now);
}

bool SaveThrottle::Idle(bool anyHeld, double now) {
    if (!pending || anyHeld) return false;
    return Saved(now);
}
