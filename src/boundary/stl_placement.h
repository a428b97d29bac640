// Placement of the STL model in the domain (load-time placement and the interactive quarter
// turns, unit change, centring and moves) and its voxelization into wall cells (8) with image
// points and interior cells (10). Placed triangles keep x and y and store zs = lz - z.
// Depends on CaseParameters, the STL model, BoundaryData and BuildProgress.
#pragma once

#include "boundary/build_progress.h"
#include "boundary/stl_model.h"
#include "case/case_parameters.h"

namespace rv {

struct BoundaryData;

// Length factor of an STL unit code (0 m, 1 cm, 2 mm, 3 inch, 4 ft); 0 for any other code.
float stlUnitFactor(int unit);

// Converts a freshly read model into the domain frame with the case's STL settings.
void placeStl(const CaseParameters& cs, StlModel& model);

// Interactive actions; each is a no-op unless cs.stlLoaded and the model has triangles.
// Quarter turn about the model centre; axis 0 = x, 1 = y, 2 = z.
void rotateStlQuarter(CaseParameters& cs, StlModel& model, int axis);
void changeStlUnit(CaseParameters& cs, StlModel& model, int newUnit);
void centreStl(CaseParameters& cs, StlModel& model);
void moveStl(CaseParameters& cs, StlModel& model, double mx, double my, double mz);

// Voxelizes data.surfaces[8] into data.cells (solver frame): band cells of code 8 with image
// points, interior cells of code 10, trimmed to the model's extent. bandHalfWidth is
// scanningPixelWidthIBM. Uses data.stlNearestTriangle as scratch and releases it. Enlarges the
// second progress bar and sets data.stlProgressIntervals.
void voxelizeStl(BoundaryData& data, const CaseParameters& cs, int bandHalfWidth,
                 BuildProgress& progress = noBuildProgress());

}  // namespace rv
