// Adaptive time step: cfl over the sum of the diffusive rate (every diffusion the step
// integrates, in both modes) and the fastest advective rate of the directions; applied from
// step 10 on.
#include "solver/time_step.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "case/case_setup.h"
#include "solver/solver.h"

namespace rv {

namespace {

constexpr int kFirstAdaptedStep = 10;
constexpr double kSmallestSpeed = 1e-5;

// Fields this large are scanned by a thread team (extremes do not depend on the order).
constexpr std::size_t kParallelScan = std::size_t(1) << 20;

// Running extremes of one scan: component ranges and squared speed range in single precision,
// largest absolute components in double precision.
struct Scan {
    double au = 0, av = 0, aw = 0;
    float uLo = 3.4e38f, uHi = -3.4e38f, vLo = 3.4e38f, vHi = -3.4e38f;
    float wLo = 3.4e38f, wHi = -3.4e38f, sLo = 3.4e38f, sHi = -3.4e38f;

    void merge(const Scan& o) {
        au = std::max(au, o.au), av = std::max(av, o.av), aw = std::max(aw, o.aw);
        uLo = std::min(uLo, o.uLo), uHi = std::max(uHi, o.uHi);
        vLo = std::min(vLo, o.vLo), vHi = std::max(vHi, o.vHi);
        wLo = std::min(wLo, o.wLo), wHi = std::max(wHi, o.wHi);
        sLo = std::min(sLo, o.sLo), sHi = std::max(sHi, o.sHi);
    }
};

// One pass over [begin, end); written as independent reductions so that it vectorises.
Scan scanRange(const double* u, const double* v, const double* w, std::ptrdiff_t begin,
               std::ptrdiff_t end) {
    double au = 0, av = 0, aw = 0;
    float uLo = 3.4e38f, uHi = -3.4e38f, vLo = 3.4e38f, vHi = -3.4e38f;
    float wLo = 3.4e38f, wHi = -3.4e38f, sLo = 3.4e38f, sHi = -3.4e38f;
#pragma omp simd reduction(max : au, av, aw, uHi, vHi, wHi, sHi) reduction(min : uLo, vLo, wLo, sLo)
    for (std::ptrdiff_t i = begin; i < end; ++i) {
        const double du = std::fabs(u[i]), dv = std::fabs(v[i]), dw = std::fabs(w[i]);
        au = du > au ? du : au;
        av = dv > av ? dv : av;
        aw = dw > aw ? dw : aw;
        const float fu = static_cast<float>(u[i]), fv = static_cast<float>(v[i]),
                    fw = static_cast<float>(w[i]);
        const float s = fu * fu + fv * fv + fw * fw;
        uLo = fu < uLo ? fu : uLo;
        uHi = fu > uHi ? fu : uHi;
        vLo = fv < vLo ? fv : vLo;
        vHi = fv > vHi ? fv : vHi;
        wLo = fw < wLo ? fw : wLo;
        wHi = fw > wHi ? fw : wHi;
        sLo = s < sLo ? s : sLo;
        sHi = s > sHi ? s : sHi;
    }
    Scan r;
    r.au = au, r.av = av, r.aw = aw;
    r.uLo = uLo, r.uHi = uHi, r.vLo = vLo, r.vHi = vHi, r.wLo = wLo, r.wHi = wHi;
    r.sLo = sLo, r.sHi = sHi;
    return r;
}

// Extremes of the values [begin, end) of u, v and w; runs this long are scanned by a team.
Scan scanValues(const double* u, const double* v, const double* w, std::ptrdiff_t begin,
                std::ptrdiff_t end, int threads) {
    const std::ptrdiff_t n = end - begin;
    if (static_cast<std::size_t>(n) < kParallelScan) return scanRange(u, v, w, begin, end);
    Scan total;
    if (threads <= 0) threads = omp_get_max_threads();
#pragma omp parallel num_threads(threads)
    {
        const std::ptrdiff_t team = omp_get_num_threads(), me = omp_get_thread_num();
        const Scan mine =
            scanRange(u, v, w, begin + n * me / team, begin + n * (me + 1) / team);
#pragma omp critical
        total.merge(mine);
    }
    return total;
}

Scan scan(const Field3D& u, const Field3D& v, const Field3D& w, int threads) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(
        std::min(u.size(), std::min(v.size(), w.size())));
    return scanValues(u.data, v.data, w.data, 0, n, threads);
}

// Smallest of the values [begin, end) of d (begin < end).
double smallestOf(const double* d, std::ptrdiff_t begin, std::ptrdiff_t end, int threads) {
    double m = d[begin];
    if (threads <= 0) threads = omp_get_max_threads();
    const bool parallel = static_cast<std::size_t>(end - begin) >= kParallelScan && threads > 1;
#pragma omp parallel for reduction(min : m) if (parallel) num_threads(threads)
    for (std::ptrdiff_t i = begin + 1; i < end; ++i) m = std::min(m, d[i]);
    return m;
}

double smallest(const Field3D& f, int threads) {
    return smallestOf(f.data, 0, static_cast<std::ptrdiff_t>(f.size()), threads);
}

// Largest √S2 over the interior nodes of planes [kBegin, kEnd) (central differences read one
// plane on either side).
double strainRateOfPlanes(const Field3D& u, const Field3D& v, const Field3D& w, double dx,
                          double dy, double dz, int kBegin, int kEnd, int threads);

// The extremes of the velocity (and the smallest density) over the owned slab of each rank,
// combined over the ranks by one reduction: the largest of every rank's values, the smallest
// taken as the largest of their negations. Largest and smallest are exact, so every rank gets
// the bits one process gets from the whole fields.
VelocityExtremes rankExtremes(solverCommon& solver, int threads) {
    const Field3D& u = *solver.getField(kFieldU);
    const Field3D& v = *solver.getField(kFieldV);
    const Field3D& w = *solver.getField(kFieldW);
    const Field3D* rho = solver.getField(kFieldRho);
    const CaseParameters& cs = *solver.caseParams;
    const IndexRange own = solver.slab.owned();
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(solver.slab.planeDoubles);
    const std::ptrdiff_t begin = own.begin * plane, end = own.end * plane;
    const Scan s = scanValues(u.data, v.data, w.data, begin, end, threads);
    const bool withRho = rho && !rho->empty();
    const bool withStrain = cs.is3D() && cs.Cs != kFree;
    double values[] = {
        s.au, s.av, s.aw, s.uHi, s.vHi, s.wHi, s.sHi, -s.uLo, -s.vLo, -s.wLo, -s.sLo,
        withRho ? -smallestOf(rho->data, begin, end, threads) : 0.0,
        withStrain ? strainRateOfPlanes(u, v, w, cs.dx, cs.dy, cs.dz, own.begin, own.end, threads)
                   : 0.0,
    };
    solver.ranks->allreduceMax(std::span<double>(values));
    VelocityExtremes e;
    e.uMax = values[0], e.vMax = values[1], e.wMax = values[2];
    e.uHigh = static_cast<float>(values[3]), e.vHigh = static_cast<float>(values[4]);
    e.wHigh = static_cast<float>(values[5]);
    e.uMin = static_cast<float>(-values[7]), e.vMin = static_cast<float>(-values[8]);
    e.wMin = static_cast<float>(-values[9]);
    e.speedMax = std::sqrt(static_cast<float>(values[6]));
    e.speedMin = std::sqrt(static_cast<float>(-values[10]));
    if (e.speedMin == e.speedMax) e.speedMin = 0.5f * e.speedMax;
    if (withRho) e.rhoMin = -values[11];
    e.strainMax = values[12];
    return e;
}

}  // namespace

VelocityExtremes velocityExtremes(const Field3D& u, const Field3D& v, const Field3D& w,
                                  const Field3D* rho, int threads) {
    VelocityExtremes e;
    if (u.empty() || v.empty() || w.empty()) return e;
    const Scan s = scan(u, v, w, threads);
    e.uMax = s.au, e.vMax = s.av, e.wMax = s.aw;
    e.uMin = s.uLo, e.uHigh = s.uHi, e.vMin = s.vLo, e.vHigh = s.vHi;
    e.wMin = s.wLo, e.wHigh = s.wHi;
    e.speedMax = std::sqrt(s.sHi);
    e.speedMin = std::sqrt(s.sLo);
    if (e.speedMin == e.speedMax) e.speedMin = 0.5f * e.speedMax;
    if (rho && !rho->empty()) e.rhoMin = smallest(*rho, threads);
    return e;
}

double largestStrainRate(const Field3D& u, const Field3D& v, const Field3D& w, double dx,
                         double dy, double dz, int threads) {
    return strainRateOfPlanes(u, v, w, dx, dy, dz, 0, u.nz, threads);
}

namespace {

double strainRateOfPlanes(const Field3D& u, const Field3D& v, const Field3D& w, double dx,
                          double dy, double dz, int kBegin, int kEnd, int threads) {
    if (u.nx < 3 || u.ny < 3 || u.nz < 3) return 0.0;
    const int nx = u.nx, ny = u.ny;
    const int kFirst = std::max(kBegin, 1), kLast = std::min(kEnd, u.nz - 1);
    const std::ptrdiff_t sy = u.nx, sz = u.nxny;
    const double hx = 0.5 / dx, hy = 0.5 / dy, hz = 0.5 / dz;
    double m = 0.0;
    if (threads <= 0) threads = omp_get_max_threads();
    const bool parallel = u.size() >= kParallelScan && threads > 1;
#pragma omp parallel for collapse(2) reduction(max : m) if (parallel) num_threads(threads)
    for (int k = kFirst; k < kLast; ++k)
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

}  // namespace

VelocityExtremes velocityExtremes(solverCommon& solver) {
    const int threads = solver.teamSizer.teamSize();
    if (!solver.slab.single()) return rankExtremes(solver, threads);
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
        // The second-order scheme keeps its bounds only up to a Courant number, summed over
        // the directions, of kMusclCourantLimit. That is a bound, not a target cfl scales: it
        // caps the step cfl asks for (as the first step is capped), whatever cfl is.
        const double rate = e.uMax / cs.dx + e.vMax / cs.dy + e.wMax / cs.dz;
        if (cs.advScheme == 1 && rate > 0)
            cs.deltat = std::min(cs.deltat, kMusclCourantLimit / rate);
    }
    return cs.deltat * std::max({e.uMax / cs.dx, e.vMax / cs.dy, e.wMax / cs.dz});
}

}  // namespace rv
