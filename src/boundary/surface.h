// Surface of one colour in three dimensions: the triangles where its smoothed fraction field
// crosses a level, extracted by marching cubes. Depends on the triangle set of stl_model.h and
// the lookup tables of marching_cubes_tables.h.
#pragma once

#include "boundary/stl_model.h"

namespace rv {

// Rebuilds surface.triangles from surface.fraction at level (stored as surface.isoLevel). The
// third coordinate of every point is z_k of the field's plane k. Returns -1 when the field or
// the coordinates are missing (or do not fit each other), else 0.
int buildSurface(TriangleSet& surface, double level);

}  // namespace rv
