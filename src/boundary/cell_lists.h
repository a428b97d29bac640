// The cell lists the solver walks instead of scanning every cell (walls, face walls, face copies,
// open faces, inflows, Magenta averaging, species, temperature, fluid-age walls and inlets), the
// solid mask, and one reference point per present colour for moments (centroid with the body's
// flood-filled interior, or the centre of its outline or surface). Depends on BoundaryData and
// the per-class tables of CaseParameters.
#pragma once

#include "boundary/boundary_data.h"
#include "case/case_parameters.h"

namespace rv {

// Builds all lists from data.cells (clearing them first) in the order of BoundaryData's members,
// then buildSolidMask, then computeReferencePoints.
void buildCellLists(BoundaryData& data, const CaseParameters& cs);

// solidMask = the cell classes with every inflow cell cleared whose u, v or w is not exactly 0.
void buildSolidMask(BoundaryData& data, const CaseParameters& cs);

// Reference point of every present code 1 … 9, stored with its outline (2D) or surface (3D):
// the centroid of its cells (refMoment 0) or the centre of its geometry's bounding box (1).
void computeReferencePoints(BoundaryData& data, const CaseParameters& cs);

// Wall codes: 1, 8, 9, 10 and the inflow codes whose velocity is all zero.
bool isWallCode(int code, const CaseParameters& cs);

}  // namespace rv
