// Explicit phases of the constant-density step on tiny grids with fields set by hand: upwind
// direction, uniform and linear fields, diffusion of quadratics, face terms with one-sided
// normal differences, the Smagorinsky stresses and their divergence, the pressure gradient, the
// update, and independence of the block decomposition.
#include "solver/momentum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "phase_fixture.h"
#include "solver/boundary_conditions.h"
#include "solver/momentum_stencils.h"
#include "solver_test_case.h"

namespace rv {
namespace {

using testing::forEachBlock;
using testing::kUntouched;
using testing::makeCase;
using testing::PhaseFields;
using testing::setField;

// 3D case of 6 × 5 × 7 nodes with unequal spacings, viscosity 0.1, density 2.
CaseParameters case3D(int threads = 1) {
    // The extents give dx = 0.5/5 = 0.1, dy = 0.2/4 = 0.05 and dz = 0.9/6 = 0.15, so a stencil
    // that mixes up two axes gives a wrong number. The kinematic viscosity is 0.1/2 = 0.05 and the
    // scalar diffusivity 0.05/0.8 = 0.0625.
    CaseParameters cs = makeCase(6, 5, 7, 0.5, 0.2, 0.9, threads);
    cs.mu = 0.1;
    cs.rhoW = 2.0;
    cs.Sc = 0.8;
    return cs;
}

// One node along z selects the 2D branches of the phases. The spacings are dx = 0.6/6 = 0.1 and dy
// = 0.25/5 = 0.05; the viscosity and density are those of the 3D case.
CaseParameters case2D(int threads = 1) {
    CaseParameters cs = makeCase(7, 6, 1, 0.6, 0.25, 1.0, threads);
    cs.mu = 0.1;
    cs.rhoW = 2.0;
    cs.Sc = 0.8;
    return cs;
}

// Runs each phase over the whole grid before the next. Together they fill the work arrays at
// interior and face nodes, which the stress divergence needs: its central differences at a node
// beside a face read the stress on that face.
void runPhase1And2(const CaseParameters& cs, PhaseFields& pf) {
    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeFaceTerms(cs, pf.f, b); });
}

// A 2D grid has the single plane k = 0, which would fail the test on k, so z counts only when nz
// is above 1.
bool interior(const CaseParameters& cs, int i, int j, int k) {
    return i > 0 && i < cs.nx - 1 && j > 0 && j < cs.ny - 1 &&
           (cs.nz == 1 || (k > 0 && k < cs.nz - 1));
}

// The last argument of upwind is twice the spacing, hence 1.0 for h = 0.5. The backward and
// forward differences are 3 and 9, so taking the wrong neighbour cannot give the right result.
TEST(UpwindStencil, PicksTheUpstreamNeighbour) {
    // f = (fm, f0, fp) = (1, 4, 13) with h = 0.5.
    EXPECT_DOUBLE_EQ(stencil::upwind(2.0, 1.0, 4.0, 13.0, 1.0), 2.0 * (4.0 - 1.0) / 0.5);
    // A negative speed uses the forward difference: −2·9/0.5 = −36, against 2·3/0.5 = 12 for the
    // positive speed above.
    EXPECT_DOUBLE_EQ(stencil::upwind(-2.0, 1.0, 4.0, 13.0, 1.0), -2.0 * (13.0 - 4.0) / 0.5);
    EXPECT_DOUBLE_EQ(stencil::upwind(0.0, 1.0, 4.0, 13.0, 1.0), 0.0);
}

// The flux form of the stencils (what the reciprocal form runs) against the method's forms on
// pseudo-random nodes, both signs of the velocity, steep and flat neighbours and varying
// densities: equal to rounding, relative to the size of the terms each form adds up.
TEST(UpwindStencil, FluxFormAgreesWithTheMethodsStencils) {
    using namespace stencil;
    // The fixed seed makes the run repeatable, so the n printed by a failure leads back to the
    // same inputs. The generator is advanced by each call of next, so adding or removing a call
    // changes the values after it.
    std::uint64_t state = 12345;
    const auto next = [&] {
        // Unsigned 64-bit arithmetic wraps modulo 2^64, which the recurrence relies on; a signed
        // type would overflow with undefined behaviour.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, which a double holds exactly. Scaling by 2^-53 gives
        // [0, 1), and the last step maps that to [−1, 1).
        return double(state >> 11) * 0x1.0p-53 * 2 - 1;
    };
    struct H {
        double dxx, dyy, dzz;
    };
    for (int n = 0; n < 2000; ++n) {
        // next() + 1 lies in [0, 2), so h lies between 0.01 and 0.41 and cannot reach zero. In one
        // node out of three the scale makes the +x neighbour up to 1000 times larger than the
        // others, the steep case.
        const double h = 0.01 + 0.2 * (next() + 1), scale = n % 3 == 0 ? 1e3 : 1.0;
        // The order is centre, −x, +x, −y, +y, −z, +z. Braced initialisers are evaluated from left
        // to right, so the sequence of random numbers falls on the same members with any compiler.
        const Star f{next(), next(), scale * next(), next(), next() * 1e-3, next(), next()};
        // The densities stay between 0.5 and 1.5, so they are positive and none is close to zero.
        const Star r{1 + 0.5 * next(), 1 + 0.5 * next(), 1 + 0.5 * next(), 1 + 0.5 * next(),
                     1 + 0.5 * next(), 1 + 0.5 * next(), 1 + 0.5 * next()};
        // In one node out of seven the speed is exactly zero, the boundary between the two upwind
        // branches. The advection tolerance is then zero too, so both forms must give exactly zero
        // there.
        const double a = n % 7 == 0 ? 0.0 : 3 * next();
        // The flux form works on the differences to the neighbours, taken once and used by the
        // advection, the Laplacian and the weighted Laplacian below.
        const Differences d = differences3(f);
        const double size = std::fabs(f.c) + std::fabs(f.xm) + std::fabs(f.xp);
        // Rounding error grows with the size of the terms and not with their difference, which can
        // cancel almost completely. The tolerance is therefore built from the magnitudes |c| +
        // |xm| + |xp| times |a|/h.
        const double tolAdv = 2e-15 * std::fabs(a) * size / h;
        EXPECT_NEAR(upwindFlux(a / h, d.mx, d.px), upwind(a, f.xm, f.c, f.xp, 2 * h), tolAdv)
            << n;
        // Picks the upstream neighbour: dm for a ≥ 0, dp for a < 0.
        EXPECT_EQ(upwindFlux(a / h, d.mx, d.px), (a / h) * (a < 0 ? d.px : d.mx)) << n;
        // The three squared spacings differ, so exchanging two axes in the flux form would show.
        // The smallest of them, 0.5·h², is the divisor in the Laplacian's tolerance because it
        // amplifies rounding the most.
        const H hh{h * h, 2 * h * h, 0.5 * h * h};
        const double sum = std::fabs(f.c) + std::fabs(f.xm) + std::fabs(f.xp) + std::fabs(f.ym) +
                           std::fabs(f.yp) + std::fabs(f.zm) + std::fabs(f.zp);
        const double tolLap = 1e-15 * 4 * sum / (0.5 * h * h);
        EXPECT_NEAR(laplaceFlux3(d, hh), laplace3(f, hh), tolLap) << n;
        EXPECT_NEAR(weightedFlux3(d, faceDensities3(r, hh)), weightedLaplace3(f, r, hh),
                    3 * tolLap)
            << n;
    }
}

// Advection of the species by a uniform velocity along one axis: the right-hand side depends
// on the upstream neighbour only and equals −a·(y − y_up)/h.
struct UpwindCase {
    // 0, 1 or 2 for x, y or z; it indexes the velocity components, the unit steps and the spacings
    // of the test.
    int axis;
    // Must not be zero: the sign decides which side is upstream.
    double speed;
};

class SpeciesUpwind : public ::testing::TestWithParam<UpwindCase> {};

TEST_P(SpeciesUpwind, UsesOnlyTheUpstreamNeighbour) {
    const UpwindCase tc = GetParam();
    CaseParameters cs = case3D();
    cs.mu = 0.0;  // no diffusion
    cs.speciesActive = true;
    PhaseFields pf(cs);
    Field3D* vel[3] = {&pf.u, &pf.v, &pf.w};
    vel[tc.axis]->fill(tc.speed);
    // A random field makes the upstream and downstream differences unlike each other; in a uniform
    // or linear one the wrong neighbour would go unnoticed.
    testing::fillPseudoRandom(pf.y, 7);
    const int i = 2, j = 2, k = 3;
    const int step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int* s = step[tc.axis];
    // Offset from the node towards the side the flow comes from: −1 for a positive speed, +1 for a
    // negative one. The downstream neighbour is reached with the opposite sign.
    const int up = tc.speed > 0 ? -1 : 1;
    const double h[3] = {cs.dx, cs.dy, cs.dz};

    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
    const double yUp = pf.y(i + up * s[0], j + up * s[1], k + up * s[2]);
    // The factor up covers both signs in one formula. For speed 1.5 it is −1 and gives 1.5·(yUp −
    // y)/h; for −1.5 it is +1 and gives the same expression, which is −a·(y − yUp)/h and its
    // mirror image.
    const double expected = -tc.speed * up * (yUp - pf.y(i, j, k)) / h[tc.axis];
    const double before = pf.rhsY(i, j, k);
    EXPECT_NEAR(before, expected, 1e-12 * (1 + std::fabs(expected)));

    // Changing the downstream neighbour changes nothing.
    pf.y(i - up * s[0], j - up * s[1], k - up * s[2]) += 10.0;
    // The second run uses the same right-hand side array without clearing it. The comparison with
    // the earlier value therefore also requires that the phase overwrites rhsY and does not add to
    // it.
    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
    EXPECT_NEAR(pf.rhsY(i, j, k), before, 1e-12 * (1 + std::fabs(before)));
}

INSTANTIATE_TEST_SUITE_P(AllAxes, SpeciesUpwind,
                         ::testing::Values(UpwindCase{0, 1.5}, UpwindCase{0, -1.5},
                                           UpwindCase{1, 0.7}, UpwindCase{1, -0.7},
                                           UpwindCase{2, 2.0}, UpwindCase{2, -2.0}));

TEST(MomentumInterior, SelfAdvectionIsUpwindInBothSigns) {
    for (double sign : {1.0, -1.0}) {
        CaseParameters cs = case2D();
        cs.mu = 0.0;
        PhaseFields pf(cs);
        // The square makes the backward and forward differences unequal. At x = 0.1 with positive
        // sign u = 1.03 and the backward difference gives −1.03·0.03/0.1 = −0.309; with negative
        // sign the forward one gives 1.03·(−0.09)/0.1 = −0.927.
        setField(cs, pf.u, [&](double x, double, double) { return sign * (1.0 + 3.0 * x * x); });
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
        for (int i = 1; i < cs.nx - 1; ++i) {
            const double u0 = pf.u(i, 2, 0);
            const double diff = sign > 0 ? u0 - pf.u(i - 1, 2, 0) : pf.u(i + 1, 2, 0) - u0;
            const double expected = -u0 * diff / cs.dx;
            EXPECT_NEAR(pf.work[0](i, 2, 0), expected, 1e-12 * std::fabs(expected)) << i;
            // With zero viscosity the right-hand side holds nothing but the advection term. The
            // pressure gradient is added by a later phase, so it does not appear here.
            EXPECT_DOUBLE_EQ(pf.rhsU(i, 2, 0), pf.work[0](i, 2, 0));
        }
    }
}

TEST(MomentumInterior, UniformFlowHasNoAdvectionDiffusionDivergenceOrStress) {
    CaseParameters cs = case3D();
    cs.Cs = 0.17;
    cs.Sct = 0.7;
    cs.speciesActive = true;
    cs.ageFlag = true;
    PhaseFields pf(cs);
    pf.u.fill(1.5);
    pf.v.fill(-0.5);
    pf.w.fill(2.0);
    pf.y.fill(0.3);
    pf.age.fill(4.0);
    runPhase1And2(cs, pf);
    // Has to follow both earlier phases, since it differentiates the stresses they leave at
    // interior and face nodes.
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergence(cs, pf.f, b); });
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                // work[0..2] hold the advection terms, work[3] the divergence and work[4..9] the
                // six stresses. Differences of equal numbers are exactly zero, so no tolerance is
                // needed, and a value still at kUntouched would fail as an array that was not
                // written.
                for (int a = 0; a < 10; ++a) EXPECT_EQ(pf.work[a](i, j, k), 0.0) << a;
                EXPECT_EQ(pf.rhsU(i, j, k), 0.0);
                EXPECT_EQ(pf.rhsV(i, j, k), 0.0);
                EXPECT_EQ(pf.rhsW(i, j, k), 0.0);
                EXPECT_EQ(pf.rhsY(i, j, k), 0.0);
                // The age has a source of one per unit of time, which is all that is left when
                // advection and diffusion vanish.
                EXPECT_EQ(pf.rhsAge(i, j, k), 1.0);
            }
    // Face nodes too.
    for (int a = 0; a < 10; ++a) {
        EXPECT_EQ(pf.work[a](0, 2, 3), 0.0);
        EXPECT_EQ(pf.work[a](5, 2, 3), 0.0);
        EXPECT_EQ(pf.work[a](2, 0, 3), 0.0);
        EXPECT_EQ(pf.work[a](2, 2, 6), 0.0);
    }
    // Adding 0.01 times an exactly zero right-hand side must return the velocity bit for bit.
    forEachBlock(cs, [&](const ThreadBlock& b) { explicitUpdate(cs, 0.01, pf.f, b); });
    EXPECT_EQ(pf.u(2, 2, 2), 1.5);
    EXPECT_EQ(pf.v(2, 2, 2), -0.5);
    EXPECT_EQ(pf.w(2, 2, 2), 2.0);
}

TEST(MomentumInterior, LinearFieldGivesExactDerivatives) {
    CaseParameters cs = case3D();
    cs.Cs = 0.17;
    PhaseFields pf(cs);
    // On a linear field the backward, forward and central differences all equal the true
    // derivative up to rounding. The expected values below therefore hold whichever way the
    // velocity points at a node.
    setField(cs, pf.u, [](double x, double y, double z) { return 1 + 2 * x + 3 * y + 4 * z; });
    setField(cs, pf.v, [](double x, double y, double z) { return -1 + 0.5 * x - 2 * y + z; });
    setField(cs, pf.w, [](double x, double y, double z) { return 2 - x + y + 0.25 * z; });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
    // Gradient rows (d/dx, d/dy, d/dz) of u, v, w.
    const double gu[3] = {2, 3, 4}, gv[3] = {0.5, -2, 1}, gw[3] = {-1, 1, 0.25};
    // The diagonal rates enter once and the three shear rates twice. Here the sum is 16 + 24.5 +
    // 18 + 16 + 8 + 0.25 = 82.75.
    const double S2 = std::pow(2 * gu[0], 2) + 2 * std::pow(gu[1] + gv[0], 2) +
                      2 * std::pow(gu[2] + gw[0], 2) + std::pow(2 * gv[1], 2) +
                      2 * std::pow(gv[2] + gw[1], 2) + std::pow(2 * gw[2], 2);
    // The squared spacings add up to 0.01 + 0.0025 + 0.0225 = 0.035, which gives C ≈ −0.026. The
    // negative sign matters because the stress divergence is later subtracted, so the model ends
    // up diffusing momentum.
    const double C = -2 * std::sqrt(2.0) * 0.17 * 0.17 *
                     (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz) * std::sqrt(S2);
    // The order xx, xy, xz, yy, yz, zz is that of work[4..9]. The diagonal entries carry a factor
    // 2 because both halves of the symmetric sum are the same derivative; τxx is C·4 ≈ −0.104.
    const double tau[6] = {C * 2 * gu[0], C * (gu[1] + gv[0]), C * (gu[2] + gw[0]),
                           C * 2 * gv[1], C * (gv[2] + gw[1]), C * 2 * gw[2]};
    const double tol = 1e-11;
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                const double u = pf.u(i, j, k), v = pf.v(i, j, k), w = pf.w(i, j, k);
                EXPECT_NEAR(pf.work[3](i, j, k), 2 - 2 + 0.25, tol);
                const double au = -(u * gu[0] + v * gu[1] + w * gu[2]);
                const double av = -(u * gv[0] + v * gv[1] + w * gv[2]);
                const double aw = -(u * gw[0] + v * gw[1] + w * gw[2]);
                EXPECT_NEAR(pf.work[0](i, j, k), au, tol);
                EXPECT_NEAR(pf.work[1](i, j, k), av, tol);
                EXPECT_NEAR(pf.work[2](i, j, k), aw, tol);
                // No curvature: the viscous terms vanish.
                EXPECT_NEAR(pf.rhsU(i, j, k), au, tol);
                // The stresses exist at this point but have not entered the right-hand sides; that
                // is left to the stress divergence phase, so only advection is expected.
                EXPECT_NEAR(pf.rhsW(i, j, k), aw, tol);
                for (int s = 0; s < 6; ++s)
                    EXPECT_NEAR(pf.work[4 + s](i, j, k), tau[s], 1e-12) << s;
            }
}

TEST(MomentumInterior, DiffusionOfQuadratics) {
    CaseParameters cs = case3D();
    cs.speciesActive = true;
    cs.ageFlag = true;
    // nu is 0.05 and kappa 0.0625. The three-point second difference is exact on a square: ((x +
    // h)² − 2x² + (x − h)²)/h² = 2. The checks below thus expect 0.05·6 = 0.3 for w, 0.0625·6 =
    // 0.375 for the species and 1.375 for the age.
    const double nu = cs.mu / cs.rhoW, kappa = nu / cs.Sc;
    {
        // w varies across the flow only, so it is not advected by itself.
        PhaseFields pf(cs);
        setField(cs, pf.w, [](double x, double y, double) { return x * x + 2 * y * y; });
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
        for (int k = 1; k < cs.nz - 1; ++k)
            for (int j = 1; j < cs.ny - 1; ++j)
                for (int i = 1; i < cs.nx - 1; ++i) {
                    EXPECT_NEAR(pf.rhsW(i, j, k), nu * (2 + 4), 1e-11);
                    EXPECT_EQ(pf.rhsU(i, j, k), 0.0);
                    EXPECT_EQ(pf.rhsV(i, j, k), 0.0);
                }
    }
    {
        // Scalars in fluid at rest.
        PhaseFields pf(cs);
        auto q = [](double x, double y, double z) { return x * x - y * y + 3 * z * z; };
        setField(cs, pf.y, q);
        setField(cs, pf.age, q);
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
        for (int k = 1; k < cs.nz - 1; ++k)
            for (int j = 1; j < cs.ny - 1; ++j)
                for (int i = 1; i < cs.nx - 1; ++i) {
                    EXPECT_NEAR(pf.rhsY(i, j, k), kappa * (2 - 2 + 6), 1e-11);
                    EXPECT_NEAR(pf.rhsAge(i, j, k), kappa * 6 + 1, 1e-11);
                }
    }
}

TEST(MomentumInterior, SubgridModelAndTurbulentScalarDiffusion) {
    // Shear u = y gives S2 = 2 everywhere; the species varies along z only, so it is not advected.
    struct Case {
        // kFree in Cs switches the subgrid model off, kFree in Sct only the turbulent part of the
        // scalar diffusion.
        double Cs, Sct;
        // What the settings should produce. The third case has Sct but no Cs: turbulent scalar
        // diffusion is derived from the subgrid coefficient, so without the model there is none.
        bool stresses, turbulent;
    } cases[] = {{0.17, 0.7, true, true}, {0.17, kFree, true, false}, {kFree, 0.7, false, false}};
    for (const Case& tc : cases) {
        CaseParameters cs = case3D();
        cs.Cs = tc.Cs;
        cs.Sct = tc.Sct;
        cs.speciesActive = true;
        PhaseFields pf(cs);
        setField(cs, pf.u, [](double, double y, double) { return y; });
        setField(cs, pf.y, [](double, double, double z) { return z * z; });
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
        // Written with 0.17 and not tc.Cs, which is kFree in the third case, where C goes unused.
        // With S2 = 2 it is −4·0.0289·0.035 = −0.004046.
        const double C = -2 * std::sqrt(2.0) * 0.17 * 0.17 *
                         (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz) * std::sqrt(2.0);
        const double kappa = cs.mu / cs.rhoW / cs.Sc;
        // The second derivative of z² is 2, so the molecular part is 0.0625·2 = 0.125. The
        // turbulent part turns the negative C into a positive diffusivity and adds 0.004046/0.7 =
        // 0.00578.
        const double expectedY = kappa * 2 + (tc.turbulent ? -(0.5 * C / 0.7) * 2 : 0.0);
        EXPECT_NEAR(pf.rhsY(2, 2, 3), expectedY, 1e-12) << tc.Cs << " " << tc.Sct;
        if (tc.stresses) {
            EXPECT_NEAR(pf.work[5](2, 2, 3), C, 1e-14);  // τxy
            EXPECT_EQ(pf.work[4](2, 2, 3), 0.0);         // τxx
        } else {
            // With the model off the stress arrays must not even be cleared: they still hold the
            // marker the fixture put there.
            for (int a = 4; a < 10; ++a) EXPECT_EQ(pf.work[a](2, 2, 3), kUntouched);
        }
    }
}

TEST(MomentumInterior, TwoDimensionalCaseKeepsWZeroAndHasNoSubgridModel) {
    CaseParameters cs = case2D();
    // Both settings would switch the model on in 3D. They are given here to show that a 2D grid
    // ignores them, as the untouched stresses below require.
    cs.Cs = 0.17;
    cs.Sct = 0.7;
    PhaseFields pf(cs);
    testing::fillPseudoRandom(pf.u, 1);
    testing::fillPseudoRandom(pf.v, 2);
    // A nonzero start shows that the interior phase writes zero into rhsW; had it merely skipped
    // w, the 3.0 would remain.
    pf.rhsW.fill(3.0);
    runPhase1And2(cs, pf);
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergence(cs, pf.f, b); });
    for (int j = 1; j < cs.ny - 1; ++j)
        for (int i = 1; i < cs.nx - 1; ++i) {
            EXPECT_EQ(pf.rhsW(i, j, 0), 0.0);
            EXPECT_EQ(pf.work[2](i, j, 0), kUntouched);
            for (int a = 4; a < 10; ++a) EXPECT_EQ(pf.work[a](i, j, 0), kUntouched);
            const double d = (pf.u(i + 1, j, 0) - pf.u(i - 1, j, 0)) / (2 * cs.dx) +
                             (pf.v(i, j + 1, 0) - pf.v(i, j - 1, 0)) / (2 * cs.dy);
            // The loops multiply by 1/(2h): equal to the quotients up to rounding.
            EXPECT_NEAR(pf.work[3](i, j, 0), d, 1e-12);
        }
    forEachBlock(cs, [&](const ThreadBlock& b) { explicitUpdate(cs, 0.1, pf.f, b); });
    // Checked over the whole array, boundary included. rhsW started at 3.0 everywhere, and a step
    // of 0.1 with that value would leave 0.3 in w.
    for (std::size_t n = 0; n < pf.w.size(); ++n) ASSERT_EQ(pf.w.data[n], 0.0);
}

TEST(FaceTerms, NormalDerivativesAreOneSidedAndEdgesAreLeftAlone) {
    CaseParameters cs = case3D();
    cs.Cs = 0.17;
    PhaseFields pf(cs);
    // u = 1 + x², v = y², w = z²: one-sided differences differ from the exact derivative.
    setField(cs, pf.u, [](double x, double, double) { return 1 + x * x; });
    setField(cs, pf.v, [](double, double y, double) { return y * y; });
    setField(cs, pf.w, [](double, double, double z) { return z * z; });
    // Only the face phase runs, on fresh arrays, so whatever differs from kUntouched afterwards
    // was written by it.
    forEachBlock(cs, [&](const ThreadBlock& b) { computeFaceTerms(cs, pf.f, b); });
    const double lx = cs.lx, ly = cs.ly, lz = cs.lz;
    const int j = 2, k = 3;
    const double y = j * cs.dy, z = k * cs.dz;
    // x = 0: forward difference of u is dx; tangential derivatives are central (exact).
    EXPECT_NEAR(pf.work[3](0, j, k), cs.dx + 2 * y + 2 * z, 1e-12);
    // u = 1 is positive at x = 0, so its upstream neighbour would lie outside the grid. The inward
    // difference is used instead, which gives −1·0.1.
    EXPECT_NEAR(pf.work[0](0, j, k), -(1.0 * cs.dx), 1e-12);
    // x = lx: backward difference 2·lx − dx, and Au = −u·N u.
    const double nHigh = 2 * lx - cs.dx;
    // With y = 0.1 and z = 0.45 the sum is 0.9 + 0.2 + 0.9 = 2.0; the exact derivative of u at the
    // face would be 1.0 where the one-sided one is 0.9.
    EXPECT_NEAR(pf.work[3](cs.nx - 1, j, k), nHigh + 2 * y + 2 * z, 1e-12);
    EXPECT_NEAR(pf.work[0](cs.nx - 1, j, k), -(1 + lx * lx) * nHigh, 1e-12);
    // The v and w advection on an x face is upwind along y and z: −v·(v − v₋)/dy for v > 0.
    const double v0 = y * y, vm = (y - cs.dy) * (y - cs.dy);
    // v0 = 0.01 and vm = 0.0025, so the value is −0.01·0.0075/0.05 = −0.0015. v does not change
    // along x or z, so the other two directions add nothing.
    EXPECT_NEAR(pf.work[1](0, j, k), -v0 * (v0 - vm) / cs.dy, 1e-12);
    // y faces and z faces.
    EXPECT_NEAR(pf.work[3](2, 0, k), 2 * (2 * cs.dx) + cs.dy + 2 * z, 1e-12);
    // On the high y face the normal difference points backward: 0.4 − 0.05 = 0.35, while x and z
    // stay central. The sum is 0.4 + 0.35 + 0.9 = 1.65.
    EXPECT_NEAR(pf.work[3](2, cs.ny - 1, k), 2 * (2 * cs.dx) + (2 * ly - cs.dy) + 2 * z, 1e-12);
    EXPECT_NEAR(pf.work[3](2, j, 0), 2 * (2 * cs.dx) + 2 * y + cs.dz, 1e-12);
    EXPECT_NEAR(pf.work[3](2, j, cs.nz - 1), 2 * (2 * cs.dx) + 2 * y + (2 * lz - cs.dz), 1e-12);
    // The stresses on the face use the one-sided normal difference.
    // Normal strain rates at (0, j, k): Nx u, Dy v, Dz w; the shear rates vanish.
    const struct { double a, b, c; } g{cs.dx, 2 * y, 2 * z};
    // The shear terms are left out because each component varies along its own axis only. The sum
    // is 0.2² + 0.4² + 1.8² = 3.44.
    const double S2 = std::pow(2 * g.a, 2) + std::pow(2 * g.b, 2) + std::pow(2 * g.c, 2);
    const double C = -2 * std::sqrt(2.0) * 0.17 * 0.17 *
                     (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz) * std::sqrt(S2);
    EXPECT_NEAR(pf.work[4](0, j, k), C * 2 * g.a, 1e-13);
    EXPECT_NEAR(pf.work[7](0, j, k), C * 2 * g.b, 1e-13);
    EXPECT_EQ(pf.work[5](0, j, k), 0.0);
    // Edges and corners are not computed; interior nodes are not touched.
    for (int a = 0; a < 10; ++a) {
        // Leaving the edges out does no harm to the later phases: the neighbours of an interior
        // node along the axes can lie on a face but not on an edge or corner.
        EXPECT_EQ(pf.work[a](0, 0, k), kUntouched);
        EXPECT_EQ(pf.work[a](0, j, 0), kUntouched);
        EXPECT_EQ(pf.work[a](cs.nx - 1, cs.ny - 1, cs.nz - 1), kUntouched);
        EXPECT_EQ(pf.work[a](2, 2, 2), kUntouched);
    }
    // Right-hand sides stay zero on faces.
    EXPECT_EQ(pf.rhsU(0, j, k), 0.0);
}

TEST(StressDivergence, CentralDivergenceOfTheStresses) {
    CaseParameters cs = case3D();
    cs.Cs = 0.17;
    PhaseFields pf(cs);
    // The stresses are set by hand in place of running the earlier phases, with a different shape
    // for each, so a derivative along the wrong axis or of the wrong component changes the result.
    // τyz = x, for example, must contribute nothing to v or w.
    setField(cs, pf.work[4], [](double x, double, double) { return x * x; });   // τxx
    setField(cs, pf.work[5], [](double, double y, double) { return y * y; });   // τxy
    setField(cs, pf.work[6], [](double, double, double z) { return z * z; });   // τxz
    setField(cs, pf.work[7], [](double, double y, double) { return 3 * y; });   // τyy
    setField(cs, pf.work[8], [](double x, double, double) { return x; });       // τyz
    setField(cs, pf.work[9], [](double, double, double z) { return -2 * z; });  // τzz
    // A nonzero start distinguishes subtracting from the right-hand side from overwriting it.
    pf.rhsU.fill(1.0);
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergence(cs, pf.f, b); });
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                const double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
                // At node (1, 1, 1), with x = 0.1, y = 0.05 and z = 0.15, this is 1 − (0.2 + 0.1 +
                // 0.3) = 0.4.
                EXPECT_NEAR(pf.rhsU(i, j, k), 1.0 - (2 * x + 2 * y + 2 * z), 1e-12);
                EXPECT_NEAR(pf.rhsV(i, j, k), -(0.0 + 3.0 + 0.0), 1e-12);
                EXPECT_NEAR(pf.rhsW(i, j, k), -(0.0 + 0.0 - 2.0), 1e-12);
            }
    // A face node keeps its starting value because the phase works on interior nodes only.
    EXPECT_EQ(pf.rhsU(0, 2, 2), 1.0);
}

TEST(PressureGradient, SubtractsTheCentralGradientOverRho) {
    for (int nz : {1, 7}) {
        CaseParameters cs = nz == 1 ? case2D() : case3D();
        PhaseFields pf(cs);
        setField(cs, pf.p, [](double x, double y, double z) { return 3 * x + 2 * y + z * z; });
        forEachBlock(cs, [&](const ThreadBlock& b) { addPressureGradient(cs, pf.p, pf.f, b); });
        for (int k = 0; k < cs.nz; ++k)
            for (int j = 0; j < cs.ny; ++j)
                for (int i = 0; i < cs.nx; ++i) {
                    // Face nodes get no pressure gradient; their velocities are set by the
                    // boundary routines and not by the momentum equation.
                    if (!interior(cs, i, j, k)) {
                        EXPECT_EQ(pf.rhsU(i, j, k), 0.0);
                        continue;
                    }
                    EXPECT_NEAR(pf.rhsU(i, j, k), -3 / cs.rhoW, 1e-12);
                    EXPECT_NEAR(pf.rhsV(i, j, k), -2 / cs.rhoW, 1e-12);
                    // The central difference of z² is exactly 2z, so at z = 0.15 the term is
                    // −0.15. In 2D there is no neighbour along z, and rhsW must stay zero.
                    const double dz = nz == 1 ? 0.0 : -2 * cs.zCoord[k] / cs.rhoW;
                    EXPECT_NEAR(pf.rhsW(i, j, k), dz, 1e-12);
                }
    }
}

TEST(ExplicitUpdate, AgeGrowsByTheTimeStepAtRest) {
    // Fluid at rest in a box with open (copied) faces: with the age boundary after every
    // update, the age stays uniform and grows by the time step everywhere.
    CaseParameters cs = case3D();
    cs.ageFlag = true;
    testing::TestBoundary tb(cs, kBcFree, kBcFree);
    testing::classifyPainted(*tb, cs);
    PhaseFields pf(cs);
    // A power of two, so the sums 0.125, 0.25 and 0.375 are exact in binary and can be compared
    // without a tolerance.
    const double dt = 0.125;
    for (int s = 1; s <= 3; ++s) {
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
        forEachBlock(cs, [&](const ThreadBlock& b) { explicitUpdate(cs, dt, pf.f, b); });
        // Between the update and the boundary routine the faces lag one step behind the interior.
        // Left so, the next step would see a jump at the faces and diffuse it inwards, and the age
        // would no longer be uniform.
        EXPECT_EQ(pf.age(0, 2, 3), (s - 1) * dt);  // faces have no right-hand side
        applyAgeBoundary(cs, *tb, pf.age);
        for (std::size_t n = 0; n < pf.age.size(); ++n) ASSERT_EQ(pf.age.data[n], s * dt) << n;
    }
}

TEST(ExplicitUpdate, AddsTimeStepTimesRightHandSideOverTheWholeBlock) {
    CaseParameters cs = case3D(4);
    cs.speciesActive = true;
    PhaseFields pf(cs);
    pf.u.fill(1.0);
    pf.rhsU.fill(2.0);
    pf.rhsV.fill(-4.0);
    pf.rhsW.fill(8.0);
    pf.rhsY.fill(0.5);
    forEachBlock(cs, [&](const ThreadBlock& b) { explicitUpdate(cs, 0.25, pf.f, b); });
    // Covers faces, edges and corners, unlike the interior phases. u must be 1 + 0.25·2 = 1.5 at
    // each node: a node left out would stay at 1.0 and one updated by two blocks would reach 2.0.
    for (std::size_t n = 0; n < pf.u.size(); ++n) {
        ASSERT_EQ(pf.u.data[n], 1.5);
        ASSERT_EQ(pf.v.data[n], -1.0);
        ASSERT_EQ(pf.w.data[n], 2.0);
        ASSERT_EQ(pf.y.data[n], 0.125);
    }
}

// The formulas of the interior phase written node by node, for comparison with the loops (which
// work on long rows in chunks), in both quotient forms: the divisors of the formulas are those of
// the form, and the reciprocal form takes its advection and diffusion stencils in flux form.
// Bit-identical results are expected.
template <Quotients kQ>
void checkLongRowsAgainstNodeFormulas() {
    // This sets a mode outside the case, so it stays in force after the function returns; the
    // caller has to put it back.
    setQuotients(kQ);
    CaseParameters cs = makeCase(45, 5, 4, 2.0, 0.3, 0.2);
    cs.mu = 0.01;
    cs.Cs = 0.17;
    cs.Sct = 0.7;
    cs.speciesActive = true;
    cs.ageFlag = true;
    PhaseFields pf(cs);
    // Each field has its own seed, so that confusing two of them, or two components, cannot give
    // the same numbers.
    testing::fillPseudoRandom(pf.u, 41);
    testing::fillPseudoRandom(pf.v, 42);
    testing::fillPseudoRandom(pf.w, 43);
    testing::fillPseudoRandom(pf.y, 44);
    testing::fillPseudoRandom(pf.age, 45);
    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
    using namespace stencil;
    using D = Divisor<kQ>;
    // Dividing by h and multiplying by its rounded reciprocal can differ in the last bit. The
    // expected values must go through the same Divisor type as the loops or the exact comparisons
    // would fail.
    const D tdx(2 * cs.dx), tdy(2 * cs.dy), tdz(2 * cs.dz);
    const D dxx(cs.dx * cs.dx), dyy(cs.dy * cs.dy), dzz(cs.dz * cs.dz);
    const D dx(cs.dx), dy(cs.dy), dz(cs.dz);
    struct {
        D dxx, dyy, dzz;
    } const hh{dxx, dyy, dzz};
    const double nu = cs.mu / cs.rhoW;
    // Floating-point products depend on their grouping, so the order of the factors here is part
    // of the expected result. Rearranging it can change the last bit.
    const double cc = -2.0 * std::sqrt(2.0) * (cs.Cs * cs.Cs) *
                      (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz);
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                auto differences = [&](const Field3D& f) {
                    return differences3(Star{f(i, j, k), f(i - 1, j, k), f(i + 1, j, k),
                                             f(i, j - 1, k), f(i, j + 1, k), f(i, j, k - 1),
                                             f(i, j, k + 1)});
                };
                // Picks the stencil that belongs to the quotient form. The flux form receives
                // velocities already divided by the spacing, whereas upwind receives the plain
                // velocity and divisors of twice the spacing.
                auto adv = [&](const Field3D& f) {
                    if constexpr (kQ == Quotients::kReciprocal)
                        return advectFlux3(differences(f), pf.u(i, j, k) / dx,
                                           pf.v(i, j, k) / dy, pf.w(i, j, k) / dz);
                    return upwind(pf.u(i, j, k), f(i - 1, j, k), f(i, j, k), f(i + 1, j, k), tdx) +
                           upwind(pf.v(i, j, k), f(i, j - 1, k), f(i, j, k), f(i, j + 1, k), tdy) +
                           upwind(pf.w(i, j, k), f(i, j, k - 1), f(i, j, k), f(i, j, k + 1), tdz);
                };
                auto lap = [&](const Field3D& f) {
                    if constexpr (kQ == Quotients::kReciprocal)
                        return laplaceFlux3(differences(f), hh);
                    return second(f(i - 1, j, k), f(i, j, k), f(i + 1, j, k), dxx) +
                           second(f(i, j - 1, k), f(i, j, k), f(i, j + 1, k), dyy) +
                           second(f(i, j, k - 1), f(i, j, k), f(i, j, k + 1), dzz);
                };
                auto d = [&](const Field3D& f, int axis) {
                    if (axis == 0) return central(f(i - 1, j, k), f(i + 1, j, k), tdx);
                    if (axis == 1) return central(f(i, j - 1, k), f(i, j + 1, k), tdy);
                    return central(f(i, j, k - 1), f(i, j, k + 1), tdz);
                };
                const double Au = -adv(pf.u), Av = -adv(pf.v), Aw = -adv(pf.w);
                ASSERT_EQ(pf.work[0](i, j, k), Au) << i << " " << j << " " << k;
                ASSERT_EQ(pf.work[1](i, j, k), Av);
                ASSERT_EQ(pf.work[2](i, j, k), Aw);
                ASSERT_EQ(pf.work[3](i, j, k), d(pf.u, 0) + d(pf.v, 1) + d(pf.w, 2));
                ASSERT_EQ(pf.rhsU(i, j, k), Au + nu * lap(pf.u));
                ASSERT_EQ(pf.rhsV(i, j, k), Av + nu * lap(pf.v));
                ASSERT_EQ(pf.rhsW(i, j, k), Aw + nu * lap(pf.w));
                const double ux = d(pf.u, 0), uy = d(pf.u, 1), uz = d(pf.u, 2);
                const double vx = d(pf.v, 0), vy = d(pf.v, 1), vz = d(pf.v, 2);
                const double wx = d(pf.w, 0), wy = d(pf.w, 1), wz = d(pf.w, 2);
                // The brackets fix which products are formed first and must be kept; the formula
                // equals the one in the linear-field test but is compared here bit for bit.
                const double S2 = (2 * ux) * (2 * ux) + 2 * ((uy + vx) * (uy + vx)) +
                                  2 * ((uz + wx) * (uz + wx)) + (2 * vy) * (2 * vy) +
                                  2 * ((vz + wy) * (vz + wy)) + (2 * wz) * (2 * wz);
                const double C = cc * std::sqrt(S2);
                ASSERT_EQ(pf.work[4](i, j, k), C * 2 * ux);
                ASSERT_EQ(pf.work[5](i, j, k), C * (uy + vx));
                ASSERT_EQ(pf.work[9](i, j, k), C * 2 * wz);
                const double kappa = nu / cs.Sc, turb = -(0.5 * C / D(cs.Sct));
                // The terms are added in the order advection, molecular, turbulent; the age adds
                // its source of 1 last. Summing in another order, or merging kappa and turb into
                // one factor, could round differently.
                ASSERT_EQ(pf.rhsY(i, j, k), -adv(pf.y) + kappa * lap(pf.y) + turb * lap(pf.y));
                ASSERT_EQ(pf.rhsAge(i, j, k),
                          -adv(pf.age) + kappa * lap(pf.age) + turb * lap(pf.age) + 1.0);
            }
}

TEST(MomentumInterior, LongRowsMatchTheNodeFormulas) {
    // The destructor resets the mode on each way out of the test, so later tests in the same
    // process are not left with the division form. A failed ASSERT in the helper returns from the
    // helper only, so the second form is still checked.
    struct Restore {
        ~Restore() { setQuotients(Quotients::kReciprocal); }
    } restore;
    checkLongRowsAgainstNodeFormulas<Quotients::kDivision>();
    checkLongRowsAgainstNodeFormulas<Quotients::kReciprocal>();
}

// Every phase gives bit-identical results whatever the decomposition into blocks.
TEST(MomentumPhases, ResultsDoNotDependOnTheBlocks) {
    for (int nz : {1, 7}) {
        CaseParameters one = nz == 1 ? case2D(1) : case3D(1);
        CaseParameters many = nz == 1 ? case2D(6) : case3D(8);
        // Guards against a vacuous comparison: with one block on both sides the test would pass
        // without checking anything.
        ASSERT_GT(many.numThreads, 1);
        for (CaseParameters* cs : {&one, &many}) {
            cs->Cs = 0.17;
            cs->Sct = 0.7;
            cs->speciesActive = true;
            cs->ageFlag = true;
        }
        PhaseFields a(one), b(many);
        for (PhaseFields* pf : {&a, &b}) {
            testing::fillPseudoRandom(pf->u, 11);
            testing::fillPseudoRandom(pf->v, 12);
            // In 2D w keeps its initial zeros, as a flow in the plane requires.
            if (nz > 1) testing::fillPseudoRandom(pf->w, 13);
            testing::fillPseudoRandom(pf->y, 14);
            testing::fillPseudoRandom(pf->age, 15);
            testing::fillPseudoRandom(pf->p, 16);
        }
        // The phases run in the order of a time step. Each finishes on all blocks before the next
        // starts, because blocks read values of their neighbours; the update comes last since it
        // overwrites the velocities that the other phases difference.
        for (auto [cs, pf] : {std::pair{&one, &a}, std::pair{&many, &b}}) {
            runPhase1And2(*cs, *pf);
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { computeStressDivergence(*cs, pf->f, blk); });
            forEachBlock(
                *cs, [&](const ThreadBlock& blk) { addPressureGradient(*cs, pf->p, pf->f, blk); });
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { explicitUpdate(*cs, 0.01, pf->f, blk); });
        }
        const Field3D* fa[] = {&a.u, &a.v, &a.w, &a.y, &a.age, &a.rhsU, &a.rhsV, &a.rhsW, &a.rhsY};
        const Field3D* fb[] = {&b.u, &b.v, &b.w, &b.y, &b.age, &b.rhsU, &b.rhsV, &b.rhsW, &b.rhsY};
        for (int f = 0; f < 9; ++f)
            for (std::size_t n = 0; n < a.u.size(); ++n)
                ASSERT_EQ(fa[f]->data[n], fb[f]->data[n]) << "field " << f << " node " << n;
        // Covers the whole arrays. Edge nodes still hold kUntouched in both runs, so a block that
        // writes outside its own nodes is noticed as well.
        for (int w = 0; w < 10; ++w)
            for (std::size_t n = 0; n < a.u.size(); ++n)
                ASSERT_EQ(a.work[w].data[n], b.work[w].data[n]) << "work " << w << " node " << n;
    }
}

// Blocks cut along x as well, some of them one node wide or with an empty interior, others long
// enough for the chunked row loop but starting at an odd offset: every explicit phase gives
// bit-identical results to one block over the grid, in 2D and in 3D.
TEST(MomentumPhases, NarrowAndOddXBlocksMatchOneBlock) {
    struct Cuts {
        int nx, ny, nz;
        // Block limits along each axis: neighbouring entries bound a half-open node range. For x,
        // {0, 1, 2, 19, 41} gives the ranges [0, 1), [1, 2), [2, 19) and [19, 41), and the number
        // of blocks is the product over the three axes.
        std::vector<int> x, y, z;
    };
    // A range such as [0, 1), or [37, 38) on 38 nodes, holds nothing but a face plane, so its
    // interior loop is empty. The long ranges start at odd nodes such as 19 and 21.
    const Cuts table[] = {
        {41, 7, 6, {0, 1, 2, 19, 41}, {0, 3, 7}, {0, 2, 6}},
        {41, 9, 1, {0, 1, 2, 19, 41}, {0, 1, 2, 9}, {0, 1}},
        {38, 5, 5, {0, 3, 21, 37, 38}, {0, 5}, {0, 4, 5}},
    };
    for (const Cuts& t : table) {
        CaseParameters one = makeCase(t.nx, t.ny, t.nz, 0.9, 0.3, t.nz > 1 ? 0.25 : 0.0);
        one.mu = 0.02;
        one.rhoW = 1.3;
        one.Cs = 0.17;
        one.Sct = 0.7;
        one.speciesActive = true;
        one.ageFlag = true;
        // Copied after the physical settings are complete, so the two cases differ in their blocks
        // alone.
        CaseParameters many = one;
        testing::setBlockCuts(many, t.x, t.y, t.z);
        PhaseFields a(one), b(many);
        for (PhaseFields* pf : {&a, &b}) {
            testing::fillPseudoRandom(pf->u, 51);
            testing::fillPseudoRandom(pf->v, 52);
            if (t.nz > 1) testing::fillPseudoRandom(pf->w, 53);
            testing::fillPseudoRandom(pf->y, 54);
            testing::fillPseudoRandom(pf->age, 55);
            testing::fillPseudoRandom(pf->p, 56);
        }
        for (auto [cs, pf] : {std::pair{&one, &a}, std::pair{&many, &b}}) {
            runPhase1And2(*cs, *pf);
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { computeStressDivergence(*cs, pf->f, blk); });
            forEachBlock(
                *cs, [&](const ThreadBlock& blk) { addPressureGradient(*cs, pf->p, pf->f, blk); });
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { explicitUpdate(*cs, 0.01, pf->f, blk); });
        }
        const Field3D* fa[] = {&a.u,    &a.v,    &a.w,    &a.y,    &a.age,
                               &a.rhsU, &a.rhsV, &a.rhsW, &a.rhsY, &a.rhsAge};
        const Field3D* fb[] = {&b.u,    &b.v,    &b.w,    &b.y,    &b.age,
                               &b.rhsU, &b.rhsV, &b.rhsW, &b.rhsY, &b.rhsAge};
        // Ten fields here, with rhsAge among them; the bound has to match the length of both
        // pointer arrays.
        for (int f = 0; f < 10; ++f)
            for (std::size_t n = 0; n < a.u.size(); ++n)
                ASSERT_EQ(fa[f]->data[n], fb[f]->data[n])
                    << t.nx << "x" << t.ny << "x" << t.nz << " field " << f << " node " << n;
        for (int w = 0; w < 10; ++w)
            for (std::size_t n = 0; n < a.u.size(); ++n)
                ASSERT_EQ(a.work[w].data[n], b.work[w].data[n])
                    << t.nx << "x" << t.ny << "x" << t.nz << " work " << w << " node " << n;
    }
}

// The fused forms both steps run (phases 1, 2 and 3 in one pass, phases 9 and 10 in one pass)
// give bit-identical results to the separate phases, on one block and on lattices with narrow blocks,
// blocks without interior rows (one node thick in y or z) and odd x offsets; with and without the
// subgrid model, in 2D and 3D, at constant density and in the thermo-fluid flow (varying rho,
// buoyancy, temperature).
TEST(MomentumPhases, FusedPassesMatchTheSeparatePhases) {
    struct Layout {
        int nx, ny, nz;
        std::vector<int> x, y, z;
        // False sets Cs to kFree below. The 38-node layout appears with both values, so the fused
        // pass is compared with and without stresses on the same blocks.
        bool smagorinsky;
        bool withoutSct = false;  // the subgrid stresses without the turbulent scalar diffusion
    };
    // The rows of 200 nodes make the fused pass work in strips of a few rows.
    const Layout table[] = {
        {41, 7, 6, {0, 41}, {0, 7}, {0, 6}, true},
        {200, 13, 5, {0, 200}, {0, 13}, {0, 5}, true},
        {200, 13, 5, {0, 7, 200}, {0, 6, 13}, {0, 2, 5}, true, true},
        {200, 14, 4, {0, 1, 199, 200}, {0, 1, 9, 14}, {0, 2, 4}, true},
        {41, 7, 6, {0, 1, 2, 19, 41}, {0, 3, 7}, {0, 2, 6}, true},
        {38, 6, 5, {0, 3, 21, 37, 38}, {0, 1, 5, 6}, {0, 1, 4, 5}, true},
        {38, 6, 5, {0, 3, 21, 37, 38}, {0, 1, 5, 6}, {0, 1, 4, 5}, false},
        {41, 9, 1, {0, 41}, {0, 9}, {0, 1}, false},
        {41, 9, 1, {0, 1, 2, 19, 41}, {0, 1, 2, 8, 9}, {0, 1}, false},
    };
    for (bool thermo : {false, true}) {
        for (const Layout& t : table) {
            CaseParameters one = makeCase(t.nx, t.ny, t.nz, 0.9, 0.3, t.nz > 1 ? 0.25 : 0.0);
            one.mu = 0.02;
            one.rhoW = 1.3;
            one.Cs = t.smagorinsky ? 0.17 : kFree;
            one.Sct = t.withoutSct ? kFree : 0.7;
            one.speciesActive = true;
            one.ageFlag = true;
            // Gravity is given two unequal components, so that buoyancy acts on u and on v and an
            // exchange of the two would show.
            if (thermo) {
                one.cmode = 1;
                one.gfx = 1.5;
                one.gfy = -9.8;
            }
            CaseParameters many = one;
            testing::setBlockCuts(many, t.x, t.y, t.z);
            PhaseFields a(one), b(many);
            for (PhaseFields* pf : {&a, &b}) {
                testing::fillPseudoRandom(pf->u, 61);
                testing::fillPseudoRandom(pf->v, 62);
                if (t.nz > 1) testing::fillPseudoRandom(pf->w, 63);
                testing::fillPseudoRandom(pf->y, 64);
                testing::fillPseudoRandom(pf->age, 65);
                testing::fillPseudoRandom(pf->p, 66);
                testing::fillPseudoRandom(pf->T, 67);
                // The random numbers are shifted and scaled to temperatures about 300 before the
                // density is computed from them; the density call below must therefore come after
                // this loop.
                for (std::size_t n = 0; n < pf->T.size(); ++n)
                    pf->T.data[n] = 300 + 40 * pf->T.data[n];
                // Uses the blocks of the single-block case for both sets of fields, so the
                // starting densities are the same by construction and only the passes under
                // comparison can cause a difference.
                for (const ThreadBlock& blk : makeThreadBlocks(one))
                    updateDensity(one, pf->T, pf->rho, blk);
            }
            const double dt = 0.01;
            const ThermoFields& fa = a.f;
            const ThermoFields& fb = b.f;
            if (thermo) {
                // The reference: five separate passes on one block. The same fields are used by
                // the constant-density branch, which differs in the functions called.
                forEachBlock(
                    one, [&](const ThreadBlock& blk) { computeInteriorRhsThermo(one, fa, blk); });
                forEachBlock(one,
                             [&](const ThreadBlock& blk) { computeFaceTermsThermo(one, fa, blk); });
                forEachBlock(one, [&](const ThreadBlock& blk) {
                    computeStressDivergenceThermo(one, fa, blk);
                });
                forEachBlock(one, [&](const ThreadBlock& blk) {
                    addPressureGradientThermo(one, a.p, fa, blk);
                });
                forEachBlock(
                    one, [&](const ThreadBlock& blk) { explicitUpdateThermo(one, dt, fa, blk); });

                // Replaces the first three passes, so no separate stress divergence follows. It
                // has to finish on all blocks before the update, which changes velocities that a
                // neighbouring block may still need.
                forEachBlock(many, [&](const ThreadBlock& blk) {
                    computeInteriorRhsAndFacesThermo(many, fb, blk);
                });
                // Joins the pressure gradient and the update. The right-hand sides are compared
                // afterwards too, so the fused form must leave the gradient in them as the
                // separate phase does.
                forEachBlock(many, [&](const ThreadBlock& blk) {
                    updateWithPressureGradientThermo(many, dt, b.p, fb, blk);
                });
            } else {
                runPhase1And2(one, a);
                forEachBlock(
                    one, [&](const ThreadBlock& blk) { computeStressDivergence(one, fa, blk); });
                forEachBlock(
                    one, [&](const ThreadBlock& blk) { addPressureGradient(one, a.p, fa, blk); });
                forEachBlock(one,
                             [&](const ThreadBlock& blk) { explicitUpdate(one, dt, fa, blk); });

                forEachBlock(many, [&](const ThreadBlock& blk) {
                    computeInteriorRhsAndFaces(many, fb, blk);
                });
                forEachBlock(many, [&](const ThreadBlock& blk) {
                    updateWithPressureGradient(many, dt, b.p, fb, blk);
                });
            }

            const Field3D* xa[] = {&a.u,    &a.v,    &a.w,    &a.y,    &a.age,    &a.T,
                                   &a.rhsU, &a.rhsV, &a.rhsW, &a.rhsY, &a.rhsAge, &a.rhsT};
            const Field3D* xb[] = {&b.u,    &b.v,    &b.w,    &b.y,    &b.age,    &b.T,
                                   &b.rhsU, &b.rhsV, &b.rhsW, &b.rhsY, &b.rhsAge, &b.rhsT};
            const auto where = [&] {
                // Runs only when an assertion fails, because the macros evaluate the streamed
                // message only then; building it costs nothing in the node loops.
                return ::testing::Message()
                       << (thermo ? "thermo-fluid " : "constant density ") << t.nx << "x" << t.ny
                       << "x" << t.nz << " with " << many.numThreads << " blocks";
            };
            // The temperature and its right-hand side are compared at constant density as well,
            // where both runs must leave them alike.
            for (int f = 0; f < 12; ++f)
                for (std::size_t n = 0; n < a.u.size(); ++n)
                    ASSERT_EQ(xa[f]->data[n], xb[f]->data[n])
                        << where() << " field " << f << " node " << n;
            // The advection terms and the divergence; the fused pass keeps the stresses to itself
            // and leaves work[4..9] alone.
            for (int w = 0; w < 4; ++w)
                for (std::size_t n = 0; n < a.u.size(); ++n)
                    ASSERT_EQ(a.work[w].data[n], b.work[w].data[n])
                        << where() << " work " << w << " node " << n;
            // The stresses cannot be compared between the runs, since the separate phases do store
            // them in a.work. What is checked instead is that the marker survives in the fused
            // run.
            for (int w = 4; w < 10; ++w)
                for (std::size_t n = 0; n < a.u.size(); ++n)
                    ASSERT_EQ(b.work[w].data[n], kUntouched) << where() << " work " << w;
        }
    }
}

// The interior loops write through non-temporal stores only on big grids; with the threshold
// lowered they stream on this small one, in chunks with partial cache lines at both row ends and
// at odd block offsets, and must give bit-identical results to the cached stores.
TEST(MomentumInterior, StreamedStoresMatchCachedStores) {
    // The threshold is shared by later tests in the process, so it is put back on any exit, a
    // failed assertion included.
    struct Restore {
        ~Restore() { setStreamingThreshold(kDefaultStreamingThreshold); }
    } restore;
    for (bool thermo : {false, true}) {
        CaseParameters cs = makeCase(77, 5, 4, 2.0, 0.3, 0.2);
        cs.mu = 0.01;
        cs.Cs = 0.17;
        cs.Sct = 0.7;
        cs.speciesActive = true;
        cs.ageFlag = true;
        // A 64-byte cache line holds eight doubles. Blocks starting at node 3 or 36 do not begin
        // on a line boundary, and as rows are 77 nodes long, the alignment also shifts from one
        // row to the next.
        testing::setBlockCuts(cs, {0, 3, 36, 77}, {0, 2, 5}, {0, 4});
        PhaseFields cached(cs), streamed(cs);
        for (PhaseFields* pf : {&cached, &streamed}) {
            testing::fillPseudoRandom(pf->u, 71);
            testing::fillPseudoRandom(pf->v, 72);
            testing::fillPseudoRandom(pf->w, 73);
            testing::fillPseudoRandom(pf->y, 74);
            testing::fillPseudoRandom(pf->age, 75);
            testing::fillPseudoRandom(pf->T, 76);
            // The density is set directly from the raw random values; this test needs a varying
            // field, not one consistent with an equation of state.
            for (std::size_t n = 0; n < pf->rho.size(); ++n)
                pf->rho.data[n] = 1.1 + 0.1 * pf->T.data[n];
        }
        // The cached run takes the default threshold, which this grid of 1540 nodes is meant to
        // stay below; zero then makes the second run stream. Only the interior phase runs, on the
        // same blocks, so the kind of store is the sole difference.
        for (auto [threshold, pf] :
             {std::pair{kDefaultStreamingThreshold, &cached}, std::pair{0.0, &streamed}}) {
            setStreamingThreshold(threshold);
            forEachBlock(cs, [&](const ThreadBlock& b) {
                if (thermo)
                    computeInteriorRhsThermo(cs, pf->f, b);
                else
                    computeInteriorRhs(cs, pf->f, b);
            });
        }
        const Field3D* fa[] = {&cached.rhsU, &cached.rhsV,   &cached.rhsW,
                               &cached.rhsY, &cached.rhsAge, &cached.rhsT};
        const Field3D* fb[] = {&streamed.rhsU, &streamed.rhsV,   &streamed.rhsW,
                               &streamed.rhsY, &streamed.rhsAge, &streamed.rhsT};
        for (int f = 0; f < 6; ++f)
            for (std::size_t n = 0; n < cached.u.size(); ++n)
                ASSERT_EQ(fa[f]->data[n], fb[f]->data[n])
                    << (thermo ? "thermo" : "constant density") << " field " << f << " node " << n;
        // Comparing whole arrays also covers the nodes next to each row's ends, where a store
        // wider than the remaining part of a row would overwrite a marker or a neighbouring
        // block's value.
        for (int w = 0; w < 10; ++w)
            for (std::size_t n = 0; n < cached.u.size(); ++n)
                ASSERT_EQ(cached.work[w].data[n], streamed.work[w].data[n])
                    << (thermo ? "thermo" : "constant density") << " work " << w << " node " << n;
    }
}

}  // namespace
}  // namespace rv
