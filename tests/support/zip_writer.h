// A small zip writer for the tests: entries stored as given, or with a ready
// raw deflate stream, and any name (the point is to build bad archives too).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "online/zip_archive.h"

namespace testzip {

struct Entry {
    Entry(std::string n, std::string p, std::string d = {})
        : name(std::move(n)), plain(std::move(p)), deflated(std::move(d)) {}
    std::string name;
    std::string plain;       // the entry's content
    std::string deflated;    // when not empty: stored as method 8 with these bytes
    uint16_t madeBy = 20;    // high byte 3 for Unix
    uint32_t externalAttributes = 0;
    bool badCrc = false;     // the directory states a wrong CRC
    int64_t statedSize = -1; // when not -1: the size both headers state instead of the content's
};

inline Entry WithStatedSize(Entry e, int64_t size) {
    e.statedSize = size;
    return e;
}

inline Entry WithBadCrc(Entry e) {
    e.badCrc = true;
    return e;
}

inline void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

inline std::string Build(const std::vector<Entry>& entries) {
    std::string out, directory;
    for (const Entry& e : entries) {
        const bool deflated = !e.deflated.empty();
        const std::string& data = deflated ? e.deflated : e.plain;
        uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(e.plain.data()), e.plain.size());
        if (e.badCrc) crc ^= 1;
        const uint32_t size = e.statedSize >= 0 ? static_cast<uint32_t>(e.statedSize)
                                                : static_cast<uint32_t>(e.plain.size());
        const uint32_t offset = static_cast<uint32_t>(out.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0x0800);  // UTF-8 names
        Put16(out, deflated ? 8 : 0);
        Put32(out, 0);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(data.size()));
        Put32(out, size);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, 0);
        out += e.name;
        out += data;

        Put32(directory, 0x02014b50);
        Put16(directory, e.madeBy);
        Put16(directory, 20);
        Put16(directory, 0x0800);
        Put16(directory, deflated ? 8 : 0);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, static_cast<uint32_t>(data.size()));
        Put32(directory, size);
        Put16(directory, static_cast<uint32_t>(e.name.size()));
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, e.externalAttributes);
        Put32(directory, offset);
        directory += e.name;
    }
    const uint32_t cdOffset = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, cdOffset);
    Put16(out, 0);
    return out;
}

}  // namespace testzip
