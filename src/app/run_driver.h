// The run: choosing the start step (restart from sts, or the dump search of the analysis mode),
// then one frame per step: input, time-step control, drawing, side panel, snapshot, the
// fraction sum into the output buffer, the outputs due, presentation, the solver step and the
// simulated time. Input, drawing and presentation come through RunFrontEnd, so the desktop
// program and the batch runner (stubs: no key, no button, no presentation) run the same loop.
// Depends on AppContext, the boundary data, the solver and results output; never on a display.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "boundary/boundary_data.h"
#include "output/dump.h"
#include "output/field_views.h"
#include "solver/solver.h"

namespace rv {

// Drawing modes of RunFrontEnd::draw.
inline constexpr int kDrawBoundaryPreview = -1;
inline constexpr int kDrawDomainPreview = 0;
inline constexpr int kDrawRun = 1;

// What the run loop needs of the screen and the keyboard. The defaults are the batch's stubs:
// no input, nothing drawn or presented, the window never closes, no figures.
class RunFrontEnd : public FigureSink {
public:
    // Reads keyboard and mouse into the context's flags; -1 when the run is to end.
    virtual int readInput(AppContext& ctx) { (void)ctx; return 0; }
    // Draws the scene (the time-step control has already run this frame).
    virtual void draw(AppContext& ctx, int mode) { (void)ctx; (void)mode; }
    virtual void sidePanel(AppContext& ctx) { (void)ctx; }
    virtual void present(AppContext& ctx) { (void)ctx; }
    virtual void clear() {}
    virtual void wait(int ms) { (void)ms; }
    // Lets the window system run; false when the window was closed.
    virtual bool pumpMessages() { return true; }
    // Whether saveFigure can write an image of the view.
    virtual bool canSaveFigures() const { return false; }
    bool saveFigure(const std::string& path, int quality) override {
        (void)path; (void)quality;
        return false;
    }
    // After a solver step (progress reports; a front end without a status line keeps
    // avgStepMs here); and after the outputs of a step.
    virtual void stepDone(AppContext& ctx) { (void)ctx; }
    virtual void outputsWritten(const AppContext& ctx, const OutputReport& report) {
        (void)ctx; (void)report;
    }
};

enum class RunEnd {
    LastStepDone,    // step latts was computed
    InputEnded,      // readInput returned -1 (termination confirmed)
    DumpLoadFailed,  // the restart or analysis dump could not be loaded
    WindowClosed,    // the caller ends the process with code 0, saving nothing
    NonFinite,       // a field became NaN or infinite (only with stopOnNonFinite)
    Interrupted,     // a stop was requested; the step was finished and its state dumped
    Diverged,        // the run became unsound by the rule of DivergenceWatch (only with
                     // stopOnDivergence)
};

struct RunOptions {
    // Stops at the first step whose u holds a value that is not finite, and before writing a
    // dump (and every kFiniteCheckInterval steps) when u, v, w or p does, so the last good dump
    // stays the newest.
    bool stopOnNonFinite = false;
    // Checked after every solver step: when it holds a non-zero value the run writes a dump of
    // the step just computed and ends with RunEnd::Interrupted (a signal handler sets it).
    const std::atomic<int>* stopRequest = nullptr;
    // Stops as soon as the run is unsound by the rule of DivergenceWatch: a state that fails
    // is neither dumped nor stepped from, a step that cannot be sound is not computed.
    bool stopOnDivergence = false;
    // Whether this process writes the outputs (dumps, logs, figures): of the ranks of a run,
    // only rank 0 does; the others compute the same frames and write nothing.
    bool writeFiles = true;
};
inline constexpr int kFiniteCheckInterval = 50;

struct RunResult {
    RunEnd end = RunEnd::LastStepDone;
    int step = 0;  // the step the run ended at
    // Interrupted: whether the dump of `step` was written, or which file failed and why.
    bool dumpWritten = false;
    WriteFailure dumpFailure{};
    // NonFinite and Diverged: what was found, and what the user can change.
    std::string reason, remedy;
    // The newest dump of the run's sound states: the last dump this run wrote, or the dump it
    // restarted from once its state passed the checks; -1 when there is none.
    int lastSoundDump = -1;
};

// The solver for the case's mode: incompSolver for cmode 0, incompSolverThermo for cmode 1.
std::unique_ptr<solverCommon> constructSolver(CaseParameters& cs, const BoundaryData& bd);

// Final classification: classifyCells2D with one node in z, classifyCells3D otherwise.
void classifyCells(BoundaryData& bd, const CaseParameters& cs, const VizSettings& viz,
                   BuildProgress& progress = noBuildProgress());

// Time-step control of one frame: velocity extremes, adaptive deltat from step 10 on (unless
// fixed), and the CFL number of the status line.
void controlTimeStep(AppContext& ctx, solverCommon& solver);

// The presentation rule: presented when held, or when a step takes longer than 33 ms, or at
// every n-th step with n = trunc(33 / avgStepMs); never while avgStepMs is still 0.
bool presentationDue(const AppContext& ctx);

// Dump search of the analysis mode from `current` in `direction` (+1 upwards from
// current + skip to latts, -1 downwards from current - skip to 0); `current` when none exists.
int searchDump(int current, int direction, int skipTsScan, int latts);

// "./figs/snapshot_%08d_%s.jpg" with the step and the local time "%Y%m%d_%H.%M.%S".
std::string snapshotPath(int step, const std::string& localTime);

// Copies the boundary data's fraction sum into the output buffer (view 8).
void copyFractionSum(const BoundaryData& bd, const FieldViews& fields);

// True when every value of u, v, w and p is finite.
bool fieldsFinite(const FieldViews& fields);

// Runs the case from its start step to latts (simulation) or shows stored dumps (analysis mode;
// the caller sets ctx.analysisMode). prepareLogs must have run.
RunResult runFrames(AppContext& ctx, BoundaryData& bd, solverCommon& solver,
                    const FieldViews& fields, RunFrontEnd& frontEnd,
                    const RunOptions& options = {});

}  // namespace rv
