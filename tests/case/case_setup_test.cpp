// Case setup: value transfer, boundary tables, grid and view geometry, first time step, and
// the thread decomposition with its block ranges.
#include "case/case_setup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
        // The diffusive limit binds: 1 / (2·ν·(1/dx² + 1/dy²)) = 1 / (2·1·200).
        {"mu 1\nrhoW 1\n", 0.5 * 0.25 / 400.0, false},
        // A transported species with Sc 0.25 diffuses four times faster than momentum.
        {"mu 1\nrhoW 1\nSc 0.25\nmassfrB 1\n", 0.5 * 0.25 / 1600.0, false},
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
        {"cfl 0\n", -1},       {"cfl -0.3\n", -1}, {"cfl -\n", -1},
        {"cfl 0\ndeltat 0\n", -1}, {"cfl 0.3\ndeltat 0\n", 1}, {"cfl 1e-9\n", 1},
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

// Values no case can run with stop the derivation with a message naming the parameter and the
// value; the same parameters where they do not apply, or within range, pass.
TEST_F(CaseSetupTest, ImpossibleValuesAreRefusedNamingTheParameter) {
    struct Case {
        const char* text;
        const char* message;  // empty: the case derives
    };
    const Case cases[] = {
        {"mu -1.2e-3\n", "[ERROR] \"mu\" is -0.0012: the viscosity cannot be negative."},
        {"mu -\n", "\"mu\" is -:"},
        {"mu 0\n", ""},
        {"rhoW 0\n", "\"rhoW\" is 0: the density must be positive"},
        {"rhoW -1.2\n", "\"rhoW\" is -1.2"},
        {"cmode 1\nrhoW -1\n", ""},  // derived from presW and tempW in the thermo-fluid mode
        {"cmode 1\ntempW 0\n", "\"tempW\" is 0"},
        {"cmode 1\npresW -5\n", "\"presW\" is -5"},
        {"lx 0\n", "\"lx\" is 0: the domain's length must be positive"},
        {"ly -1\n", "\"ly\" is -1"},
        {"nz 11\nlz 0\n", "\"lz\" is 0"},
        {"lz 0\n", ""},  // 2D: lz does not apply
        {"cmode 1\nPr 0\n", "\"Pr\" is 0: the Prandtl number must be positive"},
        {"Pr 0\n", ""},  // the fluid mode has no temperature
        {"Sc -1\nmassfrB 1\n", "\"Sc\" is -1: the Schmidt number must be positive"},
        {"Sc 0\nageFlag 1\n", "\"Sc\" is 0"},
        {"Sc 0\n", ""},  // nothing is transported
        {"deltat -1e-3\n", "\"deltat\" is -0.001: a fixed time step must be positive"},
        {"deltat -\n", "\"deltat\" is -:"},
        {"deltat 0\n", ""},
        {"cmode 1\ntempB -5\n", "\"tempB\" is -5: a temperature in kelvin cannot be negative"},
        {"cmode 1\ntempB 0\ntempWallK 0\n", ""},  // adiabatic
        {"cmode 1\ntempB -\ntempM *\n", ""},
        // '*' only where the Magenta mean can be taken.
        {"uinB *\n", "[ERROR] \"uinB\" is \"*\": only the temperature and the mass fraction of "
                     "an inflow colour can take the mean over the Magenta region."},
        {"vinM *\n", "\"vinM\" is \"*\""},
        {"winW *\n", "\"winW\" is \"*\""},
        {"tempW *\n", "\"tempW\" is \"*\""},
        {"nx *\n", "\"nx\" is \"*\""},
        {"tempC *\nmassfrY *\n", ""},
    };
    for (const Case& c : cases) {
        const int result = derive(std::string("nx 11\nny 11\n") + c.text);
        if (*c.message == '\0') {
            EXPECT_EQ(result, 1) << c.text << message_;
            EXPECT_EQ(message_, "") << c.text;
        } else {
            EXPECT_EQ(result, -1) << c.text;
            EXPECT_NE(message_.find(c.message), std::string::npos) << c.text << message_;
        }
    }
}

// Construction parameters outside their useful range are limited, each with a warning.
TEST_F(CaseSetupTest, ConstructionParametersAreLimitedWithAWarning) {
    struct Case {
        const char* text;
        float bcFactor;
        int mLoopMax, pixelWidth;
        const char* warning;
    };
    const Case cases[] = {
        {"", 0.95f, 7, 5, nullptr},
        {"bcFactor 0\n", 0.95f, 7, 5, "bcFactor 0 is outside (0, 1]"},
        {"bcFactor -2\n", 0.95f, 7, 5, "bcFactor -2"},
        {"bcFactor 3\n", 1.0f, 7, 5, "bcFactor 3"},
        {"bcFactor 1\n", 1.0f, 7, 5, nullptr},
        {"mLoopMax 1000000000\n", 0.95f, 11, 5, "mLoopMax 1000000000 is outside 1 … 11"},
        {"mLoopMax 0\n", 0.95f, 1, 5, "mLoopMax 0"},
    };
    // The value when absent is limited on a small grid without a warning.
    ASSERT_EQ(derive("nx 11\nny 11\nnz 11\nlz 1\n"), 1);
    EXPECT_EQ(cp_.mLoopMax, 6);
    EXPECT_TRUE(cp_.setupWarnings.empty());
    for (const Case& c : cases) {
        ASSERT_EQ(derive(std::string("nx 21\nny 30\nnz 40\nlz 1\n") + c.text), 1) << c.text;
        EXPECT_EQ(cp_.bcFactor, c.bcFactor) << c.text;
        EXPECT_EQ(cp_.mLoopMax, c.mLoopMax) << c.text;
        EXPECT_EQ(viz_.scanningPixelWidthIBM, c.pixelWidth) << c.text;
        if (!c.warning) {
            EXPECT_TRUE(cp_.setupWarnings.empty()) << c.text << cp_.setupWarnings.front();
        } else {
            ASSERT_EQ(cp_.setupWarnings.size(), 1u) << c.text;
            EXPECT_NE(cp_.setupWarnings[0].find(c.warning), std::string::npos)
                << cp_.setupWarnings[0];
        }
    }
    // The band width of the STL voxelization from viz.txt: 1 … the largest grid extent.
    for (const auto& [width, used] : {std::pair{0, 1}, std::pair{-4, 1}, std::pair{1000, 40},
                                      std::pair{40, 40}}) {
        std::ofstream("input/viz.txt") << "scanningPixelWidthIBM " << width << "\n";
        ASSERT_EQ(derive("nx 21\nny 30\nnz 40\nlz 1\n"), 1);
        EXPECT_EQ(viz_.scanningPixelWidthIBM, used) << width;
        EXPECT_EQ(cp_.setupWarnings.size(), width == used ? 0u : 1u) << width;
        if (width != used) {
            EXPECT_NE(cp_.setupWarnings[0].find("scanningPixelWidthIBM"), std::string::npos);
        }
    }
}

// peps·presW against 1 % of the pressures that drive the flow: the dynamic pressure of the
// fastest inflow, or the buoyancy pressure of a heated case; the warning names a peps that meets
// it, and that peps gives no warning.
TEST_F(CaseSetupTest, LoosePressureToleranceIsNamedWithOneThatMeetsIt) {
    struct Case {
        const char* what;
        const char* text;
        double scale;  // Pa
    };
    const double rhoAir = 1e5 * 0.02897 / 8.3144598 / 300;
    const Case cases[] = {
        {"lid 1 m/s", "uinB 1\nrhoW 1.2\n", 0.6},
        {"slow water inflow", "uinG 0.05\nvinG -\nrhoW 1000\n", 1.25},
        {"heated cavity", "cmode 1\ntempR 320\ntempC 280\ngfy -9.81\nly 0.1\nlx 0.1\n",
         rhoAir * 9.81 * 40 / 300 * 0.1},
        {"gravity along x", "cmode 1\ntempR 310\ngfx 9.81\nlx 2\n", rhoAir * 9.81 * 10 / 300 * 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(derive(std::string("nx 11\nny 11\n") + c.text), 1) << c.what;
        EXPECT_NEAR(rv::drivingPressure(cp_), c.scale, 1e-9 * c.scale) << c.what;
        const double peps = rv::sufficientPeps(cp_);
        EXPECT_LE(peps * 1e5, 0.01 * c.scale) << c.what;
        EXPECT_GT(peps * 1e5, 0.001 * c.scale) << c.what;
        const std::string warning = rv::pressureToleranceWarning(cp_);
        char named[64];
        std::snprintf(named, sizeof named, "peps %g meets it", peps);
        EXPECT_NE(warning.find("peps 1e-06 stops the pressure sweeps"), std::string::npos)
            << warning;
        EXPECT_NE(warning.find(named), std::string::npos) << warning;
        char row[64];
        std::snprintf(row, sizeof row, "peps %g\n", peps);
        ASSERT_EQ(derive(std::string("nx 11\nny 11\n") + c.text + row), 1);
        EXPECT_EQ(rv::pressureToleranceWarning(cp_), "") << c.what;
    }
    // The default meets a fast water inflow (125 Pa); nothing drives the flow at rest.
    ASSERT_EQ(derive("nx 11\nny 11\nuinG 0.5\nrhoW 1000\n"), 1);
    EXPECT_EQ(rv::pressureToleranceWarning(cp_), "");
    ASSERT_EQ(derive("nx 11\nny 11\nuinW 1\n"), 1);
    EXPECT_EQ(rv::drivingPressure(cp_), 0.0);
    EXPECT_EQ(rv::pressureToleranceWarning(cp_), "");
    // Only the colours the bitmaps hold count: Blue's speed and Red's temperature are not
    // painted here.
    ASSERT_EQ(derive("nx 11\nny 11\ncmode 1\nuinB 3\ntempR 500\ntempC 290\ngfy -9.81\n"), 1);
    std::array<int, rv::kNumBcClasses> present{};
    present[0] = present[1] = present[6] = 1;  // White, Black, Cyan
    EXPECT_NEAR(rv::drivingPressure(cp_, &present), cp_.rhoW * 9.81 * 10 / 300 * 1, 1e-9);
    present[2] = 1;
    EXPECT_NEAR(rv::drivingPressure(cp_, &present), 0.5 * cp_.rhoW * 9, 1e-9);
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
        // Prime factors above 53: the largest count below whose factors are all ≤ 53.
        {0, 59, 0, 0, 0, 60, 60, 300, 64, 58, 1, 1, 58},
        {0, 118, 0, 0, 0, 60, 60, 300, 128, 117, 1, 3, 39},  // 117 = 13 · 3 · 3
        {0, 61, 0, 0, 0, 30, 200, 1, 64, 60, 2, 30, 1},      // 2D: 60 = 5·3·2·2
        // Blocks are never thinner than 4 interior nodes along a split direction: another
        // split of the same count where one exists (most z, then y blocks), else fewer threads.
        {0, 0, 8, 1, 1, 4, 30, 30, 8, 8, 1, 2, 4},        // x has 2 interior nodes
        {0, 0, 1, 5, 1, 1024, 10, 1, 8, 5, 5, 1, 1},      // the 1024 x 10 channel
        {4, 0, 0, 0, 0, 1024, 10, 1, 5, 5, 5, 1, 1},      // ... split automatically
        {0, 59, 0, 0, 0, 60, 60, 60, 64, 56, 2, 4, 7},    // not 58 z blocks on 60 nodes
        {0, 59, 0, 0, 0, 30, 30, 30, 64, 54, 3, 3, 6},
        {0, 118, 0, 0, 0, 60, 60, 60, 128, 112, 4, 4, 7},
        {0, 61, 0, 0, 0, 30, 70, 1, 64, 60, 6, 10, 1},
        {4, 0, 0, 0, 0, 30, 30, 2, 8, 8, 2, 4, 1},        // two planes in z: no z blocks
        {4, 0, 0, 0, 0, 3, 3, 1, 16, 1, 1, 1, 1},         // too small to split at all
        {4, 0, 0, 0, 0, 2, 2, 1, 16, 1, 1, 1, 1},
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
        // A changed split says so; the thickness holds in every split direction.
        const int asked = c.npx * c.npy * (c.nz > 1 ? c.npz : 1);
        if (asked > 0 && asked <= c.maxThreads && s.numThreads == asked &&
            s.npx == c.npx && s.npy == c.npy) {
            EXPECT_TRUE(s.change.empty()) << s.change;
        }
        const int sizes[3] = {c.nx, c.ny, c.nz}, blocks[3] = {s.npx, s.npy, s.npz};
        for (int d = 0; d < 3; ++d) {
            if (blocks[d] == 1) continue;
            std::vector<int> coords(blocks[d]);
            for (int n = 0; n < blocks[d]; ++n) coords[n] = n;
            const rv::BlockRanges r = rv::blockRanges(blocks[d], sizes[d], coords);
            for (int n = 0; n < blocks[d]; ++n)
                EXPECT_GE(std::min(r.end[n], sizes[d] - 1) - std::max(r.start[n], 1),
                          rv::kMinBlockInterior)
                    << "direction " << d << " block " << n;
        }
    }
    // The channel's split is reported.
    const rv::ThreadSplit channel = rv::decomposeThreads(0, 5, 0, 0, 0, 1024, 10, 1, 8);
    EXPECT_NE(channel.change.find("blocks 1 x 5 x 1 would be thinner than 4 interior nodes"),
              std::string::npos)
        << channel.change;
    EXPECT_NE(channel.change.find("5 threads in blocks 5 x 1 x 1"), std::string::npos);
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
    ASSERT_EQ(derive("nx 40\nny 20\nnz 34\nparallel 4\n", 8), 1);
    EXPECT_EQ(cp_.maxThreads, 8);
    EXPECT_EQ(cp_.numThreads, 8);
    EXPECT_EQ(cp_.nprocs, 8);
    EXPECT_EQ(cp_.npx, 1);
    EXPECT_EQ(cp_.npy, 2);
    EXPECT_EQ(cp_.npz, 4);
    EXPECT_EQ(cp_.blockZ, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(cp_.yStart, (std::vector<int>{0, 10, 0, 10, 0, 10, 0, 10}));
    EXPECT_EQ(cp_.zStart, (std::vector<int>{0, 0, 9, 9, 18, 18, 27, 27}));
    EXPECT_EQ(cp_.zEnd, (std::vector<int>{9, 9, 18, 18, 27, 27, 34, 34}));
    EXPECT_EQ(cp_.xEnd, std::vector<int>(8, 40));
    EXPECT_TRUE(cp_.setupWarnings.empty());
    // Four z blocks of 10 planes would be 2 interior planes thick: y takes them instead, and
    // the case says so.
    ASSERT_EQ(derive("nx 40\nny 20\nnz 10\nparallel 4\n", 8), 1);
    EXPECT_EQ(cp_.numThreads, 8);
    EXPECT_EQ(cp_.npy, 4);
    EXPECT_EQ(cp_.npz, 2);
    EXPECT_EQ(cp_.yStart, (std::vector<int>{0, 5, 10, 15, 0, 5, 10, 15}));
    EXPECT_EQ(cp_.zEnd, (std::vector<int>{5, 5, 5, 5, 10, 10, 10, 10}));
    ASSERT_EQ(cp_.setupWarnings.size(), 1u);
    EXPECT_NE(cp_.setupWarnings[0].find("threads: blocks 1 x 2 x 4 would be thinner"),
              std::string::npos)
        << cp_.setupWarnings[0];

    // The machine's own count when none is injected.
    rows_ = rv::parseParamText("nx 10\nny 10\nparallel 4\n", false);
    rv::CaseParameters cp;
    ASSERT_EQ(rv::deriveCase(rows_, cp, viz_), 1);
    EXPECT_EQ(cp.maxThreads, rv::machineThreads());
    EXPECT_GE(cp.numThreads, 1);
}

}  // namespace

namespace {

// A grid whose arrays would not fit in memory is refused with its size, the memory it needs and
// the machine's, before anything of its size is allocated (nx = 2·10⁹ asked for 16 GB of node
// coordinates alone and ended in std::bad_alloc).
TEST_F(CaseSetupTest, GridBeyondTheMachinesMemoryIsRefusedWithTheNumbers) {
    rows_ = rv::parseParamText("nx 2000000000\nny 8\nnz 1\nlx 1\nly 1\ndeltat 1e-3\n", false);
    rv::CaseSetupOptions options;
    options.maxThreads = 1;
    options.memoryBytes = std::uint64_t(8) << 30;
    std::string message;
    EXPECT_EQ(rv::deriveCase(rows_, cp_, viz_, options, &message), -1);
    EXPECT_EQ(message.rfind("[ERROR] The grid of 2000000000 x 8 x 1 nodes needs about ", 0), 0u) << message;
    EXPECT_NE(message.find("more than this machine's 8 GB"), std::string::npos) << message;
    EXPECT_TRUE(cp_.xCoord.empty());

    // The estimate follows the fields of the mode: the thermo-fluid solver and the age
    // variable hold more per node, and a grid just within the memory is accepted.
    rv::CaseParameters fluid, thermo, aged, multigrid;
    thermo.cmode = 1;
    aged.ageFlag = true;
    multigrid.presSolver = rv::kPresSolverMultigrid;
    EXPECT_GT(rv::bytesPerGridNode(thermo), rv::bytesPerGridNode(fluid));
    EXPECT_GT(rv::bytesPerGridNode(aged), rv::bytesPerGridNode(fluid));
    EXPECT_GT(rv::bytesPerGridNode(multigrid), rv::bytesPerGridNode(fluid));
    fluid.nx = 100, fluid.ny = 100, fluid.nz = 10;
    const double need = 1e5 * rv::bytesPerGridNode(fluid);
    EXPECT_EQ(rv::gridMemoryProblem(fluid, static_cast<std::uint64_t>(need)), "");
    EXPECT_NE(rv::gridMemoryProblem(fluid, static_cast<std::uint64_t>(need) - 1), "");
}

}  // namespace
