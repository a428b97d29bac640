// The entry points of the explicit-phase loops (explicit_loops.h), one function template per
// pass, on the flow, the quotient form and, for the 3D interior pass, the subgrid model.
// momentum.cpp and thermo_step.cpp call them through the dispatchers below; the definitions are
// compiled in small translation units of their own, each holding the explicit instantiations of
// one flow and quotient form (and one subgrid model for the 3D interior pass, the costliest
// loop). src/solver/CMakeLists.txt generates those units from explicit_instance.cpp.in, one per
// combination, so that they compile in parallel; another template axis becomes another loop
// there, more units rather than bigger ones. The definitions are visible only in those units,
// so no other file instantiates a loop.
// Depends on the phase field structs, ThreadBlock and the Subgrid enum of momentum_stencils.h.
#pragma once

#include <type_traits>

#include "case/case_parameters.h"
#include "solver/advection_stencils.h"
#include "solver/field3d.h"
#include "solver/momentum.h"
#include "solver/momentum_stencils.h"
#include "solver/thermo_step.h"
#include "solver/thread_block.h"

namespace rv {

// The flow of an explicit phase:
//   kConstantDensity  density rhoW everywhere (momentum.cpp)
//   kThermo           ideal gas, the density of the previous state at each node, the
//                     temperature transported and updated, buoyancy (thermo_step.cpp)
enum class Flow { kConstantDensity, kThermo };

namespace phases {

using stencil::Scheme;
using stencil::Subgrid;

// Phase 1 in 3D for one subgrid model and advection scheme (species and age as the case says);
// with fused the step's pass (face terms and stress divergence in the same pass).
template <Flow kFlow, Quotients kQ, Subgrid kModel, Scheme kScheme>
void interior3DPass(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                    bool fused);
// Phase 1 in 2D for one advection scheme; with fused, the face terms in the same pass.
template <Flow kFlow, Quotients kQ, Scheme kScheme>
void interior2DPass(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                    bool fused);
// Phase 2 on one block; with stresses the subgrid stresses of the faces go to work[4..9].
template <Flow kFlow, Quotients kQ>
void faceTermsPass(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                   bool stresses);
// Phase 3.
template <Flow kFlow, Quotients kQ>
void stressDivergencePass(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b);
// Phase 9.
template <Flow kFlow, Quotients kQ>
void pressureGradientPass(const CaseParameters& cs, const Field3D& p, const ThermoFields& f,
                          const ThreadBlock& b);
// Phases 9 and 10 in one pass.
template <Flow kFlow, Quotients kQ>
void updateWithGradientPass(const CaseParameters& cs, double deltat, const Field3D& p,
                            const ThermoFields& f, const ThreadBlock& b);
// Phase 10 (no quotient in it: compiled with the reciprocal form's unit).
template <Flow kFlow>
void explicitUpdatePass(const CaseParameters& cs, double deltat, const ThermoFields& f,
                        const ThreadBlock& b);

// Runs f(form) with form the std::integral_constant of the chosen Quotients.
template <class F>
void withQuotients(F f) {
    if (quotients() == Quotients::kDivision)
        f(std::integral_constant<Quotients, Quotients::kDivision>{});
    else
        f(std::integral_constant<Quotients, Quotients::kReciprocal>{});
}

// Phase 1 on one block with the advection scheme kScheme, with the face terms and the stress
// divergence when fused (the step's pass): the pass for the case's dimension and subgrid model.
template <Flow kFlow, Quotients kQ, Scheme kScheme>
void interiorRhsWith(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b,
                     bool fused) {
    if (!c.threeD)
        interior2DPass<kFlow, kQ, kScheme>(c, f, b, fused);
    else if (!c.smagorinsky)
        interior3DPass<kFlow, kQ, Subgrid::kOff, kScheme>(c, f, b, fused);
    else if (!c.turbulentScalars)
        interior3DPass<kFlow, kQ, Subgrid::kStresses, kScheme>(c, f, b, fused);
    else
        interior3DPass<kFlow, kQ, Subgrid::kStressesAndScalars, kScheme>(c, f, b, fused);
}

// Phase 1 with the case's advection scheme: MUSCL where it is chosen and the solver gave its
// mask, first-order upwind otherwise.
template <Flow kFlow, Quotients kQ>
void interiorRhs(const FlowConstants& c, const ThermoFields& f, const ThreadBlock& b, bool fused) {
    if (c.muscl && f.secondOrder)
        interiorRhsWith<kFlow, kQ, Scheme::kMuscl>(c, f, b, fused);
    else
        interiorRhsWith<kFlow, kQ, Scheme::kUpwind>(c, f, b, fused);
}

// Phases 1, 2 and 3 on one block, in one pass where the block has interior rows.
template <Flow kFlow, Quotients kQ>
void interiorRhsAndFaces(const CaseParameters& cs, const ThermoFields& f, const ThreadBlock& b) {
    if (b.empty()) return;
    const FlowConstants c = flowConstants(cs);
    // Without interior rows the face rows have no interior row to go with, and the block has no
    // node that takes a stress divergence.
    if (b.iy.empty() || b.iz.empty())
        faceTermsPass<kFlow, kQ>(c, f, b, false);
    else
        interiorRhs<kFlow, kQ>(c, f, b, true);
}

}  // namespace phases
}  // namespace rv
