// The team size follows the cost per unit of work: a step's seconds divided by its SOR sweeps
// plus kExplicitSweeps for the explicit phases (about what they cost in sweeps). Costs are
// compared as medians of a few steps, so that one step slowed by something else does not decide:
// the current size's last kHistory steps against a probe of kProbeSteps steps at the
// neighbouring size, judged on all but its first step (whose blocks have just moved between
// cores). A smaller team must win clearly (by 25 %, kSmallerMargin): the whole team is the
// natural size and the one a quiet machine wants. A larger team is taken back as soon as it costs
// at most 10 % more (kLargerMargin).
//
// A probe that loses doubles the wait before the next try in its direction, up to kMaxBackoff
// steps for smaller teams (what a quiet machine pays) and kMaxBackoffLarger for larger ones (how
// soon a team comes back once the load is gone).
#include "solver/team_size.h"

#include <algorithm>

namespace rv {

namespace {

constexpr double kExplicitSweeps = 8.0;
constexpr double kSmallerMargin = 0.75;
constexpr double kLargerMargin = 1.1;
constexpr double kRiseTrigger = 1.5;
constexpr std::int64_t kFirstProbe = 8;
constexpr std::int64_t kMinBackoff = 16;
constexpr std::int64_t kMaxBackoff = 1024;
constexpr std::int64_t kMaxBackoffLarger = 64;

// Median of three or more values, taken from a copy.
template <std::size_t N>
double median(std::array<double, N> v, int count) {
    std::sort(v.begin(), v.begin() + count);
    return v[count / 2];
}

}  // namespace

TeamSizer::TeamSizer(int blocks, int maxThreads) {
    blocks = std::max(blocks, 1);
    maxThreads = std::clamp(maxThreads, 1, blocks);
    for (int n = maxThreads; n >= 1; --n)
        if (blocks % n == 0) sizes_.push_back(n);
    best_.assign(sizes_.size(), 0.0);
    stepsUntilProbe_ = kFirstProbe;
    backoff_[0] = backoff_[1] = kMinBackoff;
}

bool TeamSizer::canGo(int direction) const {
    return direction == 0 ? current_ + 1 < static_cast<int>(sizes_.size()) : current_ > 0;
}

void TeamSizer::startProbe(int direction) {
    if (!canGo(direction)) direction = 1 - direction;
    if (!canGo(direction)) return;  // a single size: nothing to try
    probeOffset_ = direction == 0 ? 1 : -1;
    probeStep_ = 0;
    nextDirection_ = direction;
}

void TeamSizer::record(double seconds, int sweeps) {
    if (sizes_.size() < 2) return;
    const double unit = seconds / (std::max(sweeps, 0) + kExplicitSweeps);

    if (probeOffset_ != 0) {
        if (++probeStep_ > 1) probeCosts_[probeStep_ - 2] = unit;
        if (probeStep_ < kProbeSteps) return;
        const int tried = current_ + probeOffset_;
        const int direction = nextDirection_;
        const double cost = median(probeCosts_, kProbeSteps - 1);
        const double margin = direction == 0 ? kSmallerMargin : kLargerMargin;
        probeOffset_ = 0;
        probeStep_ = 0;
        if (cost < margin * median(history_, kHistory)) {
            current_ = tried;
            historyCount_ = 0;
            best_[current_] = cost;
            backoff_[direction] = kMinBackoff;
            stepsUntilProbe_ = kHistory;  // perhaps one more step in the same direction pays
        } else {
            const std::int64_t cap = direction == 0 ? kMaxBackoff : kMaxBackoffLarger;
            backoff_[direction] = std::min(2 * backoff_[direction], cap);
            nextDirection_ = canGo(1 - direction) ? 1 - direction : direction;
            stepsUntilProbe_ = backoff_[nextDirection_];
        }
        return;
    }

    history_[historyNext_] = unit;  // the oldest gives way
    historyNext_ = (historyNext_ + 1) % kHistory;
    historyCount_ = std::min(historyCount_ + 1, kHistory);
    if (historyCount_ < kHistory) return;
    const double now = median(history_, kHistory);
    double& best = best_[current_];
    best = best > 0 ? std::min(best, now) : now;
    if (now > kRiseTrigger * best) {
        // The machine has changed: look around again soon.
        best = now;
        backoff_[0] = backoff_[1] = kMinBackoff;
        stepsUntilProbe_ = std::min<std::int64_t>(stepsUntilProbe_, 1);
    }
    if (--stepsUntilProbe_ <= 0) startProbe(nextDirection_);
}

}  // namespace rv
