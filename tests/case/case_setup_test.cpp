// Case setup: value transfer, boundary tables, grid and view geometry, first time step, and
// the thread decomposition with its block ranges.
#include "case/case_setup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "case/param_file.h"
#include "base/files.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in its own empty project folder, so no viz.txt is found unless it writes one.
class CaseSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               (std::string("rv_case_setup_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "input");
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // Derives a case from "name value" lines on a machine with `maxThreads` threads.
    int derive(const std::string& text, int maxThreads = 4, int fontSize = 16) {
        rows_ = rv::parseParamText(text, false);
        cp_ = rv::CaseParameters{};
        viz_ = rv::VizSettings{};
        message_ = "untouched";
        return rv::deriveCase(rows_, cp_, viz_, rv::CaseSetupOptions{fontSize, maxThreads},
                              &message_);
    }

    fs::path previous_, dir_;
    std::vector<rv::ParameterEntry> rows_;
    rv::CaseParameters cp_;
    rv::VizSettings viz_;
    std::string message_;
};

TEST_F(CaseSetupTest, RowValuesWithMarkersAndLaterRowsWinning) {
    const auto rows = rv::parseParamText(
        "uinB -\ntempM *\nnx 10\nnx 20\nlatts .\nsts E\nmu 1e999\ncmode 1\nfoo 5\n---\n", false);
    const auto v = rv::convertRowValues(rows);
    EXPECT_EQ(v[33], rv::kFree);
    EXPECT_EQ(v[61], rv::kFeedback);
    EXPECT_EQ(v[9], 20.0);
    EXPECT_EQ(v[17], rv::kNotSet);  // values that are not numbers count as not given
    EXPECT_EQ(v[16], rv::kNotSet);
    EXPECT_EQ(v[75], rv::kNotSet);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[10], rv::kNotSet);
}

TEST_F(CaseSetupTest, TransferRules) {
    ASSERT_EQ(derive("nx 11\nny 6\nnfig 2.9\nnfile -2.9\nsts 1e20\nloopmax -1e20\nlatts .\n"
                     "presRelax -1\npresAdjustFlag 0.5\nageFlag 1.5\nwfilWallBC 3\nbcFactor 0.5\n"
                     "mu 2e-5\nuinB -\nCs 0\nSct 0\ndomx 1,100\n"),
              1);
    EXPECT_EQ(cp_.nfig, 2);
    EXPECT_EQ(cp_.nfile, -2);
    EXPECT_EQ(cp_.sts, INT_MAX);
    EXPECT_EQ(cp_.loopmax, INT_MIN);
    EXPECT_EQ(cp_.latts, 300);  // not a number: keeps its value when absent
    EXPECT_EQ(cp_.lastStep, 300);
    EXPECT_EQ(cp_.presRelax, 0.0f);
    EXPECT_FALSE(cp_.presAdjustFlag);  // a choice row: its choice is the integer part, 0
    EXPECT_TRUE(cp_.ageFlag);
    EXPECT_EQ(cp_.wfilWallBC, 1.0);
    EXPECT_EQ(cp_.bcFactor, 0.5f);
    EXPECT_EQ(cp_.mu, 2e-5);
    EXPECT_EQ(cp_.uinB, rv::kFree);
    EXPECT_EQ(cp_.Cs, rv::kFree);
    EXPECT_EQ(cp_.Sct, rv::kFree);
    EXPECT_EQ(cp_.domx, 1100);

    ASSERT_EQ(derive("nx 11\nny 6\nopenPresFlag 1\npresAdjustFlag 1\nwfilWallBC -2\n"), 1);
    EXPECT_FALSE(cp_.presAdjustFlag);
    EXPECT_EQ(cp_.wfilWallBC, 0.0);
    EXPECT_EQ(cp_.Cs, 0.17);
    EXPECT_EQ(cp_.Sct, 0.7);
    EXPECT_TRUE(cp_.presAdjustFlag == false && cp_.openPresFlag == 1);
}

TEST_F(CaseSetupTest, TooFewNodesFailWithoutMessage) {
    for (const char* text :
         {"nx 1\nny 10", "nx 10\nny 1", "ny 10", "nx 0\nny 10", "nx -\nny 10", "nx 10\nny -5"}) {
        EXPECT_EQ(derive(text), -1) << text;
        EXPECT_EQ(message_, "") << text;
    }
}

TEST_F(CaseSetupTest, TwoDimensionalCaseIsForced) {
    for (const char* nz : {"", "nz 1\n", "nz 0\n", "nz 1.9\n"}) {
        ASSERT_EQ(derive(std::string("nx 11\nny 21\nlx 1\nly 1\nlz 7\nibm 1\nndiv 4\n") + nz), 1);
        SCOPED_TRACE(nz);
        EXPECT_EQ(cp_.nz, 1);
        EXPECT_EQ(cp_.lz, 0.0);
        EXPECT_EQ(cp_.dz, 1.0);
        EXPECT_EQ(cp_.ibm, 0);
        EXPECT_DOUBLE_EQ(cp_.dx, 0.1);
        EXPECT_DOUBLE_EQ(cp_.dy, 0.05);
        EXPECT_EQ(cp_.ndivY, 8);  // int(4 * 0.1 / 0.05 + 0.5)
        EXPECT_EQ(cp_.ndivZ, 1);  // int(4 * 0.1 + 0.5) = 0, kept at least 1
        EXPECT_EQ(cp_.zCoord, std::vector<double>{0.0});
        EXPECT_DOUBLE_EQ(cp_.zCrosssectionXY, -1.0);
        EXPECT_EQ(cp_.npz, 1);
    }
    ASSERT_EQ(derive("nx 11\nny 21\nnz 3\nlz 0.4\nibm 1\nndiv 0\n"), 1);
    EXPECT_EQ(cp_.ibm, 1);
    EXPECT_DOUBLE_EQ(cp_.dz, 0.2);
    EXPECT_EQ(cp_.ndiv, 1);
    EXPECT_EQ(cp_.ndivZ, 1);  // int(0.1 / 0.2 + 0.5)
    EXPECT_DOUBLE_EQ(cp_.zCoord[2], 0.4);
    EXPECT_DOUBLE_EQ(cp_.zCrosssectionXY, 0.0);
    EXPECT_DOUBLE_EQ(cp_.xCrosssectionYZ, 0.5);
    EXPECT_DOUBLE_EQ(cp_.yCrosssectionXZ, 0.5);
}

TEST_F(CaseSetupTest, ViewGeometry) {
    ASSERT_EQ(derive("domx 1400\nnx 61\nny 31\nlx 10\nly 5\n", 4, 16), 1);
    EXPECT_EQ(cp_.cellPixels, 22);
    EXPECT_DOUBLE_EQ(cp_.pixelsPerMetre, 132.0);
    EXPECT_EQ(cp_.domainWidthPx, 1320);
    EXPECT_EQ(cp_.domainHeightPx, 660);
    EXPECT_EQ(cp_.domainDepthPx, 0);
    EXPECT_EQ(cp_.leftMargin, 8);
    EXPECT_EQ(cp_.topMargin, 24);  // tripled in 2D
    EXPECT_EQ(cp_.upperBand, 17);
    EXPECT_EQ(cp_.lowerBand, 50);
    EXPECT_EQ(cp_.windowWidth, 1336);
    EXPECT_EQ(cp_.windowHeight, 24 + 17 + 50 + 660);
    EXPECT_EQ(cp_.figureHeight, 660);
    ASSERT_EQ(cp_.xScreen.size(), 61u);
    EXPECT_FLOAT_EQ(cp_.xScreen[0], 8.5f);
    EXPECT_FLOAT_EQ(cp_.xScreen[60], 1328.5f);
    EXPECT_FLOAT_EQ(cp_.yScreen[0], 684.5f);  // y grows upward in the domain
    EXPECT_FLOAT_EQ(cp_.yScreen[30], 24.5f);
    EXPECT_EQ(cp_.zScreen, std::vector<float>{0.0f});

    ASSERT_EQ(derive("domx 1400\nnx 61\nny 11\nnz 31\nlx 10\nly 1\nlz 5\n", 4, 16), 1);
    EXPECT_EQ(cp_.topMargin, 8);
    EXPECT_EQ(cp_.domainDepthPx, 660);
    EXPECT_EQ(cp_.figureHeight, 660);  // at least half the width in 3D
    EXPECT_EQ(cp_.layoutWidth3D, 1336);

    // Fewer pixels than nodes: the domain has no size on screen.
    ASSERT_EQ(derive("domx 50\nnx 60\nny 30\n"), 1);
    EXPECT_EQ(cp_.cellPixels, 0);
    EXPECT_EQ(cp_.pixelsPerMetre, 0.0);
    EXPECT_EQ(cp_.domainWidthPx, 0);
    EXPECT_EQ(cp_.windowWidth, 16);
}

// A new project's file, read back and derived, gives the case it describes.
TEST_F(CaseSetupTest, NewProjectFileDerives) {
    ASSERT_TRUE(rv::writeNewProjectParamFile(1, false));
    std::vector<rv::ParameterEntry> rows;
    ASSERT_EQ(rv::readParamFile(rows, false), 23);
    rv::CaseParameters cp;
    rv::VizSettings viz;
    ASSERT_EQ(rv::deriveCase(rows, cp, viz, rv::CaseSetupOptions{16, 16}), 1);
    EXPECT_EQ(cp.cmode, 1);
    EXPECT_EQ(cp.nx, 60);
    EXPECT_EQ(cp.nz, 30);
    EXPECT_DOUBLE_EQ(cp.lx, 10.0);
    EXPECT_DOUBLE_EQ(cp.dx, 10.0 / 59);
    EXPECT_EQ(cp.latts, 5000);
    EXPECT_DOUBLE_EQ(cp.mu, 2e-5);
    EXPECT_DOUBLE_EQ(cp.uinB, 50.0);
    EXPECT_NEAR(cp.rhoW, 1.1615, 1e-3);  // the file's 1.2 gives way to the ideal gas
    EXPECT_EQ(cp.numThreads, 4);          // parallel 2 on 16 threads
    EXPECT_EQ(cp.npz, 4);
    EXPECT_FALSE(cp.fixedTimeStep);
    EXPECT_GT(cp.deltat, 0.0);
}

TEST_F(CaseSetupTest, DegenerateDomainKeepsLayoutFinite) {
    ASSERT_EQ(derive("nx 11\nny 11\nlx 0\nly 0\n"), 1);
    EXPECT_EQ(cp_.domainWidthPx, 0);  // 0 m at an unbounded scale
    ASSERT_EQ(derive("domx 2000\nnx 11\nny 11\nlx 1e-300\nly 1\n"), 1);
    EXPECT_EQ(cp_.domainHeightPx, 1 << 24);
    EXPECT_GT(cp_.windowHeight, 0);
}

TEST_F(CaseSetupTest, ThermoFluidDensityFollowsFromPressureAndTemperature) {
    ASSERT_EQ(derive("cmode 1\npresW 100000\ntempW 300\nrhoW 5\nnx 11\nny 11\n"), 1);
    EXPECT_NEAR(cp_.rhoW, 1.1615, 1e-3);
    EXPECT_DOUBLE_EQ(cp_.rhoW, 100000 * 0.02897 / 8.3144598 / 300);
    // Only cmode 1 is the thermo-fluid mode; a value out of the choices is not clamped to it.
    for (const char* mode : {"cmode 0\n", "cmode 2\n", "cmode -1\n"}) {
        ASSERT_EQ(derive(std::string(mode) + "rhoW 5\nnx 11\nny 11\n"), 1) << mode;
        EXPECT_EQ(cp_.rhoW, 5.0) << mode;
    }
}

// A choice value read from the file reaches the case as its integer part: a parallel level
// outside 1 … 4 runs serially.
TEST_F(CaseSetupTest, ChoiceValuesOutsideTheChoicesKeepTheirMeaning) {
    ASSERT_EQ(derive("parallel 9\nnx 11\nny 11\nnz 11\n", 8), 1);
    EXPECT_EQ(cp_.parallel, 9);
    EXPECT_EQ(cp_.numThreads, 1);
    ASSERT_EQ(derive("parallel 4\nnx 11\nny 11\nnz 11\n", 8), 1);
    EXPECT_EQ(cp_.numThreads, 8);
}

TEST_F(CaseSetupTest, InitialTimeStep) {
    struct Case {
        const char* extra;
        double expected;
        bool fixed;
    };
    // h = 0.1, mu/rho = 1e-5: the diffusive limit 0.25 * 0.5 * 0.01 / 1e-5 never binds.
    const Case cases[] = {
        {"", 0.5 * 0.25 * 0.1 / 1.0, false},                  // all speeds below 1 m/s
        {"uinB 3\nvinB 4\n", 0.5 * 0.25 * 0.1 / 5.0, false},  // fastest class speed 5
        {"uinB -\nvinR 2\n", 0.5 * 0.25 * 0.1 / 2.0, false},  // free components count 0
        {"uinW 10\ncfl 0.5\n", 0.5 * 0.5 * 0.1 / 10.0, false},
        {"cfl 2\n", 0.5 * 2 * 0.1, false},                   // above 1 is accepted
        {"mu 1\nrhoW 1\n", 0.5 * 0.25 * 0.5 * 0.01, false},  // diffusive limit binds
        {"deltat 1e-4\n", 1e-4, true},
        {"deltat 1e-4\ncfl 0\n", 1e-4, true},  // cfl not checked when fixed
    };
    for (const Case& c : cases) {
        ASSERT_EQ(derive(std::string("nx 11\nny 11\nmu 1e-5\n") + c.extra), 1) << c.extra;
        EXPECT_DOUBLE_EQ(cp_.deltat, c.expected) << c.extra;
        EXPECT_EQ(cp_.fixedTimeStep, c.fixed) << c.extra;
    }
    // In 3D the z spacing counts too.
    ASSERT_EQ(derive("nx 11\nny 11\nnz 21\nlz 1\nmu 1e-5\n"), 1);
    EXPECT_DOUBLE_EQ(cp_.deltat, 0.5 * 0.25 * 0.05);
}

TEST_F(CaseSetupTest, InvalidCflStopsAdaptiveStepping) {
    struct Case {
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"cfl 0\n", -1},           {"cfl -0.3\n", -1},
        {"cfl -\n", -1},           {"cfl 0\ndeltat -1\n", -1},
        {"cfl 0\ndeltat -\n", -1}, {"cfl 0.3\ndeltat 0\n", 1},
        {"cfl 1e-9\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(derive(std::string("nx 11\nny 11\n") + c.text), c.result) << c.text;
        EXPECT_EQ(message_, c.result == 1 ? ""
                                          : "[ERROR] Invalid \"cfl\" is specified. A valid \"cfl\" "
                                            "value should be between 0.0 and 1.0, but usually "
                                            "around 0.3.")
            << c.text;
    }
}

TEST_F(CaseSetupTest, BoundaryTables) {
    rv::CaseParameters cp;
    cp.uinW = 1;
    cp.uinB = rv::kFree;
    cp.vinB = 2;
    cp.tempM = rv::kFeedback;
    cp.tempR = rv::kFree;
    cp.tempWallK = 350;
    cp.tempWall = 360;
    cp.tempWallSTL = 370;
    cp.winG = -3;
    rv::buildBoundaryTables(cp);
    EXPECT_EQ(cp.bcU[0], 1.0);
    EXPECT_EQ(cp.bcUSet[0], 0.0);  // the initial field is not an inflow
    EXPECT_EQ(cp.bcU[2], rv::kFree);
    EXPECT_EQ(cp.bcUSet[2], 0.0);
    EXPECT_EQ(cp.bcVSet[2], 1.0);
    EXPECT_EQ(cp.bcWSet[2], 1.0);
    EXPECT_FALSE(cp.bcIsWall[2]);
    EXPECT_TRUE(cp.bcIsWall[3]);   // Red: all components 0
    EXPECT_FALSE(cp.bcIsWall[4]);  // Green moves along z
    EXPECT_FALSE(cp.bcTempSet[3]);
    EXPECT_TRUE(cp.bcTempSet[7]);
    EXPECT_TRUE(cp.bcTempFeedback[7]);
    EXPECT_FALSE(cp.bcTempFeedback[6]);
    EXPECT_TRUE(cp.bcMassFrSet[6]);
    for (int wall : {1, 8, 9}) {
        EXPECT_TRUE(cp.bcTempSet[wall]);
        EXPECT_TRUE(cp.bcMassFrSet[wall]);
        EXPECT_EQ(cp.bcMassFr[wall], 0.0);
        EXPECT_EQ(cp.bcU[wall], rv::kFree);
    }
    EXPECT_EQ(cp.bcTemp[1], 350.0);
    EXPECT_EQ(cp.bcTemp[9], 360.0);
    EXPECT_EQ(cp.bcTemp[8], 370.0);
    EXPECT_EQ(cp.showBoundary, (std::array<int, 10>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_FALSE(cp.speciesActive);

    struct Species {
        double massfrW, massfrY;
        bool active;
    };
    for (Species s : {Species{0.1, 0, true}, Species{0, rv::kFree, true},
                      Species{0, rv::kFeedback, true}, Species{0, 0, false}}) {
        cp.massfrW = s.massfrW;
        cp.massfrY = s.massfrY;
        rv::buildBoundaryTables(cp);
        EXPECT_EQ(cp.speciesActive, s.active) << s.massfrW << " " << s.massfrY;
    }
    cp.massfrY = rv::kFree;
    rv::buildBoundaryTables(cp);
    EXPECT_FALSE(cp.bcMassFrSet[5]);
}

TEST_F(CaseSetupTest, VizFileOverridesCrossSectionDefaults) {
    ASSERT_TRUE(rv::writeFileAtomic("input/viz.txt", "xCrosssectionYZ 0.125\n"));
    ASSERT_EQ(derive("nx 11\nny 11\nlx 4\n"), 1);
    EXPECT_DOUBLE_EQ(cp_.xCrosssectionYZ, 0.125);
    EXPECT_DOUBLE_EQ(cp_.yCrosssectionXZ, 0.5);
}

// Every node of the grid belongs to exactly one thread's block (blocks beyond the nodes of a
// direction are empty).
void expectCoveringBlocks(int numThreads, int npx, int npy, int npz, int nx, int ny, int nz) {
    ASSERT_EQ(npx * npy * npz, numThreads);
    const rv::ThreadBlocks b = rv::assignThreadBlocks(numThreads, npx, npy);
    const rv::BlockRanges xr = rv::blockRanges(npx, nx, b.bx);
    const rv::BlockRanges yr = rv::blockRanges(npy, ny, b.by);
    const rv::BlockRanges zr = rv::blockRanges(npz, nz, b.bz);
    std::vector<int> owner(std::size_t(nx) * ny * nz, 0);
    for (int t = 0; t < numThreads; ++t)
        for (int k = zr.start[t]; k < zr.end[t]; ++k)
            for (int j = yr.start[t]; j < yr.end[t]; ++j)
                for (int i = xr.start[t]; i < xr.end[t]; ++i)
                    ++owner[(std::size_t(k) * ny + j) * nx + i];
    for (int n : owner) ASSERT_EQ(n, 1);
}

TEST_F(CaseSetupTest, ThreadCountsAndSplits) {
    struct Case {
        int parallel, nprocs, npx, npy, npz, nx, ny, nz, maxThreads;
        int threads, ex, ey, ez;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 30, 30, 30, 16, 1, 1, 1, 1},  // serial
        {7, 0, 0, 0, 0, 30, 30, 30, 16, 1, 1, 1, 1},  // unknown level
        {1, 0, 0, 0, 0, 30, 30, 30, 16, 2, 1, 1, 2},
        {1, 0, 0, 0, 0, 30, 30, 30, 1, 1, 1, 1, 1},  // 2 threads asked, 1 offered
        {2, 0, 0, 0, 0, 30, 30, 30, 16, 4, 1, 1, 4},
        {2, 0, 0, 0, 0, 30, 30, 30, 4, 2, 1, 1, 2},  // max(2, 4/4)
        {3, 0, 0, 0, 0, 30, 30, 30, 16, 8, 1, 2, 4},
        {4, 0, 0, 0, 0, 30, 30, 1, 8, 8, 2, 4, 1},     // 8 threads in 2D
        {4, 0, 0, 0, 0, 30, 30, 30, 12, 12, 1, 2, 6},  // 12 in 3D
        {4, 0, 0, 0, 0, 30, 30, 1, 12, 12, 2, 6, 1},   // 12 in 2D: 3, 2 to y, 2 to x
        {4, 0, 0, 0, 0, 30, 30, 30, 16, 16, 2, 2, 4},
        {2, 6, 0, 0, 0, 30, 30, 30, 4, 4, 1, 1, 4},    // nprocs over the machine
        {0, 3, 0, 0, 0, 30, 30, 30, 4, 3, 1, 1, 3},    // nprocs wins over parallel
        {0, -3, 0, 0, 0, 30, 30, 30, 4, 1, 1, 1, 1},   // a negative count means one
        {0, 0, 2, 3, 5, 30, 30, 1, 8, 6, 2, 3, 1},     // 2D: npz forced to 1
        {0, 0, 2, 3, 5, 30, 30, 30, 32, 30, 2, 3, 5},  // given blocks are kept
        {0, 0, 3, 1, 1, 30, 30, 30, 4, 3, 3, 1, 1},    // ... even along x
        // Block counts given in part: split the count of parallel / nprocs instead.
        {0, 4, 2, 0, 0, 30, 30, 30, 8, 4, 1, 1, 4},
        {2, 0, 0, 2, 0, 30, 30, 30, 16, 4, 1, 1, 4},
        {0, 0, -2, -3, 1, 30, 30, 30, 8, 1, 1, 1, 1},
        // More blocks than threads: the machine's threads, split automatically.
        {0, 0, 4, 4, 4, 30, 30, 30, 16, 16, 2, 2, 4},
        // More blocks than nodes in a direction: kept, the surplus blocks are empty.
        {0, 0, 8, 1, 1, 4, 30, 30, 8, 8, 8, 1, 1},
        // Prime factors above 53: the largest count below whose factors are all ≤ 53.
        {0, 59, 0, 0, 0, 60, 60, 60, 64, 58, 1, 1, 58},
        {0, 59, 0, 0, 0, 30, 30, 30, 64, 58, 1, 1, 58},     // 58 z blocks on 30 nodes
        {0, 118, 0, 0, 0, 60, 60, 60, 128, 117, 1, 3, 39},  // 117 = 13 · 3 · 3
        {0, 61, 0, 0, 0, 30, 70, 1, 64, 60, 2, 30, 1},      // 2D: 60 = 5·3·2·2
        // Fewer nodes than blocks: the split does not depend on the grid.
        {4, 0, 0, 0, 0, 30, 30, 2, 8, 8, 1, 2, 4},
        {4, 0, 0, 0, 0, 3, 3, 1, 16, 16, 2, 8, 1},
        {4, 0, 0, 0, 0, 2, 2, 1, 16, 16, 2, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "parallel " << c.parallel << " nprocs " << c.nprocs << " np " << c.npx
                     << "," << c.npy << "," << c.npz << " grid " << c.nx << "x" << c.ny << "x"
                     << c.nz << " max " << c.maxThreads);
        const rv::ThreadSplit s = rv::decomposeThreads(c.parallel, c.nprocs, c.npx, c.npy, c.npz,
                                                       c.nx, c.ny, c.nz, c.maxThreads);
        EXPECT_EQ(s.numThreads, c.threads);
        EXPECT_EQ(s.npx, c.ex);
        EXPECT_EQ(s.npy, c.ey);
        EXPECT_EQ(s.npz, c.ez);
        EXPECT_LE(s.numThreads, std::max(c.maxThreads, 1));
        expectCoveringBlocks(s.numThreads, s.npx, s.npy, s.npz, c.nx, c.ny, c.nz);
    }
}

// A run never gets more threads than the cores it may use; the count asked for is kept so that
// the check can say it was lowered.
TEST_F(CaseSetupTest, ThreadCountIsCappedByTheCoresAndTheRequestIsKept) {
    struct Case {
        int parallel, nprocs, npx, npy, npz, maxThreads, threads, requested;
    };
    const Case cases[] = {
        {0, 64, 0, 0, 0, 2, 2, 64},   // nprocs beyond the cores
        {0, 0, 4, 4, 1, 2, 2, 16},    // block counts beyond the cores
        {4, 0, 0, 0, 0, 2, 2, 2},     // "high" is all the cores: nothing lowered
        {1, 0, 0, 0, 0, 1, 1, 1},     // "two" on one core
        {0, 3, 0, 0, 0, 16, 3, 3},    // within the cores
    };
    for (const Case& c : cases) {
        const rv::ThreadSplit s = rv::decomposeThreads(c.parallel, c.nprocs, c.npx, c.npy, c.npz,
                                                       100, 100, 1, c.maxThreads);
        EXPECT_EQ(s.numThreads, c.threads) << c.nprocs << " " << c.npx;
        EXPECT_EQ(s.requested, c.requested) << c.nprocs << " " << c.npx;
        rv::CaseParameters cp;
        cp.nx = cp.ny = 100;
        rv::storeThreadBlocks(cp, s);
        EXPECT_EQ(cp.requestedThreads, c.requested);
    }
}

// Every count up to 64 on a few grids gives blocks that cover the grid.
TEST_F(CaseSetupTest, AutomaticSplitAlwaysCovers) {
    const int grids[][3] = {{30, 30, 30}, {5, 7, 1}, {2, 2, 2}, {100, 3, 1}, {4, 4, 64}};
    for (const auto& g : grids) {
        for (int n = 1; n <= 64; ++n) {
            const rv::ThreadSplit s = rv::splitThreadCount(n, g[2] > 1, g[0], g[1], g[2]);
            SCOPED_TRACE(::testing::Message()
                         << n << " threads on " << g[0] << "x" << g[1] << "x" << g[2]);
            EXPECT_GE(s.numThreads, 1);
            EXPECT_LE(s.numThreads, n);
            expectCoveringBlocks(s.numThreads, s.npx, s.npy, s.npz, g[0], g[1], g[2]);
        }
    }
    // Counts whose factors are all at most 53 are kept on a large grid.
    for (int n : {1, 2, 6, 53, 64, 106})
        EXPECT_EQ(rv::splitThreadCount(n, true, 200, 200, 200).numThreads, n);
}

TEST_F(CaseSetupTest, BlockCoordinatesAndRanges) {
    const rv::ThreadBlocks b = rv::assignThreadBlocks(12, 2, 3);
    EXPECT_EQ(b.bx, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(b.by, (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(b.bz, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));

    struct Case {
        int blocks, points;
        std::vector<int> start, end;
    };
    const Case cases[] = {
        {4, 10, {0, 3, 6, 9}, {3, 6, 9, 10}},
        {3, 10, {0, 4, 8}, {4, 8, 10}},
        {4, 1, {0, 0, 0, 0}, {0, 0, 0, 1}},  // three empty blocks
        {4, 5, {0, 1, 2, 3}, {1, 2, 3, 5}},
        {4, 9, {0, 3, 6, 9}, {3, 6, 9, 9}},  // the last block may come out empty
        {1, 7, {0}, {7}},
    };
    for (const Case& c : cases) {
        std::vector<int> coords;
        for (int i = 0; i < c.blocks; ++i) coords.push_back(i);
        const rv::BlockRanges r = rv::blockRanges(c.blocks, c.points, coords);
        EXPECT_EQ(r.start, c.start) << c.blocks << " blocks of " << c.points;
        EXPECT_EQ(r.end, c.end) << c.blocks << " blocks of " << c.points;
    }
}

TEST_F(CaseSetupTest, DerivedThreadsAreStoredInTheCase) {
    ASSERT_EQ(derive("nx 40\nny 20\nnz 10\nparallel 4\n", 8), 1);
    EXPECT_EQ(cp_.maxThreads, 8);
    EXPECT_EQ(cp_.numThreads, 8);
    EXPECT_EQ(cp_.nprocs, 8);
    EXPECT_EQ(cp_.npx, 1);
    EXPECT_EQ(cp_.npy, 2);
    EXPECT_EQ(cp_.npz, 4);
    EXPECT_EQ(cp_.blockZ, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(cp_.yStart, (std::vector<int>{0, 10, 0, 10, 0, 10, 0, 10}));
    EXPECT_EQ(cp_.zStart, (std::vector<int>{0, 0, 3, 3, 6, 6, 9, 9}));
    EXPECT_EQ(cp_.zEnd, (std::vector<int>{3, 3, 6, 6, 9, 9, 10, 10}));
    EXPECT_EQ(cp_.xEnd, std::vector<int>(8, 40));

    // The machine's own count when none is injected.
    rows_ = rv::parseParamText("nx 10\nny 10\nparallel 4\n", false);
    rv::CaseParameters cp;
    ASSERT_EQ(rv::deriveCase(rows_, cp, viz_), 1);
    EXPECT_EQ(cp.maxThreads, rv::machineThreads());
    EXPECT_GE(cp.numThreads, 1);
}

}  // namespace
