// Figure images of a batch run: the run frame of the scene drawn off-screen at the simulation
// window size and saved as figs/%08d.jpg by the run loop's figure hook, the same drawing the
// desktop program shows. FigureFrontEnd wraps the batch's front end and adds the drawing; when no
// off-screen renderer can be made it says so once and the run goes on without figures. The
// drawing and the JPEG coding run on a thread of their own from a copy of the frame's state, so
// the solver goes on meanwhile; a figure is finished before the next one is taken and before
// the run ends (finish).
// Depends on the run loop; its implementation on the scene and the off-screen kit (a build
// without the interactive half links batch_figures_off.cpp instead, which writes no figures).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "batch_case.h"

namespace rv::batch {

class FigureFrontEnd : public RunFrontEnd {
public:
    // With figures off (or no renderer) every call goes to `inner` and no figure is written.
    FigureFrontEnd(RunFrontEnd& inner, BatchCase& bc, bool figures, bool quiet);
    ~FigureFrontEnd() override;

    int readInput(AppContext& ctx) override { return inner_.readInput(ctx); }
    // Draws the run frame when its image will be saved (and keeps the particles moving
    // otherwise).
    void draw(AppContext& ctx, int mode) override;
    void sidePanel(AppContext& ctx) override { inner_.sidePanel(ctx); }
    void present(AppContext& ctx) override { inner_.present(ctx); }
    void clear() override;
    void wait(int ms) override { inner_.wait(ms); }
    bool pumpMessages() override { return inner_.pumpMessages(); }
    bool canSaveFigures() const override;
    bool saveFigure(const std::string& path, int quality) override;
    void stepDone(AppContext& ctx) override { inner_.stepDone(ctx); }
    void outputsWritten(const AppContext& ctx, const OutputReport& report) override;

    // Why figures are not written ("" when they are, or were switched off).
    const std::string& unavailableReason() const { return reason_; }
    // Waits for the figure being drawn, reports what could not be written and stops drawing.
    void finish();

private:
    // Takes what the drawing thread has finished: failed writes are reported, the camera a 3D
    // frame left goes back into ctx (when given), and a renderer that could not be made is
    // reported once and dropped.
    void collect(AppContext* ctx);
    // Says once that a figure could not be written ("" for none).
    void reportFailedWrite(const std::string& path);

    RunFrontEnd& inner_;
    BatchCase& bc_;
    bool quiet_;
    std::string reason_;
    bool failureShown_ = false;
    struct Renderer;
    std::unique_ptr<Renderer> renderer_;
};

// Whether "--no-figures" is among the arguments; removes it from them.
inline bool takeNoFiguresOption(std::vector<std::string>& args) {
    const auto end = std::remove(args.begin(), args.end(), std::string("--no-figures"));
    const bool found = end != args.end();
    args.erase(end, args.end());
    return found;
}

}  // namespace rv::batch
