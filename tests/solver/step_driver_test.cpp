// The step driver: the Poisson loop's bookkeeping (loopmax, first-check convergence, 41 sweeps
// for convergence at 40), relaxation, mean-pressure adjustment, one thread against several,
// determinism, and the adaptive time step with its CFL number.
#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "solver/momentum.h"
#include "solver/solver.h"
#include "solver/thermo_step.h"
#include "solver/time_step.h"
#include "solver_test_case.h"
#include "support/busy_machine.h"
#include "support/allocation_counter.h"

namespace rv {
namespace {

using testing::TestBoundary;

// A closed box with a moving initial field, so the first steps have a real pressure solve.
CaseParameters boxCase(int nz, int threads, int nx = 14, int ny = 12) {
    CaseParameters cs;
    cs.nx = nx;
    cs.ny = ny;
    cs.nz = nz;
    cs.lx = 0.01 * nx;
    cs.ly = 0.01 * ny;
    cs.lz = nz > 1 ? 0.1 : 0.0;
    cs.ibm = 0;
    cs.uinW = 0.4;
    cs.vinW = 0.2;
    cs.winW = 0.1;
    cs.mu = 1e-3;
    cs.rhoW = 1.0;
    cs.deltat = 2e-3;
    cs.Cs = nz > 1 ? 0.17 : kFree;
    testing::finishCase(cs, threads);
    return cs;
}

struct SolverRun {
    CaseParameters cs;
    TestBoundary bd;
    std::unique_ptr<incompSolver> solver;
    explicit SolverRun(const CaseParameters& c) : cs(c), bd(cs) {
        bd.classify(cs);
        solver = std::make_unique<incompSolver>(cs, *bd);
    }
};

TEST(StepDriver, LoopmaxZeroRunsNoSweep) {
    for (int loopmax : {0, -3}) {
        CaseParameters cs = boxCase(1, 2);
        cs.loopmax = loopmax;
        cs.presAdjustFlag = false;
        SolverRun run(cs);
        incompSolver& s = *run.solver;
        for (std::size_t n = 0; n < s.p.size(); ++n) s.p.data[n] = 0.01 * double(n % 13);
        Field3D before(cs.nx, cs.ny, cs.nz);
        before.copyFrom(s.p);
        run.cs.lastIterations = 777;
        s.step();
        for (int j = 1; j < cs.ny - 1; ++j)
            for (int i = 1; i < cs.nx - 1; ++i) ASSERT_EQ(s.p(i, j, 0), before(i, j, 0));
        EXPECT_EQ(s.iteration, 0);
        EXPECT_FALSE(s.converged);
        EXPECT_EQ(run.cs.lastIterations, 777);
        EXPECT_EQ(run.cs.lastResidual, kNoResidualYet);
    }
}

TEST(StepDriver, FirstCheckBelowToleranceStopsAfterOneSweep) {
    CaseParameters cs = boxCase(5, 3);
    cs.peps = 1e30;
    SolverRun run(cs);
    run.solver->step();
    EXPECT_TRUE(run.solver->converged);
    EXPECT_EQ(run.solver->iteration, 1);
    EXPECT_EQ(run.cs.lastIterations, 0);
    EXPECT_GT(run.cs.lastResidual, 0.0);
}

TEST(StepDriver, ZeroRightHandSideConvergesAtIterationZero) {
    // Fluid at rest: R = 0, p = 0 stays 0 and the first check finds no change.
    CaseParameters cs = boxCase(1, 2);
    cs.uinW = cs.vinW = cs.winW = 0;
    testing::finishCase(cs, 2);
    SolverRun run(cs);
    run.solver->step();
    EXPECT_EQ(run.cs.lastIterations, 0);
    EXPECT_EQ(run.cs.lastResidual, 0.0);
    EXPECT_EQ(run.solver->iteration, 1);
    for (std::size_t n = 0; n < run.solver->p.size(); ++n) ASSERT_EQ(run.solver->p.data[n], 0.0);
}

TEST(StepDriver, ConvergenceAtForty) {
    // The residuals of the checks at 20 and 40 from runs without a tolerance; a tolerance
    // between them converges at the check of iteration 40, after 41 sweeps.
    auto residualAfter = [](int loopmax) {
        CaseParameters cs = boxCase(1, 1);
        cs.peps = 0;
        cs.loopmax = loopmax;
        SolverRun run(cs);
        run.solver->step();
        EXPECT_EQ(run.solver->iteration, loopmax);
        EXPECT_EQ(run.cs.lastIterations, loopmax);
        return run.cs.lastResidual;
    };
    const double r20 = residualAfter(21);
    const double r40 = residualAfter(41);
    ASSERT_LT(r40, r20);
    CaseParameters cs = boxCase(1, 1);
    cs.peps = std::sqrt(r20 * r40);
    cs.loopmax = 1000;
    SolverRun run(cs);
    run.solver->step();
    EXPECT_TRUE(run.solver->converged);
    EXPECT_EQ(run.cs.lastIterations, 40);
    EXPECT_EQ(run.solver->iteration, 41);
    EXPECT_EQ(run.cs.lastResidual, r40);
}

TEST(StepDriver, RelaxationWithZeroFactorKeepsTheInteriorPressure) {
    CaseParameters cs = boxCase(1, 2);
    cs.presRelax = 0.0f;
    cs.presAdjustFlag = false;
    SolverRun run(cs);
    incompSolver& s = *run.solver;
    for (std::size_t n = 0; n < s.p.size(); ++n) s.p.data[n] = 0.5 + 0.01 * double(n % 7);
    Field3D before(cs.nx, cs.ny, cs.nz);
    before.copyFrom(s.p);
    s.step();
    EXPECT_GT(s.iteration, 0);
    for (int j = 1; j < cs.ny - 1; ++j)
        for (int i = 1; i < cs.nx - 1; ++i) ASSERT_EQ(s.p(i, j, 0), before(i, j, 0));
}

TEST(StepDriver, MeanPressureAdjustmentGivesZeroMean) {
    for (int nz : {1, 26}) {
        for (bool adjust : {true, false}) {
            CaseParameters cs = nz > 1 ? boxCase(26, 4) : boxCase(1, 4, 20, 40);
            cs.presAdjustFlag = adjust;
            SolverRun run(cs);
            incompSolver& s = *run.solver;
            for (std::size_t n = 0; n < s.p.size(); ++n) s.p.data[n] = 3.0;
            for (int step = 0; step < 3; ++step) s.step();
            double sum = 0, scale = 0;
            for (std::size_t n = 0; n < s.p.size(); ++n) {
                sum += s.p.data[n];
                scale += std::fabs(s.p.data[n]);
            }
            ASSERT_GT(scale, 0.0);
            if (adjust)
                EXPECT_LT(std::fabs(sum) / scale, 1e-12) << nz;
            else
                EXPECT_GT(std::fabs(sum) / scale, 0.5) << nz;
        }
    }
}

TEST(StepDriver, OneThreadIsDeterministic) {
    CaseParameters cs = boxCase(6, 1);
    SolverRun a(cs), b(cs);
    for (int step = 0; step < 3; ++step) {
        a.solver->step();
        b.solver->step();
    }
    for (int index : {kFieldU, kFieldV, kFieldW, kFieldP}) {
        const Field3D& fa = *a.solver->getField(index);
        const Field3D& fb = *b.solver->getField(index);
        for (std::size_t n = 0; n < fa.size(); ++n) ASSERT_EQ(fa.data[n], fb.data[n]);
    }
}

// The step divides by spacings and densities through reciprocals; over 20 steps its fields stay
// within 1e-12 of the division form, relative to each field's largest magnitude, in both modes,
// 2D and 3D, with the subgrid model, turbulent scalars, species and age (and a warm blob in the
// thermo-fluid mode). The sweeps run a fixed count (peps 0), so both forms run the same solve
// and the difference is that of the explicit phases. The forms must differ somewhere, or the
// choice would not reach the loops.
TEST(StepDriver, ReciprocalQuotientsAgreeWithDivisionOverTwentySteps) {
    struct Restore {
        ~Restore() { setQuotients(Quotients::kReciprocal); }
    } restore;
    for (int cmode : {0, 1}) {
        for (int nz : {1, 10}) {
            CaseParameters cs = boxCase(nz, 1);
            cs.cmode = cmode;
            cs.Sct = nz > 1 ? 0.7 : kFree;
            cs.ageFlag = true;
            cs.massfrW = 0.1;
            cs.gfy = cmode == 1 ? -9.8 : 0.0;
            cs.mu = cmode == 1 ? 1.8e-3 : 1e-3;
            testing::finishCase(cs, 1);
            cs.peps = 0;
            cs.loopmax = 30;
            ASSERT_TRUE(cs.speciesActive);
            TestBoundary bd(cs);
            bd.classify(cs);
            std::unique_ptr<solverCommon> runs[2];
            const Quotients forms[2] = {Quotients::kDivision, Quotients::kReciprocal};
            for (int r = 0; r < 2; ++r) {
                setQuotients(forms[r]);
                CaseParameters c = cs;
                if (cmode == 0) {
                    runs[r] = std::make_unique<incompSolver>(c, *bd);
                } else {
                    auto t = std::make_unique<incompSolverThermo>(c, *bd);
                    for (int k = 0; k < std::max(1, nz / 2); ++k)
                        for (int j = 3; j < 7; ++j)
                            for (int i = 3; i < 7; ++i) t->T(i, j, k) = 340;
                    for (const ThreadBlock& b : t->blocks) updateDensity(c, t->T, t->rho, b);
                    runs[r] = std::move(t);
                }
                for (int step = 0; step < 20; ++step) runs[r]->step();
            }
            bool differ = false;
            for (int index : {kFieldU, kFieldV, kFieldW, kFieldP, kFieldY, kFieldAge, kFieldT,
                              kFieldRho}) {
                const Field3D* exact = runs[0]->getField(index);
                const Field3D* fast = runs[1]->getField(index);
                if (!exact || !fast || exact->empty()) continue;
                double scale = 0, diff = 0;
                for (std::size_t n = 0; n < exact->size(); ++n) {
                    scale = std::max(scale, std::fabs(exact->data[n]));
                    diff = std::max(diff, std::fabs(fast->data[n] - exact->data[n]));
                }
                differ = differ || diff > 0;
                EXPECT_LE(diff, 1e-12 * scale)
                    << "mode " << cmode << " nz " << nz << " field " << index;
            }
            EXPECT_TRUE(differ) << "mode " << cmode << " nz " << nz;
        }
    }
}

// With several threads the result differs from one thread only through the timing of the
// border reads inside the sweeps, which a converged solve makes smaller than its tolerance.
// Blocks are kept several nodes thick: with blocks of one or two rows nearly every update
// reads a neighbour that is being updated at the same moment, which at ω = 1.8 can grow
// instead of converging.
TEST(StepDriver, SeveralThreadsAgreeWithOne) {
    struct Grid {
        int nx, ny, nz;
    };
    for (const Grid g : {Grid{20, 40, 1}, Grid{14, 12, 26}}) {
        CaseParameters one = boxCase(g.nz, 1, g.nx, g.ny);
        one.peps = 1e-13;
        one.loopmax = 5000;
        SolverRun ref(one);
        for (int step = 0; step < 3; ++step) ref.solver->step();
        for (int threads : {2, 4}) {
            CaseParameters many = boxCase(g.nz, threads, g.nx, g.ny);
            many.peps = one.peps;
            many.loopmax = one.loopmax;
            ASSERT_EQ(many.numThreads, threads);
            SolverRun run(many);
            for (int step = 0; step < 3; ++step) run.solver->step();
            double uScale = 0, pScale = 0, du = 0, dp = 0;
            for (std::size_t n = 0; n < run.solver->u.size(); ++n) {
                uScale = std::max(uScale, std::fabs(ref.solver->u.data[n]));
                pScale = std::max(pScale, std::fabs(ref.solver->p.data[n]));
                du = std::max(du, std::fabs(run.solver->u.data[n] - ref.solver->u.data[n]));
                dp = std::max(dp, std::fabs(run.solver->p.data[n] - ref.solver->p.data[n]));
            }
            EXPECT_LT(du, 1e-7 * uScale) << g.nz << " " << threads;
            EXPECT_LT(dp, 1e-5 * pScale) << g.nz << " " << threads;
        }
    }
}

TEST(StepDriver, ThermoStepKeepsTheIdealGasLaw) {
    CaseParameters cs = boxCase(26, 3);
    cs.cmode = 1;
    cs.tempW = 300;
    cs.tempWallK = 350;
    cs.gfy = -9.8;
    testing::finishCase(cs, 3);
    TestBoundary bd(cs);
    bd.classify(cs);
    incompSolverThermo s(cs, *bd);
    for (int step = 0; step < 3; ++step) s.step();
    const double c = cs.molarMass * cs.presW / cs.gasConstant;
    for (std::size_t n = 0; n < s.T.size(); ++n)
        ASSERT_NEAR(s.rho.data[n] * s.T.data[n], c, 1e-9 * c);
    EXPECT_GT(s.iteration, 0);
}

TEST(StepDriver, StepAllocatesNothing) {
    for (int cmode : {0, 1}) {
        CaseParameters cs = boxCase(26, 4);
        cs.cmode = cmode;
        cs.ageFlag = true;
        cs.massfrW = 0.1;
        testing::finishCase(cs, 4);
        TestBoundary bd(cs);
        bd.classify(cs);
        std::unique_ptr<solverCommon> s;
        if (cmode == 0)
            s = std::make_unique<incompSolver>(cs, *bd);
        else
            s = std::make_unique<incompSolverThermo>(cs, *bd);
        s->step();  // the thread team exists from here on
        // The counter sees an allocation.
        allocations = 0;
        countAllocations = true;
        ::operator delete(::operator new(8));
        countAllocations = false;
        ASSERT_EQ(allocations.load(), 1);
        allocations = 0;
        countAllocations = true;
        for (int step = 0; step < 3; ++step) s->step();
        countAllocations = false;
        EXPECT_EQ(allocations.load(), 0) << cmode;
    }
}

// Should the run time give fewer threads than blocks (here: a step from inside a parallel
// region, where nested teams have one thread), every block is still computed.
TEST(StepDriver, SmallerTeamStillComputesEveryBlock) {
    CaseParameters cs = boxCase(26, 4);
    cs.peps = 1e-13;
    cs.loopmax = 5000;
    SolverRun full(cs), nested(cs);
    ASSERT_EQ(cs.numThreads, 4);
    full.solver->step();
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        nested.solver->step();
    }
    omp_set_max_active_levels(levels);
    double scale = 0, diff = 0;
    for (std::size_t n = 0; n < full.solver->u.size(); ++n) {
        scale = std::max(scale, std::fabs(full.solver->u.data[n]));
        diff = std::max(diff, std::fabs(full.solver->u.data[n] - nested.solver->u.data[n]));
    }
    EXPECT_GT(scale, 0.0);
    EXPECT_LT(diff, 1e-7 * scale);
}

// A threaded step on a machine that is busier than the team is large: four threads and two
// busy loops share one core. Waits that spun through their time slices took seconds per step
// here; the step must go on at a pace that is no more than a few times the one-thread pace.
TEST(StepDriver, ThreadedStepOnAnOversubscribedCoreKeepsGoing) {
    CaseParameters cs = boxCase(1, 4, 65, 65);
    cs.peps = 0;
    cs.loopmax = 100;
    std::chrono::duration<double> took{};
    std::unique_ptr<SolverRun> run;
    {
        // Pinned before the solver is made, so that its thread team starts on the one core too.
        const testing::OnOneCore pinned;
        const testing::CompetingLoad load(2);
        run = std::make_unique<SolverRun>(cs);
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 10; ++n) run->solver->step();
        took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(run->cs.lastIterations, 100);
    EXPECT_TRUE(std::isfinite(run->solver->p(30, 30, 0)));
    // 10 steps of 100 sweeps on 65² nodes take milliseconds on one idle core.
    EXPECT_LT(took.count(), 20.0);
}

// ---------------------------------------------------------------------------------------------
// Adaptive time step

TEST(TimeStep, AdaptiveFromStepTenWithTheAdvectiveLimits) {
    CaseParameters cs = testing::makeCase(11, 21, 1, 1.0, 1.0, 0.0);  // dx 0.1, dy 0.05
    cs.cfl = 0.5;
    cs.mu = 0;  // no diffusion: the advective limits alone
    ASSERT_FALSE(cs.fixedTimeStep);
    const double initial = cs.deltat;
    VelocityExtremes e;
    e.uMax = 2.0;
    e.vMax = 0.5;
    e.wMax = 0.0;
    for (int step = 0; step < 10; ++step) {
        const double cflNumber = adaptTimeStep(cs, step, e);
        EXPECT_EQ(cs.deltat, initial);
        EXPECT_DOUBLE_EQ(cflNumber, initial * std::max(2.0 / 0.1, 0.5 / 0.05));
    }
    const double cflNumber = adaptTimeStep(cs, 10, e);
    // min(dx/|u|, dy/|v|, dz/1e-5) = min(0.05, 0.1, 1e5).
    EXPECT_DOUBLE_EQ(cs.deltat, 0.5 * 0.05);
    EXPECT_DOUBLE_EQ(cflNumber, cs.deltat * 20.0);
    // At rest every advective limit uses the 1e-5 floor.
    e = VelocityExtremes{};
    adaptTimeStep(cs, 11, e);
    EXPECT_DOUBLE_EQ(cs.deltat, 0.5 * 0.05 / 1e-5);
}

// The diffusive rate 2·D·Σ 1/h², D the largest diffusivity the step integrates, adds to the
// advective rate: deltat = cfl / (2·D·Σ 1/h² + max(|u|/dx, |v|/dy, |w|/dz)).
TEST(TimeStep, DiffusiveLimitHoldsEveryDiffusionInBothModes) {
    struct Case {
        const char* what;
        int cmode, nz;
        double mu, Pr, Sc, Cs, Sct, rhoMin, strain;
        bool species;
        double expectedD;  // at rho (rhoW 2 in the fluid mode, rhoMin in the thermo mode)
    };
    // Cc of the 3D grid below: 2√2·Cs²·3·0.1²; with Cs 0.2: 2√2·0.04·0.03.
    const double cc = 2.0 * std::sqrt(2.0) * 0.04 * 0.03;
    const Case cases[] = {
        {"fluid viscous uses rhoW", 0, 1, 0.1, 0.7, 1.0, kFree, kFree, 0, 0, false, 0.1 / 2},
        {"fluid species Sc 0.5", 0, 1, 0.1, 0.7, 0.5, kFree, kFree, 0, 0, true, 0.1 / 2 / 0.5},
        {"thermo Pr 0.4 at rhoMin", 1, 1, 0.1, 0.4, 1.0, kFree, kFree, 0.8, 0, false,
         0.1 / (0.8 * 0.4)},
        {"thermo Pr 0.71", 1, 1, 0.1, 0.71, 1.0, kFree, kFree, 0.8, 0, false, 0.1 / (0.8 * 0.71)},
        {"fluid subgrid viscosity", 0, 11, 1e-3, 0.7, 1.0, 0.2, kFree, 0, 50.0, false,
         1e-3 / 2 + cc * 50.0},
        {"fluid subgrid species", 0, 11, 1e-3, 0.7, 0.2, 0.2, 0.1, 0, 50.0, true,
         std::max(1e-3 / 2 + cc * 50.0, 1e-3 / 2 / 0.2 + 0.5 * cc * 50.0 / 0.1)},
        {"thermo subgrid temperature", 1, 11, 1e-3, 0.1, 1.0, 0.2, 0.5, 1.0, 50.0, false,
         std::max(1e-3 + cc * 50.0, 1e-3 / 0.1 + cc * cc * 50.0 / 0.5)},
    };
    for (const Case& c : cases) {
        CaseParameters cs = testing::makeCase(11, 11, c.nz, 1.0, 1.0, c.nz > 1 ? 1.0 : 0.0);
        cs.cmode = c.cmode;
        cs.rhoW = 2.0;
        cs.mu = c.mu;
        cs.Pr = c.Pr;
        cs.Sc = c.Sc;
        cs.Cs = c.Cs;
        cs.Sct = c.Sct;
        cs.speciesActive = c.species;
        cs.cfl = 0.5;
        VelocityExtremes e;
        e.uMax = 0.3;  // an advective rate of 3 per second
        e.strainMax = c.strain;
        if (c.cmode == 1) e.rhoMin = c.rhoMin;
        adaptTimeStep(cs, 20, e);
        const double sum = c.nz > 1 ? 300.0 : 200.0;  // Σ 1/h² with h = 0.1
        EXPECT_NEAR(cs.deltat, 0.5 / (2.0 * c.expectedD * sum + 3.0), 1e-12 * cs.deltat) << c.what;
        // The diffusion numbers summed over the directions and the Courant number together
        // stay at cfl.
        EXPECT_LE(2.0 * c.expectedD * cs.deltat * sum + 3.0 * cs.deltat, 0.5 * (1 + 1e-12))
            << c.what;
    }
}

TEST(TimeStep, LargestStrainRateOfAShearFlow) {
    // u = 3·y: the only gradient Dy u = 3, so S2 = 2·3² and √S2 = 3√2.
    Field3D u(6, 7, 5), v(6, 7, 5), w(6, 7, 5);
    const double dy = 0.25;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 6; ++i) u(i, j, k) = 3.0 * j * dy;
    EXPECT_NEAR(largestStrainRate(u, v, w, 0.1, dy, 0.3), 3.0 * std::sqrt(2.0), 1e-12);
    Field3D flat(6, 7, 1);
    EXPECT_EQ(largestStrainRate(flat, flat, flat, 0.1, 0.1, 1.0), 0.0);
}

TEST(TimeStep, FixedStepNeverChangesButTheCflNumberFollows) {
    CaseParameters cs = testing::makeCase(11, 11, 1, 1.0, 1.0, 0.0);
    cs.deltat = 0.01;
    testing::finishCase(cs, 1);
    ASSERT_TRUE(cs.fixedTimeStep);
    VelocityExtremes e;
    for (int step : {0, 10, 100}) {
        e.uMax = 0.1 * step;
        const double cflNumber = adaptTimeStep(cs, step, e);
        EXPECT_EQ(cs.deltat, 0.01);
        EXPECT_DOUBLE_EQ(cflNumber, 0.01 * e.uMax / 0.1);
    }
}

TEST(TimeStep, ExtremesFromTheSolverFields) {
    CaseParameters cs = boxCase(1, 1);
    cs.cmode = 1;
    testing::finishCase(cs, 1);
    TestBoundary bd(cs);
    bd.classify(cs);
    incompSolverThermo s(cs, *bd);
    s.u(3, 4, 0) = -7.0;
    s.v(5, 5, 0) = 3.0;
    s.rho(2, 2, 0) = 0.5;
    const VelocityExtremes e = velocityExtremes(s);
    EXPECT_EQ(e.uMax, 7.0);
    EXPECT_EQ(e.vMax, 3.0);
    EXPECT_EQ(e.wMax, 0.0);
    EXPECT_EQ(e.rhoMin, 0.5);
    CaseParameters cd = boxCase(1, 1);
    TestBoundary bd2(cd);
    bd2.classify(cd);
    incompSolver s2(cd, *bd2);
    EXPECT_EQ(velocityExtremes(s2).rhoMin, VelocityExtremes::kNoDensityLimit);
}

TEST(TimeStep, ExtremesOfLargeFields) {
    // Large enough to be scanned by a thread team.
    Field3D u(128, 128, 70), v(128, 128, 70), w(128, 128, 70), rho(128, 128, 70);
    rho.fill(1.2);
    u.data[u.size() - 1] = -4.0;
    v.data[12345] = 2.5;
    w.data[0] = -0.5;
    rho.data[777777] = 0.9;
    const VelocityExtremes e = velocityExtremes(u, v, w, &rho);
    EXPECT_EQ(e.uMax, 4.0);
    EXPECT_EQ(e.vMax, 2.5);
    EXPECT_EQ(e.wMax, 0.5);
    EXPECT_EQ(e.rhoMin, 0.9);
}

}  // namespace
}  // namespace rv
