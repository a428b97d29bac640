// Solver benchmarks: SOR sweeps (with the reference row-by-row sweep beside them), one full
// time step with a fixed number of sweeps, the explicit phases of a step one by one (separate and
// fused as the step runs them), the fused interior pass with either advection scheme, and the
// memory-bandwidth probe (streaming copy and triad) measured in the same process, on 2D 1024²,
// 2048² and 3D 128³, 256³ grids (and a 2D 256² step, 257² sweeps, 256³ sweeps on 15 threads)
// with 1, 2, 4, 8 threads and all cores (thread argument 0). Each kernel reports its time
// per node and its ratio to the per-node bandwidth bound (bytes moved per node ÷ the copy
// bandwidth of the same thread count), so the figures hold on a noisy machine.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "boundary/cell_lists.h"
#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "solver/field3d.h"
#include "solver/momentum.h"
#include "solver/pressure.h"
#include "solver/solver.h"
#include "solver/team_sync.h"
#include "solver/thermo_step.h"
#include "support/example_case.h"
#include "bench_cases.h"
#include "solver/time_step.h"

namespace {

using namespace rv;
using namespace rvbench;

// ---------------------------------------------------------------------------------------------
// Bandwidth probe

constexpr std::size_t kProbeElements = std::size_t(1) << 25;  // 256 MiB per array of doubles

struct ProbeArrays {
    double* a;
    double* b;
    double* c;
    ProbeArrays() {
        a = allocateFieldArray(kProbeElements);
        b = allocateFieldArray(kProbeElements);
        c = allocateFieldArray(kProbeElements);
    }
    ~ProbeArrays() {
        freeFieldArray(a);
        freeFieldArray(b);
        freeFieldArray(c);
    }
};

ProbeArrays& probeArrays() {
    static ProbeArrays arrays;
    static bool touched = false;
    if (!touched) {
#pragma omp parallel for schedule(static)
        for (std::size_t i = 0; i < kProbeElements; ++i) {
            arrays.a[i] = 1.0;
            arrays.b[i] = 2.0;
            arrays.c[i] = 0.0;
        }
        touched = true;
    }
    return arrays;
}

void streamCopy(ProbeArrays& p, int threads) {
    double* __restrict a = p.a;
    double* __restrict b = p.b;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::size_t i = 0; i < kProbeElements; ++i) b[i] = a[i];
}

void streamTriad(ProbeArrays& p, int threads) {
    double* __restrict a = p.a;
    double* __restrict b = p.b;
    double* __restrict c = p.c;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::size_t i = 0; i < kProbeElements; ++i) c[i] = a[i] + 3.0 * b[i];
}

// Copy bandwidth (bytes read + written per second) with `threads` threads: the best of a few
// passes, measured once per thread count and kept for the ratios of the kernels.
double copyBandwidth(int threads) {
    static std::map<int, double> cache;
    auto it = cache.find(threads);
    if (it != cache.end()) return it->second;
    ProbeArrays& p = probeArrays();
    double best = 0;
    for (int pass = 0; pass < 4; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        streamCopy(p, threads);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, 2.0 * sizeof(double) * kProbeElements / s);
    }
    cache[threads] = best;
    return best;
}

int allCores() {
    return omp_get_max_threads();
}

void BM_StreamCopy(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    ProbeArrays& p = probeArrays();
    for (auto _ : state) {
        streamCopy(p, threads);
        benchmark::ClobberMemory();
    }
    const double bytes = 2.0 * sizeof(double) * kProbeElements;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["threads"] = threads;
    state.counters["GBps"] =
        benchmark::Counter(state.iterations() * bytes * 1e-9, benchmark::Counter::kIsRate);
    state.counters["GBps_best"] = copyBandwidth(threads) * 1e-9;
}

void BM_StreamTriad(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    ProbeArrays& p = probeArrays();
    for (auto _ : state) {
        streamTriad(p, threads);
        benchmark::ClobberMemory();
    }
    const double bytes = 3.0 * sizeof(double) * kProbeElements;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["threads"] = threads;
    state.counters["GBps"] =
        benchmark::Counter(state.iterations() * bytes * 1e-9, benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------------------------------------
// Cases built in code (bench_cases.h)

// Counters shared by the kernels: time per node, the bandwidth bound per node and their ratio.
void reportPerNode(benchmark::State& state, double secondsPerPass, double nodeCount,
                   double bytesPerNode, int threads) {
    const double nsPerNode = secondsPerPass / nodeCount * 1e9;
    const double boundNs = bytesPerNode / copyBandwidth(threads) * 1e9;
    state.counters["threads"] = threads;
    state.counters["ns_per_node"] = nsPerNode;
    state.counters["bound_ns"] = boundNs;
    state.counters["x_bound"] = nsPerNode / boundNs;
}

// SOR sweeps as the solve runs them: passes of sorSweepsPerPass fused sweeps, each pass of a
// block starting once its neighbours have finished the previous one (the step's neighbour
// waits), 20 sweeps per timed pass. Beside it, in the same run, the same 20 sweeps of the
// reference kernel row after row, one sweep per pass (the sweep as it was before the wavefront
// and the fused passes): `ref_ns` and the speed-up `x_ref`. p, R read and p written is 24 bytes
// per node and sweep; `copy_GBps` is the copy bandwidth of the same thread count.

constexpr int kSweepsPerPass = 20;
const Grid kSweepGrids[] = {
    {1024, 1024, 1}, {2048, 2048, 1}, {128, 128, 128}, {256, 256, 256}, {257, 257, 1}};

int threadArg(const benchmark::State& state) {
    const int t = static_cast<int>(state.range(1));
    return t == 0 ? allCores() : t;
}

// kSweepsPerPass sweeps of every block by its own thread; returns the seconds they took.
double timedSweeps(const std::vector<ThreadBlock>& blocks, BlockProgress& progress,
                   const SorCoefficients& sor, int perPass, bool reference, Field3D& p,
                   const Field3D& r, Field3D& snap) {
    const int threads = static_cast<int>(blocks.size());
    const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num();
        const ThreadBlock& b = blocks[t];
        const std::uint32_t base = progress.finished(t);
        for (int s = 0; s < kSweepsPerPass;) {
            const int count = std::min(perPass, kSweepsPerPass - s);
            progress.waitForNeighbours(t, base + std::uint32_t(s));
            if (reference)
                sorSweepByRows(sor, b, p, r, snap, SorResidual::Skip);
            else
                sorSweeps(sor, b, p, r, snap, count, SorResidual::Skip);
            progress.finishSweeps(t, std::uint32_t(count));
            s += count;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// perPass 0: the solver's choice of sweeps per pass.
void sorSweepBench(benchmark::State& state, int perPassGiven) {
    const int gi = static_cast<int>(state.range(0));
    const CaseParameters cs = makeCase(kSweepGrids[gi], threadArg(state));
    const int threads = cs.numThreads;
    state.SetLabel(gridLabel(cs));
    const std::vector<ThreadBlock> blocks = makeThreadBlocks(cs);
    BlockProgress progress(blocks);
    Field3D p(cs.nx, cs.ny, cs.nz, blocks), r(cs.nx, cs.ny, cs.nz, blocks),
        snap(cs.nx, cs.ny, cs.nz, blocks);
#pragma omp parallel num_threads(threads)
    {
        const ThreadBlock& b = blocks[omp_get_thread_num()];
        for (int k = b.z.begin; k < b.z.end; ++k)
            for (int j = b.y.begin; j < b.y.end; ++j)
                for (int i = b.x.begin; i < b.x.end; ++i) r(i, j, k) = 1e-3 * ((i + j + k) % 7);
    }
    const SorCoefficients sor = sorCoefficients(cs);
    const int perPass = perPassGiven > 0 ? perPassGiven : sorSweepsPerPass(cs);
    double seconds = 0, fastest = 1e300, refSeconds = 0, refFastest = 1e300;
    for (auto _ : state) {
        const double dt = timedSweeps(blocks, progress, sor, perPass, false, p, r, snap);
        state.SetIterationTime(dt);
        seconds += dt;
        fastest = std::min(fastest, dt);
        state.PauseTiming();
        const double rt = timedSweeps(blocks, progress, sor, 1, true, p, r, snap);
        refSeconds += rt;
        refFastest = std::min(refFastest, rt);
        state.ResumeTiming();
    }
    const double perSweep = seconds / (double(state.iterations()) * kSweepsPerPass);
    reportPerNode(state, perSweep, nodes(cs), 24.0, threads);
    // The fastest pass: on a shared machine the mean suffers from threads being preempted.
    state.counters["ns_min"] = fastest / kSweepsPerPass / nodes(cs) * 1e9;
    const double refNs = refSeconds / (double(state.iterations()) * kSweepsPerPass) / nodes(cs) * 1e9;
    state.counters["ref_ns"] = refNs;
    state.counters["ref_ns_min"] = refFastest / kSweepsPerPass / nodes(cs) * 1e9;
    state.counters["x_ref"] = refNs / (perSweep / nodes(cs) * 1e9);
    state.counters["per_pass"] = perPass;
    state.counters["copy_GBps"] = copyBandwidth(threads) * 1e-9;
}

void BM_SorSweep(benchmark::State& state) {
    sorSweepBench(state, 0);
}

// Third argument: the sweeps per pass.
void BM_SorSweepDepth(benchmark::State& state) {
    sorSweepBench(state, static_cast<int>(state.range(2)));
}

// ---------------------------------------------------------------------------------------------
// One full step of the constant-density solver with loopmax sweeps (peps 0, so every sweep
// runs). Reports the step per node, its ratio to its loopmax sweeps alone, and a step without
// sweeps per node: the explicit phases, boundary conditions and mean-pressure adjustment.

constexpr int kStepSweeps = 40;
const Grid kStepGrids[] = {
    {1024, 1024, 1}, {2048, 2048, 1}, {128, 128, 128}, {256, 256, 256}, {256, 256, 1}};

void BM_Step(benchmark::State& state) {
    const int gi = static_cast<int>(state.range(0));
    CaseParameters cs = makeCase(kStepGrids[gi], threadArg(state));
    cs.loopmax = kStepSweeps;
    cs.peps = 0;
    const int threads = cs.numThreads;
    state.SetLabel(gridLabel(cs));
    const std::unique_ptr<BoundaryData> bd = makeBoundary(cs);
    incompSolver solver(cs, *bd);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        solver.step();
        const double dt =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        seconds += dt;
    }
    const double stepNs = seconds / double(state.iterations()) / nodes(cs) * 1e9;
    state.counters["threads"] = threads;
    state.counters["ns_per_node"] = stepNs;
    state.counters["sweeps"] = kStepSweeps;
    // The same solver's 40 sweeps alone, with the step's arrays, blocks and passes.
    const std::vector<ThreadBlock>& blocks = solver.blocks;
    const SorCoefficients sor = sorCoefficients(cs);
    const int perPass = sorSweepsPerPass(cs);
    auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads)
    {
        const ThreadBlock& b = blocks[omp_get_thread_num()];
        for (int s = 0; s < kStepSweeps; s += perPass) {
            sorSweeps(sor, b, solver.p, solver.work[4], solver.work[3],
                      std::min(perPass, kStepSweeps - s), SorResidual::Skip);
#pragma omp barrier
        }
    }
    const double sweepsNs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / nodes(cs) *
        1e9;
    // A step without sweeps: the explicit phases, boundary conditions and mean pressure.
    cs.loopmax = 0;
    double explicitNs = 1e300;
    for (int n = 0; n < 2; ++n) {
        t0 = std::chrono::steady_clock::now();
        solver.step();
        explicitNs =
            std::min(explicitNs,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                         nodes(cs) * 1e9);
    }
    state.counters["sweep_ns"] = sweepsNs / kStepSweeps;
    state.counters["x_sweeps"] = stepNs / sweepsNs;
    state.counters["explicit_ns"] = explicitNs;
    state.counters["bound_ns"] = kStepSweeps * 24.0 / copyBandwidth(threads) * 1e9;
}

// ---------------------------------------------------------------------------------------------
// The explicit phases of one step, each timed on its own on one thread: phase 1 (interior right-
// hand sides), 2 (face terms), 3 (stress divergence), 4 (right-hand side of the pressure
// equation), 9 (pressure gradient) and 10 (update), then the fused forms the step runs: phase 1
// with the face terms, and the gradient with the update. Arguments: grid
// (0 = 3D 128^3, 1 = 2D 256^2, 2 = 3D 40^3, whose arrays stay in the caches, so that it shows
// the arithmetic alone), whether species and age are transported, and whether the phases are
// the thermo-fluid ones (temperature, varying density, buoyancy along y). Each
// phase reports ns per node and its ratio to the bandwidth bound of the arrays it streams;
// fused_total is what the step runs (interior_faces, which includes the stress divergence, and
// gradient_update), separate_total the phases one by one.

const Grid kPhaseGrids[] = {{128, 128, 128}, {256, 256, 1}, {40, 40, 40}};

void BM_ExplicitPhases(benchmark::State& state) {
    const int gi = static_cast<int>(state.range(0));
    const bool scalars = state.range(1) != 0;
    const bool thermo = state.range(2) != 0;
    CaseParameters cs = makeCase(kPhaseGrids[gi], 1);
    cs.speciesActive = scalars;
    cs.ageFlag = scalars;
    if (thermo) {
        cs.cmode = 1;
        cs.gfy = -9.8;
        cs.rhoW = cs.presW * cs.molarMass / cs.gasConstant / cs.tempW;
    }
    const bool threeD = cs.nz > 1;
    state.SetLabel(gridLabel(cs) + (scalars ? " species+age" : "") + (thermo ? " thermo" : ""));
    const std::unique_ptr<BoundaryData> bd = makeBoundary(cs);
    std::unique_ptr<solverCommon> solver = makeSolver(cs, *bd);
    solverCommon& s = *solver;
    auto* st = dynamic_cast<incompSolverThermo*>(solver.get());
    // A moving, non-uniform field so that every branch-free stencil does real work.
#pragma omp parallel for num_threads(1)
    for (std::size_t n = 0; n < s.u.size(); ++n) {
        s.u.data[n] = 0.3 + 1e-3 * double(n % 17);
        s.v.data[n] = 0.1 - 1e-3 * double(n % 13);
        s.w.data[n] = threeD ? 0.05 + 1e-3 * double(n % 11) : 0.0;
        s.y.data[n] = 1e-2 * double(n % 7);
        s.p.data[n] = 1e-2 * double(n % 5);
        if (st) {
            st->T.data[n] = 300 + 1e-1 * double(n % 19);
            st->rho.data[n] = cs.presW * cs.molarMass / cs.gasConstant / st->T.data[n];
        }
    }
    ThermoFields f;
    f.u = &s.u;
    f.v = &s.v;
    f.w = &s.w;
    f.y = &s.y;
    f.rhsU = &s.rhsU;
    f.rhsV = &s.rhsV;
    f.rhsW = &s.rhsW;
    f.rhsY = &s.rhsY;
    if (scalars) {
        f.age = &s.age;
        f.rhsAge = &s.rhsAge;
    }
    f.work = s.work.data();
    if (st) {
        f.rho = &st->rho;
        f.T = &st->T;
        f.rhsT = &st->rhsT;
    }
    const ThreadBlock& b = s.blocks[0];
    const double dt = 1e-9;  // keeps the fields practically unchanged over the passes

    struct Phase {
        const char* name;
        double bytesPerNode;
        std::function<void()> run;
        double seconds = 0;
    };
    const double comps = threeD ? 3 : 2, sc = (scalars ? 2 : 0) + (thermo ? 1 : 0);
    const double tau = threeD && cs.Cs != kFree ? 6 : 0;
    const double rhoIn = thermo ? 1 : 0;
    std::vector<Phase> phases;
    if (!thermo)
        phases = {
            {"interior", 8 * (comps + sc + (comps + 1) + comps + tau + sc + (threeD ? 0 : 1)),
             [&] { computeInteriorRhs(cs, f, b); }},
            {"faces", 0, [&] { computeFaceTerms(cs, f, b); }},
            {"stressdiv", 8 * (tau + 2 * comps), [&] { computeStressDivergence(cs, f, b); }},
            {"presrhs", 8 * (comps + 2),
             [&] { pressureRhs(cs, b, s.work[0], s.work[1], s.work[2], s.work[3], s.work[4]); }},
            {"gradient", 8 * (1 + 2 * comps), [&] { addPressureGradient(cs, s.p, f, b); }},
            {"update", 8 * 3 * (comps + sc), [&] { explicitUpdate(cs, dt, f, b); }},
            {"interior_faces", 0, [&] { computeInteriorRhsAndFaces(cs, f, b); }},
            {"gradient_update", 8 * (1 + 4 * comps + 3 * sc),
             [&] { updateWithPressureGradient(cs, dt, s.p, f, b); }},
        };
    else
        phases = {
            {"interior",
             8 * (comps + sc + 1 + (comps + 1) + comps + tau + sc + (threeD ? 0 : 1)),
             [&] { computeInteriorRhsThermo(cs, f, b); }},
            {"faces", 0, [&] { computeFaceTermsThermo(cs, f, b); }},
            {"stressdiv", 8 * (tau + 2 * comps + 1),
             [&] { computeStressDivergenceThermo(cs, f, b); }},
            {"presrhs", 8 * (2 * comps + 3),
             [&] {
                 pressureRhsThermo(cs, b, st->rho, s.u, s.v, s.w, s.work[0], s.work[1], s.work[2],
                                   s.work[3], s.work[4]);
             }},
            {"gradient", 8 * (1 + rhoIn + 2 * comps),
             [&] { addPressureGradientThermo(cs, s.p, f, b); }},
            {"update", 8 * 3 * (comps + sc), [&] { explicitUpdateThermo(cs, dt, f, b); }},
            {"interior_faces", 0, [&] { computeInteriorRhsAndFacesThermo(cs, f, b); }},
            {"gradient_update", 8 * (1 + rhoIn + 4 * comps + 3 * sc),
             [&] { updateWithPressureGradientThermo(cs, dt, s.p, f, b); }},
        };
    for (auto _ : state) {
        double total = 0;
        for (Phase& ph : phases) {
            const auto t0 = std::chrono::steady_clock::now();
            ph.run();
            const double d =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ph.seconds += d;
            total += d;
        }
        state.SetIterationTime(total);
    }
    const double perPass = 1e9 / (double(state.iterations()) * nodes(cs));
    const double bw = copyBandwidth(1);
    double before = 0, after = 0;
    for (const Phase& ph : phases) {
        const double ns = ph.seconds * perPass;
        state.counters[ph.name] = ns;
        if (ph.bytesPerNode > 0)
            state.counters[std::string(ph.name) + "_xb"] = ns / (ph.bytesPerNode / bw * 1e9);
        const std::string n = ph.name;
        if (n == "interior" || n == "faces" || n == "stressdiv" || n == "gradient" || n == "update")
            before += ns;
        // The step's fused pass takes the stress divergence in with the face terms.
        if (n == "interior_faces" || n == "gradient_update") after += ns;
    }
    state.counters["separate_total"] = before;
    state.counters["fused_total"] = after;
    state.counters["fused_ratio"] = after / before;
    state.counters["bw_GBps"] = bw * 1e-9;
}

// ---------------------------------------------------------------------------------------------
// The fused interior pass (phases 1 and 2, what the step runs) with the first-order upwind
// scheme and with the MUSCL scheme (advScheme 0 and 1), alternately in every iteration on the
// same fields, every block by its own thread: ns per node of each and their ratio; then the
// explicit phases of a whole step (a step without sweeps) with either scheme, alternately, and
// their ratio. Arguments as BM_ExplicitPhases, and the threads (0 = all cores).

void BM_AdvectionScheme(benchmark::State& state) {
    const int gi = static_cast<int>(state.range(0));
    const bool scalars = state.range(1) != 0;
    const bool thermo = state.range(2) != 0;
    const int t = static_cast<int>(state.range(3));
    const int threads = t == 0 ? allCores() : t;
    CaseParameters cs = makeCase(kPhaseGrids[gi], threads);
    cs.speciesActive = scalars;
    cs.ageFlag = scalars;
    if (thermo) {
        cs.cmode = 1;
        cs.gfy = -9.8;
        cs.rhoW = cs.presW * cs.molarMass / cs.gasConstant / cs.tempW;
    }
    const bool threeD = cs.nz > 1;
    state.SetLabel(gridLabel(cs) + (scalars ? " species+age" : "") + (thermo ? " thermo" : ""));
    const std::unique_ptr<BoundaryData> bd = makeBoundary(cs);
    std::unique_ptr<solverCommon> solver = makeSolver(cs, *bd);
    solverCommon& s = *solver;
    auto* st = dynamic_cast<incompSolverThermo*>(solver.get());
    // A moving field whose slopes change sign often, so that both limiter branches are taken.
    for (std::size_t n = 0; n < s.u.size(); ++n) {
        s.u.data[n] = 0.3 + 1e-3 * double(n % 17) - (n % 3 == 0 ? 0.6 : 0.0);
        s.v.data[n] = 0.1 - 1e-3 * double(n % 13);
        s.w.data[n] = threeD ? 0.05 + 1e-3 * double(n % 11) : 0.0;
        s.y.data[n] = 1e-2 * double(n % 7);
        if (scalars) s.age.data[n] = 1e-2 * double(n % 5);
        if (st) {
            st->T.data[n] = 300 + 1e-1 * double(n % 19);
            st->rho.data[n] = cs.presW * cs.molarMass / cs.gasConstant / st->T.data[n];
        }
    }
    ThermoFields f;
    f.u = &s.u;
    f.v = &s.v;
    f.w = &s.w;
    f.y = &s.y;
    f.rhsU = &s.rhsU;
    f.rhsV = &s.rhsV;
    f.rhsW = &s.rhsW;
    f.rhsY = &s.rhsY;
    if (scalars) {
        f.age = &s.age;
        f.rhsAge = &s.rhsAge;
    }
    f.work = s.work.data();
    if (st) {
        f.rho = &st->rho;
        f.T = &st->T;
        f.rhsT = &st->rhsT;
    }
    cs.advScheme = 1;
    f.secondOrder = s.secondOrderMask();
    const auto pass = [&](int scheme) {
        cs.advScheme = scheme;
        const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads)
        {
            const ThreadBlock& b = s.blocks[omp_get_thread_num()];
            if (thermo)
                computeInteriorRhsAndFacesThermo(cs, f, b);
            else
                computeInteriorRhsAndFaces(cs, f, b);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double upwind = 0, muscl = 0;
    for (auto _ : state) {
        const double a = pass(0), m = pass(1);
        upwind += a;
        muscl += m;
        state.SetIterationTime(a + m);
    }
    const double perPass = 1e9 / (double(state.iterations()) * nodes(cs));
    state.counters["upwind_ns"] = upwind * perPass;
    state.counters["muscl_ns"] = muscl * perPass;
    state.counters["muscl_ratio"] = muscl / upwind;
    state.counters["threads"] = threads;
    // The explicit phases of whole steps (no sweeps), the schemes alternating, best of each.
    cs.loopmax = 0;
    cs.peps = 0;
    double stepUpwind = 1e300, stepMuscl = 1e300;
    const auto step = [&](int scheme) {
        cs.advScheme = scheme;
        const auto t0 = std::chrono::steady_clock::now();
        s.step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (int n = 0; n < 5; ++n) {
        stepUpwind = std::min(stepUpwind, step(0));
        stepMuscl = std::min(stepMuscl, step(1));
    }
    state.counters["step_upwind_ns"] = stepUpwind * 1e9 / nodes(cs);
    state.counters["step_muscl_ns"] = stepMuscl * 1e9 / nodes(cs);
    state.counters["step_ratio"] = stepMuscl / stepUpwind;
}

// ---------------------------------------------------------------------------------------------
// One full step of the thermo-fluid solver in ms: the heated2d example project (80 x 80, heated
// walls, buoyancy) and closed 3D boxes at 64^3 and 128^3 with a warm blob, buoyancy along x
// and y, the subgrid model with turbulent scalars, species and fluid age. Every step runs
// `sweeps` SOR sweeps (peps 0) so that timings do not depend on convergence; with 0 sweeps the
// step is its explicit phases, boundary conditions and density update alone. Arguments: case
// (0 = heated2d, 1 = 3D 64^3, 2 = 3D 128^3), threads (0 = all cores), sweeps.

std::unique_ptr<testing::ExampleCase> thermoBenchCase(int which, int threads) {
    if (which == 0) return testing::loadExampleCase(RV_SOURCE_DIR "/examples/heated2d", threads);
    const int n = which == 1 ? 64 : 128;
    auto ec = std::make_unique<testing::ExampleCase>();
    CaseParameters& cs = ec->cs;
    cs = makeCase({n, n, n}, threads);
    cs.cmode = 1;
    cs.Cs = 0.17;
    cs.Sct = 0.7;
    cs.gfx = 1.0;
    cs.gfy = -9.8;
    cs.tempW = 300;
    cs.massfrW = 0.2;
    cs.ageFlag = true;
    cs.mu = 1.8e-5;
    buildBoundaryTables(cs);  // species from massfrW
    cs.rhoW = cs.presW * cs.molarMass / cs.gasConstant / cs.tempW;
    cs.fixedTimeStep = false;
    cs.deltat = initialTimeStep(cs);
    cs.fixedTimeStep = true;
    ec->boundary = makeBoundary(cs);
    auto solver = std::make_unique<incompSolverThermo>(cs, *ec->boundary);
    for (int k = n / 3; k < n / 2; ++k)
        for (int j = n / 3; j < n / 2; ++j)
            for (int i = n / 3; i < n / 2; ++i) solver->T(i, j, k) = 340;
    for (const ThreadBlock& b : solver->blocks) updateDensity(cs, solver->T, solver->rho, b);
    ec->solver = std::move(solver);
    return ec;
}

void BM_ThermoStep(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int sweeps = static_cast<int>(state.range(2));
    const std::unique_ptr<testing::ExampleCase> ec = thermoBenchCase(which, threadArg(state));
    CaseParameters& cs = ec->cs;
    cs.loopmax = sweeps;
    cs.peps = 0;
    state.SetLabel(which == 0 ? "heated2d" : gridLabel(cs));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ec->solver->step();
        const double dt =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        seconds += dt;
    }
    state.counters["threads"] = cs.numThreads;
    state.counters["sweeps"] = sweeps;
    state.counters["ms_per_step"] = seconds / double(state.iterations()) * 1e3;
}

// The time-step control of one frame on a 3D grid with the Smagorinsky model on: the velocity
// extremes alone (the scan the fluid mode needed before), the largest strain rate the diffusive
// limit now adds, and, as the baseline of the same run, one solver step of 40 sweeps. Counters:
// ns per node of each, and the control's share of a step.

void BM_TimeStepControl(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    CaseParameters cs = makeCase(Grid{128, 128, 128}, threads == 0 ? allCores() : threads);
    cs.Cs = 0.17;
    cs.loopmax = kStepSweeps;
    cs.peps = 0;
    state.SetLabel(gridLabel(cs));
    const std::unique_ptr<BoundaryData> bd = makeBoundary(cs);
    incompSolver solver(cs, *bd);
    for (std::size_t n = 0; n < solver.u.size(); ++n) solver.u.data[n] += 1e-3 * double(n % 17);
    auto timed = [](auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double control = 0, extremes = 0, strain = 0;
    for (auto _ : state) {
        double sink = 0;
        const double dt = timed([&] { sink += velocityExtremes(solver).strainMax; });
        extremes += timed([&] {
            sink += velocityExtremes(solver.u, solver.v, solver.w).uMax;
        });
        strain += timed([&] {
            sink += largestStrainRate(solver.u, solver.v, solver.w, cs.dx, cs.dy, cs.dz);
        });
        benchmark::DoNotOptimize(sink);
        state.SetIterationTime(dt);
        control += dt;
    }
    double step = 1e300;
    for (int n = 0; n < 2; ++n) step = std::min(step, timed([&] { solver.step(); }));
    const double it = double(state.iterations()), count = nodes(cs);
    state.counters["threads"] = cs.numThreads;
    state.counters["control_ns"] = control / it / count * 1e9;
    state.counters["extremes_ns"] = extremes / it / count * 1e9;
    state.counters["strain_ns"] = strain / it / count * 1e9;
    state.counters["step_ns"] = step / count * 1e9;
    state.counters["x_step"] = (control / it) / step;
}

void threadCounts(benchmark::internal::Benchmark* b, int gridCount) {
    for (int g = 0; g < gridCount; ++g)
        for (int t : {1, 2, 4, 8, 0}) b->Args({g, t});
}

BENCHMARK(BM_StreamCopy)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(allCores())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
BENCHMARK(BM_StreamTriad)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(allCores())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
BENCHMARK(BM_SorSweep)
    ->Apply([](benchmark::internal::Benchmark* b) {
        threadCounts(b, 4);
        b->Args({4, 1});
        b->Args({3, 15});
    })
    ->ArgNames({"grid", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);
// The sweeps per pass one by one (1 = the wavefront alone), on the grids of the targets.
BENCHMARK(BM_SorSweepDepth)
    ->ArgsProduct({{4, 0}, {1}, {1, 2, 4, 6}})
    ->ArgsProduct({{3}, {15}, {1, 2, 3, 4, 6, 8}})
    ->ArgNames({"grid", "threads", "per_pass"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);
BENCHMARK(BM_ExplicitPhases)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({0, 1, 1})
    ->Args({1, 0, 1})
    ->Args({2, 1, 1})
    ->ArgNames({"grid", "scalars", "thermo"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);
BENCHMARK(BM_AdvectionScheme)
    ->Args({0, 0, 0, 1})
    ->Args({0, 1, 0, 1})
    ->Args({1, 0, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Args({2, 0, 0, 1})
    ->Args({0, 1, 1, 1})
    ->Args({1, 1, 1, 1})
    ->Args({0, 0, 0, 15})
    ->Args({0, 1, 1, 15})
    ->Args({1, 0, 0, 15})
    ->ArgNames({"grid", "scalars", "thermo", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);
BENCHMARK(BM_ThermoStep)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 0}, {0, 40}})
    ->ArgNames({"case", "threads", "sweeps"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);
BENCHMARK(BM_TimeStepControl)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.2);
BENCHMARK(BM_Step)
    ->Apply([](benchmark::internal::Benchmark* b) { threadCounts(b, 5); })
    ->ArgNames({"grid", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();
