// 3D maths of the kit: camera matrices, world <-> screen, segment-triangle test.
#include "kit/geometry3d.h"

#include <algorithm>

namespace rv {

Mat4 Mat4::identity() {
    Mat4 r;
    // The identity is symmetric, so listing it row by row also suits the column-by-column storage.
    r.m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return r;
}

// With column vectors the product applies b first, then a, which is why viewProjection()
// multiplies projection() by view() in that order.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, col);
            r.at(row, col) = s;
        }
    }
    return r;
}

Mat4 inverse(const Mat4& a) {
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double w[4][8];
    // The left half starts as a and the right half as the identity; row steps that turn the left
    // into the identity turn the right into the inverse.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            w[r][c] = a.at(r, c);
            w[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            // Taking the largest remaining entry as pivot avoids dividing by a zero or tiny
            // diagonal entry and limits rounding error.
            if (std::abs(w[r][c]) > std::abs(w[pivot][c])) pivot = r;
        }
        // Callers cannot tell this fallback from the true inverse of an identity matrix.
        if (std::abs(w[pivot][c]) < 1e-30) return Mat4::identity();
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) std::swap(w[c][k], w[pivot][k]);
        }
        const double inv = 1.0 / w[c][c];
        for (int k = 0; k < 8; ++k) w[c][k] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            // The factor is copied first because the loop below overwrites w[r][c] at k = c.
            const double f = w[r][c];
            if (f == 0.0) continue;
            for (int k = 0; k < 8; ++k) w[r][k] -= f * w[c][k];
        }
    }
    Mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out.at(r, c) = static_cast<float>(w[r][c + 4]);
    }
    return out;
}

Mat4 Camera3D::view() const {
    // Left-handed look-at: z toward the target, x = up × z (to the right), y = z × x.
    const Vec3f zAxis = normalize(target - position);
    Vec3f xAxis = normalize(cross(up, zAxis));
    // When up is parallel to the view direction the cross product is zero, so world z replaces up:
    // looking along (0, -1, 0) gives xAxis = (1, 0, 0).
    if (length(xAxis) == 0) xAxis = normalize(cross(Vec3f{0, 0, 1}, zAxis));
    const Vec3f yAxis = cross(zAxis, xAxis);
    Mat4 v = Mat4::identity();
    const Vec3f axes[3] = {xAxis, yAxis, zAxis};
    for (int r = 0; r < 3; ++r) {
        v.at(r, 0) = axes[r].x;
        v.at(r, 1) = axes[r].y;
        v.at(r, 2) = axes[r].z;
        // This translation sends the camera position to the origin of camera space.
        v.at(r, 3) = -dot(axes[r], position);
    }
    return v;
}

Mat4 Camera3D::projection() const {
    const float f = 1.0f / std::tan(fovRadians * 0.5f);
    const float aspect = screenHeight > 0 ? float(screenWidth) / float(screenHeight) : 1.0f;
    const float n = nearPlane;
    const float fa = farPlane;
    Mat4 p;
    p.at(0, 0) = f / aspect;
    p.at(1, 1) = f;
    // Camera-space z (positive ahead) maps to clip depth -1 at n and +1 at fa; w = z.
    p.at(2, 2) = (fa + n) / (fa - n);
    // With n = 1 and fa = 3 the row gives 2z - 3: z = 1 yields -1 / 1 = -1, and z = 3 yields 3 / 3
    // = 1.
    p.at(2, 3) = -2.0f * fa * n / (fa - n);
    p.at(3, 2) = 1.0f;
    return p;
}

namespace {

void transform(const Mat4& m, const float in[4], float out[4]) {
    for (int r = 0; r < 4; ++r) {
        out[r] = m.at(r, 0) * in[0] + m.at(r, 1) * in[1] + m.at(r, 2) * in[2] + m.at(r, 3) * in[3];
    }
}

}  // namespace

Vec3f worldToScreen(const Camera3D& camera, Vec3f world) {
    const float in[4] = {world.x, world.y, world.z, 1.0f};
    float clip[4];
    transform(camera.viewProjection(), in, clip);
    // A point in the camera's own plane has no projection; depth -1 marks it like one behind.
    if (clip[3] == 0) return {0, 0, -1};
    const float ix = clip[0] / clip[3], iy = clip[1] / clip[3], iz = clip[2] / clip[3];
    // Behind the camera w < 0; report a depth below 0 so callers can reject the point.
    const float depth = clip[3] < 0 ? -1.0f : (iz + 1.0f) * 0.5f;
    // Clip y points up and pixel y down, so iy = 1 lands on row 0.
    return {(ix + 1.0f) * 0.5f * camera.screenWidth, (1.0f - iy) * 0.5f * camera.screenHeight,
            depth};
}

Vec3f screenToWorld(const Camera3D& camera, Vec3f screen) {
    const float ndc[4] = {screen.x / camera.screenWidth * 2.0f - 1.0f,
                          1.0f - screen.y / camera.screenHeight * 2.0f, screen.z * 2.0f - 1.0f,
                          1.0f};
    float world[4];
    // This undoes worldToScreen: the inverse yields homogeneous coordinates, so the result still
    // needs dividing by its fourth component.
    transform(inverse(camera.viewProjection()), ndc, world);
    if (world[3] == 0) return {};
    return {world[0] / world[3], world[1] / world[3], world[2] / world[3]};
}

SegmentHit hitSegmentTriangle(Vec3f a, Vec3f b, Vec3f p0, Vec3f p1, Vec3f p2) {
    // Möller-Trumbore: solve a + t (b - a) = p0 + u e1 + v e2 with u, v >= 0, u + v <= 1.
    SegmentHit result;
    const Vec3f dir = b - a;
    const Vec3f e1 = p1 - p0, e2 = p2 - p0;
    const Vec3f h = cross(dir, e2);
    const float det = dot(e1, h);
    const float scale = length(dir) * length(e1) * length(e2);
    // Scaling the tolerance by the three lengths makes the parallel test independent of model
    // size; zero scale catches a zero-length segment or edge. Using the absolute value admits both
    // faces.
    if (scale == 0 || std::abs(det) <= 1e-7f * scale) return result;
    const float inv = 1.0f / det;
    const Vec3f s = a - p0;
    const float u = dot(s, h) * inv;
    if (u < 0 || u > 1) return result;
    const Vec3f q = cross(s, e1);
    const float v = dot(dir, q) * inv;
    // Bounds are inclusive, so points on edges and corners count as hits.
    if (v < 0 || u + v > 1) return result;
    const float t = dot(e2, q) * inv;
    // The line meets the triangle here, but only t from 0 to 1 lies on the segment.
    if (t < 0 || t > 1) return result;
    result.hit = true;
    result.t = t;
    result.point = a + dir * t;
    return result;
}

}  // namespace rv
