// Triangle records and triangle sets shared by the STL model and the colour surfaces, and the
// reader of input/bc.stl (binary or ASCII). Depends only on the standard library.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace rv {

// One triangle: 15 single-precision floats in this order: vertex 0, vertex 1, vertex 2, centre
// (mean of the vertices), normal (as stored in the file for the STL model; not normalised).
struct SurfaceTriangle {
    std::array<std::array<float, 3>, 3> vertex{};
    std::array<float, 3> centre{};
    std::array<float, 3> normal{};
};
static_assert(sizeof(SurfaceTriangle) == 15 * sizeof(float), "SurfaceTriangle is 15 floats");

// A set of triangles: the STL model, or the surface of one colour's fraction field.
struct TriangleSet {
    // Reference point: moment centre of the colour; for the STL model also the vertex mean
    // computed by the interactive placement actions.
    std::array<float, 3> referencePoint{};
    // Colour surfaces only: the node coordinate copies and the fraction field that
    // buildSurface traces (nx*ny*nz floats, x fastest). Not owned.
    const std::vector<float>* gridX = nullptr;
    const std::vector<float>* gridY = nullptr;
    const std::vector<float>* gridZ = nullptr;
    const std::vector<float>* fraction = nullptr;
    // The triangles.
    std::vector<SurfaceTriangle> triangles;
    // Iso level of the surface (colour surfaces only).
    double isoLevel = 0.8;

    int count() const { return static_cast<int>(triangles.size()); }
};

// The STL model is the triangle set in slot 8 of BoundaryData::surfaces.
using StlModel = TriangleSet;

// Reads "<folder>bc.stl" into model. normalDirection is normVecDirSTL (0: the file's normals
// point outward, 1: inward, so they are negated). Returns true on success; on failure model is
// unchanged. Facets with a (0, 0, 0) normal get the normal of their vertices.
// Why a file that exists was refused goes to *problem (left empty for a missing file): a facet
// count whose triangles would not fit in `memoryBytes` (the machine's memory when 0) is refused
// before anything is allocated.
bool readStl(StlModel& model, const std::string& folder, int normalDirection,
             std::string* problem = nullptr, std::uint64_t memoryBytes = 0);

// The same reader on an already opened binary stream (must be seekable).
bool readStlStream(StlModel& model, std::istream& in, int normalDirection,
                   std::string* problem = nullptr, std::uint64_t memoryBytes = 0);

}  // namespace rv
