// rvx-batch: the case pipeline without screens. `run DIR` runs a project from sts to latts and
// writes its dumps and logs; `new DIR [--thermo]` creates a project folder; `check DIR`
// summarises the case; `bench DIR [--steps N]` times the solver's step. The command line is
// read from the two tables below (kOptions, kCommands); usage errors exit with 2, failures
// with 1, an interrupted run with 128 + the signal's number.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/build_info.h"
#include "app/run_driver.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/ranks.h"
#ifdef RV_HAVE_MPI
#include "base/ranks_mpi.h"
#endif
#include "batch_case.h"
#include "batch_figures.h"
#include "batch_options.h"
#include "batch_plot.h"
#include "case/param_file.h"
#include "interrupts.h"
#include "messages.h"
#include "options.h"
#include "output/dump.h"
#include "solver/multigrid.h"
#include "progress_line.h"

namespace fs = std::filesystem;

namespace rv::batch {

namespace {

constexpr const char* kProgram = "rvx-batch";

int commandRun(const Invocation& inv);
int commandNew(const Invocation& inv);
int commandCheck(const Invocation& inv);
int commandBench(const Invocation& inv);
int commandPlot(const Invocation& inv);

// Every option of every command; a command lists the ones it takes. A new option is a row here
// and its name in the commands that take it; the command reads it with inv.has("--name"),
// inv.value("--name", fallback) or, when repeatable, inv.all("--name").
const OptionSpec kOptions[] = {
    {"--quiet", "-q", nullptr, "no progress and no notes on stderr (errors still)"},
    {"--thermo", nullptr, nullptr, "new: a thermo-fluid project (cmode 1)"},
    {"--steps", nullptr, "N", "bench: number of solver steps to time (default 100)"},
    {"--no-figures", nullptr, nullptr, "run: write no figure images (figs/%08d.jpg)"},
    {"--record", nullptr, "CLASS,...",
     "run: record the force and heat loss of these walls (Black, Blue, ..., STL, other)"},
    {"--probe", nullptr, "X,Y[,Z]", "run: place a probe at this point in metres (up to 10)", true},
};

// The commands: name, arguments, summary, the text of COMMAND --help, options, handler.
const CommandSpec kCommands[] = {
    {"run",
     "DIR",
     1,
     "run the project in DIR from sts to latts",
     "Works in DIR as the working directory: reads input/param.txt, viz.txt, bmp.txt, the\n"
     "bitmaps and bc.stl, accepts every bitmap as it is, and writes the dump folders\n"
     "dump/%08d, dump/fields.xmf (every dump as one time series), the probe, force and\n"
     "heat-loss logs, input/viz.txt and input/bmp.txt (never param.txt), and appends to\n"
     "dump/run.log. A restart is a run with sts set to a dumped step.\n"
     "Ctrl-C or SIGTERM finishes the step in progress, dumps it and says how to restart\n"
     "(exit 130 or 143); a second Ctrl-C ends at once. Runs with two or more threads are\n"
     "not bit-reproducible; one thread is.",
     {"--quiet", "--no-figures", "--record", "--probe"},
     commandRun},
    {"new",
     "DIR",
     1,
     "create a project: DIR/input/param.txt, DIR/figs, DIR/dump",
     "Writes the default param.txt of the fluid mode (or, with --thermo, of the thermo-fluid\n"
     "mode). An existing param.txt is never replaced. Paint DIR/input/bcXY0.bmp next.",
     {"--thermo"},
     commandNew},
    {"check",
     "DIR",
     1,
     "derive the case, build its boundary and print a summary",
     "Prints the grid, spacings, time step, threads and their blocks, the colours found and\n"
     "the cells per class, the boundary cell lists, the STL model, and the parameters that\n"
     "differ from their defaults; for a restart it loads the dump of sts. Writes nothing.\n"
     "Exits non-zero with the run's message when the case cannot run.",
     {},
     commandCheck},
    {"plot",
     "DIR",
     1,
     "draw the probe, force and heat-loss logs as charts (figs/*.png)",
     "Draws one PNG per log of DIR/dump (probes, force.txt, heatLoss.txt) into DIR/figs: one\n"
     "panel per column that holds values, with the log's own header names.",
     {"--quiet"},
     commandPlot},
    {"bench",
     "DIR",
     1,
     "time the solver's step without outputs",
     "Prints the pressure solver (SOR sweeps or multigrid V-cycles, presSolver), ms per\n"
     "step, the pressure solution's ms per step and share of the step, its sweeps or\n"
     "cycles per step and per second, and node updates per second.",
     {"--steps", "--quiet"},
     commandBench},
};

constexpr const char* kDescription =
    "Runs Rheovantic+ cases without a window: the desktop program's pipeline from\n"
    "input/param.txt to the last step, with every bitmap accepted as it is.";

std::string format(const char* fmt, auto... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// A note for the user: on stderr unless quiet, always into the run log.
void note(const std::string& text, bool quiet) {
    if (!quiet) {
        say(text);
    } else if (RunLog* log = RunLog::current()) {
        log->write(std::string(kProgram) + ": " + text + "\n");
    }
}

// The command line as typed, for the run log (arguments with blanks quoted).
std::string commandLine(int argc, char** argv) {
    std::string text = kProgram;
    for (int n = 1; n < argc; ++n) {
        const std::string arg = argv[n];
        text += arg.find_first_of(" \t'\"") == std::string::npos ? " " + arg : " '" + arg + "'";
    }
    return text;
}
std::string gCommandLine = kProgram;

std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

// Makes the project folder the working directory for the lifetime of the object and returns
// to the previous one afterwards.
class ProjectFolder {
public:
    explicit ProjectFolder(const std::string& dir) {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        fs::current_path(dir, ec);
        if (ec)
            error_ = "cannot open the project folder " + dir + ": " + ec.message();
        else
            entered_ = true;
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
// stderr and in the run log.
class BatchFrontEnd : public RunFrontEnd {
public:
    BatchFrontEnd(const std::string& dir, bool quiet, int firstStep)
        : progress_(stderr, quiet, RunLog::current()),
          dir_(dir),
          quiet_(quiet),
          firstStep_(firstStep) {}

    // The solver whose SOR sweeps (or multigrid cycles) are counted.
    void countSweepsOf(const solverCommon& solver) { solver_ = &solver; }
    void stepDone(AppContext& ctx) override {
        progress_.update(ctx, firstStep_);
        // The sweeps actually run: a step converged at iteration k ran k + 1 of them.
        if (solver_) sweeps_ += solver_->iteration;
        ++steps_;
        // The average the status line would keep, for the presentation rule.
        ctx.avgStepMs = progress_.averageMs();
    }
    void outputsWritten(const AppContext& ctx, const OutputReport& report) override {
        // A log that cannot be written is said once; the run goes on without its lines.
        for (const WriteFailure& failure : report.logFailures) {
            if (!failedLogs_.insert(failure.path).second) continue;
            progress_.finish();
            say(failure.text(userPath(dir_, failure.path)) + " (its lines are skipped)");
        }
        if (report.dumpFailed && failedDump_ < 0) {
            failedDump_ = ctx.currentStep;
            dumpFailure_ = report.dumpFailure;
        }
        if (report.dump && !report.dumpFailed) lastDump_ = ctx.currentStep, ++dumpsWritten_;
    }
    void finish() { progress_.finish(); }
    int failedDump() const { return failedDump_; }
    const WriteFailure& dumpFailure() const { return dumpFailure_; }
    // Step of the newest dump this run wrote; -1 before the first.
    int lastDump() const { return lastDump_; }
    int dumpsWritten() const { return dumpsWritten_; }
    double averageMs() const { return progress_.averageMs(); }
    double sweepsPerStep() const { return steps_ > 0 ? static_cast<double>(sweeps_) / steps_ : 0; }

private:
    const solverCommon* solver_ = nullptr;
    long long sweeps_ = 0, steps_ = 0;
    ProgressLine progress_;
    std::string dir_;
    std::set<std::string> failedLogs_;
    bool quiet_;
    int firstStep_;
    int failedDump_ = -1;
    WriteFailure dumpFailure_;
    int lastDump_ = -1;
    int dumpsWritten_ = 0;
};

// Stops the run at the first dump that cannot be written, keeping everything written so far.
// Of the ranks of a run only rank 0 writes: its word stops every rank at the same step. A stop
// request (a signal) that reaches any rank stops them all after the same step.
class StoppingFrontEnd : public BatchFrontEnd {
public:
    StoppingFrontEnd(const std::string& dir, bool quiet, int firstStep,
                     const std::atomic<int>& localStop)
        : BatchFrontEnd(dir, quiet, firstStep), localStop_(localStop) {}
    int readInput(AppContext& ctx) override {
        (void)ctx;
        return processRanks().broadcast(failedDump() >= 0 ? 1 : 0, 0) != 0 ? -1 : 0;
    }
    void stepDone(AppContext& ctx) override {
        BatchFrontEnd::stepDone(ctx);
        const double signal = localStop_.load(std::memory_order_relaxed);
        stop_.store(static_cast<int>(processRanks().allreduceMax(signal)),
                    std::memory_order_relaxed);
    }
    // The stop request of all ranks: the largest signal number any rank received.
    const std::atomic<int>& stopRequest() const { return stop_; }

private:
    const std::atomic<int>& localStop_;
    std::atomic<int> stop_{0};
};

// Steps of the dump folders under ./dump that hold an info.txt, in ascending order.
std::vector<int> storedDumpSteps() {
    std::vector<int> steps;
    for (const std::string& name : listDirectory("./dump")) {
        if (name.size() != 8 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int step = std::atoi(name.c_str());
        if (dumpExists(step)) steps.push_back(step);
    }
    return steps;
}

// Why the dump of step sts cannot start the run, and what to do about it.
std::string restartFailure(const CaseParameters& cs, const std::string& dir) {
    const int sts = cs.sts;
    const std::string folder = dumpFolder(sts);
    const std::string shown = userPath(dir, folder);
    std::string text = format("cannot load the dump of step %d for the restart: ", sts);
    if (!dumpExists(sts)) {
        text += shown + "/info.txt does not exist";
        const std::vector<int> steps = storedDumpSteps();
        if (steps.empty()) {
            text += " and " + userPath(dir, "./dump") + " holds no dump";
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
    if (!stored) return text + shown + "/info.txt cannot be read (not the seven lines of a dump)";
    if (const std::string why = dumpInfoProblem(*stored); !why.empty())
        return text + shown + "/info.txt is damaged: " + why;
    if (!extentsMatch(*stored, cs))
        return text +
               format("the dump covers x %g..%g m, y %g..%g m, z %g..%g m, the case lx %g m, "
                      "ly %g m, lz %g m; a dump loads only into a domain of the same size",
                      stored->x0, stored->x1, stored->y0, stored->y1, stored->z0, stored->z1,
                      cs.lx, cs.ly, cs.is3D() ? cs.lz : 0.0);
    return text + dumpLoadProblem(cs, sts);
}

// The case's warnings on stderr, one line each (also with --quiet: each one may mean that the
// case is not the one the user wrote).
void printWarnings(const BatchCase& bc) {
    for (const std::string& w : bc.warnings) say("warning: " + w);
}

std::string stepRangeFailure(const CaseParameters& cs) {
    return format(
        "latts %d is before sts %d, so there is no step to run; set latts in "
        "input/param.txt to sts or later",
        cs.latts, cs.sts);
}

// Loads the case of the working directory (the project folder `dir`); false with the message
// said when it cannot run. A param.txt that exists but cannot be read says why.
bool loadProject(BatchCase& bc, const std::string& dir, SettingsFiles settings) {
    std::string message;
    const bool loaded = loadCase(bc, message, settings);
    printWarnings(bc);  // also when the case cannot run: a warning may say why
    if (loaded) return true;
    const int error = fileExists(kParamFilePath) ? readError(kParamFilePath) : 0;
    if (error != 0)
        message = "cannot read " + userPath(dir, kParamFilePath) + ": " + std::strerror(error);
    say(message);
    return false;
}

// The newest complete dump a run leaves: the last it wrote, else the one it restarted from.
std::string newestDumpText(const BatchFrontEnd& frontEnd, const CaseParameters& cs,
                           const std::string& dir) {
    const int step = frontEnd.lastDump() >= 0 ? frontEnd.lastDump() : cs.sts;
    if (frontEnd.lastDump() < 0 && (step <= 0 || !dumpExists(step))) return "";
    return userPath(dir, dumpFolder(step));
}

// Sets aside the dump folders a killed run left without info.txt, saying so.
void setAsideIncomplete(const std::string& dir) {
    for (const SetAsideDump& d : setAsideIncompleteDumps()) {
        if (d.to.empty())
            say(
                format("%s is an incomplete dump (no info.txt) and could not be renamed (%s); it "
                       "is not loaded",
                       userPath(dir, d.from).c_str(), std::strerror(d.error)));
        else
            say(
                format("%s is an incomplete dump (no info.txt, left by a run that was killed "
                       "while writing it); set aside as %s",
                       userPath(dir, d.from).c_str(), userPath(dir, d.to).c_str()));
    }
}

// The run log of this run, opened in ./dump; a log that cannot be opened is said once.
std::unique_ptr<RunLog> openRunLog(const std::string& dir) {
    auto log = std::make_unique<RunLog>("./dump/run.log", userPath(dir, "./dump/run.log"));
    if (!log->isOpen()) {
        say(WriteFailure{userPath(dir, "./dump/run.log"), log->error()}.text() +
            " (the run goes on without its log)");
        return nullptr;
    }
    log->write(format("==== %s  %s\n", localTimeNow().c_str(), gCommandLine.c_str()));
    std::error_code ec;
    log->write(format("%s %s (build %s), project folder %s\n", kProductName, kProductVersion,
                      buildCommit(), fs::current_path(ec).string().c_str()));
    return log;
}

int commandRun(const Invocation& inv) {
    const std::string& dir = inv.positional[0];
    const bool quiet = inv.has("--quiet");
    // --record and --probe are checked before anything is built.
    ViewOptions view;
    {
        std::vector<std::string> args;
        if (inv.has("--record")) args = {"--record", inv.value("--record")};
        for (const std::string& probe : inv.all("--probe")) {
            args.push_back("--probe");
            args.push_back(probe);
        }
        std::string message;
        if (!takeViewOptions(args, view, message))
            return fail(message + "; see rvx-batch run --help", 2);
    }
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    // Of the ranks of a run, rank 0 writes every file: the run log, the settings files, the
    // outputs. Every rank reads the input and computes its slab.
    RankComm& ranks = processRanks();
    const bool writer = ranks.leader();
    // The log opens at once in a project that has its dump folder, so that a case that cannot
    // run leaves its message there too.
    std::unique_ptr<RunLog> log;
    if (writer && isDirectory("./dump")) {
        log = openRunLog(dir);
        setAsideIncomplete(dir);
    }
    BatchCase bc;
    note("building the boundary of " + dir, quiet);
    if (!loadProject(bc, dir, writer ? SettingsFiles::Write : SettingsFiles::Keep)) return 1;
    {
        std::string message;
        if (!applyViewOptions(bc, view, message)) return fail(message);
    }
    if (const std::string why = bc.solver->rankProblem(); !why.empty()) return fail(why);
    AppContext& ctx = bc.ctx;
    CaseParameters& cs = ctx.caseParams;
    if (cs.latts < cs.sts) return fail(stepRangeFailure(cs));
    if (bc.bitmapsRead == 0) note(kNoBitmapsNote, quiet);
    WriteFailure failure;
    const int madeDump = writer ? makeDirectories("./dump", &failure) : 1;
    if (!ranks.broadcast(madeDump, 0)) return fail(failure.text(userPath(dir, failure.path)));
    if (writer && !log) {
        log = openRunLog(dir);
        setAsideIncomplete(dir);
    }
    // The incomplete dumps are set aside before any rank looks for the dump of sts.
    ranks.barrier();
    if (log) {
        std::ostringstream summary;
        printCaseSummary(bc, summary);
        log->write(summary.str());
    }

    for (const WriteFailure& failure : bc.settingsFailures)
        say(failure.text(userPath(dir, failure.path)) + " (the run goes on)");

    InterruptHandlers interrupts;
    StoppingFrontEnd frontEnd(dir, quiet || !writer, cs.sts, interrupts.request());
    frontEnd.countSweepsOf(*bc.solver);
    RunOptions options;
    options.stopOnNonFinite = true;
    options.stopOnDivergence = true;
    options.stopRequest = &frontEnd.stopRequest();
    options.writeFiles = writer;
    FigureFrontEnd figureFrontEnd(frontEnd, bc, writer && !inv.has("--no-figures"), quiet);
    const RunResult result =
        runFrames(ctx, *bc.boundary, *bc.solver, bc.fields, figureFrontEnd, options);
    figureFrontEnd.finish();
    frontEnd.finish();
    const std::string newest = newestDumpText(frontEnd, cs, dir);
    switch (result.end) {
        case RunEnd::DumpLoadFailed:
            return fail(restartFailure(cs, dir));
        case RunEnd::NonFinite:
        case RunEnd::Diverged: {
            std::string text = format("the flow diverged at step %d (%s); %s.", result.step,
                                      result.reason.c_str(), result.remedy.c_str());
            // Only a dump of a state that passed the checks is called good.
            if (result.lastSoundDump >= 0)
                text += format(" The last good dump, %s, is kept.",
                               userPath(dir, dumpFolder(result.lastSoundDump)).c_str());
            return fail(text);
        }
        case RunEnd::Interrupted: {
            const int signal = frontEnd.stopRequest().load();
            const int code = signal > 0 ? 128 + signal : interrupts.exitCode();
            if (result.dumpWritten) {
                say(format("interrupted at step %d; the dump %s is complete; restart with sts %d",
                           result.step, userPath(dir, dumpFolder(result.step)).c_str(),
                           result.step));
                return code;
            }
            std::string text =
                format("interrupted at step %d; its dump could not be written (%s)", result.step,
                       result.dumpFailure.text(userPath(dir, result.dumpFailure.path)).c_str());
            if (!newest.empty())
                text +=
                    format("; the newest complete dump is %s; restart with sts %d", newest.c_str(),
                           frontEnd.lastDump() >= 0 ? frontEnd.lastDump() : cs.sts);
            say(text);
            return code;
        }
        case RunEnd::InputEnded:
            if (frontEnd.failedDump() >= 0) {
                const WriteFailure& why = frontEnd.dumpFailure();
                std::string text = why.failed()
                                       ? why.text(userPath(dir, why.path))
                                       : "cannot write the dump folder " +
                                             userPath(dir, dumpFolder(frontEnd.failedDump()));
                text += format("; the run stopped at step %d", frontEnd.failedDump());
                if (!newest.empty()) text += " (the newest complete dump, " + newest + ", is kept)";
                return fail(text);
            }
            return fail("the run was ended early");
        case RunEnd::WindowClosed:
        case RunEnd::LastStepDone:
            break;
    }
    note(format("done, steps %d to %d, %.3f ms per step, %.1f %s per step; %d dumps "
                "written to %s",
                cs.sts, cs.latts, frontEnd.averageMs(), frontEnd.sweepsPerStep(),
                cs.presSolver == kPresSolverMultigrid ? "multigrid V-cycles" : "SOR sweeps",
                frontEnd.dumpsWritten(), userPath(dir, "./dump").c_str()),
         quiet);
    return 0;
}

int commandPlot(const Invocation& inv) {
    const std::string& dir = inv.positional[0];
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    std::vector<std::string> written;
    std::string message;
    if (!plotLogs(written, message)) return fail(message);
    if (!inv.has("--quiet"))
        for (const std::string& path : written)
            std::printf("wrote %s\n", userPath(dir, path).c_str());
    return 0;
}

int commandNew(const Invocation& inv) {
    const std::string& dir = inv.positional[0];
    const bool thermo = inv.has("--thermo");
    std::error_code ec;
    for (const char* sub : {"input", "figs", "dump"}) {
        fs::create_directories(fs::path(dir) / sub, ec);
        if (ec)
            return fail("cannot create " + (fs::path(dir) / sub).string() + ": " + ec.message());
    }
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    if (fileExists(kParamFilePath))
        return fail(userPath(dir, kParamFilePath) + " exists already; it is left as it is");
    if (!writeNewProjectParamFile(thermo ? 1 : 0, false))
        return fail("cannot write " + userPath(dir, kParamFilePath) + ": " + std::strerror(errno));
    std::printf("created %s (input/param.txt for %s; add input/bcXY0.bmp)\n", dir.c_str(),
                thermo ? "the thermo-fluid mode" : "the fluid mode");
    return 0;
}

int commandCheck(const Invocation& inv) {
    const std::string& dir = inv.positional[0];
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    BatchCase bc;
    if (!loadProject(bc, dir, SettingsFiles::Keep)) return 1;
    const std::string rankWhy = bc.solver->rankProblem();
    if (processRanks().leader()) printCaseSummary(bc, std::cout);
    if (!rankWhy.empty()) return fail(rankWhy);
    CaseParameters& cs = bc.ctx.caseParams;
    std::cout.flush();
    if (cs.latts < cs.sts) return fail(stepRangeFailure(cs));
    if (cs.sts != 0) {
        // The restart dump is loaded into the solver just built, as the run would.
        if (readDump(cs, cs.sts, bc.fields, bc.ctx.simTime) != 1)
            return fail(restartFailure(cs, dir));
        if (processRanks().leader())
            std::cout << format("restart:     from %s, time %g s, deltat %g s (%s)\n",
                                userPath(dir, dumpFolder(cs.sts)).c_str(), bc.ctx.simTime,
                                cs.deltat,
                                cs.fixedTimeStep ? "fixed in param.txt" : "stored in the dump");
    }
    return 0;
}

// A positive whole number of at most 100000000, or -1.
long positiveCount(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 1 || v > 100000000) return -1;
    return v;
}

// A memory figure of /proc/self/status in MiB ("VmHWM:" the peak resident memory, "VmRSS:"
// the resident memory now), 0 where unknown.
double statusMemoryMiB(const char* key) {
    const std::optional<std::string> status = readFile("/proc/self/status");
    if (!status) return 0.0;
    const std::size_t at = status->find(key);
    return at == std::string::npos ? 0.0
                                   : std::atof(status->c_str() + at + std::strlen(key)) / 1024.0;
}

int commandBench(const Invocation& inv) {
    const std::string& dir = inv.positional[0];
    const long steps = positiveCount(inv.value("--steps", "100"));
    if (steps < 0)
        return fail("--steps needs a positive number (not " + inv.value("--steps") +
                        "); see rvx-batch bench --help",
                    2);
    ProjectFolder folder(dir);
    if (!folder.ok()) return fail(folder.error());
    BatchCase bc;
    if (!loadProject(bc, dir, SettingsFiles::Keep)) return 1;
    if (const std::string why = bc.solver->rankProblem(); !why.empty()) return fail(why);
    AppContext& ctx = bc.ctx;
    CaseParameters& cs = ctx.caseParams;
    long long sweeps = 0;
    // As a run from step 0 does: the boundary values of the final cell lists before step 1.
    bc.solver->applyBoundaryConditions();
    // The traffic of the timed steps only (the start gathers every field once).
    bc.solver->traffic = {};
    const double pressureBefore = bc.solver->pressureSeconds;
    const std::int64_t start = nowUs();
    for (int s = 0; s < steps; ++s) {
        ctx.currentStep = s;
        controlTimeStep(ctx, *bc.solver);
        bc.solver->step();
        ctx.simTime += cs.deltat;
        sweeps += bc.solver->iteration;  // sweeps or cycles run (converged at k: k + 1)
    }
    const double seconds = std::max(1e-9, (nowUs() - start) / 1e6);
    const double pressure = bc.solver->pressureSeconds - pressureBefore;
    const double nodes = static_cast<double>(cs.nx) * cs.ny * cs.nz;
    const MultigridPressure* mg = bc.solver->multigrid.get();
    // Bytes all ranks sent to each other, added over the ranks.
    RankComm& ranks = processRanks();
    const HaloTraffic& traffic = bc.solver->traffic;
    const double stepBytes = ranks.allreduceSum(static_cast<double>(traffic.stepBytes));
    const double sweepBytes = ranks.allreduceSum(static_cast<double>(traffic.sweepBytes));
    const double gatherBytes = ranks.allreduceSum(static_cast<double>(traffic.gatherBytes));
    const double sweepExchanges = static_cast<double>(traffic.sweeps);
    // The team size each rank's sizer chose for the next step, smallest and largest.
    const double team = bc.solver->teamSizer.teamSize();
    const double teamLeast = -ranks.allreduceMax(-team), teamMost = ranks.allreduceMax(team);
    // The longest any rank spent in the exchanges (sending, and waiting for its neighbours).
    const double stepWait = ranks.allreduceMax(traffic.stepSeconds);
    const double sweepWait = ranks.allreduceMax(traffic.sweepSeconds);
    const double memory = statusMemoryMiB("VmHWM:");
    const double memoryMost = ranks.allreduceMax(memory);
    const double memoryAll = ranks.allreduceSum(memory);
    // Rank 0 keeps the whole cell classes for the figures and readouts; the others only
    // those of their slabs.
    const double memoryOthers = ranks.allreduceMax(ranks.leader() ? 0.0 : memory);
    // The peak comes from the construction of the boundary (whole grid on every rank); what
    // a rank holds while it steps is its resident memory after the steps.
    const double resident = statusMemoryMiB("VmRSS:");
    const double residentMost = ranks.allreduceMax(resident);
    const double residentOthers = ranks.allreduceMax(ranks.leader() ? 0.0 : resident);
    if (!ranks.leader()) return 0;
    std::printf("grid %d x %d x %d, %d threads, %ld steps\n", cs.nx, cs.ny, cs.nz, cs.numThreads,
                steps);
    if (!ranks.single()) {
        std::printf("ranks:                  %d, %d threads each (ranks x threads = %d)\n",
                    ranks.size(), cs.numThreads, ranks.size() * cs.numThreads);
        std::printf("halo bytes per step:    %.0f between phases, %.0f in the sweeps\n",
                    stepBytes / steps, sweepBytes / steps);
        std::printf("halo bytes per sweep:   %.0f\n",
                    sweepExchanges > 0 ? sweepBytes / sweepExchanges : 0.0);
        std::printf("sweep exchanges per step: %.1f\n", sweepExchanges / steps);
        std::printf("team size of the ranks: %.0f to %.0f threads for the next step\n",
                    teamLeast, teamMost);
        std::printf("time in exchanges:      %.2f ms a step between phases, %.2f ms in the "
                    "sweeps (the longest of any rank, waits included)\n",
                    1000.0 * stepWait / steps, 1000.0 * sweepWait / steps);
        std::printf("gather bytes per step:  %.0f (whole fields for the outputs)\n",
                    gatherBytes / steps);
    }
    if (mg)
        std::printf("pressure solver:        multigrid V-cycles, %d levels\n", mg->levels());
    else
        std::printf("pressure solver:        SOR sweeps\n");
    if (ranks.single())
        std::printf("peak memory:            %.0f MiB\n", memory);
    else
        std::printf("peak memory per rank:   %.0f MiB at most, %.0f MiB on rank 0, %.0f MiB "
                    "in all\n",
                    memoryMost, memory, memoryAll);
    if (!ranks.single())
        std::printf("peak memory of the other ranks: %.0f MiB at most\n", memoryOthers);
    if (ranks.single())
        std::printf("memory after the steps: %.0f MiB\n", resident);
    else
        std::printf("memory after the steps: %.0f MiB at most per rank, %.0f MiB on rank 0, "
                    "%.0f MiB at most on the others\n",
                    residentMost, resident, residentOthers);
    std::printf("ms per step:            %.4f\n", 1000.0 * seconds / steps);
    std::printf("pressure ms per step:   %.4f (%.1f %% of the step)\n", 1000.0 * pressure / steps,
                100.0 * pressure / seconds);
    std::printf(mg ? "V-cycles per step:      %.1f\n" : "SOR sweeps per step:    %.1f\n",
                static_cast<double>(sweeps) / steps);
    std::printf(mg ? "V-cycles per second:    %.1f\n" : "SOR sweeps per second:  %.1f\n",
                sweeps / seconds);
    std::printf("node updates per second: %.4e\n", nodes * steps / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gCommandLine = commandLine(argc, argv);
    const ParseResult parsed =
        parseArguments(std::vector<std::string>(argv + 1, argv + argc), kCommands, kOptions);
    switch (parsed.action) {
        case ParseAction::Help:
            std::fputs(overviewText(kProgram, kDescription, kCommands, kOptions).c_str(), stdout);
            return 0;
        case ParseAction::CommandHelp:
            std::fputs(commandHelpText(kProgram, *parsed.invocation.command, kOptions).c_str(),
                       stdout);
            return 0;
        case ParseAction::Version:
            std::printf("%s %s %s (build %s)\n", kProductName, kProgram, kProductVersion,
                        buildCommit());
            return 0;
        case ParseAction::UsageError: {
            const CommandSpec* command = parsed.invocation.command;
            const std::string help = command
                                         ? std::string(kProgram) + " " + command->name + " --help"
                                         : std::string(kProgram) + " --help";
            return fail(parsed.error + "; see " + help, 2);
        }
        case ParseAction::Run:
            break;
    }
    return parsed.invocation.command->handler(parsed.invocation);
}

}  // namespace rv::batch

#ifdef RV_HAVE_MPI
namespace {
// Whether mpirun (or another launcher of MPI jobs) started this process: only then is MPI
// started, so a plain rvx-batch is one process that never touches MPI.
bool startedAsRank() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}
}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef RV_HAVE_MPI
    std::unique_ptr<rv::RankComm> ranks;
    if (startedAsRank()) {
        ranks = rv::startMpiRanks(&argc, &argv);
        if (!ranks) return 1;
        rv::installRanks(ranks.get());
    }
    int code = 1;
    try {
        code = rv::batch::main(argc, argv);
    } catch (const std::bad_alloc&) {
        // The other ranks wait for this one in the step's exchanges: end them all.
        if (!ranks) throw;
        std::fprintf(stderr,
                     "rvx-batch: rank %d of %d cannot allocate memory; every rank stops\n",
                     ranks->rank(), ranks->size());
        ranks->abortAll(1);
    }
    rv::installRanks(nullptr);
    return code;
#else
    return rv::batch::main(argc, argv);
#endif
}
