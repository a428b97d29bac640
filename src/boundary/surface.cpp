// Marching cubes over a fraction field. Cubes are swept with k outermost, then j, then i; each
// crossed edge gets a point interpolated between its corners, and each triangle of the cube's
// case is appended with its centre and unit normal (second - first) x (third - first).
#include "boundary/surface.h"

#include <cmath>
#include <cstddef>

#include "boundary/marching_cubes_tables.h"

namespace rv {
namespace {

using Point = std::array<float, 3>;

// Point where the level crosses the edge from p (value a) to q (value b).
Point edgePoint(double level, const Point& p, const Point& q, float a, float b) {
    if (std::fabs(level - a) < 1e-5) return p;
    if (std::fabs(level - b) < 1e-5) return q;
    if (std::fabs(b - a) < 1e-5) return p;
    const double mu = (level - a) / (static_cast<double>(b) - a);
    return {static_cast<float>(p[0] + mu * (q[0] - p[0])),
            static_cast<float>(p[1] + mu * (q[1] - p[1])),
            static_cast<float>(p[2] + mu * (q[2] - p[2]))};
}

SurfaceTriangle makeTriangle(const Point& a, const Point& b, const Point& c) {
    SurfaceTriangle t;
    t.vertex = {a, b, c};
    for (int d = 0; d < 3; ++d) t.centre[d] = (a[d] + b[d] + c[d]) / 3.0f;
    const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    Point n = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle of zero area keeps the zero vector.
    if (len > 0.0f) n = {n[0] / len, n[1] / len, n[2] / len};
    t.normal = n;
    return t;
}

}  // namespace

int buildSurface(TriangleSet& surface, double level) {
    if (!surface.fraction || !surface.gridX || !surface.gridY || !surface.gridZ) return -1;
    const std::vector<float>& f = *surface.fraction;
    const std::vector<float>& xs = *surface.gridX;
    const std::vector<float>& ys = *surface.gridY;
    const std::vector<float>& zs = *surface.gridZ;
    const int nx = static_cast<int>(xs.size());
    const int ny = static_cast<int>(ys.size());
    const int nz = static_cast<int>(zs.size());
    if (nx < 1 || ny < 1 || nz < 1 ||
        f.size() < static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * nz)
        return -1;

    surface.isoLevel = level;
    std::vector<SurfaceTriangle>& out = surface.triangles;
    out.clear();
    const std::size_t squares =
        nx > 1 && ny > 1 ? static_cast<std::size_t>(nx - 1) * static_cast<std::size_t>(ny - 1) : 0;
    out.reserve(10 * squares);

    auto at = [&](int i, int j, int k) {
        return f[static_cast<std::size_t>(i) +
                 static_cast<std::size_t>(nx) * (static_cast<std::size_t>(j) +
                                                 static_cast<std::size_t>(ny) * k)];
    };
    for (int k = 0; k + 1 < nz; ++k) {
        // Room for the most a plane can add (five triangles per cube).
        if (out.capacity() - out.size() < 5 * squares) out.reserve(out.capacity() + 5 * squares);
        for (int j = 0; j + 1 < ny; ++j) {
            for (int i = 0; i + 1 < nx; ++i) {
                float value[8];
                Point corner[8];
                int index = 0;
                for (int c = 0; c < 8; ++c) {
                    const auto& o = kMcCornerOffsets[c];
                    value[c] = at(i + o[0], j + o[1], k + o[2]);
                    corner[c] = {xs[i + o[0]], ys[j + o[1]], zs[k + o[2]]};
                    if (level > value[c]) index |= 1 << c;
                }
                const int edges = kMcEdgeTable[index];
                if (edges == 0) continue;
                Point point[12];
                for (int e = 0; e < 12; ++e) {
                    if (!(edges & (1 << e))) continue;
                    const int p = kMcEdgeCorners[e][0], q = kMcEdgeCorners[e][1];
                    point[e] = edgePoint(level, corner[p], corner[q], value[p], value[q]);
                }
                const auto& row = kMcTriTable[index];
                for (int n = 0; row[n] >= 0; n += 3)
                    out.push_back(makeTriangle(point[row[n]], point[row[n + 1]], point[row[n + 2]]));
            }
        }
    }
    out.shrink_to_fit();
    return 0;
}

}  // namespace rv
