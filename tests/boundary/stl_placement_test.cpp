// STL placement (load placement, quarter turns, unit change, centring, moves) and voxelization
// of a closed box into wall (8), interior (10) and untouched (0) cells.
#include "boundary/stl_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "bmp_fixture.h"
#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "stl_fixture.h"

namespace rv {
namespace {

using Vec = std::array<float, 3>;

// A model of two triangles read from an ASCII text, as placement receives it.
StlModel twoTriangles() {
    const std::vector<test::Facet> facets = {
        {{0, 0, 1}, {{{0.1f, 0.2f, 0.3f}, {0.5f, 0.2f, 0.3f}, {0.1f, 0.6f, 0.3f}}}},
        {{1, 0, 0}, {{{0.4f, 0.1f, 0.2f}, {0.4f, 0.3f, 0.2f}, {0.4f, 0.1f, 0.5f}}}},
    };
    StlModel model;
    EXPECT_TRUE(test::readStlText(model, test::asciiStl(facets), 0));
    return model;
}

CaseParameters placementCase() {
    CaseParameters cs;
    cs.lx = 2.0;
    cs.ly = 1.0;
    cs.lz = 1.5;
    cs.xoffstSTL = cs.yoffstSTL = cs.zoffstSTL = 0.0;
    cs.coordSTL = 1;
    cs.stlLoaded = true;
    return cs;
}

void expectNear(const Vec& a, const Vec& b, float tol, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], tol) << what << " component " << c;
}

void expectSameModel(const StlModel& a, const StlModel& b, float tol) {
    ASSERT_EQ(a.count(), b.count());
    for (int t = 0; t < a.count(); ++t) {
        for (int v = 0; v < 3; ++v) expectNear(a.triangles[t].vertex[v], b.triangles[t].vertex[v], tol, "vertex");
        expectNear(a.triangles[t].normal, b.triangles[t].normal, tol, "normal");
        expectNear(a.triangles[t].centre, b.triangles[t].centre, tol, "centre");
    }
}

Vec meanVertex(const StlModel& m) {
    Vec s{0, 0, 0};
    for (const auto& t : m.triangles)
        for (const auto& v : t.vertex)
            for (int c = 0; c < 3; ++c) s[c] += v[c];
    for (float& c : s) c /= 3.0f * static_cast<float>(m.count());
    return s;
}

// Sign of the triangle's winding against its normal: flips under a mirror, kept by a turn.
float orientation(const SurfaceTriangle& t) {
    const auto& a = t.vertex[0];
    const auto& b = t.vertex[1];
    const auto& c = t.vertex[2];
    const Vec u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return n[0] * t.normal[0] + n[1] * t.normal[1] + n[2] * t.normal[2];
}

TEST(StlPlacement, RightHandedModelInMetresLandsWhereItIsGiven) {
    CaseParameters cs = placementCase();
    cs.coordSTL = 0;
    const StlModel file = twoTriangles();
    StlModel model = file;
    placeStl(cs, model);
    for (int t = 0; t < 2; ++t) {
        const SurfaceTriangle& s = model.triangles[t];
        for (int v = 0; v < 3; ++v) {
            // Stored frame: zs = lz - z.
            expectNear(s.vertex[v], {file.triangles[t].vertex[v][0], file.triangles[t].vertex[v][1],
                                     static_cast<float>(cs.lz) - file.triangles[t].vertex[v][2]},
                       1e-6f, "vertex");
        }
        expectNear(s.normal, {file.triangles[t].normal[0], file.triangles[t].normal[1], -file.triangles[t].normal[2]},
                   0.0f, "normal");
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(s.centre[c], (s.vertex[0][c] + s.vertex[1][c] + s.vertex[2][c]) / 3.0f);
    }
}

TEST(StlPlacement, UnitAndOffsetsAtLoad) {
    CaseParameters cs = placementCase();
    cs.unitSTL = 2;  // mm
    cs.xoffstSTL = 0.1;
    cs.yoffstSTL = 0.2;
    cs.zoffstSTL = 0.3;
    const StlModel file = twoTriangles();
    StlModel model = file;
    placeStl(cs, model);
    for (int t = 0; t < 2; ++t)
        for (int v = 0; v < 3; ++v) {
            const Vec& p = file.triangles[t].vertex[v];
            expectNear(model.triangles[t].vertex[v],
                       {p[0] * 0.001f + 0.1f, p[1] * 0.001f + 0.2f, p[2] * 0.001f - 0.3f}, 1e-6f, "vertex");
        }
}

TEST(StlPlacement, RotationsAtLoad) {
    struct Case {
        int axis;
        std::function<Vec(const Vec&)> expected;  // 90 degrees, then the third component negated
    };
    const Case cases[] = {
        {0, [](const Vec& p) { return Vec{p[0], -p[2], -p[1]}; }},
        {1, [](const Vec& p) { return Vec{p[2], p[1], p[0]}; }},
        {2, [](const Vec& p) { return Vec{-p[1], p[0], -p[2]}; }},
    };
    for (const Case& c : cases) {
        CaseParameters cs = placementCase();
        (c.axis == 0 ? cs.xRotSTL : c.axis == 1 ? cs.yRotSTL : cs.zRotSTL) = 90.0;
        const StlModel file = twoTriangles();
        StlModel model = file;
        placeStl(cs, model);
        for (int t = 0; t < 2; ++t) {
            for (int v = 0; v < 3; ++v)
                expectNear(model.triangles[t].vertex[v], c.expected(file.triangles[t].vertex[v]), 1e-6f, "vertex");
            expectNear(model.triangles[t].normal, c.expected(file.triangles[t].normal), 1e-6f, "normal");
        }
    }
}

TEST(StlPlacement, FourQuarterTurnsReturnAndTurnsAreProper) {
    for (int axis = 0; axis < 3; ++axis) {
        CaseParameters cs = placementCase();
        StlModel model = twoTriangles();
        placeStl(cs, model);
        const StlModel start = model;
        const Vec centre = meanVertex(start);
        double& angle = axis == 0 ? cs.xRotSTL : axis == 1 ? cs.yRotSTL : cs.zRotSTL;
        angle = 180.0;

        rotateStlQuarter(cs, model, axis);
        EXPECT_DOUBLE_EQ(angle, 270.0);
        expectNear(model.referencePoint, centre, 1e-6f, "reference point");
        expectNear(meanVertex(model), centre, 1e-5f, "centre kept");
        for (int t = 0; t < 2; ++t) {
            // x and y: two half turns make a proper turn; z: the single turn also mirrors.
            const float before = orientation(start.triangles[t]), after = orientation(model.triangles[t]);
            EXPECT_EQ(before > 0, axis == 2 ? after < 0 : after > 0) << "axis " << axis;
        }
        rotateStlQuarter(cs, model, axis);
        EXPECT_DOUBLE_EQ(angle, 0.0);  // 360 wraps to 0
        rotateStlQuarter(cs, model, axis);
        rotateStlQuarter(cs, model, axis);
        EXPECT_DOUBLE_EQ(angle, 180.0);
        expectSameModel(model, start, 2e-6f);
    }
}

TEST(StlPlacement, QuarterTurnAboutXTurnsAboutTheCentre) {
    CaseParameters cs = placementCase();
    StlModel model = twoTriangles();
    placeStl(cs, model);
    const StlModel start = model;
    const Vec m = meanVertex(start);
    rotateStlQuarter(cs, model, 0);
    for (int t = 0; t < 2; ++t)
        for (int v = 0; v < 3; ++v) {
            const Vec& p = start.triangles[t].vertex[v];
            // Rotate(-45) then Rotate(45) about x: (y, zs) relative to the centre -> (zs, -y).
            expectNear(model.triangles[t].vertex[v], {p[0], m[1] + (p[2] - m[2]), m[2] - (p[1] - m[1])}, 2e-6f,
                       "vertex");
        }
}

TEST(StlPlacement, UnitChangeScalesAboutCentreAndReturns) {
    CaseParameters cs = placementCase();
    cs.xoffstSTL = 0.5;
    cs.yoffstSTL = -0.25;
    cs.zoffstSTL = 0.125;
    StlModel model = twoTriangles();
    placeStl(cs, model);
    const StlModel start = model;
    const Vec m = meanVertex(start);

    changeStlUnit(cs, model, 2);
    EXPECT_EQ(cs.unitSTL, 2);
    // Offsets are scaled by the single-precision factor 0.001f.
    EXPECT_DOUBLE_EQ(cs.xoffstSTL, 0.5 * 0.001f);
    EXPECT_DOUBLE_EQ(cs.yoffstSTL, -0.25 * 0.001f);
    EXPECT_DOUBLE_EQ(cs.zoffstSTL, 0.125 * 0.001f);
    const Vec& p = start.triangles[1].vertex[2];
    expectNear(model.triangles[1].vertex[2],
               {m[0] + (p[0] - m[0]) * 0.001f, m[1] + (p[1] - m[1]) * 0.001f, m[2] + (p[2] - m[2]) * 0.001f}, 1e-6f,
               "scaled vertex");

    changeStlUnit(cs, model, 0);
    EXPECT_EQ(cs.unitSTL, 0);
    EXPECT_NEAR(cs.xoffstSTL, 0.5, 1e-9);
    EXPECT_NEAR(cs.yoffstSTL, -0.25, 1e-9);
    EXPECT_NEAR(cs.zoffstSTL, 0.125, 1e-9);
    // The shrunken model holds its offsets from the centre with the absolute precision of
    // floats near 1, which the way back enlarges a thousand times.
    expectSameModel(model, start, 2e-4f);
}

TEST(StlPlacement, CentringAndMoves) {
    CaseParameters cs = placementCase();
    StlModel model = twoTriangles();
    placeStl(cs, model);
    const Vec m = meanVertex(model);
    centreStl(cs, model);
    expectNear(meanVertex(model), {1.0f, 0.5f, 0.75f}, 1e-6f, "centre");
    EXPECT_NEAR(cs.xoffstSTL, 1.0 - m[0], 1e-6);
    EXPECT_NEAR(cs.yoffstSTL, 0.5 - m[1], 1e-6);
    EXPECT_NEAR(cs.zoffstSTL, m[2] - 0.75, 1e-6);

    const StlModel before = model;
    const double x0 = cs.xoffstSTL, y0 = cs.yoffstSTL, z0 = cs.zoffstSTL;
    moveStl(cs, model, 0.1, 0.2, 0.3);
    EXPECT_DOUBLE_EQ(cs.xoffstSTL, x0 + 0.1);
    EXPECT_DOUBLE_EQ(cs.yoffstSTL, y0 + 0.2);
    EXPECT_DOUBLE_EQ(cs.zoffstSTL, z0 - 0.3);
    const Vec& p = before.triangles[0].vertex[1];
    // mz moves the model down in domain z: its depth zs grows by mz.
    expectNear(model.triangles[0].vertex[1], {p[0] + 0.1f, p[1] + 0.2f, p[2] + 0.3f}, 1e-6f, "moved vertex");
}

TEST(StlPlacement, ActionsDoNothingWithoutModel) {
    const std::function<void(CaseParameters&, StlModel&)> actions[] = {
        [](CaseParameters& cs, StlModel& m) { rotateStlQuarter(cs, m, 0); },
        [](CaseParameters& cs, StlModel& m) { rotateStlQuarter(cs, m, 2); },
        [](CaseParameters& cs, StlModel& m) { changeStlUnit(cs, m, 2); },
        [](CaseParameters& cs, StlModel& m) { centreStl(cs, m); },
        [](CaseParameters& cs, StlModel& m) { moveStl(cs, m, 1, 1, 1); },
    };
    for (bool loaded : {false, true}) {
        for (const auto& action : actions) {
            CaseParameters cs = placementCase();
            cs.stlLoaded = loaded;
            // Not loaded: the model is ignored; loaded but empty: nothing to act on.
            StlModel model = loaded ? StlModel{} : twoTriangles();
            const StlModel start = model;
            action(cs, model);
            expectSameModel(model, start, 0.0f);
            EXPECT_EQ(cs.xRotSTL, 0.0);
            EXPECT_EQ(cs.zRotSTL, 0.0);
            EXPECT_EQ(cs.unitSTL, 0);
            EXPECT_EQ(cs.xoffstSTL, 0.0);
            EXPECT_EQ(cs.zoffstSTL, 0.0);
        }
    }
}

TEST(StlPlacement, UnitFactors) {
    EXPECT_EQ(stlUnitFactor(0), 1.0f);
    EXPECT_EQ(stlUnitFactor(1), 0.01f);
    EXPECT_EQ(stlUnitFactor(2), 0.001f);
    EXPECT_EQ(stlUnitFactor(3), 0.0254f);
    EXPECT_EQ(stlUnitFactor(4), 0.3048f);
    EXPECT_EQ(stlUnitFactor(5), 0.0f);
    EXPECT_EQ(stlUnitFactor(-1), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Voxelization of a closed box [0.56, 1.76]^3 in a 24^3 grid with dx = 0.1 and band R = 5.

constexpr float kLo = 0.56f, kHi = 1.76f;
constexpr int kN = 24, kBand = 5;

struct CountingProgress : BuildProgress {
    int advances = 0, added = 0;
    void addToTotal(int bar, int extra) override {
        if (bar == kBarStl) added += extra;
    }
    void advance(int bar) override {
        if (bar == kBarStl) ++advances;
    }
};

class VoxelizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        cs_ = test::makeCase(kN, kN, kN, 2.3, 2.3, 2.3);
        cs_.coordSTL = 0;
        cs_.xoffstSTL = cs_.yoffstSTL = cs_.zoffstSTL = 0.0;
        cs_.stlLoaded = true;
    }

    // Places facets given in domain coordinates and voxelizes them.
    std::unique_ptr<BoundaryData> voxelize(const std::vector<test::Facet>& facets, int direction = 0) {
        auto data = createBoundaryData(cs_);
        StlModel& model = data->surfaces[kBcStl];
        EXPECT_TRUE(test::readStlText(model, test::binaryStl(facets), direction));
        placeStl(cs_, model);
        voxelizeStl(*data, cs_, kBand, progress_);
        return data;
    }

    CaseParameters cs_;
    CountingProgress progress_;
};

std::vector<test::Facet> box() { return test::boxFacets({kLo, kLo, kLo}, {kHi, kHi, kHi}, 24); }

TEST_F(VoxelizeTest, ClosedBoxBecomesShellWithImagePoints) {
    const auto data = voxelize(box());
    EXPECT_TRUE(data->stlNearestTriangle.empty());
    const float h = static_cast<float>(std::sqrt(3.0) * 0.1);
    int walls = 0, interior = 0;
    for (int k = 0; k < kN; ++k)
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kN; ++i) {
                const Vec p{static_cast<float>(cs_.xCoord[i]), static_cast<float>(cs_.yCoord[j]),
                            static_cast<float>(cs_.zCoord[k])};
                const std::size_t n = data->index(i, j, k);
                const int code = data->cells[n];
                const bool inside = p[0] > kLo && p[0] < kHi && p[1] > kLo && p[1] < kHi && p[2] > kLo && p[2] < kHi;
                // The band of R cells around the faces misses only the 2 x 2 x 2 middle.
                const bool middle = i >= 11 && i <= 12 && j >= 11 && j <= 12 && k >= 11 && k <= 12;
                if (!inside || middle) {
                    EXPECT_EQ(code, kBcFree) << i << ' ' << j << ' ' << k;
                    continue;
                }
                float depth[3];
                for (int c = 0; c < 3; ++c) depth[c] = std::min(p[c] - kLo, kHi - p[c]);
                const float d = std::min({depth[0], depth[1], depth[2]});
                if (d > h) {
                    EXPECT_EQ(code, kBcSolidInterior) << i << ' ' << j << ' ' << k;
                    // The deep image point, outside the domain: no flow is reflected into it.
                    EXPECT_EQ(data->imagePointX[n], 2.0f * 2.3f) << i << ' ' << j << ' ' << k;
                    EXPECT_EQ(data->imagePointY[n], 2.0f * 2.3f);
                    EXPECT_EQ(data->imagePointZ[n], 2.0f * 2.3f);
                    ++interior;
                    continue;
                }
                ASSERT_EQ(code, kBcStl) << i << ' ' << j << ' ' << k;
                ++walls;
                const Vec image{data->imagePointX[n], data->imagePointY[n], data->imagePointZ[n]};
                // The image point is the cell centre mirrored across a face: outside the box.
                const bool outside = image[0] < kLo || image[0] > kHi || image[1] < kLo || image[1] > kHi ||
                                     image[2] < kLo || image[2] > kHi;
                EXPECT_TRUE(outside) << i << ' ' << j << ' ' << k;
                int nearestAxis = 0;
                for (int c = 1; c < 3; ++c)
                    if (depth[c] < depth[nearestAxis]) nearestAxis = c;
                bool unique = true;
                for (int c = 0; c < 3; ++c)
                    if (c != nearestAxis && depth[c] < depth[nearestAxis] + 0.05f) unique = false;
                if (!unique) continue;
                Vec mirrored = p;
                const float face = p[nearestAxis] - kLo < kHi - p[nearestAxis] ? kLo : kHi;
                mirrored[nearestAxis] = 2.0f * face - p[nearestAxis];
                expectNear(image, mirrored, 1e-5f, "image point");
            }
    EXPECT_GT(walls, 0);
    EXPECT_GT(interior, 0);
}

TEST_F(VoxelizeTest, ProgressIntervalsAndTotal) {
    const auto facets = box();
    const auto data = voxelize(facets);
    const int count = static_cast<int>(facets.size());
    const int g = std::max(1, (kN + 4 * count) / 100);
    EXPECT_EQ(data->stlProgressIntervals, (std::array<int, 3>{g, g, g}));
    EXPECT_EQ(progress_.added, 3 * count / g + count / g + kN / g + 2 * kN + kN);
    // Band marking and the three range gatherings advance every g triangles, the side test
    // every g planes, the trimming once per plane or row.
    const int perTriangles = (count + g - 1) / g;
    EXPECT_EQ(progress_.advances, 4 * perTriangles + (kN + g - 1) / g + 3 * kN);
}

// Ties keep the earlier triangle: the box followed by the same faces turned inside out gives
// the box; in the other order the inside-out faces decide, and with the normals pointing
// inward the inside is fluid while the outer band is trimmed away as outside the model.
TEST_F(VoxelizeTest, EarlierTriangleWinsTiesAndInwardNormalsInvert) {
    auto facets = box();
    const auto reference = voxelize(facets);
    auto inverted = facets;
    for (auto& f : inverted)
        for (float& c : f.normal) c = -c;

    auto both = facets;
    both.insert(both.end(), inverted.begin(), inverted.end());
    EXPECT_EQ(voxelize(both)->cells, reference->cells);

    auto invertedFirst = inverted;
    invertedFirst.insert(invertedFirst.end(), facets.begin(), facets.end());
    const std::vector<int> allFree(reference->cells.size(), kBcFree);
    EXPECT_EQ(voxelize(invertedFirst)->cells, allFree);
    // The same through the normal direction of the reader.
    EXPECT_EQ(voxelize(facets, 1)->cells, allFree);
}

// A band half-width from the view settings near the int limit covers the grid like any band
// wider than the grid; it must not wrap around and mark nothing.
TEST_F(VoxelizeTest, BandWiderThanTheGridUpToTheIntLimit) {
    const auto facets = test::boxFacets({kLo, kLo, kLo}, {kHi, kHi, kHi}, 2);
    auto run = [&](int band) {
        auto data = createBoundaryData(cs_);
        StlModel& model = data->surfaces[kBcStl];
        EXPECT_TRUE(test::readStlText(model, test::binaryStl(facets), 0));
        placeStl(cs_, model);
        voxelizeStl(*data, cs_, band, progress_);
        return data->cells;
    };
    const std::vector<int> wide = run(2 * kN);
    EXPECT_NE(std::count(wide.begin(), wide.end(), kBcStl), 0);
    EXPECT_EQ(run(std::numeric_limits<int>::max()), wide);
    EXPECT_EQ(run(std::numeric_limits<int>::max() - 1), wide);
}

TEST_F(VoxelizeTest, ModelFarOutsideMarksNothing) {
    cs_.xoffstSTL = 2.3 + 0.1 * (kBand + 2) - kLo;
    const auto data = voxelize(box());
    EXPECT_EQ(data->cells, std::vector<int>(data->cells.size(), kBcFree));
}

}  // namespace
}  // namespace rv
