// The thread team's waits and its size: the barrier and the sweep counters keep their promises
// with more threads than cores, and the team sizer settles on the cheapest team of a cost model
// while costing a quiet machine almost nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "solver/team_size.h"
#include "solver/team_sync.h"
#include "solver_test_case.h"
#include "support/busy_machine.h"

namespace rv {
namespace {

using testing::OnOneCore;

void runThreads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
    for (std::thread& t : threads) t.join();
}

TEST(TeamBarrier, NobodyPassesBeforeEveryoneArrivedEvenOnOneCore) {
    const OnOneCore pinned;
    constexpr int kThreads = 6, kRounds = 400;
    TeamBarrier barrier;
    std::atomic<int> arrivals{0};
    std::atomic<int> violations{0};
    const auto start = std::chrono::steady_clock::now();
    runThreads(kThreads, [&](int) {
        for (int r = 1; r <= kRounds; ++r) {
            arrivals.fetch_add(1);
            barrier.arriveAndWait(kThreads);
            // Everyone of this round has arrived, and nobody of the next one can have.
            const int seen = arrivals.load();
            if (seen < r * kThreads || seen > (r + 1) * kThreads) violations.fetch_add(1);
            barrier.arriveAndWait(kThreads);
        }
    });
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(arrivals.load(), kThreads * kRounds);
    // Sleeping waiters hand the core over: far from a time slice per wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Six blocks in a row of a 2D grid, one thread each: a block starts sweep n only when both
// neighbours have finished n sweeps, and no neighbour is ever more than one sweep ahead.
TEST(BlockProgress, NeighboursStayWithinOneSweep) {
    CaseParameters cs = testing::makeCase(40, 62, 1, 1, 1, 0, 1);
    storeThreadBlocks(cs, ThreadSplit{6, 1, 6, 1, 6, {}});
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    BlockProgress progress(blocks);
    for (int b = 0; b < 6; ++b) {
        std::vector<int> expected;
        if (b > 0) expected.push_back(b - 1);
        if (b < 5) expected.push_back(b + 1);
        EXPECT_EQ(progress.neighbours(b), expected) << b;
    }
    const OnOneCore pinned;
    std::atomic<int> violations{0};
    constexpr std::uint32_t kSweeps = 300;
    runThreads(6, [&](int b) {
        for (std::uint32_t s = 0; s < kSweeps; ++s) {
            progress.waitForNeighbours(b, s);
            for (int n : progress.neighbours(b)) {
                const std::uint32_t done = progress.finished(n);
                if (done < s || done > s + 1) violations.fetch_add(1);
            }
            progress.finishSweep(b);
        }
    });
    EXPECT_EQ(violations.load(), 0);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(progress.finished(b), kSweeps);
}

// Blocks that only touch at an edge or a corner read nothing of each other; surplus empty
// blocks are nobody's neighbours.
TEST(BlockProgress, OnlyFaceNeighboursCount) {
    CaseParameters cs = testing::makeCase(20, 20, 20, 1, 1, 1, 1);
    storeThreadBlocks(cs, ThreadSplit{8, 2, 2, 2, 8, {}});
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    const BlockProgress progress(blocks);
    for (int b = 0; b < 8; ++b) EXPECT_EQ(progress.neighbours(b).size(), 3u) << b;
    std::vector<ThreadBlock> withEmpty = blocks;
    withEmpty[7].x = {20, 20};
    const BlockProgress partial(withEmpty);
    EXPECT_TRUE(partial.neighbours(7).empty());
    EXPECT_EQ(partial.neighbours(6).size(), 2u);
}

TEST(TeamSizer, TriesOnlySizesThatShareTheBlocksEvenly) {
    EXPECT_EQ(TeamSizer(15, 15).sizes(), (std::vector<int>{15, 5, 3, 1}));
    EXPECT_EQ(TeamSizer(8, 8).sizes(), (std::vector<int>{8, 4, 2, 1}));
    EXPECT_EQ(TeamSizer(12, 6).sizes(), (std::vector<int>{6, 4, 3, 2, 1}));
    EXPECT_EQ(TeamSizer(1, 1).sizes(), (std::vector<int>{1}));
    EXPECT_EQ(TeamSizer(1, 1).teamSize(), 1);
}

// Feeds the sizer the step times of a cost model (seconds per unit of work for a team size)
// and returns the team sizes it chose, step by step.
std::vector<int> drive(TeamSizer& sizer, int steps, const std::function<double(int)>& cost) {
    std::vector<int> chosen;
    for (int s = 0; s < steps; ++s) {
        const int n = sizer.teamSize();
        chosen.push_back(n);
        const int sweeps = 100 + s % 7;  // converged sweep counts vary a little
        sizer.record(cost(n) * (sweeps + 8), sweeps);
    }
    return chosen;
}

int stepsNotAt(const std::vector<int>& chosen, int size, std::size_t from = 0) {
    int count = 0;
    for (std::size_t s = from; s < chosen.size(); ++s) count += chosen[s] != size;
    return count;
}

TEST(TeamSizer, StaysWithTheWholeTeamOnAQuietMachine) {
    TeamSizer sizer(15, 15);
    // Perfect scaling with a little noise: the whole team is always cheapest.
    const std::vector<int> chosen =
        drive(sizer, 3000, [n = 0](int team) mutable { return (1.0 + 0.02 * (++n % 5)) / team; });
    EXPECT_EQ(sizer.teamSize(), 15);
    // Tries of smaller teams become rare: under 1 % of the steps after the first hundred.
    EXPECT_LT(stepsNotAt(chosen, 15, 100), 30);
}

TEST(TeamSizer, FindsTheCheapestTeamUnderLoadAndComesBack) {
    TeamSizer sizer(15, 15);
    // Five free cores: larger teams wait for descheduled members.
    auto loaded = [](int team) { return team <= 5 ? 1.0 / team : 1.0 / 5 * (1 + (team - 5)); };
    std::vector<int> chosen = drive(sizer, 200, loaded);
    EXPECT_EQ(sizer.teamSize(), 5);
    EXPECT_LT(stepsNotAt(chosen, 5, 100), 10);
    // The load goes away: the whole team is cheapest again and is found again.
    chosen = drive(sizer, 3000, [](int team) { return 1.0 / team; });
    EXPECT_EQ(sizer.teamSize(), 15);
    EXPECT_LT(stepsNotAt(chosen, 15, 1500), 20);
}

}  // namespace
}  // namespace rv
