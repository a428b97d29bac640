// ThreadBlock: the box of grid nodes one worker thread owns during a step, with its interior
// range (the box clamped to the nodes 1 … n−2 that carry derivatives). The blocks tile the whole
// grid, boundary layers included; they are made from the ranges case setup stored in
// CaseParameters. A phase receives the block it works on and never assumes more.
#pragma once

#include <vector>

#include "case/case_parameters.h"

namespace rv {

// Node indices [begin, end) along one direction; empty when begin >= end.
struct IndexRange {
    int begin = 0;
    int end = 0;

    bool empty() const { return begin >= end; }
    int size() const { return end > begin ? end - begin : 0; }
};

struct ThreadBlock {
    int thread = 0;              // owning thread t
    int bx = 0, by = 0, bz = 0;  // block coordinates
    int nx = 1, ny = 1, nz = 1;  // grid extents

    // Whole block: copy, update and averaging phases loop over it.
    IndexRange x, y, z;
    // Interior range: a start of 0 becomes 1, an end of n becomes n−1. In a two-dimensional
    // grid (nz = 1) the z interior is the single plane [0, 1).
    IndexRange ix, iy, iz;

    // Whether the block holds the domain face i = 0, i = nx−1 (likewise y, z).
    bool lowX() const { return x.begin == 0 && !x.empty(); }
    bool highX() const { return x.end == nx && !x.empty(); }
    bool lowY() const { return y.begin == 0 && !y.empty(); }
    bool highY() const { return y.end == ny && !y.empty(); }
    bool lowZ() const { return z.begin == 0 && !z.empty(); }
    bool highZ() const { return z.end == nz && !z.empty(); }

    bool empty() const { return x.empty() || y.empty() || z.empty(); }
    bool is3D() const { return nz > 1; }
};

// The interior of [begin, end) in a direction of n nodes.
inline IndexRange interiorRange(IndexRange r, int n) {
    return IndexRange{r.begin == 0 ? 1 : r.begin, r.end == n ? n - 1 : r.end};
}

// Block of thread t from the case's block coordinates and node ranges.
inline ThreadBlock makeThreadBlock(const CaseParameters& cs, int t) {
    ThreadBlock b;
    b.thread = t;
    b.bx = cs.blockX[t];
    b.by = cs.blockY[t];
    b.bz = cs.blockZ[t];
    b.nx = cs.nx;
    b.ny = cs.ny;
    b.nz = cs.nz;
    b.x = {cs.xStart[t], cs.xEnd[t]};
    b.y = {cs.yStart[t], cs.yEnd[t]};
    b.z = {cs.zStart[t], cs.zEnd[t]};
    b.ix = interiorRange(b.x, cs.nx);
    b.iy = interiorRange(b.y, cs.ny);
    b.iz = cs.nz > 1 ? interiorRange(b.z, cs.nz) : b.z;
    return b;
}

// The blocks of threads 0 … numThreads−1.
inline std::vector<ThreadBlock> makeThreadBlocks(const CaseParameters& cs) {
    std::vector<ThreadBlock> blocks;
    blocks.reserve(cs.numThreads);
    for (int t = 0; t < cs.numThreads; ++t) blocks.push_back(makeThreadBlock(cs, t));
    return blocks;
}

}  // namespace rv
