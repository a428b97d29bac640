// The slabs of MPI ranks as data: the split along z (y in 2D), the stored range with its halo,
// the thread blocks that tile exactly the owned slab, the refusal of slabs thinner than the
// halo, the halo depth the image points ask for, boundary lists applied to part of the grid,
// and the velocity extremes reduced over the slabs of ranks played by threads.
#include "solver/rank_slab.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "phase_fixture.h"
#include "solver/boundary_conditions.h"
#include "solver/solver.h"
#include "solver/time_step.h"
#include "solver_test_case.h"

namespace rv {
namespace {

using testing::classifyPainted;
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

}  // namespace
}  // namespace rv
