// Cases built in code for the solver benchmarks: a box of the given grid with Black walls on the
// outer faces and a moving initial field, on a given number of threads.
#pragma once

#include <omp.h>

#include <memory>
#include <string>

#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "boundary/cell_lists.h"
#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "solver/solver_test_case.h"

namespace rvbench {

struct Grid {
    int nx, ny, nz;
};

// Unit box, moving initial field, walls on the faces, fixed time step, `threads` blocks.
inline rv::CaseParameters makeCase(const Grid& g, int threads) {
    using namespace rv;
    CaseParameters cs;
    cs.nx = g.nx;
    cs.ny = g.ny;
    cs.nz = g.nz;
    cs.lx = cs.ly = 1.0;
    cs.lz = g.nz > 1 ? 1.0 : 0.0;
    cs.ibm = 0;
    cs.uinW = 0.3;
    cs.vinW = 0.1;
    cs.mu = 1e-5;
    cs.rhoW = 1.2;
    cs.deltat = 0;  // the initial time step of the case, then kept
    testing::finishCase(cs, threads);
    cs.fixedTimeStep = true;
    cs.maxThreads = omp_get_max_threads();
    return cs;
}

// White cells with Black walls on the outer faces, classified.
inline std::unique_ptr<rv::BoundaryData> makeBoundary(const rv::CaseParameters& cs) {
    using namespace rv;
    std::unique_ptr<BoundaryData> d = createBoundaryData(cs);
    for (int k = 0; k < d->nz; ++k)
        for (int j = 0; j < d->ny; ++j)
            for (int i = 0; i < d->nx; ++i) {
                const bool face = i == 0 || i == d->nx - 1 || j == 0 || j == d->ny - 1 ||
                                  (d->nz > 1 && (k == 0 || k == d->nz - 1));
                d->cells[d->index(i, j, k)] = face ? kBcBlack : kBcFree;
            }
    d->colorPresent.fill(0);
    d->colorPresent[kBcFree] = d->colorPresent[kBcBlack] = 1;
    buildCellLists(*d, cs);
    return d;
}

inline double nodes(const rv::CaseParameters& cs) {
    return double(cs.nx) * cs.ny * cs.nz;
}

inline std::string gridLabel(const rv::CaseParameters& cs) {
    return cs.nz > 1 ? "3D " + std::to_string(cs.nx) + "^3" : "2D " + std::to_string(cs.nx) + "^2";
}

}  // namespace rvbench
