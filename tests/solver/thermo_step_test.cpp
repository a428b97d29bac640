// Thermo-fluid explicit phases on tiny grids: buoyancy sign and size, agreement with the
// constant-density phases at uniform temperature, temperature diffusion with the local density,
// the turbulent scalar term, face terms and later phases weighted by rho, the update of T, and
// the density update rho·T = M·presW/R.
#include "solver/thermo_step.h"

#include <gtest/gtest.h>

#include <cmath>

#include "phase_fixture.h"
#include "solver/momentum.h"
#include "solver/solver.h"
#include "solver_test_case.h"

namespace rv {
namespace {

using testing::forEachBlock;
using testing::makeCase;
using testing::PhaseFields;
using testing::setField;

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

double idealGasDensity(const CaseParameters& cs, double T) {
    return cs.molarMass * cs.presW / (cs.gasConstant * T);
}

void thermoPhase1(const CaseParameters& cs, PhaseFields& pf) {
    forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhsThermo(cs, pf.f, b); });
}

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
        forEachBlock(cs, [&](const ThreadBlock& b) { updateDensity(cs, pf.T, pf.rho, b); });
        thermoPhase1(cs, pf);
        const double rho = pf.rho(3, 3, 0);
        ASSERT_LT(rho, cs.rhoW);
        // g·(1 − rhoW/rho) points against g for the warm node.
        EXPECT_NEAR(pf.rhsU(3, 3, 0), tc.gfx * (1 - cs.rhoW / rho), 1e-12);
        EXPECT_NEAR(pf.rhsV(3, 3, 0), tc.gfy * (1 - cs.rhoW / rho), 1e-12);
        if (tc.gfy < 0) {
            EXPECT_GT(pf.rhsV(3, 3, 0), 0.0);
        }
        if (tc.gfx > 0) {
            EXPECT_LT(pf.rhsU(3, 3, 0), 0.0);
        }
        // Where rho = rhoW there is no buoyancy.
        EXPECT_NEAR(pf.rhsU(1, 1, 0), 0.0, 1e-14);
        EXPECT_NEAR(pf.rhsV(1, 1, 0), 0.0, 1e-14);
        EXPECT_EQ(pf.rhsW(3, 3, 0), 0.0);
    }
}

TEST(ThermoInterior, UniformTemperatureMatchesTheConstantDensityStep) {
    for (int nz : {1, 6}) {
        // Rows long enough for the chunked loops.
        CaseParameters cs = thermoCase(40, 6, nz);
        cs.gfy = -9.8;
        cs.Cs = 0.17;
        PhaseFields thermo(cs), plain(cs);
        for (PhaseFields* pf : {&thermo, &plain}) {
            testing::fillPseudoRandom(pf->u, 3);
            testing::fillPseudoRandom(pf->v, 4);
            if (nz > 1) testing::fillPseudoRandom(pf->w, 5);
        }
        thermoPhase1(cs, thermo);
        forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, plain.f, b); });
        for (int k = nz > 1 ? 1 : 0; k < (nz > 1 ? nz - 1 : 1); ++k)
            for (int j = 1; j < cs.ny - 1; ++j)
                for (int i = 1; i < cs.nx - 1; ++i) {
                    const double r = cs.rhoW;
                    EXPECT_NEAR(thermo.work[0](i, j, k), r * plain.work[0](i, j, k), 1e-12);
                    EXPECT_NEAR(thermo.work[1](i, j, k), r * plain.work[1](i, j, k), 1e-12);
                    EXPECT_EQ(thermo.work[3](i, j, k), plain.work[3](i, j, k));
                    EXPECT_NEAR(thermo.rhsU(i, j, k), plain.rhsU(i, j, k), 1e-11);
                    EXPECT_NEAR(thermo.rhsV(i, j, k), plain.rhsV(i, j, k), 1e-11);
                    EXPECT_NEAR(thermo.rhsW(i, j, k), plain.rhsW(i, j, k), 1e-11);
                    EXPECT_NEAR(thermo.rhsT(i, j, k), 0.0, 1e-10);
                    for (int s = 4; s < (nz > 1 ? 10 : 4); ++s)
                        EXPECT_NEAR(thermo.work[s](i, j, k), r * plain.work[s](i, j, k), 1e-14);
                }
    }
}

TEST(ThermoInterior, TemperatureDiffusesWithTheLocalDensity) {
    CaseParameters cs = thermoCase(7, 6, 5);
    cs.speciesActive = true;
    cs.ageFlag = true;
    PhaseFields pf(cs);
    auto q = [](double x, double y, double z) { return 300 + x * x + 2 * y * y - z * z; };
    setField(cs, pf.T, q);
    setField(cs, pf.y, q);
    setField(cs, pf.age, q);
    setField(cs, pf.rho, [](double x, double, double) { return 1.0 + x; });
    thermoPhase1(cs, pf);
    for (int k = 1; k < cs.nz - 1; ++k)
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) {
                const double rho = pf.rho(i, j, k), lap = 2 + 4 - 2;
                EXPECT_NEAR(pf.rhsT(i, j, k), cs.mu / (rho * cs.Pr) * lap, 1e-9);
                EXPECT_NEAR(pf.rhsY(i, j, k), cs.mu / (rho * cs.Sc) * lap, 1e-9);
                EXPECT_NEAR(pf.rhsAge(i, j, k), cs.mu / (rho * cs.Sc) * lap + 1, 1e-9);
            }
}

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
        const double C = Cc * std::sqrt(2.0);
        const double K = -(1 / rho) * Cc * C * (0.5 / 0.7);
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
        for (int s = 4; s < 10; ++s) testing::fillPseudoRandom(f->work[s], 30 + s);
    }
    setField(cs, pf.rho, [](double x, double y, double z) { return 1 + x + y * z; });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergenceThermo(cs, pf.f, b); });
    forEachBlock(cs, [&](const ThreadBlock& b) { computeStressDivergence(cs, plain.f, b); });
    forEachBlock(cs, [&](const ThreadBlock& b) { addPressureGradientThermo(cs, pf.p, pf.f, b); });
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
        const double r = pf.rho(0, j, 2);
        EXPECT_DOUBLE_EQ(pf.work[0](0, j, 2), r * plain.work[0](0, j, 2));
        EXPECT_DOUBLE_EQ(pf.work[3](0, j, 2), plain.work[3](0, j, 2));
        EXPECT_DOUBLE_EQ(pf.work[6](0, j, 2), r * plain.work[6](0, j, 2));
    }
}

TEST(ThermoUpdate, UpdatesTemperatureAndSpeciesAlways) {
    CaseParameters cs = thermoCase(5, 5, 1, 2);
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
    testing::finishCase(cs, 1);
    testing::TestBoundary bd(cs);
    bd.classify(cs);
    incompSolverThermo s(cs, *bd);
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
    for (int j = 8; j <= 12; ++j)
        for (int i = 8; i <= 12; ++i) s.T(i, j, 0) = 330;
    for (const ThreadBlock& b : s.blocks) updateDensity(cs, s.T, s.rho, b);
    const double before = excessCentroidY();
    for (int step = 0; step < 30; ++step) s.step();
    EXPECT_GT(s.v(10, 10, 0), 1e-3);  // rising at the blob centre
    EXPECT_GT(s.v(10, 10, 0), 2 * std::fabs(s.u(10, 10, 0)));
    EXPECT_GT(excessCentroidY(), before + 1e-5);  // the warm gas has moved up
}

}  // namespace
}  // namespace rv
