// Pressure equation and its SOR solution on one thread block.
//
// Right-hand side (constant density):
//   R = ρ0·∇·A + (ρ0/Δt)·D + 2μ·∇²D
// with A the advection terms and D the velocity divergence, so that the divergence after the
// step vanishes. The ideal-gas form uses the mass flux: R = (1/Δt)·∇·(ρu) + ∇·(ρA) + 2μ·∇²D.
//
// SOR sweep, in place, Gauss–Seidel order z, y, x:
//   p ← ω·(Σ (p₊ + p₋)/h² − R)/(Σ 2/h²) + (1 − ω)·p.
// The kernels (sor_sweep_kernel.h) visit the nodes in other orders that keep every node after
// its −x, −y, −z neighbours and before its +x, +y, +z ones, with the same arithmetic per node,
// so each order gives the field of the row-by-row sweep bit for bit: four rows at once as a
// skewed wavefront in the vector lanes, and several sweeps fused into one pass through memory.
#include "solver/pressure.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "solver/sor_sweep_kernel.h"

namespace rv {

namespace {

using namespace sor_kernel;

// Sweeps fused into one pass, and the rows of a column of the 3D pass. A pass of four sweeps
// reads p and R from memory about once where four sweeps read them four times; the column of
// rows keeps the planes that the sweeps behind still need in the caches.
constexpr int kSweepsPerPass = 4;
constexpr int kTileRows3D = 32;
// p and R together beyond this many bytes outgrow the caches of the whole machine.
constexpr double kMemoryBoundBytes = 64.0 * 1024 * 1024;

// The whole block row after row with sweepRow: the order and the kernel the sweep had before
// the wavefront, kept as the reference the other orders are checked against.
template <bool k3D>
RV_SWEEP_INLINE double sweepByRows(const SorCoefficients& c, const ThreadBlock& b, Field3D& p,
                                   const Field3D& r, Field3D& snap, bool measure) {
    if (b.ix.empty() || b.iy.empty() || b.iz.empty()) return 0.0;
    const SweepSpan g(b, p, r, snap);
    double largest = 0.0;
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            largest = sweepRow<k3D>(c, g, j, k, measure, largest);
    return largest;
}

// Entry points per instruction set. The arithmetic is the same in each (no contraction into
// fused multiply-adds: the file is compiled with -ffp-contract=off), so results do not depend
// on which one runs; the wider vectors only make it faster.
struct PassArgs {
    const SorCoefficients& c;
    const ThreadBlock& b;
    Field3D& p;
    const Field3D& r;
    Field3D& snap;
    int count;
    bool measure;
    int tileRows;
};

template <bool k3D>
RV_SWEEP_INLINE double runPass(const PassArgs& a) {
    return sweepPass<k3D>(a.c, a.b, a.p, a.r, a.snap, a.count, a.measure, a.tileRows);
}
template <bool k3D>
RV_SWEEP_INLINE double runByRows(const PassArgs& a) {
    return sweepByRows<k3D>(a.c, a.b, a.p, a.r, a.snap, a.measure);
}

double passGeneric2D(const PassArgs& a) { return runPass<false>(a); }
double passGeneric3D(const PassArgs& a) { return runPass<true>(a); }
[[gnu::target("avx2")]] double passAvx2For2D(const PassArgs& a) { return runPass<false>(a); }
[[gnu::target("avx2")]] double passAvx2For3D(const PassArgs& a) { return runPass<true>(a); }
double rowsGeneric2D(const PassArgs& a) { return runByRows<false>(a); }
double rowsGeneric3D(const PassArgs& a) { return runByRows<true>(a); }
[[gnu::target("avx2")]] double rowsAvx2For2D(const PassArgs& a) { return runByRows<false>(a); }
[[gnu::target("avx2")]] double rowsAvx2For3D(const PassArgs& a) { return runByRows<true>(a); }

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace

namespace {

// The central differences both right-hand sides are made of, at node i of a row: the
// divergence of a vector field and the Laplacian of a scalar (the z terms only in 3D). Each is
// summed x, y, z in that order, so both equations keep their exact arithmetic.
struct RhsStencil {
    double i2dx, i2dy, i2dz;  // 1/(2h)
    double idx2, idy2, idz2;  // 1/h²
    std::ptrdiff_t sy, sz;    // strides of y and z

    RhsStencil(const CaseParameters& cs, const Field3D& f)
        : i2dx(1.0 / (2.0 * cs.dx)),
          i2dy(1.0 / (2.0 * cs.dy)),
          i2dz(1.0 / (2.0 * cs.dz)),
          idx2(1.0 / (cs.dx * cs.dx)),
          idy2(1.0 / (cs.dy * cs.dy)),
          idz2(1.0 / (cs.dz * cs.dz)),
          sy(f.nx),
          sz(f.nxny) {}

    // (∂x a + ∂y c [+ ∂z e]) at i.
    template <bool k3D>
    RV_SWEEP_INLINE double divergence(const double* __restrict a, const double* __restrict c,
                                      const double* __restrict e, int i) const {
        double d = (a[i + 1] - a[i - 1]) * i2dx + (c[i + sy] - c[i - sy]) * i2dy;
        if constexpr (k3D) d += (e[i + sz] - e[i - sz]) * i2dz;
        return d;
    }
    // (∂x∂x + ∂y∂y [+ ∂z∂z]) d at i.
    template <bool k3D>
    RV_SWEEP_INLINE double laplacian(const double* __restrict d, int i) const {
        double l =
            (d[i + 1] - 2.0 * d[i] + d[i - 1]) * idx2 + (d[i + sy] - 2.0 * d[i] + d[i - sy]) * idy2;
        if constexpr (k3D) l += (d[i + sz] - 2.0 * d[i] + d[i - sz]) * idz2;
        return l;
    }
};

// Calls row(o, i0, i1) for every interior row of the block: its offset o in the arrays and its
// interior nodes [i0, i1).
template <class Row>
RV_SWEEP_INLINE void forInteriorRows(const ThreadBlock& b, const Field3D& f, Row row) {
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j) row(f.index(0, j, k), b.ix.begin, b.ix.end);
}

}  // namespace

// The right-hand sides are compiled for AVX2 and for the baseline, the matching copy chosen when
// the program starts; no contraction into fused multiply-adds, so both give the same results.
#define RV_RHS_LOOP __attribute__((target_clones("avx2", "default")))

namespace {

// R = ρ0·∇·A + (ρ0/Δt)·D + 2μ·∇²D.
template <bool k3D>
RV_SWEEP_INLINE void constantDensityRhs(const CaseParameters& cs, const ThreadBlock& b,
                                        const Field3D& au, const Field3D& av, const Field3D& aw,
                                        const Field3D& div, Field3D& rhs) {
    const double rho0 = cs.rhoW, mu2 = 2.0 * cs.mu, rdt = cs.rhoW / cs.deltat;
    const RhsStencil st(cs, au);
    forInteriorRows(b, au, [&](std::size_t o, int i0, int i1) {
        const double* __restrict a = au.data + o;
        const double* __restrict c = av.data + o;
        const double* __restrict e = k3D ? aw.data + o : nullptr;
        const double* __restrict d = div.data + o;
        double* __restrict r = rhs.data + o;
        for (int i = i0; i < i1; ++i)
            r[i] =
                rho0 * st.divergence<k3D>(a, c, e, i) + rdt * d[i] + mu2 * st.laplacian<k3D>(d, i);
    });
}

// R = (1/Δt)·∇·(ρu) + ∇·(ρA) + 2μ·∇²D.
template <bool k3D>
RV_SWEEP_INLINE void idealGasRhs(const CaseParameters& cs, const ThreadBlock& b, const Field3D& rho,
                                 const Field3D& u, const Field3D& v, const Field3D& w,
                                 const Field3D& rhoAu, const Field3D& rhoAv, const Field3D& rhoAw,
                                 const Field3D& div, Field3D& rhs) {
    const double mu2 = 2.0 * cs.mu, idt = 1.0 / cs.deltat;
    const RhsStencil st(cs, u);
    const std::ptrdiff_t sy = st.sy, sz = st.sz;
    forInteriorRows(b, u, [&](std::size_t o, int i0, int i1) {
        const double* __restrict q = rho.data + o;
        const double* __restrict uu = u.data + o;
        const double* __restrict vv = v.data + o;
        const double* __restrict ww = k3D ? w.data + o : nullptr;
        const double* __restrict a = rhoAu.data + o;
        const double* __restrict c = rhoAv.data + o;
        const double* __restrict e = k3D ? rhoAw.data + o : nullptr;
        const double* __restrict d = div.data + o;
        double* __restrict r = rhs.data + o;
        for (int i = i0; i < i1; ++i) {
            // The mass flux ρu is formed at the neighbours, not stored.
            double massDiv = (q[i + 1] * uu[i + 1] - q[i - 1] * uu[i - 1]) * st.i2dx +
                             (q[i + sy] * vv[i + sy] - q[i - sy] * vv[i - sy]) * st.i2dy;
            if constexpr (k3D)
                massDiv += (q[i + sz] * ww[i + sz] - q[i - sz] * ww[i - sz]) * st.i2dz;
            r[i] = idt * massDiv + st.divergence<k3D>(a, c, e, i) + mu2 * st.laplacian<k3D>(d, i);
        }
    });
}

}  // namespace

RV_RHS_LOOP void pressureRhs(const CaseParameters& cs, const ThreadBlock& b, const Field3D& au,
                             const Field3D& av, const Field3D& aw, const Field3D& div,
                             Field3D& rhs) {
    if (b.is3D())
        constantDensityRhs<true>(cs, b, au, av, aw, div, rhs);
    else
        constantDensityRhs<false>(cs, b, au, av, aw, div, rhs);
}

RV_RHS_LOOP void pressureRhsThermo(const CaseParameters& cs, const ThreadBlock& b,
                                   const Field3D& rho, const Field3D& u, const Field3D& v,
                                   const Field3D& w, const Field3D& rhoAu, const Field3D& rhoAv,
                                   const Field3D& rhoAw, const Field3D& div, Field3D& rhs) {
    if (b.is3D())
        idealGasRhs<true>(cs, b, rho, u, v, w, rhoAu, rhoAv, rhoAw, div, rhs);
    else
        idealGasRhs<false>(cs, b, rho, u, v, w, rhoAu, rhoAv, rhoAw, div, rhs);
}

void startPressureSolve(const ThreadBlock& b, const Field3D& p, Field3D& pOld, Field3D& pSnap) {
    if (b.empty()) return;
    for (int k = b.z.begin; k < b.z.end; ++k)
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const std::size_t o = p.index(0, j, k);
            const double* __restrict src = p.data + o;
            double* __restrict old = pOld.data + o;
            double* __restrict snap = pSnap.data + o;
            // One read of p, two copies.
            for (int i = b.x.begin; i < b.x.end; ++i) old[i] = snap[i] = src[i];
        }
}

SorCoefficients sorCoefficients(const CaseParameters& cs) {
    SorCoefficients c;
    c.is3D = cs.nz > 1;
    const double ax = 1.0 / (cs.dx * cs.dx), ay = 1.0 / (cs.dy * cs.dy),
                 az = c.is3D ? 1.0 / (cs.dz * cs.dz) : 0.0;
    const double denom = 2.0 * ax + 2.0 * ay + 2.0 * az;
    c.cx = cs.omega * ax / denom;
    c.cy = cs.omega * ay / denom;
    c.cz = cs.omega * az / denom;
    c.cr = cs.omega / denom;
    c.c0 = 1.0 - cs.omega;
    return c;
}

int sorTileRows(const ThreadBlock& b) {
    // In 2D the trailing sweep is one band of four rows behind; in 3D a column of rows is
    // taken through the planes, its height a trade between the rows every plane keeps in the
    // caches for the sweeps behind and the rows read twice where columns meet.
    return b.is3D() ? kTileRows3D : 4;
}

int sorSweepsPerPass(const CaseParameters& cs) {
    // One block: the fused passes give the field of single sweeps exactly. Several blocks: a
    // pass reads its neighbours' borders as they stood after their previous pass, so the solve
    // needs more sweeps (about a third more at four per pass on 8 to 15 blocks); that pays only
    // where p and R come from memory on every sweep.
    if (cs.numThreads <= 1) return kSweepsPerPass;
    const double bytes = 16.0 * cs.nx * cs.ny * std::max(cs.nz, 1);
    return bytes > kMemoryBoundBytes ? kSweepsPerPass : 1;
}

int sorSweepsPerPassOfRank(std::size_t nodes) {
    return 16.0 * static_cast<double>(nodes) > kMemoryBoundBytes ? kSweepsPerPass : 1;
}

double sorSweeps(const SorCoefficients& c, const ThreadBlock& b, Field3D& p, const Field3D& rhs,
                 Field3D& pSnap, int count, SorResidual residual, SorInstructions instructions) {
    const PassArgs a{c, b, p, rhs, pSnap, count, residual == SorResidual::Measure, sorTileRows(b)};
    if (instructions == SorInstructions::Best && hasAvx2()) return c.is3D ? passAvx2For3D(a) : passAvx2For2D(a);
    return c.is3D ? passGeneric3D(a) : passGeneric2D(a);
}

double sorSweep(const SorCoefficients& c, const ThreadBlock& b, Field3D& p, const Field3D& rhs,
                Field3D& pSnap, SorResidual residual) {
    return sorSweeps(c, b, p, rhs, pSnap, 1, residual);
}

double sorSweepByRows(const SorCoefficients& c, const ThreadBlock& b, Field3D& p,
                      const Field3D& rhs, Field3D& pSnap, SorResidual residual) {
    const PassArgs a{c, b, p, rhs, pSnap, 1, residual == SorResidual::Measure, 0};
    if (hasAvx2()) return c.is3D ? rowsAvx2For3D(a) : rowsAvx2For2D(a);
    return c.is3D ? rowsGeneric3D(a) : rowsGeneric2D(a);
}

void relaxPressure(const ThreadBlock& b, double a, const Field3D& pOld, Field3D& p) {
    const double keep = 1.0 - a;
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const std::size_t o = p.index(0, j, k);
            const double* __restrict old = pOld.data + o;
            double* __restrict q = p.data + o;
            for (int i = b.ix.begin; i < b.ix.end; ++i) q[i] = keep * old[i] + a * q[i];
        }
}

double blockSum(const ThreadBlock& b, const Field3D& p) {
    double sum = 0.0;
    for (int k = b.z.begin; k < b.z.end; ++k)
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const double* q = p.data + p.index(0, j, k);
            for (int i = b.x.begin; i < b.x.end; ++i) sum += q[i];
        }
    return sum;
}

void subtractMean(const ThreadBlock& b, double mean, Field3D& p) {
    for (int k = b.z.begin; k < b.z.end; ++k)
        for (int j = b.y.begin; j < b.y.end; ++j) {
            double* q = &p(0, j, k);
            for (int i = b.x.begin; i < b.x.end; ++i) q[i] -= mean;
        }
}

}  // namespace rv
