#include "render/mesh_cache.h"

namespace {
uint64_t g_builds = 0;
}  // namespace

bool CachedMesh::Changed() {
    if (valid_ && next_ == key_) return false;
    key_.swap(next_);
    valid_ = true;
    ++generation;
    ++g_builds;
    return true;
}

uint64_t CachedMeshBuilds() { return g_builds; }
