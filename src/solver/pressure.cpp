// Pressure equation and its SOR solution on one thread block.
//
// Right-hand side (constant density):
//   R = ρ0·∇·A + (ρ0/Δt)·D + 2μ·∇²D
// with A the advection terms and D the velocity divergence, so that the divergence after the
// step vanishes. The ideal-gas form uses the mass flux: R = (1/Δt)·∇·(ρu) + ∇·(ρA) + 2μ·∇²D.
//
// SOR sweep, in place, Gauss–Seidel order z, y, x:
//   p ← ω·(Σ (p₊ + p₋)/h² − R)/(Σ 2/h²) + (1 − ω)·p.
// Along one x-row every term except c_x·p[i−1] depends only on values fixed before the row is
// touched (old p[i+1], p of the neighbouring rows, R, p itself), so a row is done as a
// vectorisable pass that gathers those terms into b[i], then the scalar recurrence
// p[i] = c_x·p[i−1] + b[i]: the same update order as the node-by-node loop, equal to it up to
// round-off.
#include "solver/pressure.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace rv {

namespace {

// Row segment length gathered at once; the segment buffer stays in L1.
constexpr int kChunk = 512;

// The sweep's pieces are always inlined, so that each entry point below compiles the whole
// sweep for its instruction set.
#define RV_SWEEP_INLINE [[gnu::always_inline]] inline

RV_SWEEP_INLINE double loadRelaxed(double& x) {
    return std::atomic_ref<double>(x).load(std::memory_order_relaxed);
}
RV_SWEEP_INLINE void storeRelaxed(double& x, double value) {
    std::atomic_ref<double>(x).store(value, std::memory_order_relaxed);
}

// Copies n values of a row another thread may be writing.
RV_SWEEP_INLINE void copyForeign(double* src, double* __restrict dst, int n) {
    for (int m = 0; m < n; ++m) dst[m] = loadRelaxed(src[m]);
}

// b[m] := cx·xp[m] + cy·(ym[m] + yp[m]) [+ cz·(zm[m] + zp[m])] − cr·r[m] + c0·own[m].
template <bool k3D>
RV_SWEEP_INLINE void gatherRowTerms(const SorCoefficients& c, const double* __restrict xp,
                                    const double* __restrict own, const double* __restrict ym,
                                    const double* __restrict yp, const double* __restrict zm,
                                    const double* __restrict zp, const double* __restrict r,
                                    double* __restrict out, int n) {
    const double cx = c.cx, cy = c.cy, cz = c.cz, cr = c.cr, c0 = c.c0;
    for (int m = 0; m < n; ++m) {
        double s = cx * xp[m] + cy * (ym[m] + yp[m]);
        if constexpr (k3D) s += cz * (zm[m] + zp[m]);
        out[m] = s - cr * r[m] + c0 * own[m];
    }
}

// p[m] := cx·p[m−1] + b[m] from the carried p[−1]; returns the last value. Four nodes at a
// time: their partial sums B (b folded forward without the carry) do not wait for the carry, so
// the chain from one group to the next is a single multiply-add, p[m+3] = cx⁴·p[m−1] + B₃.
template <bool kAtomic>
RV_SWEEP_INLINE double recurrence(double cx, double carry, const double* __restrict bterm,
                                  double* p, int n) {
    const double c2 = cx * cx, c3 = c2 * cx, c4 = c2 * c2;
    auto put = [](double& dst, double value) {
        if constexpr (kAtomic)
            storeRelaxed(dst, value);
        else
            dst = value;
    };
    int m = 0;
    for (; m + 4 <= n; m += 4) {
        const double b0 = bterm[m];
        const double b1 = cx * b0 + bterm[m + 1];
        const double b2 = cx * b1 + bterm[m + 2];
        const double b3 = cx * b2 + bterm[m + 3];
        put(p[m], cx * carry + b0);
        put(p[m + 1], c2 * carry + b1);
        put(p[m + 2], c3 * carry + b2);
        carry = c4 * carry + b3;
        put(p[m + 3], carry);
    }
    for (; m < n; ++m) {
        carry = cx * carry + bterm[m];
        put(p[m], carry);
    }
    return carry;
}

// Largest |p − pSnap| over n nodes, with pSnap := p.
RV_SWEEP_INLINE double measureRow(const double* __restrict p, double* __restrict snap, int n,
                                  double largest) {
    for (int m = 0; m < n; ++m) {
        const double d = std::fabs(p[m] - snap[m]);
        snap[m] = p[m];
        largest = d > largest ? d : largest;
    }
    return largest;
}

template <bool k3D>
RV_SWEEP_INLINE double sweepBlock(const SorCoefficients& c, const ThreadBlock& b, Field3D& pf,
                                  const Field3D& rf, Field3D& snapf, bool measure) {
    const int i0 = b.ix.begin, i1 = b.ix.end;
    if (i0 >= i1 || b.iy.empty() || b.iz.empty()) return 0.0;
    const std::ptrdiff_t sy = pf.nx, sz = pf.nxny;
    // Nodes just outside the block along x belong to another thread when the grid is cut in x.
    const bool foreignXm = i0 - 1 < b.x.begin;
    const bool foreignXp = i1 >= b.x.end;

    alignas(64) double bterm[kChunk];
    alignas(64) double rowYm[kChunk], rowYp[kChunk], rowZm[kChunk], rowZp[kChunk];
    double largest = 0.0;

    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        const bool foreignZm = k3D && k - 1 < b.z.begin;
        const bool foreignZp = k3D && k + 1 >= b.z.end;
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const bool foreignYm = j - 1 < b.y.begin;
            const bool foreignYp = j + 1 >= b.y.end;
            // A row next to another block is read by that block's thread while we write it.
            const bool atomicRow =
                foreignYm || foreignYp || foreignZm || foreignZp || foreignXm || foreignXp;
            double* row = &pf(0, j, k);
            const double* rrow = rf.data + rf.index(0, j, k);
            double* snap = &snapf(0, j, k);

            double carry = foreignXm ? loadRelaxed(row[i0 - 1]) : row[i0 - 1];
            for (int s = i0; s < i1; s += kChunk) {
                const int n = std::min(kChunk, i1 - s);
                double* own = row + s;
                const double* ym = own - sy;
                const double* yp = own + sy;
                const double* zm = k3D ? own - sz : nullptr;
                const double* zp = k3D ? own + sz : nullptr;
                // Rows of other blocks are read once, atomically, into local copies.
                if (foreignYm) {
                    copyForeign(own - sy, rowYm, n);
                    ym = rowYm;
                }
                if (foreignYp) {
                    copyForeign(own + sy, rowYp, n);
                    yp = rowYp;
                }
                if constexpr (k3D) {
                    if (foreignZm) {
                        copyForeign(own - sz, rowZm, n);
                        zm = rowZm;
                    }
                    if (foreignZp) {
                        copyForeign(own + sz, rowZp, n);
                        zp = rowZp;
                    }
                }
                // All but the last node read their +x neighbour inside the segment or row.
                gatherRowTerms<k3D>(c, own + 1, own, ym, yp, zm, zp, rrow + s, bterm, n - 1);
                {
                    const int m = n - 1;
                    const bool lastOfRow = s + n == i1;
                    const double xp = lastOfRow && foreignXp ? loadRelaxed(own[n]) : own[n];
                    gatherRowTerms<k3D>(c, &xp, own + m, ym + m, yp + m, k3D ? zm + m : nullptr,
                                        k3D ? zp + m : nullptr, rrow + s + m, bterm + m, 1);
                }
                carry = atomicRow ? recurrence<true>(c.cx, carry, bterm, own, n)
                                  : recurrence<false>(c.cx, carry, bterm, own, n);
                if (measure) largest = measureRow(own, snap + s, n, largest);
            }
        }
    }
    return largest;
}

// Entry points per instruction set. The arithmetic is the same in each (no contraction into
// fused multiply-adds), so results do not depend on which one runs; the wider vectors only
// speed up the gathering pass.
double sweepGenericFor2D(const SorCoefficients& c, const ThreadBlock& b, Field3D& p,
                         const Field3D& r, Field3D& s, bool m) {
    return sweepBlock<false>(c, b, p, r, s, m);
}
double sweepGenericFor3D(const SorCoefficients& c, const ThreadBlock& b, Field3D& p,
                         const Field3D& r, Field3D& s, bool m) {
    return sweepBlock<true>(c, b, p, r, s, m);
}
[[gnu::target("avx2")]] double sweepAvx2For2D(const SorCoefficients& c, const ThreadBlock& b,
                                              Field3D& p, const Field3D& r, Field3D& s, bool m) {
    return sweepBlock<false>(c, b, p, r, s, m);
}
[[gnu::target("avx2")]] double sweepAvx2For3D(const SorCoefficients& c, const ThreadBlock& b,
                                              Field3D& p, const Field3D& r, Field3D& s, bool m) {
    return sweepBlock<true>(c, b, p, r, s, m);
}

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

double sorSweep(const SorCoefficients& c, const ThreadBlock& b, Field3D& p, const Field3D& rhs,
                Field3D& pSnap, SorResidual residual) {
    const bool measure = residual == SorResidual::Measure;
    if (hasAvx2())
        return c.is3D ? sweepAvx2For3D(c, b, p, rhs, pSnap, measure)
                      : sweepAvx2For2D(c, b, p, rhs, pSnap, measure);
    return c.is3D ? sweepGenericFor3D(c, b, p, rhs, pSnap, measure)
                  : sweepGenericFor2D(c, b, p, rhs, pSnap, measure);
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
