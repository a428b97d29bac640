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

// van Leer's limited slope of the two one-sided differences p and q is their harmonic mean
// 2pq/(p + q) where they have the same sign and 0 where they differ (an extremum) or one is 0;
// (p·|q| + |p|·q)/(|p| + |q|) is all three at once and has no branch, so that the loops stay
// vectorisable. kSlopeFloor keeps the denominator positive when both differences are 0 (it is
// far below any difference of values the fields hold), and large enough that the product of the
// six denominators of a node's three directions stays a normal number.
inline constexpr double kSlopeFloor = 1e-50;

// The limited slope as numerator and denominator.
struct Slope {
    double num, den;
};
RV_STENCIL_INLINE Slope vanLeer(double p, double q) {
    const double ap = std::fabs(p), aq = std::fabs(q);
    return {p * aq + ap * q, ap + aq + kSlopeFloor};
}

// x where forward, y otherwise, by their bits: a plain select lets the compiler form only the
// value it selects, under a branch, which keeps the loop from vectorising.
RV_STENCIL_INLINE double pick(bool forward, double x, double y) {
    const std::uint64_t m = -std::uint64_t(forward);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & m) |
                                 (std::bit_cast<std::uint64_t>(y) & ~m));
}

// The correction |a|·(s(i) − s(U))/(2h) to upwind(a, fm, f0, fp, twoH), with fm2 and fp2 the
// values two nodes before and after, as numerator and denominator. The limiter is odd and
// symmetric in its arguments, so that s(i) = sign(a)·vanLeer(f0 − fm, fp − f0) and
// s(U) = sign(a)·vanLeer of the two differences on the upwind side: the correction is
// a·(σ(i) − σ(U))/(2h) with σ the slopes of the grid direction. Only differences are selected by
// the sign of a (every value is loaded and each difference formed whatever the sign, so the
// loops stay vectorisable). The caller adds the directions' fractions with one division.
template <class D>
RV_STENCIL_INLINE Slope musclCorrection(double a, double fm2, double fm, double f0, double fp,
                                        double fp2, const D& twoH) {
    const double dm = f0 - fm, dp = fp - f0, dmm = fm - fm2, dpp = fp2 - fp;
    const double e = pick(a >= 0.0, dmm, dp);
    const double g = pick(a >= 0.0, dm, dpp);
    const Slope si = vanLeer(dm, dp), su = vanLeer(e, g);
    return {a * (si.num * su.den - su.num * si.den) / twoH, si.den * su.den};
}

// The offsets, from a row, of the rows two nodes before and after it in y and z. Next to the
// grid's faces, where they would leave the array, they stand at one node instead: those nodes
// never take the correction (their mask bit is clear), so the value only has to be a readable
// one. Every field of the grid shares them.
struct FarOffsets {
    ptrdiff_t ym2, yp2, zm2, zp2;
};
RV_STENCIL_INLINE FarOffsets farOffsets3(ptrdiff_t sy, ptrdiff_t sz, int j, int k, int ny,
                                         int nz) {
    return {j >= 2 ? -2 * sy : -sy, j + 2 < ny ? 2 * sy : sy, k >= 2 ? -2 * sz : -sz,
            k + 2 < nz ? 2 * sz : sz};
}
RV_STENCIL_INLINE FarOffsets farOffsets2(ptrdiff_t sy, int j, int ny) {
    return {j >= 2 ? -2 * sy : -sy, j + 2 < ny ? 2 * sy : sy, 0, 0};
}

// The mask bits of nodes as factors 1.0 or 0.0 per direction, indexed like the nodes (the
// pointers are offset so that x[i] belongs to node i): the loops multiply each correction by
// its factor, which vectorises where a byte-wide mask in the same loop does not.
struct OrderFactors {
    const double* x;
    const double* y;
    const double* z;
};

// Writes the factors of nodes [i0, i1) of a mask row into x, y, z (each indexed by i − i0).
RV_STENCIL_INLINE void orderFactors(const OrderMask* __restrict order, ptrdiff_t i0,
                                    ptrdiff_t i1, double* __restrict x, double* __restrict y,
                                    double* __restrict z) {
#pragma GCC ivdep
    for (ptrdiff_t i = i0; i < i1; ++i) {
        const int m = order[i];
        x[i - i0] = double(m & kSecondOrderX);
        y[i - i0] = double((m & kSecondOrderY) >> 1);
        z[i - i0] = double((m & kSecondOrderZ) >> 2);
    }
}

// The MUSCL corrections to advect3 (momentum_stencils.h) of the field s at node i (interior
// rows; x reaches i±2 of the same row, in the rows beside it next to the x faces; r is the
// node's row of the field) by the velocity (u, v, w), each times its direction's factor, added
// over their common denominator (one division per node and field).
template <class H>
RV_STENCIL_INLINE double corrections3(const Star& s, const double* r, const FarOffsets& far,
                                      ptrdiff_t i, double u, double v, double w, const H& h,
                                      const OrderFactors& o) {
    const Slope cx = musclCorrection(u, r[i - 2], s.xm, s.c, s.xp, r[i + 2], h.tdx);
    const Slope cy = musclCorrection(v, r[i + far.ym2], s.ym, s.c, s.yp, r[i + far.yp2], h.tdy);
    const Slope cz = musclCorrection(w, r[i + far.zm2], s.zm, s.c, s.zp, r[i + far.zp2], h.tdz);
    const double yz = cy.den * cz.den;
    return (o.x[i] * cx.num * yz + (o.y[i] * cy.num * cz.den + o.z[i] * cz.num * cy.den) * cx.den) /
           (cx.den * yz);
}

// The same in 2D.
template <class H>
RV_STENCIL_INLINE double corrections2(const Star& s, const double* r, const FarOffsets& far,
                                      ptrdiff_t i, double u, double v, const H& h,
                                      const OrderFactors& o) {
    const Slope cx = musclCorrection(u, r[i - 2], s.xm, s.c, s.xp, r[i + 2], h.tdx);
    const Slope cy = musclCorrection(v, r[i + far.ym2], s.ym, s.c, s.yp, r[i + far.yp2], h.tdy);
    return (o.x[i] * cx.num * cy.den + o.y[i] * cy.num * cx.den) / (cx.den * cy.den);
}

// Advection term of the scheme kScheme: advect3 with the upwind scheme, operation for
// operation, and advect3 plus the corrections with the MUSCL scheme.
template <Scheme kScheme, class H>
RV_STENCIL_INLINE double advection3(const Star& s, const double* r, const FarOffsets& far,
                                    ptrdiff_t i, double u, double v, double w, const H& h,
                                    const OrderFactors& o) {
    if constexpr (kScheme == Scheme::kUpwind)
        return advect3(s, u, v, w, h);
    else
        return advect3(s, u, v, w, h) + corrections3(s, r, far, i, u, v, w, h, o);
}
template <Scheme kScheme, class H>
RV_STENCIL_INLINE double advection2(const Star& s, const double* r, const FarOffsets& far,
                                    ptrdiff_t i, double u, double v, const H& h,
                                    const OrderFactors& o) {
    if constexpr (kScheme == Scheme::kUpwind)
        return advect2(s, u, v, h);
    else
        return advect2(s, u, v, h) + corrections2(s, r, far, i, u, v, h, o);
}

}  // namespace stencil
}  // namespace rv
