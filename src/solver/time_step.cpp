// Adaptive time step: cfl over the sum of the diffusive rate (every diffusion the step
// integrates, in both modes) and the fastest advective rate of the directions; applied from
// step 10 on.
#include "solver/time_step.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "case/case_setup.h"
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

double largestStrainRate(const Field3D& u, const Field3D& v, const Field3D& w, double dx,
                         double dy, double dz, int threads) {
    if (u.nx < 3 || u.ny < 3 || u.nz < 3) return 0.0;
    const int nx = u.nx, ny = u.ny, nz = u.nz;
    const std::ptrdiff_t sy = u.nx, sz = u.nxny;
    const double hx = 0.5 / dx, hy = 0.5 / dy, hz = 0.5 / dz;
    double m = 0.0;
    if (threads <= 0) threads = omp_get_max_threads();
    const bool parallel = u.size() >= kParallelScan && threads > 1;
#pragma omp parallel for collapse(2) reduction(max : m) if (parallel) num_threads(threads)
    for (int k = 1; k < nz - 1; ++k)
        for (int j = 1; j < ny - 1; ++j) {
            const std::size_t row = u.index(0, j, k);
            const double *pu = u.data + row, *pv = v.data + row, *pw = w.data + row;
            for (int i = 1; i < nx - 1; ++i) {
                const double ux = (pu[i + 1] - pu[i - 1]) * hx, uy = (pu[i + sy] - pu[i - sy]) * hy,
                             uz = (pu[i + sz] - pu[i - sz]) * hz;
                const double vx = (pv[i + 1] - pv[i - 1]) * hx, vy = (pv[i + sy] - pv[i - sy]) * hy,
                             vz = (pv[i + sz] - pv[i - sz]) * hz;
                const double wx = (pw[i + 1] - pw[i - 1]) * hx, wy = (pw[i + sy] - pw[i - sy]) * hy,
                             wz = (pw[i + sz] - pw[i - sz]) * hz;
                const double a = 2.0 * ux, b = uy + vx, c = uz + wx;
                const double d = 2.0 * vy, e = vz + wy, f = 2.0 * wz;
                const double s2 = a * a + 2.0 * (b * b) + 2.0 * (c * c) + d * d + 2.0 * (e * e) +
                                  f * f;
                m = s2 > m ? s2 : m;
            }
        }
    return std::sqrt(m);
}

VelocityExtremes velocityExtremes(solverCommon& solver) {
    const int threads = solver.teamSizer.teamSize();
    VelocityExtremes e =
        velocityExtremes(*solver.getField(kFieldU), *solver.getField(kFieldV),
                         *solver.getField(kFieldW), solver.getField(kFieldRho), threads);
    const CaseParameters& cs = *solver.caseParams;
    if (cs.is3D() && cs.Cs != kFree)
        e.strainMax = largestStrainRate(*solver.getField(kFieldU), *solver.getField(kFieldV),
                                        *solver.getField(kFieldW), cs.dx, cs.dy, cs.dz, threads);
    return e;
}

double adaptTimeStep(CaseParameters& cs, int currentStep, const VelocityExtremes& e) {
    if (!cs.fixedTimeStep && currentStep >= kFirstAdaptedStep) {
        // The constant-density solver has no density field: its density is rhoW.
        const double rho = cs.cmode == 1 && e.rhoMin != VelocityExtremes::kNoDensityLimit
                               ? e.rhoMin
                               : cs.rhoW;
        const double diffusive = diffusiveTimeLimit(cs, rho, e.strainMax);
        const double advective = std::min({cs.dx / std::max(e.uMax, kSmallestSpeed),
                                           cs.dy / std::max(e.vMax, kSmallestSpeed),
                                           cs.dz / std::max(e.wMax, kSmallestSpeed)});
        // The rates add: an explicit upwind step that both advects and diffuses is bounded by
        // their sum, so each limit alone would let it go unstable where both matter.
        cs.deltat = cs.cfl / (1.0 / diffusive + 1.0 / advective);
    }
    return cs.deltat * std::max({e.uMax / cs.dx, e.vMax / cs.dy, e.wMax / cs.dz});
}

}  // namespace rv
