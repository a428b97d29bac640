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

// The correction |a|·(s(i) − s(U))/(2h) along one direction as (a/h)·(σ(i) − σ(U)), with k the
// coefficient a/h (0 where the direction keeps first order), σ the half slopes of the grid
// direction (the limiter is odd and symmetric in its arguments, so that s = sign(a)·2σ), fm2 … fp2
// the values i−2 … i+2. σ(U) is formed from the two differences on the upwind side, selected by
// the sign of k (every value is loaded and each difference formed whatever the sign, so the
// loops stay vectorisable). Where k is 0 the result is 0, whatever the sign picks.
RV_STENCIL_INLINE double musclAlong(double k, double fm2, double fm, double f0, double fp,
                                    double fp2) {
    const double dm = f0 - fm, dp = fp - f0;
    const bool forward = k >= 0.0;
    const double e = pick(forward, fm - fm2, dp);
    const double g = pick(forward, dm, fp2 - fp);
    return k * (halfSlope(dm, dp) - halfSlope(e, g));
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

// The per-node coefficients of one chunk of at most kChunk nodes of a row, shared by every field
// the chunk's velocity carries: a/h per direction (a the velocity component, h the spacing)
// where the node's mask bit says the correction applies, 0 where it keeps first order, indexed
// by the node's place in the chunk; and room for one field's half slopes along x at the nodes
// of the chunk and the one beside it on either side (x[n + 1] belongs to the chunk's node n).
struct MusclChunk {
    alignas(64) double kx[kChunk];
    alignas(64) double ky[kChunk];
    alignas(64) double kz[kChunk];
    alignas(64) double sx[kChunk + 2];
};

// The coefficients of nodes [c0, c1) of a row, from the mask row and the velocity rows u, v, w
// (w only with kThreeD), the spacings h.
template <bool kThreeD, class H>
RV_STENCIL_INLINE void musclCoefficients(const OrderMask* __restrict order, const double* u,
                                         const double* v, const double* w, ptrdiff_t c0,
                                         ptrdiff_t c1, const H& h, MusclChunk& m) {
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
inline constexpr int kSlopeFields = 6;
class SlopeRing {
public:
    // Room for the x range [x0, x1) of every field.
    SlopeRing(ptrdiff_t x0, ptrdiff_t x1) : x0_(x0), width_((x1 - x0 + 7) / 8 * 8) {
        thread_local std::vector<double> scratch;
        const std::size_t doubles = std::size_t(kSlopeFields) * 3 * std::size_t(width_);
        if (scratch.size() < doubles) scratch.resize(doubles);
        data_ = scratch.data();
    }
    // Row j of field slot `field`, indexed by x.
    double* row(int field, int j) const {
        return data_ + (ptrdiff_t(field) * 3 + j % 3) * width_ - x0_;
    }
    SlopeRows around(int field, int j) const {
        return {row(field, j - 1), row(field, j), row(field, j + 1)};
    }

private:
    double* data_ = nullptr;
    ptrdiff_t x0_, width_;
};

// The MUSCL corrections of the field q (its rows; far the offsets of the rows two nodes away in
// z, sy its rolling y slopes) at nodes [c0, c1) of an interior row into out[n] (node c0 + n),
// with the chunk's coefficients: the sum over the directions of the correction
// (a/h)·(σ(i) − σ(U)). The half slopes along x are formed here once per node and shared with
// the nodes beside it, those along y come from the ring, those along z at the node and upwind
// of it are formed from the differences (musclAlong). x reaches i±2 of the same row (the rows
// beside it next to the x faces, which only nodes with a clear x bit reach). The caller adds
// them to advect3 (or advect2) of momentum_stencils.h.
template <bool kThreeD>
RV_STENCIL_INLINE void musclCorrections(const Rows& q, const FarOffsets& far, const SlopeRows& sy,
                                        ptrdiff_t c0, ptrdiff_t c1, MusclChunk& m,
                                        double* __restrict out) {
    const double* r = q.c;
    halfSlopes(r, -1, 1, c0 - 1, c1 + 1, m.sx - (c0 - 1));
    const double* s = m.sx - (c0 - 1);
    const double* kx = m.kx - c0;
    const double* ky = m.ky - c0;
    const double* kz = m.kz - c0;
#pragma GCC ivdep
    for (ptrdiff_t i = c0; i < c1; ++i) {
        const double ax = kx[i], ay = ky[i];
        const double cx = ax * (s[i] - pick(ax >= 0.0, s[i - 1], s[i + 1]));
        const double cy = ay * (sy.c[i] - pick(ay >= 0.0, sy.m[i], sy.p[i]));
        if constexpr (kThreeD) {
            const double cz =
                musclAlong(kz[i], r[i + far.zm2], q.zm[i], r[i], q.zp[i], r[i + far.zp2]);
            out[i - c0] = cx + cy + cz;
        } else {
            out[i - c0] = cx + cy;
        }
    }
}

// Advection term of the scheme kScheme: advect3 with the upwind scheme, operation for
// operation, and advect3 plus the node's correction (musclCorrections) with the MUSCL scheme.
template <Scheme kScheme, class H>
RV_STENCIL_INLINE double advection3(const Star& s, double u, double v, double w, const H& h,
                                    const double* correction, ptrdiff_t n) {
    if constexpr (kScheme == Scheme::kUpwind)
        return advect3(s, u, v, w, h);
    else
        return advect3(s, u, v, w, h) + correction[n];
}
template <Scheme kScheme, class H>
RV_STENCIL_INLINE double advection2(const Star& s, double u, double v, const H& h,
                                    const double* correction, ptrdiff_t n) {
    if constexpr (kScheme == Scheme::kUpwind)
        return advect2(s, u, v, h);
    else
        return advect2(s, u, v, h) + correction[n];
}

}  // namespace stencil
}  // namespace rv
