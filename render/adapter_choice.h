// The graphics adapter the device is made on: the requested one, unless it is
// missing or a software rasteriser, in which case the hardware adapter with
// the most dedicated video memory replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kVendorBasicRender = 0x1414;
inline constexpr uint32_t kVendorIntel = 0x8086;

// One adapter of the enumeration, in enumeration order.
struct AdapterInfo {
    std::string name;  // UTF-8
    uint32_t vendorId = 0;
    uint64_t dedicatedVideoMemory = 0;
    bool software = false;     // the adapter's software flag
    bool describable = true;   // false when its description could not be read
};

struct AdapterChoice {
    int index = -1;         // adapter to use; -1: none (the driver picks the hardware default)
    bool replaced = false;  // a software or missing adapter was replaced by a scan
};

// The adapter for the "adapterIdx" setting: that index when it exists, else
// adapter 0. When there is none, its description is unreadable, it carries the
// software flag or it is the basic render driver, every adapter is scanned:
// software and basic-render adapters are skipped, and the largest dedicated
// memory wins, the later adapter on a tie. Without a candidate the first pick stays.
AdapterChoice ChooseAdapter(const std::vector<AdapterInfo>& adapters, int requestedIndex);

bool IsSoftwareAdapter(const AdapterInfo& info);

// The INFO line that names the replacement: the name cut to 127 bytes (at a
// character boundary), the line to 255 bytes.
std::string AdapterReplacedLogText(const std::string& adapterName);

