// Thermo-fluid explicit phases. At every interior node, with ρ the density of the previous state,
// the advection terms A and the strain rates of the constant-density step, and ρW = rhoW:
//
//   work[0..2] = ρ·Au, ρ·Av, ρ·Aw          work[3] = D = Dx u + Dy v + Dz w
//   rhsU = Au + (μ·L u − ρW·gfx)/ρ + gfx   rhsV likewise with gfy   rhsW = Aw + μ·L w/ρ
//   rhsT = −U(T) + (μ/(ρ·Pr))·L T + turb(T)
//   rhsY = −U(y) + (μ/(ρ·Sc))·L y + turb(y)        rhsAge the same for age, + 1
//   3D, Cs set:  C = Cc·√S2,  τ = ρ·C·(strain)  -> work[4..9]
//   turb(φ) = −K·(Gx φ + Gy φ + Gz φ),  K = −(1/ρ)·Cc·C·(0.5/Sct),
//   Gx φ = ((φ₊ − φ)·ρ₊ + (φ₊ − 2φ + φ₋)·ρ − (φ − φ₋)·ρ₋)/dx²
//
// The buoyancy g·(1 − ρW/ρ) acts along x and y only. Later phases divide the stress divergence
// and the pressure gradient by the local ρ; the last phase sets ρ = M·presW/(R·T).
#include "solver/thermo_step.h"

#include <cmath>
#include <cstddef>

#include "solver/momentum_stencils.h"

namespace rv {

using std::ptrdiff_t;
using namespace stencil;

namespace {

// Density-weighted second difference of φ along one direction.
RV_STENCIL_INLINE double weightedSecond(double pm, double p0, double pp, double rm, double r0,
                                        double rp, double hh) {
    return ((pp - p0) * rp + (pp - 2.0 * p0 + pm) * r0 - (p0 - pm) * rm) / hh;
}
RV_STENCIL_INLINE double weightedLaplace3(const Star& p, const Star& r, const Spacing& h) {
    return weightedSecond(p.xm, p.c, p.xp, r.xm, r.c, r.xp, h.dxx) +
           weightedSecond(p.ym, p.c, p.yp, r.ym, r.c, r.yp, h.dyy) +
           weightedSecond(p.zm, p.c, p.zp, r.zm, r.c, r.zp, h.dzz);
}

// Right-hand side of a transported scalar in 3D: advection, molecular diffusion with the
// coefficient kappa = μ/(ρ·Pr or ρ·Sc), and the turbulent term with K when it acts.
template <bool kTurbulent>
RV_STENCIL_INLINE double scalarRhs3(const Star& s, const Star& r, double u, double v, double w,
                                    double kappa, double K, const Spacing& h) {
    double rhs = -advect3(s, u, v, w, h) + kappa * laplace3(s, h);
    if constexpr (kTurbulent) rhs = rhs + -K * weightedLaplace3(s, r, h);
    return rhs;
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

template <Subgrid kModel, bool kSpecies, bool kAge>
RV_STENCIL_LOOP void interiorThermo3D(const FlowConstants& c, const ThermoFields& f,
                                      const ThreadBlock& b) {
    constexpr bool kTau = kModel != Subgrid::kOff;
    constexpr bool kTurb = kModel == Subgrid::kStressesAndScalars;
    const Spacing h = spacing(c);
    const ptrdiff_t sy = f.u->nx, sz = f.u->nxny;
    const double mu = c.mu, rhoW = c.rho0, gfx = c.gfx, gfy = c.gfy, Pr = c.Pr, Sc = c.Sc;
    const double cc = c.cc, halfOverSct = 0.5 / c.Sct;
    Field3D* const target[kOut3D] = {&f.work[0],
                                     &f.work[1],
                                     &f.work[2],
                                     &f.work[3],
                                     f.rhsU,
                                     f.rhsV,
                                     f.rhsW,
                                     f.rhsT,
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
            const Rows rho = rows3(f.rho->data + row, sy, sz);
            const Rows T = rows3(f.T->data + row, sy, sz);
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
                    const Star sr = kTurb ? star3(rho, i) : Star{rho.c[i], 0, 0, 0, 0, 0, 0};
                    const double u0 = su.c, v0 = sv.c, w0 = sw.c, r0 = sr.c;
                    const double Au = -advect3(su, u0, v0, w0, h);
                    const double Av = -advect3(sv, u0, v0, w0, h);
                    const double Aw = -advect3(sw, u0, v0, w0, h);
                    au[m] = r0 * Au;
                    av[m] = r0 * Av;
                    aw[m] = r0 * Aw;
                    const Gradient g{central(su.xm, su.xp, h.tdx), central(su.ym, su.yp, h.tdy),
                                     central(su.zm, su.zp, h.tdz), central(sv.xm, sv.xp, h.tdx),
                                     central(sv.ym, sv.yp, h.tdy), central(sv.zm, sv.zp, h.tdz),
                                     central(sw.xm, sw.xp, h.tdx), central(sw.ym, sw.yp, h.tdy),
                                     central(sw.zm, sw.zp, h.tdz)};
                    dv[m] = g.ux + g.vy + g.wz;
                    ru[m] = Au + (mu * laplace3(su, h) - rhoW * gfx) / r0 + gfx;
                    rv[m] = Av + (mu * laplace3(sv, h) - rhoW * gfy) / r0 + gfy;
                    rw[m] = Aw + mu * laplace3(sw, h) / r0;
                    double K = 0.0;
                    if constexpr (kTau) {
                        const double C = cc * std::sqrt(strainSquared(g));
                        const Stresses t = stresses(r0 * C, g);
                        txx[m] = t.xx;
                        txy[m] = t.xy;
                        txz[m] = t.xz;
                        tyy[m] = t.yy;
                        tyz[m] = t.yz;
                        tzz[m] = t.zz;
                        if constexpr (kTurb) K = -(1.0 / r0) * cc * C * halfOverSct;
                    }
                    rt[m] = scalarRhs3<kTurb>(star3(T, i), sr, u0, v0, w0, mu / (r0 * Pr), K, h);
                    if constexpr (kSpecies)
                        ry[m] =
                            scalarRhs3<kTurb>(star3(ys, i), sr, u0, v0, w0, mu / (r0 * Sc), K, h);
                    if constexpr (kAge)
                        ra[m] =
                            scalarRhs3<kTurb>(star3(as, i), sr, u0, v0, w0, mu / (r0 * Sc), K, h) +
                            1.0;
                }
            };
            streamedRow(row, b.ix.begin, b.ix.end, dst, stream, nodes);
        }
    }
    finishStreaming();
}

template <bool kSpecies, bool kAge>
RV_STENCIL_LOOP void interiorThermo2D(const FlowConstants& c, const ThermoFields& f,
                                      const ThreadBlock& b) {
    const Spacing h = spacing(c);
    const ptrdiff_t sy = f.u->nx;
    const double mu = c.mu, rhoW = c.rho0, gfx = c.gfx, gfy = c.gfy, Pr = c.Pr, Sc = c.Sc;
    for (int k = b.iz.begin; k < b.iz.end; ++k) {
        for (int j = b.iy.begin; j < b.iy.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(f.u->index(0, j, k));
            const Rows u = rows2(f.u->data + row, sy);
            const Rows v = rows2(f.v->data + row, sy);
            const Rows T = rows2(f.T->data + row, sy);
            const double* __restrict rho = f.rho->data + row;
            double* __restrict au = f.work[0].data + row;
            double* __restrict av = f.work[1].data + row;
            double* __restrict dv = f.work[3].data + row;
            double* __restrict ru = f.rhsU->data + row;
            double* __restrict rv = f.rhsV->data + row;
            double* __restrict rw = f.rhsW->data + row;
            double* __restrict rt = f.rhsT->data + row;
            const Rows ys = kSpecies ? rows2(f.y->data + row, sy) : Rows{};
            double* __restrict ry = kSpecies ? f.rhsY->data + row : nullptr;
            const Rows as = kAge ? rows2(f.age->data + row, sy) : Rows{};
            double* __restrict ra = kAge ? f.rhsAge->data + row : nullptr;
#pragma GCC ivdep
            for (ptrdiff_t i = b.ix.begin; i < b.ix.end; ++i) {
                const Star su = star2(u, i), sv = star2(v, i);
                const double u0 = su.c, v0 = sv.c, r0 = rho[i];
                const double Au = -advect2(su, u0, v0, h);
                const double Av = -advect2(sv, u0, v0, h);
                au[i] = r0 * Au;
                av[i] = r0 * Av;
                dv[i] = central(su.xm, su.xp, h.tdx) + central(sv.ym, sv.yp, h.tdy);
                ru[i] = Au + (mu * laplace2(su, h) - rhoW * gfx) / r0 + gfx;
                rv[i] = Av + (mu * laplace2(sv, h) - rhoW * gfy) / r0 + gfy;
                rw[i] = 0.0;
                const Star st = star2(T, i);
                rt[i] = -advect2(st, u0, v0, h) + mu / (r0 * Pr) * laplace2(st, h);
                if constexpr (kSpecies) {
                    const Star sc = star2(ys, i);
                    ry[i] = -advect2(sc, u0, v0, h) + mu / (r0 * Sc) * laplace2(sc, h);
                }
                if constexpr (kAge) {
                    const Star sc = star2(as, i);
                    ra[i] = -advect2(sc, u0, v0, h) + mu / (r0 * Sc) * laplace2(sc, h) + 1.0;
                }
            }
        }
    }
}

template <Subgrid kModel>
void interiorThermo3DFor(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b) {
    if (c.species) {
        if (c.age)
            interiorThermo3D<kModel, true, true>(c, f, b);
        else
            interiorThermo3D<kModel, true, false>(c, f, b);
    } else {
        if (c.age)
            interiorThermo3D<kModel, false, true>(c, f, b);
        else
            interiorThermo3D<kModel, false, false>(c, f, b);
    }
}

}  // namespace

void computeInteriorRhsThermo(const CaseParameters& cs, const ThermoFields& f,
                              const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    if (!c.threeD) {
        if (c.species) {
            if (c.age)
                interiorThermo2D<true, true>(c, f, b);
            else
                interiorThermo2D<true, false>(c, f, b);
        } else {
            if (c.age)
                interiorThermo2D<false, true>(c, f, b);
            else
                interiorThermo2D<false, false>(c, f, b);
        }
        return;
    }
    if (!c.smagorinsky)
        interiorThermo3DFor<Subgrid::kOff>(c, f, b);
    else if (!c.turbulentScalars)
        interiorThermo3DFor<Subgrid::kStresses>(c, f, b);
    else
        interiorThermo3DFor<Subgrid::kStressesAndScalars>(c, f, b);
}

void computeFaceTermsThermo(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b) {
    computeFaceTermsWeighted(cs, f, f.rho, b);
}

void computeStressDivergenceThermo(const CaseParameters& cs, const ThermoFields& f,
                                   const ThreadBlock& b) {
    stressDivergence(cs, f, f.rho, b);
}

void addPressureGradientThermo(const CaseParameters& cs, const Field3D& p, const ThermoFields& f,
                               const ThreadBlock& b) {
    pressureGradient(cs, p, f, f.rho, b);
}

void explicitUpdateThermo(const CaseParameters& cs, double deltat, const ThermoFields& f,
                          const ThreadBlock& b) {
    addScaled(*f.u, deltat, *f.rhsU, b);
    addScaled(*f.v, deltat, *f.rhsV, b);
    if (cs.nz > 1) addScaled(*f.w, deltat, *f.rhsW, b);
    addScaled(*f.T, deltat, *f.rhsT, b);
    addScaled(*f.y, deltat, *f.rhsY, b);
    if (cs.ageFlag && f.age && f.rhsAge) addScaled(*f.age, deltat, *f.rhsAge, b);
}

RV_STENCIL_LOOP void updateDensity(const CaseParameters& cs, const Field3D& T, Field3D& rho,
                                   const ThreadBlock& b) {
    if (b.empty()) return;
    const double numerator = cs.molarMass * cs.presW, R = cs.gasConstant;
    for (int k = b.z.begin; k < b.z.end; ++k) {
        for (int j = b.y.begin; j < b.y.end; ++j) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(T.index(0, j, k));
            const double* __restrict t = T.data + row;
            double* __restrict r = rho.data + row;
#pragma GCC ivdep
            for (ptrdiff_t i = b.x.begin; i < b.x.end; ++i) r[i] = numerator / (R * t[i]);
        }
    }
}

}  // namespace rv
