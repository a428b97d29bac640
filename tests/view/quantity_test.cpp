// Quantities on small analytic fields, the gradient operator at the ends, the fallbacks of
// density and temperature, and the automatic range.
#include <gtest/gtest.h>

#include <cmath>

#include "view/quantity.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::TestFields;

TEST(Gradient, ExactOnALinearFieldIncludingTheEnds) {
    const CaseParameters cs = makeCase(6, 5, 4, 1.0, 2.0, 3.0);
    TestFields f(cs);
    f.set(cs, kViewU, [](double x, double y, double z) { return 3 * x - 2 * y + 0.5 * z + 1; });
    const double h[3] = {cs.dx, cs.dy, cs.dz};
    const double slope[3] = {3, -2, 0.5};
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
        EXPECT_EQ(frame.autoMax, 0.0);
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
    EXPECT_NEAR(f[kViewDisplay](0, 0, 0), 2 * 3 * 0.5 / 4, 1e-12);
}

TEST(Quantity, DensityOrTemperatureWithoutTheFieldFallsBackToTheSpeedForGood) {
    const CaseParameters cs = makeCase(5, 5, 1, 1.0, 1.0, 0.0);
    TestFields f(cs);  // fluid mode: no density, no temperature
    f[kViewU].fill(3), f[kViewV].fill(4);
    for (int q : {kQuantityDensity, kQuantityTemperature}) {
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
    for (const auto& c : cases) EXPECT_STREQ(quantityLabel(c.q), c.label) << c.q;
    const CaseParameters cs = makeCase(4, 4, 1, 1.0, 1.0, 0.0);
    TestFields f(cs);
    f[kViewDisplay].fill(5);
    VizSettings viz;
    viz.dispQuantFlag = 42;
    QuantityFrame frame;
    computeQuantity(cs, viz, f.views, {}, frame);
    EXPECT_EQ(f[kViewDisplay](1, 1, 0), 0.0);
    EXPECT_EQ(frame.label, " ");
}

}  // namespace
}  // namespace rv
