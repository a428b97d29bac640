// Slabs of the ranks, their thread blocks, the halo depth the image points need, and the two
// exchanges: halo planes with the neighbours, whole slabs with everyone.
#include "solver/rank_slab.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "boundary/boundary_data.h"
#include "case/case_setup.h"
#include "solver/pressure.h"

namespace rv {

// The halo stays at kStencilHalo here. A caller that needs more planes, for instance from
// imagePointReach, has to raise it before slabStorage, rankSlabProblem or stored() read it.
RankSlab makeRankSlab(const CaseParameters& cs, int rank, int ranks) {
    RankSlab s;
    s.rank = rank;
    s.ranks = ranks < 1 ? 1 : ranks;
    s.axis = cs.nz > 1 ? 2 : 1;
    s.extent = s.axis == 2 ? cs.nz : cs.ny;
    s.planeDoubles = s.axis == 2 ? std::size_t(cs.nx) * std::size_t(cs.ny) : std::size_t(cs.nx);
    s.begin.resize(s.ranks);
    s.end.resize(s.ranks);
    for (int r = 0; r < s.ranks; ++r) {
        // Rounding down at both ends makes end[r] equal begin[r + 1], so the slabs cover the axis
        // without gap or overlap and differ by at most one plane: 10 planes on 3 ranks give [0,
        // 3), [3, 6), [6, 10). The product is formed in 64 bits because extent · r could overflow
        // an int.
        s.begin[r] = static_cast<int>(std::int64_t(s.extent) * r / s.ranks);
        s.end[r] = static_cast<int>(std::int64_t(s.extent) * (r + 1) / s.ranks);
    }
    return s;
}

StoredRange slabStorage(const RankSlab& slab) {
    if (slab.single()) return kWholeField;
    const IndexRange own = slab.owned();
    // Halo plus margin, clipped to the grid: a slab [20, 40) with a halo of 2 in 100 planes stores
    // [16, 44). The result counts elements from the start of the whole grid, not from the slab.
    const int b = std::max(0, own.begin - 2 * slab.halo);
    const int e = std::min(slab.extent, own.end + 2 * slab.halo);
    return {std::size_t(b) * slab.planeDoubles, std::size_t(e) * slab.planeDoubles};
}

namespace {

// The planes sampleTrilinear reads for a point at z (or none when it samples 0), as the
// distance from plane k of the node it serves.
int sampleReach(const CaseParameters& cs, float z, int k) {
    const double fk = (z - cs.zCoord[0]) / cs.dz;
    // Written as a negated range so that a NaN position also ends here as a point that reads
    // nothing.
    if (!(fk > -1.0 && fk < cs.nz)) return 0;
    int c = static_cast<int>(fk);
    // The sample needs planes c and c + 1, so a point at or past the last plane uses the last
    // pair. With nz = 10 and fk = 9.4, c becomes 8 and planes 8 and 9 are read; for a node at k =
    // 6 the reach is 3.
    if (c == cs.nz - 1) c = cs.nz - 2;
    return std::max(std::abs(c - k), std::abs(c + 1 - k));
}

template <class List>
int listReach(const CaseParameters& cs, const BoundaryData& bd, const List& l) {
    int reach = 0;
    for (std::size_t e = 0; e < l.size(); ++e) {
        const std::size_t n = bd.index(l.i[e], l.j[e], l.k[e]);
        // The subtraction is unsigned, so this one bound also rejects an n below imageBegin, which
        // wraps to a huge value.
        if (bd.keepsImagePoint(n) && n - bd.imageBegin < bd.imagePointZ.size())
            reach = std::max(reach, sampleReach(cs, bd.imageZ(n), l.k[e]));
    }
    return reach;
}

}  // namespace

int imagePointReach(const CaseParameters& cs, const BoundaryData& bd) {
    // sampleReach relies on nz being at least 2, as its last pair of planes starts at nz − 2.
    if (cs.ibm != 1 || cs.nz < 2 || bd.imagePointZ.empty()) return 0;
    return std::max({listReach(cs, bd, bd.wallList), listReach(cs, bd, bd.inflowList),
                     listReach(cs, bd, bd.temperatureList), listReach(cs, bd, bd.speciesList),
                     listReach(cs, bd, bd.ageWallList)});
}

std::string rankSlabProblem(const RankSlab& slab) {
    if (slab.single()) return "";
    // Looks at every rank's slab, not just its own, so all ranks reach the same verdict.
    // exchangeHalos talks only to adjacent ranks, and a slab thinner than the halo could not fill
    // a neighbour's halo alone.
    for (int r = 0; r < slab.ranks; ++r) {
        const int planes = slab.end[r] - slab.begin[r];
        if (planes < slab.halo) {
            char text[320];
            std::snprintf(text, sizeof text,
                          "%d ranks are too many for %d nodes along %s: rank %d would own %d "
                          "planes, fewer than the %d its neighbours read; run on at most %d ranks",
                          slab.ranks, slab.extent, slab.axis == 2 ? "z" : "y", r, planes, slab.halo,
                          std::max(1, slab.extent / slab.halo));
            return text;
        }
    }
    return "";
}

std::vector<ThreadBlock> slabThreadBlocks(const CaseParameters& cs, const RankSlab& slab) {
    std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    if (slab.single()) return blocks;
    // The case's split rule on the slab's box: the same thread count, with blocks kept thick
    // enough for the sweep along the slab's shorter extent.
    const IndexRange own = slab.owned();
    CaseParameters local = cs;
    (slab.axis == 2 ? local.nz : local.ny) = own.size();
    const ThreadSplit split = decomposeThreads(0, cs.numThreads, 0, 0, 0, local.nx, local.ny,
                                               local.nz, cs.numThreads);
    // The split can come back with another thread count than the case's; its blocks would then not
    // match the team, so it is used only when the counts agree.
    if (split.numThreads == cs.numThreads) {
        storeThreadBlocks(local, split);
        blocks = makeThreadBlocks(local);
    } else {
        // The case's blocks with their ranges along the axis cut from the slab instead.
        const std::vector<int>& coords = slab.axis == 2 ? cs.blockZ : cs.blockY;
        // The number of blocks along the axis is the highest block coordinate plus one.
        int count = 1;
        for (int c : coords) count = std::max(count, c + 1);
        const BlockRanges r = blockRanges(count, own.size(), coords);
        for (std::size_t t = 0; t < blocks.size(); ++t) {
            IndexRange& range = slab.axis == 2 ? blocks[t].z : blocks[t].y;
            range = {r.start[t], r.end[t]};
        }
    }
    // Up to here the ranges along the axis count from the slab's first plane. They are shifted to
    // global indices first, and the interiors then taken against the whole grid, so that planes at
    // a slab edge inside the grid remain interior.
    for (ThreadBlock& b : blocks) {
        b.nx = cs.nx;
        b.ny = cs.ny;
        b.nz = cs.nz;
        IndexRange& range = slab.axis == 2 ? b.z : b.y;
        range = {own.begin + range.begin, own.begin + range.end};
        b.ix = interiorRange(b.x, cs.nx);
        b.iy = interiorRange(b.y, cs.ny);
        b.iz = cs.nz > 1 ? interiorRange(b.z, cs.nz) : b.z;
    }
    return blocks;
}

int slabSweepsPerPass(const RankSlab& slab, int ranksPerMachine) {
    // The largest slab is used instead of this rank's own, which keeps the count equal on all
    // ranks. Two ranks per machine with 2,500,000 nodes each make 80 MB of p and R, above the 64
    // MiB limit, so passes are fused; one such rank alone would sweep singly.
    return sorSweepsPerPassOfRank(slab.largestSlabNodes() *
                                  std::size_t(ranksPerMachine < 1 ? 1 : ranksPerMachine));
}

std::string describeRankSlabs(const RankSlab& slab) {
    std::string text;
    char line[160];
    for (int r = 0; r < slab.ranks; ++r) {
        std::snprintf(line, sizeof line, "  rank %2d: %s [%d, %d)\n", r, slab.axis == 2 ? "z" : "y",
                      slab.begin[r], slab.end[r]);
        text += line;
    }
    return text;
}

std::uint64_t exchangeHalos(RankComm& ranks, const RankSlab& slab, std::span<Field3D* const> fields,
                            int depth) {
    if (slab.single() || depth <= 0) return 0;
    const IndexRange own = slab.owned();
    const bool below = slab.rank > 0, above = slab.rank + 1 < slab.ranks;
    // Neighbours must pass the same depth, since it sets the message length on both sides, and it
    // may not exceed the planes stored beside the slab.
    const std::size_t count = std::size_t(depth) * slab.planeDoubles;
    std::vector<RankMessage> sends, receives;
    sends.reserve(2 * fields.size());
    receives.reserve(2 * fields.size());
    int tag = 0;
    for (Field3D* f : fields) {
        // Messages going down carry the even tag of the field, those going up the odd one.
        if (f && !f->empty()) {
            double* base = f->data;
            if (below) {
                sends.push_back({slab.rank - 1, tag, base + own.begin * slab.planeDoubles, count});
                receives.push_back({slab.rank - 1, tag + 1,
                                    base + (own.begin - depth) * slab.planeDoubles, count});
            }
            if (above) {
                sends.push_back(
                    {slab.rank + 1, tag + 1, base + (own.end - depth) * slab.planeDoubles, count});
                receives.push_back({slab.rank + 1, tag, base + own.end * slab.planeDoubles, count});
            }
        }
        // Advances for skipped fields too, so a tag depends only on the position in the list: the
        // second field uses 2 going down and 3 going up. Neighbours must list the fields in the
        // same order.
        tag += 2;
    }
    ranks.exchange(sends, receives);
    return static_cast<std::uint64_t>(sends.size()) * count * sizeof(double);
}

std::uint64_t gatherSlabs(RankComm& ranks, const RankSlab& slab, std::span<Field3D* const> fields,
                          bool toLeaderOnly) {
    if (slab.single()) return 0;
    std::vector<std::size_t> counts(slab.ranks), offsets(slab.ranks);
    for (int r = 0; r < slab.ranks; ++r) {
        counts[r] = std::size_t(slab.end[r] - slab.begin[r]) * slab.planeDoubles;
        offsets[r] = std::size_t(slab.begin[r]) * slab.planeDoubles;
    }
    std::uint64_t bytes = 0;
    for (Field3D* f : fields) {
        if (!f || f->empty()) continue;
        if (toLeaderOnly) {
            // Offsets count from the start of the whole grid, so rank 0 needs the field stored
            // whole to receive the slabs.
            ranks.gather(f->data, counts, offsets, 0);
            if (slab.rank != 0) bytes += counts[slab.rank] * sizeof(double);
        } else {
            ranks.allgather(f->data, counts, offsets);
            bytes += counts[slab.rank] * sizeof(double) * (slab.ranks - 1);
        }
    }
    return bytes;
}

}  // namespace rv
