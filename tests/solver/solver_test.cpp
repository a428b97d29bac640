// Solver construction: the field table and getField, the initial states of both solvers with
// the boundary conditions applied at construction, and the per-thread arrays.
#include "solver/solver.h"

#include <gtest/gtest.h>

#include "solver_test_case.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::TestBoundary;

// With the age field off, getField(kFieldAge) still returns the address of the member, whose
// storage is then empty, so a caller has to test empty() as well as null. Density and temperature,
// which this solver lacks, come back as null.
TEST(SolverFieldTable, ConstantDensityEntries) {
    for (bool ageOn : {false, true}) {
        // The last argument asks for 2 threads, which is the length the per-thread arrays are
        // checked for below.
        CaseParameters cs = makeCase(9, 7, 1, 1, 1, 0, 2);
        cs.ageFlag = ageOn;
        TestBoundary bd(cs);
        bd.classify(cs);
        incompSolver s(cs, *bd);
        EXPECT_EQ(s.getField(kFieldRho), nullptr);
        EXPECT_EQ(s.getField(kFieldT), nullptr);
        EXPECT_EQ(s.getField(kFieldU), &s.u);
        EXPECT_EQ(s.getField(kFieldV), &s.v);
        EXPECT_EQ(s.getField(kFieldW), &s.w);
        EXPECT_EQ(s.getField(kFieldP), &s.p);
        EXPECT_EQ(s.getField(kFieldY), &s.y);
        ASSERT_EQ(s.getField(kFieldAge), &s.age);
        EXPECT_EQ(s.getField(kFieldAge)->empty(), !ageOn);
        EXPECT_EQ(s.rhsAge.empty(), !ageOn);
        if (ageOn) {
            // One z plane holds 9 × 7 = 63 nodes.
            EXPECT_EQ(s.age.nxny, 63);
        }
        for (int n = 0; n < kNumWork; ++n) EXPECT_EQ(s.getField(kFieldWork0 + n), &s.work[n]);
        // The table's indices end at 17: 18 is the first one past it, and a negative or far too
        // large index must give null, not read outside the table.
        for (int index : {-1, 18, 50, 99, 100, 1000}) EXPECT_EQ(s.getField(index), nullptr);
        // Every owned field spans the grid.
        for (int index = 1; index <= 17; ++index) {
            if (index == kFieldT || (index == kFieldAge && !ageOn)) continue;
            const Field3D* f = s.getField(index);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->nx, 9);
            EXPECT_EQ(f->ny, 7);
            EXPECT_EQ(f->nz, 1);
        }
        // One entry per thread, so each thread can write its own without touching another's.
        EXPECT_EQ(s.residual[0].size(), 2u);
        EXPECT_EQ(s.residual[1].size(), 2u);
        EXPECT_EQ(s.partialSum.size(), 2u);
        // Construction runs no pressure solve, so the marker must still be there.
        EXPECT_EQ(cs.lastResidual, kNoResidualYet);
    }
}

// The mode changes after makeCase, so finishCase is run again before the solver is built from the
// case.
TEST(SolverFieldTable, ThermoAddsDensityAndTemperature) {
    CaseParameters cs = makeCase(6, 5, 4, 1, 1, 1);
    cs.cmode = 1;
    testing::finishCase(cs, 1);
    TestBoundary bd(cs);
    bd.classify(cs);
    incompSolverThermo s(cs, *bd);
    EXPECT_EQ(s.getField(kFieldRho), &s.rho);
    EXPECT_EQ(s.getField(kFieldT), &s.T);
    EXPECT_EQ(s.getField(kFieldU), &s.u);
    EXPECT_EQ(s.getField(kFieldWork0 + 9), &s.work[9]);
    EXPECT_EQ(s.rhsT.nxny, 30);
    // Code that holds only a solverCommon reference must still reach the temperature, a field of
    // the density-varying solver.
    solverCommon& base = s;
    EXPECT_EQ(base.getField(kFieldT), &s.T);
}

TEST(ThreadBlocks, InteriorRangesAndFaces) {
    // 10 nodes in x into 4 blocks: [0,3) [3,6) [6,9) [9,10); one z plane.
    CaseParameters cs = makeCase(10, 5, 1, 1, 1, 0);
    // The split is written by hand over the one makeCase set: each array needs one entry per
    // thread, and each end is exclusive.
    cs.numThreads = 4;
    cs.blockX = {0, 1, 2, 3};
    cs.blockY = cs.blockZ = {0, 0, 0, 0};
    cs.xStart = {0, 3, 6, 9};
    cs.xEnd = {3, 6, 9, 10};
    cs.yStart = {0, 0, 0, 0};
    cs.yEnd = {5, 5, 5, 5};
    cs.zStart = {0, 0, 0, 0};
    cs.zEnd = {1, 1, 1, 1};
    const std::vector<ThreadBlock> b = makeThreadBlocks(cs);
    ASSERT_EQ(b.size(), 4u);
    // The interior drops the grid's face nodes only. Block 0 goes from [0,3) to [1,3), the middle
    // blocks keep their ranges, and block 3 holds just the face node 9, so [9,10) shrinks to the
    // empty [9,9).
    const int interior[4][2] = {{1, 3}, {3, 6}, {6, 9}, {9, 9}};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(b[t].thread, t);
        EXPECT_EQ(b[t].bx, t);
        EXPECT_EQ(b[t].ix.begin, interior[t][0]) << t;
        EXPECT_EQ(b[t].ix.end, interior[t][1]) << t;
        EXPECT_EQ(b[t].iy.begin, 1);
        EXPECT_EQ(b[t].iy.end, 4);
        // The single plane of a 2D grid is its own interior.
        EXPECT_EQ(b[t].iz.begin, 0);
        EXPECT_EQ(b[t].iz.end, 1);
        EXPECT_EQ(b[t].lowX(), t == 0);
        EXPECT_EQ(b[t].highX(), t == 3);
        EXPECT_TRUE(b[t].lowY());
        EXPECT_TRUE(b[t].highY());
    }
    EXPECT_TRUE(b[3].ix.empty());
    // An empty block holds no face.
    cs.xStart[3] = cs.xEnd[3] = 10;
    // The block's end is 10, equal to nx, just as for a block that does touch the high face, so
    // highX() can't go by the end alone.
    const ThreadBlock e = makeThreadBlock(cs, 3);
    EXPECT_TRUE(e.empty());
    EXPECT_FALSE(e.highX());
}

TEST(MakeSolver, ChoosesTheClassByMode) {
    for (int cmode : {0, 1}) {
        CaseParameters cs = makeCase(6, 5, 1, 1, 1, 0);
        cs.cmode = cmode;
        testing::finishCase(cs, 1);
        TestBoundary bd(cs);
        bd.classify(cs);
        std::unique_ptr<solverCommon> s = makeSolver(cs, *bd);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(dynamic_cast<incompSolverThermo*>(s.get()) != nullptr, cmode == 1);
        // A non-null density entry goes with the mode, so code with only the base pointer can tell
        // the two solvers apart.
        EXPECT_EQ(s->getField(kFieldRho) != nullptr, cmode == 1);
    }
}

// White interior with the initial-field velocity, Black walls on the faces.
TEST(SolverInitialState, ConstantDensity) {
    // The cases are 2D without species, 2D with a White mass fraction, and 3D where White and
    // Black differ: there the interior must take 0.2 and not the walls' 0.7.
    struct Case {
        int nz;
        double massfrW;
        double massfrB;
    };
    const Case cases[] = {{1, 0.0, 0.0}, {1, 0.3, 0.0}, {5, 0.2, 0.7}};
    for (const Case& c : cases) {
        CaseParameters cs;
        cs.nx = 8;
        cs.ny = 6;
        cs.nz = c.nz;
        cs.lz = 1;
        cs.ibm = 0;
        cs.Cs = kFree;
        cs.uinW = 1.5;
        cs.vinW = -0.5;
        cs.winW = 0.25;
        cs.massfrW = c.massfrW;
        cs.massfrB = c.massfrB;
        cs.ageFlag = true;
        testing::finishCase(cs, 3);
        TestBoundary bd(cs);
        bd.classify(cs);
        incompSolver s(cs, *bd);
        const bool is3D = c.nz > 1;
        // With 5 planes, plane 2 lies clear of the walls at 0 and 4; in 2D plane 0 is the only
        // one.
        const int kMid = is3D ? 2 : 0;
        EXPECT_EQ(s.u(3, 3, kMid), 1.5);
        EXPECT_EQ(s.v(3, 3, kMid), -0.5);
        // w is zero everywhere in a 2D case, whatever winW says.
        EXPECT_EQ(s.w(3, 3, kMid), is3D ? 0.25 : 0.0);
        // Walls hold no velocity after the construction-time boundary conditions.
        EXPECT_EQ(s.u(0, 3, kMid), 0.0);
        EXPECT_EQ(s.v(7, 3, kMid), 0.0);
        EXPECT_EQ(s.u(3, 0, kMid), 0.0);
        EXPECT_EQ(s.u(3, 5, kMid), 0.0);
        // The z faces are walls in 3D only.
        if (is3D) {
            EXPECT_EQ(s.w(3, 3, 0), 0.0);
            EXPECT_EQ(s.w(3, 3, 4), 0.0);
        }
        EXPECT_EQ(cs.speciesActive, c.massfrW != 0 || c.massfrB != 0);
        EXPECT_DOUBLE_EQ(s.y(3, 3, kMid), cs.speciesActive ? c.massfrW : 0.0);
        // One index serves all three fields because they have the same size; age has storage here
        // only because ageFlag is on.
        for (std::size_t n = 0; n < s.p.size(); ++n) {
            ASSERT_EQ(s.p.data[n], 0.0);
            ASSERT_EQ(s.age.data[n], 0.0);
            ASSERT_EQ(s.rhsU.data[n], 0.0);
        }
    }
}

TEST(SolverInitialState, InflowSetAtConstruction) {
    // Blue inflow on the face x = 0 with only u set: u fixed, v keeps the initial value.
    CaseParameters cs;
    cs.nx = 10;
    cs.ny = 6;
    cs.ibm = 0;
    cs.Cs = kFree;
    cs.uinW = 0.5;
    cs.vinW = 0.25;
    cs.uinB = 2.0;
    cs.vinB = kFree;
    cs.winB = kFree;
    testing::finishCase(cs, 1);
    TestBoundary bd(cs);
    // The corners stay unpainted, and painting comes before classify, which sorts the nodes by
    // their colours.
    for (int j = 1; j < cs.ny - 1; ++j) bd.paint(0, j, 0, kBcBlue);
    bd.classify(cs);
    incompSolver s(cs, *bd);
    for (int j = 1; j < cs.ny - 1; ++j) {
        EXPECT_EQ(s.u(0, j, 0), 2.0) << j;
        EXPECT_EQ(s.v(0, j, 0), 0.25) << j;
    }
}

TEST(SolverInitialState, MarkerInitialValuesStartAtZero) {
    // An initial-field value given as "-" or "*" is a marker, not a velocity.
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 0);
    cs.uinW = kFree;
    cs.vinW = kFeedback;
    cs.massfrW = kFeedback;
    testing::finishCase(cs, 1);
    TestBoundary bd(cs);
    bd.classify(cs);
    incompSolver s(cs, *bd);
    // The marker counts as a mass fraction in use, so species are active even though y starts at
    // 0.
    EXPECT_TRUE(cs.speciesActive);
    EXPECT_EQ(s.u(3, 3, 0), 0.0);
    EXPECT_EQ(s.v(3, 3, 0), 0.0);
    EXPECT_EQ(s.y(3, 3, 0), 0.0);
}

TEST(SolverInitialState, ThermoDensityFollowsTemperatureIncludingWalls) {
    CaseParameters cs;
    cs.cmode = 1;
    cs.nx = 7;
    cs.ny = 6;
    cs.nz = 5;
    cs.lz = 1;
    cs.ibm = 0;
    cs.Cs = kFree;
    cs.tempW = 320;
    cs.tempWallK = 400;  // Black walls held at 400 K
    cs.uinW = 0.1;
    testing::finishCase(cs, 2);
    TestBoundary bd(cs);
    bd.classify(cs);
    incompSolverThermo s(cs, *bd);
    // Ideal gas law: rho = c / T at constant pressure. The walls at 400 K therefore get 320 / 400
    // = 0.8 of the interior density.
    const double c = cs.molarMass * cs.presW / cs.gasConstant;
    EXPECT_EQ(s.T(3, 3, 2), 320.0);
    EXPECT_EQ(s.T(0, 3, 2), 400.0);
    EXPECT_EQ(s.u(3, 3, 2), 0.1);
    // Wall nodes are included, so density has to be computed after the boundary temperatures are
    // set, or the walls would keep the density of 320 K.
    for (std::size_t n = 0; n < s.T.size(); ++n) ASSERT_DOUBLE_EQ(s.rho.data[n], c / s.T.data[n]);
    EXPECT_NEAR(s.rho(3, 3, 2), cs.rhoW, 1e-12);
}

}  // namespace
}  // namespace rv
