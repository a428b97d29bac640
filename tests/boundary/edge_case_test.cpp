// Boundary construction on the smallest and most awkward inputs: grids two cells wide, single-pixel,
// empty and damaged bitmaps, every stretch mode, extreme construction parameters, and STL models
// outside, around or degenerate against the domain. Each case runs the whole windowless
// construction; every cell must end with a class the solver knows and every list entry must name
// a cell of the grid (the sanitizer build also checks that no array is read out of bounds).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "boundary/boundary_data.h"
#include "boundary/cell_lists.h"
#include "boundary/domain_3d.h"
#include "stl_fixture.h"

namespace rv {
namespace {

class BoundaryEdgeCases : public test::WorkFolderTest {};

struct GridSize {
    int nx, ny, nz;
};

constexpr GridSize kSmallGrids[] = {
    {2, 2, 1}, {2, 3, 1}, {3, 2, 1}, {2, 2, 2}, {2, 3, 2}, {3, 2, 2}, {2, 2, 3},
    {3, 3, 3}, {2, 5, 4}, {5, 2, 3}, {4, 4, 2}, {16, 12, 10},
};

void expectSane(const BoundaryData& d) {
    for (const int c : d.cells) {
        ASSERT_TRUE((c >= 0 && c <= kBcSolidInterior) || c == kBcInflowInterior) << c;
    }
    auto inGrid = [&](int i, int j, int k) {
        return i >= 0 && i < d.nx && j >= 0 && j < d.ny && k >= 0 && k < d.nz;
    };
    auto listInGrid = [&](const std::vector<int>& i, const std::vector<int>& j,
                          const std::vector<int>& k) {
        ASSERT_EQ(i.size(), j.size());
        ASSERT_EQ(i.size(), k.size());
        for (std::size_t n = 0; n < i.size(); ++n) ASSERT_TRUE(inGrid(i[n], j[n], k[n])) << n;
    };
    listInGrid(d.wallList.i, d.wallList.j, d.wallList.k);
    listInGrid(d.faceWallList.i, d.faceWallList.j, d.faceWallList.k);
    listInGrid(d.openList.i, d.openList.j, d.openList.k);
    listInGrid(d.inflowList.i, d.inflowList.j, d.inflowList.k);
    listInGrid(d.ageWallList.i, d.ageWallList.j, d.ageWallList.k);
    listInGrid(d.ageInletList.i, d.ageInletList.j, d.ageInletList.k);
    listInGrid(d.copyList.targetI, d.copyList.targetJ, d.copyList.targetK);
    listInGrid(d.copyList.sourceI, d.copyList.sourceJ, d.copyList.sourceK);
    EXPECT_EQ(d.solidMask.size(), d.cellCount());
    EXPECT_TRUE(d.stlNearestTriangle.empty());
}

// bmp.txt giving Black, Blue, Red and a grey the same stretch mode.
void writeBmpTxtWithStretch(int mode) {
    BcColorList list;
    for (int e = 0; e < kMaxBcColors; ++e) {
        list.entries[e].colorCode = 0;
        list.entries[e].stretchPlane = mode;
    }
    const std::uint32_t codes[] = {opaqueColorCode(0, 0, 0), opaqueColorCode(0, 0, 255),
                                   opaqueColorCode(255, 0, 0), opaqueColorCode(128, 128, 128)};
    for (int r = 0; r < 4; ++r) list.entries[r].colorCode = codes[r];
    ASSERT_TRUE(writeBmpTxt(list));
}

void writeModel(const std::vector<test::Facet>& facets) {
    std::ofstream("input/bc.stl", std::ios::binary) << test::binaryStl(facets);
}

// Settings that change which code paths run, taken in turn by the sweep.
struct Variant {
    int mLoopMax;
    int refMoment;
    bool extraLists;  // species, temperature and fluid-age lists
    int band;         // scanningPixelWidthIBM
};

constexpr Variant kVariants[] = {
    {7, 0, false, 5}, {1, 1, true, 1}, {0, 0, true, 0}, {12, 1, false, 2},
};

// Small grids, bitmaps of one pixel, of a few pixels and of many, in every stretch mode, with
// and without a model that covers part of the domain.
TEST_F(BoundaryEdgeCases, SmallGridsAndTinyBitmapsBuildCleanly) {
    const int bitmapSizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {40, 30}};
    int run = 0;
    for (const GridSize& g : kSmallGrids) {
        for (const auto& size : bitmapSizes) {
            for (int mode = kStretchXY; mode <= kStretchOff; ++mode) {
                for (int withStl = 0; withStl < 2; ++withStl) {
                    const Variant& v = kVariants[run++ % std::size(kVariants)];
                    SCOPED_TRACE(::testing::Message() << g.nx << "x" << g.ny << "x" << g.nz
                                                      << " bitmap " << size[0] << "x" << size[1]
                                                      << " mode " << mode << " stl " << withStl
                                                      << " variant " << (run - 1) % 4);
                    std::filesystem::remove_all("input");
                    std::filesystem::create_directories("input");
                    const int kinds = g.nz == 1 ? 1 : kNumPlaneKinds;
                    for (int kind = 0; kind < kinds; ++kind) {
                        for (int slot = 0; slot < 2; ++slot) {
                            test::writeBmp(bitmapFileName(kind, slot, true), size[0], size[1],
                                           [&](int x, int y) -> std::uint32_t {
                                               const std::uint32_t c[5] = {
                                                   0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000,
                                                   0x808080};
                                               return c[(x * 7 + y * 3 + slot + kind) % 5];
                                           });
                        }
                    }
                    writeBmpTxtWithStretch(mode);
                    if (withStl) writeModel(test::boxFacets({0.2f, 0.1f, -0.5f}, {0.7f, 0.6f, 0.6f}, 2));
                    CaseParameters cs = test::makeCase(g.nx, g.ny, g.nz, 1.0, 1.0, 1.0, 64);
                    cs.xoffstSTL = 0;
                    cs.uinB = 1.0;
                    cs.mLoopMax = v.mLoopMax;
                    cs.refMoment = v.refMoment;
                    cs.speciesActive = v.extraLists;
                    cs.ageFlag = v.extraLists;
                    cs.cmode = v.extraLists ? 1 : 0;
                    buildBoundaryTables(cs);
                    BoundaryImages images;
                    auto d = buildProjectBoundary(cs, images);
                    EXPECT_EQ(cs.stlLoaded, withStl == 1 && g.nz > 1);
                    classifyCells(*d, cs, v.band);
                    expectSane(*d);
                }
            }
        }
    }
}

// Damaged or unusual bitmap files are skipped or read, never read beyond their bytes.
TEST_F(BoundaryEdgeCases, DamagedBitmapsAreSkipped) {
    test::writeBmp("input/bcXY0.bmp", 9, 7, [](int x, int y) -> std::uint32_t {
        return (x + y) % 3 == 0 ? 0x000000 : 0xFFFFFF;
    });
    const std::string good = test::readBytes("input/bcXY0.bmp");
    auto withField = [&](std::size_t at, std::uint32_t value) {
        std::string b = good;
        for (int n = 0; n < 4; ++n) b[at + n] = static_cast<char>(value >> (8 * n));
        return b;
    };
    const std::string damaged[] = {
        "",
        "BM",
        good.substr(0, 53),
        good.substr(0, 54),
        good.substr(0, good.size() - 1),
        withField(18, 0),                     // no width
        withField(22, 0),                     // no height
        withField(18, 0x7FFFFFFF),            // width far beyond the data
        withField(22, 0x80000000u),           // most negative height
        withField(10, 0xFFFFFFF0u),           // pixel data beyond the end
        withField(2, 0),                      // wrong file size field
        std::string(200, '\xFF'),
    };
    for (std::size_t n = 0; n < std::size(damaged); ++n) {
        SCOPED_TRACE(n);
        std::ofstream("input/bcXY0.bmp", std::ios::binary) << damaged[n];
        std::ofstream("input/bcYZ0.bmp", std::ios::binary) << damaged[n];
        std::ofstream("input/bcZX3.bmp", std::ios::binary) << damaged[n];
        CaseParameters cs = test::makeCase(6, 5, 4, 1.0, 1.0, 1.0, 60);
        BoundaryImages images;
        auto d = buildProjectBoundary(cs, images);
        classifyCells(*d, cs, 5);
        expectSane(*d);
    }
}

// Models beside, around or through the domain, degenerate and extreme models, and extreme
// band widths, on grids down to two cells a side.
TEST_F(BoundaryEdgeCases, AwkwardModelsVoxelizeCleanly) {
    using test::Facet;
    const float big = 1.0e30f;
    const std::vector<std::vector<Facet>> models = {
        test::boxFacets({-1.0f, -1.0f, -1.0f}, {2.0f, 2.0f, 2.0f}, 3),       // around the domain
        test::boxFacets({5.0f, 5.0f, 5.0f}, {6.0f, 6.0f, 6.0f}, 2),          // beside it
        test::boxFacets({-big, -big, -big}, {big, big, big}, 1),              // huge
        test::boxFacets({0.4f, 0.4f, 0.4f}, {0.4f, 0.4f, 0.4f}, 2),          // a point
        test::boxFacets({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1),          // on the faces
        {{{0, 0, 0}, {{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}}}}},
        {{{0, 0, 1}, {{{-big, -big, 0.5f}, {big, -big, 0.5f}, {0.0f, big, 0.5f}}}}},
    };
    const GridSize grids[] = {{2, 2, 2}, {3, 2, 2}, {2, 2, 3}, {7, 5, 6}};
    const int bands[] = {1, 3, 1000, std::numeric_limits<int>::max()};
    int run = 0;
    for (std::size_t m = 0; m < models.size(); ++m) {
        for (const GridSize& g : grids) {
            const int band = bands[run++ % std::size(bands)];
            SCOPED_TRACE(::testing::Message() << "model " << m << " grid " << g.nx << "x" << g.ny
                                              << "x" << g.nz << " band " << band);
            writeModel(models[m]);
            CaseParameters cs = test::makeCase(g.nx, g.ny, g.nz, 1.0, 1.0, 1.0, 64);
            cs.xoffstSTL = 0;
            BoundaryImages images;
            auto d = buildProjectBoundary(cs, images);
            ASSERT_TRUE(cs.stlLoaded);
            classifyCells(*d, cs, band);
            expectSane(*d);
        }
    }
}

// Domains of no or negative length (the case set-up passes such values on) build without
// reading outside any array, with and without a model.
TEST_F(BoundaryEdgeCases, DegenerateDomainLengthsBuildCleanly) {
    test::writeBmp("input/bcXY0.bmp", 9, 7, [](int x, int y) -> std::uint32_t {
        return (x + y) % 3 == 0 ? 0x000000 : x < 4 ? 0x808080 : 0xFFFFFF;
    });
    test::writeBmp("input/bcZX0.bmp", 9, 5, [](int x, int) -> std::uint32_t {
        return x % 2 == 0 ? 0x0000FF : 0xFFFFFF;
    });
    writeModel(test::boxFacets({0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f}, 2));
    const std::array<double, 3> lengths[] = {
        {0.0, 1.0, 1.0}, {1.0, -1.0, 1.0}, {1.0, 1.0, 0.0}, {-1.0, -1.0, -1.0}, {1.0, 1.0e-30, 1.0},
    };
    for (const int nz : {1, 5}) {
        for (const auto& l : lengths) {
            SCOPED_TRACE(::testing::Message() << l[0] << " " << l[1] << " " << l[2] << " nz " << nz);
            CaseParameters cs = test::makeCase(9, 7, nz, 1.0, 1.0, 1.0, 90);
            cs.lx = l[0];
            cs.ly = l[1];
            cs.lz = nz < 2 ? 0.0 : l[2];
            cs.dx = cs.lx / 8;
            cs.dy = cs.ly / 6;
            cs.dz = nz < 2 ? 1.0 : cs.lz / (nz - 1);
            for (int i = 0; i < 9; ++i) cs.xCoord[i] = i * cs.dx;
            for (int j = 0; j < 7; ++j) cs.yCoord[j] = j * cs.dy;
            for (int k = 0; k < nz; ++k) cs.zCoord[k] = k * cs.dz;
            cs.xoffstSTL = 0;
            BoundaryImages images;
            auto d = buildProjectBoundary(cs, images);
            classifyCells(*d, cs, 3);
            expectSane(*d);
        }
    }
}

}  // namespace
}  // namespace rv
