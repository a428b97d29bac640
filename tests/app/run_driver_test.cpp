#include "app/run_driver.h"
#include "app/divergence_watch.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "../output/output_fixture.h"
#include "boundary/boundary_data.h"
#include "case/case_setup.h"
#include "output/dump.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// A solver whose step only counts and marks u with the number of steps taken.
class CountingSolver : public solverCommon {
public:
    CountingSolver(CaseParameters& cs, const BoundaryData& bd) : solverCommon(cs, bd) {
        u.fill(1.0);
    }
    Field3D* getField(int index) override { return tableEntry(index); }
    void step() override {
        ++steps;
        if (onStep) onStep(*this);
    }
    // Counts, and records the step at which the run applied them.
    void applyBoundaryConditions() override {
        ++boundaryPasses;
        boundaryPassAfterSteps = steps;
    }
    int steps = 0;
    int boundaryPasses = 0, boundaryPassAfterSteps = -1;
    std::function<void(CountingSolver&)> onStep;
};

// A front end driven by a script: the frame number decides the input; records what happened.
class ScriptedFrontEnd : public RunFrontEnd {
public:
    std::function<int(AppContext&, int frame)> input = [](AppContext&, int) { return 0; };
    int frames = 0, presented = 0, pumped = 0;
    std::vector<int> drawnSteps;
    std::vector<double> deltatAtDraw;
    std::vector<OutputReport> reports;
    std::vector<int> reportSteps;

    int readInput(AppContext& ctx) override { return input(ctx, frames++); }
    void draw(AppContext& ctx, int mode) override {
        EXPECT_EQ(mode, kDrawRun);
        drawnSteps.push_back(ctx.currentStep);
        deltatAtDraw.push_back(ctx.caseParams.deltat);
    }
    void present(AppContext&) override { ++presented; }
    bool pumpMessages() override { ++pumped; return true; }
    void outputsWritten(const AppContext& ctx, const OutputReport& r) override {
        reports.push_back(r);
        reportSteps.push_back(ctx.currentStep);
    }
};

class RunDriverTest : public test::WorkingFolderTest {
protected:
    // A 2D case from parameter lines; the run objects are made from it.
    void makeRun(const std::string& params) {
        ctx_.caseParams = test::deriveTestCase("nx 8\nny 6\nnz 1\n" + params, &ctx_.viz);
        bd_ = createBoundaryData(ctx_.caseParams);
        bd_->fractionSum.assign(bd_->cellCount(), 0.25);
        solver_ = std::make_unique<CountingSolver>(ctx_.caseParams, *bd_);
        fields_ = takeFieldViews(*solver_, ctx_.caseParams);
        prepareLogs(ctx_.caseParams, ctx_.viz, ctx_.logs);
    }
    RunResult run() { return runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_); }
    void writeDumpAt(int step, double time) {
        ASSERT_TRUE(writeDump(ctx_.caseParams, fields_, step, time));
    }

    AppContext ctx_;
    std::unique_ptr<BoundaryData> bd_;
    std::unique_ptr<CountingSolver> solver_;
    FieldViews fields_;
    ScriptedFrontEnd frontEnd_;
};

// A stop request raised during step 12 ends the run after that step with a dump of the state
// it computed (step 13), holding the values of 13 steps; no later frame runs.
TEST_F(RunDriverTest, StopRequestEndsAfterTheStepWithItsDump) {
    makeRun("latts 100\nnfile 50\ndeltat 0.01\n");
    std::atomic<int> stop{0};
    solver_->onStep = [&](CountingSolver& s) {
        s.u.fill(1.0 + s.steps);
        if (s.steps == 13) stop = 2;  // the signal arrives while step 12 -> 13 is computed
    };
    RunOptions options;
    options.stopRequest = &stop;
    const RunResult r = runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_, options);
    EXPECT_EQ(r.end, RunEnd::Interrupted);
    EXPECT_EQ(r.step, 13);
    EXPECT_TRUE(r.dumpWritten);
    EXPECT_FALSE(r.dumpFailure.failed());
    EXPECT_EQ(solver_->steps, 13);
    EXPECT_EQ(frontEnd_.frames, 13);
    EXPECT_EQ(ctx_.currentStep, 13);
    ASSERT_TRUE(dumpExists(13));
    const std::string u = readFile("./dump/00000013/ufld.raw").value();
    double first;
    std::memcpy(&first, u.data(), 8);
    EXPECT_EQ(first, 14.0);
    EXPECT_NE(readFile("./dump/00000013/info.txt").value().find("time:    1.300000e-01"),
              std::string::npos);
    // The restart from it continues at 13 with its time.
    ctx_.caseParams.sts = 13;
    ctx_.caseParams.latts = 15;
    stop = 0;
    solver_->onStep = nullptr;
    ctx_.simTime = 0;
    const RunResult resumed = runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_, options);
    EXPECT_EQ(resumed.end, RunEnd::LastStepDone);
    EXPECT_NEAR(ctx_.simTime, 0.16, 1e-12);
}

// A request at the last step changes nothing: the run is complete.
TEST_F(RunDriverTest, StopRequestAtTheLastStepEndsNormally) {
    makeRun("latts 5\nnfile 50\n");
    std::atomic<int> stop{0};
    solver_->onStep = [&](CountingSolver& s) { if (s.steps == 6) stop = 2; };
    RunOptions options;
    options.stopRequest = &stop;
    EXPECT_EQ(runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_, options).end,
              RunEnd::LastStepDone);
    EXPECT_FALSE(dumpExists(6));
}

TEST_F(RunDriverTest, RunsFromStepZeroToLattsWithItsOutputs) {
    makeRun("latts 25\nnfile 10\ndeltat 0.01\n");
    const RunResult r = run();
    EXPECT_EQ(r.end, RunEnd::LastStepDone);
    EXPECT_EQ(solver_->steps, 26);
    EXPECT_EQ(frontEnd_.frames, 26);
    EXPECT_NEAR(ctx_.simTime, 0.26, 1e-12);
    EXPECT_EQ(listDirectory("./dump"),
              (std::vector<std::string>{"00000000", "00000010", "00000020", "00000025",
                                        "fields.xmf"}));
    // The fraction sum went into the output buffer and so into bc.raw.
    const std::string bc = readFile("./dump/00000010/bc.raw").value();
    double first;
    std::memcpy(&first, bc.data(), 8);
    EXPECT_EQ(first, 0.25);
    // The dump of step 10 holds the time before step 10 was computed.
    EXPECT_NE(readFile("./dump/00000010/info.txt").value().find("time:    1.000000e-01"),
              std::string::npos);
    // The boundary conditions went onto the initial field once, before the first step.
    EXPECT_EQ(solver_->boundaryPasses, 1);
    EXPECT_EQ(solver_->boundaryPassAfterSteps, 0);
}

TEST_F(RunDriverTest, StartEqualToLattsDrawsOneFrameAndComputesOneStep) {
    makeRun("latts 0\n");
    EXPECT_EQ(run().end, RunEnd::LastStepDone);
    EXPECT_EQ(frontEnd_.frames, 1);
    EXPECT_EQ(solver_->steps, 1);
    EXPECT_TRUE(dumpExists(0));
}

TEST_F(RunDriverTest, RestartLoadsTheDumpAndDoesNotRewriteIt) {
    makeRun("sts 30\nlatts 30\nnfile 10\n");
    Field3D& u = *fields_[kViewU];
    u.fill(7.0);
    writeDumpAt(30, 4.5);
    const auto before = fs::last_write_time("./dump/00000030/ufld.raw");
    u.fill(0.0);
    EXPECT_EQ(run().end, RunEnd::LastStepDone);
    EXPECT_EQ(frontEnd_.frames, 1);
    EXPECT_EQ(solver_->steps, 1);
    EXPECT_EQ(u.data[0], 7.0);  // loaded before the step (which leaves u alone here)
    EXPECT_EQ(solver_->boundaryPasses, 0);  // the dump's fields are used as they are
    EXPECT_EQ(fs::last_write_time("./dump/00000030/ufld.raw"), before);
    EXPECT_FALSE(frontEnd_.reports.at(0).dump);
    EXPECT_NEAR(ctx_.simTime, 4.5 + ctx_.caseParams.deltat, 1e-12);
}

TEST_F(RunDriverTest, RestartWithoutItsDumpEndsTheRunBeforeTheFirstFrame) {
    makeRun("sts 500\nlatts 600\n");
    EXPECT_EQ(run().end, RunEnd::DumpLoadFailed);
    EXPECT_EQ(frontEnd_.frames, 0);
    EXPECT_EQ(solver_->steps, 0);
}

TEST_F(RunDriverTest, HeldRunKeepsItsStepAndPresentsEveryFrame) {
    makeRun("latts 5\n");
    // The mouse button is held during frames 2, 3 and 4.
    frontEnd_.input = [](AppContext& c, int frame) {
        c.userInteracting = frame >= 2 && frame <= 4;
        return 0;
    };
    EXPECT_EQ(run().end, RunEnd::LastStepDone);
    EXPECT_EQ(frontEnd_.drawnSteps, (std::vector<int>{0, 1, 2, 2, 2, 2, 3, 4, 5}));
    EXPECT_EQ(solver_->steps, 6);
    // avgStepMs stays 0 here: only the held frames are presented.
    EXPECT_EQ(frontEnd_.presented, 3);
    // Outputs of step 2 are written once, by the frame that advances past it.
    EXPECT_EQ(frontEnd_.reportSteps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(RunDriverTest, InputEndingTheRunStopsAfterThatFrame) {
    makeRun("latts 100\n");
    frontEnd_.input = [](AppContext&, int frame) { return frame == 3 ? -1 : 0; };
    EXPECT_EQ(run().end, RunEnd::InputEnded);
    EXPECT_EQ(frontEnd_.frames, 4);
    EXPECT_EQ(solver_->steps, 4);
}

TEST_F(RunDriverTest, TimeStepIsAdaptedEveryFrameFromStepTen) {
    makeRun("latts 12\ncfl 0.5\nuinW 2\nlx 1\nly 1\nmu 0\n");
    const double initial = ctx_.caseParams.deltat;
    solver_->onStep = [](CountingSolver& s) { s.u.fill(4.0); };
    run();
    ASSERT_EQ(frontEnd_.deltatAtDraw.size(), 13u);
    EXPECT_EQ(frontEnd_.deltatAtDraw[9], initial);
    // From step 10: cfl · h / |u|max (without viscosity there is no diffusive limit, and no
    // z limit in 2D), and the Courant number is then cfl itself.
    const CaseParameters& cs = ctx_.caseParams;
    EXPECT_DOUBLE_EQ(frontEnd_.deltatAtDraw[10], 0.5 * cs.dx / 4.0);
    EXPECT_DOUBLE_EQ(frontEnd_.deltatAtDraw[12], 0.5 * cs.dx / 4.0);
    EXPECT_NEAR(ctx_.maxCfl, 0.5, 1e-12);
}

TEST_F(RunDriverTest, NonFiniteFieldStopsBeforeTheNextDumpAndKeepsTheLastGoodOne) {
    makeRun("latts 40\nnfile 10\n");
    solver_->onStep = [](CountingSolver& s) {
        if (s.steps == 15) s.p.data[3] = std::numeric_limits<double>::quiet_NaN();
    };
    RunOptions options;
    options.stopOnNonFinite = true;
    const RunResult r = runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_, options);
    EXPECT_EQ(r.end, RunEnd::NonFinite);
    EXPECT_EQ(r.step, 20);
    EXPECT_TRUE(dumpExists(10));
    EXPECT_FALSE(dumpExists(20));
    EXPECT_EQ(r.lastSoundDump, 10);
    EXPECT_EQ(r.reason, "a value became NaN or infinite");
}

// A velocity growing without bound stops the run before the dump that would hold it; the last
// dump written before is the good one.
TEST_F(RunDriverTest, RunawayVelocityStopsBeforeItsDump) {
    makeRun("latts 40\nnfile 10\n");
    solver_->onStep = [](CountingSolver& s) {
        if (s.steps >= 12) s.u.data[7] *= 2.0;  // doubles every step from step 12
    };
    RunOptions options;
    options.stopOnNonFinite = options.stopOnDivergence = true;
    const RunResult r = runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_, options);
    EXPECT_EQ(r.end, RunEnd::Diverged);
    EXPECT_EQ(r.step, 15);  // u = 16 > 10 × 1 m/s in the state of step 15
    EXPECT_EQ(r.lastSoundDump, 10);
    EXPECT_TRUE(dumpExists(10));
    EXPECT_FALSE(dumpExists(20));
    EXPECT_NE(r.reason.find("a velocity of 16 m/s"), std::string::npos) << r.reason;
    EXPECT_NE(r.remedy.find("cfl"), std::string::npos) << r.remedy;
}

TEST_F(RunDriverTest, NonFiniteVelocityStopsAtOnce) {
    makeRun("latts 40\nnfile 10\n");
    solver_->onStep = [](CountingSolver& s) {
        if (s.steps == 15) s.u.data[5] = std::numeric_limits<double>::infinity();
    };
    RunOptions options;
    options.stopOnNonFinite = true;
    const RunResult r = runFrames(ctx_, *bd_, *solver_, fields_, frontEnd_, options);
    EXPECT_EQ(r.end, RunEnd::NonFinite);
    EXPECT_EQ(r.step, 15);
    EXPECT_EQ(solver_->steps, 15);
}

TEST_F(RunDriverTest, FieldsFiniteFindsAnyNonFiniteValueInUVWOrP) {
    makeRun("");
    struct Case {
        double value;
        bool finite;
    };
    const Case cases[] = {{0.0, true},
                          {-0.0, true},
                          {std::numeric_limits<double>::max(), true},
                          {-std::numeric_limits<double>::max(), true},
                          {std::numeric_limits<double>::denorm_min(), true},
                          {std::numeric_limits<double>::infinity(), false},
                          {-std::numeric_limits<double>::infinity(), false},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {-std::numeric_limits<double>::quiet_NaN(), false}};
    for (int view : {kViewU, kViewV, kViewW, kViewP}) {
        for (const Case& c : cases) {
            Field3D& f = *fields_[view];
            f.fill(1.0);
            f.data[f.size() - 1] = c.value;
            EXPECT_EQ(fieldsFinite(fields_), c.finite) << "view " << view << ": " << c.value;
            f.fill(1.0);
        }
    }
    // The display field is not checked.
    fields_[kViewDisplay]->fill(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(fieldsFinite(fields_));
}

TEST(PresentationRule, ThirtyFramesPerSecond) {
    struct Case {
        double avgStepMs;
        int step;
        bool held;
        bool presented;
    };
    const Case cases[] = {
        {0.0, 0, false, false},   // no average yet
        {0.0, 7, true, true},     // held: always
        {40.0, 7, false, true},   // a step takes longer than 33 ms: n = 0
        {10.0, 6, false, true},   // n = 3
        {10.0, 7, false, false},
        {1.0, 33, false, true},   // n = 33
        {1.0, 34, false, false},
        {1e-30, 5, false, false}, // n beyond any step number
    };
    for (const Case& c : cases) {
        AppContext ctx;
        ctx.avgStepMs = c.avgStepMs;
        ctx.currentStep = c.step;
        ctx.panelActive = c.held;
        EXPECT_EQ(presentationDue(ctx), c.presented) << c.avgStepMs << " ms, step " << c.step;
    }
}

class DumpSearchTest : public test::WorkingFolderTest {};

TEST_F(DumpSearchTest, FindsTheNextOrPreviousStoredStep) {
    for (int k : {0, 100, 200}) {
        fs::create_directories(dumpFolder(k));
        writeFileAtomic(dumpFolder(k) + "/info.txt", "x");
    }
    fs::create_directories(dumpFolder(150));  // a folder without info.txt is no dump
    struct Case {
        int current, direction, found;
    };
    const Case cases[] = {{300, -1, 200}, {200, -1, 100}, {100, 1, 200}, {200, 1, 200},
                          {100, -1, 0},   {0, -1, 0},     {190, 1, 200}, {195, 1, 195},
                          {0, 1, 100},    {150, 0, 150}};
    for (const Case& c : cases)
        EXPECT_EQ(searchDump(c.current, c.direction, 10, 200), c.found)
            << "from " << c.current << " direction " << c.direction;
}

TEST_F(RunDriverTest, AnalysisModeShowsNewestDumpAndMovesOnRequest) {
    makeRun("latts 200\n");
    for (int k : {0, 100, 200}) {
        fields_[kViewU]->fill(k);
        writeDumpAt(k, k * 0.01);
    }
    ctx_.analysisMode = true;
    // Each request is made in the frame after the previous dump was shown twice.
    std::vector<double> uShown;
    frontEnd_.input = [&](AppContext& c, int frame) {
        uShown.push_back(fields_[kViewU]->data[0]);
        const int requests[] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
        if (frame >= 9) return -1;
        c.dumpStepRequest = requests[frame];
        return 0;
    };
    EXPECT_EQ(run().end, RunEnd::InputEnded);
    EXPECT_EQ(solver_->steps, 0);
    EXPECT_EQ(frontEnd_.drawnSteps, (std::vector<int>{200, 200, 200, 100, 100, 200, 200, 200,
                                                       200, 200}));
    EXPECT_EQ(uShown.back(), 200.0);
    EXPECT_DOUBLE_EQ(ctx_.simTime, 2.0);
    EXPECT_TRUE(frontEnd_.reports.empty());  // the analysis mode writes nothing
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The divergence rule on states and steps made up here.
TEST(DivergenceWatch, CallsARunUnsoundOnlyWhenItsDivergenceIsCertain) {
    CaseParameters cs;
    cs.nx = cs.ny = 11;
    cs.dx = cs.dy = 0.1;
    cs.uinB = 2.0;  // the fastest class: speed scale 2 m/s
    cs.peps = 1e-12;
    buildBoundaryTables(cs);
    DivergenceWatch watch(cs);
    EXPECT_DOUBLE_EQ(watch.speedScale(), 2.0);

    struct State {
        const char* what;
        int cmode;
        double uMax, vMax, rhoMin, residual;
        const char* why;  // empty: sound
    };
    const State states[] = {
        {"calm", 0, 1.9, 0.5, VelocityExtremes::kNoDensityLimit, 1e-6, ""},
        {"ten times the scale", 0, 20.0, 0.0, VelocityExtremes::kNoDensityLimit, 0, ""},
        {"beyond", 0, 0.0, 20.01, VelocityExtremes::kNoDensityLimit, 0,
         "a velocity of 20 m/s, more than 10 times the case's speed scale of 2 m/s"},
        {"no residual yet", 0, 1, 0, VelocityExtremes::kNoDensityLimit, kNoResidualYet, ""},
        // rhoW 1 and the speed scale 2 m/s: a pressure scale of 4 Pa, limit 4e4 Pa a sweep.
        {"large residual", 0, 1, 0, VelocityExtremes::kNoDensityLimit, 3.9e4 / 1e5, ""},
        {"residual", 0, 1, 0, VelocityExtremes::kNoDensityLimit, 0.5,
         "the pressure iteration's last sweep changed the pressure by 5e+04 Pa, more than 10000 "
         "times the case's pressure scale of 4 Pa"},
        {"cold gas", 1, 1, 0, -0.2, 0, "a temperature at or below 0 K"},
        {"warm gas", 1, 1, 0, 0.2, 0, ""},
    };
    for (const State& st : states) {
        cs.cmode = st.cmode;
        cs.lastResidual = st.residual;
        VelocityExtremes e;
        e.uMax = st.uMax;
        e.vMax = st.vMax;
        e.rhoMin = st.rhoMin;
        EXPECT_EQ(watch.checkState(cs, e), st.why) << st.what;
    }

    // A fixed step: the Courant number of the state, never above 1.
    cs.cmode = 0;
    cs.fixedTimeStep = true;
    cs.deltat = 0.02;
    EXPECT_EQ(watch.checkStep(cs, 0, 1.0), "");
    EXPECT_EQ(watch.checkStep(cs, 5, 1.25),
              "the fixed time step 0.02 s gives a Courant number of 1.25, above 1");
    EXPECT_EQ(watch.remedy(cs, 1.25),
              "set deltat below 0.016 s in input/param.txt (a Courant number of 1), or 0 for "
              "the adaptive step");

    // An adaptive step: measured against its value at step 10.
    cs.fixedTimeStep = false;
    DivergenceWatch adaptive(cs);
    cs.deltat = 1e-6;
    EXPECT_EQ(adaptive.checkStep(cs, 3, 7.0), "");  // before step 10, and any Courant number
    cs.deltat = 1e-2;
    EXPECT_EQ(adaptive.checkStep(cs, 10, 0.3), "");
    cs.deltat = 1.1e-5;
    EXPECT_EQ(adaptive.checkStep(cs, 500, 0.3), "");
    cs.deltat = 0.9e-5;
    EXPECT_EQ(adaptive.checkStep(cs, 501, 0.3),
              "the adaptive time step fell to 9e-06 s, below 0.001 times its first value 0.01 s");
    EXPECT_NE(adaptive.remedy(cs, 0.3).find("set a smaller cfl"), std::string::npos);
}

}  // namespace
}  // namespace rv
