// Adaptive time step and CFL number, evaluated once per frame by the run loop from the velocity
// extremes over all nodes (and, for the ideal gas, the smallest density); plus the helper that
// computes those extremes from a solver's fields. Depends on CaseParameters and Field3D.
#pragma once

#include "case/case_parameters.h"
#include "solver/field3d.h"

namespace rv {

class solverCommon;

// Velocity extremes over all nodes, found in one pass: the largest absolute components (what the
// time step reads), the range of each component and of the speed with each component taken in
// single precision first (what the view's arrows, streamlines and particles read), the smallest
// density and the largest strain rate.
struct VelocityExtremes {
    double uMax = 0, vMax = 0, wMax = 0;
    float uMin = 0, uHigh = 0, vMin = 0, vHigh = 0, wMin = 0, wHigh = 0;
    // Largest and smallest speed; when they are equal the smallest is half the largest.
    float speedMax = 0, speedMin = 0;
    // Smallest ρ in the thermo-fluid mode; kNoDensityLimit when no density field was scanned
    // (the constant-density solver), and the time step then uses rhoW.
    double rhoMin = kNoDensityLimit;
    // Largest √S2 over the interior nodes when the subgrid model acts (3D, Cs set), else 0.
    double strainMax = 0;

    static constexpr double kNoDensityLimit = 1e10;
};

// Extremes of u, v, w (and of rho when given, else rhoMin = kNoDensityLimit). Fields of a
// million nodes and more are scanned by `threads` threads (0: the OpenMP default team).
VelocityExtremes velocityExtremes(const Field3D& u, const Field3D& v, const Field3D& w,
                                  const Field3D* rho = nullptr, int threads = 0);
// The same from a solver's field table (ρ from entry 0 when the solver has one), with the
// largest strain rate when the case's subgrid model acts, on the team size of the solver's last
// step.
VelocityExtremes velocityExtremes(solverCommon& solver);

// Largest √S2 (S2 the squared strain rate of the subgrid model, from central differences) over
// the interior nodes of a 3D field; 0 for a grid without interior nodes.
// Large fields are scanned by a team of `threads` threads (0: the run time's default).
double largestStrainRate(const Field3D& u, const Field3D& v, const Field3D& w, double dx,
                         double dy, double dz, int threads = 0);

// Once per frame. When the time step is adaptive (cs.fixedTimeStep false) and currentStep is 10
// or more, sets cs.deltat := cfl / (1/diffusive + 1/advective), with advective =
// min(dx/max(|u|max, 1e-5), dy/max(|v|max, 1e-5), dz/max(|w|max, 1e-5)) (with advScheme 1 at
// most kMusclCourantLimit/(|u|max/dx + |v|max/dy + |w|max/dz), case_setup.h) and the diffusive limit
// diffusiveTimeLimit (case_setup.h) at the density ρ (rhoW in the fluid mode, the smallest ρ in
// the thermo-fluid mode) and the largest strain rate: every diffusion the step integrates
// explicitly (viscous, thermal, species and age, and their subgrid parts). The two rates add, as
// they do in the stability bound of an explicit step that advects and diffuses; without
// diffusion the step is cfl times the advective limit. Earlier steps keep the initial time step.
// Returns the CFL number deltat·max(|u|max/dx, |v|max/dy, |w|max/dz) for the status line.
double adaptTimeStep(CaseParameters& cs, int currentStep, const VelocityExtremes& e);

}  // namespace rv
