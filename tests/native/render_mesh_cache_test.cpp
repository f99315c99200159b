#include <gtest/gtest.h>

#include "render/mesh_cache.h"

namespace {

struct Inputs {
    std::vector<MapPoint> points{{-1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, -1, 1, 1, 0}, {-1, -1, 0, 1, 0}};
    std::vector<MapPoint> second;
    bool fromScreen = false;
    SourceTransform transform;
};

// Keys the inputs as the frame loop does; true when the mesh must be built.
bool Use(CachedMesh& m, const Inputs& in) {
    m.BeginKey();
    m.Add(in.points);
    m.Add(in.second);
    m.Add(in.fromScreen);
    m.Add(in.transform);
    return m.Changed();
}

TEST(MeshCache, BuiltAgainOnlyWhenAnInputChanges) {
    CachedMesh m;
    const Inputs base;
    EXPECT_TRUE(Use(m, base));  // nothing built yet
    EXPECT_FALSE(Use(m, base));
    EXPECT_FALSE(Use(m, base));
    EXPECT_EQ(m.generation, 1u);

    struct Case {
        const char* what;
        void (*change)(Inputs&);
    };
    const Case cases[] = {
        {"a point moves", [](Inputs& in) { in.points[2].x = 0.9f; }},
        {"a curve value", [](Inputs& in) { in.points[0].c = 0.1f; }},
        {"a point is added", [](Inputs& in) { in.points.push_back({0, 1, 0.5f, 0, 0}); }},
        // The same points split otherwise between two lists are other inputs.
        {"a point moves to the next list", [](Inputs& in) {
             in.second.insert(in.second.begin(), in.points.back());
             in.points.pop_back();
         }},
        {"the mask flag", [](Inputs& in) { in.fromScreen = true; }},
        {"the scale", [](Inputs& in) { in.transform.scaleX = 1.5f; }},
        {"the rotation", [](Inputs& in) { in.transform.rotDeg = 90.0f; }},
        {"the aspect", [](Inputs& in) { in.transform.aspect = 16.0f / 9.0f; }},
    };
    for (const Case& c : cases) {
        Inputs changed;
        c.change(changed);
        EXPECT_TRUE(Use(m, changed)) << c.what;
        EXPECT_FALSE(Use(m, changed)) << c.what << ", second use";
        EXPECT_TRUE(Use(m, base)) << c.what << ", back";
    }
    const uint64_t builds = CachedMeshBuilds();
    Use(m, base);
    m.Invalidate();
    EXPECT_TRUE(Use(m, base));
    EXPECT_EQ(CachedMeshBuilds(), builds + 1);
}

}  // namespace
