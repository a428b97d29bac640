// RankSlab: how the ranks of a run share the grid. Each rank owns one contiguous slab of planes
// along the slowest direction (z in 3D, y rows in 2D; never x, whose split doubles the cost of a
// sweep) and computes only the slab: the planes beside the slab (the halo) hold the neighbours'
// values, brought in between phases and at the end of every step. Every rank stores only its
// slab, the halo and a margin beyond it (slabStorage), with the global indices of the whole
// grid. The time-step control reduces the extremes of the slabs and the ranks write their
// slabs of a dump together; the frames whose outputs read whole fields (figures, probes,
// readouts) first bring every rank's slab to rank 0, which stores those fields whole for the
// frame and writes the outputs.
// Inside a rank the thread blocks of the case split the slab in the same way they split the
// whole grid. One rank owns the whole grid and its blocks are the case's blocks exactly.
//
// The halo is as deep as the farthest plane a rank reads beyond its slab: two planes for the
// stencils (the fused pass makes the subgrid stresses of the nodes beside its block from the
// velocity there), more where an immersed-boundary image point of a listed node lies farther.
// Depends on CaseParameters, BoundaryData, ThreadBlock, Field3D and the ranks of base/ranks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/ranks.h"
#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/thread_block.h"

namespace rv {

struct BoundaryData;

// Planes every rank reads beyond its slab for the stencils of a step.
inline constexpr int kStencilHalo = 2;

struct RankSlab {
    int rank = 0, ranks = 1;
    int axis = 2;                  // 2: planes of z (3D); 1: rows of y (2D)
    int extent = 1;                // nodes along the axis
    std::vector<int> begin, end;   // planes [begin[r], end[r]) owned by rank r
    int halo = kStencilHalo;       // planes held on either side of the slab
    std::size_t planeDoubles = 0;  // values in one plane (nx·ny, or nx for a row in 2D)

    bool single() const { return ranks == 1; }
    IndexRange owned() const { return {begin[rank], end[rank]}; }
    IndexRange owned(int r) const { return {begin[r], end[r]}; }
    // The owned planes and the halo, within the grid.
    IndexRange stored() const {
        const int b = begin[rank] - halo, e = end[rank] + halo;
        return {b < 0 ? 0 : b, e > extent ? extent : e};
    }
    // Nodes of the largest slab of any rank.
    std::size_t largestSlabNodes() const {
        int most = 0;
        for (int r = 0; r < ranks; ++r) most = end[r] - begin[r] > most ? end[r] - begin[r] : most;
        return std::size_t(most) * planeDoubles;
    }
    // Plane index of node (j, k) along the axis.
    int plane(int j, int k) const { return axis == 2 ? k : j; }
};

// The elements a rank stores of every solver field: a single rank the whole grid, each of
// several ranks its slab, the halo, and as many planes again beyond the halo, which the
// boundary values set at the halo nodes read (their image points and fluid neighbours lie at
// most `halo` planes away).
StoredRange slabStorage(const RankSlab& slab);

// The slabs of `ranks` ranks for the case: planes n·r/ranks … n·(r+1)/ranks along the axis.
RankSlab makeRankSlab(const CaseParameters& cs, int rank, int ranks);

// Farthest plane, beyond a listed node's own, that the immersed-boundary value of any listed
// node reads (0 without the immersed boundary or without lists).
int imagePointReach(const CaseParameters& cs, const BoundaryData& bd);

// Why the case cannot run on these ranks ("" when it can): a slab thinner than the halo.
std::string rankSlabProblem(const RankSlab& slab);

// The thread blocks of this rank: the case's blocks with their ranges along the axis made by the
// case's rule over the slab instead of the whole grid.
std::vector<ThreadBlock> slabThreadBlocks(const CaseParameters& cs, const RankSlab& slab);

// Sweeps the pressure solve of these ranks fuses into one pass, after which neighbours
// exchange their border planes: the same on every rank, or their exchanges would not pair up.
// The ranks of one machine share its caches, so the nodes `ranksPerMachine` slabs of the
// largest size hold decide (sorSweepsPerPassOfRank).
int slabSweepsPerPass(const RankSlab& slab, int ranksPerMachine);

// Lines "  rank r: z [b, e)" for every rank, for the case summary.
std::string describeRankSlabs(const RankSlab& slab);

// Bytes this rank has sent to its neighbours, by kind of exchange.
struct HaloTraffic {
    std::uint64_t stepBytes = 0;    // between the phases of a step (all but the sweeps)
    std::uint64_t sweepBytes = 0;   // after the sweeps of the pressure solve
    std::uint64_t gatherBytes = 0;  // the whole-field gathers after the steps
    std::uint64_t sweeps = 0;       // sweep exchanges done
    // Seconds spent in the exchanges (sending, and waiting for the neighbours' planes), by kind.
    double stepSeconds = 0, sweepSeconds = 0;
};

// Brings the `depth` planes beside the slab from the neighbours into every field, sending the
// slab's own border planes in return. Nothing on one rank. Returns the bytes sent.
std::uint64_t exchangeHalos(RankComm& ranks, const RankSlab& slab, std::span<Field3D* const> fields,
                            int depth);

// Every rank's slab of every field to every rank, or to rank 0 only. Nothing on one rank.
// Returns the bytes sent.
std::uint64_t gatherSlabs(RankComm& ranks, const RankSlab& slab, std::span<Field3D* const> fields,
                          bool toLeaderOnly = false);

}  // namespace rv
