// The multigrid pressure solver: its hierarchy on odd, even and stretched grids; that it solves
// the sweeps' discrete equation with the outermost layer held, at a rate that shows working
// coarse grids; that its result does not depend on the team's size; that it reports its
// residual as the sweeps do; and whole runs against the SOR sweeps on cases with walls,
// inflows and open faces in 2D and 3D.
#include "solver/multigrid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "solver/pressure.h"
#include "solver/solver.h"
#include "solver_test_case.h"
#include "support/allocation_counter.h"

namespace rv {
namespace {

using testing::TestBoundary;

void fillPseudoRandom(Field3D& f, unsigned seed) {
    unsigned x = seed;
    for (std::size_t n = 0; n < f.size(); ++n) {
        x = x * 1664525u + 1013904223u;
        f.data[n] = double(x >> 8) / double(1u << 24) - 0.5;
    }
}

// Largest |L p − R| over the interior nodes, L the sweeps' central Laplacian.
double largestResidual(const CaseParameters& cs, const Field3D& p, const Field3D& r) {
    const bool is3D = cs.nz > 1;
    const double ax = 1 / (cs.dx * cs.dx), ay = 1 / (cs.dy * cs.dy), az = 1 / (cs.dz * cs.dz);
    double worst = 0;
    for (int k = is3D ? 1 : 0; k < (is3D ? cs.nz - 1 : 1); ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                double l = ax * (p(i + 1, j, k) - 2 * p(i, j, k) + p(i - 1, j, k)) +
                           ay * (p(i, j + 1, k) - 2 * p(i, j, k) + p(i, j - 1, k));
                if (is3D) l += az * (p(i, j, k + 1) - 2 * p(i, j, k) + p(i, j, k - 1));
                worst = std::max(worst, std::fabs(l - r(i, j, k)));
            }
    return worst;
}

double largestAbs(const Field3D& f) {
    double m = 0;
    for (std::size_t n = 0; n < f.size(); ++n) m = std::max(m, std::fabs(f.data[n]));
    return m;
}

// A solve by a team of `threads` members, as the step runs it.
MultigridResult solveOnTeam(MultigridPressure& mg, const CaseParameters& cs, Field3D& p,
                            const Field3D& r, Field3D& snap, int threads) {
    TeamBarrier barrier;
    MultigridResult out;
#pragma omp parallel num_threads(threads)
    {
        const TeamMember me{&barrier, omp_get_num_threads(), omp_get_thread_num()};
        const MultigridResult got = mg.solve(cs, p, r, snap, me);
        if (me.leader()) out = got;
    }
    return out;
}

TEST(MultigridHierarchy, HalvesOddAndEvenCountsDownToOneOrTwoNodes) {
    struct Case {
        int nx, ny, nz;
        std::vector<int> xs;  // interior nodes along x on each level
    };
    const Case cases[] = {
        {257, 257, 1, {255, 127, 63, 31, 15, 7, 3, 1}},
        {128, 128, 128, {126, 63, 31, 15, 7, 3, 1}},
        {12, 12, 1, {10, 5, 2}},
    };
    for (const Case& c : cases) {
        const CaseParameters cs = testing::makeCase(c.nx, c.ny, c.nz, 1.0, 1.0, 1.0);
        const MultigridPressure mg(cs);
        ASSERT_EQ(mg.levels(), int(c.xs.size())) << c.nx;
        for (int l = 0; l < mg.levels(); ++l) {
            EXPECT_EQ(mg.interiorNodes(l, 0), c.xs[l]);
            EXPECT_EQ(mg.interiorNodes(l, 1), c.xs[l]);
            EXPECT_EQ(mg.interiorNodes(l, 2), c.nz > 1 ? c.xs[l] : 1);
        }
    }
}

// Cells four times longer along y than along x: x is halved twice before y starts.
TEST(MultigridHierarchy, StretchedCellsHalveTheFineDirectionFirst) {
    const CaseParameters cs = testing::makeCase(131, 34, 1, 1.0, 1.0, 0.0);
    const MultigridPressure mg(cs);
    const int xs[] = {129, 64, 32, 16, 8, 4, 2};
    const int ys[] = {32, 32, 32, 16, 8, 4, 2};
    ASSERT_GE(mg.levels(), 7);
    for (int l = 0; l < 7; ++l) {
        EXPECT_EQ(mg.interiorNodes(l, 0), xs[l]) << l;
        EXPECT_EQ(mg.interiorNodes(l, 1), ys[l]) << l;
    }
}

struct SolveCase {
    int nx, ny, nz;
    double lx, ly, lz;
    int maxCycles;  // cycles that a working hierarchy needs for 1e-11 of the start
};

class MultigridSolves : public ::testing::TestWithParam<SolveCase> {};

// Odd, even and stretched grids in 2D and 3D with non-zero boundary values: the solve meets the
// sweeps' equation at every interior node to round-off, leaves the outermost layer as it was,
// and takes few cycles (smoothing alone would take thousands).
TEST_P(MultigridSolves, TheSweepsEquationWithTheOuterLayerHeld) {
    const SolveCase c = GetParam();
    CaseParameters cs = testing::makeCase(c.nx, c.ny, c.nz, c.lx, c.ly, c.lz);
    cs.presW = 1.0;
    cs.peps = 1e-11;
    cs.loopmax = 200;
    Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz), snap(cs.nx, cs.ny, cs.nz),
        before(cs.nx, cs.ny, cs.nz);
    fillPseudoRandom(p, 3);
    fillPseudoRandom(r, 5);
    for (std::size_t n = 0; n < r.size(); ++n) r.data[n] *= 1e3;
    before.copyFrom(p);
    snap.copyFrom(p);
    MultigridPressure mg(cs);
    const MultigridResult res = solveOnTeam(mg, cs, p, r, snap, 1);
    EXPECT_TRUE(res.converged);
    EXPECT_LE(res.cycles, c.maxCycles);
    EXPECT_LT(largestResidual(cs, p, r), 1e-8 * largestAbs(r));
    // The outermost layer is only read.
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                const bool outer = i == 0 || j == 0 || i == cs.nx - 1 || j == cs.ny - 1 ||
                                   (cs.nz > 1 && (k == 0 || k == cs.nz - 1));
                if (outer) {
                    ASSERT_EQ(p(i, j, k), before(i, j, k)) << i << " " << j << " " << k;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Grids, MultigridSolves,
                         ::testing::Values(SolveCase{129, 129, 1, 1.0, 1.0, 0.0, 12},
                                           SolveCase{100, 64, 1, 1.0, 0.7, 0.0, 12},
                                           SolveCase{131, 34, 1, 1.0, 1.0, 0.0, 14},
                                           SolveCase{33, 33, 33, 1.0, 1.0, 1.0, 14},
                                           SolveCase{40, 26, 17, 1.0, 0.6, 0.4, 14},
                                           SolveCase{5, 4, 3, 1.0, 1.0, 1.0, 14}));

// The red-black passes update one colour from the other, and the team shares out planes: any
// team size gives the same bits, also when one solver meets teams of changing sizes, as the
// step's team sizer makes it.
TEST(MultigridSolve, ResultDoesNotDependOnTheTeamSize) {
    for (int nz : {1, 30}) {
        CaseParameters cs = testing::makeCase(300, 70, nz, 1.0, 0.3, 0.2, 4);
        cs.presW = 1.0;
        cs.peps = 1e-9;
        MultigridPressure mg(cs);
        std::vector<std::vector<double>> results;
        for (int threads : {1, 3, 4, 2, 4}) {
            Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz), snap(cs.nx, cs.ny, cs.nz);
            fillPseudoRandom(p, 3);
            fillPseudoRandom(r, 5);
            const MultigridResult res = solveOnTeam(mg, cs, p, r, snap, threads);
            EXPECT_GT(res.cycles, 1);
            results.emplace_back(p.data, p.data + p.size());
        }
        for (std::size_t n = 1; n < results.size(); ++n) EXPECT_EQ(results[0], results[n]) << nz;
    }
}

// ---------------------------------------------------------------------------------------------
// Whole steps

// Channel-like cases: Black walls, a Blue inflow on the face x = 0 (uinB), open (White) faces at
// x = nx − 1, a Black block inside; 2D and 3D, with the open faces held at 0 or zero gradient.
struct FlowCase {
    const char* name;
    int nx, ny, nz;
    int openPresFlag;
    bool block = true;  // the Black block inside
};

struct FlowRun {
    CaseParameters cs;
    TestBoundary bd;
    std::unique_ptr<incompSolver> solver;

    FlowRun(const FlowCase& c, int presSolver, double peps, int threads = 1)
        : cs(flowParams(c, presSolver, peps, threads)), bd(cs) {
        const bool is3D = c.nz > 1;
        for (int k = 0; k < c.nz; ++k)
            for (int j = 0; j < c.ny; ++j) {
                bd.paint(0, j, k, kBcBlue);
                bd.paint(c.nx - 1, j, k, kBcFree);
            }
        // The walls of y (and z) stay Black, corners included.
        for (int k = 0; k < c.nz; ++k)
            for (int i = 0; i < c.nx; ++i) {
                bd.paint(i, 0, k, kBcBlack);
                bd.paint(i, c.ny - 1, k, kBcBlack);
            }
        if (is3D)
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i) {
                    bd.paint(i, j, 0, kBcBlack);
                    bd.paint(i, j, c.nz - 1, kBcBlack);
                }
        for (int k = is3D ? c.nz / 3 : 0; c.block && k < (is3D ? 2 * c.nz / 3 : 1); ++k)
            for (int j = c.ny / 3; j < c.ny / 2; ++j)
                for (int i = c.nx / 4; i < c.nx / 4 + 3; ++i) bd.paint(i, j, k, kBcBlack);
        bd.classify(cs);
        solver = std::make_unique<incompSolver>(cs, *bd);
    }

    static CaseParameters flowParams(const FlowCase& c, int presSolver, double peps,
                                     int threads) {
        CaseParameters cs;
        cs.nx = c.nx;
        cs.ny = c.ny;
        cs.nz = c.nz;
        cs.lx = 0.05 * c.nx;
        cs.ly = 0.05 * c.ny;
        cs.lz = c.nz > 1 ? 0.05 * c.nz : 0.0;
        cs.ibm = 0;
        cs.Cs = kFree;
        cs.uinB = 1.0;
        cs.vinB = cs.winB = 0.0;
        cs.uinW = 0.5;
        cs.mu = 2e-3;
        cs.rhoW = 1.0;
        cs.deltat = 4e-3;
        cs.openPresFlag = c.openPresFlag;
        cs.presSolver = presSolver;
        cs.peps = peps;
        cs.loopmax = 20000;
        testing::finishCase(cs, threads);
        return cs;
    }
};

double largestDifference(const Field3D& a, const Field3D& b) {
    double d = 0;
    for (std::size_t n = 0; n < a.size(); ++n) d = std::max(d, std::fabs(a.data[n] - b.data[n]));
    return d;
}

class MultigridAgainstSor : public ::testing::TestWithParam<FlowCase> {};

// After 100 steps at peps 1e-8 both solvers lie within the tolerance of the converged solution
// (SOR at 1e-13): the pressure within peps·presW, the velocity within a small fraction of the
// speed, and so within that of each other. A solver of another equation (boundary values lost
// on a coarse grid, say) would miss by the size of the pressure itself.
TEST_P(MultigridAgainstSor, FieldsAfterAHundredStepsWithinTheSorTolerance) {
    const FlowCase c = GetParam();
    const double peps = 1e-8;
    FlowRun sor(c, kPresSolverSor, peps), converged(c, kPresSolverSor, 1e-13),
        mg(c, kPresSolverMultigrid, peps);
    ASSERT_TRUE(mg.solver->multigrid != nullptr);
    ASSERT_TRUE(sor.solver->multigrid == nullptr);
    ASSERT_FALSE(mg.bd->openList.empty()) << c.name;
    ASSERT_FALSE(mg.bd->inflowList.empty()) << c.name;
    for (int step = 0; step < 100; ++step) {
        sor.solver->step();
        converged.solver->step();
        mg.solver->step();
        ASSERT_TRUE(mg.solver->converged) << step;
    }
    const double tolerance = peps * mg.cs.presW;  // Pa
    const double speed = largestAbs(converged.solver->u);
    ASSERT_GT(largestAbs(converged.solver->p), 100 * tolerance) << c.name;
    EXPECT_LT(largestDifference(sor.solver->p, converged.solver->p), tolerance) << c.name;
    EXPECT_LT(largestDifference(mg.solver->p, converged.solver->p), tolerance) << c.name;
    EXPECT_LT(largestDifference(sor.solver->u, converged.solver->u) / speed, 1e-5) << c.name;
    EXPECT_LT(largestDifference(mg.solver->u, converged.solver->u) / speed, 1e-5) << c.name;
    EXPECT_LT(largestDifference(mg.solver->u, sor.solver->u) / speed, 1e-5) << c.name;
    EXPECT_LT(largestDifference(mg.solver->v, sor.solver->v) / speed, 1e-5) << c.name;
    // Far fewer iterations than sweeps.
    EXPECT_LT(mg.solver->iteration * 10, sor.solver->iteration) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MultigridAgainstSor,
                         ::testing::Values(FlowCase{"2D open faces at 0", 48, 25, 1, 1},
                                           FlowCase{"2D open faces zero gradient", 41, 32, 1, 0},
                                           FlowCase{"3D open faces at 0", 24, 13, 12, 1}),
                         [](const auto& info) { return std::to_string(info.index); });

// Both solvers report as their residual the largest change of the interior pressure between
// two consecutive checks, divided by presW: the SOR sweeps between the checks of iterations 0
// and 20, the multigrid over one cycle. Neither meets peps 0, so both report loopmax.
TEST(MultigridStep, ReportsTheResidualAsTheSweepsDo) {
    struct Solver {
        int presSolver;
        int before, after;  // loopmax of two runs whose last checks are consecutive
    };
    for (const Solver& sv : {Solver{kPresSolverSor, 1, 21}, Solver{kPresSolverMultigrid, 1, 2},
                             Solver{kPresSolverMultigrid, 3, 4}}) {
        for (int nz : {1, 9}) {
            const FlowCase c{"channel", 30, 20, nz, 0, false};
            FlowRun a(c, sv.presSolver, 0.0), b(c, sv.presSolver, 0.0);
            a.cs.presAdjustFlag = b.cs.presAdjustFlag = false;
            a.cs.loopmax = sv.before;
            b.cs.loopmax = sv.after;
            a.solver->step();
            b.solver->step();
            EXPECT_EQ(b.solver->iteration, sv.after);
            EXPECT_EQ(b.cs.lastIterations, sv.after);
            EXPECT_FALSE(b.solver->converged);
            // The interior nodes (the boundary routine writes only the outer faces here).
            double change = 0;
            const CaseParameters& cs = b.cs;
            for (int k = nz > 1 ? 1 : 0; k < (nz > 1 ? nz - 1 : 1); ++k)
                for (int j = 1; j < cs.ny - 1; ++j)
                    for (int i = 1; i < cs.nx - 1; ++i) {
                        change = std::max(change, std::fabs(b.solver->p(i, j, k) -
                                                            a.solver->p(i, j, k)));
                    }
            EXPECT_GT(change, 0.0);
            EXPECT_DOUBLE_EQ(b.cs.lastResidual, change / cs.presW)
                << sv.presSolver << " nz " << nz;
        }
    }
}

// The loop's bookkeeping: loopmax 0 runs no cycle and keeps p; a tolerance met at the first
// check ends after one cycle with convergence iteration 0.
TEST(MultigridStep, LoopmaxAndFirstCheck) {
    const FlowCase c{"box", 20, 14, 1, 1};
    FlowRun none(c, kPresSolverMultigrid, 1e-8);
    none.cs.loopmax = 0;
    none.cs.presAdjustFlag = false;
    none.solver->step();
    EXPECT_EQ(none.solver->iteration, 0);
    for (std::size_t n = 0; n < none.solver->p.size(); ++n) {
        if (none.bd->cells[n] != kBcFree) continue;
        ASSERT_EQ(none.solver->p.data[n], 0.0);
    }
    FlowRun first(c, kPresSolverMultigrid, 1e30);
    first.solver->step();
    EXPECT_TRUE(first.solver->converged);
    EXPECT_EQ(first.solver->iteration, 1);
    EXPECT_EQ(first.cs.lastIterations, 0);
    EXPECT_GT(first.cs.lastResidual, 0.0);
}

// The hierarchy is made with the solver; steps on one thread and on three allocate nothing.
TEST(MultigridStep, StepAllocatesNothing) {
    for (int threads : {1, 3}) {
        FlowRun run({"box", 40, 30, 8, 0}, kPresSolverMultigrid, 1e-8, threads);
        run.solver->step();
        allocations = 0;
        countAllocations = true;
        ::operator delete(::operator new(8));
        countAllocations = false;
        ASSERT_EQ(allocations.load(), 1);
        allocations = 0;
        countAllocations = true;
        for (int step = 0; step < 3; ++step) run.solver->step();
        countAllocations = false;
        EXPECT_EQ(allocations.load(), 0) << threads;
    }
}

// The thermo-fluid step takes the same solver: a heated closed box with buoyancy stays within
// the tolerance of the converged SOR run and keeps the ideal-gas law.
TEST(MultigridStep, ThermoFluidStepAgreesWithConvergedSor) {
    auto run = [](int presSolver, double peps) {
        CaseParameters cs;
        cs.cmode = 1;
        cs.nx = 33;
        cs.ny = 28;
        cs.nz = 1;
        cs.lx = 1.0;
        cs.ly = 0.85;
        cs.uinW = 0.3;
        cs.ibm = 0;
        cs.Cs = kFree;
        cs.mu = 1e-3;
        cs.tempW = 300;
        cs.tempWallK = 400;
        cs.gfy = -9.8;
        cs.deltat = 5e-3;
        cs.peps = peps;
        cs.loopmax = 20000;
        cs.presSolver = presSolver;
        testing::finishCase(cs, 1);
        auto bd = std::make_unique<TestBoundary>(cs);
        for (int j = 0; j < cs.ny / 2; ++j) bd->paint(0, j, 0, kBcBlack);
        bd->classify(cs);
        auto s = std::make_unique<incompSolverThermo>(cs, **bd);
        for (int step = 0; step < 40; ++step) s->step();
        const double c = cs.molarMass * cs.presW / cs.gasConstant;
        for (std::size_t n = 0; n < s->T.size(); ++n)
            EXPECT_NEAR(s->rho.data[n] * s->T.data[n], c, 1e-9 * c);
        struct Result {
            std::vector<double> p, v;
            int iterations;
        };
        return Result{std::vector<double>(s->p.data, s->p.data + s->p.size()),
                      std::vector<double>(s->v.data, s->v.data + s->v.size()), s->iteration};
    };
    const auto converged = run(kPresSolverSor, 1e-13);
    const auto mg = run(kPresSolverMultigrid, 1e-8);
    double dp = 0, dv = 0, pMax = 0, vMax = 0;
    for (std::size_t n = 0; n < mg.p.size(); ++n) {
        dp = std::max(dp, std::fabs(mg.p[n] - converged.p[n]));
        dv = std::max(dv, std::fabs(mg.v[n] - converged.v[n]));
        pMax = std::max(pMax, std::fabs(converged.p[n]));
        vMax = std::max(vMax, std::fabs(converged.v[n]));
    }
    const double tolerance = 1e-8 * CaseParameters{}.presW;
    ASSERT_GT(pMax, 100 * tolerance);
    EXPECT_LT(dp, tolerance);
    EXPECT_LT(dv, 1e-5 * vMax);
    EXPECT_LT(mg.iterations * 10, converged.iterations);
}

}  // namespace
}  // namespace rv
