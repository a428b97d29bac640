// Marching squares over a fraction field: each square of grid points contributes the segments
// of its case (bit n set when the level exceeds corner n), with end points interpolated
// linearly along the square's edges in single precision.
#include "boundary/outline.h"

#include <cstddef>

namespace rv {
namespace {

// Segments of each case as pairs of edge numbers, -1 where there are fewer than two.
// Edges: 0 (corner 0 to 1), 1 (1 to 2), 2 (2 to 3), 3 (3 to 0); corners 0 (i, j), 1 (i+1, j),
// 2 (i+1, j+1), 3 (i, j+1). Saddles (5 and 10) are split into two segments.
constexpr int kSegments[16][4] = {
    {-1, -1, -1, -1}, {0, 3, -1, -1}, {1, 0, -1, -1}, {1, 3, -1, -1},
    {2, 1, -1, -1},   {0, 1, 2, 3},   {2, 0, -1, -1}, {2, 3, -1, -1},
    {3, 2, -1, -1},   {0, 2, -1, -1}, {3, 0, 1, 2},   {1, 2, -1, -1},
    {3, 1, -1, -1},   {0, 1, -1, -1}, {3, 0, -1, -1}, {-1, -1, -1, -1},
};

}  // namespace

int traceOutline(Outline& outline, double level) {
    if (!outline.fraction || !outline.gridX || !outline.gridY) return -1;
    const std::vector<float>& f = *outline.fraction;
    const std::vector<float>& xs = *outline.gridX;
    const std::vector<float>& ys = *outline.gridY;
    const int nx = static_cast<int>(xs.size());
    const int ny = static_cast<int>(ys.size());
    // The field must hold at least one plane of nx by ny values.
    if (nx < 1 || ny < 1 || f.size() < static_cast<std::size_t>(nx) * ny) return -1;

    outline.level = level;
    outline.pointX.clear();
    outline.pointY.clear();
    // At most two segments per square.
    const std::size_t capacity = nx > 1 && ny > 1 ? static_cast<std::size_t>(4 * ny - 4) * (nx - 1) : 0;
    outline.pointX.reserve(capacity);
    outline.pointY.reserve(capacity);

    const float L = static_cast<float>(level);
    auto at = [&](int i, int j) { return f[static_cast<std::size_t>(i) + static_cast<std::size_t>(nx) * j]; };
    for (int i = 0; i + 1 < nx; ++i) {
        for (int j = 0; j + 1 < ny; ++j) {
            const float f0 = at(i, j), f1 = at(i + 1, j), f2 = at(i + 1, j + 1), f3 = at(i, j + 1);
            const int index = (L > f0 ? 1 : 0) + (L > f1 ? 2 : 0) + (L > f2 ? 4 : 0) + (L > f3 ? 8 : 0);
            if (index == 0 || index == 15) continue;
            const float x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
            float ex[4], ey[4];
            ex[0] = x0 + (L - f0) / (f1 - f0) * (x1 - x0);
            ey[0] = y0;
            ex[1] = x1;
            ey[1] = y0 + (L - f1) / (f2 - f1) * (y1 - y0);
            ex[2] = x1 + (L - f2) / (f3 - f2) * (x0 - x1);
            ey[2] = y1;
            ex[3] = x0;
            ey[3] = y1 + (L - f3) / (f0 - f3) * (y0 - y1);
            const int* seg = kSegments[index];
            for (int s = 0; s < 4 && seg[s] >= 0; ++s) {
                outline.pointX.push_back(ex[seg[s]]);
                outline.pointY.push_back(ey[seg[s]]);
            }
        }
    }
    outline.pointX.shrink_to_fit();
    outline.pointY.shrink_to_fit();
    return 0;
}

}  // namespace rv
