// Marks drawn over the colour picture: velocity arrows on the sampling lattice, streamlines
// traced from the inflow boundaries, tracer particles fed there and carried by the flow, and
// the particle contour. Each mark is first computed into plain arrays (testable without a
// kit), then drawn. Depends on the case, the view settings, the boundary data, the velocity
// extremes, the colour scale and the kit.
#pragma once

#include <cstdint>
#include <vector>

#include "boundary/boundary_data.h"
#include "case/case_parameters.h"
#include "case/viz_settings.h"
#include "kit/kit.h"
#include "output/field_views.h"
#include "solver/field3d.h"
#include "solver/time_step.h"
#include "view/colour_scale.h"

namespace rv {

struct SceneMapping;

// The sampling lattice along one direction of n nodes with stride t: first index (r / 2 with
// r = (n - 1) mod t) and the position offset 0.5 r h - (r / 2) h.
struct Lattice {
    int first = 0;
    int stride = 1;
    double offset = 0;
};
Lattice latticeAlong(int n, int stride, double h);

// Value of a 2D field at (x, y): bilinear in the cell of the nearest node, 0 outside the grid.
double sampleBilinear2D(const CaseParameters& cs, double x, double y, const Field3D& f);
// The same on an int array over the grid (the solid mask).
double sampleBilinear2D(const CaseParameters& cs, double x, double y, const std::vector<int>& f);

// A line in pixels.
struct Segment2D {
    float x0, y0, x1, y1;
    Color colour;
    float thickness = 1;
};

// What the marks read each frame.
struct MarkInput {
    const CaseParameters& cs;
    const VizSettings& viz;
    const BoundaryData& bd;
    const VelocityExtremes& extremes;
    const ColourScale& scale;
    const FieldViews& fields;
    const SceneMapping& map;
    int currentStep = 0;
    double deltat = 0;
};

// Colour of a mark at a physical point (quantity colour, or black in 2D / the object colour in
// 3D).
Color markColour2D(const MarkInput& in, double x, double y);
Color markColour3D(const MarkInput& in, double x, double y, double z);

// Two-dimensional arrows: shaft and two head lines per sampled node.
std::vector<Segment2D> arrows2D(const MarkInput& in);

// A streamline seed: a physical point.
struct Seed {
    double x, y, z;
};
// Seeds of the streamlines (forParticles false) or the feed sites of the particles.
std::vector<Seed> streamlineSeeds(const MarkInput& in, bool forParticles);

// Points of the 2D streamline from a seed, in metres (empty when the seed is outside).
std::vector<Seed> traceStreamline2D(const MarkInput& in, Seed seed);
std::vector<Seed> traceStreamline3D(const MarkInput& in, Seed seed);

// Tracer particles of one run.
struct Particles {
    std::vector<Seed> position;
    std::vector<std::uint8_t> state;  // 0 moving, 1 free
    int lastFeed = -10000;
    bool initialised = false;
    bool started = false;  // advanced every run frame from the first frame they were shown

    int moving() const;
    // One advance: set up on the first call, feed from step 11 on, move, free those that stop
    // or leave the domain.
    void advance(const MarkInput& in);
};

// The marks of one scene and their drawing.
class Marks {
public:
    Particles particles;

    void vectors2D(Kit& kit, const MarkInput& in);
    void streamlines2D(Kit& kit, const MarkInput& in);
    void particles2D(Kit& kit, const MarkInput& in, bool held, bool analysis);
    void vectors3D(Kit& kit, const MarkInput& in, bool corrected);
    void streamlines3D(Kit& kit, const MarkInput& in);
    void particles3D(Kit& kit, const MarkInput& in, bool held, bool analysis);
    void particleContour3D(Kit& kit, const MarkInput& in);

private:
    std::vector<Segment2D> segments_;
    std::vector<std::vector<Segment2D>> chords_;  // streamline chords, one list a seed
    std::vector<Segment2D> dots_;                 // particle centres (x0, y0) and colours
    std::vector<Vertex3D> triangles_;
    // 3D arrows found for one lattice plane: base, tip and colour.
    struct Arrow3D {
        Vec3f base, tip;
        Color colour;
    };
    std::vector<std::vector<Arrow3D>> arrows_;
};

}  // namespace rv
