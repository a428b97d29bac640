// The step on a machine that is not idle: one full constant-density step of a 2D 257² box and a
// 3D 128³ box with a fixed number of SOR sweeps, on 1, 2, 4, 8 and 15 threads, on a quiet machine
// and under a competing load that the benchmark starts itself (busy threads on half the cores).
// Each case reports the median and the mean step time after 40 steps in which the team settles
// on its size under that load; compare thread counts within one load.
//
//   thread_load_bench --benchmark_filter='load:1'   only the loaded runs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_cases.h"
#include "solver/solver.h"
#include "support/busy_machine.h"

namespace {

using namespace rv;
using namespace rvbench;

using testing::CompetingLoad;

int halfTheCores() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
}

struct LoadCase {
    Grid grid;
    int sweeps;
};
const LoadCase kCases[] = {{{257, 257, 1}, 300}, {{128, 128, 128}, 40}};

void BM_StepUnderLoad(benchmark::State& state) {
    const LoadCase& lc = kCases[state.range(0)];
    CaseParameters cs = makeCase(lc.grid, static_cast<int>(state.range(1)));
    cs.loopmax = lc.sweeps;
    cs.peps = 0;  // every sweep runs: the same work at every thread count
    state.SetLabel(gridLabel(cs));
    const std::unique_ptr<BoundaryData> bd = makeBoundary(cs);
    incompSolver solver(cs, *bd);
    solver.step();  // first touch and warm caches

    std::unique_ptr<CompetingLoad> load;
    if (state.range(2) != 0) load = std::make_unique<CompetingLoad>(halfTheCores());
    // Steps before the timing starts: the team settles on its size under this load.
    if (cs.numThreads > 1)
        for (int n = 0; n < 40; ++n) solver.step();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        solver.step();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        ms.push_back(s * 1e3);
    }
    load.reset();
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    state.counters["threads"] = cs.numThreads;
    state.counters["ms_median"] = ms[ms.size() / 2];
    state.counters["ms_mean"] = sum / double(ms.size());
    state.counters["ms_max"] = ms.back();
    state.counters["team"] = solver.teamSizer.teamSize();
    state.counters["load_threads"] = state.range(2) != 0 ? halfTheCores() : 0;
}

void loadArgs(benchmark::internal::Benchmark* b) {
    for (int load : {0, 1})
        for (int grid : {0, 1})
            for (int threads : {1, 2, 4, 8, 15}) b->Args({grid, threads, load});
}

BENCHMARK(BM_StepUnderLoad)
    ->Apply(loadArgs)
    ->ArgNames({"grid", "threads", "load"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
