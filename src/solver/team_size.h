// How many threads the next step runs its blocks on. The blocks stay those of the case; a team
// smaller than the block count gives each member several blocks. On a quiet machine that is
// the case's thread count; when other work shares the cores, a member that the system has
// descheduled holds up the whole pressure solve, and a smaller team that fits the free cores is
// faster. So the step measures its cost per unit of work, now and then tries the next smaller
// or larger team for a few steps, and keeps whichever is cheaper. Tries that lose are repeated
// ever more rarely (a quiet machine pays almost nothing for them); a cost that rises well above
// the best seen at the current size starts trying again at once.
// Depends on nothing but the standard library.
#pragma once

#include <cstdint>
#include <vector>

namespace rv {

class TeamSizer {
public:
    // Blocks of the case, and the most threads a step may use (the case's thread count).
    TeamSizer(int blocks, int maxThreads);

    // The team size for the next step.
    int teamSize() const { return sizes_[current_ + probeOffset_]; }
    // A step ran on teamSize() members in `seconds` and did `sweeps` SOR sweeps.
    void record(double seconds, int sweeps);

    // The sizes tried, largest first: those that give every member the same number of blocks
    // (15 blocks: 15, 5, 3, 1).
    const std::vector<int>& sizes() const { return sizes_; }

private:
    void startProbe(int direction);

    std::vector<int> sizes_;
    std::vector<double> cost_;  // smoothed seconds per unit of work at each size; 0 = not known
    std::vector<double> best_;  // lowest smoothed cost seen at each size
    int current_ = 0;           // index into sizes_
    int probeOffset_ = 0;       // −1 or +1 while a probe runs
    int probeSteps_ = 0;        // steps measured in the running probe
    double probeCost_ = 0;
    std::int64_t stepsUntilProbe_ = 0;
    std::int64_t backoff_[2] = {0, 0};  // per direction (0 smaller, 1 larger): steps between tries
    int nextDirection_ = 0;
};

}  // namespace rv
