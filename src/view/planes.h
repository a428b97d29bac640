// Cross-section planes of three-dimensional views (XY, YZ, ZX) coloured by the shown quantity,
// with ghost-solid markers and in-plane arrows; picking a plane with the mouse ray while Shift
// is held (highlight, position text, wheel moves, probes added and removed); the probe editor of
// two-dimensional views; and the STL move handles of the domain preview with the displacements
// they ask for. Depends on the scene, the kit and AppContext.
#pragma once

#include <string>

#include "app/app_context.h"
#include "kit/kit.h"
#include "output/field_views.h"

namespace rv {

class Scene;
struct SceneMapping;

enum class PlaneId { None = -1, XY = 0, YZ = 1, ZX = 2 };

// Which plane the mouse points at from the three hit distances (1e10 when a plane is not met):
// the strictly nearest, none on a tie.
PlaneId choosePlane(double dXY, double dYZ, double dZX);

// Where the ray a-b meets plane `id` at index `index` within the domain box: the distance from
// a and the point; distance 1e10 when it does not.
struct PlaneHit {
    double distance = 1.0e10;
    Vec3f point;
};
PlaneHit hitPlane(const SceneMapping& map, const CaseParameters& cs, PlaneId id, int index,
                  Vec3f a, Vec3f b);

// Shortest distance between the segments a0-a1 and b0-b1.
float segmentDistance(Vec3f a0, Vec3f a1, Vec3f b0, Vec3f b1);

// Probe positions in metres from a drawing-space point (3D) or a pixel (2D).
void addProbe(AppContext& ctx, double x, double y, double z);
void removeLastProbe(AppContext& ctx);

// The planes of a run frame with their picking (three dimensions).
void drawPlanes(Kit& kit, AppContext& ctx, Scene& scene, const FieldViews& fields);
// The probe editor of a two-dimensional run frame (while Shift is held).
void probeEditor2D(Kit& kit, AppContext& ctx, Scene& scene);
// The STL handles of a domain-preview frame.
void stlHandles(Kit& kit, AppContext& ctx, Scene& scene);

// Pending STL displacements along x, y, z (metres) asked for by the handles this frame; the
// driver applies them (negating z).
struct StlDisplacement {
    double x = 0, y = 0, z = 0;
};

}  // namespace rv
