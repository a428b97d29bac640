// Thermo-fluid variants of the explicit phases (ideal gas at the fixed mean pressure presW):
// advection terms stored times the local density, viscous terms divided by it, buoyancy
// g·(1 − rhoW/rho) along x and y, temperature transport with the Prandtl number, the turbulent
// scalar term with its density-weighted Laplacian, density-weighted stresses, the pressure
// gradient divided by the local density, the update including T, and the density update
// rho = M·presW/(R·T). Called like the momentum phases: every thread on its own ThreadBlock,
// between barriers. The mass-flux right-hand side of the pressure equation is in pressure.h.
// The loops are those of the constant-density phases (explicit_loops.h), instantiated for the
// thermo-fluid flow, with the same fused passes.
// Depends on the momentum phases' types, Field3D, ThreadBlock and CaseParameters.
#pragma once

#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/momentum.h"
#include "solver/thread_block.h"

namespace rv {

// The momentum fields plus density, temperature and its right-hand side.
struct ThermoFields : MomentumFields {
    Field3D* rho = nullptr;
    Field3D* T = nullptr;
    Field3D* rhsT = nullptr;
};

// Phase 1, every thread, interior range: rho·Au, rho·Av (rho·Aw in 3D) into work[0..2], the
// divergence into work[3], rhsU/rhsV/rhsW with viscosity and buoyancy, rhsT, rhsY (species),
// rhsAge (age), and in 3D with Cs set the stresses times rho into work[4..9].
void computeInteriorRhsThermo(const CaseParameters& cs, const ThermoFields& f,
                              const ThreadBlock& b);

// Phases 1, 2 and 3 in one pass (what the step runs), as computeInteriorRhsAndFaces: the face
// terms and the stresses read only the velocity and rho, which phase 1 does not write, so the
// results equal those of the three calls (work[4..9] are left alone).
void computeInteriorRhsAndFacesThermo(const CaseParameters& cs, const ThermoFields& f,
                                      const ThreadBlock& b);

// Phase 2, every thread, the domain faces of its block: as computeFaceTerms with the advection
// terms and stresses multiplied by the face node's rho.
void computeFaceTermsThermo(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b);

// Phase 3, every thread, interior (3D, Cs set; nothing otherwise): rhs -= div(tau) / rho.
void computeStressDivergenceThermo(const CaseParameters& cs, const ThermoFields& f,
                                   const ThreadBlock& b);

// Phase 9, every thread, interior: rhsU -= Dx p / rho with the local rho, likewise v, (3D) w.
void addPressureGradientThermo(const CaseParameters& cs, const Field3D& p, const ThermoFields& f,
                               const ThreadBlock& b);

// Phase 10, every thread, whole block: u, v, w, T and y (always) += deltat·rhs, age when on.
void explicitUpdateThermo(const CaseParameters& cs, double deltat, const ThermoFields& f,
                          const ThreadBlock& b);

// Phases 9 and 10 in one pass over the block (what the step runs), with results equal to
// addPressureGradientThermo then explicitUpdateThermo: both read only the node itself, p and
// rho, which neither writes.
void updateWithPressureGradientThermo(const CaseParameters& cs, double deltat, const Field3D& p,
                                      const ThermoFields& f, const ThreadBlock& b);

// Phase 14 (and construction), every thread, whole block: rho := M·presW/(R·T).
void updateDensity(const CaseParameters& cs, const Field3D& T, Field3D& rho, const ThreadBlock& b);

}  // namespace rv
