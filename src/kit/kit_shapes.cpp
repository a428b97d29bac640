// Tessellation of 2D primitives and unit 3D shapes.
#include "kit/kit_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace rv {

namespace {

// Turns 2D primitives into triangles appended to the caller's Geometry2D, and builds unit 3D
// shapes as triangle lists. The point lists from circlePoints and roundRectPoints suit
// emitConvexFill and emitConvexOutline, which use miters to push rings of vertices in or out.
// Smooth edges need no extra pass: vertices carry signed distances that interpolate over the
// triangle, next to the distance at which coverage reaches 0. The 3D makers emit loose triangles,
// indexed merges equal corners, and the results stay cached for the life of the program, shared
// between threads.
constexpr float kPi = 3.14159265358979f;

// Clamping comes before the cast because an out-of-range float to int16 conversion is undefined.
// The cast then drops any fraction of a unit, rounding towards zero.
std::int16_t edgeValue(float v) {
    return static_cast<std::int16_t>(std::clamp(v * kEdgeUnit, -32767.0f, 32767.0f));
}

// Outward unit normals of the edges of a convex polygon (either winding) and the miter offsets
// of its vertices (the vector that moves both adjacent edges out by one unit).
void miters(const std::vector<Point2>& p, std::vector<Point2>& out) {
    // The signed area tells the winding, so callers may pass either. For the square (0,0), (10,0),
    // (10,10), (0,10) the sum is 200, the first edge gets the normal (0,-1), and the miter at
    // (0,0) is (-1,-1).
    const std::size_t n = p.size();
    out.assign(n, {0, 0});
    double area = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = p[i], b = p[(i + 1) % n];
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    const float sign = area >= 0 ? 1.0f : -1.0f;
    std::vector<Point2> normals(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = p[i], b = p[(i + 1) % n];
        float dx = b.x - a.x, dy = b.y - a.y;
        const float l = std::sqrt(dx * dx + dy * dy);
        // Two equal neighbouring points leave a zero normal here instead of dividing by zero.
        if (l > 0) {
            dx /= l;
            dy /= l;
        }
        // With a positive signed area the outside lies to the right of the direction of travel.
        normals[i] = {dy * sign, -dx * sign};
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 n0 = normals[(i + n - 1) % n], n1 = normals[i];
        float mx = n0.x + n1.x, my = n0.y + n1.y;
        // For unit normals this is 1 + cos of the turning angle: 2 on a straight run, 1 at a right
        // angle, and near 0 where the outline folds back on itself. In that last case the sum has
        // no usable direction and the next edge's normal stands in.
        const float dotv = mx * n1.x + my * n1.y;
        if (dotv > 1e-3f) {
            // Scale so that the projection on each edge normal is one; cap long spikes.
            float s = 1.0f / dotv;
            s = std::min(s, 4.0f);
            mx *= s;
            my *= s;
        } else {
            mx = n1.x;
            my = n1.y;
        }
        out[i] = {mx, my};
    }
}

}  // namespace

// Appends a vertex and returns its index, which stays valid while vertices are only appended. (d0,
// h0) and (d1, h1) are two pairs of signed distance and limit; emitLine uses the first across the
// line and the second along it.
std::uint32_t Geometry2D::add(float x, float y, Color c, float d0, float h0, float d1, float h1) {
    vertices.push_back({x, y, whiteU, whiteV, c.r, c.g, c.b, c.a, edgeValue(d0), edgeValue(h0),
                        edgeValue(d1), edgeValue(h1)});
    return static_cast<std::uint32_t>(vertices.size() - 1);
}

void emitLine(Geometry2D& g, Point2 a, Point2 b, Color c, float thickness, bool smooth) {
    float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction, so it draws nothing, not even a dot.
    if (len <= 0) return;
    dx /= len;
    dy /= len;
    const float nx = -dy, ny = dx;
    // Bands thinner than a pixel would flicker along their length: they draw one pixel wide.
    const float half = std::max(thickness, 1.0f) * 0.5f;
    if (!smooth) {
        const float w = std::max(half, 0.5f);
        const std::uint32_t i0 = g.add(a.x + nx * w, a.y + ny * w, c);
        const std::uint32_t i1 = g.add(b.x + nx * w, b.y + ny * w, c);
        const std::uint32_t i2 = g.add(b.x - nx * w, b.y - ny * w, c);
        const std::uint32_t i3 = g.add(a.x - nx * w, a.y - ny * w, c);
        g.quad(i0, i1, i2, i3);
        return;
    }
    // Coverage falls from 1 to 0 over the pixel that straddles each edge; the quad ends where it
    // reaches 0, half a pixel beyond the band on every side (anything further would only
    // rasterize fragments of no coverage).
    const float hAcross = half + 0.5f, hAlong = len * 0.5f + 0.5f;
    const float across = hAcross, along = hAlong;
    const float mx = (a.x + b.x) * 0.5f, my = (a.y + b.y) * 0.5f;
    // s and t are -1 or 1 and choose the end and the side. For (0,0)-(10,0) with thickness 1 the
    // limits are 1 across and 5.5 along, so the corners lie at x = -0.5 and 10.5, y = -1 and 1,
    // each carrying its own distance from the middle.
    auto corner = [&](float s, float t) {
        return g.add(mx + dx * along * s + nx * across * t, my + dy * along * s + ny * across * t,
                     c, across * t, hAcross, along * s, hAlong);
    };
    const std::uint32_t i0 = corner(-1, 1), i1 = corner(1, 1), i2 = corner(1, -1),
                        i3 = corner(-1, -1);
    g.quad(i0, i1, i2, i3);
}

void emitRect(Geometry2D& g, float x0, float y0, float x1, float y1, Color c) {
    // Empty and inverted rectangles draw nothing; the corners are not swapped.
    if (x1 <= x0 || y1 <= y0) return;
    const std::uint32_t i0 = g.add(x0, y0, c), i1 = g.add(x1, y0, c), i2 = g.add(x1, y1, c),
                        i3 = g.add(x0, y1, c);
    g.quad(i0, i1, i2, i3);
}

void emitConvexFill(Geometry2D& g, const std::vector<Point2>& p, Color c, bool smooth) {
    const std::size_t n = p.size();
    if (n < 3) return;
    if (!smooth) {
        // A fan around the first point, which covers the polygon correctly only if it is convex.
        // The indices rely on the n vertices being added in one run.
        const std::uint32_t base = g.add(p[0].x, p[0].y, c);
        for (std::size_t i = 1; i < n; ++i) g.add(p[i].x, p[i].y, c);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            g.triangle(base, base + std::uint32_t(i), base + std::uint32_t(i + 1));
        }
        return;
    }
    std::vector<Point2> m;
    miters(p, m);
    // Inner ring half a pixel inside (full coverage), outer ring half a pixel outside (none).
    const std::uint32_t inner = static_cast<std::uint32_t>(g.vertices.size());
    // With a limit of 1, distance 0 here and 1 on the outer ring make coverage fall across exactly
    // one pixel, centred on the true edge. A square corner at (0,0) gives an inner vertex at
    // (0.5,0.5) and an outer one at (-0.5,-0.5).
    for (std::size_t i = 0; i < n; ++i) {
        g.add(p[i].x - m[i].x * 0.5f, p[i].y - m[i].y * 0.5f, c, 0.0f, 1.0f);
    }
    const std::uint32_t outer = static_cast<std::uint32_t>(g.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        g.add(p[i].x + m[i].x * 0.5f, p[i].y + m[i].y * 0.5f, c, 1.0f, 1.0f);
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        g.triangle(inner, inner + std::uint32_t(i), inner + std::uint32_t(i + 1));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t j = static_cast<std::uint32_t>((i + 1) % n);
        g.quad(inner + std::uint32_t(i), inner + j, outer + j, outer + std::uint32_t(i));
    }
}

void emitConvexOutline(Geometry2D& g, const std::vector<Point2>& p, Color c, float thickness,
                       bool smooth) {
    const std::size_t n = p.size();
    if (n < 2) return;
    std::vector<Point2> m;
    miters(p, m);
    // The band is centred on the polygon's edges, half of it inside and half outside. A smooth
    // outline of thickness 3 has half = 1.5 and reach = 2, and its distance runs from -2 on the
    // inner ring to 2 on the outer.
    const float half = std::max(thickness, 1.0f) * 0.5f;
    // Smooth: the band reaches to where its coverage is 0, half a pixel beyond its edges.
    const float reach = smooth ? half + 0.5f : std::max(half, 0.5f);
    const float h = smooth ? half + 0.5f : Geometry2D::kSolid;
    const std::uint32_t in = static_cast<std::uint32_t>(g.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        g.add(p[i].x - m[i].x * reach, p[i].y - m[i].y * reach, c, -reach, h);
    }
    const std::uint32_t out = static_cast<std::uint32_t>(g.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        g.add(p[i].x + m[i].x * reach, p[i].y + m[i].y * reach, c, reach, h);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t j = static_cast<std::uint32_t>((i + 1) % n);
        g.quad(in + std::uint32_t(i), in + j, out + j, out + std::uint32_t(i));
    }
}

// Draws a circular band as a single quad: ring is the radius of its middle line, halfWidth its
// extent to either side. Returns false, with nothing added, when the sizes cannot be handled this
// way.
bool emitRound(Geometry2D& g, Point2 centre, float ring, float halfWidth, Color c) {
    // Coverage is 1/2 on the band's edges and 0 half a pixel beyond, where the quad ends. Edge
    // values are whole 1/16 pixels: the quad's half-size is one exactly, so the distances at its
    // corners are exact, and the ring's sizes are rounded to the nearest.
    const float fade = halfWidth + 0.5f;
    const float reach = std::ceil((ring + fade) * kEdgeUnit) / kEdgeUnit;
    // The negated test also rejects NaN. Below 2000 pixels the values stay under 32000 sixteenths,
    // so they fit an int16; ring + 1 exceeds reach by less than half a pixel and fits too.
    if (!(reach > 0) || reach >= 2000.0f || ring < 0 || halfWidth <= 0) return false;
    const auto unit = [](float v) { return static_cast<std::int16_t>(std::lround(v * kEdgeUnit)); };
    // The added 1 keeps mark negative even for ring 0, unlike the positive limit emitLine stores
    // in the same field. Ring 10 with halfWidth 1 gives fade 1.5 and reach 11.5, stored as h = 24,
    // mark = -176 and d = 184.
    const std::int16_t h = unit(fade), mark = std::int16_t(-unit(ring + 1.0f));
    const std::uint32_t first = static_cast<std::uint32_t>(g.vertices.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& k : corners) {
        const std::int16_t d = unit(reach);
        // Pushed directly rather than through add, whose edgeValue truncates. The two signed
        // distances are the corner's offsets from the centre, so they interpolate to each pixel's
        // position relative to it.
        g.vertices.push_back({centre.x + k[0] * reach, centre.y + k[1] * reach, g.whiteU, g.whiteV,
                              c.r, c.g, c.b, c.a, std::int16_t(k[0] * d), h, std::int16_t(k[1] * d),
                              mark});
    }
    g.quad(first, first + 1, first + 2, first + 3);
    return true;
}

// The count is a multiple of four, which roundRectPoints relies on to split it into quarters.
// Radius 10 gives ceil(7.5) * 4 = 32; radii up to 4 give 12, and those above 84 give 256.
int circleSegments(float radius) {
    return std::clamp(static_cast<int>(std::ceil(radius * 0.75f)) * 4, 12, 256);
}

std::vector<Point2> circlePoints(float cx, float cy, float r, int segments) {
    std::vector<Point2> pts(std::max(segments, 3));
    // The directions of the last segment count asked for are kept (thousands of small circles
    // of one count are usual).
    thread_local std::vector<Point2> unit;
    // The directions depend on the count alone, so a new centre or radius reuses them. Being per
    // thread, they need no lock.
    if (unit.size() != pts.size()) {
        unit.resize(pts.size());
        for (std::size_t i = 0; i < unit.size(); ++i) {
            const float a = 2.0f * kPi * float(i) / float(unit.size());
            unit[i] = {std::cos(a), std::sin(a)};
        }
    }
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = {cx + r * unit[i].x, cy + r * unit[i].y};
    return pts;
}

std::vector<Point2> roundRectPoints(float x0, float y0, float x1, float y1, float radius) {
    // The radius is limited to half the shorter side: a 20 by 10 rectangle asked for 8 gets 5. The
    // corners must come ordered, x0 <= x1 and y0 <= y1, since std::clamp requires a lower bound
    // not above the upper.
    const float r = std::clamp(radius, 0.0f, std::min(x1 - x0, y1 - y0) * 0.5f);
    std::vector<Point2> pts;
    if (r <= 0.0f) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const int per = std::clamp(circleSegments(r) / 4, 3, 64);
    const Point2 centres[4] = {
        {x1 - r, y1 - r}, {x0 + r, y1 - r}, {x0 + r, y0 + r}, {x1 - r, y0 + r}};
    for (int k = 0; k < 4; ++k) {
        // Both ends of each quarter are included, and the straight sides arise between one
        // quarter's last point and the next one's first. Radius 4 gives per = 3, hence 16 points.
        for (int i = 0; i <= per; ++i) {
            const float a = kPi * 0.5f * (float(k) + float(i) / float(per));
            pts.push_back({centres[k].x + r * std::cos(a), centres[k].y + r * std::sin(a)});
        }
    }
    return pts;
}

void emitTexturedQuad(Geometry2D& g, const Point2 corners[4], const float uv[4][2], Color c) {
    std::uint32_t idx[4];
    for (int i = 0; i < 4; ++i) {
        idx[i] = g.add(corners[i].x, corners[i].y, c);
        // Replaces the coordinates add has just stored. The reference is taken anew for each
        // corner because the next add may reallocate the vector.
        Vertex2D& v = g.vertices.back();
        // Maps 0..1 to the full 16-bit range, rounding to nearest: 0.5 becomes 32768. Coordinates
        // outside 0..1 are clamped, so a texture cannot repeat.
        v.u = static_cast<std::uint16_t>(std::clamp(uv[i][0], 0.0f, 1.0f) * 65535.0f + 0.5f);
        v.v = static_cast<std::uint16_t>(std::clamp(uv[i][1], 0.0f, 1.0f) * 65535.0f + 0.5f);
    }
    g.quad(idx[0], idx[1], idx[2], idx[3]);
}

namespace {

// Positions and normals grow together, as indexed reads both with one index. The makers order the
// corners so that (b - a) x (c - a) points outwards.
void addTri(Shape3D& s, Vec3f a, Vec3f b, Vec3f c, Vec3f na, Vec3f nb, Vec3f nc) {
    s.positions.insert(s.positions.end(), {a, b, c});
    s.normals.insert(s.normals.end(), {na, nb, nc});
}

Vec3f spherical(float theta, float phi) {
    // theta from the +z pole (0) to the -z pole (pi), phi around z.
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

Shape3D makeSphere(int div, bool hemisphere) {
    Shape3D s;
    // Half the rings over half the angle keep the sphere's ring spacing: 16 divisions give 11.25
    // degrees per ring in both forms.
    const int rings = hemisphere ? std::max(div / 2, 2) : div;
    const float thetaMax = hemisphere ? kPi * 0.5f : kPi;
    for (int i = 0; i < rings; ++i) {
        const float t0 = thetaMax * float(i) / float(rings);
        const float t1 = thetaMax * float(i + 1) / float(rings);
        for (int j = 0; j < div; ++j) {
            const float p0 = 2 * kPi * float(j) / float(div),
                        p1 = 2 * kPi * float(j + 1) / float(div);
            const Vec3f a = spherical(t0, p0), b = spherical(t1, p0), c = spherical(t1, p1),
                        d = spherical(t0, p1);
            // In the first ring a and d are both the pole, so this triangle would have no area. On
            // a unit sphere each position is also its normal.
            if (i > 0) addTri(s, a, b, d, a, b, d);
            addTri(s, b, c, d, b, c, d);
            // Only the ring's lower circle is added; its upper one came with the ring before.
            s.edges.insert(s.edges.end(), {a, b, b, c});
        }
    }
    return s;
}

Shape3D makeCone(int div) {
    Shape3D s;
    const Vec3f tip{0, 0, 1}, base{0, 0, 0};
    for (int j = 0; j < div; ++j) {
        const float p0 = 2 * kPi * float(j) / float(div), p1 = 2 * kPi * float(j + 1) / float(div);
        const Vec3f a{std::cos(p0), std::sin(p0), 0}, b{std::cos(p1), std::sin(p1), 0};
        // Side normals lean towards the tip: for radius 1 and height 1 the slope is 45 degrees.
        const Vec3f na = normalize(Vec3f{a.x, a.y, 1}), nb = normalize(Vec3f{b.x, b.y, 1});
        // The tip has no single normal, so each side uses the mean of its two base normals there.
        const Vec3f nt = normalize(na + nb);
        addTri(s, a, b, tip, na, nb, nt);
        const Vec3f down{0, 0, -1};
        // b comes before a so that the base disc faces down, away from the tip.
        addTri(s, base, b, a, down, down, down);
        s.edges.insert(s.edges.end(), {a, b, a, tip});
    }
    return s;
}

// The wall only, without caps, of radius 1 from z = 0 to z = 1. Its edges run lengthwise and leave
// out the end circles.
Shape3D makeTube(int div) {
    Shape3D s;
    for (int j = 0; j < div; ++j) {
        const float p0 = 2 * kPi * float(j) / float(div), p1 = 2 * kPi * float(j + 1) / float(div);
        const Vec3f a{std::cos(p0), std::sin(p0), 0}, b{std::cos(p1), std::sin(p1), 0};
        const Vec3f a1{a.x, a.y, 1}, b1{b.x, b.y, 1};
        addTri(s, a, b, b1, a, b, b);
        addTri(s, a, b1, a1, a, b, a);
        s.edges.insert(s.edges.end(), {a, a1});
    }
    return s;
}

// Spans 0 to 1 on each axis rather than being centred on the origin. Corners are not shared
// between faces, whose normals differ, so indexed reduces the 36 positions to 24 corners, not 8.
Shape3D makeCube() {
    Shape3D s;
    const Vec3f c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    const Vec3f normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        const Vec3f n = normals[f];
        addTri(s, c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], n, n, n);
        addTri(s, c[faces[f][0]], c[faces[f][2]], c[faces[f][3]], n, n, n);
    }
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) s.edges.insert(s.edges.end(), {c[e[0]], c[e[1]]});
    return s;
}

// Fills the indexed form of a shape's triangle list: corners equal in position and normal are
// one.
Shape3D indexed(Shape3D s) {
    // Floats are compared exactly, so corners merge only when they were computed to the same
    // values. Where a full turn closes, the rounded angle may leave the corners at 0 and 2 pi
    // separate.
    std::map<std::array<float, 6>, std::uint32_t> seen;
    s.indices.reserve(s.positions.size());
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
        const Vec3f p = s.positions[i], n = s.normals[i];
        const auto [it, added] = seen.emplace(std::array<float, 6>{p.x, p.y, p.z, n.x, n.y, n.z},
                                              static_cast<std::uint32_t>(s.cornerPositions.size()));
        if (added) {
            s.cornerPositions.push_back(p);
            s.cornerNormals.push_back(n);
        }
        s.indices.push_back(it->second);
    }
    return s;
}

// Each cache is reached through one instantiation, hence always under the same mutex. Entries are
// never removed and live behind pointers, so a returned reference stays valid after the lock is
// released. If building throws, the slot stays null and the next call tries again.
template <typename Make>
const Shape3D& cached(std::map<int, std::unique_ptr<Shape3D>>& cache, int div, Make make) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[div];
    if (!slot) slot = std::make_unique<Shape3D>(indexed(make(div)));
    return *slot;
}

// Applied before the cache lookup, so 0 and 3 share an entry and no cache outgrows the 126
// permitted counts.
int clampDivisions(int div) {
    return std::clamp(div, 3, 128);
}

}  // namespace

const Shape3D& unitSphere(int divisions) {
    static std::map<int, std::unique_ptr<Shape3D>> cache;
    return cached(cache, clampDivisions(divisions), [](int d) { return makeSphere(d, false); });
}
const Shape3D& unitHemisphere(int divisions) {
    static std::map<int, std::unique_ptr<Shape3D>> cache;
    return cached(cache, clampDivisions(divisions), [](int d) { return makeSphere(d, true); });
}
const Shape3D& unitCone(int divisions) {
    static std::map<int, std::unique_ptr<Shape3D>> cache;
    return cached(cache, clampDivisions(divisions), makeCone);
}
const Shape3D& unitTube(int divisions) {
    static std::map<int, std::unique_ptr<Shape3D>> cache;
    return cached(cache, clampDivisions(divisions), makeTube);
}
const Shape3D& unitCube() {
    // Needs no mutex: the language makes initialization of a local static thread-safe.
    static const Shape3D cube = indexed(makeCube());
    return cube;
}

}  // namespace rv
