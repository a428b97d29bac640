// Progress of a batch run on stderr: on a terminal one line rewritten in place (at most ten
// times a second) and cut to the terminal's width, dropping fields from the right rather than
// wrapping; otherwise a plain line every few seconds. The run log gets the plain lines.
// Depends on AppContext and the run log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_context.h"

namespace rv::batch {

class RunLog;

// The fields joined by two blanks, as many from the left as fit in `width` columns (the first
// always, cut to the width when it alone is too wide).
std::string fitFields(const std::vector<std::string>& fields, int width);

// Columns of the terminal behind the stream (TIOCGWINSZ), or 0 when it is not a terminal or
// does not say.
int terminalColumns(std::FILE* stream);

class ProgressLine {
public:
    ProgressLine(std::FILE* out, bool quiet, RunLog* log = nullptr);
    // After each solver step.
    void update(const AppContext& ctx, int firstStep);
    // Ends an updating line so that later messages start on a line of their own.
    void finish();
    // Average wall time of a frame (step and outputs) so far, in milliseconds.
    double averageMs() const { return steps_ > 0 ? elapsedUs_ / 1000.0 / steps_ : 0.0; }

private:
    std::vector<std::string> fields(const AppContext& ctx, int firstStep) const;

    std::FILE* out_;
    bool quiet_;
    bool terminal_;
    RunLog* log_;
    bool lineOpen_ = false;
    std::int64_t lastFrameUs_ = 0;
    std::int64_t lastPrintUs_ = 0;
    std::int64_t lastPlainUs_ = 0;
    double elapsedUs_ = 0;
    long long steps_ = 0;
};

}  // namespace rv::batch
