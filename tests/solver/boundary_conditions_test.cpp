// Boundary routines on small painted grids whose cell lists come from the real list builder:
// what each cell class does to velocity, scalars and pressure, the copy and open lists, the
// fluid-neighbour order, the '*' averaging feedback, the age inlet, and the immersed-boundary
// reflection through image points.
#include "solver/boundary_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "phase_fixture.h"
#include "solver_test_case.h"

namespace rv {
namespace {

using testing::classifyPainted;
using testing::makeCase;
using testing::setField;
using testing::TestBoundary;

constexpr double kKeep = std::numeric_limits<double>::quiet_NaN();  // value left as it was

// Distinct values per node so that copies can be traced.
double nodeValue(double x, double y, double z) {
    return 1 + 10 * x + 100 * y + 1000 * z;
}

struct VelocityCase {
    std::string name;
    int code;
    double uin, vin, win;  // the Blue values (code 2); kFree for "-"
    double u, v, w;        // expected at the painted node; kKeep = unchanged
};

class VelocityByClass : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(VelocityByClass, SetsTheComponentsTheClassPrescribes) {
    const VelocityCase& tc = GetParam();
    CaseParameters cs = makeCase(5, 5, 5, 1, 1, 1);
    cs.uinB = tc.uin;
    cs.vinB = tc.vin;
    cs.winB = tc.win;
    testing::finishCase(cs, 1);
    TestBoundary tb(cs, kBcFree, kBcFree);
    tb.paint(2, 2, 2, tc.code);
    classifyPainted(*tb, cs);
    Field3D u(5, 5, 5), v(5, 5, 5), w(5, 5, 5);
    u.fill(7.0);
    v.fill(8.0);
    w.fill(9.0);
    applyVelocityBoundary(cs, *tb, u, v, w);
    const double expected[3] = {tc.u, tc.v, tc.w}, before[3] = {7.0, 8.0, 9.0};
    const Field3D* f[3] = {&u, &v, &w};
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ((*f[a])(2, 2, 2), std::isnan(expected[a]) ? before[a] : expected[a])
            << "component " << a;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, VelocityByClass,
    ::testing::Values(
        VelocityCase{"Fluid", kBcFree, 1, 1, 1, kKeep, kKeep, kKeep},
        VelocityCase{"BlackWall", kBcBlack, 1, 1, 1, 0, 0, 0},
        VelocityCase{"NonPresetWall", kBcNonPreset, 1, 1, 1, 0, 0, 0},
        VelocityCase{"InflowAllSet", kBcBlue, 1.5, -0.5, 0.25, 1.5, -0.5, 0.25},
        VelocityCase{"InflowOnlyU", kBcBlue, 2, kFree, kFree, 2, kKeep, kKeep},
        VelocityCase{"InflowAllZeroIsWall", kBcBlue, 0, 0, 0, 0, 0, 0},
        VelocityCase{"InflowNothingSetIsFree", kBcBlue, kFree, kFree, kFree, kKeep, kKeep, kKeep},
        VelocityCase{"FrictionlessWallNormalToX", kBcBlue, 0, kFree, kFree, 0, kKeep, kKeep}),
    [](const ::testing::TestParamInfo<VelocityCase>& info) { return info.param.name; });

TEST(VelocityBoundary, FaceCopiesFollowListOrderIntoTheCorners) {
    CaseParameters cs = makeCase(5, 4, 6, 1, 1, 1);
    TestBoundary tb(cs, kBcFree, kBcFree);
    classifyPainted(*tb, cs);
    Field3D u(5, 4, 6), v(5, 4, 6), w(5, 4, 6);
    setField(cs, u, nodeValue);
    applyVelocityBoundary(cs, *tb, u, v, w);
    // A face node takes its inward neighbour.
    EXPECT_EQ(u(0, 2, 3), u(1, 2, 3));
    EXPECT_EQ(u(4, 2, 3), u(3, 2, 3));
    EXPECT_EQ(u(2, 3, 3), u(2, 2, 3));
    EXPECT_EQ(u(2, 2, 5), u(2, 2, 4));
    EXPECT_EQ(u(2, 2, 4), nodeValue(2 * cs.dx, 2 * cs.dy, 4 * cs.dz));  // interior untouched
    // x faces first, then y, then z: a corner ends with the diagonal interior value.
    EXPECT_EQ(u(0, 0, 0), nodeValue(cs.dx, cs.dy, cs.dz));
    EXPECT_EQ(u(4, 3, 5), nodeValue(3 * cs.dx, 2 * cs.dy, 4 * cs.dz));
}

TEST(PressureBoundary, OpenFacesAreZeroOnlyWithOpenPresFlag) {
    for (int flag : {0, 1}) {
        CaseParameters cs = makeCase(6, 5, 1, 1, 1, 1);
        cs.openPresFlag = flag;
        TestBoundary tb(cs, kBcFree, kBcBlack);
        for (int j = 1; j < 4; ++j) tb.paint(5, j, 0, kBcFree);  // open outlet on x = lx
        classifyPainted(*tb, cs);
        Field3D p(6, 5, 1);
        setField(cs, p, nodeValue);
        applyPressureBoundary(cs, *tb, p);
        for (int j = 1; j < 4; ++j)
            EXPECT_EQ(p(5, j, 0), flag == 1 ? 0.0 : p(4, j, 0)) << "flag " << flag << " j " << j;
    }
}

TEST(PressureBoundary, WallTakesTheLastFluidNeighbourInOrder) {
    // Black node (2, 2) with fluid at +x and −y only: −y comes later in +x, −x, +y, −y.
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    tb.paint(2, 2, 0, kBcBlack);
    tb.paint(1, 2, 0, kBcBlack);
    tb.paint(2, 3, 0, kBcBlack);
    tb.paint(4, 4, 0, kBcBlack);  // fluid at −x and −y: −y (4, 3) wins
    classifyPainted(*tb, cs);
    Field3D p(6, 6, 1);
    setField(cs, p, nodeValue);
    const double isolated = p(1, 2, 0);
    applyPressureBoundary(cs, *tb, p);
    EXPECT_EQ(p(2, 2, 0), p(2, 1, 0));
    EXPECT_EQ(p(4, 4, 0), p(4, 3, 0));
    // (1, 2) has fluid at +y (1, 3) and −y (1, 1) only.
    EXPECT_EQ(p(1, 2, 0), p(1, 1, 0));
    EXPECT_NE(p(1, 2, 0), isolated);
}

TEST(ScalarBoundary, PrescribedValueOrZeroGradient) {
    // Temperature: Blue 350 K, Black walls given 0 (adiabatic), Red 0 (zero gradient too).
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 1);
    cs.cmode = 1;
    cs.tempB = 350;
    cs.tempR = 0;
    cs.tempWallK = 0;
    testing::finishCase(cs, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    tb.paint(2, 2, 0, kBcBlue);
    tb.paint(4, 3, 0, kBcRed);
    tb.paint(1, 4, 0, kBcBlack);
    classifyPainted(*tb, cs);
    Field3D T(6, 6, 1);
    setField(cs, T, nodeValue);
    applyScalarBoundary(cs, *tb, T, cs.bcTemp, tb.data->temperatureList);
    EXPECT_EQ(T(2, 2, 0), 350.0);
    EXPECT_EQ(T(4, 3, 0), T(4, 2, 0));  // last fluid neighbour: −y
    EXPECT_EQ(T(1, 4, 0), T(1, 3, 0));
    // A face wall copies the inward value (copy list), then the fluid neighbour.
    EXPECT_EQ(T(3, 0, 0), T(3, 1, 0));
    // A corner has no fluid neighbour: it keeps what the copies gave it, the diagonal value.
    EXPECT_EQ(T(0, 0, 0), T(1, 1, 0));
    // A wall temperature given as a value is imposed.
    cs.tempWallK = 280;
    testing::finishCase(cs, 1);
    applyScalarBoundary(cs, *tb, T, cs.bcTemp, tb.data->temperatureList);
    EXPECT_EQ(T(1, 4, 0), 280.0);
    EXPECT_EQ(T(0, 0, 0), 280.0);
}

TEST(AverageOutletValue, FeedsTheMagentaMeanBackIntoStarColours) {
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 1);
    cs.massfrB = kFeedback;
    cs.massfrM = 0.5;
    testing::finishCase(cs, 1);
    ASSERT_TRUE(cs.speciesActive);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    tb.paint(2, 2, 0, kBcBlue);
    tb.paint(4, 1, 0, kBcMagenta);
    tb.paint(4, 2, 0, kBcMagenta);
    classifyPainted(*tb, cs);
    Field3D y(6, 6, 1);
    y(4, 1, 0) = 0.2;
    y(4, 2, 0) = 0.6;
    averageOutletValue(*tb, y, cs.bcMassFr, cs.bcMassFrFeedback);
    EXPECT_DOUBLE_EQ(cs.bcMassFr[kBcBlue], 0.4);
    EXPECT_EQ(cs.bcMassFr[kBcRed], 0.0);      // Red is not '*'
    EXPECT_EQ(cs.bcMassFr[kBcMagenta], 0.5);  // Magenta itself is not averaged
    applyScalarBoundary(cs, *tb, y, cs.bcMassFr, tb.data->speciesList);
    EXPECT_DOUBLE_EQ(y(2, 2, 0), 0.4);
    EXPECT_EQ(y(4, 1, 0), 0.5);
}

TEST(AverageOutletValue, CyanAndMagentaStarColoursTakeTheMeanNotTheMarker) {
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 1);
    cs.massfrC = kFeedback;
    cs.massfrM = kFeedback;
    testing::finishCase(cs, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    tb.paint(2, 2, 0, kBcCyan);
    tb.paint(4, 1, 0, kBcMagenta);
    tb.paint(4, 2, 0, kBcMagenta);
    classifyPainted(*tb, cs);
    Field3D y(6, 6, 1);
    y(4, 1, 0) = 0.2;
    y(4, 2, 0) = 0.6;
    averageOutletValue(*tb, y, cs.bcMassFr, cs.bcMassFrFeedback);
    EXPECT_DOUBLE_EQ(cs.bcMassFr[kBcCyan], 0.4);
    EXPECT_DOUBLE_EQ(cs.bcMassFr[kBcMagenta], 0.4);
}

TEST(AverageOutletValue, NoMagentaGivesZero) {
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 1);
    cs.massfrB = kFeedback;
    cs.massfrW = 0.1;
    testing::finishCase(cs, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    tb.paint(2, 2, 0, kBcBlue);
    classifyPainted(*tb, cs);
    Field3D y(6, 6, 1);
    y.fill(0.1);
    averageOutletValue(*tb, y, cs.bcMassFr, cs.bcMassFrFeedback);
    EXPECT_EQ(cs.bcMassFr[kBcBlue], 0.0);
}

TEST(FlowBoundaries, ConstructionSequenceAveragesBeforeTheLists) {
    CaseParameters cs = makeCase(6, 6, 1, 1, 1, 1);
    cs.cmode = 1;
    cs.tempB = kFeedback;
    cs.massfrB = kFeedback;
    cs.massfrM = 0.5;
    testing::finishCase(cs, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    tb.paint(2, 2, 0, kBcBlue);
    tb.paint(4, 2, 0, kBcMagenta);
    classifyPainted(*tb, cs);
    Field3D u(6, 6, 1), v(6, 6, 1), w(6, 6, 1), y(6, 6, 1), T(6, 6, 1), p(6, 6, 1);
    T.fill(300.0);
    T(4, 2, 0) = 320.0;
    y(4, 2, 0) = 0.25;
    applyFlowBoundaries(cs, *tb, u, v, w, y, &T, p, true);
    // The '*' colour takes the Magenta mean of the fields before the lists applied.
    EXPECT_EQ(cs.bcTemp[kBcBlue], 320.0);
    EXPECT_EQ(T(2, 2, 0), 320.0);
    EXPECT_EQ(cs.bcMassFr[kBcBlue], 0.25);
    EXPECT_EQ(y(2, 2, 0), 0.25);
    EXPECT_EQ(y(4, 2, 0), 0.5);
}

TEST(AgeBoundary, WallsAreZeroGradientAndInletsStartAtZero) {
    CaseParameters cs = makeCase(6, 5, 1, 1, 1, 1);
    cs.ageFlag = true;
    cs.uinB = 1;
    cs.vinB = 0;
    cs.winB = 0;
    testing::finishCase(cs, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    for (int j = 1; j < 4; ++j) tb.paint(0, j, 0, kBcBlue);  // inlet on x = 0
    tb.paint(3, 2, 0, kBcBlack);
    classifyPainted(*tb, cs);
    ASSERT_FALSE(tb.data->ageInletList.empty());
    Field3D age(6, 5, 1);
    setField(cs, age, nodeValue);
    applyAgeBoundary(cs, *tb, age);
    EXPECT_EQ(age(3, 2, 0), age(3, 1, 0));  // last fluid neighbour (−y)
    applyAgeInlet(*tb, age);
    for (int j = 1; j < 4; ++j) EXPECT_EQ(age(0, j, 0), 0.0);
}

// Immersed boundary in 3D: listed nodes take the value reflected through their image point.
class ImmersedBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        cs = makeCase(6, 6, 6, 1, 1, 1);
        cs.ibm = 1;
        cs.uinB = 2.0;
        cs.vinB = kFree;
        cs.winB = kFree;
        cs.tempWallK = 0;
        cs.tempB = 400;
        cs.cmode = 1;
        testing::finishCase(cs, 1);
        cs.ibm = 1;  // finishCase forces it off in 2D only
        tb = std::make_unique<TestBoundary>(cs, kBcFree, kBcBlack);
        tb->paint(2, 2, 2, kBcBlack);
        tb->paint(3, 3, 3, kBcBlue);
        tb->paint(2, 3, 2, kBcBlack);  // deep: image point outside the grid
        classifyPainted(**tb, cs);
        image(2, 2, 2, 2.5, 2, 2);  // halfway between two fluid nodes
        image(3, 3, 3, 4, 3, 3);
        image(2, 3, 2, 2 * 6, 2 * 6, 2 * 6);
        for (Field3D* f : {&u, &v, &w, &p, &T}) setField(cs, *f, nodeValue);
    }
    // Image point of (i, j, k) at the node coordinates (a, b, c) in units of the spacing.
    void image(int i, int j, int k, double a, double b, double c) {
        const std::size_t n = tb->data->index(i, j, k);
        tb->data->imagePointX[n] = static_cast<float>(a * cs.dx);
        tb->data->imagePointY[n] = static_cast<float>(b * cs.dy);
        tb->data->imagePointZ[n] = static_cast<float>(c * cs.dz);
    }
    double at(double a, double b, double c) { return nodeValue(a * cs.dx, b * cs.dy, c * cs.dz); }

    CaseParameters cs;
    std::unique_ptr<TestBoundary> tb;
    Field3D u{6, 6, 6}, v{6, 6, 6}, w{6, 6, 6}, p{6, 6, 6}, T{6, 6, 6};
};

TEST_F(ImmersedBoundary, VelocityReflectsThroughTheImagePoint) {
    const double vBefore = v(3, 3, 3);
    applyVelocityBoundary(cs, **tb, u, v, w);
    const double tol = 1e-4;  // image points are single precision
    EXPECT_NEAR(u(2, 2, 2), -0.5 * at(2.5, 2, 2), tol);
    EXPECT_NEAR(w(2, 2, 2), -0.5 * at(2.5, 2, 2), tol);
    EXPECT_NEAR(u(3, 3, 3), 1.5 * 2.0 - 0.5 * at(4, 3, 3), tol);
    EXPECT_EQ(v(3, 3, 3), vBefore);  // free component
    EXPECT_EQ(u(2, 3, 2), 0.0);      // deep wall: image outside, samples 0
    EXPECT_EQ(u(0, 2, 2), 0.0);      // face walls are zero
}

TEST_F(ImmersedBoundary, ScalarsAndPressureSampleOrReflect) {
    applyScalarBoundary(cs, **tb, T, cs.bcTemp, tb->data->temperatureList);
    const double tol = 1e-4;
    EXPECT_NEAR(T(2, 2, 2), at(2.5, 2, 2), tol);  // wall temperature 0: zero gradient
    EXPECT_NEAR(T(3, 3, 3), 1.5 * 400 - 0.5 * at(4, 3, 3), tol);
    applyPressureBoundary(cs, **tb, p);
    EXPECT_NEAR(p(2, 2, 2), at(2.5, 2, 2), tol);
    EXPECT_EQ(p(2, 3, 2), 0.0);
}

}  // namespace
}  // namespace rv
