// Explicit phases of the constant-density step. At every interior node, with the operators of
// momentum_stencils.h (D central, L second difference, U upwind, N one-sided on a face):
//
//   Au = −(Ux(u,u) + Uy(v,u) + Uz(w,u))           (likewise Av, Aw)      -> work[0..2]
//   D  = Dx u + Dy v + Dz w                                               -> work[3]
//   rhsU = Au + ν·(Lx u + Ly u + Lz u)             ν = μ/ρ0
//   3D Smagorinsky: S2 = (2 Dx u)² + 2(Dy u + Dx v)² + 2(Dz u + Dx w)² + (2 Dy v)²
//                        + 2(Dz v + Dy w)² + (2 Dz w)²,  C = Cc·√S2,  Cc = −2√2·Cs²·(dx²+dy²+dz²)
//                   τxx = C·2 Dx u, τxy = C·(Dy u + Dx v), …                -> work[4..9]
//   rhsY = −U(y) + (ν/Sc)·L y − (0.5·C/Sct)·L y,   rhsAge = the same for age, + 1
//
// then rhs −= div τ, rhs −= ∇p/ρ0, and u += Δt·rhsU. Two and three dimensions have separate
// loops; the flags of a case pick one instantiation of each loop, so the inner loop carries no
// branch and vectorises along x.
#include "solver/momentum.h"

#include <cmath>
#include <cstddef>

#include "solver/momentum_stencils.h"

namespace rv {

using std::ptrdiff_t;
using namespace stencil;

namespace {
double gStreamingThreshold = kDefaultStreamingThreshold;
}  // namespace

void setStreamingThreshold(double bytes) {
    gStreamingThreshold = bytes;
}

double streamingThreshold() {
    return gStreamingThreshold;
}

FlowConstants flowConstants(const CaseParameters& cs) {
    FlowConstants c;
    c.dx = cs.dx;
    c.dy = cs.dy;
    c.dz = cs.dz;
    c.threeD = cs.nz > 1;
    c.rho0 = cs.rhoW;
    c.mu = cs.mu;
    c.nu = cs.mu / cs.rhoW;
    c.Sc = cs.Sc;
    c.Pr = cs.Pr;
    c.smagorinsky = c.threeD && cs.Cs != kFree;
    if (c.smagorinsky)
        c.cc = -2.0 * std::sqrt(2.0) * (cs.Cs * cs.Cs) *
               (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz);
    c.turbulentScalars = c.smagorinsky && cs.Sct != kFree;
    c.Sct = cs.Sct;
    c.species = cs.speciesActive;
    c.age = cs.ageFlag;
    c.gfx = cs.gfx;
    c.gfy = cs.gfy;
    return c;
}

namespace {

// Right-hand side of a transported scalar in 3D: advection, diffusion with kappa = ν/Sc and,
// with the turbulent scalar model, the eddy diffusion −(0.5·C/Sct)·L.
template <Subgrid kModel>
RV_STENCIL_INLINE double scalarRhs(const Star& s, double u, double v, double w, double kappa,
                                   double C, double sct, const Spacing& h) {
    const double lap = laplace3(s, h);
    double r = -advect3(s, u, v, w, h) + kappa * lap;
    if constexpr (kModel == Subgrid::kStressesAndScalars) r = r + -(0.5 * C / sct) * lap;
    return r;
}

// How a face kernel differentiates along one direction.
enum class Diff { kCentral, kForward, kBackward };

// Derivative of the field at p along the direction of stride s and spacing h.
template <Diff kMode>
RV_STENCIL_INLINE double derivative(const double* p, ptrdiff_t s, double h, double twoH) {
    if constexpr (kMode == Diff::kForward)
        return forward(p[0], p[s], h);
    else if constexpr (kMode == Diff::kBackward)
        return backward(p[-s], p[0], h);
    else
        return central(p[-s], p[s], twoH);
}

// Advection along one direction: upwind where central differences apply, the plain product
// with the one-sided difference along the face normal.
template <Diff kMode>
RV_STENCIL_INLINE double advection(double a, const double* p, ptrdiff_t s, double h, double twoH) {
    if constexpr (kMode == Diff::kCentral)
        return upwind(a, p[-s], p[0], p[s], twoH);
    else
        return a * derivative<kMode>(p, s, h, twoH);
}

// Nodes i in [ib, ie) of one x-row of a domain face; the modes say which derivative is
// one-sided. With kRho the advection terms and stresses are multiplied by the node's rho.
template <Diff kX, Diff kY, Diff kZ, bool kThreeD, bool kRho, bool kTau>
RV_STENCIL_LOOP void faceRow(const FlowConstants& c, const Spacing& h, const MomentumFields& f,
                             const double* rho, ptrdiff_t row, int ib, int ie, ptrdiff_t sy,
                             ptrdiff_t sz) {
    const double* u = f.u->data + row;
    const double* v = f.v->data + row;
    const double* w = kThreeD ? f.w->data + row : nullptr;
    const double* r = kRho ? rho + row : nullptr;
    double* __restrict au = f.work[0].data + row;
    double* __restrict av = f.work[1].data + row;
    double* __restrict aw = f.work[2].data + row;
    double* __restrict dv = f.work[3].data + row;
    double* __restrict txx = kTau ? f.work[4].data + row : nullptr;
    double* __restrict txy = kTau ? f.work[5].data + row : nullptr;
    double* __restrict txz = kTau ? f.work[6].data + row : nullptr;
    double* __restrict tyy = kTau ? f.work[7].data + row : nullptr;
    double* __restrict tyz = kTau ? f.work[8].data + row : nullptr;
    double* __restrict tzz = kTau ? f.work[9].data + row : nullptr;
    const double cc = c.cc;
#pragma GCC ivdep
    for (ptrdiff_t i = ib; i < ie; ++i) {
        const double* pu = u + i;
        const double* pv = v + i;
        const double u0 = *pu, v0 = *pv;
        if constexpr (!kThreeD) {
            double Au =
                -(advection<kX>(u0, pu, 1, h.dx, h.tdx) + advection<kY>(v0, pu, sy, h.dy, h.tdy));
            double Av =
                -(advection<kX>(u0, pv, 1, h.dx, h.tdx) + advection<kY>(v0, pv, sy, h.dy, h.tdy));
            if constexpr (kRho) {
                Au = r[i] * Au;
                Av = r[i] * Av;
            }
            au[i] = Au;
            av[i] = Av;
            dv[i] = derivative<kX>(pu, 1, h.dx, h.tdx) + derivative<kY>(pv, sy, h.dy, h.tdy);
        } else {
            const double* pw = w + i;
            const double w0 = *pw;
            const auto advect = [&](const double* p) {
                return -(advection<kX>(u0, p, 1, h.dx, h.tdx) +
                         advection<kY>(v0, p, sy, h.dy, h.tdy) +
                         advection<kZ>(w0, p, sz, h.dz, h.tdz));
            };
            double Au = advect(pu), Av = advect(pv), Aw = advect(pw);
            if constexpr (kRho) {
                Au = r[i] * Au;
                Av = r[i] * Av;
                Aw = r[i] * Aw;
            }
            au[i] = Au;
            av[i] = Av;
            aw[i] = Aw;
            const Gradient g{
                derivative<kX>(pu, 1, h.dx, h.tdx),  derivative<kY>(pu, sy, h.dy, h.tdy),
                derivative<kZ>(pu, sz, h.dz, h.tdz), derivative<kX>(pv, 1, h.dx, h.tdx),
                derivative<kY>(pv, sy, h.dy, h.tdy), derivative<kZ>(pv, sz, h.dz, h.tdz),
                derivative<kX>(pw, 1, h.dx, h.tdx),  derivative<kY>(pw, sy, h.dy, h.tdy),
                derivative<kZ>(pw, sz, h.dz, h.tdz)};
            dv[i] = g.ux + g.vy + g.wz;
            if constexpr (kTau) {
                const double C = cc * std::sqrt(strainSquared(g));
                const Stresses t = stresses(kRho ? r[i] * C : C, g);
                txx[i] = t.xx;
                txy[i] = t.xy;
                txz[i] = t.xz;
                tyy[i] = t.yy;
                tyz[i] = t.yz;
                tzz[i] = t.zz;
            }
        }
    }
}

// The faceRow instantiation for the case's dimension, density weighting and subgrid model.
template <Diff kX, Diff kY, Diff kZ>
void faceRowFor(const FlowConstants& c, const Spacing& h, const MomentumFields& f,
                const double* rho, ptrdiff_t row, int ib, int ie, ptrdiff_t sy, ptrdiff_t sz) {
    if (!c.threeD) {
        if (rho)
            faceRow<kX, kY, kZ, false, true, false>(c, h, f, rho, row, ib, ie, sy, sz);
        else
            faceRow<kX, kY, kZ, false, false, false>(c, h, f, rho, row, ib, ie, sy, sz);
    } else if (c.smagorinsky) {
        if (rho)
            faceRow<kX, kY, kZ, true, true, true>(c, h, f, rho, row, ib, ie, sy, sz);
        else
            faceRow<kX, kY, kZ, true, false, true>(c, h, f, rho, row, ib, ie, sy, sz);
    } else {
        if (rho)
            faceRow<kX, kY, kZ, true, true, false>(c, h, f, rho, row, ib, ie, sy, sz);
        else
            faceRow<kX, kY, kZ, true, false, false>(c, h, f, rho, row, ib, ie, sy, sz);
    }
}

// Output arrays of the 3D interior loop.
enum Out3D {
    kAu,
    kAv,
    kAw,
    kDiv,
    kRu,
    kRv,
    kRw,
    kTxx,
    kTxy,
    kTxz,
    kTyy,
    kTyz,
    kTzz,
    kRy,
    kRa,
    kOut3D
};

// Face terms of the constant-density step (no density weighting) on the face row at (j, k),
// x over the block's interior, or on the single x-face nodes of an interior row.
template <Diff kX, Diff kY, Diff kZ>
RV_STENCIL_INLINE void faceRowAt(const FlowConstants& c, const Spacing& h, const MomentumFields& f,
                                 int j, int k, int ib, int ie) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
    faceRowFor<kX, kY, kZ>(c, h, f, nullptr, row, ib, ie, f.u->nx, f.u->nxny);
}

// The face terms next to interior plane k of the block: the x-face nodes of its interior rows,
// the y-face rows of plane k and, for the first or last interior plane, the z-face rows beside
// it (3D only).
inline void facesBesidePlane(const FlowConstants& c, const Spacing& h, const MomentumFields& f,
                             const ThreadBlock& b, int k) {
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    const int nx = f.u->nx, ny = f.u->ny, nz = f.u->nz;
    if (b.lowX())
        for (int j = b.iy.begin; j < b.iy.end; ++j) faceRowAt<kF, kC, kC>(c, h, f, j, k, 0, 1);
    if (b.highX())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kB, kC, kC>(c, h, f, j, k, nx - 1, nx);
    if (b.lowY()) faceRowAt<kC, kF, kC>(c, h, f, 0, k, b.ix.begin, b.ix.end);
    if (b.highY()) faceRowAt<kC, kB, kC>(c, h, f, ny - 1, k, b.ix.begin, b.ix.end);
    if (!c.threeD) return;
    if (k == b.iz.begin && b.lowZ())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kC, kC, kF>(c, h, f, j, 0, b.ix.begin, b.ix.end);
    if (k == b.iz.end - 1 && b.highZ())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kC, kC, kB>(c, h, f, j, nz - 1, b.ix.begin, b.ix.end);
}

// With kFaces the interior loops also compute the face terms of the faces the block holds, plane
// by plane right after the interior rows of the plane, while the velocity planes they read are
// still in cache. The face nodes are disjoint from the interior ones and the face terms read only
// the velocity, so the results equal those of the separate face phase. The caller handles blocks
// without interior rows (empty iy or iz).
template <Subgrid kModel, bool kSpecies, bool kAge, bool kFaces>
RV_STENCIL_LOOP void interior3D(const FlowConstants& c, const MomentumFields& f,
                                const ThreadBlock& b) {
    constexpr bool kTau = kModel != Subgrid::kOff;
    const Spacing h = spacing(c);
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const double nu = c.nu, nuSc = c.nu / c.Sc, cc = c.cc, sct = c.Sct;
    Field3D* const target[kOut3D] = {&f.work[0],
                                     &f.work[1],
                                     &f.work[2],
                                     &f.work[3],
                                     f.rhsU,
                                     f.rhsV,
                                     f.rhsW,
                                     kTau ? &f.work[4] : nullptr,
                                     kTau ? &f.work[5] : nullptr,
                                     kTau ? &f.work[6] : nullptr,
                                     kTau ? &f.work[7] : nullptr,
                                     kTau ? &f.work[8] : nullptr,
                                     kTau ? &f.work[9] : nullptr,
                                     kSpecies ? f.rhsY : nullptr,
                                     kAge ? f.rhsAge : nullptr};
    double* base[kOut3D];
    for (int a = 0; a < kOut3D; ++a) base[a] = target[a] ? target[a]->data : nullptr;
    const bool stream = lineAligned(base) && streamingPays(base, f.u->size());
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
            const Rows u = rows3(f.u->data + row, sy, sz);
            const Rows v = rows3(f.v->data + row, sy, sz);
            const Rows w = rows3(f.w->data + row, sy, sz);
            const Rows ys = kSpecies ? rows3(f.y->data + row, sy, sz) : Rows{};
            const Rows as = kAge ? rows3(f.age->data + row, sy, sz) : Rows{};
            double* dst[kOut3D];
            for (int a = 0; a < kOut3D; ++a) dst[a] = base[a] ? base[a] + row : nullptr;
            const auto nodes = [&](ptrdiff_t i0, ptrdiff_t i1, double* const* out, ptrdiff_t shift)
                __attribute__((always_inline)) {
                double* __restrict au = out[kAu];
                double* __restrict av = out[kAv];
                double* __restrict aw = out[kAw];
                double* __restrict dv = out[kDiv];
                double* __restrict ru = out[kRu];
                double* __restrict rv = out[kRv];
                double* __restrict rw = out[kRw];
                double* __restrict txx = out[kTxx];
                double* __restrict txy = out[kTxy];
                double* __restrict txz = out[kTxz];
                double* __restrict tyy = out[kTyy];
                double* __restrict tyz = out[kTyz];
                double* __restrict tzz = out[kTzz];
                double* __restrict ry = out[kRy];
                double* __restrict ra = out[kRa];
#pragma GCC ivdep
                for (ptrdiff_t i = i0; i < i1; ++i) {
                    const ptrdiff_t m = i - shift;
                    const Star su = star3(u, i), sv = star3(v, i), sw = star3(w, i);
                    const double u0 = su.c, v0 = sv.c, w0 = sw.c;
                    const double Au = -advect3(su, u0, v0, w0, h);
                    const double Av = -advect3(sv, u0, v0, w0, h);
                    const double Aw = -advect3(sw, u0, v0, w0, h);
                    au[m] = Au;
                    av[m] = Av;
                    aw[m] = Aw;
                    const Gradient g{central(su.xm, su.xp, h.tdx), central(su.ym, su.yp, h.tdy),
                                     central(su.zm, su.zp, h.tdz), central(sv.xm, sv.xp, h.tdx),
                                     central(sv.ym, sv.yp, h.tdy), central(sv.zm, sv.zp, h.tdz),
                                     central(sw.xm, sw.xp, h.tdx), central(sw.ym, sw.yp, h.tdy),
                                     central(sw.zm, sw.zp, h.tdz)};
                    dv[m] = g.ux + g.vy + g.wz;
                    ru[m] = Au + nu * laplace3(su, h);
                    rv[m] = Av + nu * laplace3(sv, h);
                    rw[m] = Aw + nu * laplace3(sw, h);
                    double C = 0.0;
                    if constexpr (kTau) {
                        C = cc * std::sqrt(strainSquared(g));
                        const Stresses t = stresses(C, g);
                        txx[m] = t.xx;
                        txy[m] = t.xy;
                        txz[m] = t.xz;
                        tyy[m] = t.yy;
                        tyz[m] = t.yz;
                        tzz[m] = t.zz;
                    }
                    if constexpr (kSpecies)
                        ry[m] = scalarRhs<kModel>(star3(ys, i), u0, v0, w0, nuSc, C, sct, h);
                    if constexpr (kAge)
                        ra[m] = scalarRhs<kModel>(star3(as, i), u0, v0, w0, nuSc, C, sct, h) + 1.0;
                }
            };
            streamedRow(row, b.ix.begin, b.ix.end, dst, stream, nodes);
        }
        if constexpr (kFaces) facesBesidePlane(c, h, f, b, k);
    }
    finishStreaming();
}

template <bool kSpecies, bool kAge, bool kFaces>
RV_STENCIL_LOOP void interior2D(const FlowConstants& c, const MomentumFields& f,
                                const ThreadBlock& b) {
    const Spacing h = spacing(c);
    const ptrdiff_t sy = f.u->nx;
    const double nu = c.nu, nuSc = c.nu / c.Sc;
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
            const Rows u = rows2(f.u->data + row, sy);
            const Rows v = rows2(f.v->data + row, sy);
            double* __restrict au = f.work[0].data + row;
            double* __restrict av = f.work[1].data + row;
            double* __restrict dv = f.work[3].data + row;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
            const Rows ys = kSpecies ? rows2(f.y->data + row, sy) : Rows{};
            double* __restrict ry = kSpecies ? f.rhsY->data + row : nullptr;
            const Rows as = kAge ? rows2(f.age->data + row, sy) : Rows{};
            double* __restrict ra = kAge ? f.rhsAge->data + row : nullptr;
#pragma GCC ivdep
            for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                const Star su = star2(u, i), sv = star2(v, i);
                const double u0 = su.c, v0 = sv.c;
                const double Au = -advect2(su, u0, v0, h);
                const double Av = -advect2(sv, u0, v0, h);
                au[i] = Au;
                av[i] = Av;
                dv[i] = central(su.xm, su.xp, h.tdx) + central(sv.ym, sv.yp, h.tdy);
                ru[i] = Au + nu * laplace2(su, h);
                rv[i] = Av + nu * laplace2(sv, h);
                rw[i] = 0.0;
                if constexpr (kSpecies) {
                    const Star sc = star2(ys, i);
                    ry[i] = -advect2(sc, u0, v0, h) + nuSc * laplace2(sc, h);
                }
                if constexpr (kAge) {
                    const Star sc = star2(as, i);
                    ra[i] = -advect2(sc, u0, v0, h) + nuSc * laplace2(sc, h) + 1.0;
                }
            }
        }
        if constexpr (kFaces) facesBesidePlane(c, h, f, b, k);
    }
}

template <Subgrid kModel, bool kFaces>
void interior3DFor(const FlowConstants& c, const MomentumFields& f, const ThreadBlock& b) {
    if (c.species) {
        if (c.age)
            interior3D<kModel, true, true, kFaces>(c, f, b);
        else
            interior3D<kModel, true, false, kFaces>(c, f, b);
    } else {
        if (c.age)
            interior3D<kModel, false, true, kFaces>(c, f, b);
        else
            interior3D<kModel, false, false, kFaces>(c, f, b);
    }
}

// Phase 1, with the face terms when kFaces.
template <bool kFaces>
void interiorRhs(const FlowConstants& c, const MomentumFields& f, const ThreadBlock& b) {
    if (!c.threeD) {
        if (c.species) {
            if (c.age)
                interior2D<true, true, kFaces>(c, f, b);
            else
                interior2D<true, false, kFaces>(c, f, b);
        } else {
            if (c.age)
                interior2D<false, true, kFaces>(c, f, b);
            else
                interior2D<false, false, kFaces>(c, f, b);
        }
        return;
    }
    if (!c.smagorinsky)
        interior3DFor<Subgrid::kOff, kFaces>(c, f, b);
    else if (!c.turbulentScalars)
        interior3DFor<Subgrid::kStresses, kFaces>(c, f, b);
    else
        interior3DFor<Subgrid::kStressesAndScalars, kFaces>(c, f, b);
}

}  // namespace

void computeFaceTermsWeighted(const CaseParameters& cs, const MomentumFields& f, const Field3D* rho,
                              const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    const Spacing h = spacing(c);
    const Field3D& u = *f.u;
    const ptrdiff_t sy = u.nx, sz = u.nxny;
    const double* r = rho ? rho->data : nullptr;
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    const auto row = [&](int j, int k) { return static_cast<ptrdiff_t>(u.index(0, j, k)); };
    // Faces normal to x: single nodes over the interior of y and z (the single plane in 2D).
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            if (b.lowX()) faceRowFor<kF, kC, kC>(c, h, f, r, row(j, k), 0, 1, sy, sz);
            if (b.highX()) faceRowFor<kB, kC, kC>(c, h, f, r, row(j, k), u.nx - 1, u.nx, sy, sz);
        }
    // Faces normal to y: rows over the interior of x, for the interior of z.
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        if (b.lowY()) faceRowFor<kC, kF, kC>(c, h, f, r, row(0, k), b.ix.begin, b.ix.end, sy, sz);
        if (b.highY())
            faceRowFor<kC, kB, kC>(c, h, f, r, row(u.ny - 1, k), b.ix.begin, b.ix.end, sy, sz);
    }
    if (!c.threeD) return;
    // Faces normal to z: rows over the interior of x, for the interior of y.
    for (int j = b.iy.begin; j < b.iy.end; ++j) {
        if (b.lowZ()) faceRowFor<kC, kC, kF>(c, h, f, r, row(j, 0), b.ix.begin, b.ix.end, sy, sz);
        if (b.highZ())
            faceRowFor<kC, kC, kB>(c, h, f, r, row(j, u.nz - 1), b.ix.begin, b.ix.end, sy, sz);
    }
}

void computeInteriorRhs(const CaseParameters& cs, const MomentumFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    interiorRhs<false>(flowConstants(cs), f, b);
}

void computeInteriorRhsAndFaces(const CaseParameters& cs, const MomentumFields& f,
                                const ThreadBlock& b) {
    if (b.empty()) return;
    // Without interior rows the face rows have no interior row to go with.
    if (b.iy.empty() || b.iz.empty()) {
        computeFaceTermsWeighted(cs, f, nullptr, b);
        return;
    }
    interiorRhs<true>(flowConstants(cs), f, b);
}

void computeFaceTerms(const CaseParameters& cs, const MomentumFields& f, const ThreadBlock& b) {
    computeFaceTermsWeighted(cs, f, nullptr, b);
}

void computeStressDivergence(const CaseParameters& cs, const MomentumFields& f,
                             const ThreadBlock& b) {
    stressDivergence(cs, f, nullptr, b);
}

RV_STENCIL_LOOP void stressDivergence(const CaseParameters& cs, const MomentumFields& f,
                                      const Field3D* rho, const ThreadBlock& b) {
    const FlowConstants c = flowConstants(cs);
    if (!c.smagorinsky || b.empty()) return;
    const Spacing h = spacing(c);
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
            const double* __restrict txx = f.work[4].data + row;
            const double* __restrict txy = f.work[5].data + row;
            const double* __restrict txz = f.work[6].data + row;
            const double* __restrict tyy = f.work[7].data + row;
            const double* __restrict tyz = f.work[8].data + row;
            const double* __restrict tzz = f.work[9].data + row;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
            const double* __restrict r = rho ? rho->data + row : nullptr;
            if (r) {
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    ru[i] -= (central(txx[i - 1], txx[i + 1], h.tdx) +
                              central(txy[i - sy], txy[i + sy], h.tdy) +
                              central(txz[i - sz], txz[i + sz], h.tdz)) /
                             r[i];
                    rv[i] -= (central(txy[i - 1], txy[i + 1], h.tdx) +
                              central(tyy[i - sy], tyy[i + sy], h.tdy) +
                              central(tyz[i - sz], tyz[i + sz], h.tdz)) /
                             r[i];
                    rw[i] -= (central(txz[i - 1], txz[i + 1], h.tdx) +
                              central(tyz[i - sy], tyz[i + sy], h.tdy) +
                              central(tzz[i - sz], tzz[i + sz], h.tdz)) /
                             r[i];
                }
            } else {
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    ru[i] -= central(txx[i - 1], txx[i + 1], h.tdx) +
                             central(txy[i - sy], txy[i + sy], h.tdy) +
                             central(txz[i - sz], txz[i + sz], h.tdz);
                    rv[i] -= central(txy[i - 1], txy[i + 1], h.tdx) +
                             central(tyy[i - sy], tyy[i + sy], h.tdy) +
                             central(tyz[i - sz], tyz[i + sz], h.tdz);
                    rw[i] -= central(txz[i - 1], txz[i + 1], h.tdx) +
                             central(tyz[i - sy], tyz[i + sy], h.tdy) +
                             central(tzz[i - sz], tzz[i + sz], h.tdz);
                }
            }
        }
    }
}

void addPressureGradient(const CaseParameters& cs, const Field3D& p, const MomentumFields& f,
                         const ThreadBlock& b) {
    pressureGradient(cs, p, f, nullptr, b);
}

RV_STENCIL_LOOP void pressureGradient(const CaseParameters& cs, const Field3D& p,
                                      const MomentumFields& f, const Field3D* rho,
                                      const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    const Spacing h = spacing(c);
    const ptrdiff_t sy = p.nx, sz = p.nxny;
    const double rho0 = c.rho0;
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(p.index(0, j, k));
            const double* __restrict pp = p.data + row;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
            const double* __restrict r = rho ? rho->data + row : nullptr;
            if (r && c.threeD) {
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    ru[i] -= central(pp[i - 1], pp[i + 1], h.tdx) / r[i];
                    rv[i] -= central(pp[i - sy], pp[i + sy], h.tdy) / r[i];
                    rw[i] -= central(pp[i - sz], pp[i + sz], h.tdz) / r[i];
                }
            } else if (r) {
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    ru[i] -= central(pp[i - 1], pp[i + 1], h.tdx) / r[i];
                    rv[i] -= central(pp[i - sy], pp[i + sy], h.tdy) / r[i];
                }
            } else if (c.threeD) {
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    ru[i] -= central(pp[i - 1], pp[i + 1], h.tdx) / rho0;
                    rv[i] -= central(pp[i - sy], pp[i + sy], h.tdy) / rho0;
                    rw[i] -= central(pp[i - sz], pp[i + sz], h.tdz) / rho0;
                }
            } else {
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    ru[i] -= central(pp[i - 1], pp[i + 1], h.tdx) / rho0;
                    rv[i] -= central(pp[i - sy], pp[i + sy], h.tdy) / rho0;
                }
            }
        }
    }
}

RV_STENCIL_LOOP void addScaled(Field3D& x, double deltat, const Field3D& rhs,
                               const ThreadBlock& b) {
    if (b.empty() || x.empty() || rhs.empty()) return;
    for (int k = b.z.begin; k < b.z.end; ++k) {
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(x.index(0, j, k));
            double* __restrict xs = x.data + row;
            const double* __restrict rs = rhs.data + row;
#pragma GCC ivdep
            for (ptrdiff_t i = b.x.begin; i < b.x.end; ++i) xs[i] += deltat * rs[i];
        }
    }
}

namespace {

// x[i] += deltat·r[i] for i in [i0, i1).
RV_STENCIL_INLINE void addScaledRow(double* __restrict x, double deltat, const double* __restrict r,
                                    ptrdiff_t i0, ptrdiff_t i1) {
#pragma GCC ivdep
    for (ptrdiff_t i = i0; i < i1; ++i) x[i] += deltat * r[i];
}

// Phases 9 and 10 on one block: on every row, the velocity rows get the pressure gradient on the
// interior nodes and then the update, node by node; the other nodes and the scalars only the
// update. Each node sees the same operations in the same order as in the two phases.
template <bool kThreeD>
RV_STENCIL_INLINE void gradientUpdate(const FlowConstants& c, double deltat, const Field3D& p,
                                      const MomentumFields& f, const ThreadBlock& b, bool species,
                                      bool age) {
    const Spacing h = spacing(c);
    const ptrdiff_t sy = p.nx, sz = p.nxny;
    const double rho0 = c.rho0;
    for (int k = b.z.begin; k < b.z.end; ++k) {
        const bool interiorPlane = k >= b.iz.begin && k < b.iz.end;
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(p.index(0, j, k));
            const double* __restrict pp = p.data + row;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
            double* __restrict u = f.u->data + row;
            double* __restrict v = f.v->data + row;
            double* __restrict w = f.w->data + row;
            const bool interiorRow = interiorPlane && j >= b.iy.begin && j < b.iy.end;
            // [g0, g1): the nodes that take the gradient (none off the interior rows).
            const ptrdiff_t g0 = interiorRow ? b.ix.begin : b.x.end;
            const ptrdiff_t g1 = interiorRow && b.ix.end > b.ix.begin ? b.ix.end : g0;
            const auto plain = [&](ptrdiff_t i0, ptrdiff_t i1) {
                addScaledRow(u, deltat, ru, i0, i1);
                addScaledRow(v, deltat, rv, i0, i1);
                if constexpr (kThreeD) addScaledRow(w, deltat, rw, i0, i1);
            };
            plain(b.x.begin, g0);
#pragma GCC ivdep
            for (ptrdiff_t i = g0; i < g1; ++i) {
                const double gu = ru[i] - central(pp[i - 1], pp[i + 1], h.tdx) / rho0;
                const double gv = rv[i] - central(pp[i - sy], pp[i + sy], h.tdy) / rho0;
                ru[i] = gu;
                rv[i] = gv;
                u[i] += deltat * gu;
                v[i] += deltat * gv;
                if constexpr (kThreeD) {
                    const double gw = rw[i] - central(pp[i - sz], pp[i + sz], h.tdz) / rho0;
                    rw[i] = gw;
                    w[i] += deltat * gw;
                }
            }
            plain(g1, b.x.end);
            if (species)
                addScaledRow(f.y->data + row, deltat, f.rhsY->data + row, b.x.begin, b.x.end);
            if (age)
                addScaledRow(f.age->data + row, deltat, f.rhsAge->data + row, b.x.begin, b.x.end);
        }
    }
}

}  // namespace

RV_STENCIL_LOOP void updateWithPressureGradient(const CaseParameters& cs, double deltat,
                                                const Field3D& p, const MomentumFields& f,
                                                const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    const bool age = cs.ageFlag && f.age && f.rhsAge && !f.age->empty() && !f.rhsAge->empty();
    if (c.threeD)
        gradientUpdate<true>(c, deltat, p, f, b, cs.speciesActive, age);
    else
        gradientUpdate<false>(c, deltat, p, f, b, cs.speciesActive, age);
}

void explicitUpdate(const CaseParameters& cs, double deltat, const MomentumFields& f,
                    const ThreadBlock& b) {
    addScaled(*f.u, deltat, *f.rhsU, b);
    addScaled(*f.v, deltat, *f.rhsV, b);
    if (cs.nz > 1) addScaled(*f.w, deltat, *f.rhsW, b);
    if (cs.speciesActive) addScaled(*f.y, deltat, *f.rhsY, b);
    if (cs.ageFlag && f.age && f.rhsAge) addScaled(*f.age, deltat, *f.rhsAge, b);
}

}  // namespace rv
