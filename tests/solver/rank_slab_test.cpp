// The slabs of MPI ranks as data: the split along z (y in 2D), the stored range with its halo,
// the thread blocks that tile exactly the owned slab, the refusal of slabs thinner than the
// halo, the halo depth the image points ask for, boundary lists applied to part of the grid,
// the boundary data a rank keeps of its stored planes,
// and the velocity extremes reduced over the slabs of ranks played by threads.
#include "solver/rank_slab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "phase_fixture.h"
#include "solver/advection_stencils.h"
#include "solver/boundary_conditions.h"
#include "solver/solver.h"
#include "solver/time_step.h"
#include "solver_test_case.h"

namespace rv {
namespace {

using testing::classifyPainted;
using testing::fillPseudoRandom;
using testing::PhaseFields;
using testing::makeCase;
using testing::TestBoundary;

TEST(RankSlab, SplitsTheSlowestDirectionAndKeepsAHaloInsideTheGrid) {
    struct Case {
        int nx, ny, nz, ranks;
        int axis;
        std::vector<int> begin, end;
    };
    const Case cases[] = {
        {8, 6, 10, 3, 2, {0, 3, 6}, {3, 6, 10}},
        {8, 6, 10, 1, 2, {0}, {10}},
        {12, 9, 1, 2, 1, {0, 4}, {4, 9}},  // 2D: rows of y
    };
    for (const Case& c : cases) {
        const CaseParameters cs = makeCase(c.nx, c.ny, c.nz, 1, 1, c.nz > 1 ? 1 : 0);
        for (int r = 0; r < c.ranks; ++r) {
            const RankSlab s = makeRankSlab(cs, r, c.ranks);
            EXPECT_EQ(s.axis, c.axis);
            EXPECT_EQ(s.begin, c.begin);
            EXPECT_EQ(s.end, c.end);
            EXPECT_EQ(s.planeDoubles, c.axis == 2 ? std::size_t(c.nx * c.ny) : std::size_t(c.nx));
            const IndexRange stored = s.stored();
            EXPECT_EQ(stored.begin, std::max(0, c.begin[r] - s.halo));
            EXPECT_EQ(stored.end, std::min(s.extent, c.end[r] + s.halo));
        }
    }
}

// Inside a rank the case's split rule cuts the slab into as many blocks as the case has
// threads: they cover every node of the slab once and nothing outside it, and the interior
// starts at the grid's first interior plane only where the slab holds the grid's face.
TEST(RankSlab, ThreadBlocksTileTheOwnedSlab) {
    struct Case {
        int nx, ny, nz, threads, ranks;
    };
    for (const Case& c : {Case{9, 9, 24, 4, 3}, Case{9, 9, 24, 8, 4}, Case{40, 30, 1, 4, 3}}) {
        const CaseParameters cs = makeCase(c.nx, c.ny, c.nz, 1, 1, c.nz > 1 ? 1 : 0, c.threads);
        for (int r = 0; r < c.ranks; ++r) {
            const RankSlab s = makeRankSlab(cs, r, c.ranks);
            const std::vector<ThreadBlock> blocks = slabThreadBlocks(cs, s);
            ASSERT_EQ(static_cast<int>(blocks.size()), cs.numThreads);
            std::vector<int> covered(std::size_t(c.nx) * c.ny * c.nz, 0);
            for (const ThreadBlock& b : blocks) {
                const IndexRange along = s.axis == 2 ? b.z : b.y;
                const IndexRange inner = s.axis == 2 ? b.iz : b.iy;
                const int n = s.axis == 2 ? cs.nz : cs.ny;
                if (!along.empty()) {
                    EXPECT_EQ(inner.begin, along.begin == 0 ? 1 : along.begin);
                    EXPECT_EQ(inner.end, along.end == n ? n - 1 : along.end);
                }
                for (int k = b.z.begin; k < b.z.end; ++k)
                    for (int j = b.y.begin; j < b.y.end; ++j)
                        for (int i = b.x.begin; i < b.x.end; ++i)
                            ++covered[std::size_t(i) + std::size_t(j) * c.nx +
                                      std::size_t(k) * c.nx * c.ny];
            }
            for (int k = 0; k < c.nz; ++k)
                for (int j = 0; j < c.ny; ++j)
                    for (int i = 0; i < c.nx; ++i) {
                        const int q = s.plane(j, k);
                        ASSERT_EQ(covered[std::size_t(i) + std::size_t(j) * c.nx +
                                          std::size_t(k) * c.nx * c.ny],
                                  q >= s.begin[r] && q < s.end[r] ? 1 : 0)
                            << i << " " << j << " " << k << " rank " << r;
                    }
        }
    }
    // One rank: the case's blocks exactly.
    const CaseParameters cs = makeCase(9, 9, 24, 1, 1, 1, 4);
    const std::vector<ThreadBlock> whole = makeThreadBlocks(cs);
    const std::vector<ThreadBlock> one = slabThreadBlocks(cs, makeRankSlab(cs, 0, 1));
    ASSERT_EQ(one.size(), whole.size());
    for (std::size_t t = 0; t < one.size(); ++t) {
        EXPECT_EQ(one[t].z.begin, whole[t].z.begin);
        EXPECT_EQ(one[t].z.end, whole[t].z.end);
        EXPECT_EQ(one[t].x.end, whole[t].x.end);
    }
}

// Ranks played by the threads of one process: the reductions meet at a barrier.
class ThreadRanks {
public:
    explicit ThreadRanks(int count) : parts_(std::size_t(count)), meet_(count) {}

    class Rank final : public RankComm {
    public:
        Rank(ThreadRanks& all, int rank) : all_(all), rank_(rank) {}
        int rank() const override { return rank_; }
        int size() const override { return static_cast<int>(all_.parts_.size()); }
        double allreduceMax(double v) override {
            allreduceMax(std::span<double>(&v, 1));
            return v;
        }
        void allreduceMax(std::span<double> values) override {
            all_.parts_[std::size_t(rank_)].assign(values.begin(), values.end());
            all_.meet_.arrive_and_wait();
            for (std::size_t n = 0; n < values.size(); ++n)
                for (const std::vector<double>& part : all_.parts_)
                    values[n] = std::max(values[n], part[n]);
            all_.meet_.arrive_and_wait();
        }

    private:
        ThreadRanks& all_;
        int rank_;
    };

private:
    std::vector<std::vector<double>> parts_;
    std::barrier<> meet_;
};

// Each rank takes the extremes of its own slab and one reduction combines them: the result is
// the bits one process finds in the whole fields, whatever the rank holds outside its slab and
// the plane beside it (read by the strain rate's central differences).
TEST(RankSlab, VelocityExtremesReducedOverTheSlabsEqualTheWholeFields) {
    struct Case {
        int nx, ny, nz, ranks, cmode;
    };
    for (const Case c : {Case{9, 8, 13, 3, 1}, Case{9, 8, 13, 2, 0}, Case{12, 11, 1, 3, 1}}) {
        CaseParameters cs = makeCase(c.nx, c.ny, c.nz, 1, 1, c.nz > 1 ? 1 : 0);
        cs.cmode = c.cmode;
        cs.Cs = 0.17;
        TestBoundary tb(cs);
        tb.classify(cs);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> value(-3.0, 2.0);
        std::vector<double> fields[4];
        for (std::vector<double>& f : fields) {
            f.resize(std::size_t(c.nx) * c.ny * c.nz);
            for (double& x : f) x = value(random);
        }
        for (double& rho : fields[3]) rho += 4.0;
        auto load = [&](solverCommon& s) {
            for (int n = 0; n < 4; ++n)
                if (Field3D* f = s.getField(n == 3 ? kFieldRho : kFieldU + n); f)
                    std::copy(fields[n].begin(), fields[n].end(), f->data);
        };
        std::unique_ptr<solverCommon> one = makeSolver(cs, *tb);
        load(*one);
        const VelocityExtremes whole = velocityExtremes(*one);
        ASSERT_GT(whole.uMax, 1.5);

        ThreadRanks ranks(c.ranks);
        std::vector<VelocityExtremes> found(std::size_t(c.ranks));
        std::vector<std::thread> threads;
        for (int r = 0; r < c.ranks; ++r)
            threads.emplace_back([&, r] {
                ThreadRanks::Rank me(ranks, r);
                std::unique_ptr<solverCommon> s = makeSolver(cs, *tb);
                s->ranks = &me;
                s->slab = makeRankSlab(cs, r, c.ranks);
                load(*s);
                // Far from the slab a rank holds values of no use: larger than any in the
                // whole fields and of either sign.
                const IndexRange own = s->slab.owned();
                for (int n = 0; n < kFieldWork0; ++n) {
                    Field3D* f = s->getField(n);
                    if (!f || f->empty()) continue;
                    for (std::size_t q = 0; q < f->size(); ++q) {
                        const int plane = static_cast<int>(q / s->slab.planeDoubles);
                        if (plane < own.begin - 1 || plane > own.end)
                            f->data[q] = q % 2 ? 50.0 : -0.01;
                    }
                }
                found[std::size_t(r)] = velocityExtremes(*s);
            });
        for (std::thread& t : threads) t.join();
        for (const VelocityExtremes& e : found) {
            EXPECT_EQ(e.uMax, whole.uMax);
            EXPECT_EQ(e.vMax, whole.vMax);
            EXPECT_EQ(e.wMax, whole.wMax);
            EXPECT_EQ(e.uMin, whole.uMin);
            EXPECT_EQ(e.uHigh, whole.uHigh);
            EXPECT_EQ(e.vMin, whole.vMin);
            EXPECT_EQ(e.vHigh, whole.vHigh);
            EXPECT_EQ(e.wMin, whole.wMin);
            EXPECT_EQ(e.wHigh, whole.wHigh);
            EXPECT_EQ(e.speedMax, whole.speedMax);
            EXPECT_EQ(e.speedMin, whole.speedMin);
            EXPECT_EQ(e.rhoMin, whole.rhoMin);
            EXPECT_EQ(e.strainMax, whole.strainMax);
        }
        EXPECT_EQ(whole.rhoMin == VelocityExtremes::kNoDensityLimit, c.cmode == 0);
        EXPECT_EQ(whole.strainMax > 0, c.nz > 1);
    }
}

TEST(RankSlab, SlabsThinnerThanTheHaloAreRefused) {
    const CaseParameters cs = makeCase(6, 6, 7, 1, 1, 1);
    EXPECT_EQ(rankSlabProblem(makeRankSlab(cs, 0, 3)), "");
    EXPECT_EQ(rankSlabProblem(makeRankSlab(cs, 0, 4)),
              "4 ranks are too many for 7 nodes along z: rank 0 would own 1 planes, fewer than "
              "the 2 its neighbours read; run on at most 3 ranks");
    EXPECT_EQ(rankSlabProblem(makeRankSlab(cs, 0, 40)).empty(), false);
}

// The halo reaches the farthest plane an immersed-boundary value samples: a wall node whose
// image point lies 2.5 spacings up in z reads planes k + 2 and k + 3.
TEST(RankSlab, ImagePointsSetTheHaloDepth) {
    CaseParameters cs = makeCase(8, 8, 12, 1, 1, 1);
    TestBoundary tb(cs, kBcFree, kBcFree);
    tb.paint(4, 4, 5, kBcBlack);
    classifyPainted(*tb, cs);
    BoundaryData& bd = *tb;
    const std::size_t n = bd.index(4, 4, 5);
    bd.imagePointX[n] = static_cast<float>(4 * cs.dx);
    bd.imagePointY[n] = static_cast<float>(4 * cs.dy);
    bd.imagePointZ[n] = static_cast<float>(7.5 * cs.dz);
    cs.ibm = 0;
    EXPECT_EQ(imagePointReach(cs, bd), 0);
    cs.ibm = 1;
    EXPECT_EQ(imagePointReach(cs, bd), 3);
    // A deep node's point outside the grid samples 0 and reads nothing.
    bd.imagePointZ[n] = static_cast<float>(2 * cs.nz * cs.dz);
    EXPECT_EQ(imagePointReach(cs, bd), 0);
}

// The pressure solve's passes: every rank fuses as many sweeps as every other, also where the
// slabs straddle the size from which sweeps come from memory (the neighbours exchange their
// borders after every pass, so the counts must pair up), and the ranks sharing one machine
// count together (they share its caches).
TEST(RankSlab, EveryRankFusesTheSameSweepsPerPass) {
    struct Case {
        int nz, ranks, perMachine;
        bool fused;
    };
    // 256 × 256 planes of 16 bytes a node: 64 planes are 64 MiB, the largest slab kept in
    // caches; 129 planes on 2 ranks make slabs of 64 and 65.
    const Case cases[] = {
        {129, 2, 1, true}, {128, 2, 1, false}, {128, 2, 2, true}, {256, 4, 1, false},
        {256, 4, 4, true}, {256, 4, 2, true},  {40, 2, 2, false}, {260, 2, 1, true},
    };
    for (const Case& c : cases) {
        const CaseParameters cs = makeCase(256, 256, c.nz, 1, 1, 1);
        std::vector<int> counts;
        for (int r = 0; r < c.ranks; ++r)
            counts.push_back(slabSweepsPerPass(makeRankSlab(cs, r, c.ranks), c.perMachine));
        for (int n : counts) EXPECT_EQ(n, counts[0]) << c.nz << " planes, " << c.ranks << " ranks";
        EXPECT_EQ(counts[0] > 1, c.fused) << c.nz << " planes, " << c.ranks << " ranks, "
                                          << c.perMachine << " per machine";
        EXPECT_GE(counts[0], 1);
    }
}

// A rank sets the listed nodes of its planes only, and the parts of all ranks together set what
// the whole grid does; the Magenta mean counts the owned nodes.
TEST(BoundaryPart, RanksSetTheListedNodesOfTheirPlanes) {
    const CaseParameters cs = makeCase(6, 6, 9, 1, 1, 1);
    TestBoundary tb(cs, kBcFree, kBcBlack);
    for (int k = 1; k < 8; ++k) tb.paint(3, 3, k, kBcBlack);
    classifyPainted(*tb, cs);
    Field3D whole(6, 6, 9), parts(6, 6, 9);
    whole.fill(5.0);
    parts.fill(5.0);
    applyVelocityBoundary(cs, *tb, whole, whole, whole);
    const int cuts[] = {0, 4, 9};
    for (int r = 0; r < 2; ++r) {
        BoundaryPart part;
        part.applyBegin = part.ownBegin = cuts[r];
        part.applyEnd = part.ownEnd = cuts[r + 1];
        Field3D mine(6, 6, 9);
        mine.fill(5.0);
        applyVelocityBoundary(cs, *tb, mine, mine, mine, part);
        for (int k = 0; k < 9; ++k) {
            const bool inside = k >= cuts[r] && k < cuts[r + 1];
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(mine(i, j, k), inside ? whole(i, j, k) : 5.0) << i << j << k;
                    if (inside) parts(i, j, k) = mine(i, j, k);
                }
        }
    }
    for (std::size_t n = 0; n < whole.size(); ++n) ASSERT_EQ(parts.data[n], whole.data[n]) << n;

    // Magenta nodes at k = 2 (value 1) and k = 6 (value 3): each part's mean is its own.
    TestBoundary magenta(cs, kBcFree, kBcBlack);
    magenta.paint(2, 2, 2, kBcMagenta);
    magenta.paint(2, 2, 6, kBcMagenta);
    classifyPainted(*magenta, cs);
    Field3D f(6, 6, 9);
    f(2, 2, 2) = 1.0;
    f(2, 2, 6) = 3.0;
    std::array<bool, kNumBcClasses> bits{};
    bits[kBcBlue] = true;
    ColourTable values{};
    averageOutletValue(*magenta, f, values, bits);
    EXPECT_EQ(values[kBcBlue], 2.0);
    BoundaryPart low;
    low.ownEnd = 4;
    averageOutletValue(*magenta, f, values, bits, low);
    EXPECT_EQ(values[kBcBlue], 1.0);
}

// A rank keeps of the boundary data only the cells it stores (its slab, halo and margin): the
// boundary values it sets in its applied planes, its Magenta mean and its second-order mask
// over its own planes are those the whole boundary gives, and the lists keep exactly their
// entries inside, in list order.
TEST(BoundaryPart, TheBoundaryKeptForTheStoredPlanesSetsWhatTheWholeOneSets) {
    struct Case {
        int nx, ny, nz, ranks, ibm;
    };
    for (const Case c : {Case{7, 6, 16, 3, 1}, Case{7, 6, 16, 3, 0}, Case{9, 18, 1, 3, 0}}) {
        CaseParameters cs = makeCase(c.nx, c.ny, c.nz, 1, 1, c.nz > 1 ? 1 : 0);
        cs.ibm = c.ibm;
        for (int code : {kBcBlue, kBcMagenta}) {
            cs.bcIsWall[code] = false;
            cs.bcU[code] = 0.25;
            cs.bcUSet[code] = cs.bcVSet[code] = 1.0;
        }
        const int extent = c.nz > 1 ? c.nz : c.ny;
        // A wall column along the slab axis, inflow and Magenta nodes on several planes, and
        // image points up to two planes from their node (the stencil halo).
        auto make = [&] {
            auto tb = std::make_unique<TestBoundary>(cs, kBcFree, kBcBlack);
            for (int q = 2; q < extent - 2; ++q) {
                const int j = c.nz > 1 ? 3 : q, k = c.nz > 1 ? q : 0;
                tb->paint(3, j, k, kBcBlack);
                tb->paint(1, j, k, q % 3 ? kBcBlue : kBcMagenta);
            }
            tb->classify(cs);
            BoundaryData& bd = **tb;
            std::mt19937 random(11);
            std::uniform_int_distribution<int> shift(-2, 2);
            for (int k = 0; k < c.nz; ++k)
                for (int j = 0; j < c.ny; ++j)
                    for (int i = 0; i < c.nx; ++i) {
                        const std::size_t n = bd.index(i, j, k);
                        const int dk = c.nz > 1 ? shift(random) : 0;
                        const int dj = c.nz > 1 ? shift(random) % 2 : shift(random);
                        bd.imagePointX[n] = float(cs.xCoord[std::clamp(i + 1, 0, c.nx - 1)]);
                        bd.imagePointY[n] = float(cs.yCoord[std::clamp(j + dj, 0, c.ny - 1)] + 0.3 * cs.dy);
                        bd.imagePointZ[n] = c.nz > 1 ? float(cs.zCoord[std::clamp(k + dk, 0, c.nz - 2)] + 0.4 * cs.dz) : 0.0f;
                    }
            return tb;
        };
        std::unique_ptr<TestBoundary> whole = make();
        ASSERT_GT((*whole)->inflowList.size(), 3u);
        ASSERT_GT((*whole)->averagingList.size(), 1u);
        cs.advScheme = 1;
        const std::vector<OrderMask> wholeMask = buildSecondOrderMask(cs, **whole);
        for (int r = 0; r < c.ranks; ++r) {
            const RankSlab slab = makeRankSlab(cs, r, c.ranks);
            const StoredRange kept = slabStorage(slab);
            ASSERT_LT(kept.end - kept.begin, (*whole)->cellCount());
            std::unique_ptr<TestBoundary> mine = make();
            BoundaryData& bd = **mine;
            keepCellRange(bd, kept.begin, kept.end, true);
            EXPECT_EQ(bd.imagePointZ.size(), kept.end - kept.begin);
            EXPECT_EQ(bd.cells.size(), kept.end - kept.begin);
            EXPECT_EQ(bd.cells.capacity(), kept.end - kept.begin);
            EXPECT_EQ(bd.solidMask.size(), kept.end - kept.begin);
            // The lists: the entries of the whole lists inside the kept cells, in order.
            auto inside = [&](const auto& l) {
                std::vector<std::size_t> cells;
                for (std::size_t e = 0; e < l.size(); ++e)
                    if (const std::size_t n = bd.index(l.i[e], l.j[e], l.k[e]);
                        n >= kept.begin && n < kept.end)
                        cells.push_back(n);
                return cells;
            };
            EXPECT_EQ(inside(bd.wallList), inside((*whole)->wallList));
            EXPECT_EQ(inside(bd.wallList).size(), bd.wallList.size());
            EXPECT_EQ(inside(bd.inflowList), inside((*whole)->inflowList));
            EXPECT_EQ(bd.inflowList.code.size(), bd.inflowList.size());
            EXPECT_EQ(inside(bd.averagingList), inside((*whole)->averagingList));
            ASSERT_EQ(bd.copyList.sourceK.size(), bd.copyList.size());

            BoundaryPart part;
            part.axis = slab.axis;
            part.applyBegin = slab.stored().begin;
            part.applyEnd = slab.stored().end;
            part.ownBegin = slab.owned().begin;
            part.ownEnd = slab.owned().end;
            PhaseFields a(cs), b(cs);
            unsigned seed = 3;
            for (PhaseFields* f : {&a, &b}) {
                seed = 3;
                for (Field3D* x : {&f->u, &f->v, &f->w, &f->p, &f->y}) fillPseudoRandom(*x, ++seed);
            }
            applyVelocityBoundary(cs, **whole, a.u, a.v, a.w, part);
            applyVelocityBoundary(cs, bd, b.u, b.v, b.w, part);
            applyPressureBoundary(cs, **whole, a.p, part);
            applyPressureBoundary(cs, bd, b.p, part);
            // Zero values: every listed node copies its fluid neighbour (or its image value).
            applyScalarBoundary(cs, **whole, a.y, ColourTable{}, (*whole)->inflowList, part);
            applyScalarBoundary(cs, bd, b.y, ColourTable{}, bd.inflowList, part);
            for (auto [x, y] : {std::pair{&a.u, &b.u}, {&a.v, &b.v}, {&a.w, &b.w}, {&a.p, &b.p},
                                {&a.y, &b.y}})
                for (std::size_t n = 0; n < x->size(); ++n)
                    ASSERT_EQ(x->data[n], y->data[n]) << "rank " << r << " node " << n;
            std::array<bool, kNumBcClasses> bits{};
            bits[kBcBlue] = true;
            ColourTable fromWhole{}, fromKept{};
            averageOutletValue(**whole, a.u, fromWhole, bits, part);
            averageOutletValue(bd, b.u, fromKept, bits, part);
            EXPECT_EQ(fromWhole[kBcBlue], fromKept[kBcBlue]);
            // The second-order mask of the owned nodes.
            const std::vector<OrderMask> mask = buildSecondOrderMask(cs, bd);
            ASSERT_EQ(mask.size(), wholeMask.size());
            const std::size_t ownFirst = std::size_t(slab.owned().begin) * slab.planeDoubles;
            const std::size_t ownEnd = std::size_t(slab.owned().end) * slab.planeDoubles;
            for (std::size_t n = ownFirst; n < ownEnd; ++n)
                ASSERT_EQ(mask[n], wholeMask[n]) << "rank " << r << " node " << n;
        }
        cs.advScheme = 0;
    }
}

}  // namespace
}  // namespace rv
