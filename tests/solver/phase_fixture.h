// Fields for testing the explicit phases and boundary routines on tiny grids: every field the
// phases touch, set from functions of the node coordinates, and helpers that run a phase on
// every thread block of the case in turn.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "boundary/boundary_data.h"
#include "boundary/cell_lists.h"
#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/thermo_step.h"
#include "solver/thread_block.h"

namespace rv::testing {

// A value no phase computes, to see which nodes a phase left alone.
inline constexpr double kUntouched = 12345.678;

struct PhaseFields {
    ResizableField3D u, v, w, y, age, p, rho, T;
    ResizableField3D rhsU, rhsV, rhsW, rhsY, rhsAge, rhsT;
    std::array<ResizableField3D, 10> work;
    ThermoFields f;

    explicit PhaseFields(const CaseParameters& cs) {
        for (ResizableField3D* x :
             {&u, &v, &w, &y, &age, &p, &rho, &T, &rhsU, &rhsV, &rhsW, &rhsY, &rhsAge, &rhsT})
            x->resize(cs.nx, cs.ny, cs.nz);
        for (ResizableField3D& x : work) {
            x.resize(cs.nx, cs.ny, cs.nz);
            x.fill(kUntouched);
        }
        rho.fill(cs.rhoW);
        T.fill(cs.tempW);
        f.u = &u;
        f.v = &v;
        f.w = &w;
        f.y = &y;
        f.age = &age;
        f.rhsU = &rhsU;
        f.rhsV = &rhsV;
        f.rhsW = &rhsW;
        f.rhsY = &rhsY;
        f.rhsAge = &rhsAge;
        f.work = work.data();
        f.rho = &rho;
        f.T = &T;
        f.rhsT = &rhsT;
    }
    PhaseFields(const PhaseFields&) = delete;
    PhaseFields& operator=(const PhaseFields&) = delete;
};

// f(i, j, k) := fn(x_i, y_j, z_k) at every node.
template <class Fn>
void setField(const CaseParameters& cs, Field3D& f, Fn fn) {
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i)
                f(i, j, k) = fn(cs.xCoord[i], cs.yCoord[j], cs.zCoord[k]);
}

// Deterministic values in [-0.5, 0.5).
inline void fillPseudoRandom(Field3D& f, unsigned seed) {
    unsigned x = seed;
    for (std::size_t n = 0; n < f.size(); ++n) {
        x = x * 1664525u + 1013904223u;
        f.data[n] = double(x >> 8) / double(1u << 24) - 0.5;
    }
}

// Runs phase(block) for the blocks of every thread of the case, one after the other.
template <class Phase>
void forEachBlock(const CaseParameters& cs, Phase phase) {
    for (const ThreadBlock& b : makeThreadBlocks(cs)) phase(b);
}

// Replaces the case's thread blocks by the lattice the cut positions give: along x the blocks
// [xCuts[0], xCuts[1]), [xCuts[1], xCuts[2]), … (likewise y, z), x fastest. The cut lists
// start at 0 and end at the node count, so the blocks tile the grid; repeated cuts give
// empty blocks.
inline void setBlockCuts(CaseParameters& cs, const std::vector<int>& xCuts,
                         const std::vector<int>& yCuts, const std::vector<int>& zCuts) {
    const int npx = int(xCuts.size()) - 1, npy = int(yCuts.size()) - 1, npz = int(zCuts.size()) - 1;
    cs.numThreads = npx * npy * npz;
    cs.blockX.clear();
    cs.blockY.clear();
    cs.blockZ.clear();
    cs.xStart.clear();
    cs.xEnd.clear();
    cs.yStart.clear();
    cs.yEnd.clear();
    cs.zStart.clear();
    cs.zEnd.clear();
    for (int bz = 0; bz < npz; ++bz)
        for (int by = 0; by < npy; ++by)
            for (int bx = 0; bx < npx; ++bx) {
                cs.blockX.push_back(bx);
                cs.blockY.push_back(by);
                cs.blockZ.push_back(bz);
                cs.xStart.push_back(xCuts[bx]);
                cs.xEnd.push_back(xCuts[bx + 1]);
                cs.yStart.push_back(yCuts[by]);
                cs.yEnd.push_back(yCuts[by + 1]);
                cs.zStart.push_back(zCuts[bz]);
                cs.zEnd.push_back(zCuts[bz + 1]);
            }
}

// Marks every code found in the cells as present and builds the cell lists.
inline void classifyPainted(BoundaryData& d, const CaseParameters& cs) {
    d.colorPresent.fill(0);
    for (int c : d.cells)
        if (c >= 0 && c < kNumBcClasses) d.colorPresent[c] = 1;
    buildCellLists(d, cs);
}

}  // namespace rv::testing
