// Validation: a 2D channel with a uniform inflow, no-slip walls and an open outlet develops the
// Poiseuille profile u(y) = 6·(Q/H)·(y/H)·(1 − y/H) downstream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "solver/solver.h"
#include "solver_test_case.h"

namespace rv {
namespace {

TEST(ChannelValidation, DevelopsThePoiseuilleProfile) {
    CaseParameters cs;
    cs.nx = 81;
    cs.ny = 21;
    cs.lx = 4.0;
    cs.ly = 1.0;
    cs.ibm = 0;
    cs.Cs = kFree;
    cs.mu = 0.1;  // Re = U·H/ν = 10
    cs.rhoW = 1.0;
    cs.uinW = 0.0;
    cs.uinB = 1.0;
    cs.vinB = 0.0;
    cs.winB = 0.0;
    cs.openPresFlag = 1;
    cs.deltat = 0.004;
    cs.peps = 1e-11;
    cs.loopmax = 3000;
    testing::finishCase(cs, 2);

    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    for (int j = 1; j < cs.ny - 1; ++j) {
        bd.paint(0, j, 0, kBcBlue);          // inflow
        bd.paint(cs.nx - 1, j, 0, kBcFree);  // open outlet
    }
    bd.classify(cs);
    incompSolver s(cs, *bd);

    const double H = cs.ly, U = cs.uinB;
    const int steps = 2500;  // 10 s: several viscous times H²/ν and flow-through times
    for (int n = 0; n < steps; ++n) s.step();

    // Section three quarters down the channel.
    const int i = 60;
    double q = 0;
    for (int j = 0; j + 1 < cs.ny; ++j) q += 0.5 * (s.u(i, j, 0) + s.u(i, j + 1, 0)) * cs.dy;
    double worst = 0, peak = 0, vMax = 0;
    for (int j = 0; j < cs.ny; ++j) {
        const double y = cs.yCoord[j] / H;
        const double exact = 6.0 * (q / H) * y * (1.0 - y);
        peak = std::max(peak, exact);
        worst = std::max(worst, std::fabs(s.u(i, j, 0) - exact));
        vMax = std::max(vMax, std::fabs(s.v(i, j, 0)));
    }
    const double qIn = U * (H - cs.dy);  // trapezoid flux of the painted inflow
    std::printf("channel: profile error %.4f %% of the peak, flux %.5f (inflow %.5f), |v| %.2e\n",
                100.0 * worst / peak, q, qIn, vMax);
    EXPECT_LT(worst / peak, 0.01);
    EXPECT_NEAR(q, qIn, 0.03 * qIn);
    EXPECT_LT(vMax, 0.01 * U);
}

}  // namespace
}  // namespace rv
