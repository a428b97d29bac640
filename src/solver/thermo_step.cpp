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
// and the pressure gradient by the local ρ; the last phase sets ρ = M·presW/(R·T). The loops are
// those of explicit_loops.h, shared with the constant-density step, reached through
// explicit_phases.h for the thermo-fluid flow (Weighting<Flow::kThermo> holds the terms above
// that differ; they are compiled in units of their own).
#include "solver/thermo_step.h"

#include <cstddef>

#include "solver/explicit_phases.h"

namespace rv {

namespace {
constexpr Flow kThermoFlow = Flow::kThermo;
}  // namespace

void computeInteriorRhsThermo(const CaseParameters& cs, const ThermoFields& f,
                              const ThreadBlock& b) {
    if (b.empty()) return;
    phases::withQuotients([&](auto q) { phases::interiorRhs<kThermoFlow, q>(flowConstants(cs), f, b, false); });
}

void computeInteriorRhsAndFacesThermo(const CaseParameters& cs, const ThermoFields& f,
                                      const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::interiorRhsAndFaces<kThermoFlow, q>(cs, f, b); });
}

void computeFaceTermsThermo(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    phases::withQuotients([&](auto q) { phases::faceTermsPass<kThermoFlow, q>(flowConstants(cs), f, b, true); });
}

void computeStressDivergenceThermo(const CaseParameters& cs, const ThermoFields& f,
                                   const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::stressDivergencePass<kThermoFlow, q>(cs, f, b); });
}

void addPressureGradientThermo(const CaseParameters& cs, const Field3D& p, const ThermoFields& f,
                               const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::pressureGradientPass<kThermoFlow, q>(cs, p, f, b); });
}

void explicitUpdateThermo(const CaseParameters& cs, double deltat, const ThermoFields& f,
                          const ThreadBlock& b) {
    phases::explicitUpdatePass<kThermoFlow>(cs, deltat, f, b);
}

void updateWithPressureGradientThermo(const CaseParameters& cs, double deltat, const Field3D& p,
                                      const ThermoFields& f, const ThreadBlock& b) {
    phases::withQuotients([&](auto q) { phases::updateWithGradientPass<kThermoFlow, q>(cs, deltat, p, f, b); });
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
