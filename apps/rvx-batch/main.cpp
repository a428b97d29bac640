// rvx-batch: the case pipeline without screens. `run DIR` runs a project from sts to latts and
// writes its dumps and logs; `new DIR [--thermo]` creates a project folder; `check DIR`
// summarises the case; `bench DIR [--steps N]` times the solver's step.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/run_driver.h"
#include "batch_case.h"
#include "case/param_file.h"
#include "output/dump.h"
#include "base/clock.h"
#include "base/files.h"
#include "progress_line.h"

namespace fs = std::filesystem;

namespace rv::batch {

namespace {

constexpr const char* kUsage =
    "usage: rvx-batch run DIR [--quiet]\n"
    "       rvx-batch new DIR [--thermo]\n"
    "       rvx-batch check DIR\n"
    "       rvx-batch bench DIR [--steps N] [--quiet]\n";

std::string format(const char* fmt, auto... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "rvx-batch: %s\n", message.c_str());
    return 1;
}

// Makes the project folder the working directory for the lifetime of the object and returns
// to the previous one afterwards.
class ProjectFolder {
public:
    explicit ProjectFolder(const std::string& dir) {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        fs::current_path(dir, ec);
        if (ec) error_ = "cannot open the project folder " + dir + ": " + ec.message();
        else entered_ = true;
    }
    ~ProjectFolder() {
        std::error_code ec;
        if (entered_) fs::current_path(previous_, ec);
    }
    bool ok() const { return entered_; }
    const std::string& error() const { return error_; }

private:
    fs::path previous_;
    bool entered_ = false;
    std::string error_;
};

// The batch's stand-in for the screen: no input, no drawing, no presentation; progress on
// stderr; the first figure step says once that figures are skipped.
class BatchFrontEnd : public RunFrontEnd {
public:
    BatchFrontEnd(bool quiet, int firstStep) : progress_(stderr, quiet), quiet_(quiet), firstStep_(firstStep) {}

    void stepDone(AppContext& ctx) override {
        progress_.update(ctx, firstStep_);
        sweeps_ += ctx.caseParams.lastIterations;
        ++steps_;
        // The average the status line would keep, for the presentation rule.
        ctx.avgStepMs = progress_.averageMs();
    }
    void outputsWritten(const AppContext& ctx, const OutputReport& report) override {
        if (report.figure && !figureNoteShown_ && !quiet_) {
            figureNoteShown_ = true;
            progress_.finish();
            std::fprintf(stderr,
                         "rvx-batch: figure images (figs/%%08d.jpg) are skipped: this build has "
                         "no off-screen view yet\n");
        }
        if (report.dumpFailed && failedDump_ < 0) failedDump_ = ctx.currentStep;
        if (report.dump && !report.dumpFailed) lastDump_ = ctx.currentStep, ++dumpsWritten_;
    }
    void finish() { progress_.finish(); }
    int failedDump() const { return failedDump_; }
    // Step of the newest dump this run wrote; -1 before the first.
    int lastDump() const { return lastDump_; }
    int dumpsWritten() const { return dumpsWritten_; }
    double averageMs() const { return progress_.averageMs(); }
    double sweepsPerStep() const { return steps_ > 0 ? static_cast<double>(sweeps_) / steps_ : 0; }

private:
    long long sweeps_ = 0, steps_ = 0;
    ProgressLine progress_;
    bool quiet_;
    int firstStep_;
    bool figureNoteShown_ = false;
    int failedDump_ = -1;
    int lastDump_ = -1;
    int dumpsWritten_ = 0;
};

// Stops the run at the first dump that cannot be written, keeping everything written so far.
class StoppingFrontEnd : public BatchFrontEnd {
public:
    using BatchFrontEnd::BatchFrontEnd;
    int readInput(AppContext& ctx) override {
        (void)ctx;
        return failedDump() >= 0 ? -1 : 0;
    }
};

// Steps of the dump folders under ./dump that hold an info.txt, in ascending order.
std::vector<int> storedDumpSteps() {
    std::vector<int> steps;
    for (const std::string& name : listDirectory("./dump")) {
        if (name.size() != 8 || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int step = std::atoi(name.c_str());
        if (dumpExists(step)) steps.push_back(step);
    }
    return steps;
}

// Why the dump of step sts cannot start the run, and what to do about it.
std::string restartFailure(const CaseParameters& cs) {
    const int sts = cs.sts;
    const std::string folder = dumpFolder(sts);
    std::string text = format("cannot load the dump of step %d for the restart: ", sts);
    if (!dumpExists(sts)) {
        text += folder + "/info.txt does not exist";
        const std::vector<int> steps = storedDumpSteps();
        if (steps.empty()) {
            text += " and ./dump holds no dump";
        } else {
            text += " (dumps found at steps";
            const std::size_t first = steps.size() > 10 ? steps.size() - 10 : 0;
            if (first > 0) text += " ...";
            for (std::size_t n = first; n < steps.size(); ++n)
                text += (n == first ? " " : ", ") + std::to_string(steps[n]);
            text += ")";
        }
        return text + "; set sts in input/param.txt to a dumped step, or to 0 for a new run";
    }
    const std::optional<std::string> info = readFile(folder + "/info.txt");
    const std::optional<DumpInfo> stored = info ? parseDumpInfo(*info) : std::nullopt;
    if (!stored) return text + folder + "/info.txt cannot be read (not the seven lines of a dump)";
    if (const std::string why = dumpInfoProblem(*stored); !why.empty())
        return text + folder + "/info.txt is damaged: " + why;
    if (!extentsMatch(*stored, cs))
        return text +
               format("the dump covers x %g..%g m, y %g..%g m, z %g..%g m, the case lx %g m, "
                      "ly %g m, lz %g m; a dump loads only into a domain of the same size",
                      stored->x0, stored->x1, stored->y0, stored->y1, stored->z0, stored->z1,
                      cs.lx, cs.ly, cs.is3D() ? cs.lz : 0.0);
    return text + dumpLoadProblem(cs, sts);
}

std::string stepRangeFailure(const CaseParameters& cs) {
    return format("latts %d is before sts %d, so there is no step to run; set latts in "
                  "input/param.txt to sts or later",
                  cs.latts, cs.sts);
}

int commandRun(const std::string& dir, bool quiet) {
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    BatchCase bc;
    std::string message;
    if (!quiet) std::fprintf(stderr, "rvx-batch: building the boundary of %s\n", dir.c_str());
    if (!loadCase(bc, message, SettingsFiles::Write)) return fail(message);
    if (bc.ctx.caseParams.latts < bc.ctx.caseParams.sts)
        return fail(stepRangeFailure(bc.ctx.caseParams));
    if (!quiet && bc.bitmapsRead == 0) std::fprintf(stderr, "rvx-batch: %s\n", kNoBitmapsNote);
    if (!makeDirectories("./dump")) return fail("cannot create the folder ./dump in " + dir);
    AppContext& ctx = bc.ctx;
    StoppingFrontEnd frontEnd(quiet, ctx.caseParams.sts);
    RunOptions options;
    options.stopOnNonFinite = true;
    const RunResult result = runFrames(ctx, *bc.boundary, *bc.solver, bc.fields, frontEnd, options);
    frontEnd.finish();
    switch (result.end) {
        case RunEnd::DumpLoadFailed:
            return fail(restartFailure(ctx.caseParams));
        case RunEnd::NonFinite: {
            std::string text = format(
                "the flow diverged at step %d (a value became NaN or infinite); try a smaller "
                "cfl (or deltat) or a finer grid.",
                result.step);
            // The newest dump of this run, or the one it restarted from.
            const int good = frontEnd.lastDump() >= 0 ? frontEnd.lastDump() : ctx.caseParams.sts;
            if (frontEnd.lastDump() >= 0 || good > 0)
                text += format(" The last good dump, %s, is kept.", dumpFolder(good).c_str());
            return fail(text);
        }
        case RunEnd::InputEnded:
            if (frontEnd.failedDump() >= 0) {
                char text[128];
                std::snprintf(text, sizeof text, "cannot write the dump folder ./dump/%08d in ",
                              frontEnd.failedDump());
                return fail(text + dir);
            }
            return fail("the run was ended early");
        case RunEnd::WindowClosed:
        case RunEnd::LastStepDone:
            break;
    }
    if (!quiet)
        std::fprintf(stderr,
                     "rvx-batch: done, steps %d to %d, %.3f ms per step, %.1f SOR sweeps per "
                     "step; %d dumps written to %s/dump\n",
                     ctx.caseParams.sts, ctx.caseParams.latts, frontEnd.averageMs(),
                     frontEnd.sweepsPerStep(), frontEnd.dumpsWritten(), dir.c_str());
    return 0;
}

int commandNew(const std::string& dir, bool thermo) {
    std::error_code ec;
    for (const char* sub : {"input", "figs", "dump"}) {
        fs::create_directories(fs::path(dir) / sub, ec);
        if (ec) return fail("cannot create " + (fs::path(dir) / sub).string() + ": " + ec.message());
    }
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    if (fileExists(kParamFilePath))
        return fail(dir + "/input/param.txt exists already; it is left as it is");
    if (!writeNewProjectParamFile(thermo ? 1 : 0, false))
        return fail("cannot write " + dir + "/input/param.txt: " + std::strerror(errno));
    std::printf("created %s (input/param.txt for %s; add input/bcXY0.bmp)\n", dir.c_str(),
                thermo ? "the thermo-fluid mode" : "the fluid mode");
    return 0;
}

int commandCheck(const std::string& dir) {
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    BatchCase bc;
    std::string message;
    if (!loadCase(bc, message, SettingsFiles::Keep)) return fail(message);
    printCaseSummary(bc, std::cout);
    CaseParameters& cs = bc.ctx.caseParams;
    std::cout.flush();
    if (cs.latts < cs.sts) return fail(stepRangeFailure(cs));
    if (cs.sts != 0) {
        // The restart dump is loaded into the solver just built, as the run would.
        if (readDump(cs, cs.sts, bc.fields, bc.ctx.simTime) != 1) return fail(restartFailure(cs));
        std::cout << format("restart:     from %s, time %g s\n", dumpFolder(cs.sts).c_str(),
                            bc.ctx.simTime);
    }
    return 0;
}

int commandBench(const std::string& dir, int steps, bool quiet) {
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    BatchCase bc;
    std::string message;
    if (!loadCase(bc, message, SettingsFiles::Keep)) return fail(message);
    AppContext& ctx = bc.ctx;
    CaseParameters& cs = ctx.caseParams;
    long long sweeps = 0;
    const std::int64_t start = nowUs();
    for (int s = 0; s < steps; ++s) {
        ctx.currentStep = s;
        controlTimeStep(ctx, *bc.solver);
        bc.solver->step();
        ctx.simTime += cs.deltat;
        sweeps += cs.lastIterations;
    }
    const double seconds = std::max(1e-9, (nowUs() - start) / 1e6);
    const double nodes = static_cast<double>(cs.nx) * cs.ny * cs.nz;
    (void)quiet;
    std::printf("grid %d x %d x %d, %d threads, %d steps\n", cs.nx, cs.ny, cs.nz, cs.numThreads,
                steps);
    std::printf("ms per step:            %.4f\n", 1000.0 * seconds / std::max(steps, 1));
    std::printf("SOR sweeps per step:    %.1f\n", static_cast<double>(sweeps) / std::max(steps, 1));
    std::printf("SOR sweeps per second:  %.1f\n", sweeps / seconds);
    std::printf("node updates per second: %.4e\n", nodes * steps / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool quiet = false, thermo = false;
    int steps = 100;
    std::vector<std::string> positional;
    for (std::size_t n = 0; n < args.size(); ++n) {
        if (args[n] == "--quiet") quiet = true;
        else if (args[n] == "--thermo") thermo = true;
        else if (args[n] == "--steps") {
            if (n + 1 >= args.size()) return fail("--steps needs a positive number");
            char* end = nullptr;
            const long v = std::strtol(args[++n].c_str(), &end, 10);
            if (*end != '\0' || v < 1 || v > 100000000) return fail("--steps needs a positive number");
            steps = static_cast<int>(v);
        } else if (!args[n].empty() && args[n][0] == '-') {
            std::fputs(kUsage, stderr);
            return fail("unknown option " + args[n]);
        } else positional.push_back(args[n]);
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& command = positional[0];
    const std::string& dir = positional[1];
    if (command == "run") return commandRun(dir, quiet);
    if (command == "new") return commandNew(dir, thermo);
    if (command == "check") return commandCheck(dir);
    if (command == "bench") return commandBench(dir, steps, quiet);
    std::fputs(kUsage, stderr);
    return fail("unknown command " + command);
}

}  // namespace rv::batch

int main(int argc, char** argv) { return rv::batch::main(argc, argv); }
