// Display-free 3D maths of the kit: vectors, the camera's view and projection,
// world <-> screen conversion and the segment-triangle hit test. Depends on nothing but <cmath>.
//
// Conventions: a left-handed world (x right, y up, z away from the viewer when the camera looks
// along +z with up +y). Screen positions are in pixels with y down; the screen depth runs from 0 at
// the near plane to 1 at the far plane.
#pragma once

#include <array>
#include <cmath>

namespace rv {

struct Vec3f {
    float x = 0, y = 0, z = 0;
};

inline Vec3f operator+(Vec3f a, Vec3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3f operator-(Vec3f a, Vec3f b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3f operator*(Vec3f a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3f operator*(float s, Vec3f a) {
    return a * s;
}
inline float dot(Vec3f a, Vec3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3f cross(Vec3f a, Vec3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3f a) {
    return std::sqrt(dot(a, a));
}
// The unit vector along a; the zero vector stays zero.
inline Vec3f normalize(Vec3f a) {
    const float l = length(a);
    return l > 0 ? a * (1.0f / l) : a;
}

// A 4 x 4 matrix stored column by column (m[col * 4 + row]), as OpenGL takes it.
struct Mat4 {
    std::array<float, 16> m{};
    static Mat4 identity();
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
};
Mat4 operator*(const Mat4& a, const Mat4& b);
// Inverse of a general 4 x 4 matrix; identity when it is singular.
Mat4 inverse(const Mat4& a);

// The camera: position, target and up vector, a vertical field of view, near and far planes and
// the size of the screen it draws to.
struct Camera3D {
    Vec3f position{0, 0, -10};
    Vec3f target{0, 0, 0};
    Vec3f up{0, 1, 0};
    float fovRadians = 1.0471976f;  // 60 degrees
    float nearPlane = 1.0f;
    float farPlane = 100000.0f;
    int screenWidth = 640;
    int screenHeight = 480;

    // World to camera space (left-handed: the camera looks along +z of its space).
    Mat4 view() const;
    // Camera space to OpenGL clip space (depth -1 at the near plane, +1 at the far plane).
    Mat4 projection() const;
    Mat4 viewProjection() const { return projection() * view(); }
};

// Screen position (x, y in pixels, z = depth 0 … 1) of a world point. Points behind the camera
// get a depth outside 0 … 1.
Vec3f worldToScreen(const Camera3D& camera, Vec3f world);
// The world point at screen position (x, y) and depth z (0: near plane, 1: far plane).
Vec3f screenToWorld(const Camera3D& camera, Vec3f screen);

// Result of a segment-triangle test: whether the segment meets the triangle, the point where it
// does and the fraction t along the segment (0 at a, 1 at b).
struct SegmentHit {
    bool hit = false;
    Vec3f point;
    float t = 0;
};
// Intersection of the segment a-b with the triangle p0-p1-p2 (both faces count; a segment lying
// in the triangle's plane does not hit).
SegmentHit hitSegmentTriangle(Vec3f a, Vec3f b, Vec3f p0, Vec3f p1, Vec3f p2);

}  // namespace rv
