// The mask of the second-order advection scheme: per node and direction, whether the five nodes
// i−2 … i+2 of its stencil are all free fluid (class 0) away from the grid's outer faces.
#include <algorithm>
#include <cstddef>

#include "boundary/boundary_data.h"
#include "solver/advection_stencils.h"

namespace rv {

std::vector<OrderMask> buildSecondOrderMask(const CaseParameters& cs, const BoundaryData& bd) {
    const int nx = cs.nx, ny = cs.ny, nz = cs.nz;
    const std::size_t nodes = static_cast<std::size_t>(nx) * ny * nz;
    std::vector<OrderMask> mask(nodes, 0);
    if (bd.nx != nx || bd.ny != ny || bd.nz != nz) return mask;
    // Of a rank that keeps the classes of its part of the grid only, the nodes beyond count as
    // not free: the rank computes none of their neighbours' stencils.
    const std::size_t first = bd.classBegin, last = std::min(bd.classEnd, nodes);
    if (last < first || bd.cells.size() != last - first) return mask;
    const bool threeD = nz > 1;
    // A node counts when it is free fluid and not on an outer face of the grid.
    std::vector<std::uint8_t> inner(nodes, 0);
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const bool face = i == 0 || i == nx - 1 || j == 0 || j == ny - 1 ||
                                  (threeD && (k == 0 || k == nz - 1));
                const std::size_t n = bd.index(i, j, k);
                inner[n] = !face && bd.keepsClass(n) && bd.cellClass(n) == 0;
            }
    // Runs of counted nodes along each direction: the stencil fits where the node and its two
    // neighbours on either side count.
    const std::ptrdiff_t sy = nx, sz = static_cast<std::ptrdiff_t>(nx) * ny;
    auto fits = [&](std::size_t n, std::ptrdiff_t s) {
        for (std::ptrdiff_t d = -2; d <= 2; ++d)
            if (!inner[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(n) + d * s)])
                return false;
        return true;
    };
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const std::size_t n = bd.index(i, j, k);
                if (!inner[n]) continue;
                OrderMask m = 0;
                if (i >= 2 && i + 2 < nx && fits(n, 1)) m |= kSecondOrderX;
                if (j >= 2 && j + 2 < ny && fits(n, sy)) m |= kSecondOrderY;
                if (threeD && k >= 2 && k + 2 < nz && fits(n, sz)) m |= kSecondOrderZ;
                mask[n] = m;
            }
    return mask;
}

}  // namespace rv
