// Orbit camera maths.
#include "view/camera.h"

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

// Keeps a camera on a sphere around its centre and moves it by drag, wheel or step count. Each
// moving function changes angles, radius or centre and then calls orbitPosition, which reads the
// snapped angles, so these must be up to date first.
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

}  // namespace

Vec3f orbitPosition(const OrbitCamera& cam) {
    // Both angles at 0 put the camera at distance r on the negative z side.
    const float a = cam.snapped0, b = cam.snapped1, r = cam.radius;
    return cam.centre + Vec3f{r * std::sin(a) * std::cos(b), r * std::sin(b),
                              -r * std::cos(a) * std::cos(b)};
}

float snapAzimuth(float t) {
    for (float target : {0.0f, kHalfPi, -kHalfPi, kPi, -kPi})
        if (std::fabs(t - target) < kSnapDistance) return target;
    return t;
}

float snapElevation(float t) {
    for (float target : {0.0f, kElevationLimit, -kElevationLimit})
        if (std::fabs(t - target) < kSnapDistance) return target;
    return t;
}

void orbitDrag(OrbitCamera& cam, float dx, float dy) {
    const float d0 = std::clamp(kOrbitPerPixel * dx, -kOrbitFrameLimit, kOrbitFrameLimit);
    const float d1 = std::clamp(kOrbitPerPixel * dy, -kOrbitFrameLimit, kOrbitFrameLimit);
    cam.theta0 -= d0;
    cam.theta1 += d1;
    // One turn is enough, as a drag adds at most π/5 per call.
    if (cam.theta0 < -kTwoPi) cam.theta0 += kTwoPi;
    if (cam.theta0 > kTwoPi) cam.theta0 -= kTwoPi;
    cam.theta1 = std::clamp(cam.theta1, -kElevationLimit, kElevationLimit);
    // theta0 and theta1 keep the unsnapped sums so that slow drags add up: 3 pixels from 0 give
    // 0.038 and snap back, 4 give 0.0503 and leave.
    cam.snapped0 = snapAzimuth(cam.theta0);
    cam.snapped1 = snapElevation(cam.theta1);
    cam.position = orbitPosition(cam);
}

void panDrag(OrbitCamera& cam, float dx, float dy) {
    cam.target.x -= dx;
    cam.target.y += dy;
    cam.centre = cam.target;
    cam.position = orbitPosition(cam);
}

void zoomWheel(OrbitCamera& cam, int wheel, float step) {
    cam.radius = std::max(1.0f, cam.radius - static_cast<float>(wheel) * step);
    cam.position = orbitPosition(cam);
}

void autoRotate(OrbitCamera& cam, int rate, int step) {
    const float j = static_cast<float>(rate);
    cam.theta0 = j * kTwoPi * static_cast<float>(step) / 10000.0f;
    cam.theta0 = std::fmod(cam.theta0, kTwoPi);
    cam.theta1 = std::sin(j * 3.7699112f * static_cast<float>(step) / 10000.0f) * 0.78539819f;
    cam.theta1 = std::clamp(cam.theta1, -kElevationLimit, kElevationLimit);
    // Taken over without snapping, or the rotation would halt near each axis view.
    cam.snapped0 = cam.theta0;
    cam.snapped1 = cam.theta1;
    cam.position = orbitPosition(cam);
}

}  // namespace rv
