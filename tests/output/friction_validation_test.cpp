// Validation of the friction force: a plane Couette flow between a resting Black wall and a Blue
// wall moving at U, run by the solver from rest to its steady state, pulls the resting wall along
// with the wall shear μ·U/H per unit area. The force-split log must give that force within 1 %.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "output/field_views.h"
#include "output/logs.h"
#include "output_fixture.h"
#include "solver/solver.h"
#include "solver/solver_test_case.h"

namespace rv {
namespace {

class FrictionValidation : public test::WorkingFolderTest {};

std::vector<std::string> lastLineWords(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    std::vector<std::string> out;
    std::istringstream words(last);
    for (std::string w; words >> w;) out.push_back(w);
    return out;
}

TEST_F(FrictionValidation, CouetteWallShearThroughTheForceSplitLog) {
    CaseParameters cs;
    cs.nx = 11;
    cs.ny = 21;
    cs.lx = 0.5;
    cs.ly = 1.0;
    cs.ibm = 0;
    cs.Cs = kFree;
    cs.mu = 1.0;
    cs.rhoW = 1.0;
    cs.uinW = 0.0;
    const double U = 0.2;
    cs.uinB = U;  // the moving wall
    cs.vinB = 0.0;
    cs.winB = 0.0;
    cs.deltat = 5e-4;  // ν·Δt/h² = 0.2
    cs.peps = 1e-10;
    cs.loopmax = 500;
    testing::finishCase(cs, 1);

    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    for (int i = 0; i < cs.nx; ++i) bd.paint(i, cs.ny - 1, 0, kBcBlue);
    for (int j = 1; j < cs.ny - 1; ++j) {
        bd.paint(0, j, 0, kBcFree);  // open ends: the flow is uniform along x
        bd.paint(cs.nx - 1, j, 0, kBcFree);
    }
    bd.classify(cs);
    // The resting wall's outline a fifth of a spacing above its node row, as a traced outline
    // lies; the no-slip condition holds on the row itself.
    const float ys = static_cast<float>(0.2 * cs.dy);
    bd->outlines[kBcBlack].pointX = {0.0f, static_cast<float>(cs.lx)};
    bd->outlines[kBcBlack].pointY = {ys, ys};
    incompSolver s(cs, *bd);
    s.applyBoundaryConditions();
    for (int n = 0; n < 2400; ++n) s.step();  // 1.2 s, 12 viscous times H²/(π²ν)

    VizSettings viz;
    viz.showForce = true;
    viz.numRecForce = 1;
    viz.forceRecInterval = 1;
    LogState logs;
    logs.forceBits[kBcBlack] = true;
    const FieldViews fields = takeFieldViews(s, cs);
    updateRecordedBodies(cs, viz, logs, fields, *bd);
    ASSERT_TRUE(writeForceLog(cs, viz, logs, 0, 0.0));

    const std::vector<std::string> w = lastLineWords(readFile(kForceDetailLogPath).value());
    ASSERT_EQ(w.size(), 2u + 9 + 81);
    // Black is the first body: its nine values follow the flags.
    double v[9];
    for (int a = 0; a < 9; ++a) v[a] = std::stod(w[11 + a]);
    const double exact = cs.mu * U / cs.ly * cs.lx;
    std::printf("Couette: viscous Fx %.6e, analytic %.6e (%.3f %%), pressure Fy %.3e\n", v[3],
                exact, 100.0 * (v[3] / exact - 1.0), v[1]);
    EXPECT_NEAR(v[3], exact, 0.01 * exact);
    EXPECT_NEAR(v[4], 0.0, 1e-3 * exact);
    // Total = pressure + viscous, to the log's rounding.
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(v[6 + a], v[a] + v[3 + a], 1e-5 * (std::fabs(v[6 + a]) + exact));
    // force.txt keeps the pressure force.
    const std::vector<std::string> p = lastLineWords(readFile(kForceLogPath).value());
    ASSERT_EQ(p.size(), 2u + 9 + 54);
    EXPECT_EQ(p[11], w[11]);
    EXPECT_EQ(p[12], w[12]);
}

}  // namespace
}  // namespace rv
