// How many threads the next step runs its blocks on. The blocks stay those of the case; a team
// smaller than the block count gives each member several blocks. On a quiet machine that is
// the case's thread count; when other work shares the cores, a member that the system has
// descheduled holds up the whole pressure solve, and a smaller team that fits the free cores is
// faster. So the step measures its cost per unit of work, now and then tries the next smaller
// or larger team for a few steps, and keeps whichever is cheaper (a smaller one only when it is
// clearly cheaper). Tries of smaller teams that lose are repeated ever more rarely (a quiet
// machine pays almost nothing for them), tries of larger ones stay frequent (the team comes back
// soon after the load is gone); a cost that rises well above the best seen at the current size
// starts trying again at once.
// Depends on nothing but the standard library.
#pragma once

#include <array>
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
    static constexpr int kHistory = 3;
    static constexpr int kProbeSteps = 4;  // the first is not judged

    bool canGo(int direction) const;  // 0: a smaller team, 1: a larger one
    void startProbe(int direction);

    std::vector<int> sizes_;
    std::vector<double> best_;     // lowest median cost seen at each size; 0 = not known
    // Costs of the last steps at the current size (a ring), and of the running probe: fixed
    // arrays, since a step allocates nothing.
    std::array<double, kHistory> history_{};
    int historyCount_ = 0, historyNext_ = 0;
    std::array<double, kProbeSteps - 1> probeCosts_{};
    int current_ = 0;      // index into sizes_
    int probeOffset_ = 0;  // +1 (smaller) or −1 (larger) while a probe runs
    int probeStep_ = 0;    // steps run in the running probe
    std::int64_t stepsUntilProbe_ = 0;
    std::int64_t backoff_[2] = {0, 0};  // per direction: steps between tries
    int nextDirection_ = 0;
};

}  // namespace rv
