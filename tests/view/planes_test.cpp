// Plane picking against a known ray, the tie rule, and probe placement limits.
#include <gtest/gtest.h>

#include "view/planes.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;

TEST(PlanePicking, NearestPlaneWinsAndTiesChooseNothing) {
    EXPECT_EQ(choosePlane(1, 2, 3), PlaneId::XY);
    EXPECT_EQ(choosePlane(3, 2, 4), PlaneId::YZ);
    EXPECT_EQ(choosePlane(3, 4, 2), PlaneId::ZX);
    EXPECT_EQ(choosePlane(2, 2, 5), PlaneId::None);
    EXPECT_EQ(choosePlane(1e10, 1e10, 1e10), PlaneId::None);
}

TEST(PlanePicking, RayDownTheViewAxisMeetsTheXYPlaneAtItsDepth) {
    const CaseParameters cs = makeCase(11, 11, 11, 1.0, 1.0, 1.0);
    const SceneMapping m = computeMapping(cs, 500, 500);
    // A ray along +Z (into the picture) through the drawing point of (0.3, 0.6).
    const Vec3f onPlane = m.toDrawing(0.3, 0.6, cs.zCoord[4]);
    const Vec3f a{onPlane.x, onPlane.y, -1000}, b{onPlane.x, onPlane.y, 1000};
    const PlaneHit hit = hitPlane(m, cs, PlaneId::XY, 4, a, b);
    EXPECT_NEAR(hit.distance, 1000 + onPlane.z, 1e-2);
    double x, y, z;
    m.toPhysical(hit.point, x, y, z);
    EXPECT_NEAR(x, 0.3, 1e-4);
    EXPECT_NEAR(y, 0.6, 1e-4);
    EXPECT_NEAR(z, cs.zCoord[4], 1e-4);
    // The same ray runs inside the YZ plane's direction and misses a YZ plane elsewhere.
    EXPECT_EQ(hitPlane(m, cs, PlaneId::YZ, 8, a, b).distance, 1.0e10);
    // Outside the domain box: no hit.
    EXPECT_EQ(hitPlane(m, cs, PlaneId::XY, 4, a + Vec3f{2000, 0, 0}, b + Vec3f{2000, 0, 0}).distance, 1.0e10);
}

TEST(Probes, AtMostTenAndRightClickRemovesTheLast) {
    AppContext ctx;
    for (int n = 0; n < 11; ++n) addProbe(ctx, n * 0.1, 0.5, 0);
    EXPECT_EQ(ctx.viz.numProbes, 10);
    EXPECT_FLOAT_EQ(ctx.logs.probePosition[9][0], 0.9f);
    removeLastProbe(ctx);
    EXPECT_EQ(ctx.viz.numProbes, 9);
    EXPECT_EQ(ctx.logs.probePosition[9], kUnsetProbe);
    for (int n = 0; n < 12; ++n) removeLastProbe(ctx);
    EXPECT_EQ(ctx.viz.numProbes, 0);
}

TEST(StlHandles, SegmentDistance) {
    EXPECT_NEAR(segmentDistance({0, 0, 0}, {10, 0, 0}, {5, 3, -1}, {5, 3, 1}), 3.0f, 1e-5);
    EXPECT_NEAR(segmentDistance({0, 0, 0}, {10, 0, 0}, {12, 0, 0}, {14, 0, 0}), 2.0f, 1e-5);
}

}  // namespace
}  // namespace rv
