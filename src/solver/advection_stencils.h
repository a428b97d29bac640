// The second-order advection scheme of the explicit phases (advScheme 1): upwind MUSCL with the
// van Leer limiter, written as a correction to the first-order upwind term of
// momentum_stencils.h, and the per-node mask of the directions where its wider stencil may act.
//
// Along one direction, for a velocity a at node i, let U2, U, D be the nodes two and one upwind
// and one downwind of i (U2 = i−2, U = i−1, D = i+1 for a ≥ 0, mirrored for a < 0). The face
// values upwind and downwind of the node are reconstructed from limited slopes,
//   s(i) = vanLeer(f(i) − f(U), f(D) − f(i)),   s(U) = vanLeer(f(U) − f(U2), f(i) − f(U)),
//   vanLeer(p, q) = 2·p·q/(p + q) when p·q > 0, else 0,
// and the advection term is |a|·((f(i) − f(U)) + (s(i) − s(U))/2)/h: the upwind term
// a·(f(i) − f(U))/h plus the correction |a|·(s(i) − s(U))/(2h). The limiter keeps the scheme
// total-variation diminishing under the explicit Euler step up to a Courant number of 1/2
// (kMusclCourantLimit, case_setup.h); on smooth profiles it is second order.
//
// The stencil reaches i±2. Where it would reach a node that is not free fluid (a wall, an STL or
// immersed-boundary cell, an inflow colour), a node of the grid's outer faces (open or not) or
// outside the grid, the correction is left out and the node keeps the first-order term along
// that direction: the mask holds, per node, one bit per direction where the correction applies.
// Depends on momentum_stencils.h and BoundaryData's cell classes (through the mask builder).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "case/case_parameters.h"
#include "solver/momentum_stencils.h"

namespace rv {

struct BoundaryData;

// Per node: bit 0 x, bit 1 y, bit 2 z set where the second-order correction applies.
using OrderMask = std::uint8_t;
inline constexpr OrderMask kSecondOrderX = 1, kSecondOrderY = 2, kSecondOrderZ = 4;

// The mask over the case's grid from the final cell classes (all first order, zero, when the
// classes do not cover the grid).
std::vector<OrderMask> buildSecondOrderMask(const CaseParameters& cs, const BoundaryData& bd);

namespace stencil {

// Which advection scheme a loop instantiation uses.
enum class Scheme { kUpwind, kMuscl };

// x where forward, y otherwise, by their bits: a plain select lets the compiler form only the
// value it selects, under a branch, which keeps the loop from vectorising.
RV_STENCIL_INLINE double pick(bool forward, double x, double y) {
    const std::uint64_t m = -std::uint64_t(forward);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & m) |
                                 (std::bit_cast<std::uint64_t>(y) & ~m));
}

// Half van Leer's limited slope of the two one-sided differences p and q: pq/(p + q) where they
// have the same sign (half their harmonic mean), 0 where they differ (an extremum) or one is 0.
// Where p·q > 0 the sum p + q is not 0 (and no smaller than 2·sqrt(p·q)), so the quotient is
// finite wherever the differences are; elsewhere the divisor is 1 and the result 0. The factor 2
// of the slope goes into the coefficient a/h of musclCoefficients.
RV_STENCIL_INLINE double halfSlope(double p, double q) {
    const double pq = p * q;
    const bool same = pq > 0.0;
    return pick(same, pq / pick(same, p + q, 1.0), 0.0);
}

// Half the limited slope as a fraction: the numerator pq where p·q > 0 (else 0), the
// denominator p + q moved away from 0 by kSlopeFloor with its own sign, so that it is never 0
// and a product of two of them stays a normal number (the floor is far below any sum of
// differences the fields hold, so the quotient is halfSlope's but for the last bits).
inline constexpr double kSlopeFloor = 1e-150;
struct Fraction {
    double num, den;
};
RV_STENCIL_INLINE Fraction halfSlopeFraction(double p, double q) {
    const double pq = p * q, sum = p + q;
    return {pick(pq > 0.0, pq, 0.0), sum + std::copysign(kSlopeFloor, sum)};
}

// The correction |a|·(s(i) − s(U))/(2h) along one direction as (a/h)·(σ(i) − σ(U)), with k the
// coefficient a/h (0 where the direction keeps first order), σ the half slopes of the grid
// direction (the limiter is odd and symmetric in its arguments, so that s = sign(a)·2σ), fm2 … fp2
// the values i−2 … i+2. σ(U) is formed from the two differences on the upwind side, selected by
// the sign of k (every value is loaded and each difference formed whatever the sign, so the
// loops stay vectorisable); the two slopes are taken over one denominator (one division). Where
// k is 0 the result is 0, whatever the sign picks.
RV_STENCIL_INLINE double musclAlong(double k, double fm2, double fm, double f0, double fp,
                                    double fp2) {
    const double dm = f0 - fm, dp = fp - f0;
    const bool forward = k >= 0.0;
    const double e = pick(forward, fm - fm2, dp);
    const double g = pick(forward, dm, fp2 - fp);
    const Fraction si = halfSlopeFraction(dm, dp), su = halfSlopeFraction(e, g);
    return k * ((si.num * su.den - su.num * si.den) / (si.den * su.den));
}

// The correction along one direction from half slopes formed already: s[i] at the node, s[i − d]
// and s[i + d] at its neighbours (d the direction's stride in s) or, for y, the rows of slopes.
RV_STENCIL_INLINE double musclFromSlopes(double k, double sm, double s0, double sp) {
    return k * (s0 - pick(k >= 0.0, sm, sp));
}

// The offsets, from a row, of the rows two nodes before and after it in z. Next to the grid's
// faces, where they would leave the array, they stand at one node instead: those nodes never
// take the correction (their mask bit is clear), so the value only has to be a readable one.
// Every field of the grid shares them.
struct FarOffsets {
    ptrdiff_t zm2, zp2;
};
RV_STENCIL_INLINE FarOffsets farOffsets(ptrdiff_t sz, int k, int nz) {
    return {k >= 2 ? -2 * sz : -sz, k + 2 < nz ? 2 * sz : sz};
}

// The per-node coefficients of one chunk of at most kN nodes of a row, shared by every field
// the chunk's velocity carries: a/h per direction (a the velocity component, h the spacing)
// where the node's mask bit says the correction applies, 0 where it keeps first order, indexed
// by the node's place in the chunk; and room for one field's half slopes along x at the nodes
// of the chunk and the one beside it on either side (sx[n + 1] belongs to the chunk's node n).
template <int kN = kChunk>
struct MusclChunk {
    alignas(64) double kx[kN];
    alignas(64) double ky[kN];
    alignas(64) double kz[kN];
    alignas(64) double sx[kN + 2];
};

// The coefficients of nodes [c0, c1) of a row, from the mask row and the velocity rows u, v, w
// (w only with kThreeD), the spacings h.
template <bool kThreeD, class H, int kN>
RV_STENCIL_INLINE void musclCoefficients(const OrderMask* __restrict order, const double* u,
                                         const double* v, const double* w, ptrdiff_t c0,
                                         ptrdiff_t c1, const H& h, MusclChunk<kN>& m) {
    double* __restrict kx = m.kx;
    double* __restrict ky = m.ky;
    double* __restrict kz = m.kz;
#pragma GCC ivdep
    for (ptrdiff_t i = c0; i < c1; ++i) {
        const int o = order[i];
        kx[i - c0] = double(o & kSecondOrderX) * (u[i] / h.dx);
        ky[i - c0] = double((o & kSecondOrderY) >> 1) * (v[i] / h.dy);
        if constexpr (kThreeD) kz[i - c0] = double((o & kSecondOrderZ) >> 2) * (w[i] / h.dz);
    }
}

// Half slopes along one direction of the nodes [i0, i1) of a row f (f[i] the node i), with back
// and ahead the offsets of the nodes before and after it along that direction (0 where the row
// lies on the grid's face: those slopes are 0 and only read by nodes that keep first order).
RV_STENCIL_INLINE void halfSlopes(const double* f, ptrdiff_t back, ptrdiff_t ahead, ptrdiff_t i0,
                                  ptrdiff_t i1, double* __restrict s) {
#pragma GCC ivdep
    for (ptrdiff_t i = i0; i < i1; ++i) s[i] = halfSlope(f[i] - f[i + back], f[i + ahead] - f[i]);
}

// The half slopes along y of one field in the rows j − 1, j and j + 1 of the row a pass works
// on (p[i] the node i).
struct SlopeRows {
    const double* m;
    const double* c;
    const double* p;
};

// Rolling rows of y half slopes for the fields of a pass (up to kSlopeFields of them): each row
// of slopes is made once, when the pass reaches the row before it, and read by the three rows
// around it; so every node's slope along y is formed once, not once for itself and once for
// each neighbour upwind of it. The rows are those of the x range the pass covers, in scratch
// of the calling thread.
// The 2D pass keeps rolling rows of x slopes as well (xRow), over the x range and the node
// beside it on either side.
inline constexpr int kSlopeFields = 6;
class SlopeRing {
public:
    // Room for the x range [x0, x1) and one node beside it of every field.
    SlopeRing(ptrdiff_t x0, ptrdiff_t x1) : x0_(x0 - 1), width_((x1 - x0 + 2 + 7) / 8 * 8) {
        thread_local std::vector<double> scratch;
        const std::size_t doubles =
            (std::size_t(2 * kSlopeFields) * 3 + kExtraRows) * std::size_t(width_);
        if (scratch.size() < doubles) scratch.resize(doubles);
        data_ = scratch.data();
    }
    // Row j of y slopes of field slot `field`, indexed by x.
    double* row(int field, int j) const {
        return data_ + (ptrdiff_t(field) * 3 + j % 3) * width_ - x0_;
    }
    // Row j of x slopes of field slot `field`, indexed by x.
    double* xRow(int field, int j) const { return row(kSlopeFields + field, j); }
    // Rows for other values of the row at hand (n < kExtraRows), indexed by x.
    static constexpr int kExtraRows = 2;
    double* extra(int n) const { return data_ + (6 * kSlopeFields + n) * width_ - x0_; }
    SlopeRows around(int field, int j) const {
        return {row(field, j - 1), row(field, j), row(field, j + 1)};
    }

private:
    double* data_ = nullptr;
    ptrdiff_t x0_, width_;
};

// The 2D pass's rolling slopes of one field at row j: the x slopes of row j (read) and j + 1
// (written), the y slopes of rows j − 1 and j (read) and j + 1 (written).
struct RollingSlopes2D {
    const double* x;
    double* xNext;
    const double* ym;
    const double* y;
    double* yNext;
};

// The advective and diffusive terms in 2D of the field q at node i of an interior row j with the
// MUSCL scheme, in flux form: each direction's differences dm = f − f₋ and dp = f₊ − f formed
// once for both terms, the upwind term (a/h)·(a ≥ 0 ? dm : dp), the Laplacian (dp − dm)/h², and
// the corrections from the rolling slopes (musclFromSlopes with the masked coefficients mx, my).
// In exact arithmetic the upwind term and the Laplacian are advect2's and laplace2's; the results
// differ from them in the last bits. On the way it makes the slopes of the node below in the
// next row (j + 1), which the rows after this one read: yp2 is the offset of row j + 2 from
// row j (row j + 1 itself where j + 2 is beyond the grid, whose slope is then 0).
struct Terms2D {
    double advection, laplace;
};
template <class H>
RV_STENCIL_INLINE Terms2D musclTerms2(const Rows& q, ptrdiff_t i, ptrdiff_t yp2, double kx,
                                      double ky, double mx, double my, const RollingSlopes2D& s,
                                      const H& h) {
    const double f0 = q.c[i], xm = q.c[i - 1], xp = q.c[i + 1], ym = q.ym[i], yp = q.yp[i];
    const double dmx = f0 - xm, dpx = xp - f0, dmy = f0 - ym, dpy = yp - f0;
    const double yNext = halfSlope(dpy, q.c[i + yp2] - yp);
    s.xNext[i] = halfSlope(yp - q.yp[i - 1], q.yp[i + 1] - yp);
    s.yNext[i] = yNext;
    const double upwindX = kx * pick(kx >= 0.0, dmx, dpx);
    const double upwindY = ky * pick(ky >= 0.0, dmy, dpy);
    const double corrections = musclFromSlopes(mx, s.x[i - 1], s.x[i], s.x[i + 1]) +
                               musclFromSlopes(my, s.ym[i], s.y[i], yNext);
    return {upwindX + upwindY + corrections, (dpx - dmx) / h.dxx + (dpy - dmy) / h.dyy};
}

// The MUSCL corrections in 3D of the field q (its rows; far the offsets of the rows two nodes away
// in z, sy its rolling y slopes) at nodes [c0, c1) of an interior row into out[n] (node c0 + n),
// with the chunk's coefficients: the sum over the directions of the correction
// (a/h)·(σ(i) − σ(U)). The half slopes along x are formed here once per node and shared with
// the nodes beside it, those along y come from the ring, those along z at the node and upwind
// of it are formed from the differences (musclAlong). x reaches i±2 of the same row (the rows
// beside it next to the x faces, which only nodes with a clear x bit reach). The caller adds
// them to advect3 of momentum_stencils.h; the 2D pass adds musclFromSlopes along x and y in its
// own loop.
RV_STENCIL_INLINE void musclCorrections(const Rows& q, const FarOffsets& far, const SlopeRows& sy,
                                        ptrdiff_t c0, ptrdiff_t c1, MusclChunk<>& m,
                                        double* __restrict out) {
    const double* r = q.c;
    halfSlopes(r, -1, 1, c0 - 1, c1 + 1, m.sx - (c0 - 1));
    const double* s = m.sx - (c0 - 1);
    const double* kx = m.kx - c0;
    const double* ky = m.ky - c0;
    const double* kz = m.kz - c0;
#pragma GCC ivdep
    for (ptrdiff_t i = c0; i < c1; ++i) {
        const double cx = musclFromSlopes(kx[i], s[i - 1], s[i], s[i + 1]);
        const double cy = musclFromSlopes(ky[i], sy.m[i], sy.c[i], sy.p[i]);
        const double cz =
            musclAlong(kz[i], r[i + far.zm2], q.zm[i], r[i], q.zp[i], r[i + far.zp2]);
        out[i - c0] = cx + cy + cz;
    }
}

// Advection term of the 3D pass with the scheme kScheme: advect3 with the upwind scheme,
// operation for operation, and advect3 plus the node's correction (musclCorrections) with the
// MUSCL scheme.
template <Scheme kScheme, class H>
RV_STENCIL_INLINE double advection3(const Star& s, double u, double v, double w, const H& h,
                                    const double* correction, ptrdiff_t n) {
    if constexpr (kScheme == Scheme::kUpwind)
        return advect3(s, u, v, w, h);
    else
        return advect3(s, u, v, w, h) + correction[n];
}

}  // namespace stencil
}  // namespace rv
