// The team size follows the cost per unit of work: a step's seconds divided by its SOR sweeps
// plus kExplicitSweeps for the explicit phases (about what they cost in sweeps). A probe runs
// a neighbouring size for kProbeSteps steps and is judged on all but its first step (whose
// blocks have just moved between cores). A probe that wins by kWinMargin is kept and the next
// one in the same direction follows soon; a probe that loses doubles the wait before the next
// try in its direction, up to kMaxBackoff steps.
#include "solver/team_size.h"

#include <algorithm>

namespace rv {

namespace {

constexpr double kExplicitSweeps = 8.0;
constexpr int kProbeSteps = 3;
constexpr double kWinMargin = 0.9;
constexpr double kSmoothing = 0.25;
constexpr double kRiseTrigger = 1.5;
constexpr std::int64_t kFirstProbe = 8;
constexpr std::int64_t kMinBackoff = 16;
constexpr std::int64_t kMaxBackoff = 1024;
constexpr std::int64_t kAfterWin = 2;

}  // namespace

TeamSizer::TeamSizer(int blocks, int maxThreads) {
    blocks = std::max(blocks, 1);
    maxThreads = std::clamp(maxThreads, 1, blocks);
    for (int n = maxThreads; n >= 1; --n)
        if (blocks % n == 0) sizes_.push_back(n);
    cost_.assign(sizes_.size(), 0.0);
    best_.assign(sizes_.size(), 0.0);
    stepsUntilProbe_ = kFirstProbe;
    backoff_[0] = backoff_[1] = kMinBackoff;
}

void TeamSizer::startProbe(int direction) {
    const int last = static_cast<int>(sizes_.size()) - 1;
    // direction 0: a smaller team (next index), 1: a larger one.
    if (direction == 0 && current_ == last) direction = 1;
    if (direction == 1 && current_ == 0) direction = 0;
    if (direction == 0 && current_ == last) return;  // a single size: nothing to try
    probeOffset_ = direction == 0 ? 1 : -1;
    probeSteps_ = 0;
    probeCost_ = 0;
    nextDirection_ = direction;
}

void TeamSizer::record(double seconds, int sweeps) {
    if (sizes_.size() < 2) return;
    const double unit = seconds / (std::max(sweeps, 0) + kExplicitSweeps);

    if (probeOffset_ != 0) {
        if (++probeSteps_ > 1) probeCost_ += unit;
        if (probeSteps_ < kProbeSteps) return;
        const int tried = current_ + probeOffset_;
        const int direction = nextDirection_;
        const double cost = probeCost_ / (kProbeSteps - 1);
        cost_[tried] = cost;
        best_[tried] = best_[tried] > 0 ? std::min(best_[tried], cost) : cost;
        probeOffset_ = 0;
        if (cost < kWinMargin * cost_[current_]) {
            current_ = tried;
            backoff_[direction] = kMinBackoff;
            stepsUntilProbe_ = kAfterWin;  // perhaps one more step in the same direction pays
        } else {
            backoff_[direction] = std::min(2 * backoff_[direction], kMaxBackoff);
            // Try the other way next, if there is one.
            const bool otherExists = direction == 0 ? current_ > 0
                                                    : current_ < int(sizes_.size()) - 1;
            nextDirection_ = otherExists ? 1 - direction : direction;
            stepsUntilProbe_ = backoff_[nextDirection_];
        }
        return;
    }

    double& c = cost_[current_];
    c = c > 0 ? (1 - kSmoothing) * c + kSmoothing * unit : unit;
    double& best = best_[current_];
    best = best > 0 ? std::min(best, c) : c;
    if (c > kRiseTrigger * best) {
        // The machine has changed: look around again soon.
        best = c;
        backoff_[0] = backoff_[1] = kMinBackoff;
        stepsUntilProbe_ = std::min<std::int64_t>(stepsUntilProbe_, kAfterWin);
    }
    if (--stepsUntilProbe_ <= 0) startProbe(nextDirection_);
}

}  // namespace rv
