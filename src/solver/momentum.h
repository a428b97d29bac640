// Momentum step of the constant-density solver: the interior right-hand sides (upwind advection,
// central diffusion, velocity divergence, Smagorinsky stresses in 3D, species and fluid-age
// transport), the terms on the domain faces, the divergence of the subgrid stresses, the
// pressure-gradient term and the explicit Euler update. Every phase is called by each worker
// thread of the step on its own ThreadBlock, between barriers; none synchronises or allocates.
// The formulas open momentum.cpp; the loops, shared with the thermo-fluid phases, are in
// explicit_loops.h. Depends on Field3D, ThreadBlock and CaseParameters.
#pragma once

#include <cstdint>
#include <limits>

#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/thread_block.h"

namespace rv {

// How the explicit phases form their quotients by the grid spacings and the density:
// kReciprocal (what the step runs) multiplies by reciprocals computed once per call (once per
// node for the local density) and, with the upwind scheme, takes the interior stencils in flux
// form (momentum_stencils.h); kDivision divides as the formulas are written. The two are the
// same expressions up to rounding and agree to the last bits; each is deterministic. Chosen
// with setQuotients.
enum class Quotients { kReciprocal, kDivision };

// Constants of the explicit phases, derived from the case in a few operations per call.
struct FlowConstants {
    double dx = 1, dy = 1, dz = 1;
    bool threeD = false;
    double rho0 = 1;  // rhoW
    double mu = 0;    // dynamic viscosity
    double nu = 0;    // mu / rhoW
    double Sc = 1, Pr = 0.7;
    bool smagorinsky = false;  // Cs set and nz > 1
    double cc = 0;             // -2·sqrt(2)·Cs²·(dx² + dy² + dz²), the constant factor of C
    bool turbulentScalars = false;  // smagorinsky and Sct set
    double Sct = 0.7;
    bool species = false;     // speciesActive
    bool age = false;         // ageFlag
    double gfx = 0, gfy = 0;  // gravity (thermo-fluid mode)
    bool muscl = false;       // advScheme 1: second-order MUSCL advection (advection_stencils.h)
};
FlowConstants flowConstants(const CaseParameters& cs);

// The fields the momentum phases read and write: pointers to the solver's members, set once at
// construction. age and rhsAge are null (or empty) when the fluid age is off.
struct MomentumFields {
    Field3D* u = nullptr;
    Field3D* v = nullptr;
    Field3D* w = nullptr;
    Field3D* y = nullptr;
    Field3D* age = nullptr;
    Field3D* rhsU = nullptr;
    Field3D* rhsV = nullptr;
    Field3D* rhsW = nullptr;
    Field3D* rhsY = nullptr;
    Field3D* rhsAge = nullptr;
    // work[0..2] advection terms, work[3] divergence, work[4..9] stresses xx, xy, xz, yy, yz, zz.
    Field3D* work = nullptr;
    // With the MUSCL scheme: per node, the directions where its correction applies
    // (advection_stencils.h); null otherwise, and the phases then advect at first order.
    const std::uint8_t* secondOrder = nullptr;
};

// Phase 1, every thread, interior range of its block: advection terms into work[0..2]
// (work[2] in 3D only), divergence into work[3], rhsU/rhsV/rhsW (rhsW = 0 in 2D), the subgrid
// stresses into work[4..9] (3D with Cs set), rhsY (species active) and rhsAge (age on).
void computeInteriorRhs(const CaseParameters& cs, const MomentumFields& f, const ThreadBlock& b);

// Phases 1, 2 and 3 in one pass (what the step runs): the interior right-hand sides as
// computeInteriorRhs, the face terms as computeFaceTerms, those beside each interior plane right
// after its rows, while the velocity planes they read are in cache, and (3D, Cs set) the stress
// divergence as computeStressDivergence. The block makes every stress its divergence needs from
// the velocity, in a few planes of its own that never reach memory, so work[4..9] are left
// alone and no barrier is needed: the results equal those of the three calls.
void computeInteriorRhsAndFaces(const CaseParameters& cs, const MomentumFields& f,
                                const ThreadBlock& b);

// Phase 2, every thread: advection terms, divergence and (3D, Cs set) stresses on the domain
// faces its block holds, over the interior ranges of the two tangential directions. Normal
// derivatives are one-sided. Right-hand sides are not touched.
void computeFaceTerms(const CaseParameters& cs, const MomentumFields& f, const ThreadBlock& b);

// Phase 3, every thread, interior range: rhs -= divergence of the subgrid stresses. Does
// nothing unless Cs is set and the case is 3D (the driver may skip the call and its barrier).
void computeStressDivergence(const CaseParameters& cs, const MomentumFields& f,
                             const ThreadBlock& b);

// Phase 9, every thread, interior range: rhsU -= Dx p / rhoW, likewise v and (3D) w.
void addPressureGradient(const CaseParameters& cs, const Field3D& p, const MomentumFields& f,
                         const ThreadBlock& b);

// Phase 10, every thread, whole block: u += deltat·rhsU, likewise v, w (3D only: rhsW is 0 in
// 2D) and y (only with species transport: rhsY stays 0 otherwise), age when the fluid age is on.
void explicitUpdate(const CaseParameters& cs, double deltat, const MomentumFields& f,
                    const ThreadBlock& b);

// Phases 9 and 10 in one pass over the block (what the step runs): addPressureGradient, then
// explicitUpdate, with equal results. Both read only the node itself and p, which neither
// writes, so one pass needs no barrier between them.
void updateWithPressureGradient(const CaseParameters& cs, double deltat, const Field3D& p,
                                const MomentumFields& f, const ThreadBlock& b);

// The quotient form of every explicit phase (default kReciprocal). Tests compare the forms; set
// it only while no step runs.
void setQuotients(Quotients q);
Quotients quotients();

// The 3D interior loops write through non-temporal stores only when the arrays they write
// hold more than this many bytes over the whole grid. By default they never do: on a 128³ grid
// the fused pass with plain stores measured 15–20 % faster than with streamed ones on one
// thread, as fast on 4 to 15 threads under a competing load and up to 30 % faster on 15 threads
// of a quiet machine; on grids that fit the caches streaming only costs. Results never depend
// on it; tests lower it to reach the streamed path. Set it only while no step runs.
inline constexpr double kDefaultStreamingThreshold = std::numeric_limits<double>::infinity();
void setStreamingThreshold(double bytes);
double streamingThreshold();

}  // namespace rv
