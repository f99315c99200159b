// A mesh kept between frames and built again only when what it is built from
// changes. The caller writes every input of the build (point lists, flags,
// the source transform, the cell, ...) into the slot's key for this use, asks
// whether it differs from the key of the last build, and builds only then:
//
//   CachedMesh& m = ...;
//   m.BeginKey();
//   m.Add(points); m.Add(flag); m.Add(transform);
//   if (m.Changed()) m.built = BuildCurvedWarpMesh(points, m.points, m.indices, ...);
//   if (m.built) draw m.points;
//
// Keys compare byte by byte, so a slot built from other inputs (another
// channel taking its place, a cell of another group) is simply built again.
// The key's storage is reused: steady drawing allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "render/warp.h"
#include "settings/records.h"

class CachedMesh {
public:
    std::vector<WarpVert> points;
    std::vector<uint32_t> indices;
    bool built = false;        // what the last build returned
    uint64_t generation = 0;   // counts the builds; a key of a mesh built from this one holds it

    void BeginKey() { next_.clear(); }

    template <typename T>
    void Add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "keys hold plain values");
        AddBytes(&value, sizeof value);
    }
    void Add(const std::vector<MapPoint>& list) {
        Add(list.size());
        if (!list.empty()) AddBytes(list.data(), list.size() * sizeof(MapPoint));
    }

    // True when this use's key differs from the last build's (or nothing was
    // built yet): the caller builds now. The new key is kept either way.
    bool Changed();

    // Forget the last build (the next Changed() is true).
    void Invalidate() { valid_ = false; }

private:
    void AddBytes(const void* data, size_t size) {
        const size_t at = next_.size();
        next_.resize(at + size);
        std::memcpy(next_.data() + at, data, size);
    }
    std::vector<uint8_t> key_, next_;
    bool valid_ = false;
};

static_assert(std::is_trivially_copyable_v<MapPoint>, "MapPoint lists are keyed byte by byte");

// Builds made by every CachedMesh since the start (main thread only); the
// benchmark and the tests read how many a turn needed.
uint64_t CachedMeshBuilds();
