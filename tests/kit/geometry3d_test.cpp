#include "kit/geometry3d.h"

#include <gtest/gtest.h>

namespace {

using rv::Vec3f;

rv::Camera3D lookingAlongZ() {
    rv::Camera3D c;
    c.position = {0, 0, -10};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fovRadians = 1.0f;
    c.screenWidth = 400;
    c.screenHeight = 200;
    return c;
}

TEST(Geometry3D, WorldToScreenIsLeftHandedWithYUp) {
    const rv::Camera3D cam = lookingAlongZ();
    const Vec3f centre = rv::worldToScreen(cam, {0, 0, 0});
    EXPECT_NEAR(centre.x, 200.0f, 1e-3);
    EXPECT_NEAR(centre.y, 100.0f, 1e-3);
    EXPECT_GT(centre.z, 0.0f);
    EXPECT_LT(centre.z, 1.0f);
    // Looking along +z with y up, +x appears to the right and +y above.
    EXPECT_GT(rv::worldToScreen(cam, {1, 0, 0}).x, 200.0f);
    EXPECT_LT(rv::worldToScreen(cam, {0, 1, 0}).y, 100.0f);
    // Farther points have a larger depth; points behind the camera a negative one.
    EXPECT_GT(rv::worldToScreen(cam, {0, 0, 50}).z, centre.z);
    EXPECT_LT(rv::worldToScreen(cam, {0, 0, -20}).z, 0.0f);
}

TEST(Geometry3D, ScreenToWorldInvertsWorldToScreen) {
    rv::Camera3D cam = lookingAlongZ();
    cam.position = {3, 4, -7};
    cam.target = {1, -2, 5};
    const Vec3f points[] = {{0, 0, 0}, {1.5f, -2, 3}, {-4, 2, 8}, {2, 1, -1}};
    for (const Vec3f& p : points) {
        const Vec3f s = rv::worldToScreen(cam, p);
        const Vec3f back = rv::screenToWorld(cam, s);
        EXPECT_NEAR(back.x, p.x, 2e-3) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(back.y, p.y, 2e-3);
        EXPECT_NEAR(back.z, p.z, 2e-3);
    }
    // Depth 0 is on the near plane, depth 1 on the far plane, along the ray through the pixel.
    const Vec3f nearPoint = rv::screenToWorld(lookingAlongZ(), {200, 100, 0});
    const Vec3f farPoint = rv::screenToWorld(lookingAlongZ(), {200, 100, 1});
    EXPECT_NEAR(nearPoint.z, -10 + lookingAlongZ().nearPlane, 1e-2);
    EXPECT_NEAR(farPoint.z, -10 + lookingAlongZ().farPlane, lookingAlongZ().farPlane * 5e-3);
}

TEST(Geometry3D, SegmentTriangleHits) {
    const Vec3f p0{0, 0, 0}, p1{4, 0, 0}, p2{0, 4, 0};
    struct Case {
        Vec3f a, b;
        bool hit;
        float t;
    } cases[] = {
        {{1, 1, -1}, {1, 1, 1}, true, 0.5f},   // straight through
        {{1, 1, 1}, {1, 1, -3}, true, 0.25f},  // from the other side
        {{3, 3, -1}, {3, 3, 1}, false, 0},     // beside the hypotenuse
        {{1, 1, -3}, {1, 1, -1}, false, 0},    // stops short of the plane
        {{-1, 1, 0}, {5, 1, 0}, false, 0},     // in the plane
        {{0, 0, -1}, {0, 0, 1}, true, 0.5f},   // through a corner
    };
    for (const Case& c : cases) {
        const rv::SegmentHit h = rv::hitSegmentTriangle(c.a, c.b, p0, p1, p2);
        EXPECT_EQ(h.hit, c.hit) << c.a.x << "," << c.a.y << "," << c.a.z;
        if (c.hit && h.hit) {
            EXPECT_NEAR(h.t, c.t, 1e-5);
            EXPECT_NEAR(h.point.z, 0.0f, 1e-5);
        }
    }
}

TEST(Geometry3D, InverseOfViewProjection) {
    const rv::Mat4 vp = lookingAlongZ().viewProjection();
    const rv::Mat4 id = vp * rv::inverse(vp);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.at(r, c), r == c ? 1.0f : 0.0f, 1e-4);
    }
}

}  // namespace
