// STL placement and voxelization. The model is stored with x and y as in the domain and
// zs = lz - z; every conversion to cells maps (x, y, zs) to (x, y, lz - zs) and a normal
// (p, q, r) to (p, q, -r). Each primitive below works on all triangles and recomputes every
// centre as the mean of its three vertices.
#include "boundary/stl_placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"

namespace rv {
namespace {

void updateCentre(SurfaceTriangle& t) {
    for (int c = 0; c < 3; ++c)
        t.centre[c] = (t.vertex[0][c] + t.vertex[1][c] + t.vertex[2][c]) / 3.0f;
}

// (x, y, zs) -> (x + a, y + b, zs - c): c moves the model up by c in domain z.
void translate(StlModel& model, double a, double b, double c) {
    for (SurfaceTriangle& t : model.triangles) {
        for (auto& v : t.vertex) {
            v[0] = static_cast<float>(v[0] + a);
            v[1] = static_cast<float>(v[1] + b);
            v[2] = static_cast<float>(v[2] - c);
        }
        updateCentre(t);
    }
}

void scale(StlModel& model, float m) {
    for (SurfaceTriangle& t : model.triangles) {
        for (auto& v : t.vertex)
            for (float& x : v) x *= m;
        updateCentre(t);
    }
}

// zs -> L - zs, and the normal's z component changes sign.
void mirror(StlModel& model, double level) {
    for (SurfaceTriangle& t : model.triangles) {
        for (auto& v : t.vertex) v[2] = static_cast<float>(level - v[2]);
        t.normal[2] = -t.normal[2];
        updateCentre(t);
    }
}

// Turn about the frame's origin by theta degrees, followed by negating the third component.
std::array<float, 3> turn(const std::array<float, 3>& p, int axis, float s, float c) {
    const float x = p[0], y = p[1], zs = p[2];
    switch (axis) {
        case 0: return {x, y * c - zs * s, -(y * s + zs * c)};
        case 1: return {x * c + zs * s, y, -(-x * s + zs * c)};
        default: return {x * c - y * s, x * s + y * c, -zs};
    }
}

void rotate(StlModel& model, int axis, double degrees) {
    const float angle = static_cast<float>(degrees) * 0.017453293f;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    for (SurfaceTriangle& t : model.triangles) {
        for (auto& v : t.vertex) v = turn(v, axis, s, c);
        t.normal = turn(t.normal, axis, s, c);
        updateCentre(t);
    }
}

// Vertex mean of the model in single precision; stored as its reference point.
std::array<float, 3> modelCentre(StlModel& model) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const SurfaceTriangle& t : model.triangles)
        for (const auto& v : t.vertex)
            for (int c = 0; c < 3; ++c) sum[c] += v[c];
    const float count = static_cast<float>(model.triangles.size());
    model.referencePoint = {sum[0] / count / 3.0f, sum[1] / count / 3.0f, sum[2] / count / 3.0f};
    return model.referencePoint;
}

bool canAct(const CaseParameters& cs, const StlModel& model) {
    return cs.stlLoaded && !model.triangles.empty();
}

double addQuarterTurn(double angle) {
    angle += 90.0;
    if (angle >= 360.0) angle -= 360.0;
    return angle;
}

}  // namespace

float stlUnitFactor(int unit) {
    switch (unit) {
        case 0: return 1.0f;
        case 1: return 0.01f;
        case 2: return 0.001f;
        case 3: return 0.0254f;
        case 4: return 0.3048f;
        default: return 0.0f;
    }
}

void placeStl(const CaseParameters& cs, StlModel& model) {
    const float factor = stlUnitFactor(cs.unitSTL);
    // A right-handed file is mirrored into the stored frame. With an invalid unit the model
    // collapses to a point below anyway; skipping the mirror avoids an infinite level.
    if (cs.coordSTL == 0 && factor != 0.0f) mirror(model, cs.lz / factor);
    if (cs.unitSTL != 0) scale(model, factor);
    if (cs.xRotSTL != 0) rotate(model, 0, cs.xRotSTL);
    if (cs.yRotSTL != 0) rotate(model, 1, cs.yRotSTL);
    if (cs.zRotSTL != 0) rotate(model, 2, cs.zRotSTL);
    translate(model, cs.xoffstSTL, cs.yoffstSTL, cs.zoffstSTL);
}

void rotateStlQuarter(CaseParameters& cs, StlModel& model, int axis) {
    if (!canAct(cs, model) || axis < 0 || axis > 2) return;
    const std::array<float, 3> m = modelCentre(model);
    translate(model, -m[0], -m[1], m[2]);
    if (axis == 2) {
        rotate(model, 2, 90.0);
    } else {
        // Two half turns: their sign changes of the third component cancel.
        rotate(model, axis, -45.0);
        rotate(model, axis, 45.0);
    }
    translate(model, m[0], m[1], -m[2]);
    double& angle = axis == 0 ? cs.xRotSTL : axis == 1 ? cs.yRotSTL : cs.zRotSTL;
    angle = addQuarterTurn(angle);
}

void changeStlUnit(CaseParameters& cs, StlModel& model, int newUnit) {
    const float oldFactor = stlUnitFactor(cs.unitSTL);
    // From an invalid unit there is no size to convert from.
    if (!canAct(cs, model) || oldFactor == 0.0f) return;
    const float newFactor = stlUnitFactor(newUnit);
    const std::array<float, 3> m = modelCentre(model);
    translate(model, -m[0], -m[1], m[2]);
    scale(model, 1.0f / oldFactor);
    cs.xoffstSTL /= oldFactor;
    cs.yoffstSTL /= oldFactor;
    cs.zoffstSTL /= oldFactor;
    cs.unitSTL = newUnit;
    scale(model, newFactor);
    cs.xoffstSTL *= newFactor;
    cs.yoffstSTL *= newFactor;
    cs.zoffstSTL *= newFactor;
    translate(model, m[0], m[1], -m[2]);
}

void centreStl(CaseParameters& cs, StlModel& model) {
    if (!canAct(cs, model)) return;
    const std::array<float, 3> m = modelCentre(model);
    const double shiftX = cs.lx / 2 - m[0];
    const double shiftY = cs.ly / 2 - m[1];
    const double shiftZ = m[2] - cs.lz / 2;
    cs.xoffstSTL += shiftX;
    cs.yoffstSTL += shiftY;
    cs.zoffstSTL += shiftZ;
    translate(model, shiftX, shiftY, shiftZ);
}

void moveStl(CaseParameters& cs, StlModel& model, double mx, double my, double mz) {
    if (!canAct(cs, model)) return;
    cs.xoffstSTL += mx;
    cs.yoffstSTL += my;
    cs.zoffstSTL += -mz;
    translate(model, mx, my, -mz);
}

// ---------------------------------------------------------------------------------------------
// Voxelization

namespace {

// A triangle in the domain frame, with its unit normal and radius.
struct DomainTriangle {
    std::array<std::array<float, 3>, 3> vertex;
    std::array<float, 3> centre;
    std::array<float, 3> unitNormal;
    float radius;
    bool usable;  // finite, with a direction for the side test
};

float distance(const std::array<float, 3>& a, float x, float y, float z) {
    const float dx = a[0] - x, dy = a[1] - y, dz = a[2] - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// trunc(v) for an index compared against 0 … n - 1; values far outside are clamped first so
// the conversion stays defined without changing any comparison.
int truncIndex(double v, int n) {
    if (!(v > -2.0)) return -2;  // also NaN
    if (v > n + 1.0) return n + 1;
    return static_cast<int>(v);
}

// Grid index of a coordinate, clamped to 0 … n - 1.
int clampedIndex(float coord, double origin, double spacing, int n) {
    return std::clamp(truncIndex((coord - origin) / spacing + 0.5, n), 0, n - 1);
}

struct Axis {
    std::vector<float> coord;  // node coordinates as floats
    double origin = 0, spacing = 1;
    int n = 0;
};

// One trimming pass along axis a: for each line of cells along a, clear band (8) and interior
// (11) cells outside the model's extent on that line. b and c are the other two axes.
void trimAlong(int a, const std::array<Axis, 3>& axes, const std::vector<DomainTriangle>& tris,
               BoundaryData& data, int interval, BuildProgress& progress) {
    const int b = a == 0 ? 1 : 0;
    const int c = a == 2 ? 1 : 2;
    const Axis& A = axes[a];
    const Axis& B = axes[b];
    const Axis& C = axes[c];
    const float first = A.coord.front();
    const float last = A.coord.back();
    // Line (jb, kc) at index jb + B.n * kc; empty range [last, first] to start.
    std::vector<float> lineMin(static_cast<std::size_t>(B.n) * C.n, last);
    std::vector<float> lineMax(static_cast<std::size_t>(B.n) * C.n, first);

    for (std::size_t t = 0; t < tris.size(); ++t) {
        if (t % static_cast<std::size_t>(interval) == 0) progress.advance(kBarStl);
        const DomainTriangle& tri = tris[t];
        if (!std::isfinite(tri.centre[0]) || !std::isfinite(tri.centre[1]) ||
            !std::isfinite(tri.centre[2]))
            continue;
        int bLo = B.n, bHi = -1, cLo = C.n, cHi = -1;
        float lo = tri.vertex[0][a], hi = tri.vertex[0][a];
        for (const auto& v : tri.vertex) {
            const int ib = clampedIndex(v[b], B.origin, B.spacing, B.n);
            const int ic = clampedIndex(v[c], C.origin, C.spacing, C.n);
            bLo = std::min(bLo, ib);
            bHi = std::max(bHi, ib);
            cLo = std::min(cLo, ic);
            cHi = std::max(cHi, ic);
            lo = std::min(lo, v[a]);
            hi = std::max(hi, v[a]);
        }
        hi = std::max(hi, first);
        lo = std::min(lo, last);
        for (int kc = cLo; kc <= cHi; ++kc) {
            for (int jb = bLo; jb <= bHi; ++jb) {
                const std::size_t line = static_cast<std::size_t>(jb) + static_cast<std::size_t>(B.n) * kc;
                lineMin[line] = std::min(lineMin[line], lo);
                lineMax[line] = std::max(lineMax[line], hi);
            }
        }
    }

    // Progress once per outer loop step: planes of z for the x and y passes, rows of y for the
    // z pass.
    const int outerAxis = a == 2 ? 1 : 2;
    int idx[3];
    for (idx[outerAxis] = 0; idx[outerAxis] < axes[outerAxis].n; ++idx[outerAxis]) {
        progress.advance(kBarStl);
        const int innerAxis = 3 - a - outerAxis;
        for (idx[innerAxis] = 0; idx[innerAxis] < axes[innerAxis].n; ++idx[innerAxis]) {
            const std::size_t line =
                static_cast<std::size_t>(idx[b]) + static_cast<std::size_t>(B.n) * idx[c];
            const int start = truncIndex((lineMin[line] - A.origin) / A.spacing + 0.5, A.n);
            const int end = truncIndex((lineMax[line] - A.origin) / A.spacing + 0.5, A.n);
            for (idx[a] = 0; idx[a] < A.n; ++idx[a]) {
                if (idx[a] >= start && idx[a] < end) continue;
                int& cell = data.cells[data.index(idx[0], idx[1], idx[2])];
                if (cell == kBcStl || cell == kBcStlFilling) cell = kBcFree;
            }
        }
        progress.keepResponsive();
    }
}

}  // namespace

void voxelizeStl(BoundaryData& data, const CaseParameters& cs, int bandHalfWidth,
                 BuildProgress& progress) {
    const StlModel& model = data.surfaces[kBcStl];
    const int nx = data.nx, ny = data.ny, nz = data.nz;
    const std::size_t cellCount = data.cellCount();
    if (nx < 1 || ny < 1 || nz < 1 || data.cells.size() != cellCount ||
        data.imagePointX.size() != cellCount || data.imagePointY.size() != cellCount ||
        data.imagePointZ.size() != cellCount || cs.xCoord.size() != static_cast<std::size_t>(nx) ||
        cs.yCoord.size() != static_cast<std::size_t>(ny) ||
        cs.zCoord.size() != static_cast<std::size_t>(nz))
        return;

    std::array<Axis, 3> axes;
    const std::vector<double>* coords[3] = {&cs.xCoord, &cs.yCoord, &cs.zCoord};
    const double spacing[3] = {cs.dx, cs.dy, cs.dz};
    for (int a = 0; a < 3; ++a) {
        axes[a].coord.assign(coords[a]->begin(), coords[a]->end());
        axes[a].origin = (*coords[a])[0];
        axes[a].spacing = spacing[a];
        axes[a].n = static_cast<int>(coords[a]->size());
    }
    const std::vector<float>& xs = axes[0].coord;
    const std::vector<float>& ys = axes[1].coord;
    const std::vector<float>& zs = axes[2].coord;

    // 1. Progress intervals and the second bar's share of this work.
    const long long count = model.count();
    const long long interval = std::max(1LL, (nz + 4 * count) / 100);
    const int g = static_cast<int>(std::min<long long>(interval, 1 << 30));
    data.stlProgressIntervals = {g, g, g};
    const long long extra = 3 * count / g + count / g + nz / g + 2LL * nz + ny;
    progress.addToTotal(kBarStl, static_cast<int>(std::min<long long>(extra, 1 << 30)));

    // The model in the domain frame.
    std::vector<DomainTriangle> tris(model.triangles.size());
    for (std::size_t t = 0; t < tris.size(); ++t) {
        const SurfaceTriangle& s = model.triangles[t];
        DomainTriangle& d = tris[t];
        for (int v = 0; v < 3; ++v)
            d.vertex[v] = {s.vertex[v][0], s.vertex[v][1],
                           static_cast<float>(cs.lz - s.vertex[v][2])};
        d.centre = {s.centre[0], s.centre[1], static_cast<float>(cs.lz - s.centre[2])};
        const float p = s.normal[0], q = s.normal[1], r = -s.normal[2];
        const float len = std::sqrt(p * p + q * q + r * r);
        d.unitNormal = {p / len, q / len, r / len};
        // 3. Triangle radius: the largest distance from the centre to a vertex.
        d.radius = 0.0f;
        for (const auto& v : d.vertex)
            d.radius = std::max(d.radius, distance(d.centre, v[0], v[1], v[2]));
        // A facet without a direction (degenerate, zero normal) cannot tell inside from
        // outside and marks nothing.
        d.usable = len > 0.0f && std::isfinite(len) && std::isfinite(d.radius) &&
                   std::isfinite(d.centre[0]) && std::isfinite(d.centre[1]) &&
                   std::isfinite(d.centre[2]);
    }

    // 2. Band marking: each cell within the (2R)^3 block around a triangle centre takes the
    //    nearest triangle centre; ties keep the earlier triangle.
    std::vector<float> nearest(cellCount, 1.0e10f);
    std::vector<int>& owner = data.stlNearestTriangle;
    owner.assign(cellCount, kStlNoTriangle);
    const int R = bandHalfWidth;
    for (std::size_t t = 0; t < tris.size(); ++t) {
        if (t % static_cast<std::size_t>(g) == 0) progress.advance(kBarStl);
        const DomainTriangle& d = tris[t];
        if (!d.usable || R <= 0) continue;
        // In 64 bits: a band half-width near the int limit must not overflow the block bounds.
        long long centreIdx[3];
        bool near = true;
        for (int a = 0; a < 3; ++a) {
            const double v = (d.centre[a] - axes[a].origin) / axes[a].spacing + 0.5;
            // Far outside: no cell of the block can lie in the grid.
            if (!(v > -static_cast<double>(R) - 2.0 && v < axes[a].n + static_cast<double>(R) + 1.0)) {
                near = false;
                break;
            }
            centreIdx[a] = static_cast<long long>(v);
        }
        if (!near) continue;
        auto blockLo = [&](int a) { return static_cast<int>(std::max(centreIdx[a] - R, 0LL)); };
        auto blockHi = [&](int a, int n) {
            return static_cast<int>(std::min(centreIdx[a] + R - 1, static_cast<long long>(n) - 1));
        };
        const int iLo = blockLo(0), iHi = blockHi(0, nx);
        const int jLo = blockLo(1), jHi = blockHi(1, ny);
        const int kLo = blockLo(2), kHi = blockHi(2, nz);
        for (int k = kLo; k <= kHi; ++k) {
            for (int j = jLo; j <= jHi; ++j) {
                std::size_t cell = data.index(iLo, j, k);
                for (int i = iLo; i <= iHi; ++i, ++cell) {
                    const float delta = distance(d.centre, xs[i], ys[j], zs[k]);
                    if (nearest[cell] > delta) {
                        nearest[cell] = delta;
                        owner[cell] = static_cast<int>(t);
                        data.cells[cell] = kBcStl;
                    }
                }
            }
        }
    }

    // 4. Side test of every band cell against its nearest triangle.
    const float cellDiagonal =
        static_cast<float>(std::sqrt(cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz));
    // cos of a right angle evaluated at the single-precision angle: about -4.37e-8.
    const float outerLimit = std::cos(1.5707964f);
    for (int k = 0; k < nz; ++k) {
        if (k % g == 0) progress.advance(kBarStl);
        for (int j = 0; j < ny; ++j) {
            std::size_t cell = data.index(0, j, k);
            for (int i = 0; i < nx; ++i, ++cell) {
                if (data.cells[cell] != kBcStl || owner[cell] < 0) continue;
                const DomainTriangle& d = tris[static_cast<std::size_t>(owner[cell])];
                const std::array<float, 3>& n = d.unitNormal;
                const float x = xs[i], y = ys[j], z = zs[k];
                const float rx = d.centre[0] - x, ry = d.centre[1] - y, rz = d.centre[2] - z;
                const float rLen = std::sqrt(rx * rx + ry * ry + rz * rz);
                // A cell centre on the triangle centre is on the surface, not outside it.
                if (rLen > 0.0f && (rx * n[0] + ry * n[1] + rz * n[2]) / rLen <= outerLimit) {
                    data.cells[cell] = kBcFree;
                    nearest[cell] = 1.0e10f;
                    continue;
                }
                const float m = std::min({distance(d.vertex[0], x, y, z),
                                          distance(d.vertex[1], x, y, z),
                                          distance(d.vertex[2], x, y, z), rLen});
                if (m <= std::max(d.radius / 2.0f, cellDiagonal)) {
                    const auto& a = d.vertex[0];
                    const float p =
                        std::fabs(n[0] * (x - a[0]) + n[1] * (y - a[1]) + n[2] * (z - a[2]));
                    if (p <= cellDiagonal) {
                        data.imagePointX[cell] = x + 2.0f * p * n[0];
                        data.imagePointY[cell] = y + 2.0f * p * n[1];
                        data.imagePointZ[cell] = z + 2.0f * p * n[2];
                        continue;
                    }
                }
                data.cells[cell] = kBcStlFilling;
                owner[cell] = kStlInteriorTriangle;
            }
            progress.keepResponsive();
        }
    }

    // 5. The scratch arrays are no longer needed.
    std::vector<int>().swap(owner);
    std::vector<float>().swap(nearest);

    // 6. Trimming to the model's extent along x, then y, then z.
    for (int a = 0; a < 3; ++a) trimAlong(a, axes, tris, data, g, progress);

    // 7. The interior found becomes solid, with the deep image point that painted deep cells
    // get: outside the domain, so that the immersed boundary samples 0 there rather than the
    // flow at the origin.
    const float deepX = static_cast<float>(2 * cs.lx), deepY = static_cast<float>(2 * cs.ly),
                deepZ = static_cast<float>(2 * cs.lz);
    for (std::size_t n = 0; n < data.cells.size(); ++n) {
        if (data.cells[n] != kBcStlFilling) continue;
        data.cells[n] = kBcSolidInterior;
        data.imagePointX[n] = deepX;
        data.imagePointY[n] = deepY;
        data.imagePointZ[n] = deepZ;
    }
}

}  // namespace rv
