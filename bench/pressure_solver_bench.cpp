// Pressure solver benchmarks: the multigrid V-cycles (presSolver 1) against the SOR sweeps on
// the same case in the same run, beside a copy-bandwidth probe measured in the same process.
//
// BM_PressureSolvers: the lid-driven cavity example at 257² and a closed 128³ box with a moving
// initial field, both at peps 1e-8, stepped with each solver in turn (five SOR steps, five
// multigrid steps, ...) so that both see the same machine load. Counters: pressure ms per step of
// each, their ratio, sweeps and cycles per step, and how far apart the two runs' velocities are
// at the end (largest difference over the largest speed). Arguments: case (0 = cavity 257²,
// 1 = box 128³), steps, threads.
//
// BM_CavityAccuracy: the distance of each solver's run from the converged one after 100 steps.
//
// BM_MultigridCycle: one V-cycle from a converged state on the cavity's grid and on the box's,
// per node of the finest grid and in SOR sweeps of the same grid timed alongside.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "solver/multigrid.h"
#include "solver/pressure.h"
#include "solver/solver.h"
#include "support/example_case.h"

namespace {

using namespace rv;
using namespace rvbench;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Copy bandwidth: bytes read and written per second by a streaming copy on `threads` threads,
// the best of a few passes over arrays well beyond the caches.

double copyBandwidth(int threads) {
    constexpr std::size_t n = std::size_t(1) << 24;  // 128 MiB per array
    static double* a = allocateFieldArray(n);
    static double* b = allocateFieldArray(n);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) a[i] = 1.0, b[i] = 0.0;
    double best = 0;
    for (int pass = 0; pass < 4; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static) num_threads(threads)
        for (std::size_t i = 0; i < n; ++i) b[i] = a[i];
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, 2.0 * sizeof(double) * n / s);
    }
    benchmark::DoNotOptimize(b[n / 2]);
    return best;
}

// ---------------------------------------------------------------------------------------------
// The two cases, each built once per solver.

struct BenchCase {
    std::unique_ptr<testing::ExampleCase> example;  // the cavity
    CaseParameters cs;                               // the box
    std::unique_ptr<BoundaryData> boundary;
    std::unique_ptr<solverCommon> solver;

    solverCommon& s() { return example ? *example->solver : *solver; }
    CaseParameters& params() { return example ? example->cs : cs; }
};

// The cavity example with its grid set to 257 × 257 and the pressure solver chosen.
std::unique_ptr<testing::ExampleCase> cavity257(int presSolver, int threads) {
    const fs::path dir = fs::temp_directory_path() / ("rv-bench-cavity257-" +
                                                      std::to_string(presSolver));
    fs::remove_all(dir);
    fs::create_directories(dir / "input");
    const fs::path from = fs::path(RV_SOURCE_DIR) / "examples/cavity2d/input";
    fs::copy_file(from / "bcXY0.bmp", dir / "input/bcXY0.bmp");
    std::ifstream in(from / "param.txt");
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#End", 0) == 0) continue;
        if (line.find(":nx ") != std::string::npos || line.find(":ny ") != std::string::npos)
            continue;
        out << line << "\n";
    }
    out << "nx 257\nny 257\npeps 1e-8\npresSolver " << presSolver << "\n#End of file";
    std::ofstream(dir / "input/param.txt") << out.str();
    auto ec = testing::loadExampleCase(dir, threads);
    fs::remove_all(dir);
    return ec;
}

std::unique_ptr<BenchCase> makeBenchCase(int which, int presSolver, int threads) {
    auto bc = std::make_unique<BenchCase>();
    if (which == 0) {
        bc->example = cavity257(presSolver, threads);
        bc->example->solver->applyBoundaryConditions();
        return bc;
    }
    bc->cs = makeCase({128, 128, 128}, threads);
    bc->cs.peps = 1e-8;
    bc->cs.presSolver = presSolver;
    bc->boundary = makeBoundary(bc->cs);
    bc->solver = std::make_unique<incompSolver>(bc->cs, *bc->boundary);
    return bc;
}

double largestAbsDifference(const Field3D& a, const Field3D& b) {
    double d = 0;
    for (std::size_t n = 0; n < a.size(); ++n) d = std::max(d, std::fabs(a.data[n] - b.data[n]));
    return d;
}

double largestAbs(const Field3D& a) {
    double d = 0;
    for (std::size_t n = 0; n < a.size(); ++n) d = std::max(d, std::fabs(a.data[n]));
    return d;
}

constexpr int kRun = 5;

void BM_PressureSolvers(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int steps = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    state.counters["copy_GBps"] = copyBandwidth(threads) * 1e-9;
    double sorSeconds = 0, mgSeconds = 0;
    long sweeps = 0, cycles = 0, totalSteps = 0;
    double uDiff = 0;
    for (auto _ : state) {
        std::unique_ptr<BenchCase> sor = makeBenchCase(which, kPresSolverSor, threads);
        std::unique_ptr<BenchCase> mg = makeBenchCase(which, kPresSolverMultigrid, threads);
        state.SetLabel(which == 0 ? "cavity 257^2" : "box 128^3");
        const double sorBefore = sor->s().pressureSeconds, mgBefore = mg->s().pressureSeconds;
        const auto t0 = std::chrono::steady_clock::now();
        // Runs of a few steps each in turn: both see the same machine load, and each finds its
        // arrays in the caches, as in a run of its own.
        for (int n = 0; n < steps; n += kRun) {
            for (int m = n; m < std::min(steps, n + kRun); ++m) {
                sor->s().step();
                sweeps += sor->s().iteration;
            }
            for (int m = n; m < std::min(steps, n + kRun); ++m) {
                mg->s().step();
                cycles += mg->s().iteration;
            }
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        sorSeconds += sor->s().pressureSeconds - sorBefore;
        mgSeconds += mg->s().pressureSeconds - mgBefore;
        totalSteps += steps;
        const double speed = std::max(largestAbs(sor->s().u), largestAbs(sor->s().v));
        uDiff = std::max(largestAbsDifference(sor->s().u, mg->s().u),
                         largestAbsDifference(sor->s().v, mg->s().v)) /
                speed;
        state.counters["levels"] = mg->s().multigrid->levels();
    }
    state.counters["threads"] = threads;
    state.counters["sor_ms"] = sorSeconds / totalSteps * 1e3;
    state.counters["mg_ms"] = mgSeconds / totalSteps * 1e3;
    state.counters["x_faster"] = sorSeconds / mgSeconds;
    state.counters["sweeps"] = double(sweeps) / totalSteps;
    state.counters["cycles"] = double(cycles) / totalSteps;
    state.counters["u_diff"] = uDiff;
}

// ---------------------------------------------------------------------------------------------
// How close each solver's run at peps 1e-8 stays to the converged one (SOR at peps 1e-12) over
// 100 steps of the 257² cavity: the largest velocity difference over the largest speed, and the
// largest pressure difference in Pa beside the tolerance peps·presW.

void BM_CavityAccuracy(benchmark::State& state) {
    for (auto _ : state) {
        auto sor = makeBenchCase(0, kPresSolverSor, 1);
        auto mg = makeBenchCase(0, kPresSolverMultigrid, 1);
        auto converged = makeBenchCase(0, kPresSolverSor, 1);
        converged->params().peps = 1e-12;
        converged->params().loopmax = 1000000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int n = 0; n < 100; ++n) {
            sor->s().step();
            mg->s().step();
            converged->s().step();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        solverCommon& ref = converged->s();
        const double speed = std::max(largestAbs(ref.u), largestAbs(ref.v));
        auto velocityError = [&](solverCommon& s) {
            return std::max(largestAbsDifference(s.u, ref.u), largestAbsDifference(s.v, ref.v)) /
                   speed;
        };
        state.counters["sor_u_err"] = velocityError(sor->s());
        state.counters["mg_u_err"] = velocityError(mg->s());
        state.counters["sor_p_err_Pa"] = largestAbsDifference(sor->s().p, ref.p);
        state.counters["mg_p_err_Pa"] = largestAbsDifference(mg->s().p, ref.p);
        state.counters["tolerance_Pa"] = sor->params().peps * sor->params().presW;
        state.counters["ref_sweeps_last"] = ref.iteration;
    }
    state.SetLabel("cavity 257^2, 100 steps");
}

// ---------------------------------------------------------------------------------------------
// One V-cycle against one SOR sweep on the same grid and the same arrays, one thread.

void BM_MultigridCycle(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Grid g = which == 0 ? Grid{257, 257, 1} : Grid{128, 128, 128};
    CaseParameters cs = makeCase(g, 1);
    cs.presW = 1.0;
    cs.peps = 0;
    cs.loopmax = 1;
    state.SetLabel(gridLabel(cs));
    Field3D p(cs.nx, cs.ny, cs.nz), r(cs.nx, cs.ny, cs.nz), snap(cs.nx, cs.ny, cs.nz);
    for (std::size_t n = 0; n < r.size(); ++n) r.data[n] = 1e-3 * double(n % 7);
    MultigridPressure mg(cs);
    TeamBarrier barrier;
    const TeamMember alone{&barrier, 1, 0};
    double cycleSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        mg.solve(cs, p, r, snap, alone);
        const double dt =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        cycleSeconds += dt;
    }
    const SorCoefficients sor = sorCoefficients(cs);
    double sweepSeconds = 1e300;
    for (int n = 0; n < 5; ++n) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = 0; s < 10; ++s) sorSweep(sor, makeThreadBlocks(cs)[0], p, r, snap,
                                              SorResidual::Skip);
        sweepSeconds = std::min(
            sweepSeconds,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10);
    }
    const double perCycle = cycleSeconds / double(state.iterations());
    state.counters["cycle_ns_per_node"] = perCycle / nodes(cs) * 1e9;
    state.counters["sweep_ns_per_node"] = sweepSeconds / nodes(cs) * 1e9;
    state.counters["x_sweeps"] = perCycle / sweepSeconds;
    state.counters["model_sweeps"] = mg.sweepsPerCycle();
    state.counters["copy_GBps"] = copyBandwidth(1) * 1e-9;
}

BENCHMARK(BM_PressureSolvers)
    ->Args({0, 100, 1})
    ->Args({1, 10, 1})
    ->Args({0, 100, 4})
    ->Args({1, 10, 4})
    ->ArgNames({"case", "steps", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_CavityAccuracy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MultigridCycle)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"grid"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);

}  // namespace

BENCHMARK_MAIN();
