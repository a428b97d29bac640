// Marching cubes: the generated tables against the table file and against the cube geometry,
// a closed and consistently oriented surface around a ball, and the edge-point rules.
#include "boundary/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "boundary/marching_cubes_tables.h"

namespace rv {
namespace {

TEST(MarchingCubesTables, MatchTheTableFile) {
    const std::string path = std::string(RV_SHARED_DIR) + "/data/marching_cubes_tables.txt";
    std::ifstream in(path);
    if (!in) GTEST_SKIP() << "no table file at " << path;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        int index = -1;
        std::string mask, colon;
        ASSERT_TRUE(s >> index >> mask >> colon) << line;
        ASSERT_TRUE(index >= 0 && index < 256);
        EXPECT_EQ(kMcEdgeTable[index], std::stoi(mask, nullptr, 16)) << index;
        std::vector<int> edges;
        for (int e; s >> e;) edges.push_back(e);
        const auto& row = kMcTriTable[index];
        for (std::size_t n = 0; n < 16; ++n)
            EXPECT_EQ(row[n], n < edges.size() ? edges[n] : -1) << index << ' ' << n;
        ++rows;
    }
    EXPECT_EQ(rows, 256);
}

// An edge is crossed exactly when its corners lie on different sides; the triangles of a case
// use exactly its crossed edges.
TEST(MarchingCubesTables, ConsistentWithTheCube) {
    for (int index = 0; index < 256; ++index) {
        int crossed = 0;
        for (int e = 0; e < 12; ++e) {
            const int p = kMcEdgeCorners[e][0], q = kMcEdgeCorners[e][1];
            if (((index >> p) & 1) != ((index >> q) & 1)) crossed |= 1 << e;
        }
        EXPECT_EQ(kMcEdgeTable[index], crossed) << index;
        int used = 0, n = 0;
        for (; n < 16 && kMcTriTable[index][n] >= 0; ++n) used |= 1 << kMcTriTable[index][n];
        EXPECT_EQ(n % 3, 0) << index;
        for (; n < 16; ++n) EXPECT_EQ(kMcTriTable[index][n], -1) << index;
        EXPECT_EQ(used, crossed) << index;
    }
}

struct Field3D {
    std::vector<float> x, y, z, f;
    TriangleSet surface() const {
        TriangleSet s;
        s.gridX = &x;
        s.gridY = &y;
        s.gridZ = &z;
        s.fraction = &f;
        return s;
    }
};

// n^3 nodes with spacing h; the value falls off linearly from 1 at the centre c, so the 0.8
// level is a sphere of radius 0.2 / slope.
Field3D ball(int n, float h, float cx, float cy, float cz, float slope) {
    Field3D g;
    for (int i = 0; i < n; ++i) g.x.push_back(i * h);
    g.y = g.x;
    g.z = g.x;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                g.f.push_back(1.0f - slope * std::sqrt((g.x[i] - cx) * (g.x[i] - cx) +
                                                      (g.y[j] - cy) * (g.y[j] - cy) +
                                                      (g.z[k] - cz) * (g.z[k] - cz)));
    return g;
}

using Key = std::tuple<long, long, long>;
Key key(const std::array<float, 3>& p) {
    return {std::lround(p[0] * 1e4f), std::lround(p[1] * 1e4f), std::lround(p[2] * 1e4f)};
}

TEST(BuildSurface, BallGivesClosedOrientedSurface) {
    const Field3D g = ball(14, 0.1f, 0.63f, 0.67f, 0.61f, 0.45f);  // radius about 0.44
    TriangleSet s = g.surface();
    ASSERT_EQ(buildSurface(s, 0.8), 0);
    EXPECT_EQ(s.isoLevel, 0.8);
    ASSERT_GT(s.count(), 100);

    std::map<std::pair<Key, Key>, int> directed;
    std::set<Key> vertices;
    for (const SurfaceTriangle& t : s.triangles) {
        Key k[3];
        for (int v = 0; v < 3; ++v) {
            k[v] = key(t.vertex[v]);
            vertices.insert(k[v]);
            const float r = std::sqrt((t.vertex[v][0] - 0.63f) * (t.vertex[v][0] - 0.63f) +
                                      (t.vertex[v][1] - 0.67f) * (t.vertex[v][1] - 0.67f) +
                                      (t.vertex[v][2] - 0.61f) * (t.vertex[v][2] - 0.61f));
            EXPECT_NEAR(r, 0.2f / 0.45f, 0.02f);
        }
        for (int v = 0; v < 3; ++v) ++directed[{k[v], k[(v + 1) % 3]}];
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(t.centre[c], (t.vertex[0][c] + t.vertex[1][c] + t.vertex[2][c]) / 3.0f);
        const float len = std::sqrt(t.normal[0] * t.normal[0] + t.normal[1] * t.normal[1] +
                                    t.normal[2] * t.normal[2]);
        EXPECT_NEAR(len, 1.0f, 1e-5f);
        // Every normal points out of the region above the level, like an outward STL normal.
        const float toCentre = (0.63f - t.centre[0]) * t.normal[0] + (0.67f - t.centre[1]) * t.normal[1] +
                               (0.61f - t.centre[2]) * t.normal[2];
        EXPECT_LT(toCentre, 0.0f);
    }
    // Closed and consistently oriented: every edge is used once in each direction, so each
    // undirected edge is shared by exactly two triangles.
    std::size_t edges = 0;
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        const auto reverse = directed.find({edge.second, edge.first});
        ASSERT_NE(reverse, directed.end());
        EXPECT_EQ(reverse->second, 1);
        ++edges;
    }
    // A sphere: V - E + F = 2.
    EXPECT_EQ(static_cast<long>(vertices.size()) - static_cast<long>(edges / 2) + s.count(), 2);
}

TEST(BuildSurface, BallAtTheDomainEdgeStaysOpen) {
    const Field3D g = ball(10, 0.1f, 0.0f, 0.47f, 0.43f, 0.6f);
    TriangleSet s = g.surface();
    ASSERT_EQ(buildSurface(s, 0.8), 0);
    std::map<std::pair<Key, Key>, int> undirected;
    for (const SurfaceTriangle& t : s.triangles)
        for (int v = 0; v < 3; ++v) {
            Key a = key(t.vertex[v]), b = key(t.vertex[(v + 1) % 3]);
            if (b < a) std::swap(a, b);
            ++undirected[{a, b}];
        }
    int border = 0;
    for (const auto& [edge, count] : undirected) {
        EXPECT_LE(count, 2);
        if (count == 1) {
            ++border;
            EXPECT_EQ(std::get<0>(edge.first), 0);  // on the x = 0 face
            EXPECT_EQ(std::get<0>(edge.second), 0);
        }
    }
    EXPECT_GT(border, 0);
}

// One cube: corner 0 below the level, the others above. A corner value within 1e-5 of the level
// puts the point on that corner.
TEST(BuildSurface, EdgePointsAndTriangleRecord) {
    Field3D g;
    g.x = {0.0f, 1.0f};
    g.y = {0.0f, 2.0f};
    g.z = {0.0f, 4.0f};
    // Order i fastest: corner 0 (0,0,0) = 0.6; corner 1 (1,0,0) = 1.0; corner 3 (0,1,0) = 0.8 + 5e-6;
    // corner 4 (0,0,1) = 0.9.
    g.f = {0.6f, 1.0f, 0.800005f, 1.0f, 0.9f, 1.0f, 1.0f, 1.0f};
    TriangleSet s = g.surface();
    ASSERT_EQ(buildSurface(s, 0.8), 0);
    // Case 1 (corner 0): edges 0, 8, 3 in that order.
    ASSERT_EQ(s.count(), 1);
    const SurfaceTriangle& t = s.triangles[0];
    EXPECT_FLOAT_EQ(t.vertex[0][0], 0.5f);                            // edge 0: halfway
    EXPECT_EQ(t.vertex[0][1], 0.0f);
    EXPECT_EQ(t.vertex[0][2], 0.0f);
    EXPECT_NEAR(t.vertex[1][2], 4.0f * 0.2f / 0.3f, 1e-5f);           // edge 8: interpolated
    EXPECT_EQ(t.vertex[2], (std::array<float, 3>{0.0f, 2.0f, 0.0f}));   // edge 3: on corner 3
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(t.centre[c], (t.vertex[0][c] + t.vertex[1][c] + t.vertex[2][c]) / 3.0f);
    // (v1 - v0) x (v2 - v0), normalised.
    const float ax = t.vertex[1][0] - t.vertex[0][0], ay = t.vertex[1][1] - t.vertex[0][1],
                az = t.vertex[1][2] - t.vertex[0][2];
    const float bx = t.vertex[2][0] - t.vertex[0][0], by = t.vertex[2][1] - t.vertex[0][1],
                bz = t.vertex[2][2] - t.vertex[0][2];
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    EXPECT_FLOAT_EQ(t.normal[0], nx / len);
    EXPECT_FLOAT_EQ(t.normal[1], ny / len);
    EXPECT_FLOAT_EQ(t.normal[2], nz / len);
    EXPECT_EQ(t.vertex[1][0], 0.0f);
    EXPECT_EQ(t.vertex[1][1], 0.0f);
}

TEST(BuildSurface, MissingInputAndEmptyResult) {
    TriangleSet none;
    EXPECT_EQ(buildSurface(none, 0.8), -1);
    Field3D g = ball(5, 0.1f, 0.25f, 0.25f, 0.25f, 100.0f);  // nowhere above 0.8 at the nodes
    TriangleSet s = g.surface();
    s.triangles.resize(4);
    ASSERT_EQ(buildSurface(s, 0.8), 0);
    EXPECT_EQ(s.count(), 0);
    g.z.push_back(0.5f);  // coordinates no longer fit the field
    TriangleSet bad = g.surface();
    EXPECT_EQ(buildSurface(bad, 0.8), -1);
}

}  // namespace
}  // namespace rv
