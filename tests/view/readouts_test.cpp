// Wall readouts: which classes are walls, the readout text, and the click that records a wall.
#include <gtest/gtest.h>

#include "kit/kit_scripted.h"
#include "output/logs.h"
#include "view/readouts.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

TEST(Readouts, WallsAreBlackStlOtherAndRestingInflows) {
    CaseParameters cs = makeCase(5, 5, 1, 1.0, 1.0, 0.0);
    cs.bcU[kBcBlue] = 1;
    EXPECT_TRUE(isReadoutWall(cs, kBcBlack));
    EXPECT_TRUE(isReadoutWall(cs, kBcStl));
    EXPECT_TRUE(isReadoutWall(cs, kBcNonPreset));
    EXPECT_FALSE(isReadoutWall(cs, kBcBlue));
    EXPECT_TRUE(isReadoutWall(cs, kBcRed));
    EXPECT_FALSE(isReadoutWall(cs, kBcFree));
}

TEST(Readouts, TextOfForceAndHeatWithRecordMarks) {
    VizSettings viz;
    viz.showForce = true;
    const LogVec3 f{1, 2, 3}, m{4, 5, 6};
    EXPECT_EQ(readoutText(viz, {0, 0, 0}, m, 1, true, true), "");
    EXPECT_EQ(readoutText(viz, f, m, 0, false, false),
              "[Fx] 1.000e+00 (N) [Fy] 2.000e+00 (N) [Fz] 3.000e+00 (N) [Mx] 4.000e+00 (Nm) "
              "[My] 5.000e+00 (Nm) [Mz] 6.000e+00 (Nm)");
    viz.showHeatLoss = true;
    const std::string both = readoutText(viz, f, m, 7, true, true);
    EXPECT_EQ(both.substr(both.find(" [*]")),
              " [*] Rec. to ./dump/force.txt [HFlux] 7.000e+00 (W/m^2) [*] Rec. to ./dump/heatLoss.txt");
    viz.showForce = false;
    EXPECT_EQ(readoutText(viz, f, m, 7, false, false), " [HFlux] 7.000e+00 (W/m^2)");
}

TEST(Readouts, ClickingAWallTwiceRemovesItFromBothSets) {
    AppContext ctx;
    ctx.caseParams = makeCase(17, 9, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 400;
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    for (int j = 3; j <= 5; ++j)
        for (int i = 7; i <= 9; ++i) boundary.paint(i, j, 0, kBcBlack);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    ctx.viz.showForce = true;
    const CaseParameters& cs = ctx.caseParams;
    const int mx = int(cs.xScreen[8]), my = int(cs.yScreen[4]);
    ASSERT_EQ(classUnderCursor2D(cs, *boundary, mx, my), kBcBlack);
    EXPECT_EQ(classUnderCursor2D(cs, *boundary, int(cs.xScreen[2]), my), kBcFree);
    std::vector<InputFrame> frames;
    for (int n = 0; n < 2; ++n) {
        frames.push_back(InputFrame::mouse(mx, my));
        frames.push_back(InputFrame::mouse(mx, my, kLeftButton));
        frames.push_back(InputFrame::mouse(mx, my));
    }
    ScriptedKit kit(cs.windowWidth, cs.windowHeight, frames);
    Scene scene(kit, ctx, *boundary, {});
    std::vector<int> counts;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        kit.pumpMessages();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        if (n % 3 == 2) {
            counts.push_back(ctx.viz.numRecForce);
            EXPECT_EQ(ctx.logs.forceBits[kBcBlack], ctx.logs.heatBits[kBcBlack]);
        }
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
}

TEST(Readouts, HeatReadoutsSwitchOffInTheFluidMode) {
    AppContext ctx;
    ctx.caseParams = makeCase(9, 9, 1, 1.0, 1.0, 0.0);
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    ctx.viz.showHeatLoss = true;
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Scene scene(kit, ctx, *boundary, {});
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, 1);
    EXPECT_FALSE(ctx.viz.showHeatLoss);
}

}  // namespace
}  // namespace rv
