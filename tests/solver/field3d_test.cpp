// Field3D storage and operations, the resizable variant, and sampleTrilinear.
#include "solver/field3d.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "solver_test_case.h"

namespace rv {
namespace {

TEST(Field3D, ConstructionZeroesAndStoresExtents) {
    Field3D f(5, 4, 3);
    ASSERT_NE(f.data, nullptr);
    EXPECT_EQ(f.nx, 5);
    EXPECT_EQ(f.ny, 4);
    EXPECT_EQ(f.nz, 3);
    EXPECT_EQ(f.nxny, 20);
    EXPECT_EQ(f.reserved, 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.data) % 64, 0u);
    for (std::size_t n = 0; n < f.size(); ++n) ASSERT_EQ(f.data[n], 0.0);
    // x fastest, then y, then z.
    EXPECT_EQ(&f(1, 0, 0) - f.data, 1);
    EXPECT_EQ(&f(0, 1, 0) - f.data, 5);
    EXPECT_EQ(&f(0, 0, 1) - f.data, 20);
}

TEST(Field3D, NonPositiveExtentGivesEmptyFieldThatIgnoresOperations) {
    const int extents[][3] = {{0, 4, 3}, {5, -1, 3}, {5, 4, 0}};
    for (const auto& e : extents) {
        Field3D f(e[0], e[1], e[2]);
        EXPECT_EQ(f.data, nullptr);
        EXPECT_EQ(f.nx, 0);
        EXPECT_EQ(f.ny, 0);
        EXPECT_EQ(f.nz, 0);
        EXPECT_EQ(f.nxny, 0);
        EXPECT_EQ(f.size(), 0u);
        Field3D other(2, 2, 2);
        f.fill(3.0);
        f.copyFrom(other);
        f.addFrom(other);
        f.assignProduct(other, other);
        EXPECT_TRUE(f.empty());
    }
}

TEST(Field3D, WholeArrayOperations) {
    Field3D a(3, 2, 2), b(3, 2, 2), c(3, 2, 2);
    for (std::size_t n = 0; n < a.size(); ++n) {
        a.data[n] = double(n) + 1.0;
        b.data[n] = 2.0 - double(n);
    }
    c.fill(7.5);
    for (std::size_t n = 0; n < c.size(); ++n) ASSERT_EQ(c.data[n], 7.5);
    c.copyFrom(a);
    for (std::size_t n = 0; n < c.size(); ++n) ASSERT_EQ(c.data[n], a.data[n]);
    c.addFrom(b);
    for (std::size_t n = 0; n < c.size(); ++n) ASSERT_EQ(c.data[n], 3.0);
    c.assignProduct(a, b);
    for (std::size_t n = 0; n < c.size(); ++n) ASSERT_EQ(c.data[n], a.data[n] * b.data[n]);
}

TEST(Field3D, ZeroedByBlocksWhenTheBlocksTileTheGrid) {
    CaseParameters cs = testing::makeCase(9, 7, 6, 1, 1, 1, 4);
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    Field3D f(cs.nx, cs.ny, cs.nz, blocks);
    ASSERT_NE(f.data, nullptr);
    for (std::size_t n = 0; n < f.size(); ++n) ASSERT_EQ(f.data[n], 0.0);
}

// When the run time gives a smaller team than there are blocks (here: a region nested in an
// active one, which runs on one thread), every block is still zeroed; the memory is first dirtied
// and released so that the new arrays are likely to reuse it.
TEST(Field3D, ZeroedByBlocksWithASmallerTeam) {
    CaseParameters cs = testing::makeCase(9, 7, 6, 1, 1, 1, 4);
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    ASSERT_EQ(blocks.size(), 4u);
    for (int round = 0; round < 3; ++round) {
        {
            Field3D dirty(cs.nx, cs.ny, cs.nz);
            dirty.fill(-7.0);
        }
        bool allZero = true;
#pragma omp parallel num_threads(2)
#pragma omp single
        {
            Field3D f(cs.nx, cs.ny, cs.nz, blocks);
            ResizableField3D g;
            g.resize(cs.nx, cs.ny, cs.nz, blocks);
            for (std::size_t n = 0; n < f.size(); ++n)
                if (f.data[n] != 0.0 || g.data[n] != 0.0) allZero = false;
        }
        EXPECT_TRUE(allZero) << "round " << round;
    }
}

// A field that stores planes 2 … 4 of 7 keeps global indices: element n of the grid is data[n]
// for every stored n, and the whole-array operations touch the stored elements only (a run
// under the address sanitizer would also catch a write beyond them).
TEST(Field3D, PartialStorageKeepsGlobalIndicesAndWorksOnTheStoredPlanes) {
    CaseParameters cs = testing::makeCase(5, 4, 7, 1, 1, 1, 2);
    const std::size_t plane = 20;
    const StoredRange range{2 * plane, 5 * plane};
    for (const bool byBlocks : {false, true}) {
        const std::vector<ThreadBlock> blocks = byBlocks ? makeThreadBlocks(cs)
                                                         : std::vector<ThreadBlock>{};
        Field3D a(5, 4, 7, blocks, range), b(5, 4, 7, blocks, range);
        ASSERT_FALSE(a.empty());
        EXPECT_FALSE(a.whole());
        EXPECT_EQ(a.size(), 140u);
        EXPECT_EQ(a.storedBegin(), 40u);
        EXPECT_EQ(a.storedEnd(), 100u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data + a.storedBegin()) % 64, 0u);
        EXPECT_TRUE(a.stores(a.index(0, 0, 2)));
        EXPECT_TRUE(a.stores(a.index(4, 3, 4)));
        EXPECT_FALSE(a.stores(a.index(4, 3, 1)));
        EXPECT_FALSE(a.stores(a.index(0, 0, 5)));
        for (std::size_t n = 40; n < 100; ++n) ASSERT_EQ(a.data[n], 0.0);
        EXPECT_EQ(&a(1, 2, 3) - a.data, 1 + 2 * 5 + 3 * 20);
        for (std::size_t n = 40; n < 100; ++n) {
            a.data[n] = double(n);
            b.data[n] = 0.5;
        }
        Field3D c(5, 4, 7, {}, range);
        c.fill(2.0);
        c.addFrom(a);
        EXPECT_EQ(c(0, 0, 2), 42.0);
        EXPECT_EQ(c(4, 3, 4), 101.0);
        c.assignProduct(a, b);
        EXPECT_EQ(c(3, 1, 3), 0.5 * double(3 + 5 + 60));
        c.copyFrom(a);
        for (std::size_t n = 40; n < 100; ++n) ASSERT_EQ(c.data[n], double(n));
    }
    // A range beyond the grid is clamped; the whole range stores everything.
    Field3D tail(5, 4, 7, {}, StoredRange{120, 500});
    EXPECT_EQ(tail.storedEnd(), 140u);
    Field3D all(5, 4, 7, {}, kWholeField);
    EXPECT_TRUE(all.whole());
}

// Storing more planes keeps the values and copies the nearest stored plane into the new ones;
// storing fewer keeps the values of the planes still stored.
TEST(Field3D, RestoreKeepsValuesAndCopiesTheNearestPlane) {
    const std::size_t plane = 6;
    Field3D f(3, 2, 8, {}, StoredRange{3 * plane, 5 * plane});
    for (std::size_t n = 3 * plane; n < 5 * plane; ++n) f.data[n] = double(n);
    f.restore(StoredRange{1 * plane, 8 * plane}, plane);
    ASSERT_EQ(f.storedBegin(), plane);
    ASSERT_EQ(f.storedEnd(), 8 * plane);
    for (int k = 1; k < 8; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const int source = k < 3 ? 3 : k > 4 ? 4 : k;
                ASSERT_EQ(f(i, j, k), f(i, j, source)) << i << j << k;
                ASSERT_EQ(f(i, j, source), double(f.index(i, j, source)));
            }
    f.restore(StoredRange{4 * plane, 6 * plane}, plane);
    EXPECT_EQ(f.storedBegin(), 4 * plane);
    EXPECT_EQ(f(2, 1, 4), double(f.index(2, 1, 4)));
    EXPECT_EQ(f(2, 1, 5), double(f.index(2, 1, 4)));
    // Without a plane size the new elements are zeros.
    f.restore(StoredRange{2 * plane, 6 * plane});
    EXPECT_EQ(f(0, 0, 2), 0.0);
    EXPECT_EQ(f(0, 0, 4), double(f.index(0, 0, 4)));
}

TEST(ResizableField3D, StartsEmptyAndResizesOnDemand) {
    ResizableField3D f;
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(f.nx, 0);
    f.resize(4, 3, 2);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.nxny, 12);
    for (std::size_t n = 0; n < f.size(); ++n) ASSERT_EQ(f.data[n], 0.0);
    // Same extents: nothing happens, values stay.
    f.data[5] = 9.0;
    const double* before = f.data;
    f.resize(4, 3, 2);
    EXPECT_EQ(f.data, before);
    EXPECT_EQ(f.data[5], 9.0);
    // Other extents: fresh zeros.
    f.resize(2, 2, 2);
    EXPECT_EQ(f.nx, 2);
    for (std::size_t n = 0; n < f.size(); ++n) ASSERT_EQ(f.data[n], 0.0);
    // A non-positive extent releases the array.
    f.resize(2, 0, 2);
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(f.nx, 0);
    EXPECT_EQ(f.nz, 0);
}

// f = a + b·x + c·y + d·z at every node.
void fillLinear(const CaseParameters& cs, Field3D& f, double a, double b, double c, double d) {
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i)
                f(i, j, k) = a + b * cs.xCoord[i] + c * cs.yCoord[j] + d * cs.zCoord[k];
}

TEST(SampleTrilinear, ExactOnLinearFieldsInsideAndJustOutside) {
    // 3D grid with unequal spacings; points inside, on nodes, on the last nodes, and less than
    // a spacing below the first node (extrapolated from cell 0).
    CaseParameters cs = testing::makeCase(6, 5, 4, 1.0, 0.8, 0.3);
    Field3D f(cs.nx, cs.ny, cs.nz);
    fillLinear(cs, f, 1.5, 2.0, -3.0, 4.0);
    const double pts[][3] = {{0.13, 0.41, 0.07}, {0.6, 0.2, 0.1},   {1.0, 0.8, 0.3},
                             {0.0, 0.0, 0.0},    {0.4, 0.6, 0.2},   {-0.1, -0.1, -0.05},
                             {0.99, 0.01, 0.29}, {1.05, 0.85, 0.32}};
    for (const auto& q : pts) {
        const double expected = 1.5 + 2.0 * q[0] - 3.0 * q[1] + 4.0 * q[2];
        EXPECT_NEAR(sampleTrilinear(cs, q[0], q[1], q[2], f), expected, 1e-12)
            << q[0] << " " << q[1] << " " << q[2];
    }
}

TEST(SampleTrilinear, NodeValuesAreReturned) {
    CaseParameters cs = testing::makeCase(5, 4, 3, 1.0, 1.0, 1.0);
    Field3D f(cs.nx, cs.ny, cs.nz);
    for (std::size_t n = 0; n < f.size(); ++n) f.data[n] = double(n * n % 17) - 3.0;
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i)
                EXPECT_DOUBLE_EQ(sampleTrilinear(cs, cs.xCoord[i], cs.yCoord[j], cs.zCoord[k], f),
                                 f(i, j, k));
}

TEST(SampleTrilinear, OutsideTheTruncatedRangeIsExactlyZero) {
    CaseParameters cs = testing::makeCase(5, 5, 5, 1.0, 1.0, 1.0);  // spacing 0.25
    Field3D f(cs.nx, cs.ny, cs.nz);
    f.fill(2.0);
    const double pts[][3] = {{1.26, 0.5, 0.5},  {0.5, 1.3, 0.5},   {0.5, 0.5, 1.25},
                             {-0.25, 0.5, 0.5}, {0.5, -0.26, 0.5}, {0.5, 0.5, -1.0},
                             {2.0, 2.0, 2.0},   {1e300, 0.5, 0.5}, {0.5, -1e300, 0.5}};
    for (const auto& q : pts)
        EXPECT_EQ(sampleTrilinear(cs, q[0], q[1], q[2], f), 0.0)
            << q[0] << " " << q[1] << " " << q[2];
    // Just inside the truncation range: a constant field stays constant.
    EXPECT_DOUBLE_EQ(sampleTrilinear(cs, 1.24, 0.5, 0.5, f), 2.0);
    EXPECT_DOUBLE_EQ(sampleTrilinear(cs, -0.24, 0.5, 0.5, f), 2.0);
}

// Of a field that stores some planes, a cell with a corner outside them samples 0; a cell
// inside them samples what the whole field gives.
TEST(SampleTrilinear, CellsOutsideTheStoredPlanesSampleZero) {
    CaseParameters cs = testing::makeCase(6, 5, 8, 1, 1, 1);
    Field3D whole(6, 5, 8), part(6, 5, 8, {}, StoredRange{2 * 30, 5 * 30});
    fillLinear(cs, whole, 1.0, 2.0, -1.0, 3.0);
    for (std::size_t n = part.storedBegin(); n < part.storedEnd(); ++n) part.data[n] = whole.data[n];
    const double x = cs.xCoord[2] + 0.3 * cs.dx, y = cs.yCoord[1] + 0.6 * cs.dy;
    const double inside = cs.zCoord[3] + 0.4 * cs.dz;
    EXPECT_EQ(sampleTrilinear(cs, x, y, inside, part), sampleTrilinear(cs, x, y, inside, whole));
    EXPECT_EQ(sampleTrilinear(cs, x, y, cs.zCoord[4] + 0.5 * cs.dz, part), 0.0);
    EXPECT_EQ(sampleTrilinear(cs, x, y, cs.zCoord[1] + 0.5 * cs.dz, part), 0.0);
}

TEST(SampleTrilinear, TwoDimensionalIgnoresZInsideTheSinglePlane) {
    CaseParameters cs = testing::makeCase(4, 3, 1, 0.3, 0.2, 0.0);
    ASSERT_EQ(cs.nz, 1);
    Field3D f(cs.nx, cs.ny, cs.nz);
    fillLinear(cs, f, 0.5, 1.0, 2.0, 0.0);
    EXPECT_NEAR(sampleTrilinear(cs, 0.15, 0.05, 0.0, f), 0.5 + 0.15 + 0.1, 1e-12);
    EXPECT_NEAR(sampleTrilinear(cs, 0.15, 0.05, 0.7, f), 0.5 + 0.15 + 0.1, 1e-12);
    EXPECT_NEAR(sampleTrilinear(cs, 0.15, 0.05, -0.7, f), 0.5 + 0.15 + 0.1, 1e-12);
    // dz is 1 in 2D: a z of 1 or more truncates to plane 1, which does not exist.
    EXPECT_EQ(sampleTrilinear(cs, 0.15, 0.05, 1.0, f), 0.0);
}

TEST(SampleTrilinear, EmptyFieldSamplesZero) {
    CaseParameters cs = testing::makeCase(4, 4, 1, 1, 1, 0);
    ResizableField3D age;
    EXPECT_EQ(sampleTrilinear(cs, 0.5, 0.5, 0.0, age), 0.0);
}

}  // namespace
}  // namespace rv
