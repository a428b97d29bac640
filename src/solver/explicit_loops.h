// The loops of the explicit phases, one set for both solvers: interior right-hand sides (with
// the face terms fused in), face terms, stress divergence, pressure gradient and explicit update
// (with the gradient fused in). Each loop is a template on the Flow:
//
//   Flow::kConstantDensity  density rhoW everywhere (momentum.cpp instantiates it)
//   Flow::kThermo           ideal gas, the density of the previous state at each node, the
//                           temperature transported and updated, buoyancy (thermo_step.cpp)
//
// The flow changes only node-level terms, gathered in Weighting<kFlow>: how the advection terms
// and stresses are stored, the viscous and buoyancy terms, the scalar diffusivities and the eddy
// diffusion of the scalars. Each flow compiles to its own loops without a branch on it, so both
// stay vectorisable and every node sees exactly the operations of the formulas in momentum.cpp
// and thermo_step.cpp. The face-term, subgrid-model, species and age variants are template
// parameters in the same way.
//
// Internal to those two files: everything is in an unnamed namespace, so each gets its own copy
// of the instantiations it uses. Depends on momentum_stencils.h and the phase field structs.
#pragma once

#include <cmath>
#include <cstddef>

#include "solver/momentum.h"
#include "solver/momentum_stencils.h"
#include "solver/thermo_step.h"

namespace rv {
namespace {

using std::ptrdiff_t;
using namespace stencil;

enum class Flow { kConstantDensity, kThermo };

// Coefficients of the node terms, taken from the case once per call.
struct Coefficients {
    double nu, nuSc;  // μ/ρ0 and μ/(ρ0·Sc) (constant density)
    double mu, rhoW, gfx, gfy, Pr, Sc;
    double cc, sct, halfOverSct;  // subgrid constant factor, Sct, 0.5/Sct
};

RV_STENCIL_INLINE Coefficients coefficients(const FlowConstants& c) {
    return {c.nu, c.nu / c.Sc, c.mu, c.rho0, c.gfx, c.gfy, c.Pr, c.Sc, c.cc, c.Sct, 0.5 / c.Sct};
}

// The node terms that depend on the flow, at one node. The object holds only what belongs to
// the node (its density); the coefficients of the call are passed in, so that nothing but the
// node's values is copied per node and the loops stay vectorisable.
template <Flow kFlow>
struct Weighting;

// Constant density: the advection terms and stresses as they are, viscosity ν, scalar
// diffusivity ν/Sc, eddy diffusion −(0.5·C/Sct)·L φ; no buoyancy, no temperature.
template <>
struct Weighting<Flow::kConstantDensity> {
    template <bool kNeighbours>
    RV_STENCIL_INLINE static Weighting at(const Rows&, ptrdiff_t) {
        return {};
    }
    RV_STENCIL_INLINE double stored(double A) const { return A; }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients& k, double A, double lap,
                                         double /*gravity*/) const {
        return A + k.nu * lap;
    }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients& k, double A, double lap) const {
        return A + k.nu * lap;
    }
    RV_STENCIL_INLINE double stressCoefficient(double C) const { return C; }
    RV_STENCIL_INLINE double speciesKappa(const Coefficients& k) const { return k.nuSc; }
    RV_STENCIL_INLINE double eddy(const Coefficients& k, double C, const Star&, double lap,
                                  const Spacing&) const {
        return -(0.5 * C / k.sct) * lap;
    }
};

// Thermo-fluid, with ρ the node's density: advection terms and stresses times ρ, viscous terms
// μ·L/ρ with the buoyancy g·(1 − ρW/ρ) along x and y, diffusivities μ/(ρ·Pr) and μ/(ρ·Sc), eddy
// diffusion −K·G φ with K = −(1/ρ)·Cc·C·(0.5/Sct) and G the density-weighted Laplacian.
template <>
struct Weighting<Flow::kThermo> {
    Star r;  // ρ at the node; its neighbours only when kNeighbours (the eddy diffusion)

    template <bool kNeighbours>
    RV_STENCIL_INLINE static Weighting at(const Rows& rho, ptrdiff_t i) {
        if constexpr (kNeighbours)
            return {star3(rho, i)};
        else
            return {Star{rho.c[i], 0, 0, 0, 0, 0, 0}};
    }
    RV_STENCIL_INLINE double stored(double A) const { return r.c * A; }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients& k, double A, double lap,
                                         double gravity) const {
        return A + (k.mu * lap - k.rhoW * gravity) / r.c + gravity;
    }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients& k, double A, double lap) const {
        return A + k.mu * lap / r.c;
    }
    RV_STENCIL_INLINE double stressCoefficient(double C) const { return r.c * C; }
    RV_STENCIL_INLINE double speciesKappa(const Coefficients& k) const {
        return k.mu / (r.c * k.Sc);
    }
    RV_STENCIL_INLINE double temperatureKappa(const Coefficients& k) const {
        return k.mu / (r.c * k.Pr);
    }
    RV_STENCIL_INLINE double eddy(const Coefficients& k, double C, const Star& s, double /*lap*/,
                                  const Spacing& h) const {
        const double K = -(1.0 / r.c) * k.cc * C * k.halfOverSct;
        return -K * weightedLaplace3(s, r, h);
    }
};

// Right-hand side of a transported scalar in 3D: advection, diffusion with kappa and, with the
// turbulent scalar model, the eddy diffusion.
template <bool kTurbulent, class W>
RV_STENCIL_INLINE double scalarRhs3(const W& wt, const Coefficients& k, const Star& s, double u,
                                    double v, double w, double kappa, double C, const Spacing& h) {
    const double lap = laplace3(s, h);
    double r = -advect3(s, u, v, w, h) + kappa * lap;
    if constexpr (kTurbulent) r = r + wt.eddy(k, C, s, lap, h);
    return r;
}

// The same in 2D (no subgrid model).
RV_STENCIL_INLINE double scalarRhs2(const Star& s, double u, double v, double kappa,
                                    const Spacing& h) {
    return -advect2(s, u, v, h) + kappa * laplace2(s, h);
}

// ---------------------------------------------------------------------------------------------
// Face terms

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
// one-sided. With kRho (thermo-fluid) the advection terms and stresses are multiplied by the
// node's rho.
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

// The faceRow instantiation for the case's dimension, the flow and the subgrid model, on the
// face row at (j, k), x over [ib, ie), or on the single x-face nodes of an interior row.
template <Flow kFlow, Diff kX, Diff kY, Diff kZ>
RV_STENCIL_INLINE void faceRowAt(const FlowConstants& c, const Spacing& h, const ThermoFields& f,
                                 int j, int k, int ib, int ie) {
    constexpr bool kRho = kFlow == Flow::kThermo;
    const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const double* rho = kRho ? f.rho->data : nullptr;
    if (!c.threeD)
        faceRow<kX, kY, kZ, false, kRho, false>(c, h, f, rho, row, ib, ie, sy, sz);
    else if (c.smagorinsky)
        faceRow<kX, kY, kZ, true, kRho, true>(c, h, f, rho, row, ib, ie, sy, sz);
    else
        faceRow<kX, kY, kZ, true, kRho, false>(c, h, f, rho, row, ib, ie, sy, sz);
}

// Phase 2 on one block: the faces it holds, over the interior ranges of the two tangential
// directions. The fused pass visits the same rows through facesBesidePlane, plane by plane; this
// separate form stays for blocks without interior planes or rows (one node thick), whose z-face
// or x-face rows have no interior plane to go with.
template <Flow kFlow>
void faceTerms(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b) {
    const Spacing h = spacing(c);
    const int nx = f.u->nx, ny = f.u->ny, nz = f.u->nz;
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    // Faces normal to x: single nodes over the interior of y and z (the single plane in 2D).
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            if (b.lowX()) faceRowAt<kFlow, kF, kC, kC>(c, h, f, j, k, 0, 1);
            if (b.highX()) faceRowAt<kFlow, kB, kC, kC>(c, h, f, j, k, nx - 1, nx);
        }
    // Faces normal to y: rows over the interior of x, for the interior of z.
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        if (b.lowY()) faceRowAt<kFlow, kC, kF, kC>(c, h, f, 0, k, b.ix.begin, b.ix.end);
        if (b.highY()) faceRowAt<kFlow, kC, kB, kC>(c, h, f, ny - 1, k, b.ix.begin, b.ix.end);
    }
    if (!c.threeD) return;
    // Faces normal to z: rows over the interior of x, for the interior of y.
    for (int j = b.iy.begin; j < b.iy.end; ++j) {
        if (b.lowZ()) faceRowAt<kFlow, kC, kC, kF>(c, h, f, j, 0, b.ix.begin, b.ix.end);
        if (b.highZ()) faceRowAt<kFlow, kC, kC, kB>(c, h, f, j, nz - 1, b.ix.begin, b.ix.end);
    }
}

// The face terms next to interior plane k of the block: the x-face nodes of its interior rows,
// the y-face rows of plane k and, for the first or last interior plane, the z-face rows beside
// it (3D only). Over all interior planes, the same nodes as faceTerms.
template <Flow kFlow>
RV_STENCIL_INLINE void facesBesidePlane(const FlowConstants& c, const Spacing& h,
                                        const ThermoFields& f, const ThreadBlock& b, int k) {
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    const int nx = f.u->nx, ny = f.u->ny, nz = f.u->nz;
    if (b.lowX())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kFlow, kF, kC, kC>(c, h, f, j, k, 0, 1);
    if (b.highX())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kFlow, kB, kC, kC>(c, h, f, j, k, nx - 1, nx);
    if (b.lowY()) faceRowAt<kFlow, kC, kF, kC>(c, h, f, 0, k, b.ix.begin, b.ix.end);
    if (b.highY()) faceRowAt<kFlow, kC, kB, kC>(c, h, f, ny - 1, k, b.ix.begin, b.ix.end);
    if (!c.threeD) return;
    if (k == b.iz.begin && b.lowZ())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kFlow, kC, kC, kF>(c, h, f, j, 0, b.ix.begin, b.ix.end);
    if (k == b.iz.end - 1 && b.highZ())
        for (int j = b.iy.begin; j < b.iy.end; ++j)
            faceRowAt<kFlow, kC, kC, kB>(c, h, f, j, nz - 1, b.ix.begin, b.ix.end);
}

// ---------------------------------------------------------------------------------------------
// Interior right-hand sides

// Output arrays of the 3D interior loop.
enum Out3D {
    kAu,
    kAv,
    kAw,
    kDiv,
    kRu,
    kRv,
    kRw,
    kRt,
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

// Phase 1 in 3D. With kFaces the loop also computes the face terms of the faces the block
// holds, plane by plane right after the interior rows of the plane, while the velocity planes
// they read are still in cache. The face nodes are disjoint from the interior ones and the face
// terms read only the velocity and rho, which phase 1 does not write, so the results equal those
// of the separate face phase. The caller handles blocks without interior rows (empty iy or iz).
template <Flow kFlow, Subgrid kModel, bool kSpecies, bool kAge, bool kFaces>
RV_STENCIL_LOOP void interior3D(const FlowConstants& c, const ThermoFields& f,
                                const ThreadBlock& b) {
    using W = Weighting<kFlow>;
    constexpr bool kThermo = kFlow == Flow::kThermo;
    constexpr bool kTau = kModel != Subgrid::kOff;
    constexpr bool kTurb = kModel == Subgrid::kStressesAndScalars;
    const Spacing h = spacing(c);
    const Coefficients kc = coefficients(c);
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const double cc = c.cc;
    Field3D* const target[kOut3D] = {&f.work[0],
                                     &f.work[1],
                                     &f.work[2],
                                     &f.work[3],
                                     f.rhsU,
                                     f.rhsV,
                                     f.rhsW,
                                     kThermo ? f.rhsT : nullptr,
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
            const Rows rho = kThermo ? rows3(f.rho->data + row, sy, sz) : Rows{};
            const Rows T = kThermo ? rows3(f.T->data + row, sy, sz) : Rows{};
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
                double* __restrict rt = out[kRt];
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
                    const W wt = W::template at<kTurb>(rho, i);
                    const double u0 = su.c, v0 = sv.c, w0 = sw.c;
                    const double Au = -advect3(su, u0, v0, w0, h);
                    const double Av = -advect3(sv, u0, v0, w0, h);
                    const double Aw = -advect3(sw, u0, v0, w0, h);
                    au[m] = wt.stored(Au);
                    av[m] = wt.stored(Av);
                    aw[m] = wt.stored(Aw);
                    const Gradient g{central(su.xm, su.xp, h.tdx), central(su.ym, su.yp, h.tdy),
                                     central(su.zm, su.zp, h.tdz), central(sv.xm, sv.xp, h.tdx),
                                     central(sv.ym, sv.yp, h.tdy), central(sv.zm, sv.zp, h.tdz),
                                     central(sw.xm, sw.xp, h.tdx), central(sw.ym, sw.yp, h.tdy),
                                     central(sw.zm, sw.zp, h.tdz)};
                    dv[m] = g.ux + g.vy + g.wz;
                    ru[m] = wt.velocityRhs(kc, Au, laplace3(su, h), kc.gfx);
                    rv[m] = wt.velocityRhs(kc, Av, laplace3(sv, h), kc.gfy);
                    rw[m] = wt.velocityRhs(kc, Aw, laplace3(sw, h));
                    double C = 0.0;
                    if constexpr (kTau) {
                        C = cc * std::sqrt(strainSquared(g));
                        const Stresses t = stresses(wt.stressCoefficient(C), g);
                        txx[m] = t.xx;
                        txy[m] = t.xy;
                        txz[m] = t.xz;
                        tyy[m] = t.yy;
                        tyz[m] = t.yz;
                        tzz[m] = t.zz;
                    }
                    if constexpr (kThermo)
                        rt[m] = scalarRhs3<kTurb>(wt, kc, star3(T, i), u0, v0, w0,
                                                  wt.temperatureKappa(kc), C, h);
                    if constexpr (kSpecies)
                        ry[m] = scalarRhs3<kTurb>(wt, kc, star3(ys, i), u0, v0, w0,
                                                  wt.speciesKappa(kc), C, h);
                    if constexpr (kAge)
                        ra[m] = scalarRhs3<kTurb>(wt, kc, star3(as, i), u0, v0, w0,
                                                  wt.speciesKappa(kc), C, h) +
                                1.0;
                }
            };
            streamedRow(row, b.ix.begin, b.ix.end, dst, stream, nodes);
        }
        if constexpr (kFaces) facesBesidePlane<kFlow>(c, h, f, b, k);
    }
    finishStreaming();
}

// Phase 1 in 2D, with the face terms when kFaces as in interior3D. A loop of its own by design:
// without z terms, subgrid model and streamed stores it is a different, shorter body, and the
// two dimensions keep separate loops.
template <Flow kFlow, bool kSpecies, bool kAge, bool kFaces>
RV_STENCIL_LOOP void interior2D(const FlowConstants& c, const ThermoFields& f,
                                const ThreadBlock& b) {
    using W = Weighting<kFlow>;
    constexpr bool kThermo = kFlow == Flow::kThermo;
    const Spacing h = spacing(c);
    const Coefficients kc = coefficients(c);
    const ptrdiff_t sy = f.u->nx;
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
            const Rows u = rows2(f.u->data + row, sy);
            const Rows v = rows2(f.v->data + row, sy);
            const Rows rho = kThermo ? rows2(f.rho->data + row, sy) : Rows{};
            const Rows T = kThermo ? rows2(f.T->data + row, sy) : Rows{};
            double* __restrict au = f.work[0].data + row;
            double* __restrict av = f.work[1].data + row;
            double* __restrict dv = f.work[3].data + row;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
            double* __restrict rt = kThermo ? f.rhsT->data + row : nullptr;
            const Rows ys = kSpecies ? rows2(f.y->data + row, sy) : Rows{};
            double* __restrict ry = kSpecies ? f.rhsY->data + row : nullptr;
            const Rows as = kAge ? rows2(f.age->data + row, sy) : Rows{};
            double* __restrict ra = kAge ? f.rhsAge->data + row : nullptr;
#pragma GCC ivdep
            for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                const Star su = star2(u, i), sv = star2(v, i);
                const W wt = W::template at<false>(rho, i);
                const double u0 = su.c, v0 = sv.c;
                const double Au = -advect2(su, u0, v0, h);
                const double Av = -advect2(sv, u0, v0, h);
                au[i] = wt.stored(Au);
                av[i] = wt.stored(Av);
                dv[i] = central(su.xm, su.xp, h.tdx) + central(sv.ym, sv.yp, h.tdy);
                ru[i] = wt.velocityRhs(kc, Au, laplace2(su, h), kc.gfx);
                rv[i] = wt.velocityRhs(kc, Av, laplace2(sv, h), kc.gfy);
                rw[i] = 0.0;
                if constexpr (kThermo)
                    rt[i] = scalarRhs2(star2(T, i), u0, v0, wt.temperatureKappa(kc), h);
                if constexpr (kSpecies)
                    ry[i] = scalarRhs2(star2(ys, i), u0, v0, wt.speciesKappa(kc), h);
                if constexpr (kAge)
                    ra[i] = scalarRhs2(star2(as, i), u0, v0, wt.speciesKappa(kc), h) + 1.0;
            }
        }
        if constexpr (kFaces) facesBesidePlane<kFlow>(c, h, f, b, k);
    }
}

template <Flow kFlow, Subgrid kModel, bool kFaces>
void interior3DFor(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b) {
    if (c.species) {
        if (c.age)
            interior3D<kFlow, kModel, true, true, kFaces>(c, f, b);
        else
            interior3D<kFlow, kModel, true, false, kFaces>(c, f, b);
    } else {
        if (c.age)
            interior3D<kFlow, kModel, false, true, kFaces>(c, f, b);
        else
            interior3D<kFlow, kModel, false, false, kFaces>(c, f, b);
    }
}

// Phase 1 on one block, with the face terms when kFaces: the instantiation for the case's
// dimension, subgrid model, species and age.
template <Flow kFlow, bool kFaces>
void interiorRhs(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b) {
    if (!c.threeD) {
        if (c.species) {
            if (c.age)
                interior2D<kFlow, true, true, kFaces>(c, f, b);
            else
                interior2D<kFlow, true, false, kFaces>(c, f, b);
        } else {
            if (c.age)
                interior2D<kFlow, false, true, kFaces>(c, f, b);
            else
                interior2D<kFlow, false, false, kFaces>(c, f, b);
        }
        return;
    }
    if (!c.smagorinsky)
        interior3DFor<kFlow, Subgrid::kOff, kFaces>(c, f, b);
    else if (!c.turbulentScalars)
        interior3DFor<kFlow, Subgrid::kStresses, kFaces>(c, f, b);
    else
        interior3DFor<kFlow, Subgrid::kStressesAndScalars, kFaces>(c, f, b);
}

// Phases 1 and 2 on one block, in one pass where the block has interior rows.
template <Flow kFlow>
void interiorRhsAndFaces(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    // Without interior rows the face rows have no interior row to go with.
    if (b.iy.empty() || b.iz.empty())
        faceTerms<kFlow>(c, f, b);
    else
        interiorRhs<kFlow, true>(c, f, b);
}

// ---------------------------------------------------------------------------------------------
// Stress divergence, pressure gradient, update

// d divided by the node's rho in the thermo-fluid flow, d itself at constant density.
template <Flow kFlow>
RV_STENCIL_INLINE double perDensity(const double* r, double d, ptrdiff_t i) {
    if constexpr (kFlow == Flow::kThermo)
        return d / r[i];
    else
        return d;
}

// Phase 3 on one block: rhs −= div τ, divided by the node's rho in the thermo-fluid flow.
template <Flow kFlow>
RV_STENCIL_LOOP void stressDivergence(const CaseParameters& cs, const ThermoFields& f,
                                      const ThreadBlock& b) {
    constexpr bool kThermo = kFlow == Flow::kThermo;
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
            const double* __restrict r = kThermo ? f.rho->data + row : nullptr;
#pragma GCC ivdep
            for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                ru[i] -= perDensity<kFlow>(r,
                                           central(txx[i - 1], txx[i + 1], h.tdx) +
                                               central(txy[i - sy], txy[i + sy], h.tdy) +
                                               central(txz[i - sz], txz[i + sz], h.tdz),
                                           i);
                rv[i] -= perDensity<kFlow>(r,
                                           central(txy[i - 1], txy[i + 1], h.tdx) +
                                               central(tyy[i - sy], tyy[i + sy], h.tdy) +
                                               central(tyz[i - sz], tyz[i + sz], h.tdz),
                                           i);
                rw[i] -= perDensity<kFlow>(r,
                                           central(txz[i - 1], txz[i + 1], h.tdx) +
                                               central(tyz[i - sy], tyz[i + sy], h.tdy) +
                                               central(tzz[i - sz], tzz[i + sz], h.tdz),
                                           i);
            }
        }
    }
}

// ρ at a node for the pressure gradient and the stress divergence: rhoW (constant density) or
// the node's rho r[i] (thermo-fluid).
template <Flow kFlow>
RV_STENCIL_INLINE double densityAt(const double* r, double rho0, ptrdiff_t i) {
    if constexpr (kFlow == Flow::kThermo)
        return r[i];
    else
        return rho0;
}

// The pressure-gradient terms Dx p/ρ, Dy p/ρ and (3D) Dz p/ρ at node i of the row pp.
struct PressureTerms {
    double x, y, z;
};
template <bool kThreeD>
RV_STENCIL_INLINE PressureTerms pressureTerms(const double* pp, ptrdiff_t i, ptrdiff_t sy,
                                              ptrdiff_t sz, const Spacing& h, double rho) {
    PressureTerms t{central(pp[i - 1], pp[i + 1], h.tdx) / rho,
                    central(pp[i - sy], pp[i + sy], h.tdy) / rho, 0.0};
    if constexpr (kThreeD) t.z = central(pp[i - sz], pp[i + sz], h.tdz) / rho;
    return t;
}

// Phase 9 on one block's interior: rhs −= ∇p/ρ.
template <Flow kFlow, bool kThreeD>
RV_STENCIL_INLINE void pressureGradientRows(const FlowConstants& c, const Field3D& p,
                                            const ThermoFields& f, const ThreadBlock& b) {
    constexpr bool kThermo = kFlow == Flow::kThermo;
    const Spacing h = spacing(c);
    const ptrdiff_t sy = p.nx, sz = p.nxny;
    const double rho0 = c.rho0;
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(p.index(0, j, k));
            const double* __restrict pp = p.data + row;
            const double* __restrict r = kThermo ? f.rho->data + row : nullptr;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
#pragma GCC ivdep
            for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                const PressureTerms t =
                    pressureTerms<kThreeD>(pp, i, sy, sz, h, densityAt<kFlow>(r, rho0, i));
                ru[i] -= t.x;
                rv[i] -= t.y;
                if constexpr (kThreeD) rw[i] -= t.z;
            }
        }
    }
}

template <Flow kFlow>
RV_STENCIL_LOOP void pressureGradient(const CaseParameters& cs, const Field3D& p,
                                      const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    if (c.threeD)
        pressureGradientRows<kFlow, true>(c, p, f, b);
    else
        pressureGradientRows<kFlow, false>(c, p, f, b);
}

// x[i] += deltat·r[i] for i in [i0, i1).
RV_STENCIL_INLINE void addScaledRow(double* __restrict x, double deltat, const double* __restrict r,
                                    ptrdiff_t i0, ptrdiff_t i1) {
#pragma GCC ivdep
    for (ptrdiff_t i = i0; i < i1; ++i) x[i] += deltat * r[i];
}

// x += deltat·rhs over the whole block.
RV_STENCIL_LOOP void addScaled(Field3D& x, double deltat, const Field3D& rhs,
                               const ThreadBlock& b) {
    if (b.empty() || x.empty() || rhs.empty()) return;
    for (int k = b.z.begin; k < b.z.end; ++k)
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(x.index(0, j, k));
            addScaledRow(x.data + row, deltat, rhs.data + row, b.x.begin, b.x.end);
        }
}

// Which scalars the update advances: y with species transport (always in the thermo-fluid flow,
// whose y is updated even when no species is set), age when it is on.
struct UpdatedScalars {
    bool y, age;
};
template <Flow kFlow>
UpdatedScalars updatedScalars(const CaseParameters& cs, const ThermoFields& f) {
    return {kFlow == Flow::kThermo || cs.speciesActive,
            cs.ageFlag && f.age && f.rhsAge && !f.age->empty() && !f.rhsAge->empty()};
}

// Phase 10 on one block: u, v, (3D) w, T (thermo-fluid) and the updated scalars += deltat·rhs.
template <Flow kFlow>
void explicitUpdateBlock(const CaseParameters& cs, double deltat, const ThermoFields& f,
                         const ThreadBlock& b) {
    const UpdatedScalars s = updatedScalars<kFlow>(cs, f);
    addScaled(*f.u, deltat, *f.rhsU, b);
    addScaled(*f.v, deltat, *f.rhsV, b);
    if (cs.nz > 1) addScaled(*f.w, deltat, *f.rhsW, b);
    if constexpr (kFlow == Flow::kThermo) addScaled(*f.T, deltat, *f.rhsT, b);
    if (s.y) addScaled(*f.y, deltat, *f.rhsY, b);
    if (s.age) addScaled(*f.age, deltat, *f.rhsAge, b);
}

// Phases 9 and 10 for the velocity on one block: on every row, the velocity rows get the
// pressure gradient on the interior nodes and then the update, node by node; the other nodes
// only the update. Each node sees the same operations in the same order as in the two phases.
template <Flow kFlow, bool kThreeD>
RV_STENCIL_INLINE void gradientUpdate(const FlowConstants& c, double deltat, const Field3D& p,
                                      const ThermoFields& f, const ThreadBlock& b) {
    constexpr bool kThermo = kFlow == Flow::kThermo;
    const Spacing h = spacing(c);
    const ptrdiff_t sy = p.nx, sz = p.nxny;
    const double rho0 = c.rho0;
    for (int k = b.z.begin; k < b.z.end; ++k) {
        const bool interiorPlane = k >= b.iz.begin && k < b.iz.end;
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(p.index(0, j, k));
            const double* __restrict pp = p.data + row;
            const double* __restrict r = kThermo ? f.rho->data + row : nullptr;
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
                const PressureTerms t =
                    pressureTerms<kThreeD>(pp, i, sy, sz, h, densityAt<kFlow>(r, rho0, i));
                const double gu = ru[i] - t.x;
                const double gv = rv[i] - t.y;
                ru[i] = gu;
                rv[i] = gv;
                u[i] += deltat * gu;
                v[i] += deltat * gv;
                if constexpr (kThreeD) {
                    const double gw = rw[i] - t.z;
                    rw[i] = gw;
                    w[i] += deltat * gw;
                }
            }
            plain(g1, b.x.end);
        }
    }
}

// Phases 9 and 10 in one pass for the velocity, then the update of T and the scalars, which take
// no gradient, block-wide (interleaving their rows with the velocity's made the pass slower: too
// many arrays in flight at once).
template <Flow kFlow>
RV_STENCIL_LOOP void updateWithGradient(const CaseParameters& cs, double deltat, const Field3D& p,
                                        const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    const UpdatedScalars s = updatedScalars<kFlow>(cs, f);
    if (c.threeD)
        gradientUpdate<kFlow, true>(c, deltat, p, f, b);
    else
        gradientUpdate<kFlow, false>(c, deltat, p, f, b);
    if constexpr (kFlow == Flow::kThermo) addScaled(*f.T, deltat, *f.rhsT, b);
    if (s.y) addScaled(*f.y, deltat, *f.rhsY, b);
    if (s.age) addScaled(*f.age, deltat, *f.rhsAge, b);
}

}  // namespace
}  // namespace rv
