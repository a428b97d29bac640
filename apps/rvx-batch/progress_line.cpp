#include "progress_line.h"

#include <unistd.h>

#include "base/clock.h"

namespace rv::batch {

namespace {
constexpr std::int64_t kTerminalIntervalUs = 100000;
constexpr std::int64_t kPlainIntervalUs = 5000000;
}  // namespace

ProgressLine::ProgressLine(std::FILE* out, bool quiet)
    : out_(out), quiet_(quiet), terminal_(isatty(fileno(out)) == 1) {
    startUs_ = lastFrameUs_ = lastPrintUs_ = nowUs();
}

void ProgressLine::update(const AppContext& ctx, int firstStep) {
    const std::int64_t now = nowUs();
    elapsedUs_ += static_cast<double>(now - lastFrameUs_);
    lastFrameUs_ = now;
    ++steps_;
    if (quiet_) return;
    const CaseParameters& cs = ctx.caseParams;
    const bool last = ctx.currentStep >= cs.latts;
    const std::int64_t interval = terminal_ ? kTerminalIntervalUs : kPlainIntervalUs;
    if (!last && now - lastPrintUs_ < interval) return;
    lastPrintUs_ = now;
    const int total = cs.latts - firstStep + 1;
    const int done = ctx.currentStep - firstStep + 1;
    const double percent = total > 0 ? 100.0 * done / total : 100.0;
    const double msPerStep = averageMs();
    const double remainingS = msPerStep * (cs.latts - ctx.currentStep) / 1000.0;
    const int rem = static_cast<int>(remainingS + 0.5);
    std::fprintf(out_,
                 "%sstep %d/%d %5.1f%%  t %.4e s  dt %.3e s  CFL %.3f  it %d  res %.2e  "
                 "%.2f ms/step  left %d:%02d:%02d%s",
                 terminal_ ? "\r" : "", ctx.currentStep, cs.latts, percent, ctx.simTime,
                 cs.deltat, ctx.maxCfl, cs.lastIterations, cs.lastResidual, msPerStep,
                 rem / 3600, rem / 60 % 60, rem % 60, terminal_ ? "\033[K" : "\n");
    std::fflush(out_);
    lineOpen_ = terminal_;
}

void ProgressLine::finish() {
    if (lineOpen_) std::fputc('\n', out_);
    lineOpen_ = false;
}

}  // namespace rv::batch
