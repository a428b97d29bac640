// Validation: a Taylor–Green vortex u = U·sin x·cos y, v = −U·cos x·sin y in the free-slip box
// [0, π]² decays as exp(−λt), with λ = ν·(kx² + ky²) = 2ν for the continuous equations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "solver/solver.h"
#include "solver_test_case.h"

namespace rv {
namespace {

// Projection of the field pair on the vortex mode: its amplitude.
double amplitude(const CaseParameters& cs, const incompSolver& s) {
    double num = 0, den = 0;
    for (int j = 0; j < cs.ny; ++j)
        for (int i = 0; i < cs.nx; ++i) {
            const double x = cs.xCoord[i], y = cs.yCoord[j];
            const double mu = std::sin(x) * std::cos(y), mv = -std::cos(x) * std::sin(y);
            num += s.u(i, j, 0) * mu + s.v(i, j, 0) * mv;
            den += mu * mu + mv * mv;
        }
    return num / den;
}

// Decay rate measured on an n × n grid over 4 s, after the first 0.2 s.
double measuredRate(int n) {
    const double pi = std::numbers::pi;
    CaseParameters cs;
    cs.nx = n;
    cs.ny = n;
    cs.lx = pi;
    cs.ly = pi;
    cs.ibm = 0;
    cs.Cs = kFree;
    cs.mu = 0.05;
    cs.rhoW = 1.0;
    // Free slip: Blue on the x faces fixes only u = 0, Red on the y faces only v = 0.
    cs.uinB = 0.0;
    cs.vinB = kFree;
    cs.winB = kFree;
    cs.uinR = kFree;
    cs.vinR = 0.0;
    cs.winR = kFree;
    cs.deltat = 0.64 / ((n - 1) * (n - 1));  // ν·Δt/h² ≈ 0.08
    cs.peps = 1e-12;
    cs.loopmax = 3000;
    testing::finishCase(cs, 2);

    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    for (int j = 1; j < cs.ny - 1; ++j) {
        bd.paint(0, j, 0, kBcBlue);
        bd.paint(cs.nx - 1, j, 0, kBcBlue);
    }
    for (int i = 1; i < cs.nx - 1; ++i) {
        bd.paint(i, 0, 0, kBcRed);
        bd.paint(i, cs.ny - 1, 0, kBcRed);
    }
    bd.classify(cs);
    incompSolver s(cs, *bd);
    const double U = 0.01;  // slow, so that the upwind terms add little diffusion
    for (int j = 0; j < cs.ny; ++j)
        for (int i = 0; i < cs.nx; ++i) {
            s.u(i, j, 0) = U * std::sin(cs.xCoord[i]) * std::cos(cs.yCoord[j]);
            s.v(i, j, 0) = -U * std::cos(cs.xCoord[i]) * std::sin(cs.yCoord[j]);
        }

    const int settle = static_cast<int>(std::lround(0.2 / cs.deltat));
    const int steps = static_cast<int>(std::lround(4.0 / cs.deltat));
    for (int k = 0; k < settle; ++k) s.step();
    const double a0 = amplitude(cs, s);
    for (int k = 0; k < steps; ++k) s.step();
    const double a1 = amplitude(cs, s);
    return -std::log(a1 / a0) / (steps * cs.deltat);
}

// The measured rate approaches 2ν as the grid is refined, at first order (the zero-gradient
// copy of the tangential velocity onto the face nodes and the upwind advection are first order).
TEST(TaylorGreenValidation, DecayRateConvergesToTheViscousRate) {
    const double nu = 0.05, analytic = 2.0 * nu;
    const double coarse = measuredRate(33), fine = measuredRate(65);
    const double eCoarse = std::fabs(coarse - analytic) / analytic;
    const double eFine = std::fabs(fine - analytic) / analytic;
    std::printf(
        "Taylor-Green: rate %.6f (33^2), %.6f (65^2); analytic 2*nu*k^2 = %.6f; "
        "errors %.2f %%, %.2f %%\n",
        coarse, fine, analytic, 100 * eCoarse, 100 * eFine);
    EXPECT_LT(eCoarse, 0.06);
    EXPECT_LT(eFine, 0.6 * eCoarse);
}

}  // namespace
}  // namespace rv
