// Plane picking against a known ray, the tie rule, and probe placement limits.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/kit_scripted.h"
#include "view/planes.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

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

// Shift + wheel over one shown plane, seen from an oblique stored view whose line of sight
// through the window centre crosses that plane inside the box.
TEST(PlaneWheel, ShiftWheelMovesThePlaneUnderThePointerNodeByNodeAndClampsAtTheEnds) {
    const struct {
        PlaneId plane;
        float theta0, theta1;
        int wheel;
        std::array<int, 4> index;  // after each of four frames (the last without Shift)
    } cases[] = {
        {PlaneId::XY, 0.6f, 0.5f, 3, {7, 8, 8, 8}},   // k + w, up to nz - 1
        {PlaneId::YZ, 1.0f, 0.3f, 3, {1, 0, 0, 0}},   // i - w, down to 0
        {PlaneId::ZX, 0.3f, 1.0f, -3, {7, 8, 8, 8}},  // j - w, up to ny - 1
    };
    for (const auto& c : cases) {
        AppContext ctx;
        ctx.caseParams = makeCase(9, 9, 9, 1.0, 1.0, 1.0);
        ctx.caseParams.domx = 400;
        setViewGeometry(ctx.caseParams);
        ctx.caseParams.zCrosssectionXY = ctx.caseParams.xCrosssectionYZ = ctx.caseParams.yCrosssectionXZ = 0.5;
        TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
        boundary.classify(ctx.caseParams);
        TestFields fields(ctx.caseParams);
        VizSettings& viz = ctx.viz;
        viz.showCrosssectionXYFlag = c.plane == PlaneId::XY;
        viz.showCrosssectionYZFlag = c.plane == PlaneId::YZ;
        viz.showCrosssectionXZFlag = c.plane == PlaneId::ZX;
        const int W = ctx.caseParams.windowWidth, H = ctx.caseParams.windowHeight;
        // Frame 0 is the input before the first message pumping; each drawn frame follows one.
        std::vector<InputFrame> frames = {InputFrame::mouse(W / 2, H / 2)};
        for (int n = 0; n < 4; ++n) {
            InputFrame f = InputFrame::mouse(W / 2, H / 2);
            f.wheel = c.wheel;
            if (n < 3) f.keys = {Key::LeftShift};
            frames.push_back(f);
        }
        ScriptedKit kit(W, H, frames);
        Scene scene(kit, ctx, *boundary, {});
        const int p = static_cast<int>(c.plane);
        ASSERT_EQ(scene.planeIndices()[p], 4);
        // The stored view: orbit angles a, b at radius r around the centre.
        const Vec3f centre = scene.mapping().centre;
        const float r = 3 * scene.mapping().s, a = c.theta0, b = c.theta1;
        viz.cameraRadius = r, viz.cameraTheta0 = a, viz.CameraTheta1 = b;
        viz.cameraPosX = centre.x + r * std::sin(a) * std::cos(b);
        viz.cameraPosY = centre.y + r * std::sin(b);
        viz.cameraPosZ = centre.z - r * std::cos(a) * std::cos(b);
        viz.cameraTargetX = centre.x, viz.cameraTargetY = centre.y, viz.cameraTargetZ = centre.z;
        scene.setUpCamera(ctx);
        const float radius = scene.camera().radius;
        for (int n = 0; n < 4; ++n) {
            kit.pumpMessages();
            scene.computeFrameQuantity(ctx, fields.views);
            scene.drawFrame(ctx, fields.views, 1);
            const int index = scene.planeIndices()[p];
            EXPECT_EQ(index, c.index[n]) << p << " frame " << n;
            // The position in the settings is the node coordinate.
            const CaseParameters& cs = ctx.caseParams;
            const double position = c.plane == PlaneId::XY ? cs.zCrosssectionXY
                                    : c.plane == PlaneId::YZ ? cs.xCrosssectionYZ : cs.yCrosssectionXZ;
            const double node = c.plane == PlaneId::XY ? cs.zCoord[index]
                                : c.plane == PlaneId::YZ ? cs.xCoord[index] : cs.yCoord[index];
            EXPECT_NEAR(position, node, 1e-12) << p << " frame " << n;
            if (n < 3) EXPECT_EQ(scene.camera().radius, radius) << p << " frame " << n;
        }
        // Without Shift the wheel zooms the camera instead.
        EXPECT_NE(scene.camera().radius, radius) << p;
        // The other planes stay where they were.
        for (int q = 0; q < 3; ++q)
            if (q != p) EXPECT_EQ(scene.planeIndices()[q], 4);
    }
}

}  // namespace
}  // namespace rv
