// Cell lists, solid mask and reference points on small hand-made grids.
#include "boundary/cell_lists.h"

#include <gtest/gtest.h>

#include "bmp_fixture.h"

namespace rv {
namespace {

using Cells = std::vector<std::array<int, 3>>;
using CodedCells = std::vector<std::array<int, 4>>;

Cells cellsOf(const CellList& l) {
    Cells out;
    for (std::size_t n = 0; n < l.size(); ++n) out.push_back({l.i[n], l.j[n], l.k[n]});
    return out;
}
CodedCells cellsOf(const CodedCellList& l) {
    CodedCells out;
    for (std::size_t n = 0; n < l.size(); ++n) out.push_back({l.i[n], l.j[n], l.k[n], l.code[n]});
    return out;
}

// A 4 x 3 x 2 grid (spacing 1) with, by plane:
//   k = 0:  j=0: 1 0 0 2     k = 1:  j=0: 1 9  0 0
//           j=1: 0 0 0 2             j=1: 0 10 0 7
//           j=2: 0 0 0 0             j=2: 0 0  0 0
// Blue moves with a free u (so it is no wall), Magenta rests (a wall colour), Blue has a mass
// fraction, Magenta's temperature is free.
struct SmallCase {
    CaseParameters cs;
    std::unique_ptr<BoundaryData> d;

    SmallCase() {
        cs = test::makeCase(4, 3, 2, 3.0, 2.0, 1.0);
        cs.uinB = kFree;
        cs.massfrB = 0.5;
        cs.tempM = kFree;
        cs.cmode = 1;
        cs.ageFlag = true;
        buildBoundaryTables(cs);
        d = createBoundaryData(cs);
        const int cells[24] = {1, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0,
                               1, 9, 0, 0, 0, 10, 0, 7, 0, 0, 0, 0};
        d->cells.assign(cells, cells + 24);
        for (const int c : {1, 2, 7, 9}) d->colorPresent[c] = 1;
        buildCellLists(*d, cs);
    }
};

TEST(BuildCellLists, WallListsAreGroupedByCodeAndFaceWallsRepeatEdgeCells) {
    SmallCase s;
    ASSERT_TRUE(s.cs.bcIsWall[7]);
    ASSERT_FALSE(s.cs.bcIsWall[2]);
    EXPECT_EQ(cellsOf(s.d->wallList), (Cells{{0, 0, 0}, {0, 0, 1}, {3, 1, 1}, {1, 0, 1}, {1, 1, 1}}));
    // The corner cells of Black appear once per face they lie on.
    EXPECT_EQ(cellsOf(s.d->faceWallList),
              (Cells{{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1},
                     {3, 1, 1}, {3, 1, 1},
                     {1, 0, 1}, {1, 0, 1},
                     {1, 1, 1}}));
}

TEST(BuildCellLists, CopyListPairsEveryFaceCellWithItsInnerNeighbour) {
    SmallCase s;
    const CopyCellList& c = s.d->copyList;
    ASSERT_EQ(c.size(), 12u + 16u + 24u);
    auto entry = [&](std::size_t n) {
        return std::array<int, 6>{c.targetI[n], c.targetJ[n], c.targetK[n],
                                  c.sourceI[n], c.sourceJ[n], c.sourceK[n]};
    };
    EXPECT_EQ(entry(0), (std::array<int, 6>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(entry(1), (std::array<int, 6>{3, 0, 0, 2, 0, 0}));
    EXPECT_EQ(entry(2), (std::array<int, 6>{0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(entry(12), (std::array<int, 6>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(entry(13), (std::array<int, 6>{0, 2, 0, 0, 1, 0}));
    EXPECT_EQ(entry(28), (std::array<int, 6>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(entry(29), (std::array<int, 6>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(entry(51), (std::array<int, 6>{3, 2, 1, 3, 2, 0}));
}

TEST(BuildCellLists, OpenListTakesFluidAndFreeNormalInflowsFacePerFace) {
    SmallCase s;
    const Cells expected = {
        // x faces (u): Blue's free u opens it there.
        {3, 0, 0}, {0, 1, 0}, {3, 1, 0}, {0, 2, 0}, {3, 2, 0},
        {3, 0, 1}, {0, 1, 1}, {0, 2, 1}, {3, 2, 1},
        // y faces (v): Blue's v is set, so (3, 0, 0) is not open here.
        {0, 2, 0}, {1, 0, 0}, {1, 2, 0}, {2, 0, 0}, {2, 2, 0}, {3, 2, 0},
        {0, 2, 1}, {1, 2, 1}, {2, 0, 1}, {2, 2, 1}, {3, 0, 1}, {3, 2, 1},
        // z faces (w).
        {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {3, 0, 1},
        {0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {2, 1, 0}, {2, 1, 1},
        {0, 2, 0}, {0, 2, 1}, {1, 2, 0}, {1, 2, 1}, {2, 2, 0}, {2, 2, 1}, {3, 2, 0}, {3, 2, 1},
    };
    EXPECT_EQ(cellsOf(s.d->openList), expected);
}

TEST(BuildCellLists, CodedListsFollowTheClassTables) {
    SmallCase s;
    EXPECT_EQ(cellsOf(s.d->inflowList), (CodedCells{{3, 0, 0, 2}, {3, 1, 0, 2}}));
    EXPECT_EQ(cellsOf(s.d->averagingList), (CodedCells{{3, 1, 1, 7}}));
    ASSERT_TRUE(s.cs.speciesActive);
    EXPECT_EQ(cellsOf(s.d->speciesList),
              (CodedCells{{0, 0, 0, 1}, {3, 0, 0, 2}, {3, 1, 0, 2}, {0, 0, 1, 1}, {1, 0, 1, 9}, {3, 1, 1, 7}}));
    EXPECT_EQ(cellsOf(s.d->temperatureList),
              (CodedCells{{0, 0, 0, 1}, {3, 0, 0, 2}, {3, 1, 0, 2}, {0, 0, 1, 1}, {1, 0, 1, 9}}));
    EXPECT_EQ(cellsOf(s.d->ageWallList),
              (CodedCells{{0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 9}, {3, 1, 1, 7}}));
    EXPECT_TRUE(s.d->ageInletList.empty());  // Blue's u is free and no inner inflow cell exists
}

TEST(BuildCellLists, OptionalListsStayEmptyWhenTheirFeatureIsOff) {
    CaseParameters cs = test::makeCase(4, 3, 2, 3.0, 2.0, 1.0);
    auto d = createBoundaryData(cs);
    std::fill(d->cells.begin(), d->cells.end(), 1);
    d->colorPresent[1] = 1;
    buildCellLists(*d, cs);
    EXPECT_EQ(d->wallList.size(), 24u);
    EXPECT_TRUE(d->speciesList.empty());
    EXPECT_TRUE(d->temperatureList.empty());
    EXPECT_TRUE(d->ageWallList.empty());
    EXPECT_TRUE(d->openList.empty());
    // A wall code whose colour is not flagged present is not listed.
    d->colorPresent[1] = 0;
    buildCellLists(*d, cs);
    EXPECT_TRUE(d->wallList.empty());
}

TEST(BuildSolidMask, MovingAndFreeInflowsBecomeFluid) {
    SmallCase s;
    std::vector<int> expected = s.d->cells;
    expected[3] = 0;  // Blue (3, 0, 0) and (3, 1, 0)
    expected[7] = 0;
    EXPECT_EQ(s.d->solidMask, expected);
}

// Age inlet, 2D 5 x 4: Blue on the x = 0 face; Red inside with a free velocity.
TEST(BuildCellLists, AgeInletTakesInflowsPointingIntoTheDomainAndFreeInnerInflows) {
    struct Case {
        double uinB;
        bool listed;
    };
    for (const Case c : {Case{1.0, true}, Case{-1.0, false}}) {
        SCOPED_TRACE(c.uinB);
        CaseParameters cs = test::makeCase(5, 4, 1, 4.0, 3.0, 0.0);
        cs.ageFlag = true;
        cs.uinB = c.uinB;
        cs.uinR = kFree;
        cs.vinR = kFree;
        buildBoundaryTables(cs);
        auto d = createBoundaryData(cs);
        d->cells[d->index(0, 1, 0)] = kBcBlue;
        d->cells[d->index(0, 2, 0)] = kBcBlue;
        d->cells[d->index(2, 2, 0)] = kBcRed;
        d->cells[d->index(4, 2, 0)] = kBcRed;  // on the face: not inner
        d->colorPresent[2] = d->colorPresent[3] = 1;
        buildCellLists(*d, cs);
        CodedCells expected;
        if (c.listed) expected = {{0, 1, 0, 2}, {0, 2, 0, 2}};
        expected.push_back({2, 2, 0, 3});
        EXPECT_EQ(cellsOf(d->ageInletList), expected);
        // Moving Blue is an inflow, not a wall.
        EXPECT_EQ(d->inflowList.size(), 4u);
        EXPECT_TRUE(d->wallList.empty());
    }
}

// A resting Blue region is a wall: wall and age wall lists, solid mask, no inflow list.
TEST(BuildCellLists, RestingInflowColourIsAWall) {
    CaseParameters cs = test::makeCase(5, 4, 1, 4.0, 3.0, 0.0);
    cs.ageFlag = true;
    buildBoundaryTables(cs);
    auto d = createBoundaryData(cs);
    d->cells[d->index(2, 1, 0)] = kBcBlue;
    d->colorPresent[2] = 1;
    buildCellLists(*d, cs);
    EXPECT_EQ(cellsOf(d->wallList), (Cells{{2, 1, 0}}));
    EXPECT_EQ(cellsOf(d->ageWallList), (CodedCells{{2, 1, 0, 2}}));
    EXPECT_TRUE(d->inflowList.empty());
    EXPECT_EQ(d->solidMask[d->index(2, 1, 0)], kBcBlue);
}

TEST(ComputeReferencePoints, CentroidPerColourInTheSurfaceFrame) {
    SmallCase s;
    // Centroids (x, y, z) are stored as (x, y, z_(nz-1) - z).
    EXPECT_EQ(s.d->surfaces[1].referencePoint, (std::array<float, 3>{0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(s.d->surfaces[2].referencePoint, (std::array<float, 3>{3.0f, 0.5f, 1.0f}));
    EXPECT_EQ(s.d->surfaces[7].referencePoint, (std::array<float, 3>{3.0f, 1.0f, 0.0f}));
    EXPECT_EQ(s.d->surfaces[9].referencePoint, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
}

// An L-shaped Black body: a shell of code 1 around deep cells of code 10. Its centroid counts
// the deep cells reached by the flood fill, so it is the solid's, not the shell's.
TEST(ComputeReferencePoints, CentroidIncludesTheFloodFilledInterior) {
    CaseParameters cs = test::makeCase(12, 12, 8, 11.0, 11.0, 7.0);
    auto d = createBoundaryData(cs);
    auto solid = [](int i, int j, int k) {
        if (k < 1 || k > 6) return false;
        return (i >= 1 && i <= 10 && j >= 1 && j <= 4) || (i >= 1 && i <= 4 && j >= 1 && j <= 10);
    };
    float sx = 0, sy = 0, sz = 0, shx = 0;
    int count = 0, shellCount = 0;
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i) {
                if (!solid(i, j, k)) continue;
                const bool shell = !solid(i - 1, j, k) || !solid(i + 1, j, k) || !solid(i, j - 1, k) ||
                                   !solid(i, j + 1, k) || !solid(i, j, k - 1) || !solid(i, j, k + 1);
                d->cells[d->index(i, j, k)] = shell ? kBcBlack : kBcSolidInterior;
                sx += i;
                sy += j;
                sz += k;
                ++count;
                if (shell) {
                    shx += i;
                    ++shellCount;
                }
            }
    d->colorPresent[1] = 1;
    computeReferencePoints(*d, cs);
    const std::array<float, 3> p = d->surfaces[1].referencePoint;
    EXPECT_FLOAT_EQ(p[0], sx / count);
    EXPECT_FLOAT_EQ(p[1], sy / count);
    EXPECT_FLOAT_EQ(p[2], 7.0f - sz / count);
    EXPECT_GT(std::abs(p[0] - shx / shellCount), 0.05f);
}

TEST(ComputeReferencePoints, GeometricCentreOfOutlineAndAbsentColoursKeepTheirPoint) {
    CaseParameters cs = test::makeCase(5, 4, 1, 4.0, 3.0, 0.0);
    cs.refMoment = 1;
    auto d = createBoundaryData(cs);
    d->colorPresent[1] = d->colorPresent[2] = 1;
    d->outlines[1].referencePoint = {5.0f, 5.0f};
    d->outlines[2].pointX = {1.0f, 3.0f, 2.0f, 2.5f};
    d->outlines[2].pointY = {0.5f, 0.5f, 2.0f, 1.0f};
    d->outlines[3].referencePoint = {7.0f, 7.0f};
    computeReferencePoints(*d, cs);
    EXPECT_EQ(d->outlines[1].referencePoint, (std::array<float, 2>{0.0f, 0.0f}));  // empty outline
    EXPECT_EQ(d->outlines[2].referencePoint, (std::array<float, 2>{2.0f, 1.25f}));
    EXPECT_EQ(d->outlines[3].referencePoint, (std::array<float, 2>{7.0f, 7.0f}));
}

TEST(ComputeReferencePoints, GeometricCentreOfTriangles) {
    CaseParameters cs = test::makeCase(5, 4, 3, 4.0, 3.0, 2.0);
    cs.refMoment = 1;
    auto d = createBoundaryData(cs);
    d->colorPresent[8] = 1;
    SurfaceTriangle t;
    t.vertex = {{{0.0f, 1.0f, 2.0f}, {4.0f, 1.0f, 0.0f}, {2.0f, 3.0f, 1.0f}}};
    d->surfaces[8].triangles = {t};
    computeReferencePoints(*d, cs);
    EXPECT_EQ(d->surfaces[8].referencePoint, (std::array<float, 3>{2.0f, 2.0f, 1.0f}));
}

}  // namespace
}  // namespace rv
