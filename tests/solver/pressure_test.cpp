// Pressure equation pieces: right-hand sides on fields with known derivatives, the SOR sweep
// against a node-by-node reference and on a manufactured Poisson problem, residual
// measurement, relaxation and the mean-pressure sums.
#include "solver/pressure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "phase_fixture.h"
#include "solver_test_case.h"

namespace rv {
namespace {

// The sweep written node by node as the update formula reads.
void referenceSweep(const CaseParameters& cs, const ThreadBlock& b, Field3D& p, const Field3D& r) {
    // The block's ranges must hold interior nodes only, since the stencil reads one node beyond
    // them along x and y, and along z in 3D.
    const double dx2 = cs.dx * cs.dx, dy2 = cs.dy * cs.dy, dz2 = cs.dz * cs.dz;
    const bool is3D = cs.nz > 1;
    // This is the weight of the centre node in the Laplacian with its sign turned. In 2D the z
    // part must be left out: with equal spacing h along x and y the result is 4/h², in 3D with the
    // same h along z it is 6/h².
    const double denom = 2 / dx2 + 2 / dy2 + (is3D ? 2 / dz2 : 0.0);
    // The order of the loops is part of the reference. Nodes are updated in place with x fastest,
    // so a node sees new values at i − 1, j − 1 and k − 1 and old ones at i + 1, j + 1 and k + 1.
    // Another order would give other values after one sweep, though the converged field would be
    // the same.
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            for (int i = b.ix.begin; i < b.ix.end; ++i) {
                double s = (p(i + 1, j, k) + p(i - 1, j, k)) / dx2 +
                           (p(i, j + 1, k) + p(i, j - 1, k)) / dy2;
                if (is3D) s += (p(i, j, k + 1) + p(i, j, k - 1)) / dz2;
                // The right-hand side still reads the old value of the node, which the factor 1 −
                // omega weights. With omega = 1.7 the result is 1.7 times the Gauss-Seidel value
                // minus 0.7 times the old one.
                p(i, j, k) = cs.omega * (s - r(i, j, k)) / denom + (1 - cs.omega) * p(i, j, k);
            }
}

// Repeatable noise in [-0.5, 0.5): the same seed gives the same field, so a failure can be
// reproduced.
void fillPseudoRandom(Field3D& f, unsigned seed) {
    unsigned x = seed;
    for (std::size_t n = 0; n < f.size(); ++n) {
        // The product is meant to overflow; unsigned arithmetic wraps. With a 32-bit unsigned the
        // shift below keeps the upper 24 bits, so x >> 8 = 2^23 gives exactly 0.0.
        x = x * 1664525u + 1013904223u;
        f.data[n] = double(x >> 8) / double(1u << 24) - 0.5;
    }
}

// Node counts with the outermost layer included, and the thread count from which the blocks are
// made. nz = 1 selects the 2D stencil.
struct SweepCase {
    int nx, ny, nz, threads;
};

class SorSweepMatchesReference : public ::testing::TestWithParam<SweepCase> {};

// Rows longer than the gather segment, blocks split along y and z (and x when asked), 2D and 3D:
// sweeping the blocks one after another equals the node-by-node loop in the same block order.
TEST_P(SorSweepMatchesReference, ToRoundOff) {
    const SweepCase c = GetParam();
    CaseParameters cs = testing::makeCase(c.nx, c.ny, c.nz, 1.0, 0.7, 0.4, c.threads);
    cs.omega = 1.7;
    // The blocks are those of a team, but they are swept in turn on the calling thread. This makes
    // the order fixed, which a comparison with a serial loop needs.
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    Field3D p(cs.nx, cs.ny, cs.nz), q(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz),
        snap(cs.nx, cs.ny, cs.nz);
    fillPseudoRandom(p, 7);
    fillPseudoRandom(r, 11);
    q.copyFrom(p);
    const SorCoefficients sor = sorCoefficients(cs);
    // Both fields advance by the same block before the next one starts, because a block reads the
    // nodes its neighbours have already updated. Repeating the sweep also carries values across
    // the block borders in both directions.
    for (int sweep = 0; sweep < 3; ++sweep)
        for (const ThreadBlock& b : blocks) {
            sorSweep(sor, b, p, r, snap, SorResidual::Skip);
            referenceSweep(cs, b, q, r);
        }
    double worst = 0;
    for (std::size_t n = 0; n < p.size(); ++n)
        worst = std::max(worst, std::fabs(p.data[n] - q.data[n]));
    EXPECT_LT(worst, 1e-9);
    // The outermost layer is never written.
    EXPECT_EQ(p(0, 3, 0), q(0, 3, 0));
}

INSTANTIATE_TEST_SUITE_P(Grids, SorSweepMatchesReference,
                         ::testing::Values(SweepCase{1100, 6, 1, 1}, SweepCase{37, 29, 1, 4},
                                           SweepCase{700, 5, 4, 1}, SweepCase{19, 13, 11, 8},
                                           SweepCase{23, 9, 7, 30}));

// A border across x cuts the rows themselves, so the end of one row segment has to read its
// neighbour from another block.
TEST(SorSweep, XSplitBlocksMatchReference) {
    // A block decomposition cut along x as well (given by hand).
    CaseParameters cs = testing::makeCase(21, 10, 8, 1, 1, 1, 1);
    // The lists run in parallel, with one entry per block, and the ranges are half open: block 1
    // takes x from 11 to 20 and y from 0 to 4. They must tile the grid and be set before
    // makeThreadBlocks reads them.
    cs.numThreads = 4;
    cs.blockX = {0, 1, 0, 1};
    cs.blockY = {0, 0, 1, 1};
    cs.blockZ = {0, 0, 0, 0};
    cs.xStart = {0, 11, 0, 11};
    cs.xEnd = {11, 21, 11, 21};
    cs.yStart = {0, 0, 5, 5};
    cs.yEnd = {5, 5, 10, 10};
    cs.zStart = {0, 0, 0, 0};
    cs.zEnd = {8, 8, 8, 8};
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    Field3D p(cs.nx, cs.ny, cs.nz), q(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz),
        snap(cs.nx, cs.ny, cs.nz);
    fillPseudoRandom(p, 3);
    fillPseudoRandom(r, 5);
    q.copyFrom(p);
    const SorCoefficients sor = sorCoefficients(cs);
    // Block 0 updates up to i = 10 with the old value at i = 11; block 1 then starts at i = 11
    // with the new value at i = 10. The reference follows the same sequence, so the two fields
    // match at this border too.
    for (const ThreadBlock& b : blocks) {
        sorSweep(sor, b, p, r, snap, SorResidual::Skip);
        referenceSweep(cs, b, q, r);
    }
    for (std::size_t n = 0; n < p.size(); ++n) ASSERT_NEAR(p.data[n], q.data[n], 1e-12);
}

// Blocks one node wide, with empty interiors, or long and starting at an odd offset, cut along
// x, y and z, in 2D and 3D: block by block the sweep equals the node-by-node loop, and the
// residual of each block is its largest change.
TEST(SorSweep, NarrowAndOddBlocksMatchReference) {
    // The vectors hold cut positions along one axis, in the form setBlockCuts takes: n + 1
    // positions give n blocks.
    struct Cuts {
        int nx, ny, nz;
        std::vector<int> x, y, z;
    };
    // In the first row, x is cut into [0, 1), which holds just the outer layer and so has no
    // interior node, [1, 2) with a single node, [2, 19), and [19, 41), which starts at an odd
    // index. The second row adds a long block from 3 to 516, and the third cuts z into single
    // planes, the first and last of them outer ones.
    const Cuts table[] = {
        {41, 7, 6, {0, 1, 2, 19, 41}, {0, 3, 4, 7}, {0, 2, 6}},
        {600, 9, 1, {0, 1, 2, 3, 517, 599, 600}, {0, 1, 2, 9}, {0, 1}},
        {38, 5, 5, {0, 3, 21, 37, 38}, {0, 5}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Cuts& t : table) {
        CaseParameters cs = testing::makeCase(t.nx, t.ny, t.nz, 1.0, 0.6, t.nz > 1 ? 0.5 : 0.0);
        cs.omega = 1.6;
        // This overrides the decomposition of makeCase, so it has to come before makeThreadBlocks.
        testing::setBlockCuts(cs, t.x, t.y, t.z);
        const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
        Field3D p(cs.nx, cs.ny, cs.nz), q(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz),
            snap(cs.nx, cs.ny, cs.nz);
        fillPseudoRandom(p, 13);
        fillPseudoRandom(r, 17);
        q.copyFrom(p);
        // The measured change is taken against snap, so snap must equal p before the first
        // measuring sweep. After that the measuring sweep itself brings the block's part of snap
        // up to date, and each later result covers a single sweep.
        snap.copyFrom(p);
        const SorCoefficients sor = sorCoefficients(cs);
        for (int sweep = 0; sweep < 2; ++sweep)
            for (const ThreadBlock& b : blocks) {
                Field3D before(cs.nx, cs.ny, cs.nz);
                // The copy is taken from q, not p, so the expected change comes from the reference
                // alone.
                before.copyFrom(q);
                const double d = sorSweep(sor, b, p, r, snap, SorResidual::Measure);
                referenceSweep(cs, b, q, r);
                // A block without interior nodes never enters the loops below, so its expected
                // residual is 0.
                double largest = 0;
                for (int k = b.iz.begin; k < b.iz.end; ++k)
                    for (int j = b.iy.begin; j < b.iy.end; ++j)
                        for (int i = b.ix.begin; i < b.ix.end; ++i)
                            largest = std::max(largest, std::fabs(q(i, j, k) - before(i, j, k)));
                ASSERT_NEAR(d, largest, 1e-12) << t.nx << "x" << t.ny << "x" << t.nz;
            }
        for (std::size_t n = 0; n < p.size(); ++n)
            ASSERT_NEAR(p.data[n], q.data[n], 1e-12) << t.nx << "x" << t.ny << "x" << t.nz;
    }
}

TEST(SorSweep, ResidualIsLargestChangeSinceTheSnapshot) {
    CaseParameters cs = testing::makeCase(12, 9, 1, 1, 1, 0, 2);
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz), snap(cs.nx, cs.ny, cs.nz);
    fillPseudoRandom(p, 1);
    fillPseudoRandom(r, 2);
    const SorCoefficients sor = sorCoefficients(cs);
    Field3D pOld(cs.nx, cs.ny, cs.nz);
    for (const ThreadBlock& b : blocks) {
        // Starting a block after the previous one was swept is fine here: sweeps write within
        // their own block, so this block's nodes still hold their initial values when they are
        // copied.
        startPressureSolve(b, p, pOld, snap);
        Field3D before(cs.nx, cs.ny, cs.nz);
        before.copyFrom(p);
        sorSweep(sor, b, p, r, snap, SorResidual::Skip);
        sorSweep(sor, b, p, r, snap, SorResidual::Skip);
        Field3D third(cs.nx, cs.ny, cs.nz);
        third.copyFrom(p);
        const double d = sorSweep(sor, b, p, r, snap, SorResidual::Measure);
        // Measured change spans the three sweeps since the snapshot.
        double expected = 0;
        // The grid has a single plane, so k stays 0.
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            for (int i = b.ix.begin; i < b.ix.end; ++i) {
                expected = std::max(expected, std::fabs(p(i, j, 0) - before(i, j, 0)));
                // A measuring sweep also moves the snapshot to the new values, from which the next
                // measurement will count.
                ASSERT_EQ(snap(i, j, 0), p(i, j, 0));
            }
        EXPECT_GT(d, 0.0);
        // Exact equality holds because both sides take the difference of the same stored doubles.
        EXPECT_EQ(d, expected);
        // Without a measurement nothing is returned and the snapshot stays.
        EXPECT_EQ(sorSweep(sor, b, p, r, snap, SorResidual::Skip), 0.0);
    }
}

// n is the node count along x; the test uses n + 3 along y, so that the spacings differ and mixing
// up dx and dy would show.
struct PoissonCase {
    int n, nz, threads;
};

class SorManufacturedPoisson : public ::testing::TestWithParam<PoissonCase> {};

// p = sin(πx)·sin(πy)(·sin(πz)) vanishes on the boundary; R is its discrete Laplacian, so the
// sweeps converge to p itself.
TEST_P(SorManufacturedPoisson, ConvergesToTheDiscreteSolution) {
    const PoissonCase c = GetParam();
    CaseParameters cs = testing::makeCase(c.n, c.n + 3, c.nz, 1.0, 1.0, 1.0, c.threads);
    cs.omega = 1.8;
    const bool is3D = cs.nz > 1;
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    // p and snap are left at the zeros a new field holds. That gives the boundary values the
    // solution needs, a starting guess, and a snapshot that matches p for the first measurement.
    Field3D exact(cs.nx, cs.ny, cs.nz), p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz),
        snap(cs.nx, cs.ny, cs.nz);
    const double pi = std::numbers::pi;
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i)
                exact(i, j, k) = std::sin(pi * cs.xCoord[i]) * std::sin(pi * cs.yCoord[j]) *
                                 (is3D ? std::sin(pi * cs.zCoord[k]) : 1.0);
    const double dx2 = cs.dx * cs.dx, dy2 = cs.dy * cs.dy, dz2 = cs.dz * cs.dz;
    for (int k = is3D ? 1 : 0; k < (is3D ? cs.nz - 1 : 1); ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                // R is built with the same differences as the sweep rather than from the analytic
                // −2π²p or −3π²p. The analytic form would leave the discretisation error, of
                // relative size π²h²/12, about 8e-4 for h = 1/32, and the bound of 1e-10 could not
                // be met.
                double l = (exact(i + 1, j, k) - 2 * exact(i, j, k) + exact(i - 1, j, k)) / dx2 +
                           (exact(i, j + 1, k) - 2 * exact(i, j, k) + exact(i, j - 1, k)) / dy2;
                if (is3D) l += (exact(i, j, k + 1) - 2 * exact(i, j, k) + exact(i, j, k - 1)) / dz2;
                r(i, j, k) = l;
            }
    const SorCoefficients sor = sorCoefficients(cs);
    // Any value above the tolerance would do, to enter the loop. The sweep limit ends a run that
    // fails to converge, and the check after the loop reports it.
    double change = 1;
    int sweeps = 0;
    while (change > 1e-13 && sweeps < 5000) {
        change = 0;
        // sorSweep returns the change of one block, so the change of the whole sweep is the
        // maximum over the blocks.
        for (const ThreadBlock& b : blocks)
            change = std::max(change, sorSweep(sor, b, p, r, snap, SorResidual::Measure));
        ++sweeps;
    }
    EXPECT_LT(sweeps, 5000);
    double worst = 0;
    for (std::size_t n = 0; n < p.size(); ++n)
        worst = std::max(worst, std::fabs(p.data[n] - exact.data[n]));
    // The bound is wider than the stopping tolerance because the remaining error can exceed the
    // last change: if the error shrinks by a factor of 0.9 per sweep, it is about nine times that
    // change.
    EXPECT_LT(worst, 1e-10);
}

// The same grids run with one block and with several. The split alters the order of the updates
// and so the iterates, but not the solution they converge to.
INSTANTIATE_TEST_SUITE_P(Grids, SorManufacturedPoisson,
                         ::testing::Values(PoissonCase{33, 1, 1}, PoissonCase{33, 1, 6},
                                           PoissonCase{17, 15, 1}, PoissonCase{17, 15, 8}));

TEST(PressureRhs, ConstantDensityFromKnownDerivatives) {
    // Au = a·x, Av = b·y, Aw = c·z have divergence a + b + c; D = x² + 2y² + 3z² has
    // Laplacian 12 exactly with central differences.
    for (int nz : {1, 6}) {
        // One thread gives one block for the whole grid, so a single call fills all interior
        // nodes.
        CaseParameters cs = testing::makeCase(7, 6, nz, 0.6, 0.5, 0.25, 1);
        cs.rhoW = 1.3;
        cs.mu = 0.02;
        cs.deltat = 0.01;
        const bool is3D = nz > 1;
        const ThreadBlock b = makeThreadBlock(cs, 0);
        Field3D au(cs.nx, cs.ny, cs.nz), av(cs.nx, cs.ny, cs.nz), aw(cs.nx, cs.ny, cs.nz),
            d(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz);
        for (int k = 0; k < cs.nz; ++k)
            for (int j = 0; j < cs.ny; ++j)
                for (int i = 0; i < cs.nx; ++i) {
                    const double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
                    au(i, j, k) = 2.0 * x;
                    av(i, j, k) = -3.0 * y;
                    aw(i, j, k) = 5.0 * z;
                    d(i, j, k) = x * x + 2 * y * y + 3 * z * z;
                }
        pressureRhs(cs, b, au, av, aw, d, r);
        for (int k = b.iz.begin; k < b.iz.end; ++k)
            for (int j = 1; j < cs.ny - 1; ++j)
                for (int i = 1; i < cs.nx - 1; ++i) {
                    // The slopes 2, −3 and 5 add up to 4, or to −1 without z. The second
                    // derivatives of D are 2, 4 and 6, so 12 in 3D and 6 in 2D, where nothing
                    // along z may enter.
                    const double divA = is3D ? 4.0 : -1.0;
                    const double lapD = is3D ? 12.0 : 6.0;
                    // The terms are rho·div A, rho/dt·D and 2·mu·lap D. In 2D this is −1.3 + 130·D
                    // + 0.24. Central differences are exact for these linear and quadratic fields,
                    // so the tolerance covers rounding alone.
                    const double expected = 1.3 * divA + 1.3 / 0.01 * d(i, j, k) + 0.04 * lapD;
                    ASSERT_NEAR(r(i, j, k), expected, 1e-9) << i << " " << j << " " << k;
                }
        // The outermost layer is not written.
        EXPECT_EQ(r(0, 2, is3D ? 2 : 0), 0.0);
        // The check relies on new fields starting at zero.
        EXPECT_EQ(r(3, cs.ny - 1, 0), 0.0);
    }
}

TEST(PressureRhs, ThermoUsesTheMassFlux) {
    // ρ = 1 + x, u = y, v = x·y, w = 0: Dx(ρu) = y, Dy(ρv) = (1 + x)·x; work terms ρA = z·x,
    // D = y² (Laplacian 2).
    CaseParameters cs = testing::makeCase(6, 7, 5, 0.5, 0.6, 0.4, 1);
    cs.mu = 0.1;
    cs.deltat = 0.5;
    const ThreadBlock b = makeThreadBlock(cs, 0);
    Field3D rho(6, 7, 5), u(6, 7, 5), v(6, 7, 5), w(6, 7, 5), a0(6, 7, 5), a1(6, 7, 5), a2(6, 7, 5),
        d(6, 7, 5), r(6, 7, 5);
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                const double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
                rho(i, j, k) = 1 + x;
                u(i, j, k) = y;
                v(i, j, k) = x * y;
                a0(i, j, k) = z * x;
                // a2 varies along x but not along z, so it must add nothing; a derivative taken
                // along the wrong axis would add 1. a1 stays zero.
                a2(i, j, k) = x;
                d(i, j, k) = y * y;
            }
    pressureRhsThermo(cs, b, rho, u, v, w, a0, a1, a2, d, r);
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                const double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
                // The mass flux divergence is divided by dt, z is the x derivative of a0, and the
                // last term is 2·mu·2. At x = y = z = 0.1 this gives 0.21/0.5 + 0.1 + 0.4 = 0.92.
                const double expected = (y + (1 + x) * x) / 0.5 + z + 2 * 0.1 * 2.0;
                ASSERT_NEAR(r(i, j, k), expected, 1e-9);
            }
}

TEST(PressureSolve, StartRelaxSumAndSubtract) {
    CaseParameters cs = testing::makeCase(8, 6, 5, 1, 1, 1, 4);
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    Field3D p(8, 6, 5), pOld(8, 6, 5), snap(8, 6, 5);
    fillPseudoRandom(p, 9);
    for (const ThreadBlock& b : blocks) startPressureSolve(b, p, pOld, snap);
    // The outer layer is compared as well, so the blocks' copies have to reach beyond the nodes
    // that the sweeps update.
    for (std::size_t n = 0; n < p.size(); ++n) {
        ASSERT_EQ(pOld.data[n], p.data[n]);
        ASSERT_EQ(snap.data[n], p.data[n]);
    }
    // Relaxation blends the interior only.
    Field3D q(8, 6, 5);
    q.fill(1.0);
    for (const ThreadBlock& b : blocks) relaxPressure(b, 0.25, pOld, q);
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 8; ++i) {
                const bool interior = i > 0 && i < 7 && j > 0 && j < 5 && k > 0 && k < 4;
                // The factor 0.25 weights the new pressure, here 1 everywhere, and 0.75 the old
                // one: an old value of −0.2 becomes 0.1.
                const double expected = interior ? 0.75 * pOld(i, j, k) + 0.25 : 1.0;
                ASSERT_DOUBLE_EQ(q(i, j, k), expected);
            }
    // Block sums cover every node once; subtracting the mean leaves mean zero.
    double total = 0, direct = 0;
    for (const ThreadBlock& b : blocks) total += blockSum(b, p);
    for (std::size_t n = 0; n < p.size(); ++n) direct += p.data[n];
    // Adding block by block changes the order of the additions, so the two sums may differ by
    // rounding.
    EXPECT_NEAR(total, direct, 1e-12);
    // The mean is over all 240 nodes, the outer layer included. Subtracting it from the 72
    // interior nodes alone would leave a sum of 168 times the mean.
    const double mean = total / 8 / 6 / 5;
    for (const ThreadBlock& b : blocks) subtractMean(b, mean, p);
    double after = 0;
    for (std::size_t n = 0; n < p.size(); ++n) after += p.data[n];
    EXPECT_NEAR(after, 0.0, 1e-12);
}

}  // namespace
}  // namespace rv
