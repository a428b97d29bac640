// Tessellation for the OpenGL renderer, free of any GL call: 2D primitives as indexed triangles
// of `Vertex2D` (smooth edges through a per-vertex edge distance the fragment shader turns into
// coverage) and the unit 3D shapes (sphere, cone, capsule, cube) cut once per division count.
// Depends on kit.h.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/kit.h"

namespace rv {

// A 2D vertex: position in continuous pixel coordinates (pixel (i, j) covers [i, i + 1)), texture
// coordinates (normalised 16-bit), colour, and two edge distances in 1/16 pixel: coverage is
// clamp(h0 - |d0|, 0, 1) * clamp(h1 - |d1|, 0, 1), interpolated d, constant h.
struct Vertex2D {
    float x, y;
    std::uint16_t u, v;
    std::uint8_t r, g, b, a;
    std::int16_t d0, h0, d1, h1;
};
static_assert(sizeof(Vertex2D) == 24);

constexpr float kEdgeUnit = 16.0f;

// Where 2D triangles go: vertices and indices, with the texture coordinate used for untextured
// fills (a white texel).
struct Geometry2D {
    std::vector<Vertex2D> vertices;
    std::vector<std::uint32_t> indices;
    std::uint16_t whiteU = 0, whiteV = 0;

    void clear() {
        vertices.clear();
        indices.clear();
    }
    std::uint32_t add(float x, float y, Color c, float d0 = 0, float h0 = kSolid, float d1 = 0,
                      float h1 = kSolid);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        indices.insert(indices.end(), {a, b, c});
    }
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
    static constexpr float kSolid = 2000.0f;
};

struct Point2 {
    float x, y;
};

// A line between two points (continuous coordinates), flat ends. Smooth: the quad grows by half a
// pixel all round and the shader fades the edges over the pixel straddling each.
void emitLine(Geometry2D& g, Point2 a, Point2 b, Color c, float thickness, bool smooth);
// A filled axis-aligned rectangle (continuous coordinates).
void emitRect(Geometry2D& g, float x0, float y0, float x1, float y1, Color c);
// A filled convex polygon; smooth adds a one-pixel fringe that fades outwards.
void emitConvexFill(Geometry2D& g, const std::vector<Point2>& polygon, Color c, bool smooth);
// A closed band of the thickness centred on a convex polygon's outline.
void emitConvexOutline(Geometry2D& g, const std::vector<Point2>& polygon, Color c, float thickness,
                       bool smooth);
// A smooth band of the half-width centred on a circle of radius `ring` (ring 0 and half-width r:
// a disc of radius r), drawn as one quad whose coverage the shader takes from the distance to the
// centre; its edges fade over the pixel straddling them, as those of the polygons do. False
// (nothing added) when it is too large for the edge distances (beyond about 2,000 pixels).
bool emitRound(Geometry2D& g, Point2 centre, float ring, float halfWidth, Color c);
// Points of a circle, of a rectangle with rounded corners.
std::vector<Point2> circlePoints(float cx, float cy, float r, int segments);
std::vector<Point2> roundRectPoints(float x0, float y0, float x1, float y1, float radius);
// A segment count that keeps a circle of the radius round.
int circleSegments(float radius);

// A textured quad: corners in drawing order (top-left, top-right, bottom-right, bottom-left)
// with their texture coordinates (0 … 1).
void emitTexturedQuad(Geometry2D& g, const Point2 corners[4], const float uv[4][2], Color c);

// Unit 3D shapes as triangle lists (positions and normals) and edge lists for outlines. The
// triangles are also kept indexed: each distinct corner (position and normal) once, and three
// indices a triangle in the list's order, so that a placed shape lights each corner once.
struct Shape3D {
    std::vector<Vec3f> positions;  // 3 per triangle
    std::vector<Vec3f> normals;
    std::vector<Vec3f> edges;  // 2 per line
    std::vector<Vec3f> cornerPositions;
    std::vector<Vec3f> cornerNormals;
    std::vector<std::uint32_t> indices;  // into the corners, 3 per triangle
};
// Sphere of radius 1 around the origin.
const Shape3D& unitSphere(int divisions);
// Cylinder side and caps of radius 1 from z = 0 to z = 1 (cap 0: tip at z = 1 for a cone).
const Shape3D& unitCone(int divisions);
// Hemisphere of radius 1 for the ends of a capsule (z >= 0) and an open cylinder z 0 … 1.
const Shape3D& unitHemisphere(int divisions);
const Shape3D& unitTube(int divisions);
// Cube [0, 1]^3.
const Shape3D& unitCube();

}  // namespace rv
