/*
 * Each update adds the time since the previous one to a running total, then decides separately
 * whether a plain line and a terminal line are due. Both are cut from one list of fields, the
 * plain one at a width too large to drop a field. Quiet silences the stream but not the log. The
 * terminal line carries no newline, so finish has to run before other text goes to the same
 * stream.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/clock.h"
#include "messages.h"

namespace rv::batch {

namespace {
constexpr std::int64_t kTerminalIntervalUs = 100000;
constexpr std::int64_t kPlainIntervalUs = 5000000;
// Used when a terminal does not report its width.
constexpr int kDefaultColumns = 80;

// A result longer than 127 characters is cut, not written past the buffer.
std::string format(const char* fmt, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}
}  // namespace

std::string fitFields(const std::vector<std::string>& fields, int width) {
    std::string line;
    for (const std::string& field : fields) {
        // The 2 is the separator: fields of 10 and 6 characters need 18 columns, so a width of 17
        // keeps the first alone. The loop stops there even if a later, shorter field would fit.
        const std::size_t needed = line.empty() ? field.size() : line.size() + 2 + field.size();
        if (static_cast<int>(needed) > width) {
            // A negative width becomes 0, as substr would read it as a huge length.
            if (line.empty()) line = field.substr(0, width > 0 ? width : 0);
            break;
        }
        if (!line.empty()) line += "  ";
        line += field;
    }
    return line;
}

int terminalColumns(std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd < 0 || isatty(fd) != 1) return 0;
    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

ProgressLine::ProgressLine(std::FILE* out, bool quiet, RunLog* log)
    : out_(out), quiet_(quiet), terminal_(isatty(fileno(out)) == 1), log_(log) {
    // With all clocks started here, the first average includes the time from construction to the
    // first update.
    lastFrameUs_ = lastPrintUs_ = lastPlainUs_ = nowUs();
}

std::vector<std::string> ProgressLine::fields(const AppContext& ctx, int firstStep) const {
    const CaseParameters& cs = ctx.caseParams;
    // Both ends count: from step 101 to 200, step 150 is 50 of 100.
    const int total = cs.latts - firstStep + 1;
    const int done = ctx.currentStep - firstStep + 1;
    const double percent = total > 0 ? 100.0 * done / total : 100.0;
    const double msPerStep = averageMs();
    // The 0.5 rounds to whole seconds; 3725 of them show as 1:02:05.
    const int left = static_cast<int>(msPerStep * (cs.latts - ctx.currentStep) / 1000.0 + 0.5);
    // Most important first: a narrow terminal keeps the fields on the left.
    return {format("step %d/%d", ctx.currentStep, cs.latts),
            format("%5.1f%%", percent),
            format("left %d:%02d:%02d", left / 3600, left / 60 % 60, left % 60),
            format("t %.4e s", ctx.simTime),
            format("dt %.3e s", cs.deltat),
            format("CFL %.3f", ctx.maxCfl),
            format("it %d", cs.lastIterations),
            format("res %.2e", cs.lastResidual),
            format("%.2f ms/step", msPerStep)};
}

void ProgressLine::update(const AppContext& ctx, int firstStep) {
    const std::int64_t now = nowUs();
    // Summed before the early return, so steps that print nothing still count in the average.
    elapsedUs_ += static_cast<double>(now - lastFrameUs_);
    lastFrameUs_ = now;
    ++steps_;
    const bool last = ctx.currentStep >= ctx.caseParams.latts;
    // The last step is due whatever the interval, so the final state is reported.
    const bool plainDue = last || now - lastPlainUs_ >= kPlainIntervalUs;
    const bool terminalDue = terminal_ && !quiet_ && (last || now - lastPrintUs_ >= kTerminalIntervalUs);
    if (!plainDue && !terminalDue) return;
    const std::vector<std::string> parts = fields(ctx, firstStep);
    if (plainDue) {
        lastPlainUs_ = now;
        const std::string line = fitFields(parts, 1 << 20) + "\n";
        if (log_) log_->write(line);
        if (!terminal_ && !quiet_) std::fputs(line.c_str(), out_);
    }
    if (terminalDue) {
        lastPrintUs_ = now;
        // One column is left free: a line that fills the last column wraps on some terminals.
        const int columns = terminalColumns(out_);
        const int width = (columns > 0 ? columns : kDefaultColumns) - 1;
        // The carriage return goes back to column one, and the escape erases what a longer
        // previous line left behind.
        std::fprintf(out_, "\r%s\033[K", fitFields(parts, width).c_str());
        lineOpen_ = true;
    }
    std::fflush(out_);
}

void ProgressLine::finish() {
    if (lineOpen_) std::fputc('\n', out_);
    lineOpen_ = false;
}

}  // namespace rv::batch
