// Force and heat readouts of walls: the wall under the cursor (the cell under the mouse in 2D,
// the nearest surface hit by the mouse ray in 3D), its highlight, a click that records it in the
// force and heat-loss logs, and the text of its pressure force, moment and heat flow, shown in
// the scene's readout box. Also the tooltip boxes the scene's overlays share (the readout, the
// plane position and the STL handle hint): message boxes beside the pointer, shown one frame at
// a time. Depends on the scene, the kit, the message box, the boundary data and the logs' body
// integrals.
#pragma once

#include <string>

#include "app/app_context.h"
#include "boundary/boundary_data.h"
#include "kit/kit.h"
#include "output/field_views.h"

namespace rv {

class DialogBox;
class Scene;

// Lays a tooltip box out for the font of the case set-up: a message box of that font's size
// (its own font size when the font has one, else fontSize), floating with its corner beside the
// pointer, plain look, no buttons and no text input. Called again whenever the fonts change.
void layOutTooltipBox(Kit& kit, DialogBox& box, int fontSize, FontHandle font);
// Shows text in a tooltip box for this frame: one line per bracketed item ("[Fx] …"), the box
// as wide as its widest line, placed 5 pixels right of and below the pointer, flipped to the
// pointer's other side at the window's right or bottom edge and kept inside the window.
void showTooltip(Kit& kit, DialogBox& box, const std::string& text);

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
