#include "app/emergency_switch.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "capture/monitor_capture_map.h"
#include "settings/log.h"

std::vector<EmergencySavedChannel> emergencySaves;
bool emergencySavedBlendGroup = false;
bool emergencyActive = false;
bool emergencyCarryLost = false;

void EmergencyDisable(const EmergencySteps& steps) {
    const bool keepSaves = emergencyActive;
    if (!keepSaves) {
        emergencySaves.clear();
        emergencySavedBlendGroup = g_app.blendGroupEnabled;
    }
    for (Channel& ch : g_app.channels) {
        if (!keepSaves)
            emergencySaves.push_back({ch.id, ch.active, ch.outputMonitor, ch.captureMonitor, ch.blendMember});
        ch.outputReady = false;
        ch.active = false;
        ch.blendMember = false;
        ReleaseMonitorCapture(ch);
        if (ch.outputWindow) steps.hideOutput(ch);
    }
    g_app.blendGroupEnabled = false;
    g_app.editMode = false;
    steps.clickThroughByMode();
    emergencyActive = true;
    steps.showControlWindow();
    steps.save();
    Log("WARN", kEmergencyOnLine);
    if (keepSaves) Log("WARN", kEmergencyKeptLine);
}

void EmergencyRestore(const EmergencySteps& steps) {
    g_app.blendGroupEnabled = emergencySavedBlendGroup;
    const size_t lost = UnmatchedEmergencySaves();
    for (const EmergencySavedChannel& saved : emergencySaves) {
        const auto it = std::find_if(g_app.channels.begin(), g_app.channels.end(),
                                     [&](const Channel& c) { return c.id == saved.channelId; });
        if (it == g_app.channels.end()) continue;
        Channel& ch = *it;
        ch.active = saved.active;
        ch.outputMonitor = saved.outputMonitor;
        ch.captureMonitor = saved.captureMonitor;
        ch.blendMember = saved.blendMember;
        if (ch.captureMonitor >= 0) ch.capture = AcquireMonitorCapture(ch, ch.captureMonitor);
        ch.outputReady = ch.active && CanOpenOutput(ch);
        if (ch.outputReady && ch.outputWindow) steps.placeAndShowOutput(ch);
    }
    // A window hidden while it took the mouse would come back blocking it.
    steps.clickThroughByMode();
    if (g_app.blendGroupEnabled) steps.setupBlendGroup();
    emergencyActive = false;
    steps.save();
    Log("INFO", kEmergencyOffLine);
    if (lost > 0) Log("WARN", std::to_string(lost) + kEmergencyLostLine);
}

namespace {

std::vector<Channel>::const_iterator ChannelWithId(const std::vector<Channel>& channels, int32_t id) {
    return std::find_if(channels.begin(), channels.end(), [&](const Channel& c) { return c.id == id; });
}

bool ReadInt32(const nlohmann::json& obj, const char* key, int32_t& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return false;
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    if (it->is_number_unsigned()) {
        if (it->get<uint64_t>() > static_cast<uint64_t>(kMax)) return false;
    } else if (it->get<int64_t>() < kMin || it->get<int64_t>() > kMax) {
        return false;
    }
    out = it->get<int32_t>();
    return true;
}

bool ReadBool(const nlohmann::json& obj, const char* key, bool& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

}  // namespace

EmergencyCarry CarryEmergencySaves(const std::vector<Channel>& channels) {
    EmergencyCarry carry;
    carry.blendGroup = emergencySavedBlendGroup;
    for (const EmergencySavedChannel& saved : emergencySaves) {
        EmergencyCarriedSave c;
        c.saved = saved;
        const auto it = ChannelWithId(channels, saved.channelId);
        if (it != channels.end()) {
            c.index = static_cast<int32_t>(it - channels.begin());
            c.listedOutput = it->outputMonitor;
        }
        carry.saves.push_back(c);
    }
    return carry;
}

void TakeEmergencySaves(const std::vector<EmergencyCarriedSave>& saves) {
    emergencySaves.clear();
    for (const EmergencyCarriedSave& c : saves) {
        EmergencySavedChannel saved = c.saved;
        const bool found = c.index >= 0 && static_cast<size_t>(c.index) < g_app.channels.size() &&
                           g_app.channels[c.index].outputMonitor == c.listedOutput;
        saved.channelId = found ? g_app.channels[c.index].id : kNoEmergencyChannel;
        emergencySaves.push_back(saved);
    }
}

size_t UnmatchedEmergencySaves() {
    return static_cast<size_t>(std::count_if(emergencySaves.begin(), emergencySaves.end(), [](const auto& saved) {
        return ChannelWithId(g_app.channels, saved.channelId) == g_app.channels.end();
    }));
}

std::string FormatEmergencyCarry(const EmergencyCarry& carry) {
    nlohmann::json list = nlohmann::json::array();
    for (const EmergencyCarriedSave& c : carry.saves)
        list.push_back({{"index", c.index},
                        {"listedOutput", c.listedOutput},
                        {"active", c.saved.active},
                        {"outputMonitor", c.saved.outputMonitor},
                        {"captureMonitor", c.saved.captureMonitor},
                        {"blendMember", c.saved.blendMember}});
    return nlohmann::json{{"blendGroupEnabled", carry.blendGroup}, {"channels", list}}.dump();
}

bool ParseEmergencyCarry(const std::string& text, EmergencyCarry& out) {
    if (text.size() > kEmergencyCarryMaxBytes) return false;
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return false;
    EmergencyCarry carry;
    const auto list = doc.find("channels");
    if (!ReadBool(doc, "blendGroupEnabled", carry.blendGroup) || list == doc.end() || !list->is_array()) return false;
    std::set<int32_t> indices;
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_object()) return false;
        EmergencyCarriedSave c;
        if (!ReadInt32(entry, "index", c.index) || !ReadInt32(entry, "listedOutput", c.listedOutput) ||
            !ReadBool(entry, "active", c.saved.active) || !ReadInt32(entry, "outputMonitor", c.saved.outputMonitor) ||
            !ReadInt32(entry, "captureMonitor", c.saved.captureMonitor) ||
            !ReadBool(entry, "blendMember", c.saved.blendMember))
            return false;
        // Two saves for one channel would leave the restore to pick one.
        if (c.index < -1 || (c.index >= 0 && !indices.insert(c.index).second)) return false;
        carry.saves.push_back(c);
    }
    out = std::move(carry);
    return true;
}

bool ResumeEmergencyFromCarry(const std::string& text) {
    EmergencyCarry carry;
    if (!ParseEmergencyCarry(text, carry)) {
        Log("WARN", kEmergencyFileIgnoredLine);
        emergencyCarryLost = true;
        return false;
    }
    emergencySavedBlendGroup = carry.blendGroup;
    TakeEmergencySaves(carry.saves);
    emergencyActive = true;
    Log("WARN", kEmergencyResumedLine);
    const size_t lost = UnmatchedEmergencySaves();
    if (lost > 0) Log("WARN", std::to_string(lost) + kEmergencyLostLine);
    return true;
}
