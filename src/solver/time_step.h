// Adaptive time step and CFL number, evaluated once per frame by the run loop from the velocity
// extremes over all nodes (and, for the ideal gas, the smallest density); plus the helper that
// computes those extremes from a solver's fields. Depends on CaseParameters and Field3D.
#pragma once

#include "case/case_parameters.h"
#include "solver/field3d.h"

namespace rv {

class solverCommon;

// Largest absolute velocity components and the smallest density over all nodes.
struct VelocityExtremes {
    double uMax = 0, vMax = 0, wMax = 0;
    // Smallest ρ in the thermo-fluid mode; 1e10 for constant density, so that the diffusive
    // limit does not act there.
    double rhoMin = kNoDensityLimit;

    static constexpr double kNoDensityLimit = 1e10;
};

// Extremes of u, v, w (and of rho when given, else rhoMin = 1e10). Large fields are scanned by
// a team of `threads` threads (0: the run time's default).
VelocityExtremes velocityExtremes(const Field3D& u, const Field3D& v, const Field3D& w,
                                  const Field3D* rho = nullptr, int threads = 0);
// The same from a solver's field table (ρ from entry 0 when the solver has one), on the team
// size of the solver's last step.
VelocityExtremes velocityExtremes(solverCommon& solver);

// Once per frame. When the time step is adaptive (cs.fixedTimeStep false) and currentStep is 10
// or more, sets cs.deltat := cfl·min(0.5·h²·ρmin/μ, dx/max(|u|max, 1e-5), dy/max(|v|max, 1e-5),
// dz/max(|w|max, 1e-5)), h the smallest spacing; earlier steps keep the initial time step.
// Returns the CFL number deltat·max(|u|max/dx, |v|max/dy, |w|max/dz) for the status line.
double adaptTimeStep(CaseParameters& cs, int currentStep, const VelocityExtremes& e);

}  // namespace rv
