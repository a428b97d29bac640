// Boundary data: fractions, weighting, smoothing, classification, image points, deep cells.
#include "boundary/boundary_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "bmp_fixture.h"

namespace rv {
namespace {

using test::emptyImages;
using test::paint;

struct CountingProgress : BuildProgress {
    std::array<int, 4> advances{}, totals{};
    void setTotal(int bar, int total) override {
        totals[bar] = total;
        advances[bar] = 0;
    }
    void advance(int bar) override { ++advances[bar]; }
};

std::size_t idx(const BoundaryData& d, int i, int j, int k) { return d.index(i, j, k); }

TEST(CreateBoundaryData, AllocatesTheGridWithItsDefaults) {
    for (const int nz : {1, 3}) {
        const CaseParameters cs = test::makeCase(5, 4, nz, 2.0, 1.5, 1.0);
        auto d = createBoundaryData(cs);
        const std::size_t n = 5u * 4 * nz;
        EXPECT_EQ(d->cells, std::vector<int>(n, 0));
        EXPECT_EQ(d->imagePointX, std::vector<float>(n, 0.0f));
        EXPECT_EQ(d->fractionSum.size(), n);
        EXPECT_EQ(d->solidMask.size(), n);
        EXPECT_EQ(d->fractionLevel, 0.8f);
        EXPECT_EQ(d->stlProgressIntervals, (std::array<int, 3>{10000, 1000, 10000}));
        EXPECT_FLOAT_EQ(d->gridX[4], 2.0f);
        EXPECT_FLOAT_EQ(d->gridY[1], 0.5f);
        EXPECT_TRUE(d->stlNearestTriangle.empty());
        for (const auto& f : d->fractions) EXPECT_TRUE(f.empty());
        if (nz == 1) {
            EXPECT_EQ(d->outlines[3].gridX, &d->gridX);
            EXPECT_EQ(d->outlines[3].fraction, &d->fractions[3]);
        } else {
            EXPECT_EQ(d->surfaces[3].gridZ, &d->gridZ);
            EXPECT_EQ(d->surfaces[8].fraction, nullptr);  // the STL model traces no field
        }
    }
}

// A straight one- or two-cell line along y in 2D after both smoothing rounds:
// one cell wide with weight w keeps w(2 − w/2)/4 + (1 − w)(1 − w/2) at its centre.
TEST(BuildBoundary, SmoothingKeepsThinBlackLinesAndDropsThinNonPresetLines) {
    struct Case {
        const char* name;
        int entry;       // colour-list entry painted
        int width;       // cells across the line
        double wfil;     // wfilWallBC
        float expected;  // fraction at the line's first cell
        int classAfter;  // final class of that cell
    };
    const Case cases[] = {
        {"black, one cell", 1, 1, 0.25, 0.9900375f, 1},
        {"non-preset, one cell", 9, 1, 0.25, 0.7734375f, 0},
        {"non-preset, two cells", 9, 2, 0.25, 0.8828125f, 9},
        {"non-preset, wfilWallBC 0 smooths with 0.01", 9, 1, 0.0, 0.9900375f, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseParameters cs = test::makeCase(21, 11, 1, 20.0, 10.0, 0.0, 210);
        cs.wfilWallBC = c.wfil;
        BoundaryImages images = emptyImages(cs);
        images.colors.len = 10;
        images.colors.entries[9].colorCode = 0xFF000001u;
        paint(images, kPlaneXY, 0, [&](int i, int) { return i >= 10 && i < 10 + c.width ? c.entry : 0; });
        auto d = createBoundaryData(cs);
        buildBoundary(cs, images, *d);
        const int code = std::min(c.entry, 9);
        ASSERT_FALSE(d->fractions[code].empty());
        EXPECT_NEAR(d->fractions[code][idx(*d, 10, 5, 0)], c.expected, 2e-6);
        EXPECT_NEAR(d->fractionSum[idx(*d, 10, 5, 0)], c.expected, 2e-6);
        EXPECT_EQ(d->colorPresent[code], 1);
        classifyCells2D(*d, cs);
        EXPECT_EQ(d->cells[idx(*d, 10, 5, 0)], c.classAfter);
        EXPECT_EQ(d->cells[idx(*d, 3, 5, 0)], 0);
        EXPECT_TRUE(d->fractions[code].empty());  // released by classification
    }
}

TEST(BuildBoundary, ProgressCountsOneStepPerColourCodeAndStage) {
    CaseParameters cs = test::makeCase(8, 6, 1, 7.0, 5.0, 0.0, 80);
    BoundaryImages images = emptyImages(cs);
    paint(images, kPlaneXY, 0, [](int i, int j) { return i == 0 ? 2 : j == 0 ? 1 : 0; });
    auto d = createBoundaryData(cs);
    CountingProgress progress;
    buildBoundary(cs, images, *d, progress);
    EXPECT_EQ(progress.totals[kBarPolygon], 3 * 9 - 2);
    EXPECT_EQ(progress.advances[kBarPolygon], 2 + 9 + 1);  // colours built, codes 1 … 9, end
    EXPECT_EQ(d->colorPresent, (std::array<int, kNumBcClasses>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(d->outlines[1].pointX.empty());
    classifyCells2D(*d, cs, progress);
    EXPECT_EQ(progress.totals[kBarStl], 9);
    EXPECT_EQ(progress.advances[kBarStl], 9);
}

// In 3D a non-preset colour whose stretch mode is "OFF" is never weighted.
TEST(BuildBoundary, NonPresetWeightingOnlyWithAStretchMode) {
    auto run = [](int stretch, int mLoopMax, float bcFactor) {
        CaseParameters cs = test::makeCase(9, 9, 9, 8.0, 8.0, 8.0, 90);
        cs.mLoopMax = mLoopMax;
        cs.bcFactor = bcFactor;
        BoundaryImages images = emptyImages(cs);
        images.colors.len = 10;
        images.colors.entries[9].colorCode = 0xFF000001u;
        images.colors.entries[9].stretchPlane = stretch;
        paint(images, kPlaneXY, 0, [](int i, int j) { return i >= 2 && i <= 6 && j >= 3 && j <= 4 ? 9 : 0; });
        auto d = createBoundaryData(cs);
        CountingProgress progress;
        buildBoundary(cs, images, *d, progress);
        EXPECT_EQ(progress.totals[kBarPolygon], 3 * 10 + mLoopMax + 8);
        return d->fractions[9];
    };
    const std::vector<float> plain = run(kStretchOff, 1, 0.95f);
    EXPECT_EQ(run(kStretchOff, 7, 0.5f), plain);
    EXPECT_EQ(run(kStretchOff, 3, 0.95f), plain);
    EXPECT_NE(run(kStretchXY, 7, 0.95f), plain);
}

// A one-cell plate in the plane k = 4 of a 9³ grid: per r the three axis pairs see 4, 2 and 2
// neighbours inside, so the centre is divided once and multiplied twice by bcFactor, r = 1 … 4.
TEST(WeightNonPresetFraction, ThinPlateWeakensThickBlockStrengthens) {
    CaseParameters cs = test::makeCase(9, 9, 9, 8.0, 8.0, 8.0, 90);
    auto d = createBoundaryData(cs);
    std::vector<float>& f = d->fractions[9];
    f.assign(d->cellCount(), 0.0f);
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) f[idx(*d, i, j, 4)] = 1.0f;
    std::vector<unsigned char> mask(d->cellCount(), 1);
    CountingProgress progress;
    weightNonPresetFraction(*d, cs, mask, progress);
    float q = 1.0f;
    for (int r = 1; r <= 4; ++r) q = q / 0.95f * 0.95f * 0.95f;
    EXPECT_FLOAT_EQ(f[idx(*d, 4, 4, 4)], q);
    EXPECT_LT(f[idx(*d, 4, 4, 4)], 1.0f);
    EXPECT_EQ(f[idx(*d, 0, 4, 4)], 1.0f);  // border cells are never copied back
    EXPECT_EQ(f[idx(*d, 4, 4, 3)], 0.0f);
    EXPECT_EQ(progress.advances[kBarPolygon], 6);

    // A filled block: every pair sees 4 inside, so the value grows.
    std::fill(f.begin(), f.end(), 1.0f);
    weightNonPresetFraction(*d, cs, mask, progress);
    EXPECT_GT(f[idx(*d, 4, 4, 4)], 1.0f);

    // Mask 0: unchanged.
    std::fill(f.begin(), f.end(), 1.0f);
    std::fill(mask.begin(), mask.end(), 0);
    weightNonPresetFraction(*d, cs, mask, progress);
    EXPECT_EQ(f, std::vector<float>(d->cellCount(), 1.0f));
}

TEST(SmoothFraction, EndCellsUseTheOneSidedBlend) {
    std::vector<float> f = {1.0f, 0.0f, 0.0f, 1.0f};
    smoothFraction(f, 0.5, 4, 1, 1);
    EXPECT_FLOAT_EQ(f[0], 0.5f * 1.5f / 2.5f + 0.5f);
    EXPECT_FLOAT_EQ(f[1], 0.5f * 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(f[3], f[0]);
}

TEST(InterpolateFraction, TrilinearInsideZeroOutside) {
    const CaseParameters cs = test::makeCase(5, 4, 3, 4.0, 3.0, 2.0);
    std::vector<float> f(60);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i) f[i + 5 * (j + 4 * k)] = static_cast<float>(i + 2 * j + 3 * k);
    EXPECT_FLOAT_EQ(interpolateFraction(cs, 1.25, 0.5, 0.75, f), 1.25f + 1.0f + 2.25f);
    EXPECT_FLOAT_EQ(interpolateFraction(cs, 4.0, 3.0, 2.0, f), 4.0f + 6.0f + 6.0f);  // last node
    EXPECT_EQ(interpolateFraction(cs, 5.0, 1.0, 1.0, f), 0.0f);
    EXPECT_EQ(interpolateFraction(cs, 1.0, 1.0, -1.2, f), 0.0f);
    EXPECT_EQ(interpolateFraction(cs, 1.0, 4.0, 1.0, f), 0.0f);

    const CaseParameters flat = test::makeCase(5, 4, 1, 4.0, 3.0, 0.0);
    std::vector<float> g(f.begin(), f.begin() + 20);
    EXPECT_FLOAT_EQ(interpolateFraction(flat, 2.5, 1.5, 0.0, g), 2.5f + 3.0f);
}

// 3D slab of a colour at the top of the domain: ZX paints bitmap planes k = 0 … 3, which are the
// solver's planes 6 … 9 (the classification mirrors z).
struct SlabResult {
    std::unique_ptr<BoundaryData> data;
    CaseParameters cs;
};

SlabResult classifySlab(int entry) {
    SlabResult r;
    r.cs = test::makeCase(10, 10, 10, 9.0, 9.0, 9.0, 100);
    BoundaryImages images = emptyImages(r.cs);
    paint(images, kPlaneXY, 0, [&](int, int) { return entry; });
    paint(images, kPlaneZX, 0, [&](int, int k) { return k <= 3 ? entry : 0; });
    r.data = createBoundaryData(r.cs);
    buildBoundary(r.cs, images, *r.data);
    EXPECT_NEAR(r.data->fractionSum[r.data->index(5, 5, 9)], 1.0, 0.02);
    EXPECT_NEAR(r.data->fractionSum[r.data->index(5, 5, 0)], 0.0, 1e-6);
    classifyCells3D(*r.data, r.cs, 5);
    return r;
}

TEST(ClassifyCells3D, ThickWallHasDeepCellsAndMirroredImagePoints) {
    const SlabResult r = classifySlab(1);
    const BoundaryData& d = *r.data;
    for (const int k : {8, 9}) {
        const std::size_t n = d.index(5, 5, k);
        EXPECT_EQ(d.cells[n], kBcSolidInterior) << k;
        EXPECT_FLOAT_EQ(d.imagePointX[n], 18.0f);
        EXPECT_FLOAT_EQ(d.imagePointY[n], 18.0f);
        EXPECT_FLOAT_EQ(d.imagePointZ[n], 18.0f);
    }
    // Surface cell k = 6: its image point lies below it in the fluid, straight down the normal,
    // at twice a probe distance (a multiple of g / 10).
    const std::size_t n = d.index(5, 5, 6);
    EXPECT_EQ(d.cells[n], kBcBlack);
    EXPECT_FLOAT_EQ(d.imagePointX[n], 5.0f);
    EXPECT_FLOAT_EQ(d.imagePointY[n], 5.0f);
    const float g = 1.1f * std::sqrt(3.0f);
    const float steps = (6.0f - d.imagePointZ[n]) / 2.0f / (g / 10.0f);
    EXPECT_GT(steps, 0.5f);
    EXPECT_LT(steps, 10.5f);
    EXPECT_NEAR(steps, std::round(steps), 1e-3);
    EXPECT_EQ(d.cells[d.index(5, 5, 5)], 0);
    EXPECT_EQ(d.cells[d.index(5, 5, 0)], 0);
    // The lists are built: walls by code, 1 before 10.
    ASSERT_FALSE(d.wallList.empty());
    EXPECT_EQ(d.cells[d.index(d.wallList.i[0], d.wallList.j[0], d.wallList.k[0])], kBcBlack);
    EXPECT_EQ(d.cells[d.index(d.wallList.i.back(), d.wallList.j.back(), d.wallList.k.back())],
              kBcSolidInterior);
}

TEST(ClassifyCells3D, InflowBodyHasCode12InsideAndKeepsItsCodeAtTheSurface) {
    const SlabResult r = classifySlab(2);
    const BoundaryData& d = *r.data;
    const std::size_t deep = d.index(5, 5, 9);
    EXPECT_EQ(d.cells[deep], kBcInflowInterior);
    EXPECT_EQ(d.imagePointZ[deep], 0.0f);  // keeps its previous value
    EXPECT_EQ(d.cells[d.index(5, 5, 6)], kBcBlue);
    EXPECT_LT(d.imagePointZ[d.index(5, 5, 6)], 6.0f);
}

TEST(ClassifyCells3D, ThinWallHasNoDeepCells) {
    CaseParameters cs = test::makeCase(10, 10, 10, 9.0, 9.0, 9.0, 100);
    BoundaryImages images = emptyImages(cs);
    paint(images, kPlaneXY, 0, [](int i, int) { return i == 4 || i == 5 ? 1 : 0; });
    auto d = createBoundaryData(cs);
    buildBoundary(cs, images, *d);
    classifyCells3D(*d, cs, 5);
    int walls = 0;
    for (const int c : d->cells) {
        EXPECT_NE(c, kBcSolidInterior);
        walls += c == kBcBlack;
    }
    EXPECT_EQ(walls, 2 * 10 * 10);
    EXPECT_LT(d->imagePointX[d->index(4, 3, 3)], 4.0f);
    EXPECT_GT(d->imagePointX[d->index(5, 3, 3)], 5.0f);
}

TEST(ClassifyCells, HigherCodeWinsWhereTwoFractionsExceedTheLevel) {
    const CaseParameters cs = test::makeCase(4, 3, 1, 3.0, 2.0, 0.0);
    auto d = createBoundaryData(cs);
    for (const int c : {2, 3}) {
        d->colorPresent[c] = 1;
        d->fractions[c].assign(12, 0.0f);
    }
    d->fractions[2][5] = 0.9f;
    d->fractions[3][5] = 0.85f;
    d->fractions[2][6] = 0.9f;
    d->fractions[3][6] = 0.8f;  // not above the level
    classifyCells2D(*d, cs);
    EXPECT_EQ(d->cells[5], kBcRed);
    EXPECT_EQ(d->cells[6], kBcBlue);
    // Both are wall colours here (velocity 0): listed by code, Blue first.
    EXPECT_EQ(d->wallList.i, (std::vector<int>{2, 1}));
}

TEST(ClassifyCells, NoColourLeavesEverythingEmpty) {
    CaseParameters cs = test::makeCase(5, 4, 3, 4.0, 3.0, 2.0, 50);
    BoundaryImages images = emptyImages(cs);
    auto d = createBoundaryData(cs);
    buildBoundary(cs, images, *d);
    classifyCells3D(*d, cs, 5);
    EXPECT_EQ(d->cells, std::vector<int>(60, 0));
    EXPECT_TRUE(d->wallList.empty());
    EXPECT_TRUE(d->inflowList.empty());
    EXPECT_EQ(d->copyList.size(), 2u * (4 * 3 + 5 * 3 + 5 * 4));
}

class BuildBoundaryStl : public test::WorkFolderTest {};

// A closed box model read from input/bc.stl is placed and voxelized; its wall cells join the
// wall list after the painted colours.
TEST_F(BuildBoundaryStl, ModelIsReadPlacedAndVoxelized) {
    CaseParameters cs = test::makeCase(12, 12, 12, 11.0, 11.0, 11.0, 120);
    cs.xoffstSTL = 0;
    // Cube [3, 8]³ as 12 facets with outward normals.
    const float lo = 3, hi = 8;
    struct V { float x, y, z; };
    auto facet = [](std::string& out, V n, V a, V b, V c) {
        auto v = [](V p) {
            return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z);
        };
        out += "facet normal " + v(n) + "\nouter loop\nvertex " + v(a) + "\nvertex " + v(b) +
               "\nvertex " + v(c) + "\nendloop\nendfacet\n";
    };
    std::string stl = "solid box\n";
    const V p[8] = {{lo, lo, lo}, {hi, lo, lo}, {hi, hi, lo}, {lo, hi, lo},
                    {lo, lo, hi}, {hi, lo, hi}, {hi, hi, hi}, {lo, hi, hi}};
    auto quad = [&](V n, int a, int b, int c, int e) {
        facet(stl, n, p[a], p[b], p[c]);
        facet(stl, n, p[a], p[c], p[e]);
    };
    quad({0, 0, -1}, 0, 3, 2, 1);
    quad({0, 0, 1}, 4, 5, 6, 7);
    quad({0, -1, 0}, 0, 1, 5, 4);
    quad({0, 1, 0}, 3, 7, 6, 2);
    quad({-1, 0, 0}, 0, 4, 7, 3);
    quad({1, 0, 0}, 1, 2, 6, 5);
    stl += "endsolid box\n";
    std::ofstream("input/bc.stl") << stl;

    BoundaryImages images = emptyImages(cs);
    paint(images, kPlaneXY, 0, [](int i, int) { return i == 0 ? 1 : 0; });
    auto d = createBoundaryData(cs);
    buildBoundary(cs, images, *d);
    ASSERT_TRUE(cs.stlLoaded);
    EXPECT_EQ(d->colorPresent[kBcStl], 1);
    EXPECT_EQ(d->surfaces[kBcStl].count(), 12);
    classifyCells3D(*d, cs, 5);
    EXPECT_TRUE(d->stlNearestTriangle.empty());
    int stlCells = 0;
    for (const int c : d->cells) {
        EXPECT_NE(c, kBcStlFilling);
        stlCells += c == kBcStl;
    }
    EXPECT_GT(stlCells, 0);
    // Wall list: the Black column first, then the STL cells.
    ASSERT_GT(d->wallList.size(), 12u * 12);
    EXPECT_EQ(d->cells[d->index(d->wallList.i[0], d->wallList.j[0], d->wallList.k[0])], kBcBlack);
    const std::size_t afterBlack = 12 * 12;
    EXPECT_EQ(d->cells[d->index(d->wallList.i[afterBlack], d->wallList.j[afterBlack],
                                d->wallList.k[afterBlack])], kBcStl);
}

class ProjectBoundary : public test::WorkFolderTest {};

// The whole windowless path on a 12 x 8 channel: a Blue inlet column, a Black block, a
// non-preset wall along the bottom with one rare noise pixel in it.
TEST_F(ProjectBoundary, ChannelFromBitmapToCellLists) {
    test::writeBmp("input/bcXY0.bmp", 12, 8, [](int x, int y) -> std::uint32_t {
        if (x == 0) return 0x0000FF;
        if (x >= 5 && x <= 7 && y >= 2 && y <= 5) return 0x000000;
        if (y == 7) return x == 9 ? 0x0A141E : 0x808080;
        return 0xFFFFFF;
    });
    CaseParameters cs = test::makeCase(12, 8, 1, 11.0, 7.0, 0.0, 120);
    cs.uinB = 1.0;
    buildBoundaryTables(cs);
    BoundaryImages images;
    CountingProgress progress;
    auto d = buildProjectBoundary(cs, images, progress);
    EXPECT_EQ(images.colors.len, 10);
    EXPECT_TRUE(test::readBytes("input/bmp.txt").rfind("iNumBcColor  ColorsCodes[]", 0) == 0);
    classifyCells(*d, cs, 5, progress);

    EXPECT_EQ(d->cells[d->index(0, 4, 0)], kBcBlue);
    EXPECT_EQ(d->cells[d->index(6, 3, 0)], kBcBlack);
    EXPECT_EQ(d->cells[d->index(3, 0, 0)], kBcNonPreset);
    EXPECT_EQ(d->cells[d->index(3, 4, 0)], 0);
    // The noise pixel's point belongs to no colour; the smoothed wall around it still covers it.
    EXPECT_EQ(d->cells[d->index(9, 0, 0)], 0);
    EXPECT_EQ(d->inflowList.size(), 8u);
    // Wall list: the Black block (12 cells), then the non-preset cells, all on the bottom row
    // (the ones beside the noise pixel and the inlet are smoothed away).
    ASSERT_GT(d->wallList.size(), 12u + 5u);
    for (std::size_t n = 0; n < d->wallList.size(); ++n) {
        const int code = d->cells[d->index(d->wallList.i[n], d->wallList.j[n], 0)];
        EXPECT_EQ(code, n < 12 ? kBcBlack : kBcNonPreset) << n;
        if (n >= 12) {
            EXPECT_EQ(d->wallList.j[n], 0);
        }
    }
    EXPECT_EQ(d->colorPresent, (std::array<int, kNumBcClasses>{1, 1, 1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(d->outlines[1].pointX.empty());
}

}  // namespace
}  // namespace rv
