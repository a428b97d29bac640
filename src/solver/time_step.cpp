// Adaptive time step: the smaller of the diffusive limit (ideal gas only) and the advective
// limits per direction, times cfl; applied from step 10 on.
#include "solver/time_step.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "solver/solver.h"

namespace rv {

namespace {

constexpr int kFirstAdaptedStep = 10;
constexpr double kSmallestSpeed = 1e-5;

// Fields this large are scanned by a thread team (a maximum does not depend on the order).
constexpr std::size_t kParallelScan = std::size_t(1) << 20;

// Largest |d[i]| over [begin, end): four independent maxima so the loop vectorises (the
// maximum does not depend on the order).
double largestAbsRange(const double* d, std::ptrdiff_t begin, std::ptrdiff_t end) {
    double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
    std::ptrdiff_t i = begin;
    for (; i + 4 <= end; i += 4) {
        const double a0 = std::fabs(d[i]), a1 = std::fabs(d[i + 1]);
        const double a2 = std::fabs(d[i + 2]), a3 = std::fabs(d[i + 3]);
        m0 = a0 > m0 ? a0 : m0;
        m1 = a1 > m1 ? a1 : m1;
        m2 = a2 > m2 ? a2 : m2;
        m3 = a3 > m3 ? a3 : m3;
    }
    for (; i < end; ++i) m0 = std::max(m0, std::fabs(d[i]));
    return std::max(std::max(m0, m1), std::max(m2, m3));
}

// A team of `threads` (0: the run time's default) scans fields of kParallelScan values or more.
double largestAbs(const Field3D& f, int threads) {
    const double* d = f.data;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(f.size());
    if (f.size() < kParallelScan || threads == 1) return largestAbsRange(d, 0, n);
    if (threads <= 0) threads = omp_get_max_threads();
    double m = 0.0;
#pragma omp parallel reduction(max : m) num_threads(threads)
    {
        const std::ptrdiff_t team = omp_get_num_threads(), me = omp_get_thread_num();
        m = largestAbsRange(d, n * me / team, n * (me + 1) / team);
    }
    return m;
}

double smallest(const Field3D& f, int threads) {
    double m = f.data[0];
    const double* d = f.data;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(f.size());
    if (threads <= 0) threads = omp_get_max_threads();
#pragma omp parallel for reduction(min : m) if (f.size() >= kParallelScan && threads > 1) \
    num_threads(threads)
    for (std::ptrdiff_t i = 1; i < n; ++i) m = std::min(m, d[i]);
    return m;
}

}  // namespace

VelocityExtremes velocityExtremes(const Field3D& u, const Field3D& v, const Field3D& w,
                                  const Field3D* rho, int threads) {
    VelocityExtremes e;
    e.uMax = largestAbs(u, threads);
    e.vMax = largestAbs(v, threads);
    e.wMax = largestAbs(w, threads);
    if (rho && !rho->empty()) e.rhoMin = smallest(*rho, threads);
    return e;
}

VelocityExtremes velocityExtremes(solverCommon& solver) {
    return velocityExtremes(*solver.getField(kFieldU), *solver.getField(kFieldV),
                            *solver.getField(kFieldW), solver.getField(kFieldRho),
                            solver.teamSizer.teamSize());
}

double adaptTimeStep(CaseParameters& cs, int currentStep, const VelocityExtremes& e) {
    if (!cs.fixedTimeStep && currentStep >= kFirstAdaptedStep) {
        double h = std::min(cs.dx, cs.dy);
        if (cs.nz > 1) h = std::min(h, cs.dz);
        const double diffusive = 0.5 * h * h * e.rhoMin / cs.mu;
        const double advective = std::min({cs.dx / std::max(e.uMax, kSmallestSpeed),
                                           cs.dy / std::max(e.vMax, kSmallestSpeed),
                                           cs.dz / std::max(e.wMax, kSmallestSpeed)});
        cs.deltat = cs.cfl * std::min(diffusive, advective);
    }
    return cs.deltat * std::max({e.uMax / cs.dx, e.vMax / cs.dy, e.wMax / cs.dz});
}

}  // namespace rv
