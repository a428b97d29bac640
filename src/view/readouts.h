// Force and heat readouts of walls: the wall under the cursor (the cell under the mouse in 2D,
// the nearest surface hit by the mouse ray in 3D), its highlight, a click that records it in the
// force and heat-loss logs, and the text of its pressure force, moment and heat flow. Depends on
// the scene, the kit, the boundary data and the logs' body integrals.
#pragma once

#include <string>

#include "app/app_context.h"
#include "boundary/boundary_data.h"
#include "kit/kit.h"
#include "output/field_views.h"

namespace rv {

class Scene;

// A class counts as a wall for the readouts: 1, 8, 9, or an inflow class whose velocity is 0 in
// all three components.
bool isReadoutWall(const CaseParameters& cs, int c);

// The class of the cell under pixel (mx, my) of a 2D view (indices clamped to the grid).
int classUnderCursor2D(const CaseParameters& cs, const BoundaryData& bd, int mx, int my);

// The readout text of a wall ("" when its force is exactly zero).
std::string readoutText(const VizSettings& viz, const LogVec3& force, const LogVec3& moment,
                        double heat, bool forceRecorded, bool heatRecorded);

// Every run frame with showForce or showHeatLoss: hover, highlight, click and readout; the
// record counts recounted.
void wallReadouts(Kit& kit, AppContext& ctx, Scene& scene, const FieldViews& fields,
                  const BoundaryData& bd);

}  // namespace rv
