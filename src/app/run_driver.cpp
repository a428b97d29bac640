#include "app/run_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "app/divergence_watch.h"
#include "base/files.h"
#include "solver/time_step.h"

namespace rv {

namespace {

// Milliseconds per frame the display aims at (about 30 frames per second).
constexpr double kFrameBudgetMs = 33.0;

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y%m%d_%H.%M.%S", &local);
    return text;
}

bool finiteValues(const double* d, std::size_t n) {
    // A value is NaN or infinite when its exponent bits are all set; adding one unit of the
    // exponent then carries into the sign bit. Integer operations only, so the pass vectorises
    // and costs little beside a solver step.
    constexpr std::uint64_t kExponent = 0x7FF0000000000000ull, kExponentUnit = 1ull << 52;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, d + i, sizeof bits);
        carry |= (bits & kExponent) + kExponentUnit;
    }
    return (carry >> 63) == 0;
}

bool finiteField(const Field3D* f) {
    if (!f || f->empty()) return true;
    return finiteValues(f->data, f->size());
}

// The values of every field this rank computes (its own planes).
DumpPart ownPart(solverCommon& solver) {
    const IndexRange own = solver.slab.owned();
    const std::size_t plane = solver.slab.planeDoubles;
    return {solver.ranks, std::size_t(own.begin) * plane, std::size_t(own.end) * plane};
}

// Whether u (and, when `all`, also v, w and p) is finite everywhere. Of several ranks each
// checks its own slab and all take the same answer.
bool fieldsFiniteOnRanks(solverCommon& solver, const FieldViews& fields, bool all) {
    if (solver.slab.single()) return all ? fieldsFinite(fields) : finiteField(fields[kViewU]);
    const DumpPart part = ownPart(solver);
    bool mine = true;
    for (int view : {kViewU, kViewV, kViewW, kViewP}) {
        const Field3D* f = fields[view];
        if (f && !f->empty())
            mine = finiteValues(f->data + part.begin, part.end - part.begin) && mine;
        if (!all) break;
    }
    return solver.ranks->allreduceMax(mine ? 0.0 : 1.0) == 0.0;
}

// The dump of step ts (the dump of a frame's outputs or of an interrupted run), by rank 0
// alone or by all ranks together.
bool writeStepDump(const AppContext& ctx, solverCommon& solver, const FieldViews& fields, int ts,
                   const RunOptions& options, WriteFailure* failure) {
    if (!solver.slab.single())
        return writeDumpTogether(ctx.caseParams, fields, ts, ctx.simTime, ownPart(solver),
                                 failure);
    return options.writeFiles && writeDump(ctx.caseParams, fields, ts, ctx.simTime, failure);
}

// Loads the dump a run starts from: the restart step, or the step the dump search found.
// Returns the start step, or -1 when the load failed.
int chooseStartStep(AppContext& ctx, const FieldViews& fields) {
    CaseParameters& cs = ctx.caseParams;
    if (ctx.analysisMode) {
        const int start = searchDump(ctx.currentStep, ctx.dumpStepRequest, ctx.viz.skipTsScan,
                                     cs.latts);
        ctx.dumpStepRequest = 0;
        ctx.currentStep = start;
        return readDump(cs, start, fields, ctx.simTime) == 1 ? start : -1;
    }
    if (cs.sts != 0 && readDump(cs, cs.sts, fields, ctx.simTime) != 1) return -1;
    return cs.sts;
}

// Ends a run on a stop request after the step of frame s: the state now belongs to step s + 1,
// which is dumped (unless it is no longer finite) so that the run can restart from it.
RunResult interruptedRun(AppContext& ctx, BoundaryData& bd, solverCommon& solver,
                         const FieldViews& fields, const RunOptions& options) {
    RunResult result;
    result.end = RunEnd::Interrupted;
    result.step = ++ctx.currentStep;
    if (options.stopOnNonFinite && !fieldsFiniteOnRanks(solver, fields, true)) {
        result.end = RunEnd::NonFinite;
        return result;
    }
    copyFractionSum(bd, fields);
    result.dumpWritten =
        writeStepDump(ctx, solver, fields, result.step, options, &result.dumpFailure);
    if (!options.writeFiles) result.dumpWritten = false;
    return result;
}

// Whether every frame reads whole fields: the probe log, the force and heat-loss readouts, the
// tracer particles (which move with the velocity at every frame), an analysis.
bool everyFrameReadsAllFields(const AppContext& ctx) {
    const VizSettings& viz = ctx.viz;
    return viz.showForce || viz.showHeatLoss || viz.numProbes > 0 ||
           viz.showTracerParticleFlag || ctx.analysisMode;
}

// Whether the frame of step s reads whole fields: a figure or a snapshot, a held frame, and
// every frame of everyFrameReadsAllFields. (The finiteness checks and the dumps of several
// ranks work on each rank's slab.)
bool frameReadsAllFields(const AppContext& ctx, int s) {
    return isFigureStep(ctx.caseParams, s) || ctx.snapshotRequest || ctx.held() ||
           everyFrameReadsAllFields(ctx);
}

RunResult ended(RunEnd end, int step) {
    RunResult r;
    r.end = end;
    r.step = step;
    return r;
}

}  // namespace

std::unique_ptr<solverCommon> constructSolver(CaseParameters& cs, const BoundaryData& bd) {
    if (cs.cmode == 1) return std::make_unique<incompSolverThermo>(cs, bd);
    return std::make_unique<incompSolver>(cs, bd);
}

void classifyCells(BoundaryData& bd, const CaseParameters& cs, const VizSettings& viz,
                   BuildProgress& progress) {
    if (cs.nz == 1)
        classifyCells2D(bd, cs, progress);
    else
        classifyCells3D(bd, cs, viz.scanningPixelWidthIBM, progress);
}

void controlTimeStep(AppContext& ctx, solverCommon& solver) {
    ctx.extremes = velocityExtremes(solver);
    ctx.maxCfl = adaptTimeStep(ctx.caseParams, ctx.currentStep, ctx.extremes);
}

bool presentationDue(const AppContext& ctx) {
    if (ctx.held()) return true;
    // Before the first average the quotient is not finite and counts as negative.
    if (!(ctx.avgStepMs > 0)) return false;
    const double n = std::trunc(kFrameBudgetMs / ctx.avgStepMs);
    if (n == 0) return true;
    if (!(n < 9.0e18)) return ctx.currentStep == 0;
    return ctx.currentStep % static_cast<std::int64_t>(n) == 0;
}

int searchDump(int current, int direction, int skipTsScan, int latts) {
    if (direction > 0) {
        for (long long k = static_cast<long long>(current) + skipTsScan; k <= latts; ++k)
            if (k >= 0 && dumpExists(static_cast<int>(k))) return static_cast<int>(k);
    } else if (direction < 0) {
        for (long long k = static_cast<long long>(current) - skipTsScan; k >= 0; --k)
            if (k <= 99999999 && dumpExists(static_cast<int>(k))) return static_cast<int>(k);
    }
    return current;
}

std::string snapshotPath(int step, const std::string& localTime) {
    char name[128];
    std::snprintf(name, sizeof name, "./figs/snapshot_%08d_%s.jpg", step, localTime.c_str());
    return name;
}

void copyFractionSum(const BoundaryData& bd, const FieldViews& fields) {
    Field3D* out = fields[kViewDisplay];
    if (!out || out->empty()) return;
    // Of a field that stores part of the grid, only its stored elements; of a boundary that
    // keeps part of the grid, only its kept cells.
    const std::size_t begin = std::max(out->storedBegin(), bd.classBegin);
    const std::size_t end =
        std::min({out->storedEnd(), bd.classEnd, bd.classBegin + bd.fractionSum.size()});
    if (begin < end)
        std::memcpy(out->data + begin, bd.fractionSum.data() + (begin - bd.classBegin),
                    (end - begin) * sizeof(double));
}

bool fieldsFinite(const FieldViews& fields) {
    return finiteField(fields[kViewU]) && finiteField(fields[kViewV]) &&
           finiteField(fields[kViewW]) && finiteField(fields[kViewP]);
}

RunResult runFrames(AppContext& ctx, BoundaryData& bd, solverCommon& solver,
                    const FieldViews& fields, RunFrontEnd& frontEnd, const RunOptions& options) {
    CaseParameters& cs = ctx.caseParams;
    if (ctx.analysisMode) {
        // The first dump shown is the newest one.
        ctx.currentStep = cs.latts + 100;
        ctx.dumpStepRequest = -1;
    }
    FigureSink* figures = frontEnd.canSaveFigures() ? &frontEnd : nullptr;
    DivergenceWatch watch(cs);
    int lastSoundDump = -1;
    // Of the ranks of a run, rank 0 stores whole fields only for the frames that read them,
    // unless every frame does.
    if (everyFrameReadsAllFields(ctx)) solver.keepOutputFieldsWhole();
    auto unsound = [&](RunEnd end, int step, std::string reason) {
        RunResult r = ended(end, step);
        r.reason = std::move(reason);
        r.remedy = watch.remedy(cs, ctx.maxCfl);
        r.lastSoundDump = lastSoundDump;
        return r;
    };
    for (;;) {
        const int start = chooseStartStep(ctx, fields);
        if (start < 0) return ended(RunEnd::DumpLoadFailed, ctx.currentStep);
        // A new run starts from the initial field, built before the final classification
        // filled the cell lists: their boundary values go in before the first output.
        if (!ctx.analysisMode && cs.sts == 0) solver.applyBoundaryConditions();
        ctx.stepStartMs = ctx.stepEndMs = nowMs();
        bool inputEnded = false;
        for (int s = start; s <= cs.latts; s = ctx.currentStep + 1) {
            ctx.currentStep = s;
            inputEnded = frontEnd.readInput(ctx) == -1;

            controlTimeStep(ctx, solver);
            // Of the ranks of a run, each holds the fields after a step only for its slab and
            // halo (the time-step control reduces the slabs' extremes): they are gathered for
            // the frames that read them.
            if (solver.outputFieldsStale() && frameReadsAllFields(ctx, s))
                solver.gatherOutputFields();
            frontEnd.draw(ctx, kDrawRun);
            updateRecordedBodies(cs, ctx.viz, ctx.logs, fields, bd);
            frontEnd.sidePanel(ctx);
            if (ctx.snapshotRequest) {
                makeDirectories("./figs");
                frontEnd.saveFigure(snapshotPath(ctx.currentStep, localTimeText()),
                                    kFigureQuality);
                ctx.snapshotRequest = false;
            }

            // A held frame or a shown dump is drawn again; its outputs were (or will be)
            // written by the frame that advances past it, never with the display field in the
            // output buffer.
            const bool advancing = !ctx.held() && !ctx.analysisMode;
            if (advancing) {
                if (options.stopOnNonFinite) {
                    // u every step (a non-finite value anywhere reaches it within a step or
                    // two), all four fields before a dump and every kFiniteCheckInterval steps.
                    const bool full = isDumpStep(cs, s) || s % kFiniteCheckInterval == 0 ||
                                      !std::isfinite(cs.lastResidual);
                    const bool finite = fieldsFiniteOnRanks(solver, fields, full);
                    if (!finite)
                        return unsound(RunEnd::NonFinite, s, "a value became NaN or infinite");
                }
                if (options.stopOnDivergence) {
                    std::string why = watch.checkState(cs, ctx.extremes);
                    if (!why.empty()) return unsound(RunEnd::Diverged, s, std::move(why));
                }
                // The dump a restart loaded holds this state, which passed the checks.
                if (s == start && start == cs.sts && start > 0) lastSoundDump = start;
                copyFractionSum(bd, fields);
                // The ranks of a run write the dump together, after rank 0's other outputs.
                const bool together = !solver.slab.single();
                OutputReport report =
                    options.writeFiles ? writeOutputs(cs, ctx.viz, ctx.logs, fields, s,
                                                      ctx.simTime, figures, !together)
                                       : OutputReport{};
                if (together && !outputsSkipped(cs, s) && isDumpStep(cs, s)) {
                    WriteFailure failure;
                    const bool written = writeStepDump(ctx, solver, fields, s, options, &failure);
                    if (options.writeFiles) {
                        report.dumpFailed = !written;
                        report.dumpFailure = failure;
                    }
                }
                frontEnd.outputsWritten(ctx, report);
                if (report.dump && !report.dumpFailed) lastSoundDump = s;
            }

            if (presentationDue(ctx)) frontEnd.present(ctx);
            frontEnd.clear();

            if (advancing && options.stopOnDivergence) {
                std::string why = watch.checkStep(cs, s, ctx.maxCfl);
                if (!why.empty()) return unsound(RunEnd::Diverged, s, std::move(why));
            }

            ctx.stepStartMs = nowMs();
            if (!advancing) {
                --ctx.currentStep;
            } else {
                solver.step();
                ctx.simTime += cs.deltat;
            }
            ctx.stepEndMs = nowMs();
            if (advancing) frontEnd.stepDone(ctx);
            if (advancing && s < cs.latts && options.stopRequest &&
                options.stopRequest->load(std::memory_order_relaxed) != 0) {
                return interruptedRun(ctx, bd, solver, fields, options);
            }

            frontEnd.wait(ctx.frameWaitMs);
            if (!frontEnd.pumpMessages()) return ended(RunEnd::WindowClosed, s);
            if (inputEnded) break;
            if (ctx.analysisMode && ctx.dumpStepRequest != 0) {
                ctx.currentStep = start;
                break;
            }
        }
        frontEnd.wait(1);
        if (!frontEnd.pumpMessages()) return ended(RunEnd::WindowClosed, ctx.currentStep);
        if (inputEnded) return ended(RunEnd::InputEnded, ctx.currentStep);
        if (!(ctx.analysisMode && ctx.dumpStepRequest != 0)) break;
    }
    return ended(RunEnd::LastStepDone, cs.latts);
}

}  // namespace rv
