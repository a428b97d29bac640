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
// then rhs −= div τ, rhs −= ∇p/ρ0, and u += Δt·rhsU. The loops are those of explicit_loops.h,
// shared with the thermo-fluid step, reached through explicit_phases.h for constant density
// (they are compiled in units of their own). Two and three dimensions have separate loops; the
// flags of a case pick one instantiation of each loop, so the inner loop carries no branch and
// vectorises along x.
#include "solver/momentum.h"

#include <cmath>

#include "solver/explicit_phases.h"

namespace rv {

namespace {

double gStreamingThreshold = kDefaultStreamingThreshold;
Quotients gQuotients = Quotients::kReciprocal;

constexpr Flow kConstant = Flow::kConstantDensity;

// The loops take the thermo-fluid field set; at constant density rho, T and rhsT stay null and
// are never read.
ThermoFields phaseFields(const MomentumFields& f) {
    ThermoFields t;
    static_cast<MomentumFields&>(t) = f;
    return t;
}

}  // namespace

void setStreamingThreshold(double bytes) {
    gStreamingThreshold = bytes;
}

double streamingThreshold() {
    return gStreamingThreshold;
}

void setQuotients(Quotients q) {
    gQuotients = q;
}

Quotients quotients() {
    return gQuotients;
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
    c.muscl = cs.advScheme == 1;
    return c;
}

void computeInteriorRhs(const CaseParameters& cs, const MomentumFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    phases::withQuotients([&](auto q) { phases::interiorRhs<kConstant, q>(flowConstants(cs), phaseFields(f), b, false); });
}

void computeInteriorRhsAndFaces(const CaseParameters& cs, const MomentumFields& f,
                                const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::interiorRhsAndFaces<kConstant, q>(cs, phaseFields(f), b); });
}

void computeFaceTerms(const CaseParameters& cs, const MomentumFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    phases::withQuotients([&](auto q) { phases::faceTermsPass<kConstant, q>(flowConstants(cs), phaseFields(f), b, true); });
}

void computeStressDivergence(const CaseParameters& cs, const MomentumFields& f,
                             const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::stressDivergencePass<kConstant, q>(cs, phaseFields(f), b); });
}

void addPressureGradient(const CaseParameters& cs, const Field3D& p, const MomentumFields& f,
                         const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::pressureGradientPass<kConstant, q>(cs, p, phaseFields(f), b); });
}

void explicitUpdate(const CaseParameters& cs, double deltat, const MomentumFields& f,
                    const ThreadBlock& b) {
    phases::explicitUpdatePass<kConstant>(cs, deltat, phaseFields(f), b);
}

void updateWithPressureGradient(const CaseParameters& cs, double deltat, const Field3D& p,
                                const MomentumFields& f, const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::updateWithGradientPass<kConstant, q>(cs, deltat, p, phaseFields(f), b); });
}

}  // namespace rv
