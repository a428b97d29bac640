// Stencils and node-level helpers shared by the constant-density and thermo-fluid explicit
// phases: the difference operators, a node with its six neighbours, the velocity gradient and
// the Smagorinsky strain and stresses. All inline; the loops that use them stay vectorisable.
// Depends on FlowConstants (momentum.h).
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "solver/momentum.h"

// The loops of the explicit phases are compiled twice, for AVX2 and for the baseline, and the
// matching copy is chosen when the program starts. Both copies do the same IEEE operations in
// the same order (no fused multiply-add), so their results are identical.
// clang cannot clone function templates: its builds (the fuzzers) get the baseline copy only.
#if defined(__clang__)
#define RV_STENCIL_LOOP
#else
#define RV_STENCIL_LOOP __attribute__((target_clones("avx2", "default")))
#endif
// Node-level helpers are always inlined so that the big loops stay one vectorisable body.
#define RV_STENCIL_INLINE [[gnu::always_inline]] inline

namespace rv::stencil {

using std::ptrdiff_t;

// A length (or a density) the stencils divide by. With Quotients::kDivision x / d divides; with
// Quotients::kReciprocal it multiplies by 1/d, computed once when the divisor is made, which
// replaces a division by a multiplication and changes a result in its last bits only. The
// formulas below read the same in both forms: `x / d` is the quotient either way.
template <Quotients kQ>
struct Divisor;
template <>
struct Divisor<Quotients::kDivision> {
    double d;
    RV_STENCIL_INLINE explicit Divisor(double by) : d(by) {}
};
template <>
struct Divisor<Quotients::kReciprocal> {
    double inverse;
    RV_STENCIL_INLINE explicit Divisor(double by) : inverse(1.0 / by) {}
    // The divisor whose reciprocal 1/d has been formed already.
    RV_STENCIL_INLINE static Divisor ofInverse(double inverse) {
        Divisor d(1.0);
        d.inverse = inverse;
        return d;
    }
};
// The divisor is taken by value: a reference to a member of a per-node object (the thermo-fluid
// weighting's density) kept that object in memory, and the loops using it were not vectorised.
RV_STENCIL_INLINE double operator/(double x, Divisor<Quotients::kDivision> d) {
    return x / d.d;
}
RV_STENCIL_INLINE double operator/(double x, Divisor<Quotients::kReciprocal> d) {
    return x * d.inverse;
}

// Difference operators at a node with neighbours fm (i−1) and fp (i+1) along one direction of
// spacing h; twoH = 2h and hh = h² are passed precomputed, as plain numbers or as Divisors.
//
// Central first derivative (fp − fm)/(2h).
template <class D>
RV_STENCIL_INLINE double central(double fm, double fp, const D& twoH) {
    return (fp - fm) / twoH;
}

// Second difference (fp − 2f + fm)/h².
template <class D>
RV_STENCIL_INLINE double second(double fm, double f0, double fp, const D& hh) {
    return (fp - 2.0 * f0 + fm) / hh;
}

// First-order upwind advection of f by the velocity a: a·(f − fm)/h for a ≥ 0 and
// a·(fp − f)/h for a < 0, written without a branch. The advective term of every component and
// scalar, inside the grid, is built from this one function (through advect3 and advect2).
template <class D>
RV_STENCIL_INLINE double upwind(double a, double fm, double f0, double fp, const D& twoH) {
    return (a * (fp - fm) - std::fabs(a) * (fp - 2.0 * f0 + fm)) / twoH;
}

// One-sided differences on the domain faces: forward at index 0, backward at index n−1.
template <class D>
RV_STENCIL_INLINE double forward(double f0, double fp, const D& h) {
    return (fp - f0) / h;
}
template <class D>
RV_STENCIL_INLINE double backward(double fm, double f0, const D& h) {
    return (f0 - fm) / h;
}

// Spacings in the forms the stencils take, as divisors of the chosen form.
template <Quotients kQ>
struct Spacing {
    using D = Divisor<kQ>;
    D dx, dy, dz;
    D tdx, tdy, tdz;  // 2h
    D dxx, dyy, dzz;  // h²
};

template <Quotients kQ>
RV_STENCIL_INLINE Spacing<kQ> spacing(const FlowConstants& c) {
    using D = Divisor<kQ>;
    return {D(c.dx),       D(c.dy),        D(c.dz),        D(2.0 * c.dx), D(2.0 * c.dy),
            D(2.0 * c.dz), D(c.dx * c.dx), D(c.dy * c.dy), D(c.dz * c.dz)};
}

// A node and its six neighbours.
struct Star {
    double c, xm, xp, ym, yp, zm, zp;
};

// Pointers to one x-row of a field and to the rows beside it in y and z, so that every load of
// the inner loop is a unit-stride access in x.
struct Rows {
    const double* c;
    const double* ym;
    const double* yp;
    const double* zm;
    const double* zp;
};
RV_STENCIL_INLINE Rows rows3(const double* f, ptrdiff_t sy, ptrdiff_t sz) {
    return {f, f - sy, f + sy, f - sz, f + sz};
}
RV_STENCIL_INLINE Rows rows2(const double* f, ptrdiff_t sy) {
    return {f, f - sy, f + sy, f, f};
}

RV_STENCIL_INLINE Star star3(const Rows& r, ptrdiff_t i) {
    return {r.c[i], r.c[i - 1], r.c[i + 1], r.ym[i], r.yp[i], r.zm[i], r.zp[i]};
}
RV_STENCIL_INLINE Star star2(const Rows& r, ptrdiff_t i) {
    return {r.c[i], r.c[i - 1], r.c[i + 1], r.ym[i], r.yp[i], 0.0, 0.0};
}

// The advective term of a transported quantity f (a velocity component or a scalar) at an
// interior node, carried by the velocity (u, v, w): the one place where the interior advection
// scheme is written, for every component and scalar of both flows (3D and 2D).
template <class H>
RV_STENCIL_INLINE double advect3(const Star& f, double u, double v, double w, const H& h) {
    return upwind(u, f.xm, f.c, f.xp, h.tdx) + upwind(v, f.ym, f.c, f.yp, h.tdy) +
           upwind(w, f.zm, f.c, f.zp, h.tdz);
}
template <class H>
RV_STENCIL_INLINE double advect2(const Star& f, double u, double v, const H& h) {
    return upwind(u, f.xm, f.c, f.xp, h.tdx) + upwind(v, f.ym, f.c, f.yp, h.tdy);
}
template <class H>
RV_STENCIL_INLINE double laplace3(const Star& f, const H& h) {
    return second(f.xm, f.c, f.xp, h.dxx) + second(f.ym, f.c, f.yp, h.dyy) +
           second(f.zm, f.c, f.zp, h.dzz);
}
template <class H>
RV_STENCIL_INLINE double laplace2(const Star& f, const H& h) {
    return second(f.xm, f.c, f.xp, h.dxx) + second(f.ym, f.c, f.yp, h.dyy);
}

// Density-weighted second difference of φ along one direction, with the densities rm, r0, rp at
// the three nodes: ((φ₊ − φ)·ρ₊ + (φ₊ − 2φ + φ₋)·ρ − (φ − φ₋)·ρ₋)/h² (the thermo-fluid eddy
// diffusion).
template <class D>
RV_STENCIL_INLINE double weightedSecond(double pm, double p0, double pp, double rm, double r0,
                                        double rp, const D& hh) {
    return ((pp - p0) * rp + (pp - 2.0 * p0 + pm) * r0 - (p0 - pm) * rm) / hh;
}
template <class H>
RV_STENCIL_INLINE double weightedLaplace3(const Star& p, const Star& r, const H& h) {
    return weightedSecond(p.xm, p.c, p.xp, r.xm, r.c, r.xp, h.dxx) +
           weightedSecond(p.ym, p.c, p.yp, r.ym, r.c, r.yp, h.dyy) +
           weightedSecond(p.zm, p.c, p.zp, r.zm, r.c, r.zp, h.dzz);
}

// Flux form of the interior stencils, what the reciprocal form runs inside the grid with the
// upwind scheme: each direction's two differences dm = f − f₋ and dp = f₊ − f are formed once
// and shared by the advective, diffusive and eddy terms of the node. In exact arithmetic
//   upwind(a, f₋, f, f₊, 2h)  = (a/h)·(a ≥ 0 ? dm : dp)
//   second(f₋, f, f₊, h²)     = (dp − dm)/h²
//   weightedSecond(…)         = dp·(ρ₊ + ρ)/h² − dm·(ρ + ρ₋)/h²
// so the results differ from the forms above in their last bits only, with fewer operations
// (no |a|, no 2f, the face densities shared by every scalar).
struct Differences {
    double mx, px, my, py, mz, pz;  // dm and dp along x, y, z
};
RV_STENCIL_INLINE Differences differences3(const Star& s) {
    return {s.c - s.xm, s.xp - s.c, s.c - s.ym, s.yp - s.c, s.c - s.zm, s.zp - s.c};
}

// The upwind difference of one direction carried by aOverH = a/h: dm for a ≥ 0, dp for a < 0.
RV_STENCIL_INLINE double upwindFlux(double aOverH, double dm, double dp) {
    return aOverH * (aOverH < 0.0 ? dp : dm);
}

// advect3 in flux form, with the carrying velocity over the spacing per direction.
RV_STENCIL_INLINE double advectFlux3(const Differences& d, double ux, double vy, double wz) {
    return upwindFlux(ux, d.mx, d.px) + upwindFlux(vy, d.my, d.py) + upwindFlux(wz, d.mz, d.pz);
}

// laplace3 in flux form.
template <class H>
RV_STENCIL_INLINE double laplaceFlux3(const Differences& d, const H& h) {
    return (d.px - d.mx) / h.dxx + (d.py - d.my) / h.dyy + (d.pz - d.mz) / h.dzz;
}

// The face densities of a node over h², (ρ + ρ₋)/h² and (ρ₊ + ρ)/h² per direction, for
// weightedLaplace3 in flux form.
struct FaceDensities {
    double mx, px, my, py, mz, pz;
};
template <class H>
RV_STENCIL_INLINE FaceDensities faceDensities3(const Star& r, const H& h) {
    return {(r.c + r.xm) / h.dxx, (r.xp + r.c) / h.dxx, (r.c + r.ym) / h.dyy,
            (r.yp + r.c) / h.dyy, (r.c + r.zm) / h.dzz, (r.zp + r.c) / h.dzz};
}
RV_STENCIL_INLINE double weightedFlux3(const Differences& d, const FaceDensities& q) {
    return (d.px * q.px - d.mx * q.mx) + (d.py * q.py - d.my * q.my) +
           (d.pz * q.pz - d.mz * q.mz);
}

// How a face kernel differentiates along one direction: central inside, forward on the face at
// index 0, backward on the face at index n−1.
enum class Diff { kCentral, kForward, kBackward };

// Derivative of the field at p along the direction of stride s, spacing h and twoH = 2h.
template <Diff kMode, class D>
RV_STENCIL_INLINE double derivative(const double* p, ptrdiff_t s, const D& h, const D& twoH) {
    if constexpr (kMode == Diff::kForward)
        return forward(p[0], p[s], h);
    else if constexpr (kMode == Diff::kBackward)
        return backward(p[-s], p[0], h);
    else
        return central(p[-s], p[s], twoH);
}

// The advective term along one direction on a domain face, carried by the velocity a: upwind
// where central differences apply, the plain product with the one-sided difference along the
// face normal (the face counterpart of advect3).
template <Diff kMode, class D>
RV_STENCIL_INLINE double advection(double a, const double* p, ptrdiff_t s, const D& h,
                                   const D& twoH) {
    if constexpr (kMode == Diff::kCentral)
        return upwind(a, p[-s], p[0], p[s], twoH);
    else
        return a * derivative<kMode>(p, s, h, twoH);
}

// Which subgrid model acts in a 3D loop: none, stresses only, stresses and turbulent scalar
// diffusion (Sct set).
enum class Subgrid { kOff, kStresses, kStressesAndScalars };

// Velocity gradient g[a][d] = derivative of component a along direction d.
struct Gradient {
    double ux, uy, uz, vx, vy, vz, wx, wy, wz;
};

// The velocity gradient at the node of the rows pu, pv, pw (pointers to the node itself), with
// the differences the modes give along x, y and z.
template <Diff kX, Diff kY, Diff kZ, class H>
RV_STENCIL_INLINE Gradient gradientAt(const double* pu, const double* pv, const double* pw,
                                      ptrdiff_t sy, ptrdiff_t sz, const H& h) {
    return {derivative<kX>(pu, 1, h.dx, h.tdx),  derivative<kY>(pu, sy, h.dy, h.tdy),
            derivative<kZ>(pu, sz, h.dz, h.tdz), derivative<kX>(pv, 1, h.dx, h.tdx),
            derivative<kY>(pv, sy, h.dy, h.tdy), derivative<kZ>(pv, sz, h.dz, h.tdz),
            derivative<kX>(pw, 1, h.dx, h.tdx),  derivative<kY>(pw, sy, h.dy, h.tdy),
            derivative<kZ>(pw, sz, h.dz, h.tdz)};
}

RV_STENCIL_INLINE double strainSquared(const Gradient& g) {
    const double a = 2.0 * g.ux, b = g.uy + g.vx, c = g.uz + g.wx;
    const double d = 2.0 * g.vy, e = g.vz + g.wy, f = 2.0 * g.wz;
    return a * a + 2.0 * (b * b) + 2.0 * (c * c) + d * d + 2.0 * (e * e) + f * f;
}

// coef·(the six strain combinations): τxx = coef·2·Dx u, τxy = coef·(Dy u + Dx v), …
struct Stresses {
    double xx, xy, xz, yy, yz, zz;
};
RV_STENCIL_INLINE Stresses stresses(double coef, const Gradient& g) {
    return {coef * (2.0 * g.ux), coef * (g.uy + g.vx), coef * (g.uz + g.wx),
            coef * (2.0 * g.vy), coef * (g.vz + g.wy), coef * (2.0 * g.wz)};
}

// Rows of the big explicit loops can be written through small buffers that stay in the
// first-level cache and are then copied out with non-temporal stores, so that the written arrays
// are not first read from memory (only when streamingThreshold() says so: by default the plain
// stores measured faster). The arithmetic is untouched; only where the results are stored
// differs. The loops work on kChunk nodes at a time (one buffer); 64 measured a few per cent
// faster than 32 (fewer loop starts per row).
inline constexpr int kChunk = 64;

// Whether every non-null destination is aligned to a cache line (the field arrays are).
template <int kN>
inline bool lineAligned(double* const (&dst)[kN]) {
    for (double* p : dst)
        if (p && (reinterpret_cast<std::uintptr_t>(p) & 63) != 0) return false;
    return true;
}

// Whether the loop writing the non-null destinations, arrays of `nodes` values, should stream:
// only when the bytes written over the whole grid exceed streamingThreshold() (momentum.h).
template <int kN>
inline bool streamingPays(double* const (&dst)[kN], std::size_t nodes) {
    int arrays = 0;
    for (double* p : dst) arrays += p != nullptr;
    return double(arrays) * double(nodes) * sizeof(double) > streamingThreshold();
}

// Copies n doubles (a multiple of 8) from the buffer to the line-aligned destination.
RV_STENCIL_INLINE void streamOut(double* dst, const double* src, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; i += 2) _mm_stream_pd(dst + i, _mm_load_pd(src + i));
}

// Runs nodes(i0, i1, out, shift) over the nodes [ib, ie) of the row starting at global index
// row; nodes writes its result a of node i to out[a][i − shift]. dst[a] is the row pointer of
// output array a (null when unused). Whole cache lines go through the buffers and are streamed
// out; the partial lines at the two ends are written in place.
template <int kN, class Nodes>
RV_STENCIL_INLINE void streamedRow(ptrdiff_t row, ptrdiff_t ib, ptrdiff_t ie,
                                   double* const (&dst)[kN], bool stream, Nodes nodes) {
    if (!stream || ie - ib < 16) {
        nodes(ib, ie, dst, 0);
        return;
    }
    // [a0, a1): the whole cache lines of the row (global index a multiple of 8 at each line).
    const ptrdiff_t a0 = ib + (8 - (row + ib) % 8) % 8;
    const ptrdiff_t a1 = ie - (row + ie) % 8;
    nodes(ib, a0, dst, 0);
    alignas(64) double buffer[kN][kChunk];
    double* buf[kN];
    for (int a = 0; a < kN; ++a) buf[a] = dst[a] ? buffer[a] : nullptr;
    for (ptrdiff_t c0 = a0; c0 < a1; c0 += kChunk) {
        const ptrdiff_t c1 = c0 + kChunk < a1 ? c0 + kChunk : a1;
        nodes(c0, c1, buf, c0);
        for (int a = 0; a < kN; ++a)
            if (dst[a]) streamOut(dst[a] + c0, buffer[a], c1 - c0);
    }
    nodes(a1, ie, dst, 0);
}

// Makes the streamed stores visible before the barrier that ends the phase.
inline void finishStreaming() {
    _mm_sfence();
}

}  // namespace rv::stencil
