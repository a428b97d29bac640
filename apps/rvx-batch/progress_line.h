// Progress of a batch run on stderr: one line rewritten in place on a terminal (at most ten
// times a second), a plain line every few seconds otherwise. Depends on AppContext.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/app_context.h"

namespace rv::batch {

class ProgressLine {
public:
    ProgressLine(std::FILE* out, bool quiet);
    // After each solver step.
    void update(const AppContext& ctx, int firstStep);
    // Ends an updating line so that later messages start on a line of their own.
    void finish();
    // Average wall time of a frame (step and outputs) so far, in milliseconds.
    double averageMs() const { return steps_ > 0 ? elapsedUs_ / 1000.0 / steps_ : 0.0; }

private:
    std::FILE* out_;
    bool quiet_;
    bool terminal_;
    bool lineOpen_ = false;
    std::int64_t startUs_ = 0;
    std::int64_t lastFrameUs_ = 0;
    std::int64_t lastPrintUs_ = 0;
    double elapsedUs_ = 0;
    long long steps_ = 0;
};

}  // namespace rv::batch
