/*
 * Checks the text of a dump's info.txt, the tolerance for comparing grid extents, and the
 * interpolation of a stored field onto the grid of a case. dumpInfoFor() describes a dump that
 * fits a case, and the tests then change its node counts or extents to get a different stored
 * grid. Nodes lie on both ends of a length, so the spacing is length / (n - 1), and arrays run
 * through x fastest, then y, then z.
 */
#include "output/dump_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "output_fixture.h"

namespace rv {
namespace {

TEST(DumpFormat, InfoTextHasTheSevenLinesByteForByte) {
    // The coordinates not set here (x0, y0 and both z values) rely on their defaults and must
    // print as zero.
    DumpInfo d;
    d.cmode = 1;
    d.deltat = 1.5e-3;
    d.time = 0.25;
    d.nx = 100, d.ny = 50, d.nz = 1;
    d.x1 = 2.0, d.y1 = 1.0;
    EXPECT_EQ(formatDumpInfo(d),
              "cmode:    1\n"
              "deltat:  1.500000e-03\n"
              "time:    2.500000e-01\n"
              "mesh:         100         50          1\n"
              "x0-x1(m):   0.000000e+00   2.000000e+00\n"
              "y0-y1(m):   0.000000e+00   1.000000e+00\n"
              "z0-z1(m):   0.000000e+00   0.000000e+00\n");
}

TEST(DumpFormat, InfoTextReadsBackAndRejectsMissingValues) {
    DumpInfo d;
    d.cmode = 0, d.deltat = 2.5e-4, d.time = 12.0, d.nx = 20, d.ny = 10, d.nz = 8;
    d.x0 = -1, d.x1 = 3, d.y0 = 0, d.y1 = 1.5, d.z0 = 0, d.z1 = 0.75;
    const std::optional<DumpInfo> back = parseDumpInfo(formatDumpInfo(d));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cmode, 0);
    EXPECT_DOUBLE_EQ(back->deltat, 2.5e-4);
    EXPECT_DOUBLE_EQ(back->time, 12.0);
    EXPECT_EQ(back->nx, 20);
    EXPECT_EQ(back->ny, 10);
    EXPECT_EQ(back->nz, 8);
    EXPECT_DOUBLE_EQ(back->x0, -1);
    EXPECT_DOUBLE_EQ(back->z1, 0.75);

    // Cutting the text at the last label leaves six of the seven lines intact. A partial file must
    // give no result at all, not a DumpInfo with defaults for z.
    std::string cut = formatDumpInfo(d);
    cut.resize(cut.rfind("z0-z1"));
    EXPECT_FALSE(parseDumpInfo(cut));
    EXPECT_FALSE(parseDumpInfo(""));
}

// Two coordinates count as equal when their keys are equal. The keys change in steps, so the
// tolerance depends on where a value lies within its step: 0.5 still matches 0.50007, but 1.0 no
// longer matches 1.00006.
TEST(DumpFormat, ExtentKeyToleratesAboutATenthOfAMillimetre) {
    struct Case {
        double caseValue, stored;
        bool same;
    };
    const Case cases[] = {
        {1.0, 1.0, true},         {1.0, 1.00004, true},  {1.0, 1.00006, false},
        {0.5, 0.50007, true},     {0.5, 0.50008, false}, {10.0, 10.00004, true},
        {10.0, 10.0002, false},   {0.0, 0.00004, true},  {0.0, 0.0002, false},
        {2.0, 1.9999, false},
        // Coordinates of a damaged info.txt, far beyond a 64-bit key.
        {1.0, 1e300, false},      {-1.0, -1e300, false}, {1e300, 1e300, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extentKey(c.caseValue) == extentKey(c.stored), c.same)
            << c.caseValue << " vs " << c.stored;
}

TEST(DumpFormat, ExtentsCompareFirstAndLastNodeInEveryDirection) {
    const CaseParameters cs = test::deriveTestCase("nx 11\nny 6\nnz 1\nlx 2\nly 1\n");
    DumpInfo d = dumpInfoFor(cs, 1e-3, 0.0);
    EXPECT_TRUE(extentsMatch(d, cs));
    d.y1 = 1.00002;
    EXPECT_TRUE(extentsMatch(d, cs));
    d.y1 = 1.001;
    EXPECT_FALSE(extentsMatch(d, cs));
    // Starting again from matching extents makes z1 the sole difference; the changed y1 from above
    // would fail the comparison by itself.
    d = dumpInfoFor(cs, 1e-3, 0.0);
    d.z1 = 0.5;  // a 3D dump for a 2D case
    EXPECT_FALSE(extentsMatch(d, cs));
}

// A stored field linear in each direction is reproduced exactly by bilinear interpolation.
TEST(DumpFormat, InterpolatesA100By50DumpOntoA200By100Grid) {
    const CaseParameters cs = test::deriveTestCase("nx 200\nny 100\nnz 1\nlx 2\nly 1\n");
    // The extents stay those of the case and just the node counts change, so both grids cover the
    // same 2 x 1 area with different spacings.
    DumpInfo d = dumpInfoFor(cs, 0, 0);
    d.nx = 100, d.ny = 50;
    std::vector<double> stored(100 * 50);
    for (int j = 0; j < 50; ++j)
        for (int i = 0; i < 100; ++i) {
            const double x = i * 2.0 / 99, y = j * 1.0 / 49;
            stored[i + 100 * j] = 3 * x - 2 * y + 1;
        }
    // The field runs from -1 to 7, so a node left at the starting value -7 would show up as a
    // large error.
    std::vector<double> out(200 * 100, -7);
    interpolateStoredField(stored, d, cs, out.data());
    double worst = 0;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 200; ++i)
            worst = std::max(worst, std::fabs(out[i + 200 * j] -
                                              (3 * cs.xCoord[i] - 2 * cs.yCoord[j] + 1)));
    EXPECT_LT(worst, 1e-12);
}

TEST(DumpFormat, NodesOutsideTheStoredGridGetZero) {
    const CaseParameters cs = test::deriveTestCase("nx 21\nny 11\nnz 1\nlx 2\nly 1\n");
    // The stored grid covers only x in [0, 1].
    DumpInfo d = dumpInfoFor(cs, 0, 0);
    // Six stored nodes over [0, 1] are 0.2 apart, while the case has 0.1. In y both grids have the
    // same 11 nodes, so x alone decides the result.
    d.nx = 6, d.ny = 11, d.x1 = 1.0;
    const std::vector<double> stored(6 * 11, 5.0);
    // Starting at -1 tells a node that was set to 0 apart from one that was never written.
    std::vector<double> out(21 * 11, -1);
    interpolateStoredField(stored, d, cs, out.data());
    // Along row j = 5, node 11 at x = 1.1 is within one stored cell of the end and still gets 5,
    // while node 13 at x = 1.3 is beyond it and gets 0.
    for (int i = 0; i < 21; ++i) {
        // Within a cell beyond the stored grid's last node the last cell extrapolates (a
        // constant here); further out the value is 0. x = 1.2 sits on that border.
        if (i == 12) continue;
        EXPECT_DOUBLE_EQ(out[i + 21 * 5], i <= 11 ? 5.0 : 0.0) << "x = " << cs.xCoord[i];
    }
    EXPECT_DOUBLE_EQ(out[20 + 21 * 5], 0.0);
}

TEST(DumpFormat, InterpolatesTrilinearlyIn3D) {
    const CaseParameters cs = test::deriveTestCase("nx 9\nny 7\nnz 5\nlx 2\nly 1\nlz 1\n");
    DumpInfo d = dumpInfoFor(cs, 0, 0);
    d.nx = 5, d.ny = 4, d.nz = 3;
    std::vector<double> stored(5 * 4 * 3);
    // The stored spacings are 2/4, 1/3 and 1/2, so this is the field x + 2y + 4z. It is linear in
    // each direction, which makes the interpolated values exact apart from rounding.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i)
                stored[i + 5 * (j + 4 * k)] = i * 0.5 + j * (1.0 / 3) * 2 + k * 0.5 * 4;
    std::vector<double> out(9 * 7 * 5);
    interpolateStoredField(stored, d, cs, out.data());
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(out[i + 9 * (j + 7 * k)],
                            cs.xCoord[i] + 2 * cs.yCoord[j] + 4 * cs.zCoord[k], 1e-12);
}

}  // namespace
}  // namespace rv
