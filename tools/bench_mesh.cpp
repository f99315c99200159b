// Times the 65 x 65 curved warp mesh as the frame loop builds it for every
// drawn channel: a curved outline with extra border points, a source
// transform with rotation, output vectors reused between builds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/warp.h"

int main(int argc, char** argv) {
    const int builds = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::vector<MapPoint> outline = {
        {-0.9f, 0.85f, 0.0f, 0.0f, 0.15f}, {0.0f, 0.95f, 0.5f, 0.0f, -0.1f}, {0.92f, 0.8f, 1.0f, 0.0f, 0.3f},
        {0.95f, 0.0f, 1.0f, 0.5f, 0.0f},   {0.9f, -0.9f, 1.0f, 1.0f, 2.5f},  {0.0f, -0.95f, 0.5f, 1.0f, 0.0f},
        {-0.85f, -0.88f, 0.0f, 1.0f, 0.00001f}, {-0.95f, 0.0f, 0.0f, 0.5f, -0.2f},
    };
    SourceTransform t{1.1f, 0.9f, 0.02f, -0.03f, 12.0f, 16.0f / 9.0f};
    std::vector<WarpVert> points;
    std::vector<uint32_t> indices;
    BuildCurvedWarpMesh(outline, points, indices, false, t);  // warm-up, sizes the vectors

    double sink = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < builds; ++n) {
        outline[0].c = 0.15f + 1e-6f * static_cast<float>(n & 7);
        BuildCurvedWarpMesh(outline, points, indices, false, t);
        sink += points[static_cast<size_t>(n) % points.size()].x;
    }
    const auto end = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(end - start).count() / builds;
    std::printf("bench_mesh: %d builds of %zu points / %zu indices: %.2f us per build (checksum %.3f)\n", builds,
                points.size(), indices.size(), us, sink);
    return 0;
}
