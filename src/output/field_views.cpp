/*
 * Gathers the solver's field pointers into one table, skipping fields the case leaves unused.
 */
#include "output/field_views.h"

#include "solver/solver.h"

namespace rv {

FieldViews takeFieldViews(solverCommon& solver, const CaseParameters& cs) {
    FieldViews f;
    for (int k = 0; k < kNumFieldViews; ++k) {
        const bool thermoOnly = k == kViewRho || k == kViewT;
        // Skipped entries stay null from FieldViews' initialiser, so has() is false.
        if (thermoOnly && cs.cmode != 1) continue;
        if (k == kViewAge && !cs.ageFlag) continue;
        f.view[k] = solver.getField(k);
    }
    return f;
}

}  // namespace rv
