#include "app/control_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

void AppendMonitorSignature(std::string& signature, long left, long top, long right, long bottom) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld,%ld;", left, top, right, bottom);
    signature.append(buf);
}

bool DisplayChangeIsReal(const std::string& stored, const std::string& current) {
    return stored.empty() || stored != current;
}

std::string DisplayResyncLine(size_t monitorCount) {
    return "Display resync: " + std::to_string(monitorCount) + " monitor(es) ativo(s)";
}

std::vector<TargetResize> ResyncTargetResizes(const std::vector<Channel>& channels,
                                              const std::vector<Monitor>& monitors) {
    std::vector<TargetResize> out;
    for (const Channel& ch : channels) {
        if (!ch.outputReady || ch.projectionTarget < 0) continue;
        if (ch.outputMonitor < 0 || static_cast<size_t>(ch.outputMonitor) >= monitors.size()) continue;
        const Monitor& m = monitors[static_cast<size_t>(ch.outputMonitor)];
        out.push_back({ch.projectionTarget, m.Width(), m.Height()});
    }
    return out;
}

ControlClose DecideControlClose(bool noticeActive, bool noticeCanClose, bool noticeLinkOpened) {
    if (!noticeActive) return ControlClose::Hide;
    if (!noticeCanClose && !noticeLinkOpened) return ControlClose::Ignore;
    return ControlClose::CloseNoticeThenHide;
}

bool DisplayLeftUndetected(const std::vector<DisplayDeviceReport>& devices, size_t monitorCount) {
    const auto attached = std::count_if(devices.begin(), devices.end(), [](const DisplayDeviceReport& d) {
        return d.attachedToDesktop && !d.mirroringDriver;
    });
    return attached >= 2 && monitorCount < 2;
}

std::string LeadingDisplayNumber(const std::string& label) {
    size_t n = 0;
    while (n < label.size() && std::isdigit(static_cast<unsigned char>(label[n]))) ++n;
    return label.substr(0, n);
}

IdentPopup IdentPopupFor(const Monitor& monitor) {
    IdentPopup p;
    const int32_t w = monitor.Width(), h = monitor.Height();
    p.width = std::min<int32_t>(380, w * 45 / 100);
    p.height = std::min<int32_t>(320, h * 45 / 100);
    p.x = monitor.left + (w - p.width) / 2;
    p.y = monitor.top + (h - p.height) / 2;
    p.title = LeadingDisplayNumber(monitor.label) + "\n" + monitor.friendlyName;
    return p;
}

IdentTitleParts SplitIdentTitle(const std::string& title) {
    const size_t cut = title.find('\n');
    if (cut == std::string::npos) return {title, {}};
    return {title.substr(0, cut), title.substr(cut + 1)};
}

IdentPaintLayout IdentLayoutFor(int32_t w, int32_t h) {
    IdentPaintLayout l;
    l.numberHeight = h * 55 / 100;
    l.nameHeight = h / 9;
    l.number = {0, 0, w, h - h / 5};
    l.name = {0, h * 3 / 4, w, h};
    return l;
}

bool IsCaptionButton(uint32_t hit) { return hit == kHitMinButton || hit == kHitMaxButton || hit == kHitClose; }

uint32_t CaptionButtonCommand(uint32_t pressedHit, uint32_t releasedHit, const CaptionButtonFacts& facts) {
    if (pressedHit != releasedHit) return 0;
    switch (pressedHit) {
        case kHitClose: return kCommandClose;
        case kHitMinButton: return facts.minimizeBox ? kCommandMinimize : 0;
        case kHitMaxButton: return facts.maximizeBox ? (facts.zoomed ? kCommandRestore : kCommandMaximize) : 0;
        default: return 0;
    }
}
