// Figures and log charts in a build without the interactive half: none are drawn.
#include <algorithm>
#include <cstdio>

#include "batch_figures.h"
#include "batch_plot.h"

namespace rv::batch {

// The header only declares Renderer, and the unique_ptr member needs a complete type where it is
// destroyed. This empty definition provides it, and renderer_ stays null.
struct FigureFrontEnd::Renderer {};

FigureFrontEnd::FigureFrontEnd(RunFrontEnd& inner, BatchCase& bc, bool figures, bool quiet)
    : inner_(inner), bc_(bc), quiet_(quiet) {
    // Figures that were switched off leave reason_ empty, so unavailableReason() tells that case
    // from a build that cannot draw.
    if (!figures) return;
    reason_ = "this build has no drawing kit";
    if (!quiet_)
        std::fprintf(stderr, "rvx-batch: figure images (figs/%%08d.jpg) are skipped: %s\n",
                     reason_.c_str());
}

// Defaulted here rather than in the header, because Renderer is complete only at this point.
FigureFrontEnd::~FigureFrontEnd() = default;

void FigureFrontEnd::reportFailedWrite(const std::string& path) { (void)path; }

void FigureFrontEnd::collect(AppContext* ctx) { (void)ctx; }

void FigureFrontEnd::finish() {}

bool FigureFrontEnd::canSaveFigures() const { return false; }

void FigureFrontEnd::draw(AppContext& ctx, int mode) { inner_.draw(ctx, mode); }

void FigureFrontEnd::clear() { inner_.clear(); }

bool FigureFrontEnd::saveFigure(const std::string& path, int quality) {
    (void)path, (void)quality;
    // Agrees with canSaveFigures(): no image was taken on.
    return false;
}

void FigureFrontEnd::outputsWritten(const AppContext& ctx, const OutputReport& report) {
    inner_.outputsWritten(ctx, report);
}
bool plotLogs(std::vector<std::string>& written, std::string& message) {
    (void)written;
    message = "this build has no drawing kit, so it cannot draw charts";
    return false;
}

}  // namespace rv::batch
