// The rule that calls a run unsound as soon as its divergence is certain, from what the run loop
// computes every frame anyway (velocity extremes, time step, Courant number, residual):
//
//  state (before the outputs of a step; a state that fails is never dumped)
//   - a velocity component above kSpeedFactor times the case's speed scale: the largest of
//     1 m/s, every class speed given in the case and the speed √(2·P/ρ) of the pressure P that
//     drives the flow (the dynamic or the buoyancy pressure of case setup);
//   - in the thermo-fluid mode a density of 0 or below (a temperature at or below 0 K);
//   - the pressure iteration's last residual (the largest change of a sweep, relative residual
//     times presW) above kResidualLimit times the case's pressure scale rhoW·U² (U the speed
//     scale): a pressure growing without bound;
//  step (before the step is computed from a sound state)
//   - a fixed time step whose Courant number deltat·max(|u|/dx, |v|/dy, |w|/dz) is above 1:
//     the explicit upwind update amplifies every disturbance;
//   - an adaptive time step below kCollapseFactor times its first adapted value (step 10).
// Non-finite values are found by the run loop's own scan (fieldsFinite).
#pragma once

#include <string>

#include "case/case_parameters.h"
#include "solver/time_step.h"

namespace rv {

inline constexpr double kSpeedFactor = 10.0;
inline constexpr double kResidualLimit = 1e4;
inline constexpr double kCollapseFactor = 1e-3;

class DivergenceWatch {
public:
    explicit DivergenceWatch(const CaseParameters& cs);

    // Why the state of the current step is unsound; empty when it is sound.
    std::string checkState(const CaseParameters& cs, const VelocityExtremes& e) const;
    // Why computing the step from this state cannot be sound; empty when it can. Call once per
    // step, after the time-step control of the frame (`courant` is its Courant number).
    std::string checkStep(const CaseParameters& cs, int step, double courant);

    // What the user can change: deltat for a fixed step, cfl for an adaptive one.
    std::string remedy(const CaseParameters& cs, double courant) const;

    double speedScale() const { return speedScale_; }

private:
    double speedScale_ = 1.0;
    double firstAdaptedStep_ = 0.0;  // 0 until step 10 was adapted
};

}  // namespace rv
