// Thermo-fluid explicit phases on tiny grids: buoyancy sign and size, agreement with the
// constant-density phases at uniform temperature, temperature diffusion with the local density,
// the turbulent scalar term, face terms and later phases weighted by rho, the update of T, and
// the density update rho·T = M·presW/R.
#include "solver/thermo_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "phase_fixture.h"
#include "solver/momentum.h"
#include "solver/momentum_stencils.h"
#include "solver/solver.h"
#include "solver_test_case.h"

namespace rv {
namespace {

using testing::forEachBlock;
using testing::makeCase;
using testing::PhaseFields;
using testing::setField;

// Sets the material constants and tempW first and calls finishCase after them, because rhoW is
// derived there. A test that changes tempW afterwards would have to finish the case again. The
// thread count goes to both makeCase and finishCase. With nz = 1 the grid is a single plane and
// the third length becomes 1.
CaseParameters thermoCase(int nx, int ny, int nz, int threads = 1) {
    CaseParameters cs = makeCase(nx, ny, nz, 0.6, 0.5, nz > 1 ? 0.4 : 1.0, threads);
    cs.cmode = 1;
    cs.mu = 0.05;
    cs.Pr = 0.7;
    cs.Sc = 0.9;
    cs.tempW = 300;
    testing::finishCase(cs, threads);  // rhoW from presW and tempW
    return cs;
}

// The order of the operations matters: DensityUpdate compares this value with updateDensity by
// exact equality, so regrouping the product or the quotient here can fail that test through
// rounding alone.
double idealGasDensity(const CaseParameters& cs, double T) {
    return cs.molarMass * cs.presW / (cs.gasConstant * T);
}

// The phase takes pf.rho as it stands and does not derive it from pf.T. A test that changes T and
// wants matching buoyancy has to call updateDensity before this.
void thermoPhase1(const CaseParameters& cs, PhaseFields& pf) {
    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhsThermo(cs, pf.f, b); });
}

// At constant pressure the node at 360 against tempW = 300 has rho = rhoW·300/360, so rhoW/rho =
// 1.2 and the factor 1 − rhoW/rho is −0.2. Gravity gfy = −9.8 then gives rhsV = +1.96, and gfx = 4
// gives rhsU = −0.8. The third case has no gravity and must give no force at all.
TEST(ThermoBuoyancy, WarmGasRisesAgainstGravity) {
    struct Case {
        double gfx, gfy;
    } cases[] = {{0, -9.8}, {4.0, 0}, {0, 0}};
    for (const Case& tc : cases) {
        CaseParameters cs = thermoCase(7, 7, 1);
        cs.gfx = tc.gfx;
        cs.gfy = tc.gfy;
        PhaseFields pf(cs);
        // Fluid at rest, uniform temperature except one warm node.
        pf.T(3, 3, 0) = 360;
        // Brings rho in line with the warm node before the phase reads it. Without this the node
        // would keep the density rhoW and the ASSERT_LT below would stop the test.
        forEachBlock(cs, [&](const ThreadBlock& b) { updateDensity(cs, pf.T, pf.rho, b); });
        thermoPhase1(cs, pf);
        const double rho = pf.rho(3, 3, 0);
        ASSERT_LT(rho, cs.rhoW);
        // g·(1 − rhoW/rho) points against g for the warm node.
        EXPECT_NEAR(pf.rhsU(3, 3, 0), tc.gfx * (1 - cs.rhoW / rho), 1e-12);
        EXPECT_NEAR(pf.rhsV(3, 3, 0), tc.gfy * (1 - cs.rhoW / rho), 1e-12);
        // The strict sign checks run only for a gravity component that is not zero, since
        // otherwise the force is zero and neither greater nor less than zero would hold.
        if (tc.gfy < 0) {
            EXPECT_GT(pf.rhsV(3, 3, 0), 0.0);
        }
        if (tc.gfx > 0) {
            EXPECT_LT(pf.rhsU(3, 3, 0), 0.0);
        }
        // Where rho = rhoW there is no buoyancy.
        EXPECT_NEAR(pf.rhsU(1, 1, 0), 0.0, 1e-14);
        EXPECT_NEAR(pf.rhsV(1, 1, 0), 0.0, 1e-14);
        // Gravity has only x and y components here and the fluid is at rest in one plane, so
        // nothing may reach the w equation and the comparison is exact.
        EXPECT_EQ(pf.rhsW(3, 3, 0), 0.0);
    }
}

// At uniform temperature rho equals rhoW at each node, so the buoyancy factor 1 − rhoW/rho is zero
// although gfy is set. What remains differs only in storage: the thermo phase keeps advection and
// stresses multiplied by rho, the constant-density phase keeps them without it.
TEST(ThermoInterior, UniformTemperatureMatchesTheConstantDensityStep) {
    for (int nz : {1, 6}) {
        // Rows long enough for the chunked loops.
        CaseParameters cs = thermoCase(40, 6, nz);
        cs.gfy = -9.8;
        cs.Cs = 0.17;
        PhaseFields thermo(cs), plain(cs);
        // Both field sets get the same seeds, so they hold identical velocities and a difference
        // can come only from the phases. In 2D w keeps its initial value.
        for (PhaseFields* pf : {&thermo, &plain}) {
            testing::fillPseudoRandom(pf->u, 3);
            testing::fillPseudoRandom(pf->v, 4);
            if (nz > 1) testing::fillPseudoRandom(pf->w, 5);
        }
        thermoPhase1(cs, thermo);
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, plain.f, b); });
        // In 3D the loop covers the interior planes 1 to nz − 2. With nz = 1 there is no interior
        // plane in that sense, so plane 0 itself is checked.
        for (int k = nz > 1 ? 1 : 0; k < (nz > 1 ? nz - 1 : 1); ++k)
            for (int j = 1; j < cs.ny - 1; ++j)
                for (int i = 1; i < cs.nx - 1; ++i) {
                    const double r = cs.rhoW;
                    EXPECT_NEAR(thermo.work[0](i, j, k), r * plain.work[0](i, j, k), 1e-12);
                    EXPECT_NEAR(thermo.work[1](i, j, k), r * plain.work[1](i, j, k), 1e-12);
                    // work[3] is the velocity divergence, which carries no density in either
                    // phase, hence the exact comparison without the factor r.
                    EXPECT_EQ(thermo.work[3](i, j, k), plain.work[3](i, j, k));
                    EXPECT_NEAR(thermo.rhsU(i, j, k), plain.rhsU(i, j, k), 1e-11);
                    EXPECT_NEAR(thermo.rhsV(i, j, k), plain.rhsV(i, j, k), 1e-11);
                    EXPECT_NEAR(thermo.rhsW(i, j, k), plain.rhsW(i, j, k), 1e-11);
                    EXPECT_NEAR(thermo.rhsT(i, j, k), 0.0, 1e-10);
                    // The six stress fields work[4] to work[9] are compared in 3D only; with nz =
                    // 1 the upper bound is 4 and the loop does not run.
                    for (int s = 4; s < (nz > 1 ? 10 : 4); ++s)
                        EXPECT_NEAR(thermo.work[s](i, j, k), r * plain.work[s](i, j, k), 1e-14);
                }
    }
}

// Second differences are exact for a quadratic, so the Laplacian is 2 + 4 − 2 = 4 at each interior
// node up to rounding. The velocity is zero, which removes advection and the shear that would
// drive a turbulent term. With rho = 1.1 the expected rhsT is 0.05/(1.1·0.7)·4 ≈ 0.26.
TEST(ThermoInterior, TemperatureDiffusesWithTheLocalDensity) {
    CaseParameters cs = thermoCase(7, 6, 5);
    cs.speciesActive = true;
    cs.ageFlag = true;
    PhaseFields pf(cs);
    auto q = [](double x, double y, double z) { return 300 + x * x + 2 * y * y - z * z; };
    setField(cs, pf.T, q);
    setField(cs, pf.y, q);
    setField(cs, pf.age, q);
    // A density that varies along x shows whether the phase divides by the node's own rho; with a
    // uniform field, dividing by rhoW would give the same numbers.
    setField(cs, pf.rho, [](double x, double, double) { return 1.0 + x; });
    thermoPhase1(cs, pf);
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                const double rho = pf.rho(i, j, k), lap = 2 + 4 - 2;
                EXPECT_NEAR(pf.rhsT(i, j, k), cs.mu / (rho * cs.Pr) * lap, 1e-9);
                EXPECT_NEAR(pf.rhsY(i, j, k), cs.mu / (rho * cs.Sc) * lap, 1e-9);
                // Age diffuses like the species, with Sc, and has a constant source of 1: it grows
                // by one unit of time per unit of time.
                EXPECT_NEAR(pf.rhsAge(i, j, k), cs.mu / (rho * cs.Sc) * lap + 1, 1e-9);
            }
}

// The flow runs along x while T changes along z, so advection of T vanishes and only the molecular
// and turbulent terms are left. The second pass sets Sct to kFree, which has to switch the
// turbulent term off and leave the molecular one.
TEST(ThermoInterior, TurbulentScalarTermUsesTheDensityWeightedLaplacian) {
    // Shear u = y (S2 = 2) and T varying along z only; uniform rho makes G = 2·rho·L T.
    for (double sct : {0.7, kFree}) {
        CaseParameters cs = thermoCase(6, 6, 6);
        cs.Cs = 0.17;
        cs.Sct = sct;
        PhaseFields pf(cs);
        setField(cs, pf.u, [](double, double y, double) { return y; });
        setField(cs, pf.T, [](double, double, double z) { return 300 + 5 * z * z; });
        thermoPhase1(cs, pf);
        const double rho = cs.rhoW, lap = 10;
        const double Cc =
            -2 * std::sqrt(2.0) * 0.17 * 0.17 * (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz);
        // C is Cc·√S2 with S2 = 2 for this shear. Cc is negative and so is C.
        const double C = Cc * std::sqrt(2.0);
        const double K = -(1 / rho) * Cc * C * (0.5 / 0.7);
        // Cc·C is positive, so K is negative and −K·G adds to the diffusion. The 1/rho in K
        // cancels the rho in G, leaving Cc·C·lap/0.7. The 0.7 in K is the literal value of the
        // first pass and must follow the table if that changes.
        const double turbulent = sct == kFree ? 0.0 : -K * (2 * rho * lap);
        EXPECT_NEAR(pf.rhsT(2, 3, 2), cs.mu / (rho * cs.Pr) * lap + turbulent, 1e-9) << sct;
        EXPECT_NEAR(pf.work[5](2, 3, 2), rho * C, 1e-14);  // τxy = rho·C·(Dy u + Dx v)
    }
}

TEST(ThermoLaterPhases, FaceTermsStressDivergenceAndGradientUseTheLocalDensity) {
    CaseParameters cs = thermoCase(6, 6, 6);
    cs.Cs = 0.17;
    PhaseFields pf(cs), plain(cs);
    for (PhaseFields* f : {&pf, &plain}) {
        testing::fillPseudoRandom(f->u, 21);
        testing::fillPseudoRandom(f->v, 22);
        testing::fillPseudoRandom(f->w, 23);
        testing::fillPseudoRandom(f->p, 24);
        // Random stresses are put straight into work[4] to work[9], so the divergence phases can
        // be tested without running the interior phase first.
        for (int s = 4; s < 10; ++s) testing::fillPseudoRandom(f->work[s], 30 + s);
    }
    setField(cs, pf.rho, [](double x, double y, double z) { return 1 + x + y * z; });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergenceThermo(cs, pf.f, b); });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergence(cs, plain.f, b); });
    forEachBlock(cs, [&](const ThreadBlock& b) { addPressureGradientThermo(cs, pf.p, pf.f, b); });
    // Changed only now, just before the constant-density pressure gradient, which divides by rhoW.
    // With 1 it leaves the bare gradient, comparable with the thermo term once that is multiplied
    // by the local rho. The right-hand sides hold the sum of stress divergence and pressure
    // gradient, so the checks below cover both together.
    cs.rhoW = 1.0;
    forEachBlock(cs, [&](const ThreadBlock& b) { addPressureGradient(cs, plain.p, plain.f, b); });
    // With rhoW = 1 the constant-density terms are the thermo terms times the local rho.
    for (int k = 1; k < 5; ++k)
        for (int j = 1; j < 5; ++j)
            for (int i = 1; i < 5; ++i) {
                const double r = pf.rho(i, j, k);
                EXPECT_NEAR(pf.rhsU(i, j, k) * r, plain.rhsU(i, j, k), 1e-11);
                EXPECT_NEAR(pf.rhsV(i, j, k) * r, plain.rhsV(i, j, k), 1e-11);
                EXPECT_NEAR(pf.rhsW(i, j, k) * r, plain.rhsW(i, j, k), 1e-11);
            }
    // Face terms: advection and stresses times the face node's rho.
    forEachBlock(cs, [&](const ThreadBlock& b) { computeFaceTermsThermo(cs, pf.f, b); });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeFaceTerms(cs, plain.f, b); });
    for (int j = 1; j < 5; ++j) {
        // The weight is the density of the face node itself, not of its inner neighbour; rho
        // varies along x, so a mix-up would show. The divergence in work[3] again has no weight.
        const double r = pf.rho(0, j, 2);
        EXPECT_DOUBLE_EQ(pf.work[0](0, j, 2), r * plain.work[0](0, j, 2));
        EXPECT_DOUBLE_EQ(pf.work[3](0, j, 2), plain.work[3](0, j, 2));
        EXPECT_DOUBLE_EQ(pf.work[6](0, j, 2), r * plain.work[6](0, j, 2));
    }
}

TEST(ThermoUpdate, UpdatesTemperatureAndSpeciesAlways) {
    CaseParameters cs = thermoCase(5, 5, 1, 2);
    // Guards the premise: species transport is off, and y must still advance. With a step of 0.5
    // the results are T = 300 + 0.5·10 = 305, y = 0.5·0.5 = 0.25 and u = 0.5·1 = 0.5. These are
    // exact in binary, so equality is compared without a tolerance, over the whole arrays with
    // boundary nodes included.
    ASSERT_FALSE(cs.speciesActive);
    PhaseFields pf(cs);
    pf.rhsT.fill(10.0);
    pf.rhsY.fill(0.5);
    pf.rhsU.fill(1.0);
    forEachBlock(cs, [&](const ThreadBlock& b) { explicitUpdateThermo(cs, 0.5, pf.f, b); });
    for (std::size_t n = 0; n < pf.T.size(); ++n) {
        ASSERT_EQ(pf.T.data[n], 305.0);
        ASSERT_EQ(pf.y.data[n], 0.25);
        ASSERT_EQ(pf.u.data[n], 0.5);
    }
}

TEST(DensityUpdate, IdealGasAtTheMeanPressure) {
    CaseParameters cs = thermoCase(6, 5, 4, 4);
    PhaseFields pf(cs);
    setField(cs, pf.T, [](double x, double y, double z) { return 250 + 100 * x + 40 * y - z; });
    forEachBlock(cs, [&](const ThreadBlock& b) { updateDensity(cs, pf.T, pf.rho, b); });
    const double target = cs.molarMass * cs.presW / cs.gasConstant;
    // Walks the whole array, boundary nodes included, so a node that none of the four blocks
    // covers would be caught.
    for (std::size_t n = 0; n < pf.T.size(); ++n) {
        ASSERT_NEAR(pf.rho.data[n] * pf.T.data[n], target, 1e-12 * target) << n;
        ASSERT_EQ(pf.rho.data[n], idealGasDensity(cs, pf.T.data[n]));
    }
}

// Whole steps of the thermo-fluid solver in a closed 2D box: a warm blob accelerates upward
// and its excess temperature moves up.
TEST(ThermoSteps, WarmBlobRises) {
    CaseParameters cs = makeCase(21, 31, 1, 0.1, 0.15, 1.0);
    cs.cmode = 1;
    cs.mu = 1.8e-5;
    cs.tempW = 300;
    cs.tempWallK = 0;  // adiabatic walls
    cs.gfy = -9.8;
    cs.deltat = 1e-3;
    cs.loopmax = 200;
    // Has to follow the change of tempW, from which rhoW is derived; a stale rhoW would give the
    // gas at rest a buoyancy of its own.
    testing::finishCase(cs, 1);
    testing::TestBoundary bd(cs);
    bd.classify(cs);
    incompSolverThermo s(cs, *bd);
    // Mean height weighted by the excess over tempW, so gas at tempW does not count. The sum of
    // the excess is the divisor: calling this before the warm patch is set would divide zero by
    // zero.
    auto excessCentroidY = [&] {
        double sum = 0, weighted = 0;
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                const double e = s.T(i, j, 0) - cs.tempW;
                sum += e;
                weighted += e * cs.yCoord[j];
            }
        return weighted / sum;
    };
    // A patch of 5 × 5 nodes around (10, 10), on the middle column of 21 and in the lower part of
    // the 31 rows, so it has room to rise and little reason to drift sideways.
    for (int j = 8; j <= 12; ++j)
        for (int i = 8; i <= 12; ++i) s.T(i, j, 0) = 330;
    // T was written directly, so rho still belongs to the old uniform temperature and has to be
    // recomputed before stepping. At 330 the ratio rhoW/rho is 1.1 and the buoyancy is −9.8·(1 −
    // 1.1) = 0.98 upward. Over 30 steps of 1e-3 that alone would give a speed of about 0.03 and a
    // rise of about 4e-4, well above the limits below, which leave room for pressure and friction.
    for (const ThreadBlock& b : s.blocks) updateDensity(cs, s.T, s.rho, b);
    const double before = excessCentroidY();
    for (int step = 0; step < 30; ++step) s.step();
    EXPECT_GT(s.v(10, 10, 0), 1e-3);  // rising at the blob centre
    EXPECT_GT(s.v(10, 10, 0), 2 * std::fabs(s.u(10, 10, 0)));
    EXPECT_GT(excessCentroidY(), before + 1e-5);  // the warm gas has moved up
}

// The thermo-fluid phases on blocks cut along x too (one node wide, empty interiors, long rows
// starting at odd offsets) give bit-identical results to one block, in 2D and 3D, with the
// subgrid model, the turbulent scalar term and every transported scalar on.
TEST(ThermoPhases, NarrowAndOddXBlocksMatchOneBlock) {
    // Each list holds the block borders along one axis, from 0 to the node count, so neighbouring
    // entries enclose one block. In the first row x is split into nodes 0, 1, 2–18 and 19–40: the
    // first block holds only a boundary node and has no interior. In the third row the last x
    // block and the last z block are boundary layers in the same way.
    struct Cuts {
        int nx, ny, nz;
        std::vector<int> x, y, z;
    };
    const Cuts table[] = {
        {41, 7, 6, {0, 1, 2, 19, 41}, {0, 3, 7}, {0, 2, 6}},
        {41, 9, 1, {0, 1, 2, 19, 41}, {0, 1, 2, 9}, {0, 1}},
        {38, 5, 5, {0, 3, 21, 37, 38}, {0, 5}, {0, 4, 5}},
    };
    for (const Cuts& t : table) {
        CaseParameters one = thermoCase(t.nx, t.ny, t.nz);
        one.Cs = 0.17;
        one.Sct = 0.7;
        one.gfx = 1.5;
        one.gfy = -9.8;
        one.speciesActive = true;
        one.ageFlag = true;
        // Copied after the physics is set and before the cuts, so the two cases differ only in
        // their blocks. An option added later belongs above this line.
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
            // Moves the random values to temperatures near 300, because updateDensity divides by T
            // and a raw value could be close to zero.
            for (std::size_t n = 0; n < pf->T.size(); ++n) pf->T.data[n] = 300 + 40 * pf->T.data[n];
            // Both densities are computed with the blocks of the undivided case, so the two runs
            // start from identical bits and a mismatch must come from the phases under test.
            for (const ThreadBlock& blk : makeThreadBlocks(one))
                updateDensity(one, pf->T, pf->rho, blk);
        }
        // Each forEachBlock call finishes a phase on all blocks before the next begins. That order
        // is needed: the stress divergence reads stresses of neighbouring nodes, which may lie in
        // another block or on a face, and the update overwrites the velocities and scalars that
        // the earlier phases read. Density comes last, from the new T.
        for (auto [cs, pf] : {std::pair{&one, &a}, std::pair{&many, &b}}) {
            const ThermoFields& f = pf->f;
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { computeInteriorRhsThermo(*cs, f, blk); });
            forEachBlock(*cs, [&](const ThreadBlock& blk) { computeFaceTermsThermo(*cs, f, blk); });
            forEachBlock(
                *cs, [&](const ThreadBlock& blk) { computeStressDivergenceThermo(*cs, f, blk); });
            forEachBlock(*cs, [&](const ThreadBlock& blk) {
                addPressureGradientThermo(*cs, pf->p, f, blk);
            });
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { explicitUpdateThermo(*cs, 0.01, f, blk); });
            forEachBlock(*cs,
                         [&](const ThreadBlock& blk) { updateDensity(*cs, pf->T, pf->rho, blk); });
        }
        const Field3D* fa[] = {&a.u,    &a.v,    &a.w,    &a.y,    &a.age,    &a.T,   &a.rho,
                               &a.rhsU, &a.rhsV, &a.rhsW, &a.rhsY, &a.rhsAge, &a.rhsT};
        const Field3D* fb[] = {&b.u,    &b.v,    &b.w,    &b.y,    &b.age,    &b.T,   &b.rho,
                               &b.rhsU, &b.rhsV, &b.rhsW, &b.rhsY, &b.rhsAge, &b.rhsT};
        // The bound 13 is the length of both pointer lists, seven fields and six right-hand sides
        // in the same order; a field added to them needs a new bound. Exact equality also rejects
        // NaN, which is not equal to itself.
        for (int f = 0; f < 13; ++f)
            for (std::size_t n = 0; n < a.u.size(); ++n)
                ASSERT_EQ(fa[f]->data[n], fb[f]->data[n])
                    << t.nx << "x" << t.ny << "x" << t.nz << " field " << f << " node " << n;
        for (int w = 0; w < 10; ++w)
            for (std::size_t n = 0; n < a.u.size(); ++n)
                ASSERT_EQ(a.work[w].data[n], b.work[w].data[n])
                    << t.nx << "x" << t.ny << "x" << t.nz << " work " << w << " node " << n;
    }
}

// The thermo interior phase on long rows (the chunked loop with streamed stores) against the
// formulas written node by node, with a varying density so that every 1/rho, the buoyancy and
// the density-weighted turbulent Laplacian show.
TEST(ThermoInterior, LongRowsMatchTheNodeFormulas) {
    CaseParameters cs = thermoCase(45, 5, 4);
    cs.Cs = 0.17;
    cs.Sct = 0.6;
    cs.gfx = 2.0;
    cs.gfy = -9.8;
    cs.speciesActive = true;
    cs.ageFlag = true;
    PhaseFields pf(cs);
    testing::fillPseudoRandom(pf.u, 71);
    testing::fillPseudoRandom(pf.v, 72);
    testing::fillPseudoRandom(pf.w, 73);
    testing::fillPseudoRandom(pf.y, 74);
    testing::fillPseudoRandom(pf.age, 75);
    testing::fillPseudoRandom(pf.T, 76);
    testing::fillPseudoRandom(pf.rho, 77);
    // Shifts T and rho to physical magnitudes. They are independent here and do not obey the gas
    // law, which is fine because the phase reads rho as given, and it keeps the density terms
    // separate from the temperature.
    for (std::size_t n = 0; n < pf.T.size(); ++n) {
        pf.T.data[n] = 300 + 50 * pf.T.data[n];
        pf.rho.data[n] = 1.2 + pf.rho.data[n];
    }
    thermoPhase1(cs, pf);
    using namespace stencil;
    const double tdx = 2 * cs.dx, tdy = 2 * cs.dy, tdz = 2 * cs.dz;
    const double dxx = cs.dx * cs.dx, dyy = cs.dy * cs.dy, dzz = cs.dz * cs.dz;
    const double Cc = -2.0 * std::sqrt(2.0) * (cs.Cs * cs.Cs) * (dxx + dyy + dzz);
    const double mu = cs.mu, rhoW = cs.rhoW;
    // The tolerance is absolute for small values and relative for large ones: 1e-12 around zero,
    // about 1e-9 around 1000. The two sides add their terms in different orders, so exact equality
    // cannot be expected.
    const auto near = [](double got, double want) {
        return std::fabs(got - want) <= 1e-12 * (1 + std::fabs(want));
    };
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                const double u0 = pf.u(i, j, k), v0 = pf.v(i, j, k), w0 = pf.w(i, j, k);
                const double r = pf.rho(i, j, k);
                auto adv = [&](const Field3D& f) {
                    return upwind(u0, f(i - 1, j, k), f(i, j, k), f(i + 1, j, k), tdx) +
                           upwind(v0, f(i, j - 1, k), f(i, j, k), f(i, j + 1, k), tdy) +
                           upwind(w0, f(i, j, k - 1), f(i, j, k), f(i, j, k + 1), tdz);
                };
                auto lap = [&](const Field3D& f) {
                    return second(f(i - 1, j, k), f(i, j, k), f(i + 1, j, k), dxx) +
                           second(f(i, j - 1, k), f(i, j, k), f(i, j + 1, k), dyy) +
                           second(f(i, j, k - 1), f(i, j, k), f(i, j, k + 1), dzz);
                };
                // Gx(φ) = ((φ₊ − φ)ρ₊ + (φ₊ − 2φ + φ₋)ρ − (φ − φ₋)ρ₋)/dx², likewise y, z.
                auto weighted = [&](const Field3D& f) {
                    const Field3D& q = pf.rho;
                    const double c = f(i, j, k);
                    // Regrouped, this is (ρ₊ + ρ)(φ₊ − φ) − (ρ + ρ₋)(φ − φ₋): twice the flux
                    // balance with mean densities between the nodes, which the 0.5 in K undoes.
                    // For φ = 1, 2, 4 and ρ = 1, 2, 3 with unit spacing it gives 2·3 + 1·2 − 1·1 =
                    // 7, the same as 5·2 − 3·1.
                    auto g = [&](double fm, double fp, double qm, double qp, double hh) {
                        return ((fp - c) * qp + (fp - 2 * c + fm) * r - (c - fm) * qm) / hh;
                    };
                    return g(f(i - 1, j, k), f(i + 1, j, k), q(i - 1, j, k), q(i + 1, j, k), dxx) +
                           g(f(i, j - 1, k), f(i, j + 1, k), q(i, j - 1, k), q(i, j + 1, k), dyy) +
                           g(f(i, j, k - 1), f(i, j, k + 1), q(i, j, k - 1), q(i, j, k + 1), dzz);
                };
                auto d = [&](const Field3D& f, int axis) {
                    if (axis == 0) return central(f(i - 1, j, k), f(i + 1, j, k), tdx);
                    if (axis == 1) return central(f(i, j - 1, k), f(i, j + 1, k), tdy);
                    return central(f(i, j, k - 1), f(i, j, k + 1), tdz);
                };
                const double Au = -adv(pf.u), Av = -adv(pf.v), Aw = -adv(pf.w);
                ASSERT_TRUE(near(pf.work[0](i, j, k), r * Au)) << i << " " << j << " " << k;
                ASSERT_TRUE(near(pf.work[1](i, j, k), r * Av));
                ASSERT_TRUE(near(pf.work[2](i, j, k), r * Aw));
                ASSERT_TRUE(near(pf.work[3](i, j, k), d(pf.u, 0) + d(pf.v, 1) + d(pf.w, 2)));
                // The gravity parts combine to gfx·(1 − rhoW/r), the buoyancy form, so a node at
                // density rhoW feels none. The w equation further down has no such part.
                ASSERT_TRUE(
                    near(pf.rhsU(i, j, k), Au + (mu * lap(pf.u) - rhoW * cs.gfx) / r + cs.gfx));
                ASSERT_TRUE(
                    near(pf.rhsV(i, j, k), Av + (mu * lap(pf.v) - rhoW * cs.gfy) / r + cs.gfy));
                ASSERT_TRUE(near(pf.rhsW(i, j, k), Aw + mu * lap(pf.w) / r));
                const double ux = d(pf.u, 0), uy = d(pf.u, 1), uz = d(pf.u, 2);
                const double vx = d(pf.v, 0), vy = d(pf.v, 1), vz = d(pf.v, 2);
                const double wx = d(pf.w, 0), wy = d(pf.w, 1), wz = d(pf.w, 2);
                // Sum of (∂ᵢuⱼ + ∂ⱼuᵢ)² over all nine index pairs: the diagonal ones appear once
                // as doubled derivatives, the mixed ones twice. A pure shear with uy = 1 gives 2.
                const double S2 = std::pow(2 * ux, 2) + 2 * std::pow(uy + vx, 2) +
                                  2 * std::pow(uz + wx, 2) + std::pow(2 * vy, 2) +
                                  2 * std::pow(vz + wy, 2) + std::pow(2 * wz, 2);
                const double C = Cc * std::sqrt(S2);
                ASSERT_TRUE(near(pf.work[4](i, j, k), r * C * 2 * ux));
                ASSERT_TRUE(near(pf.work[6](i, j, k), r * C * (uz + wx)));
                ASSERT_TRUE(near(pf.work[8](i, j, k), r * C * (vz + wy)));
                // K is negative because Cc and C share the same sign, so subtracting K·G
                // strengthens the diffusion. The same K serves T, y and age; only the molecular
                // part changes between Pr and Sc.
                const double K = -(1 / r) * Cc * C * (0.5 / cs.Sct);
                ASSERT_TRUE(near(pf.rhsT(i, j, k),
                                 -adv(pf.T) + mu / (r * cs.Pr) * lap(pf.T) - K * weighted(pf.T)));
                ASSERT_TRUE(near(pf.rhsY(i, j, k),
                                 -adv(pf.y) + mu / (r * cs.Sc) * lap(pf.y) - K * weighted(pf.y)));
                ASSERT_TRUE(near(pf.rhsAge(i, j, k), -adv(pf.age) + mu / (r * cs.Sc) * lap(pf.age) -
                                                         K * weighted(pf.age) + 1));
            }
}

}  // namespace
}  // namespace rv
