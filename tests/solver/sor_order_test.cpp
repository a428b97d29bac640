// The SOR sweep's visiting orders against the row-by-row sweep, bit for bit: the four-row
// wavefront alone (one sweep) and passes of several fused sweeps, on rows of every length
// modulo four, rows too short for a group, long rows, odd row counts, blocks cut along x, y and
// z (whose border rows take the atomic row kernel), in 2D and 3D, and on the pressure fields of
// example cases after a few steps, whose outer layers carry what their walls, inflows and open
// faces give.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <vector>

#include "phase_fixture.h"
#include "solver/pressure.h"
#include "solver/team_sync.h"
#include "solver_test_case.h"
#include "support/example_case.h"

namespace rv {
namespace {

void fillPseudoRandom(Field3D& f, unsigned seed) {
    unsigned x = seed;
    for (std::size_t n = 0; n < f.size(); ++n) {
        x = x * 1664525u + 1013904223u;
        f.data[n] = double(x >> 8) / double(1u << 24) - 0.5;
    }
}

// The first node where two fields differ in any bit, or −1.
std::ptrdiff_t firstDifference(const Field3D& a, const Field3D& b) {
    for (std::size_t n = 0; n < a.size(); ++n)
        if (std::bit_cast<std::uint64_t>(a.data[n]) != std::bit_cast<std::uint64_t>(b.data[n]))
            return std::ptrdiff_t(n);
    return -1;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// `sweeps` sweeps of every block in block order, in passes of `perPass` (ending at the
// measured sweeps, every 20th, as the solve does), against the same sweeps one at a time with
// the row-by-row kernel: p, the snapshots and every measured change agree bit for bit.
void expectSameAsRowByRow(const CaseParameters& cs, const Field3D& p0, const Field3D& r,
                          int sweeps, int perPass, const char* what,
                          SorInstructions instructions = SorInstructions::Best) {
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    const SorCoefficients sor = sorCoefficients(cs);
    Field3D p(cs.nx, cs.ny, cs.nz), q(cs.nx, cs.ny, cs.nz), snapP(cs.nx, cs.ny, cs.nz),
        snapQ(cs.nx, cs.ny, cs.nz);
    p.copyFrom(p0);
    q.copyFrom(p0);
    snapP.copyFrom(p0);
    snapQ.copyFrom(p0);
    for (int it = 0; it < sweeps;) {
        const int nextCheck = (it + 19) / 20 * 20;
        const int count = std::min({perPass, nextCheck - it + 1, sweeps - it});
        const bool check = (it + count - 1) % 20 == 0;
        const SorResidual mode = check ? SorResidual::Measure : SorResidual::Skip;
        for (const ThreadBlock& b : blocks) {
            const double dp = sorSweeps(sor, b, p, r, snapP, count, mode, instructions);
            double dq = 0;
            for (int s = 0; s < count; ++s)
                dq = sorSweepByRows(sor, b, q, r, snapQ,
                                    s == count - 1 ? mode : SorResidual::Skip);
            ASSERT_TRUE(sameBits(dp, dq)) << what << " sweep " << it << ": " << dp << " " << dq;
        }
        it += count;
    }
    const std::ptrdiff_t n = firstDifference(p, q);
    EXPECT_EQ(n, -1) << what << ": p differs at node " << n << ": " << p.data[n] << " vs "
                     << q.data[n];
    EXPECT_EQ(firstDifference(snapP, snapQ), -1) << what << ": snapshots differ";
}

struct OrderCase {
    int nx, ny, nz, threads;
};

// Interior row lengths 2 … 9 (shorter than a group, or a few groups with every remainder),
// 14 … 17 (all steps of the wavefront partial), 253 … 256 and 1101 (longer than a segment of
// the row kernel); odd and even row counts; one block and blocks split along y and z.
const OrderCase kOrderCases[] = {
    {4, 9, 1, 1},     {5, 7, 1, 1},    {6, 10, 1, 1},   {7, 11, 1, 1},   {11, 13, 1, 1},
    {16, 9, 1, 1},    {17, 12, 1, 1},  {18, 23, 1, 1},  {19, 6, 1, 1},   {255, 31, 1, 1},
    {257, 29, 1, 4},  {258, 40, 1, 3}, {1103, 9, 1, 1}, {1103, 13, 1, 2}, {9, 9, 7, 1},
    {18, 11, 9, 1},   {19, 14, 13, 4}, {37, 21, 11, 8}, {23, 9, 29, 6},   {70, 45, 12, 1},
};

class SorOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SorOrder, WavefrontAndFusedPassesEqualTheRowByRowSweep) {
    const OrderCase c = GetParam();
    CaseParameters cs = testing::makeCase(c.nx, c.ny, c.nz, 1.0, 0.7, c.nz > 1 ? 0.4 : 0.0,
                                          c.threads);
    cs.omega = 1.7;
    Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz);
    fillPseudoRandom(p, 7);
    fillPseudoRandom(r, 11);
    for (int perPass : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(perPass);
        expectSameAsRowByRow(cs, p, r, 23, perPass, "random field");
    }
    // The baseline instruction set's kernels give the same bits as the AVX2 ones.
    expectSameAsRowByRow(cs, p, r, 23, 4, "baseline instructions", SorInstructions::Baseline);
}

INSTANTIATE_TEST_SUITE_P(Grids, SorOrder, ::testing::ValuesIn(kOrderCases));

TEST(SorOrderBlocks, CutsAlongEveryDirectionEqualTheRowByRowSweep) {
    // Blocks cut by hand along x as well (every row of such a block borders another), one node
    // wide, with empty interiors, or starting at odd offsets.
    struct Cuts {
        int nx, ny, nz;
        std::vector<int> x, y, z;
    };
    const Cuts table[] = {
        {41, 17, 6, {0, 1, 2, 19, 41}, {0, 3, 4, 17}, {0, 2, 6}},
        {600, 19, 1, {0, 1, 2, 3, 517, 599, 600}, {0, 1, 2, 13, 19}, {0, 1}},
        {38, 15, 15, {0, 21, 38}, {0, 9, 15}, {0, 1, 2, 3, 9, 15}},
        {45, 30, 1, {0, 45}, {0, 1, 6, 11, 12, 30}, {0, 1}},
    };
    for (const Cuts& t : table) {
        CaseParameters cs =
            testing::makeCase(t.nx, t.ny, t.nz, 1.0, 0.6, t.nz > 1 ? 0.5 : 0.0);
        cs.omega = 1.6;
        testing::setBlockCuts(cs, t.x, t.y, t.z);
        Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz);
        fillPseudoRandom(p, 13);
        fillPseudoRandom(r, 17);
        for (int perPass : {1, 4}) {
            SCOPED_TRACE(std::to_string(t.nx) + "x" + std::to_string(t.ny) + "x" +
                         std::to_string(t.nz) + " per pass " + std::to_string(perPass));
            expectSameAsRowByRow(cs, p, r, 21, perPass, "cut blocks");
        }
    }
}

TEST(SorOrderExamples, FieldsOfCasesWithWallsInflowsAndOpenFaces) {
    // A few steps of the example projects (a cavity's walls and moving lid, a channel's inflow
    // and open outlet, a 3D duct, a heated box), then their pressure and right-hand side swept
    // both ways from there.
    for (const char* name : {"cavity2d", "channel2d", "duct3d", "heated2d"}) {
        SCOPED_TRACE(name);
        const auto ec = testing::loadExampleCase(std::string(RV_SOURCE_DIR "/examples/") + name, 1);
        CaseParameters& cs = ec->cs;
        cs.loopmax = 30;
        for (int step = 0; step < 2; ++step) ec->solver->step();
        solverCommon& s = *ec->solver;
        expectSameAsRowByRow(cs, s.p, s.work[4], 23, sorSweepsPerPass(cs), name);
    }
}

TEST(SorOrderSolve, PassesEndAtEveryCheckAndAtLoopmax) {
    // The solve's pass sizes: whatever the fusion depth, sweeps 0, 20, 40 … end a pass and
    // exactly loopmax sweeps run; checked against the step's bookkeeping for loopmax values on
    // both sides of a check.
    for (int loopmax : {1, 2, 5, 20, 21, 22, 23, 41, 44}) {
        CaseParameters cs = testing::makeCase(33, 27, 1, 1.0, 0.8, 0.0, 1);
        cs.peps = 0;
        cs.loopmax = loopmax;
        testing::TestBoundary tb(cs);
        tb.classify(cs);
        incompSolver solver(cs, *tb.data);
        solver.step();
        EXPECT_EQ(solver.iteration, loopmax);
        EXPECT_EQ(cs.lastIterations, loopmax);
    }
}

TEST(SorOrderThreads, FusedPassesOnAThreadTeamConvergeAndWaitForTheirNeighbours) {
    // p = sin(πx)·sin(πy)·sin(πz) and R its discrete Laplacian on blocks cut along z and y,
    // swept by four threads in passes of four with the solve's neighbour waits: every pass starts
    // only once each neighbour has finished the previous pass, and the field converges to p.
    CaseParameters cs = testing::makeCase(29, 26, 31, 1.0, 1.0, 1.0, 4);
    testing::setBlockCuts(cs, {0, 29}, {0, 13, 26}, {0, 15, 31});
    cs.omega = 1.8;
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    Field3D exact(cs.nx, cs.ny, cs.nz), p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz),
        snap(cs.nx, cs.ny, cs.nz);
    const double pi = std::numbers::pi;
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i)
                exact(i, j, k) = std::sin(pi * cs.xCoord[i]) * std::sin(pi * cs.yCoord[j]) *
                                 std::sin(pi * cs.zCoord[k]);
    const double dx2 = cs.dx * cs.dx, dy2 = cs.dy * cs.dy, dz2 = cs.dz * cs.dz;
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i)
                r(i, j, k) = (exact(i + 1, j, k) - 2 * exact(i, j, k) + exact(i - 1, j, k)) / dx2 +
                             (exact(i, j + 1, k) - 2 * exact(i, j, k) + exact(i, j - 1, k)) / dy2 +
                             (exact(i, j, k + 1) - 2 * exact(i, j, k) + exact(i, j, k - 1)) / dz2;
    const SorCoefficients sor = sorCoefficients(cs);
    BlockProgress progress(blocks);
    // Where the members do not run at once (fewer cores than threads) a pass sees its neighbours'
    // borders as they stood at its start, so convergence is that of blocks exchanging borders once
    // a pass: the sweep count leaves room for the slowest such interleaving.
    constexpr int kSweeps = 2400, kPerPass = 4;
    std::atomic<int> early{0};
#pragma omp parallel num_threads(4)
    {
        const int t = omp_get_thread_num();
        for (int it = 0; it < kSweeps; it += kPerPass) {
            progress.waitForNeighbours(t, std::uint32_t(it));
            for (int n : progress.neighbours(t))
                if (progress.finished(n) < std::uint32_t(it)) ++early;
            sorSweeps(sor, blocks[t], p, r, snap, kPerPass, SorResidual::Skip);
            progress.finishSweeps(t, kPerPass);
            // No neighbour is ever a whole pass ahead of a block that has not finished.
            for (int n : progress.neighbours(t))
                if (progress.finished(n) > std::uint32_t(it + 2 * kPerPass)) ++early;
        }
    }
    EXPECT_EQ(early.load(), 0);
    double worst = 0;
    for (std::size_t n = 0; n < p.size(); ++n)
        worst = std::max(worst, std::fabs(p.data[n] - exact.data[n]));
    EXPECT_LT(worst, 1e-9);
}

}  // namespace
}  // namespace rv
