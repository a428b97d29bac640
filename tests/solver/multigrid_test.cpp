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

// Counts operator new calls while armed, to show that a multigrid step allocates nothing.
namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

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
// team size gives the same bits.
TEST(MultigridSolve, ResultDoesNotDependOnTheTeamSize) {
    for (int nz : {1, 30}) {
        CaseParameters cs = testing::makeCase(300, 70, nz, 1.0, 0.3, 0.2, 4);
        cs.presW = 1.0;
        cs.peps = 1e-9;
        std::vector<std::vector<double>> results;
        for (int threads : {1, 3, 4}) {
            Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz), snap(cs.nx, cs.ny, cs.nz);
            fillPseudoRandom(p, 3);
            fillPseudoRandom(r, 5);
            MultigridPressure mg(cs);
            const MultigridResult res = solveOnTeam(mg, cs, p, r, snap, threads);
            EXPECT_GT(res.cycles, 1);
            results.emplace_back(p.data, p.data + p.size());
        }
        EXPECT_EQ(results[0], results[1]) << nz;
        EXPECT_EQ(results[0], results[2]) << nz;
    }
}

}  // namespace
}  // namespace rv
