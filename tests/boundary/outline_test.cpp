// Marching squares: closed outlines on a round field, points on the level, the saddle split,
// open outlines at the domain edge.
#include "boundary/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace rv {
namespace {

struct Field2D {
    std::vector<float> x, y, f;
    Outline outline() const {
        Outline o;
        o.gridX = &x;
        o.gridY = &y;
        o.fraction = &f;
        return o;
    }
};

// nx x ny nodes with spacing h; value(x, y) sampled at the nodes.
Field2D sample(int nx, int ny, float h, float (*value)(float, float)) {
    Field2D g;
    for (int i = 0; i < nx; ++i) g.x.push_back(i * h);
    for (int j = 0; j < ny; ++j) g.y.push_back(j * h);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) g.f.push_back(value(g.x[i], g.y[j]));
    return g;
}

// 1 at the centre (1.03, 0.77), falling linearly with the distance: the 0.8 level is a circle
// of radius 0.2 / 0.37, passing through no grid node.
constexpr float kCx = 1.03f, kCy = 0.77f, kRadius = 0.2f / 0.37f;
float cone(float x, float y) { return 1.0f - 0.37f * std::hypot(x - kCx, y - kCy); }

// Linear value of the field along the grid line the point lies on.
float valueOnGridLine(const Field2D& g, float px, float py) {
    const int nx = static_cast<int>(g.x.size());
    const float h = g.x[1] - g.x[0];
    const float fi = px / h, fj = py / h;
    const bool onColumn = std::fabs(fi - std::round(fi)) < 1e-4f;
    const bool onRow = std::fabs(fj - std::round(fj)) < 1e-4f;
    EXPECT_TRUE(onColumn || onRow) << px << ' ' << py;
    auto at = [&](int i, int j) { return g.f[static_cast<std::size_t>(j) * nx + i]; };
    if (onRow) {
        const int j = static_cast<int>(std::lround(fj));
        const int i = std::min(static_cast<int>(fi), nx - 2);
        const float t = fi - i;
        return at(i, j) * (1 - t) + at(i + 1, j) * t;
    }
    const int i = static_cast<int>(std::lround(fi));
    const int j = std::min(static_cast<int>(fj), static_cast<int>(g.y.size()) - 2);
    const float t = fj - j;
    return at(i, j) * (1 - t) + at(i, j + 1) * t;
}

using Key = std::pair<long, long>;
Key key(float x, float y) { return {std::lround(x * 1e4f), std::lround(y * 1e4f)}; }

// Number of segment ends meeting at each point.
std::map<Key, int> endCounts(const Outline& o) {
    std::map<Key, int> ends;
    for (std::size_t p = 0; p < o.pointX.size(); ++p) ++ends[key(o.pointX[p], o.pointY[p])];
    return ends;
}

TEST(TraceOutline, RoundRegionGivesClosedLoopOnTheLevel) {
    const Field2D g = sample(21, 17, 0.1f, cone);
    Outline o = g.outline();
    ASSERT_EQ(traceOutline(o, 0.8), 0);
    ASSERT_EQ(o.pointX.size(), o.pointY.size());
    ASSERT_GT(o.segmentCount(), 12);
    EXPECT_EQ(o.pointX.size() % 2, 0u);
    for (std::size_t p = 0; p < o.pointX.size(); ++p) {
        EXPECT_NEAR(valueOnGridLine(g, o.pointX[p], o.pointY[p]), 0.8f, 1e-5f);
        EXPECT_NEAR(std::hypot(o.pointX[p] - kCx, o.pointY[p] - kCy), kRadius, 0.02f);
    }
    // Closed: every end point is shared by exactly two segments.
    for (const auto& [point, count] : endCounts(o)) EXPECT_EQ(count, 2);
    // Consistent direction: each point starts one segment and ends another.
    std::map<Key, int> starts, stops;
    for (int s = 0; s < o.segmentCount(); ++s) {
        ++starts[key(o.pointX[2 * s], o.pointY[2 * s])];
        ++stops[key(o.pointX[2 * s + 1], o.pointY[2 * s + 1])];
    }
    EXPECT_EQ(starts, stops);
}

TEST(TraceOutline, RegionAtTheDomainEdgeStaysOpen) {
    // The same cone centred on the left edge.
    const Field2D g = sample(21, 17, 0.1f, [](float x, float y) { return cone(x + kCx, y); });
    Outline o = g.outline();
    ASSERT_EQ(traceOutline(o, 0.8), 0);
    int loose = 0;
    for (const auto& [point, count] : endCounts(o)) {
        EXPECT_LE(count, 2);
        if (count == 1) {
            ++loose;
            EXPECT_NEAR(static_cast<float>(point.first) * 1e-4f, 0.0f, 1e-4f);  // on x = 0
        }
    }
    EXPECT_EQ(loose, 2);
}

TEST(TraceOutline, SquareCasesFollowTheTable) {
    struct Case {
        float f[4];  // corners (0,0), (1,0), (1,1), (0,1)
        std::vector<float> points;  // x, y of each end point in order
    };
    // Corner values 0.6 (counted: the level exceeds them) and 1.0; crossings halfway.
    const Case cases[] = {
        {{0.6f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.0f, 0.5f}},                           // 1: (0, 3)
        {{1.0f, 1.0f, 0.6f, 1.0f}, {0.5f, 1.0f, 1.0f, 0.5f}},                           // 4: (2, 1)
        {{0.6f, 1.0f, 0.6f, 1.0f}, {0.5f, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0.5f}},   // 5: (0, 1), (2, 3)
        {{1.0f, 0.6f, 1.0f, 0.6f}, {0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f}},   // 10: (3, 0), (1, 2)
        {{0.6f, 0.6f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.0f, 0.5f}},                           // 3: (1, 3)
        {{1.0f, 1.0f, 1.0f, 1.0f}, {}},                                                 // 0
        {{0.6f, 0.6f, 0.6f, 0.6f}, {}},                                                 // 15
    };
    for (const Case& c : cases) {
        Field2D g;
        g.x = {0.0f, 1.0f};
        g.y = {0.0f, 1.0f};
        g.f = {c.f[0], c.f[1], c.f[3], c.f[2]};  // row j = 0 then j = 1
        Outline o = g.outline();
        ASSERT_EQ(traceOutline(o, 0.8), 0);
        ASSERT_EQ(o.pointX.size() * 2, c.points.size());
        for (std::size_t p = 0; p < o.pointX.size(); ++p) {
            EXPECT_FLOAT_EQ(o.pointX[p], c.points[2 * p]) << p;
            EXPECT_FLOAT_EQ(o.pointY[p], c.points[2 * p + 1]) << p;
        }
    }
}

TEST(TraceOutline, MissingInputAndEmptyResult) {
    Outline none;
    EXPECT_EQ(traceOutline(none, 0.8), -1);
    Field2D g = sample(5, 4, 0.1f, [](float, float) { return 0.3f; });
    Outline o = g.outline();
    o.pointX = {1.0f, 2.0f};
    o.pointY = {1.0f, 2.0f};
    ASSERT_EQ(traceOutline(o, 0.8), 0);
    EXPECT_TRUE(o.pointX.empty());
    EXPECT_EQ(o.segmentCount(), 0);
    g.f.pop_back();  // field smaller than the grid
    Outline bad = g.outline();
    EXPECT_EQ(traceOutline(bad, 0.8), -1);
}

}  // namespace
}  // namespace rv
