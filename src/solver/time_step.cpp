// Adaptive time step: the smaller of the diffusive limit (ideal gas only) and the advective
// limits per direction, times cfl; applied from step 10 on.
#include "solver/time_step.h"

#include <algorithm>
#include <cmath>

#include "solver/solver.h"

namespace rv {

namespace {

constexpr int kFirstAdaptedStep = 10;
constexpr double kSmallestSpeed = 1e-5;

// Fields this large are scanned by a thread team (a maximum does not depend on the order).
constexpr std::size_t kParallelScan = std::size_t(1) << 20;

double largestAbs(const Field3D& f) {
    double m = 0.0;
    const double* d = f.data;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(f.size());
#pragma omp parallel for reduction(max : m) if (f.size() >= kParallelScan)
    for (std::ptrdiff_t i = 0; i < n; ++i) m = std::max(m, std::fabs(d[i]));
    return m;
}

double smallest(const Field3D& f) {
    double m = f.data[0];
    const double* d = f.data;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(f.size());
#pragma omp parallel for reduction(min : m) if (f.size() >= kParallelScan)
    for (std::ptrdiff_t i = 1; i < n; ++i) m = std::min(m, d[i]);
    return m;
}

}  // namespace

VelocityExtremes velocityExtremes(const Field3D& u, const Field3D& v, const Field3D& w,
                                  const Field3D* rho) {
    VelocityExtremes e;
    e.uMax = largestAbs(u);
    e.vMax = largestAbs(v);
    e.wMax = largestAbs(w);
    if (rho && !rho->empty()) e.rhoMin = smallest(*rho);
    return e;
}

VelocityExtremes velocityExtremes(solverCommon& solver) {
    return velocityExtremes(*solver.getField(kFieldU), *solver.getField(kFieldV),
                            *solver.getField(kFieldW), solver.getField(kFieldRho));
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
