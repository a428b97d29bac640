// The loops of the explicit phases, one set for both solvers: interior right-hand sides (with
// the face terms and the stress divergence fused in), face terms, stress divergence, pressure
// gradient and explicit update (with the gradient fused in). Each loop is a template on the Flow:
//
//   Flow::kConstantDensity  density rhoW everywhere (the phases of momentum.cpp)
//   Flow::kThermo           ideal gas, the density of the previous state at each node, the
//                           temperature transported and updated, buoyancy (thermo_step.cpp)
//
// and on the Quotients form (momentum.h): every quotient by a spacing or a density is written
// `x / d` with d a Divisor, which divides or multiplies by a reciprocal made once per call (once
// per node for the local density). The reciprocal form with the upwind scheme takes the 3D
// interior stencils in flux form (momentum_stencils.h), the same expressions up to rounding.
//
// The flow changes only node-level terms, gathered in Weighting<kFlow, kQ>: how the advection
// terms and stresses are stored, the viscous and buoyancy terms, the scalar diffusivities, the
// eddy diffusion of the scalars and the division by the density. Each flow compiles to its own
// loops without a branch on it, so both stay vectorisable and every node sees exactly the
// operations of the formulas in momentum.cpp and thermo_step.cpp. The face-term, subgrid-model,
// species and age variants are template parameters in the same way.
//
// Included only by the units src/solver/CMakeLists.txt generates from explicit_instance.cpp.in,
// each of which instantiates some of the entry points of explicit_phases.h (defined at the end,
// with the macros the units use). The loops are in an unnamed namespace, so each unit compiles
// only those its entry points reach. Depends on momentum_stencils.h, explicit_phases.h and the
// phase field structs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "solver/advection_stencils.h"
#include "solver/explicit_phases.h"
#include "solver/momentum.h"
#include "solver/momentum_stencils.h"
#include "solver/thermo_step.h"

namespace rv {
namespace {

using std::ptrdiff_t;
using namespace stencil;


// Coefficients of the node terms, taken from the case once per call.
template <Quotients kQ>
struct Coefficients {
    double nu, nuSc;  // μ/ρ0 and μ/(ρ0·Sc) (constant density)
    double mu, rhoW, gfx, gfy, Pr, Sc;
    double cc, halfOverSct;  // subgrid constant factor, 0.5/Sct
    Divisor<kQ> sct;         // Sct
    double muOverPr, muOverSc;
};

template <Quotients kQ>
RV_STENCIL_INLINE Coefficients<kQ> coefficients(const FlowConstants& c) {
    return {c.nu,  c.nu / c.Sc,        c.mu,           c.rho0,
            c.gfx, c.gfy,              c.Pr,           c.Sc,
            c.cc,  0.5 / c.Sct,        Divisor<kQ>(c.Sct), c.mu / c.Pr,
            c.mu / c.Sc};
}

// The node terms that depend on the flow, at one node. The object holds only what belongs to
// the node (its density); the coefficients of the call are passed in, so that nothing but the
// node's values is copied per node and the loops stay vectorisable.
template <Flow kFlow, Quotients kQ>
struct Weighting;

// Constant density: the advection terms and stresses as they are, viscosity ν, scalar
// diffusivity ν/Sc, eddy diffusion −(0.5·C/Sct)·L φ; no buoyancy, no temperature, no division
// by the density.
template <Quotients kQ>
struct Weighting<Flow::kConstantDensity, kQ> {
    template <bool kNeighbours>
    RV_STENCIL_INLINE static Weighting at(const Rows&, ptrdiff_t) {
        return {};
    }
    template <bool kNeighbours>
    RV_STENCIL_INLINE static Weighting at(const Rows&, ptrdiff_t, const double*) {
        return {};
    }
    RV_STENCIL_INLINE double stored(double A) const { return A; }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients<kQ>& k, double A, double lap,
                                         double /*gravity*/) const {
        return A + k.nu * lap;
    }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients<kQ>& k, double A, double lap) const {
        return A + k.nu * lap;
    }
    RV_STENCIL_INLINE double stressCoefficient(double C) const { return C; }
    RV_STENCIL_INLINE double speciesKappa(const Coefficients<kQ>& k) const { return k.nuSc; }
    template <class H>
    RV_STENCIL_INLINE double eddy(const Coefficients<kQ>& k, double C, const Star&, double lap,
                                  const H&) const {
        return -(0.5 * C / k.sct) * lap;
    }
    // A stress divergence or pressure term per unit density: the term itself.
    RV_STENCIL_INLINE double perDensity(double d) const { return d; }
};

// Thermo-fluid, with ρ the node's density: advection terms and stresses times ρ, viscous terms
// μ·L/ρ with the buoyancy g·(1 − ρW/ρ) along x and y, diffusivities μ/(ρ·Pr) and μ/(ρ·Sc), eddy
// diffusion −K·G φ with K = −(1/ρ)·Cc·C·(0.5/Sct) and G the density-weighted Laplacian. In the
// reciprocal form 1/ρ is formed once at the node and the diffusivities are (μ/Pr)·(1/ρ) and
// (μ/Sc)·(1/ρ).
template <Quotients kQ>
struct Weighting<Flow::kThermo, kQ> {
    Star r;          // ρ at the node; its neighbours only when kNeighbours (the eddy diffusion)
    Divisor<kQ> rd;  // ρ at the node, as a divisor

    template <bool kNeighbours>
    RV_STENCIL_INLINE static Weighting at(const Rows& rho, ptrdiff_t i) {
        if constexpr (kNeighbours)
            return {star3(rho, i), Divisor<kQ>(rho.c[i])};
        else
            return {Star{rho.c[i], 0, 0, 0, 0, 0, 0}, Divisor<kQ>(rho.c[i])};
    }
    // The same with inverse[i] = 1/ρ at the node already formed (used in the reciprocal form).
    template <bool kNeighbours>
    RV_STENCIL_INLINE static Weighting at(const Rows& rho, ptrdiff_t i, const double* inverse) {
        if constexpr (kQ == Quotients::kDivision) {
            return at<kNeighbours>(rho, i);
        } else {
            const Divisor<kQ> rd = Divisor<kQ>::ofInverse(inverse[i]);
            if constexpr (kNeighbours)
                return {star3(rho, i), rd};
            else
                return {Star{rho.c[i], 0, 0, 0, 0, 0, 0}, rd};
        }
    }
    RV_STENCIL_INLINE double stored(double A) const { return r.c * A; }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients<kQ>& k, double A, double lap,
                                         double gravity) const {
        return A + (k.mu * lap - k.rhoW * gravity) / rd + gravity;
    }
    RV_STENCIL_INLINE double velocityRhs(const Coefficients<kQ>& k, double A, double lap) const {
        return A + k.mu * lap / rd;
    }
    RV_STENCIL_INLINE double stressCoefficient(double C) const { return r.c * C; }
    RV_STENCIL_INLINE double speciesKappa(const Coefficients<kQ>& k) const {
        if constexpr (kQ == Quotients::kDivision)
            return k.mu / (r.c * k.Sc);
        else
            return k.muOverSc * rd.inverse;
    }
    RV_STENCIL_INLINE double temperatureKappa(const Coefficients<kQ>& k) const {
        if constexpr (kQ == Quotients::kDivision)
            return k.mu / (r.c * k.Pr);
        else
            return k.muOverPr * rd.inverse;
    }
    template <class H>
    RV_STENCIL_INLINE double eddy(const Coefficients<kQ>& k, double C, const Star& s,
                                  double /*lap*/, const H& h) const {
        const double K = -(1.0 / rd) * k.cc * C * k.halfOverSct;
        return -K * weightedLaplace3(s, r, h);
    }
    RV_STENCIL_INLINE double perDensity(double d) const { return d / rd; }
};

// Right-hand side of a transported scalar in 3D: advection, diffusion with kappa and, with the
// turbulent scalar model, the eddy diffusion.
template <bool kTurbulent, class W, class K, class H>
RV_STENCIL_INLINE double scalarRhs3(const W& wt, const K& k, const Star& s, double u, double v,
                                    double w, double kappa, double C, const H& h) {
    const double lap = laplace3(s, h);
    double r = -advect3(s, u, v, w, h) + kappa * lap;
    if constexpr (kTurbulent) r = r + wt.eddy(k, C, s, lap, h);
    return r;
}

// The same in 2D (no subgrid model).
template <class H>
RV_STENCIL_INLINE double scalarRhs2(const Star& s, double u, double v, double kappa,
                                    const H& h) {
    return -advect2(s, u, v, h) + kappa * laplace2(s, h);
}

// ---------------------------------------------------------------------------------------------
// Face terms

// Nodes i in [ib, ie) of one x-row of a domain face; the modes say which derivative is
// one-sided. With kRho (thermo-fluid) the advection terms and stresses are multiplied by the
// node's rho. With kTau the stresses are stored in work[4..9].
template <Diff kX, Diff kY, Diff kZ, bool kThreeD, bool kRho, bool kTau, class H>
RV_STENCIL_INLINE void faceRow(const FlowConstants& c, const H& h, const MomentumFields& f,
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
            const Gradient g = gradientAt<kX, kY, kZ>(pu, pv, pw, sy, sz, h);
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
// face row at (j, k), x over [ib, ie), or on the single x-face nodes of an interior row. With
// kStresses the stresses of the subgrid model are stored (the separate face phase); the fused
// pass keeps them in its own planes instead (StressPlanes).
template <Flow kFlow, Diff kX, Diff kY, Diff kZ, bool kStresses, class H>
RV_STENCIL_INLINE void faceRowAt(const FlowConstants& c, const H& h, const ThermoFields& f, int j,
                                 int k, int ib, int ie) {
    constexpr bool kRho = kFlow == Flow::kThermo;
    const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const double* rho = kRho ? f.rho->data : nullptr;
    if (!c.threeD)
        faceRow<kX, kY, kZ, false, kRho, false>(c, h, f, rho, row, ib, ie, sy, sz);
    else if (kStresses && c.smagorinsky)
        faceRow<kX, kY, kZ, true, kRho, kStresses>(c, h, f, rho, row, ib, ie, sy, sz);
    else
        faceRow<kX, kY, kZ, true, kRho, false>(c, h, f, rho, row, ib, ie, sy, sz);
}

// Phase 2 on one block: the faces it holds, over the interior ranges of the two tangential
// directions. The fused pass visits the same rows through facesBesidePlane, plane by plane; this
// separate form stays for blocks without interior planes or rows (one node thick), whose z-face
// or x-face rows have no interior plane to go with.
template <Flow kFlow, Quotients kQ, bool kStresses>
RV_STENCIL_LOOP void faceTerms(const FlowConstants& c, const ThermoFields& f,
                               const ThreadBlock& b) {
    const Spacing<kQ> h = spacing<kQ>(c);
    const int nx = f.u->nx, ny = f.u->ny, nz = f.u->nz;
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    // Faces normal to x: single nodes over the interior of y and z (the single plane in 2D).
    for (int k = b.iz.begin; k < b.iz.end; ++k)
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            if (b.lowX()) faceRowAt<kFlow, kF, kC, kC, kStresses>(c, h, f, j, k, 0, 1);
            if (b.highX()) faceRowAt<kFlow, kB, kC, kC, kStresses>(c, h, f, j, k, nx - 1, nx);
        }
    // Faces normal to y: rows over the interior of x, for the interior of z.
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        if (b.lowY()) faceRowAt<kFlow, kC, kF, kC, kStresses>(c, h, f, 0, k, b.ix.begin, b.ix.end);
        if (b.highY())
            faceRowAt<kFlow, kC, kB, kC, kStresses>(c, h, f, ny - 1, k, b.ix.begin, b.ix.end);
    }
    if (!c.threeD) return;
    // Faces normal to z: rows over the interior of x, for the interior of y.
    for (int j = b.iy.begin; j < b.iy.end; ++j) {
        if (b.lowZ()) faceRowAt<kFlow, kC, kC, kF, kStresses>(c, h, f, j, 0, b.ix.begin, b.ix.end);
        if (b.highZ())
            faceRowAt<kFlow, kC, kC, kB, kStresses>(c, h, f, j, nz - 1, b.ix.begin, b.ix.end);
    }
}

// The face terms next to the rows [j0, j1) of interior plane k of the block: the x-face nodes of
// those rows, the y-face rows of plane k when [j0, j1) starts or ends the block's interior rows
// and, for the first or last interior plane, the z-face rows beside them (3D only). Over all
// interior planes and a tiling of the interior rows, the same nodes as faceTerms. A loop of its
// own, called once per plane and strip: inlined, its face rows were copied into every species
// and age variant of the interior loops, which share it.
template <Flow kFlow, bool kStresses, class H>
RV_STENCIL_LOOP void facesBesidePlane(const FlowConstants& c, const H& h, const ThermoFields& f,
                                        const ThreadBlock& b, int k, int j0, int j1) {
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    const int nx = f.u->nx, ny = f.u->ny, nz = f.u->nz;
    if (b.lowX())
        for (int j = j0; j < j1; ++j) faceRowAt<kFlow, kF, kC, kC, kStresses>(c, h, f, j, k, 0, 1);
    if (b.highX())
        for (int j = j0; j < j1; ++j)
            faceRowAt<kFlow, kB, kC, kC, kStresses>(c, h, f, j, k, nx - 1, nx);
    if (b.lowY() && j0 == b.iy.begin)
        faceRowAt<kFlow, kC, kF, kC, kStresses>(c, h, f, 0, k, b.ix.begin, b.ix.end);
    if (b.highY() && j1 == b.iy.end)
        faceRowAt<kFlow, kC, kB, kC, kStresses>(c, h, f, ny - 1, k, b.ix.begin, b.ix.end);
    if (!c.threeD) return;
    if (k == b.iz.begin && b.lowZ())
        for (int j = j0; j < j1; ++j)
            faceRowAt<kFlow, kC, kC, kF, kStresses>(c, h, f, j, 0, b.ix.begin, b.ix.end);
    if (k == b.iz.end - 1 && b.highZ())
        for (int j = j0; j < j1; ++j)
            faceRowAt<kFlow, kC, kC, kB, kStresses>(c, h, f, j, nz - 1, b.ix.begin, b.ix.end);
}

// ---------------------------------------------------------------------------------------------
// Stresses of the fused pass

// The subgrid stresses of three consecutive planes around the plane the fused pass works on,
// for the rows [jlo, jlo + rows) and the x range [xlo, xlo + width) of a strip of the block:
// component a (0 … 5: xx, xy, xz, yy, yz, zz; 6: the factor C) of plane k lives in slot k mod 3.
// The block computes every stress its divergence reads, at its own nodes and at the nodes beside
// them, from the velocity alone, so no other block's stresses are awaited.
struct StressPlanes {
    double* data = nullptr;
    ptrdiff_t xlo = 0, rowStride = 0, componentStride = 0, slotStride = 0;
    int jlo = 0;

    // Pointer p with p[i] the component a at node (i, j, k).
    double* row(int a, int k, int j) const {
        return data + (k % 3) * slotStride + a * componentStride + (j - jlo) * rowStride - xlo;
    }
};

// Scratch of the calling thread for the stress planes: grown when a larger block needs more,
// so that a step allocates only the first time a thread meets its block.
inline double* stressScratch(std::size_t doubles) {
    thread_local std::vector<double> scratch;
    if (scratch.size() < doubles) scratch.resize(doubles);
    return scratch.data();
}

// Bytes of stress planes the fused pass keeps per thread: the strip height follows from the row
// width. The planes live in the second- and third-level caches; taller strips make fewer halo
// rows (each strip makes the stresses of one row beside it on either side twice), and on a
// 128-node row 384 KiB (16 rows) measured no slower than smaller budgets.
inline constexpr std::size_t kStressPlaneBytes = 384 * 1024;
inline constexpr int kMinStripRows = 4;

// Stresses of the nodes [i0, i1) of the row at global index row, the differences as the modes
// say, into out[a][i]; C into out[6][i] when kWithC. The same operations as the stresses of the
// interior loop and of faceRow. With kWithDiv (central differences only) the velocity
// divergence Dx u + Dy v + Dz w of the node, the sum of the gradient's diagonal in the order of
// the interior loop, goes to div[row + i] as well.
template <Diff kX, Diff kY, Diff kZ, bool kRho, bool kWithC, bool kWithDiv = false, class H>
RV_STENCIL_INLINE void stressRow(const H& h, double cc, const ThermoFields& f, ptrdiff_t row,
                                 ptrdiff_t i0, ptrdiff_t i1, ptrdiff_t sy, ptrdiff_t sz,
                                 double* const (&out)[7], double* div = nullptr) {
    static_assert(!kWithDiv || (kX == Diff::kCentral && kY == Diff::kCentral &&
                                kZ == Diff::kCentral));
    const double* u = f.u->data + row;
    const double* v = f.v->data + row;
    const double* w = f.w->data + row;
    const double* r = kRho ? f.rho->data + row : nullptr;
    double* __restrict txx = out[0];
    double* __restrict txy = out[1];
    double* __restrict txz = out[2];
    double* __restrict tyy = out[3];
    double* __restrict tyz = out[4];
    double* __restrict tzz = out[5];
    double* __restrict cs = out[6];
    double* __restrict dv = kWithDiv ? div + row : nullptr;
#pragma GCC ivdep
    for (ptrdiff_t i = i0; i < i1; ++i) {
        const Gradient g = gradientAt<kX, kY, kZ>(u + i, v + i, w + i, sy, sz, h);
        if constexpr (kWithDiv) dv[i] = g.ux + g.vy + g.wz;
        const double C = cc * std::sqrt(strainSquared(g));
        const Stresses t = stresses(kRho ? r[i] * C : C, g);
        txx[i] = t.xx;
        txy[i] = t.xy;
        txz[i] = t.xz;
        tyy[i] = t.yy;
        tyz[i] = t.yz;
        tzz[i] = t.zz;
        if constexpr (kWithC) cs[i] = C;
    }
}

// Where the stress pass also stores the velocity divergence: at the nodes x in [x0, x1) of the
// rows [j0, j1) of the planes [k0, k1) into div (null: nowhere). These are interior nodes of the
// calling block only, so that no other block's nodes are written.
struct DivergenceRange {
    double* div = nullptr;
    int x0 = 0, x1 = 0, j0 = 0, j1 = 0, k0 = 0, k1 = 0;
};

// The stresses of plane k, rows [jlo, jhi), x over [xlo, xhi), into the planes sp: interior
// nodes with central differences, face nodes with the one-sided normal difference of their
// face, and the divergence where dr says. Edge nodes (two coordinates on the boundary) are never
// read and are left out. A loop of its own, called once per plane and strip: inlined, its seven
// row loops were copied into each of its three call sites in every species and age variant of
// the fused pass.
template <bool kRho, bool kWithC, class H>
RV_STENCIL_LOOP void stressPlane(const H& h, double cc, const ThermoFields& f,
                                   const StressPlanes& sp, int k, int jlo, int jhi, int xlo,
                                   int xhi, const DivergenceRange& dr) {
    constexpr Diff kC = Diff::kCentral, kF = Diff::kForward, kB = Diff::kBackward;
    const int nx = f.u->nx, ny = f.u->ny, nz = f.u->nz;
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const bool kInside = k >= 1 && k <= nz - 2;
    const int i0 = std::max(xlo, 1), i1 = std::min(xhi, nx - 1);
    for (int j = jlo; j < jhi; ++j) {
        const bool jInside = j >= 1 && j <= ny - 2;
        double* const out[7] = {sp.row(0, k, j), sp.row(1, k, j), sp.row(2, k, j),
                                sp.row(3, k, j), sp.row(4, k, j), sp.row(5, k, j),
                                sp.row(6, k, j)};
        const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
        if (kInside && jInside) {
            if (dr.div && k >= dr.k0 && k < dr.k1 && j >= dr.j0 && j < dr.j1) {
                stressRow<kC, kC, kC, kRho, kWithC>(h, cc, f, row, i0, dr.x0, sy, sz, out);
                stressRow<kC, kC, kC, kRho, kWithC, true>(h, cc, f, row, dr.x0, dr.x1, sy, sz,
                                                          out, dr.div);
                stressRow<kC, kC, kC, kRho, kWithC>(h, cc, f, row, dr.x1, i1, sy, sz, out);
            } else {
                stressRow<kC, kC, kC, kRho, kWithC>(h, cc, f, row, i0, i1, sy, sz, out);
            }
            if (xlo == 0) stressRow<kF, kC, kC, kRho, kWithC>(h, cc, f, row, 0, 1, sy, sz, out);
            if (xhi == nx)
                stressRow<kB, kC, kC, kRho, kWithC>(h, cc, f, row, nx - 1, nx, sy, sz, out);
        } else if (kInside) {
            if (j == 0)
                stressRow<kC, kF, kC, kRho, kWithC>(h, cc, f, row, i0, i1, sy, sz, out);
            else
                stressRow<kC, kB, kC, kRho, kWithC>(h, cc, f, row, i0, i1, sy, sz, out);
        } else if (jInside) {
            if (k == 0)
                stressRow<kC, kC, kF, kRho, kWithC>(h, cc, f, row, i0, i1, sy, sz, out);
            else
                stressRow<kC, kC, kB, kRho, kWithC>(h, cc, f, row, i0, i1, sy, sz, out);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Interior right-hand sides

// The half slopes of a row (halfSlopes) for the MUSCL scheme's rolling rows: a loop called, not
// inlined, by every variant of the interior passes (one call per row and field), so that the
// variants do not each carry their own copies of it.
[[gnu::noinline]] RV_STENCIL_LOOP inline void slopeRow(const double* f, ptrdiff_t back,
                                                  ptrdiff_t ahead, ptrdiff_t i0, ptrdiff_t i1,
                                                  double* s) {
    halfSlopes(f, back, ahead, i0, i1, s);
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

// The MUSCL scheme's rolling rows of y slopes over the block's x range (nothing for upwind).
template <bool kMuscl>
RV_STENCIL_INLINE auto slopeRingFor(const ThreadBlock& b) {
    if constexpr (kMuscl)
        return SlopeRing(b.ix.begin, b.ix.end);
    else
        return 0;
}

// Phase 1 in 3D. With kFused the loop is the step's pass: it also computes the face terms of the
// faces the block holds and, with the subgrid model, subtracts the stress divergence (phase 3)
// from the velocity right-hand sides, so that the stresses never go to memory.
//
// The fused pass walks the block in strips of rows [j0, j1) and, in each strip, plane by plane:
// before plane k it makes the stresses of plane k + 1 (rows j0 − 1 … j1, the x range with one
// node beside it) in the StressPlanes, which then hold planes k − 1, k and k + 1; the rows of
// plane k take their stress divergence from there (their velocity divergence was stored with
// the stresses of plane k, from the same gradients); the face terms beside those rows follow
// while the velocity rows they read are still in cache. The strip height keeps the planes in the
// core's cache. The face nodes are disjoint from the interior ones and everything read (velocity, rho)
// is written by no part of the pass, so the results equal those of the separate phases 1, 2
// and 3 whatever the strip height. The caller handles blocks without interior rows (empty iy or
// iz), which have no divergence to take.
template <Flow kFlow, Quotients kQ, Subgrid kModel, bool kSpecies, bool kAge, bool kFused,
          Scheme kScheme>
RV_STENCIL_LOOP void interior3D(const FlowConstants& c, const ThermoFields& f,
                                const ThreadBlock& b) {
    using W = Weighting<kFlow, kQ>;
    constexpr bool kThermo = kFlow == Flow::kThermo;
    constexpr bool kTau = kModel != Subgrid::kOff;
    constexpr bool kTurb = kModel == Subgrid::kStressesAndScalars;
    constexpr bool kDivergence = kFused && kTau;  // stresses in StressPlanes, divergence here
    constexpr bool kStoreTau = kTau && !kFused;   // stresses to work[4..9]
    constexpr bool kMuscl = kScheme == Scheme::kMuscl;
    // The reciprocal form with the upwind scheme runs the stencils in flux form
    // (momentum_stencils.h); with kFaceRho the density-weighted eddy diffusion too.
    constexpr bool kFlux = kQ == Quotients::kReciprocal && !kMuscl;
    constexpr bool kFaceRho = kFlux && kThermo && kTurb;
    const Spacing<kQ> h = spacing<kQ>(c);
    const Coefficients<kQ> kc = coefficients<kQ>(c);
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const double cc = c.cc;
    Field3D* const target[kOut3D] = {&f.work[0],
                                     &f.work[1],
                                     &f.work[2],
                                     kDivergence ? nullptr : &f.work[3],
                                     f.rhsU,
                                     f.rhsV,
                                     f.rhsW,
                                     kThermo ? f.rhsT : nullptr,
                                     kStoreTau ? &f.work[4] : nullptr,
                                     kStoreTau ? &f.work[5] : nullptr,
                                     kStoreTau ? &f.work[6] : nullptr,
                                     kStoreTau ? &f.work[7] : nullptr,
                                     kStoreTau ? &f.work[8] : nullptr,
                                     kStoreTau ? &f.work[9] : nullptr,
                                     kSpecies ? f.rhsY : nullptr,
                                     kAge ? f.rhsAge : nullptr};
    double* base[kOut3D];
    for (int a = 0; a < kOut3D; ++a) base[a] = target[a] ? target[a]->data : nullptr;
    const bool stream = lineAligned(base) && streamingPays(base, f.u->size());
    if (b.ix.empty() && !kFused) return;

    // Strip height and stress planes (fused pass with the subgrid model only).
    int strip = std::max(b.iy.size(), 1);
    StressPlanes sp;
    const int xlo = b.ix.begin - 1, xhi = b.ix.end + 1;
    if constexpr (kDivergence) {
        if (!b.ix.empty()) {
            constexpr int kComponents = kTurb ? 7 : 6;
            sp.xlo = xlo;
            sp.rowStride = (xhi - xlo + 7) / 8 * 8;
            const std::size_t perRow = 3 * kComponents * sp.rowStride * sizeof(double);
            const int fit = static_cast<int>(kStressPlaneBytes / perRow) - 2;
            strip = std::min(std::max(fit, kMinStripRows), strip);
            sp.componentStride = ptrdiff_t(strip + 2) * sp.rowStride;
            sp.slotStride = kComponents * sp.componentStride;
            sp.data = stressScratch(std::size_t(3 * sp.slotStride));
        }
    }
    // The stresses of plane k for the strip's rows and the nodes beside them, and the velocity
    // divergence of the strip's rows where plane k is one of the block's interior planes (the
    // same gradients), which the rows below then leave alone.
    const auto makeStresses = [&](int k, int j0, int j1) __attribute__((always_inline)) {
        if constexpr (kDivergence) {
            const DivergenceRange dr{f.work[3].data, b.ix.begin, b.ix.end, j0,
                                     j1,             b.iz.begin, b.iz.end};
            stressPlane<kThermo, kTurb>(h, cc, f, sp, k, j0 - 1, j1 + 1, xlo, xhi, dr);
        }
    };

    [[maybe_unused]] const auto ring = slopeRingFor<kMuscl>(b);

    for (int j0 = b.iy.begin; j0 < b.iy.end; j0 += strip) {
        const int j1 = std::min(j0 + strip, b.iy.end);
        const bool divergence = kDivergence && !b.ix.empty();
        if (divergence) {
            sp.jlo = j0 - 1;
            makeStresses(b.iz.begin - 1, j0, j1);
            makeStresses(b.iz.begin, j0, j1);
        }
        for (int k = b.iz.begin; k < b.iz.end; ++k) {
            if (divergence) makeStresses(k + 1, j0, j1);
            for (int j = j0; j < j1 && !b.ix.empty(); ++j) {
                const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
                const Rows u = rows3(f.u->data + row, sy, sz);
                const Rows v = rows3(f.v->data + row, sy, sz);
                const Rows w = rows3(f.w->data + row, sy, sz);
                const Rows rho = kThermo ? rows3(f.rho->data + row, sy, sz) : Rows{};
                const Rows T = kThermo ? rows3(f.T->data + row, sy, sz) : Rows{};
                const Rows ys = kSpecies ? rows3(f.y->data + row, sy, sz) : Rows{};
                const Rows as = kAge ? rows3(f.age->data + row, sy, sz) : Rows{};
                // The MUSCL scheme's far rows in z, mask row and y slopes of the rows after
                // this one (at the strip's first row also of this row and the one before).
                const FarOffsets far = kMuscl ? farOffsets(sz, k, f.u->nz) : FarOffsets{};
                const OrderMask* order = kMuscl ? f.secondOrder + row : nullptr;
                if constexpr (kMuscl) {
                    const auto slopes = [&](int jj) {
                        const ptrdiff_t at = row + ptrdiff_t(jj - j) * sy;
                        const ptrdiff_t back = jj > 0 ? -sy : 0;
                        const ptrdiff_t ahead = jj + 1 < f.u->ny ? sy : 0;
                        const auto one = [&](int slot, const Field3D* q) {
                            slopeRow(q->data + at, back, ahead, b.ix.begin, b.ix.end,
                                       ring.row(slot, jj));
                        };
                        one(0, f.u);
                        one(1, f.v);
                        one(2, f.w);
                        if constexpr (kThermo) one(3, f.T);
                        if constexpr (kSpecies) one(4, f.y);
                        if constexpr (kAge) one(5, f.age);
                    };
                    if (j == j0) {
                        slopes(j - 1);
                        slopes(j);
                    }
                    slopes(j + 1);
                }
                // The stresses the divergence of this row reads (unused without kDivergence).
                const double* sxx = nullptr;
                const double* sxy = nullptr;
                const double* sxz = nullptr;
                const double* sxyM = nullptr;
                const double* sxyP = nullptr;
                const double* syyM = nullptr;
                const double* syyP = nullptr;
                const double* syzM = nullptr;
                const double* syzP = nullptr;
                const double* sxzB = nullptr;
                const double* sxzF = nullptr;
                const double* syzB = nullptr;
                const double* syzF = nullptr;
                const double* szzB = nullptr;
                const double* szzF = nullptr;
                const double* sC = nullptr;
                if constexpr (kDivergence) {
                    sxx = sp.row(0, k, j);
                    sxy = sp.row(1, k, j);
                    sxz = sp.row(2, k, j);
                    sxyM = sp.row(1, k, j - 1);
                    sxyP = sp.row(1, k, j + 1);
                    syyM = sp.row(3, k, j - 1);
                    syyP = sp.row(3, k, j + 1);
                    syzM = sp.row(4, k, j - 1);
                    syzP = sp.row(4, k, j + 1);
                    sxzB = sp.row(2, k - 1, j);
                    sxzF = sp.row(2, k + 1, j);
                    syzB = sp.row(4, k - 1, j);
                    syzF = sp.row(4, k + 1, j);
                    szzB = sp.row(5, k - 1, j);
                    szzF = sp.row(5, k + 1, j);
                    if constexpr (kTurb) sC = sp.row(6, k, j);
                }
                double* dst[kOut3D];
                for (int a = 0; a < kOut3D; ++a) dst[a] = base[a] ? base[a] + row : nullptr;
                // The nodes [c0, c1) (at most kChunk) in short loops, one per group of results,
                // so that each loop keeps its values in registers; the results of one loop
                // stay in the first-level cache for the next. Every result sees the operations
                // of the formulas in the same order as in one loop.
                const auto chunk = [&](ptrdiff_t c0, ptrdiff_t c1, double* const* out,
                                       ptrdiff_t shift) __attribute__((always_inline)) {
                    alignas(64) double inverse[kChunk];  // 1/ρ (thermo-fluid, reciprocal form)
                    alignas(64) double factor[kChunk];   // C (stored stresses, scalar model)
                    const double* inv = inverse - c0;
                    // The MUSCL scheme's coefficients of the chunk's nodes and the corrections
                    // of the field at hand.
                    [[maybe_unused]] std::conditional_t<kMuscl, MusclChunk<>, char> mc;
                    alignas(64) double corr[kMuscl ? kChunk : 1];
                    if constexpr (kMuscl)
                        musclCoefficients<true>(order, u.c, v.c, w.c, c0, c1, h, mc);
                    if constexpr (kThermo && kQ == Quotients::kReciprocal) {
                        double* __restrict q = inverse - c0;
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i) q[i] = 1.0 / rho.c[i];
                    }
                    // Flux form: the carrying velocities over the spacings, shared by every
                    // transported quantity of the node, and (thermo-fluid with turbulent
                    // scalars) the face densities, shared by T, y and age.
                    alignas(64) double carry[3][kFlux ? kChunk : 1];
                    alignas(64) double faceRho[6][kFaceRho ? kChunk : 1];
                    const double* const ax = carry[0] - c0;
                    const double* const ay = carry[1] - c0;
                    const double* const az = carry[2] - c0;
                    if constexpr (kFlux) {
                        double* __restrict qx = carry[0] - c0;
                        double* __restrict qy = carry[1] - c0;
                        double* __restrict qz = carry[2] - c0;
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i) {
                            qx[i] = u.c[i] / h.dx;
                            qy[i] = v.c[i] / h.dy;
                            qz[i] = w.c[i] / h.dz;
                        }
                    }
                    if constexpr (kFaceRho) {
                        double* __restrict q[6];
                        for (int a = 0; a < 6; ++a) q[a] = faceRho[a] - c0;
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i) {
                            const FaceDensities fd = faceDensities3(star3(rho, i), h);
                            q[0][i] = fd.mx;
                            q[1][i] = fd.px;
                            q[2][i] = fd.my;
                            q[3][i] = fd.py;
                            q[4][i] = fd.mz;
                            q[5][i] = fd.pz;
                        }
                    }
                    const auto velocity = [&](auto axis, const Rows& q, double* __restrict a,
                                              double* __restrict r)
                        __attribute__((always_inline)) {
                        constexpr int kAxis = decltype(axis)::value;
                        if constexpr (kMuscl)
                            musclCorrections(q, far, ring.around(kAxis, j), c0, c1, mc, corr);
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i) {
                            const ptrdiff_t m = i - shift;
                            const Star sq = star3(q, i);
                            const W wt = W::template at<false>(rho, i, inv);
                            double A, lap;
                            if constexpr (kFlux) {
                                const Differences d = differences3(sq);
                                A = -advectFlux3(d, ax[i], ay[i], az[i]);
                                lap = laplaceFlux3(d, h);
                            } else {
                                A = -advection3<kScheme>(sq, u.c[i], v.c[i], w.c[i], h, corr,
                                                         i - c0);
                                lap = laplace3(sq, h);
                            }
                            a[m] = wt.stored(A);
                            if constexpr (kAxis == 0)
                                r[m] = wt.velocityRhs(kc, A, lap, kc.gfx);
                            else if constexpr (kAxis == 1)
                                r[m] = wt.velocityRhs(kc, A, lap, kc.gfy);
                            else
                                r[m] = wt.velocityRhs(kc, A, lap);
                        }
                    };
                    velocity(std::integral_constant<int, 0>{}, u, out[kAu], out[kRu]);
                    velocity(std::integral_constant<int, 1>{}, v, out[kAv], out[kRv]);
                    velocity(std::integral_constant<int, 2>{}, w, out[kAw], out[kRw]);
                    if constexpr (!kDivergence) {
                        double* __restrict dv = out[kDiv];
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i)
                            dv[i - shift] = central(u.c[i - 1], u.c[i + 1], h.tdx) +
                                            central(v.ym[i], v.yp[i], h.tdy) +
                                            central(w.zm[i], w.zp[i], h.tdz);
                    }
                    // C of the node for the scalar model: from the stress planes (fused) or
                    // from the stresses stored here.
                    const double* Cs = kDivergence ? sC : factor - c0;
                    if constexpr (kStoreTau) {
                        double* const t[7] = {out[kTxx] - shift, out[kTxy] - shift,
                                              out[kTxz] - shift, out[kTyy] - shift,
                                              out[kTyz] - shift, out[kTzz] - shift,
                                              factor - c0};
                        stressRow<Diff::kCentral, Diff::kCentral, Diff::kCentral, kThermo, kTurb>(
                            h, cc, f, row, c0, c1, sy, sz, t);
                    }
                    if constexpr (kDivergence) {
                        double* __restrict ru = out[kRu];
                        double* __restrict rv = out[kRv];
                        double* __restrict rw = out[kRw];
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i) {
                            const ptrdiff_t m = i - shift;
                            const W wt = W::template at<false>(rho, i, inv);
                            ru[m] = ru[m] - wt.perDensity(central(sxx[i - 1], sxx[i + 1], h.tdx) +
                                                          central(sxyM[i], sxyP[i], h.tdy) +
                                                          central(sxzB[i], sxzF[i], h.tdz));
                            rv[m] = rv[m] - wt.perDensity(central(sxy[i - 1], sxy[i + 1], h.tdx) +
                                                          central(syyM[i], syyP[i], h.tdy) +
                                                          central(syzB[i], syzF[i], h.tdz));
                            rw[m] = rw[m] - wt.perDensity(central(sxz[i - 1], sxz[i + 1], h.tdx) +
                                                          central(syzM[i], syzP[i], h.tdy) +
                                                          central(szzB[i], szzF[i], h.tdz));
                        }
                    }
                    // The eddy factor −K = (1/ρ)·Cc·C·(0.5/Sct) of the node (flux form with the
                    // face densities), shared by T, y and age.
                    alignas(64) double eddy[kFaceRho ? kChunk : 1];
                    const double* const ke = eddy - c0;
                    if constexpr (kFaceRho) {
                        double* __restrict e = eddy - c0;
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i)
                            e[i] = inv[i] * kc.cc * Cs[i] * kc.halfOverSct;
                    }
                    // A transported scalar q: kind 0 temperature, 1 species, 2 age (+1).
                    const auto scalar = [&](auto kind, const Rows& q, double* __restrict r)
                        __attribute__((always_inline)) {
                        constexpr int kKind = decltype(kind)::value;
                        // The weighting's type depends on the kind, so that the temperature's
                        // weighting is looked up only in the loops of the kind that has one.
                        using Wk = std::conditional_t<kKind >= 0, W, void>;
                        if constexpr (kMuscl)
                            musclCorrections(q, far, ring.around(3 + kKind, j), c0, c1, mc,
                                             corr);
#pragma GCC ivdep
                        for (ptrdiff_t i = c0; i < c1; ++i) {
                            const Wk wt = Wk::template at<kTurb && !kFaceRho>(rho, i, inv);
                            const double C = kTurb ? Cs[i] : 0.0;
                            double kappa;
                            if constexpr (kKind == 0)
                                kappa = wt.temperatureKappa(kc);
                            else
                                kappa = wt.speciesKappa(kc);
                            double d;
                            if constexpr (kFlux) {
                                const Star sq = star3(q, i);
                                const Differences df = differences3(sq);
                                const double lap = laplaceFlux3(df, h);
                                d = -advectFlux3(df, ax[i], ay[i], az[i]) + kappa * lap;
                                if constexpr (kFaceRho) {
                                    const ptrdiff_t n = i - c0;
                                    const FaceDensities fd{faceRho[0][n], faceRho[1][n],
                                                           faceRho[2][n], faceRho[3][n],
                                                           faceRho[4][n], faceRho[5][n]};
                                    d = d + ke[i] * weightedFlux3(df, fd);
                                }
                                else if constexpr (kTurb)
                                    d = d + wt.eddy(kc, C, sq, lap, h);
                            } else {
                                d = scalarRhs3<kTurb>(wt, kc, star3(q, i), u.c[i], v.c[i], w.c[i],
                                                      kappa, C, h);
                            }
                            if constexpr (kMuscl) d = d - corr[i - c0];
                            if constexpr (kKind == 2)
                                r[i - shift] = d + 1.0;
                            else
                                r[i - shift] = d;
                        }
                    };
                    if constexpr (kThermo) scalar(std::integral_constant<int, 0>{}, T, out[kRt]);
                    if constexpr (kSpecies)
                        scalar(std::integral_constant<int, 1>{}, ys, out[kRy]);
                    if constexpr (kAge) scalar(std::integral_constant<int, 2>{}, as, out[kRa]);
                };
                const auto nodes = [&](ptrdiff_t i0, ptrdiff_t i1, double* const* out,
                                       ptrdiff_t shift) __attribute__((always_inline)) {
                    for (ptrdiff_t c0 = i0; c0 < i1; c0 += kChunk)
                        chunk(c0, std::min(c0 + ptrdiff_t(kChunk), i1), out, shift);
                };
                streamedRow(row, b.ix.begin, b.ix.end, dst, stream, nodes);
            }
            if constexpr (kFused) facesBesidePlane<kFlow, false>(c, h, f, b, k, j0, j1);
        }
    }
    finishStreaming();
}

// Phase 1 in 2D, with the face terms when kFaces as in interior3D. A loop of its own by design:
// without z terms, subgrid model and streamed stores it is a different, shorter body, and the
// two dimensions keep separate loops.
template <Flow kFlow, Quotients kQ, bool kSpecies, bool kAge, bool kFaces, Scheme kScheme>
RV_STENCIL_LOOP void interior2D(const FlowConstants& c, const ThermoFields& f,
                                const ThreadBlock& b) {
    using W = Weighting<kFlow, kQ>;
    constexpr bool kThermo = kFlow == Flow::kThermo;
    constexpr bool kMuscl = kScheme == Scheme::kMuscl;
    const Spacing<kQ> h = spacing<kQ>(c);
    const Coefficients<kQ> kc = coefficients<kQ>(c);
    const ptrdiff_t sy = f.u->nx;
    [[maybe_unused]] const auto ring = slopeRingFor<kMuscl>(b);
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
            // The MUSCL scheme's mask row (unused with the upwind scheme).
            const OrderMask* order = kMuscl ? f.secondOrder + row : nullptr;
            if constexpr (!kMuscl) {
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
            } else {
                // The fields in their slots of the slope ring.
                const Field3D* const slotField[kSlopeFields] = {
                    f.u, f.v, nullptr, kThermo ? f.T : nullptr, kSpecies ? f.y : nullptr,
                    kAge ? f.age : nullptr};
                const int nx = f.u->nx, ny = f.u->ny;
                // At the block's first row: the x slopes of the row, the y slopes of the row
                // and of the one before it; every later row's slopes are made by the row
                // before it, in its node loop (musclTerms2), but for the x slopes of the nodes
                // beside the x range.
                const auto edgeSlopes = [&](int slot, int jj) {
                    const double* q = slotField[slot]->data + row + ptrdiff_t(jj - j) * sy;
                    double* sx = ring.xRow(slot, jj);
                    for (const ptrdiff_t x : {ptrdiff_t(b.ix.begin) - 1, ptrdiff_t(b.ix.end)})
                        sx[x] = x >= 1 && x + 1 < nx
                                    ? halfSlope(q[x] - q[x - 1], q[x + 1] - q[x])
                                    : 0.0;
                };
                for (int slot = 0; slot < kSlopeFields; ++slot) {
                    if (!slotField[slot]) continue;
                    const double* q = slotField[slot]->data + row;
                    if (j == b.iy.begin) {
                        slopeRow(q, -1, 1, b.ix.begin, b.ix.end, ring.xRow(slot, j));
                        edgeSlopes(slot, j);
                        for (const int jj : {j - 1, j})
                            slopeRow(q + ptrdiff_t(jj - j) * sy, jj > 0 ? -sy : 0,
                                       jj + 1 < ny ? sy : 0, b.ix.begin, b.ix.end,
                                       ring.row(slot, jj));
                    }
                    edgeSlopes(slot, j + 1);
                }
                const ptrdiff_t yp2 = j + 2 < ny ? 2 * sy : sy;
                const auto slopes = [&](int slot) {
                    return RollingSlopes2D{ring.xRow(slot, j), ring.xRow(slot, j + 1),
                                           ring.row(slot, j - 1), ring.row(slot, j),
                                           ring.row(slot, j + 1)};
                };
                const RollingSlopes2D slu = slopes(0), slv = slopes(1), slt = slopes(3),
                                      sly = slopes(4), sla = slopes(5);
                // The carrying velocity over the spacings where the node's mask takes the
                // second-order correction, 0 elsewhere: a loop of its own, as a byte-wide
                // mask in the node loop would make it work on 32 nodes at a time.
                double* __restrict mxr = ring.extra(0);
                double* __restrict myr = ring.extra(1);
#pragma GCC ivdep
                for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                    const int o = order[i];
                    mxr[i] = double(o & kSecondOrderX) * (u.c[i] / h.dx);
                    myr[i] = double((o & kSecondOrderY) >> 1) * (v.c[i] / h.dy);
                }
                // One node loop per field, so that each keeps its rows in registers; store(i, t)
                // writes the field's results from its terms t at node i.
                const auto each = [&](const Rows& q, const RollingSlopes2D& sl, auto store)
                    __attribute__((always_inline)) {
#pragma GCC ivdep
                    for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                        // The carrying velocity over the spacings, and the same masked.
                        const double kx = u.c[i] / h.dx, ky = v.c[i] / h.dy;
                        store(i, musclTerms2(q, i, yp2, kx, ky, mxr[i], myr[i], sl, h));
                    }
                };
                each(u, slu, [&](ptrdiff_t i, const Terms2D& t) __attribute__((always_inline)) {
                    const W wt = W::template at<false>(rho, i);
                    const double A = -t.advection;
                    au[i] = wt.stored(A);
                    ru[i] = wt.velocityRhs(kc, A, t.laplace, kc.gfx);
                    dv[i] = central(u.c[i - 1], u.c[i + 1], h.tdx) +
                            central(v.ym[i], v.yp[i], h.tdy);
                    rw[i] = 0.0;
                });
                each(v, slv, [&](ptrdiff_t i, const Terms2D& t) __attribute__((always_inline)) {
                    const W wt = W::template at<false>(rho, i);
                    const double A = -t.advection;
                    av[i] = wt.stored(A);
                    rv[i] = wt.velocityRhs(kc, A, t.laplace, kc.gfy);
                });
                if constexpr (kThermo)
                    each(T, slt, [&](ptrdiff_t i, const Terms2D& t) __attribute__((always_inline)) {
                        const W wt = W::template at<false>(rho, i);
                        rt[i] = -t.advection + wt.temperatureKappa(kc) * t.laplace;
                    });
                if constexpr (kSpecies)
                    each(ys, sly, [&](ptrdiff_t i, const Terms2D& t) __attribute__((always_inline)) {
                        const W wt = W::template at<false>(rho, i);
                        ry[i] = -t.advection + wt.speciesKappa(kc) * t.laplace;
                    });
                if constexpr (kAge)
                    each(as, sla, [&](ptrdiff_t i, const Terms2D& t) __attribute__((always_inline)) {
                        const W wt = W::template at<false>(rho, i);
                        ra[i] = -t.advection + wt.speciesKappa(kc) * t.laplace + 1.0;
                    });
            }
        }
        if constexpr (kFaces) facesBesidePlane<kFlow, false>(c, h, f, b, k, b.iy.begin, b.iy.end);
    }
}

// ---------------------------------------------------------------------------------------------
// Stress divergence, pressure gradient, update

// Phase 3 on one block: rhs −= div τ, divided by the node's rho in the thermo-fluid flow (the
// separate form; the step's fused pass does the same in interior3D).
template <Flow kFlow, Quotients kQ>
RV_STENCIL_LOOP void stressDivergence(const CaseParameters& cs, const ThermoFields& f,
                                      const ThreadBlock& b) {
    using W = Weighting<kFlow, kQ>;
    constexpr bool kThermo = kFlow == Flow::kThermo;
    const FlowConstants c = flowConstants(cs);
    if (!c.smagorinsky || b.empty()) return;
    const Spacing<kQ> h = spacing<kQ>(c);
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
            const Rows rho = kThermo ? rows3(f.rho->data + row, sy, sz) : Rows{};
#pragma GCC ivdep
            for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                const W wt = W::template at<false>(rho, i);
                ru[i] -= wt.perDensity(central(txx[i - 1], txx[i + 1], h.tdx) +
                                       central(txy[i - sy], txy[i + sy], h.tdy) +
                                       central(txz[i - sz], txz[i + sz], h.tdz));
                rv[i] -= wt.perDensity(central(txy[i - 1], txy[i + 1], h.tdx) +
                                       central(tyy[i - sy], tyy[i + sy], h.tdy) +
                                       central(tyz[i - sz], tyz[i + sz], h.tdz));
                rw[i] -= wt.perDensity(central(txz[i - 1], txz[i + 1], h.tdx) +
                                       central(tyz[i - sy], tyz[i + sy], h.tdy) +
                                       central(tzz[i - sz], tzz[i + sz], h.tdz));
            }
        }
    }
}

// ρ at a node for the pressure gradient, as a divisor: rhoW, made once per call (constant
// density), or the node's rho r[i] (thermo-fluid).
template <Flow kFlow, Quotients kQ>
RV_STENCIL_INLINE Divisor<kQ> densityAt(const double* r, const Divisor<kQ>& rho0, ptrdiff_t i) {
    if constexpr (kFlow == Flow::kThermo)
        return Divisor<kQ>(r[i]);
    else
        return rho0;
}

// The pressure-gradient terms Dx p/ρ, Dy p/ρ and (3D) Dz p/ρ at node i of the row pp.
struct PressureTerms {
    double x, y, z;
};
template <bool kThreeD, class H, class D>
RV_STENCIL_INLINE PressureTerms pressureTerms(const double* pp, ptrdiff_t i, ptrdiff_t sy,
                                              ptrdiff_t sz, const H& h, const D& rho) {
    PressureTerms t{central(pp[i - 1], pp[i + 1], h.tdx) / rho,
                    central(pp[i - sy], pp[i + sy], h.tdy) / rho, 0.0};
    if constexpr (kThreeD) t.z = central(pp[i - sz], pp[i + sz], h.tdz) / rho;
    return t;
}

// Phase 9 on one block's interior: rhs −= ∇p/ρ.
template <Flow kFlow, Quotients kQ, bool kThreeD>
RV_STENCIL_INLINE void pressureGradientRows(const FlowConstants& c, const Field3D& p,
                                            const ThermoFields& f, const ThreadBlock& b) {
    constexpr bool kThermo = kFlow == Flow::kThermo;
    const Spacing<kQ> h = spacing<kQ>(c);
    const ptrdiff_t sy = p.nx, sz = p.nxny;
    const Divisor<kQ> rho0(c.rho0);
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
                    pressureTerms<kThreeD>(pp, i, sy, sz, h, densityAt<kFlow, kQ>(r, rho0, i));
                ru[i] -= t.x;
                rv[i] -= t.y;
                if constexpr (kThreeD) rw[i] -= t.z;
            }
        }
    }
}

template <Flow kFlow, Quotients kQ>
RV_STENCIL_LOOP void pressureGradient(const CaseParameters& cs, const Field3D& p,
                                      const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    if (c.threeD)
        pressureGradientRows<kFlow, kQ, true>(c, p, f, b);
    else
        pressureGradientRows<kFlow, kQ, false>(c, p, f, b);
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
template <Flow kFlow, Quotients kQ, bool kThreeD>
RV_STENCIL_INLINE void gradientUpdate(const FlowConstants& c, double deltat, const Field3D& p,
                                      const ThermoFields& f, const ThreadBlock& b) {
    constexpr bool kThermo = kFlow == Flow::kThermo;
    const Spacing<kQ> h = spacing<kQ>(c);
    const ptrdiff_t sy = p.nx, sz = p.nxny;
    const Divisor<kQ> rho0(c.rho0);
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
                    pressureTerms<kThreeD>(pp, i, sy, sz, h, densityAt<kFlow, kQ>(r, rho0, i));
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
template <Flow kFlow, Quotients kQ>
RV_STENCIL_LOOP void updateWithGradient(const CaseParameters& cs, double deltat, const Field3D& p,
                                        const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    const UpdatedScalars s = updatedScalars<kFlow>(cs, f);
    if (c.threeD)
        gradientUpdate<kFlow, kQ, true>(c, deltat, p, f, b);
    else
        gradientUpdate<kFlow, kQ, false>(c, deltat, p, f, b);
    if constexpr (kFlow == Flow::kThermo) addScaled(*f.T, deltat, *f.rhsT, b);
    if (s.y) addScaled(*f.y, deltat, *f.rhsY, b);
    if (s.age) addScaled(*f.age, deltat, *f.rhsAge, b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The entry points of explicit_phases.h, instantiated by the units generated from
// explicit_instance.cpp.in with the macros below.

namespace phases {

template <Flow kFlow, Quotients kQ, Subgrid kModel, Scheme kScheme>
void interior3DPass(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                    bool fused) {
    const auto run = [&](auto species, auto age) {
        constexpr bool kSpecies = decltype(species)::value, kAge = decltype(age)::value;
        if (fused)
            interior3D<kFlow, kQ, kModel, kSpecies, kAge, true, kScheme>(c, f, b);
        else
            interior3D<kFlow, kQ, kModel, kSpecies, kAge, false, kScheme>(c, f, b);
    };
    const auto withAge = [&](auto species) {
        if (c.age)
            run(species, std::true_type{});
        else
            run(species, std::false_type{});
    };
    if (c.species)
        withAge(std::true_type{});
    else
        withAge(std::false_type{});
}

template <Flow kFlow, Quotients kQ, Scheme kScheme>
void interior2DPass(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                    bool fused) {
    const auto run = [&](auto species, auto age) {
        constexpr bool kSpecies = decltype(species)::value, kAge = decltype(age)::value;
        if (fused)
            interior2D<kFlow, kQ, kSpecies, kAge, true, kScheme>(c, f, b);
        else
            interior2D<kFlow, kQ, kSpecies, kAge, false, kScheme>(c, f, b);
    };
    const auto withAge = [&](auto species) {
        if (c.age)
            run(species, std::true_type{});
        else
            run(species, std::false_type{});
    };
    if (c.species)
        withAge(std::true_type{});
    else
        withAge(std::false_type{});
}

template <Flow kFlow, Quotients kQ>
void faceTermsPass(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                   bool stresses) {
    if (stresses)
        faceTerms<kFlow, kQ, true>(c, f, b);
    else
        faceTerms<kFlow, kQ, false>(c, f, b);
}

template <Flow kFlow, Quotients kQ>
void stressDivergencePass(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b) {
    stressDivergence<kFlow, kQ>(cs, f, b);
}

template <Flow kFlow, Quotients kQ>
void pressureGradientPass(const CaseParameters& cs, const Field3D& p, const ThermoFields& f,
                          const ThreadBlock& b) {
    pressureGradient<kFlow, kQ>(cs, p, f, b);
}

template <Flow kFlow, Quotients kQ>
void updateWithGradientPass(const CaseParameters& cs, double deltat, const Field3D& p,
                            const ThermoFields& f, const ThreadBlock& b) {
    updateWithGradient<kFlow, kQ>(cs, deltat, p, f, b);
}

template <Flow kFlow>
void explicitUpdatePass(const CaseParameters& cs, double deltat, const ThermoFields& f,
                        const ThreadBlock& b) {
    explicitUpdateBlock<kFlow>(cs, deltat, f, b);
}

}  // namespace phases
}  // namespace rv

// The 3D interior pass of one flow, quotient form, subgrid model and advection scheme (8 loops:
// species and age on or off, fused or not).
#define RV_INSTANTIATE_INTERIOR3D(kFlow, kQ, kModel, kScheme)                             \
    template void rv::phases::interior3DPass<kFlow, kQ, kModel, kScheme>(                 \
        const rv::FlowConstants&, const rv::ThermoFields&, const rv::ThreadBlock&, bool);

// The 2D interior pass of one flow, quotient form and advection scheme.
#define RV_INSTANTIATE_INTERIOR2D(kFlow, kQ, kScheme)                                     \
    template void rv::phases::interior2DPass<kFlow, kQ, kScheme>(                         \
        const rv::FlowConstants&, const rv::ThermoFields&, const rv::ThreadBlock&, bool);

// The other passes of one flow and quotient form.
#define RV_INSTANTIATE_PASSES(kFlow, kQ)                                                        \
    RV_INSTANTIATE_INTERIOR2D(kFlow, kQ, rv::stencil::Scheme::kUpwind)                          \
    template void rv::phases::faceTermsPass<kFlow, kQ>(                                         \
        const rv::FlowConstants&, const rv::ThermoFields&, const rv::ThreadBlock&, bool);       \
    template void rv::phases::stressDivergencePass<kFlow, kQ>(                                  \
        const rv::CaseParameters&, const rv::ThermoFields&, const rv::ThreadBlock&);            \
    template void rv::phases::pressureGradientPass<kFlow, kQ>(                                  \
        const rv::CaseParameters&, const rv::Field3D&, const rv::ThermoFields&,                 \
        const rv::ThreadBlock&);                                                                \
    template void rv::phases::updateWithGradientPass<kFlow, kQ>(                                \
        const rv::CaseParameters&, double, const rv::Field3D&, const rv::ThermoFields&,         \
        const rv::ThreadBlock&);

// The update of one flow (no quotient form).
#define RV_INSTANTIATE_UPDATE(kFlow)                                                     \
    template void rv::phases::explicitUpdatePass<kFlow>(                                 \
        const rv::CaseParameters&, double, const rv::ThermoFields&, const rv::ThreadBlock&);
