// Small cases for the solver tests, built in code: CaseParameters with the grid, boundary
// tables and thread blocks derived, and a classified BoundaryData whose cells the test paints.
#pragma once

#include <memory>

#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "boundary/cell_lists.h"
#include "case/case_parameters.h"
#include "case/case_setup.h"

namespace rv::testing {

// Grid, coordinates, boundary tables and thread blocks for `threads` threads (automatic split).
inline void finishCase(CaseParameters& cs, int threads) {
    buildBoundaryTables(cs);
    cs.dx = cs.lx / (cs.nx - 1);
    cs.dy = cs.ly / (cs.ny - 1);
    if (cs.nz < 2) {
        cs.nz = 1;
        cs.lz = 0;
        cs.dz = 1;
        cs.ibm = 0;
    } else {
        cs.dz = cs.lz / (cs.nz - 1);
    }
    cs.xCoord.resize(cs.nx);
    cs.yCoord.resize(cs.ny);
    cs.zCoord.resize(cs.nz);
    for (int i = 0; i < cs.nx; ++i) cs.xCoord[i] = i * cs.dx;
    for (int j = 0; j < cs.ny; ++j) cs.yCoord[j] = j * cs.dy;
    for (int k = 0; k < cs.nz; ++k) cs.zCoord[k] = k * cs.dz;
    if (cs.cmode == 1) cs.rhoW = cs.presW * cs.molarMass / cs.gasConstant / cs.tempW;
    if (cs.deltat > 0) {
        cs.fixedTimeStep = true;
    } else {
        cs.fixedTimeStep = false;
        cs.deltat = initialTimeStep(cs);
    }
    if (cs.openPresFlag == 1) cs.presAdjustFlag = false;
    cs.maxThreads = threads;
    storeThreadBlocks(cs, splitThreadCount(threads, cs.nz > 1, cs.nx, cs.ny, cs.nz));
}

// A case of nx × ny (× nz) nodes over lx × ly (× lz) metres, no turbulence model, adaptive
// time step unless deltat is given.
inline CaseParameters makeCase(int nx, int ny, int nz, double lx, double ly, double lz,
                               int threads = 1) {
    CaseParameters cs;
    cs.nx = nx;
    cs.ny = ny;
    cs.nz = nz;
    cs.lx = lx;
    cs.ly = ly;
    cs.lz = lz;
    cs.ibm = 0;
    cs.Cs = kFree;
    finishCase(cs, threads);
    return cs;
}

// Boundary data with every cell of class `fill` and the outer faces of class `face`
// (the z faces only in 3D), classified into cell lists. paint() may change cells before
// classify().
struct TestBoundary {
    std::unique_ptr<BoundaryData> data;

    TestBoundary(const CaseParameters& cs, int fill = kBcFree, int face = kBcBlack)
        : data(createBoundaryData(cs)) {
        BoundaryData& d = *data;
        for (int k = 0; k < d.nz; ++k)
            for (int j = 0; j < d.ny; ++j)
                for (int i = 0; i < d.nx; ++i) {
                    const bool onFace = i == 0 || i == d.nx - 1 || j == 0 || j == d.ny - 1 ||
                                        (d.nz > 1 && (k == 0 || k == d.nz - 1));
                    d.cells[d.index(i, j, k)] = onFace ? face : fill;
                }
    }
    void paint(int i, int j, int k, int code) { data->cells[data->index(i, j, k)] = code; }
    void classify(const CaseParameters& cs) {
        data->colorPresent.fill(0);
        for (int code : data->cells)
            if (code >= 0 && code < kNumBcClasses) data->colorPresent[code] = 1;
        buildCellLists(*data, cs);
    }
    BoundaryData& operator*() { return *data; }
    BoundaryData* operator->() { return data.get(); }
};

}  // namespace rv::testing
