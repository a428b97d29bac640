// The orbiting camera of three-dimensional views: accumulated and snapped angles, radius, target
// and orbit centre; the mouse orbit with its per-frame limit, the clamp of the elevation and the
// snapping to the axis views, pan, zoom and automatic rotation. Display-free maths on Vec3f; the
// scene hands the result to the kit. Depends on kit/geometry3d.h.
#pragma once

#include "kit/geometry3d.h"

namespace rv {

inline constexpr float kOrbitPerPixel = 0.012566371f;  // 2π / 500
inline constexpr float kOrbitFrameLimit = 0.62831855f;  // π / 5
inline constexpr float kElevationLimit = 1.5706393f;
inline constexpr float kSnapDistance = 0.05f;

struct OrbitCamera {
    float theta0 = 0, theta1 = 0;    // azimuth and elevation as accumulated
    float snapped0 = 0, snapped1 = 0;  // the angles the view uses
    float radius = 1;
    Vec3f position, target, centre;
    Vec3f up{0, 1, 0};
};

// centre + (r sin a cos b, r sin b, -r cos a cos b) with the snapped angles.
Vec3f orbitPosition(const OrbitCamera& cam);

// Snapped angles: the azimuth within 0.05 of 0, ±π/2 or ±π becomes that value, the elevation
// within 0.05 of 0 or ±kElevationLimit becomes that value.
float snapAzimuth(float theta0);
float snapElevation(float theta1);

// Left-button drag by (dx, dy) pixels: limited to π/5 per frame in each angle, azimuth wrapped
// into ±2π, elevation clamped; updates the snapped angles and the position.
void orbitDrag(OrbitCamera& cam, float dx, float dy);
// Right-button drag: the target moves by (-dx, +dy), the orbit centre follows it.
void panDrag(OrbitCamera& cam, float dx, float dy);
// Wheel: r = max(1, r - wheel · step).
void zoomWheel(OrbitCamera& cam, int wheel, float step);
// Automatic rotation of rate J at a step: one turn every 10000 / J steps, the elevation swinging
// between ±π/4.
void autoRotate(OrbitCamera& cam, int rate, int step);

}  // namespace rv
