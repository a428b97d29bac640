// Quantities on small analytic fields, the gradient operator at the ends, the fallbacks of
// density and temperature, and the automatic range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "view/quantity.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::TestFields;

TEST(Gradient, ExactOnALinearFieldIncludingTheEnds) {
    // Node counts and lengths differ in all three directions, so a derivative taken along the
    // wrong axis or divided by the wrong spacing cannot pass.
    const CaseParameters cs = makeCase(6, 5, 4, 1.0, 2.0, 3.0);
    TestFields f(cs);
    f.set(cs, kViewU, [](double x, double y, double z) { return 3 * x - 2 * y + 0.5 * z + 1; });
    const double h[3] = {cs.dx, cs.dy, cs.dz};
    const double slope[3] = {3, -2, 0.5};
    // The index sets take in the first and last node of each direction, where a neighbour is
    // missing on one side, as well as an inner one. A linear field has the same slope everywhere,
    // so the difference used at an end has to be as exact as the inner one.
    for (int axis = 0; axis < 3; ++axis)
        for (int k : {0, 1, cs.nz - 1})
            for (int j : {0, 2, cs.ny - 1})
                for (int i : {0, 3, cs.nx - 1})
                    EXPECT_NEAR(gradientAt(f[kViewU], axis, h[axis], i, j, k), slope[axis], 1e-12)
                        << axis << " " << i << " " << j << " " << k;
    // One node in a direction: the derivative there is 0.
    const CaseParameters flat = makeCase(6, 5, 1, 1.0, 2.0, 0.0);
    TestFields g(flat);
    g.set(flat, kViewU, [](double x, double, double) { return x; });
    EXPECT_EQ(gradientAt(g[kViewU], 2, 1.0, 2, 2, 0), 0.0);
}

TEST(Quantity, SolidBodyRotationHasQOfHalfOmegaSquaredAndNoDivergence) {
    const double omega = 3.0;
    for (int nz : {1, 5}) {
        CaseParameters cs = makeCase(9, 9, nz, 1.0, 1.0, nz > 1 ? 1.0 : 0.0);
        TestFields f(cs);
        // du/dy = -omega and dv/dx = omega while the other derivatives are 0, so Q = 0.5 * (0 -
        // (-3 * 3)) = 4.5. The third direction adds nothing, as each of its terms holds a
        // derivative of w, which is left untouched.
        f.set(cs, kViewU, [&](double, double y, double) { return -omega * (y - 0.5); });
        f.set(cs, kViewV, [&](double x, double, double) { return omega * (x - 0.5); });
        VizSettings viz;
        viz.minMaxFlag = 1;
        QuantityFrame frame;
        viz.dispQuantFlag = kQuantityQ;
        computeQuantity(cs, viz, f.views, {}, frame);
        EXPECT_EQ(frame.label, "Q (1/s)");
        for (std::size_t n = 0; n < f[kViewDisplay].size(); ++n)
            ASSERT_NEAR(f[kViewDisplay].data[n], omega * omega / 2, 1e-9) << n;
        // A uniform field widens its range downwards to 0.
        EXPECT_NEAR(frame.autoMax, 4.5, 1e-9);
        EXPECT_EQ(frame.autoMin, 0.0);
        viz.dispQuantFlag = kQuantityDivergence;
        cs.deltat = 0.1;
        computeQuantity(cs, viz, f.views, {}, frame);
        for (std::size_t n = 0; n < f[kViewDisplay].size(); ++n)
            ASSERT_NEAR(f[kViewDisplay].data[n], 0.0, 1e-12) << n;
        // The uniform zero field: range -1 … 0.
        EXPECT_EQ(frame.autoMin, -1.0);
        // Reaching down to 0 would give no width to a field of zeros, which is why the lower end
        // is -1 here, where the field of 4.5 above had 0.
        EXPECT_EQ(frame.autoMax, 0.0);
    }
}

// Q of a field big enough for the two-thread pass (planes shared out in 3D, rows in 2D) and of
// fields over a million nodes (written through row buffers; rows of odd length start at every
// alignment) against the gradient operator node by node, and its range over all nodes and over
// the fluid ones.
TEST(Quantity, QOfALargeFieldMatchesTheGradientOperatorAtEveryNode) {
    struct Grid {
        int nx, ny, nz;
    };
    // The first two grids have 277,200 and 300,000 nodes, the others 1,050,703 and 1,049,253 with
    // rows of 103 and 1101 nodes. A grid made smaller may drop below the size at which its way of
    // computing begins, and then no longer tests it.
    for (const Grid g : {Grid{70, 66, 60}, Grid{600, 500, 1}, Grid{103, 101, 101}, Grid{1101, 953, 1}}) {
        CaseParameters cs = makeCase(g.nx, g.ny, g.nz, 1.0, 0.9, g.nz > 1 ? 0.8 : 0.0);
        cs.numThreads = 2;
        TestFields f(cs);
        f.set(cs, kViewU, [](double x, double y, double z) { return std::sin(2 * x) * std::cos(3 * y) + z * z; });
        f.set(cs, kViewV, [](double x, double y, double z) { return std::cos(x + 2 * z) * y + x * y; });
        f.set(cs, kViewW, [](double x, double y, double z) { return std::exp(0.3 * x) * std::sin(y * z + y); });
        VizSettings viz;
        viz.dispQuantFlag = kQuantityQ;
        viz.minMaxFlag = 1;
        QuantityFrame frame;
        computeQuantity(cs, viz, f.views, {}, frame);
        const Field3D &u = f[kViewU], &v = f[kViewV], &w = f[kViewW], &q = f[kViewDisplay];
        const double h[3] = {cs.dx, cs.dy, cs.dz};
        double worst = 0, lo = 1e300, hi = -1e300;
        for (int k = 0; k < g.nz; ++k)
            for (int j = 0; j < g.ny; ++j)
                for (int i = 0; i < g.nx; ++i) {
                    double d[3][3];  // d[field][axis]
                    const Field3D* fields[3] = {&u, &v, &w};
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) d[a][b] = gradientAt(*fields[a], b, h[b], i, j, k);
                    // For each pair of axes the sum holds the product of the two straight
                    // derivatives less that of the two crossed ones; in 2D the pair x, y alone is
                    // left. Half the sum is Q, and negative values are cut to 0.
                    double sum = d[0][0] * d[1][1] - d[0][1] * d[1][0];
                    if (g.nz > 1)
                        sum += d[0][0] * d[2][2] + d[1][1] * d[2][2] - d[0][2] * d[2][0] - d[1][2] * d[2][1];
                    const double want = std::max(0.0, 0.5 * sum);
                    worst = std::max(worst, std::fabs(q(i, j, k) - want));
                    // Taken from the computed q and not from want: the range must be exactly that
                    // of the stored values, although these may differ from the reference by almost
                    // 1e-10.
                    lo = std::min(lo, q(i, j, k)), hi = std::max(hi, q(i, j, k));
                }
        EXPECT_LT(worst, 1e-10) << g.nx << " x " << g.ny << " x " << g.nz;
        EXPECT_EQ(frame.autoMin, lo);
        EXPECT_EQ(frame.autoMax, hi);
        // Over the fluid nodes: the solid ones (here every node with i < nx / 2, and one node in
        // seven scattered over the rest) are left out.
        std::vector<int> mask(u.size(), 0);
        double fluidLo = 1e300, fluidHi = -1e300;
        for (int k = 0; k < g.nz; ++k)
            for (int j = 0; j < g.ny; ++j)
                for (int i = 0; i < g.nx; ++i) {
                    // 1 marks a solid node. With nx = 103 the nodes i = 0 to 50 of each row are
                    // solid; the one-in-seven pattern shifts from row to row, so in the rest the
                    // solid nodes turn up at changing places.
                    if (i < g.nx / 2 || (i + 2 * j + 3 * k) % 7 == 0) mask[u.index(i, j, k)] = 1;
                    else fluidLo = std::min(fluidLo, q(i, j, k)), fluidHi = std::max(fluidHi, q(i, j, k));
                }
        viz.minMaxFlag = 0;
        // This pass fills q anew, while the expected range was gathered from the first pass. The
        // extremes must therefore come out the same to the last bit, with the mask or without it.
        computeQuantity(cs, viz, f.views, mask, frame);
        EXPECT_EQ(frame.autoMin, fluidLo);
        EXPECT_EQ(frame.autoMax, fluidHi);
    }
}

// The range of Q where its extremes lie inside the rows (a vortex in the middle of the box, or
// next to a row's first node): taken over every node, and over the fluid ones when the
// vortex's core is solid.
TEST(Quantity, QRangeFindsAnInteriorPeakAndLeavesOutASolidCore) {
    struct Grid {
        int nx, ny, nz;
        double x0;  // the vortex's axis
    };
    // With the axis at 0.04 and 61 nodes, the vortex lies 0.04 * 60 = 2.4 spacings from the row's
    // start; at 0.01 and 300 nodes it is 2.99. The peak is thus close to the first node but not on
    // it.
    for (const Grid g : {Grid{64, 40, 30, 0.57}, Grid{61, 37, 29, 0.04}, Grid{300, 200, 1, 0.57},
                         Grid{300, 200, 1, 0.01}}) {
        SCOPED_TRACE(std::to_string(g.nx) + " x " + std::to_string(g.ny) + " x " + std::to_string(g.nz) +
                     " at " + std::to_string(g.x0));
        CaseParameters cs = makeCase(g.nx, g.ny, g.nz, 1.0, 0.8, g.nz > 1 ? 0.6 : 0.0);
        cs.numThreads = 2;
        TestFields f(cs);
        const double x0 = g.x0, y0 = 0.41, z0 = g.nz > 1 ? 0.3 : 0.0;
        auto core = [&](double x, double y, double z) {
            return std::exp(-((x - x0) * (x - x0) + (y - y0) * (y - y0) + (z - z0) * (z - z0)) * 40);
        };
        f.set(cs, kViewU, [&](double x, double y, double z) { return -(y - y0) * core(x, y, z); });
        f.set(cs, kViewV, [&](double x, double y, double z) { return (x - x0) * core(x, y, z); });
        f.set(cs, kViewW, [&](double x, double y, double z) { return 0.1 * (x - x0) * core(x, y, z); });
        VizSettings viz;
        viz.dispQuantFlag = kQuantityQ;
        viz.minMaxFlag = 1;
        QuantityFrame frame;
        computeQuantity(cs, viz, f.views, {}, frame);
        const Field3D& q = f[kViewDisplay];
        // Solid: the nodes within 0.05 of the vortex's axis.
        std::vector<int> mask(q.size(), 0);
        double lo = 1e300, hi = -1e300, fluidLo = 1e300, fluidHi = -1e300;
        int peakI = -1;
        for (int k = 0; k < g.nz; ++k)
            for (int j = 0; j < g.ny; ++j)
                for (int i = 0; i < g.nx; ++i) {
                    const double v = q(i, j, k);
                    if (v > hi) hi = v, peakI = i;
                    lo = std::min(lo, v);
                    const double rx = cs.xCoord[i] - x0, ry = cs.yCoord[j] - y0;
                    // z is left out of the distance, so the solid part is a cylinder through all
                    // planes and not a ball around the vortex's centre.
                    if (rx * rx + ry * ry < 0.05 * 0.05) {
                        mask[q.index(i, j, k)] = 1;
                    } else {
                        fluidLo = std::min(fluidLo, v), fluidHi = std::max(fluidHi, v);
                    }
                }
        // These four assertions check the test's own set-up. If the peak lay on an end of the row,
        // or the solid core missed it, the range checks below could pass without testing what they
        // are for.
        ASSERT_GT(peakI, 0);
        ASSERT_LT(peakI, g.nx - 1);
        // In 2D, apart from the grid's error, Q is 0.5 * exp(-80 * r * r) * (1 - 80 * r * r) at
        // the distance r from the axis: 0.5 at the centre and 0.327 at r = 0.05. That is about
        // 0.65 of the peak, well between the two bounds.
        ASSERT_LT(fluidHi, 0.9 * hi);  // the core holds the peak
        ASSERT_GT(fluidHi, 0.1 * hi);
        EXPECT_EQ(frame.autoMin, lo);
        EXPECT_EQ(frame.autoMax, hi);
        viz.minMaxFlag = 0;
        computeQuantity(cs, viz, f.views, mask, frame);
        EXPECT_EQ(frame.autoMin, fluidLo);
        EXPECT_EQ(frame.autoMax, fluidHi);
    }
}

TEST(Quantity, DivergenceOfAStretchAndItsThermoFluidForm) {
    CaseParameters cs = makeCase(7, 6, 1, 1.0, 1.0, 0.0);
    cs.deltat = 0.5;
    TestFields f(cs, true);
    f.set(cs, kViewU, [](double x, double, double) { return 2 * x; });
    f.set(cs, kViewV, [](double, double y, double) { return y; });
    VizSettings viz;
    viz.dispQuantFlag = kQuantityDivergence;
    QuantityFrame frame;
    computeQuantity(cs, viz, f.views, {}, frame);
    EXPECT_NEAR(f[kViewDisplay](3, 2, 0), 3 * 0.5, 1e-12);
    // Ideal gas: d(rho u)/dx + d(rho v)/dy, scaled by dt / rhoW (here rho = 2 everywhere).
    cs.cmode = 1;
    cs.rhoW = 4;
    f[kViewRho].fill(2.0);
    computeQuantity(cs, viz, f.views, {}, frame);
    // The density is uniform and comes out of the derivatives: 2 * (2 + 1) * 0.5 / 4 = 0.75. The
    // node is a corner, so the ends of both directions are tested too.
    EXPECT_NEAR(f[kViewDisplay](0, 0, 0), 2 * 3 * 0.5 / 4, 1e-12);
}

TEST(Quantity, DensityOrTemperatureWithoutTheFieldFallsBackToTheSpeedForGood) {
    const CaseParameters cs = makeCase(5, 5, 1, 1.0, 1.0, 0.0);
    TestFields f(cs);  // fluid mode: no density, no temperature
    f[kViewU].fill(3), f[kViewV].fill(4);
    for (int q : {kQuantityDensity, kQuantityTemperature}) {
        // No speed is -7 and no quantity is labelled "before", so both show whether the first call
        // wrote anything. That call merely switches viz to the speed; the second, with the same
        // viz, computes it from 3 and 4 as 5.
        f[kViewDisplay].fill(-7);
        VizSettings viz;
        viz.dispQuantFlag = q;
        QuantityFrame frame;
        frame.label = "before";
        computeQuantity(cs, viz, f.views, {}, frame);
        EXPECT_EQ(viz.dispQuantFlag, kQuantitySpeed);
        EXPECT_EQ(frame.label, "before");  // nothing else happens this frame
        EXPECT_EQ(f[kViewDisplay](2, 2, 0), -7);
        computeQuantity(cs, viz, f.views, {}, frame);
        EXPECT_EQ(frame.label, "|U| (m/s)");
        EXPECT_EQ(f[kViewDisplay](2, 2, 0), 5);
        EXPECT_EQ(viz.dispQuantFlag, kQuantitySpeed);
    }
}

TEST(Quantity, RangeOverFluidNodesIgnoresAHotWall) {
    const CaseParameters cs = makeCase(5, 5, 1, 1.0, 1.0, 0.0);
    TestFields f(cs);
    f.set(cs, kViewP, [](double x, double, double) { return x; });
    f[kViewP](2, 2, 0) = 1e6;
    std::vector<int> mask(25, 0);
    // Node (2, 2) in rows of five with x running fastest: entry 12 of 25.
    mask[2 + 5 * 2] = 1;
    VizSettings viz;
    viz.dispQuantFlag = kQuantityPressure;
    viz.minMaxFlag = 0;
    QuantityFrame frame;
    computeQuantity(cs, viz, f.views, mask, frame);
    EXPECT_EQ(frame.label, "P - P0 (Pa)");
    EXPECT_EQ(frame.autoMax, 1.0);
    EXPECT_EQ(frame.autoMin, 0.0);
    viz.minMaxFlag = 1;
    computeQuantity(cs, viz, f.views, mask, frame);
    // The mask is the same as before, but with the flag at 1 the solid node counts and its 1e6
    // becomes the upper end.
    EXPECT_EQ(frame.autoMax, 1e6);
}

TEST(Quantity, LabelsAndUnknownSelections) {
    const struct {
        int q;
        const char* label;
    } cases[] = {{0, " "},           {1, "RHO (kg/m^3)"}, {2, "U (m/s)"},     {3, "V (m/s)"},
                 {4, "W (m/s)"},     {5, "|U| (m/s)"},    {6, "T (K)"},       {7, "MASSFR"},
                 {8, "P - P0 (Pa)"}, {9, "Q (1/s)"},      {10, "div(U) x dt"}, {11, "AGE VAR (s)"},
                 {12, " "},          {-1, " "}};
    // Compares the characters, not the pointers. 0, 12 and -1 lie outside the labelled numbers 1
    // to 11 and give a single blank.
    for (const auto& c : cases) EXPECT_STREQ(quantityLabel(c.q), c.label) << c.q;
    const CaseParameters cs = makeCase(4, 4, 1, 1.0, 1.0, 0.0);
    TestFields f(cs);
    f[kViewDisplay].fill(5);
    VizSettings viz;
    // Unlike a missing density, an unknown number is not answered with the speed: the display
    // field, filled with 5 beforehand, is set to 0 and the label becomes a blank.
    viz.dispQuantFlag = 42;
    QuantityFrame frame;
    computeQuantity(cs, viz, f.views, {}, frame);
    EXPECT_EQ(f[kViewDisplay](1, 1, 0), 0.0);
    EXPECT_EQ(frame.label, " ");
}

}  // namespace
}  // namespace rv
