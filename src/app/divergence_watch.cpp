/*
 * Turns the velocity extremes, pressure residual, time step and Courant number of a frame into a
 * sentence saying why the run is diverging, or into an empty string. The constructor fixes one
 * speed scale from the case, and checkState measures both velocity and pressure against it.
 * checkStep keeps the first adapted time step it meets as its reference, so it depends on being
 * called in step order. remedy words the advice for the time-step mode in use.
 */
#include "app/divergence_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "case/case_setup.h"

namespace rv {

namespace {

std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The marker values stand for "no speed given" and must not enter the speed scale as numbers, so
// they count as 0.
double given(double v) {
    return v == kNotSet || v == kFree || v == kFeedback ? 0.0 : v;
}

constexpr int kFirstAdaptedStep = 10;

}  // namespace

DivergenceWatch::DivergenceWatch(const CaseParameters& cs) {
    // Starting at 1 m/s keeps the limits usable for a case at rest. A class with U = 3 and V = 4
    // raises the scale to 5, which puts the velocity limit at 50 m/s.
    double scale = 1.0;
    for (int c = 0; c < kNumBcClasses; ++c)
        scale = std::max(scale, std::sqrt(given(cs.bcU[c]) * given(cs.bcU[c]) +
                                          given(cs.bcV[c]) * given(cs.bcV[c]) +
                                          given(cs.bcW[c]) * given(cs.bcW[c])));
    const double driving = drivingPressure(cs);
    if (driving > 0 && cs.rhoW > 0) scale = std::max(scale, std::sqrt(2.0 * driving / cs.rhoW));
    speedScale_ = scale;
}

std::string DivergenceWatch::checkState(const CaseParameters& cs, const VelocityExtremes& e) const {
    const double fastest = std::max({e.uMax, e.vMax, e.wMax});
    if (fastest > kSpeedFactor * speedScale_)
        return format(
            "a velocity of %.3g m/s, more than %g times the case's speed scale of "
            "%.3g m/s",
            fastest, kSpeedFactor, speedScale_);
    // The negated comparison also catches a NaN density, for which rhoMin <= 0 would be false.
    if (cs.cmode == 1 && e.rhoMin != VelocityExtremes::kNoDensityLimit && !(e.rhoMin > 0))
        return "a temperature at or below 0 K";
    const double pressureScale = std::max(cs.rhoW, 1e-30) * speedScale_ * speedScale_;
    if (cs.lastResidual * cs.presW > kResidualLimit * pressureScale)
        return format("the pressure iteration's last sweep changed the pressure by %.3g Pa, more "
                      "than %g times the case's pressure scale of %.3g Pa",
                      cs.lastResidual * cs.presW, kResidualLimit, pressureScale);
    return {};
}

std::string DivergenceWatch::checkStep(const CaseParameters& cs, int step, double courant) {
    if (cs.fixedTimeStep) {
        if (courant > 1.0)
            return format("the fixed time step %.3g s gives a Courant number of %.3g, above 1",
                          cs.deltat, courant);
        return {};
    }
    if (step < kFirstAdaptedStep) return {};
    // 0 marks that no reference exists yet; the first call from step 10 on only stores it.
    if (firstAdaptedStep_ == 0.0) {
        firstAdaptedStep_ = cs.deltat;
        return {};
    }
    if (!(cs.deltat >= kCollapseFactor * firstAdaptedStep_))
        return format(
            "the adaptive time step fell to %.3g s, below %g times its first value "
            "%.3g s",
            cs.deltat, kCollapseFactor, firstAdaptedStep_);
    return {};
}

std::string DivergenceWatch::remedy(const CaseParameters& cs, double courant) const {
    if (cs.fixedTimeStep) {
        // The Courant number grows in proportion to deltat, so 0.01 s at 2.5 gives the limit 0.004
        // s.
        if (courant > 1.0)
            return format(
                "set deltat below %.3g s in input/param.txt (a Courant number of 1), "
                "or 0 for the adaptive step",
                cs.deltat / courant);
        return "set a smaller deltat in input/param.txt, or 0 for the adaptive step";
    }
    return "set a smaller cfl in input/param.txt (at most 1, usually 0.2 to 0.3), or use a finer "
           "grid";
}

}  // namespace rv
