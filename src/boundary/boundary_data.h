// BoundaryData: everything boundary construction hands to the solver and the view (final cell
// classes, immersed-boundary image points, cell lists, solid mask, colour fractions and their sum,
// outlines or surfaces with reference points), and the two construction stages that fill it:
// buildBoundary (fractions, weighting, smoothing, outlines/surfaces, STL read and placement) and
// classifyCells2D / classifyCells3D (thresholding, image points, deep cells, cell lists).
// Depends on CaseParameters, the colour classes of bc_colors.h, the STL model, outline and
// surface types, and reports progress through BuildProgress.
#pragma once

#include <array>
#include <string>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "boundary/bc_colors.h"
#include "boundary/build_progress.h"
#include "boundary/outline.h"
#include "boundary/stl_model.h"
#include "boundary/surface.h"
#include "case/case_parameters.h"

namespace rv {

// Cells as three parallel arrays of solver indices; entry n is cell (i[n], j[n], k[n]).
struct CellList {
    std::vector<int> i, j, k;

    std::size_t size() const { return i.size(); }
    bool empty() const { return i.empty(); }
    void push(int ci, int cj, int ck) { i.push_back(ci); j.push_back(cj); k.push_back(ck); }
    void clear() { i.clear(); j.clear(); k.clear(); }
};

// Cells with the BcColor code each held when it was listed: four parallel arrays.
struct CodedCellList {
    std::vector<int> i, j, k, code;

    std::size_t size() const { return i.size(); }
    bool empty() const { return i.empty(); }
    void push(int ci, int cj, int ck, int c) {
        i.push_back(ci); j.push_back(cj); k.push_back(ck); code.push_back(c);
    }
    void clear() { i.clear(); j.clear(); k.clear(); code.clear(); }
};

// Domain-face cells and the neighbour each copies from: six parallel arrays; entry n copies
// cell (sourceI[n], sourceJ[n], sourceK[n]) into (targetI[n], targetJ[n], targetK[n]).
struct CopyCellList {
    std::vector<int> targetI, targetJ, targetK;
    std::vector<int> sourceI, sourceJ, sourceK;

    std::size_t size() const { return targetI.size(); }
    bool empty() const { return targetI.empty(); }
    void push(int ti, int tj, int tk, int si, int sj, int sk) {
        targetI.push_back(ti); targetJ.push_back(tj); targetK.push_back(tk);
        sourceI.push_back(si); sourceJ.push_back(sj); sourceK.push_back(sk);
    }
    void clear() {
        targetI.clear(); targetJ.clear(); targetK.clear();
        sourceI.clear(); sourceJ.clear(); sourceK.clear();
    }
};

// Initial STL progress intervals (replaced by voxelizeStl).
inline constexpr std::array<int, 3> kDefaultStlProgressIntervals = {10000, 1000, 10000};

// The boundary of one case run. Built by createBoundaryData; outlines and surfaces point into
// its own coordinate and fraction arrays, so it is neither copied nor moved.
struct BoundaryData {
    BoundaryData() = default;
    BoundaryData(const BoundaryData&) = delete;
    BoundaryData& operator=(const BoundaryData&) = delete;

    // Grid extents (nz = 1 in two dimensions).
    int nx = 0, ny = 0, nz = 0;

    // Index of cell (i, j, k) in every full-grid array: i + nx*j + nx*ny*k.
    std::size_t index(int i, int j, int k) const {
        return static_cast<std::size_t>(i) +
               static_cast<std::size_t>(nx) * (static_cast<std::size_t>(j) +
                                               static_cast<std::size_t>(ny) * k);
    }
    std::size_t cellCount() const {
        return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * nz;
    }

    // Of a rank that keeps only its part of the grid (keepCellRange): the cells the image
    // points keep, and those the classes, the solid mask and the fraction sum keep; entry
    // n − begin holds cell n. Every cell [0, cellCount()) otherwise.
    std::size_t imageBegin = 0, imageEnd = SIZE_MAX;
    std::size_t classBegin = 0, classEnd = SIZE_MAX;
    bool keepsImagePoint(std::size_t n) const { return n >= imageBegin && n < imageEnd; }
    bool keepsClass(std::size_t n) const { return n >= classBegin && n < classEnd; }
    bool keepsAllClasses() const { return classBegin == 0 && classEnd >= cellCount(); }
    // The class of cell n, which must be kept.
    int cellClass(std::size_t n) const { return cells[n - classBegin]; }
    // The image point of cell n, which must be kept.
    float imageX(std::size_t n) const { return imagePointX[n - imageBegin]; }
    float imageY(std::size_t n) const { return imagePointY[n - imageBegin]; }
    float imageZ(std::size_t n) const { return imagePointZ[n - imageBegin]; }

    // Image points (nx*ny*nz each, 0 at creation). For a near-wall cell the mirror of its centre
    // across the surface; for a deep wall cell (code 10) the point (2*lx, 2*ly, 2*lz).
    std::vector<float> imagePointX, imagePointY, imagePointZ;

    // Scratch of the STL voxelization: per cell the nearest triangle, kStlNoTriangle when none,
    // kStlInteriorTriangle for an interior cell. Empty except while classifyCells3D runs.
    std::vector<int> stlNearestTriangle;

    // STL progress intervals, set by voxelizeStl.
    std::array<int, 3> stlProgressIntervals = kDefaultStlProgressIntervals;

    // Per code 0 … 9: the triangle surface of the colour with its iso level and reference point
    // (three dimensions); entry 8 is the STL model read from input/bc.stl.
    std::array<TriangleSet, kNumBcClasses> surfaces;
    // Per code 0 … 9: the outline segments of the colour with its reference point (two dimensions).
    std::array<Outline, kNumBcClasses> outlines;

    // The fraction level at which cells are classified and outlines/surfaces are traced.
    float fractionLevel = 0.8f;

    // Float copies of the node coordinates x_i, y_j, z_k (nx, ny, nz entries).
    std::vector<float> gridX, gridY, gridZ;

    // The CellClassArray: BcColor codes per cell (solver order once classified).
    // Between buildBoundary and classification it holds colour-list indices in bitmap plane order.
    std::vector<int> cells;

    // The cell classes with moving or free inflow cells cleared to 0 (buildSolidMask).
    std::vector<int> solidMask;

    // Sum of the smoothed fractions of all present codes, solver plane order; written as bc.raw.
    std::vector<double> fractionSum;

    // Range of codes given fractions: firstCode … endCode − 1 (codes 1 to 9).
    int firstCode = 1;
    int endCode = 10;

    // Smoothed fraction of each code 1 … 9 (nx*ny*nz floats, bitmap plane order: plane k of the
    // array is solver plane nz − 1 − k), present only while the code occurs; index 0 stays empty.
    // They live from buildBoundary until the end of classification.
    std::array<std::vector<float>, kNumBcClasses> fractions;

    // Which codes 0 … 9 occur: set from the pixel counts while the bitmaps are reviewed
    // (updatePresence), recomputed for codes 1 … 9 by buildBoundary, code 8 set when an STL
    // model was read.
    std::array<int, kNumBcClasses> colorPresent{};
    // Why ./input/bc.stl, which exists, could not be read ("" when read or absent).
    std::string stlProblem;

    // --- Cell lists, built once by buildCellLists in this order (39 arrays in all) ---
    // Wall cells (codes 1, 8, 9, 10 and wall-coloured inflows), grouped by code 1 … 10.
    CellList wallList;
    // Wall cells on a domain face, grouped by code; edge and corner cells appear once per face.
    CellList faceWallList;
    // Every domain-face cell with the inner neighbour it copies from.
    CopyCellList copyList;
    // Face cells that are fluid or a free inflow component normal to the face.
    CellList openList;
    // Moving inflow cells (codes 2 … 7 not in the wall-colour set), with their code.
    CodedCellList inflowList;
    // Magenta cells (code 7), over which feedback values are averaged.
    CodedCellList averagingList;
    // Cells of codes 1 … 9 with a prescribed mass fraction (only when species are active).
    CodedCellList speciesList;
    // Cells of codes 1 … 9 with a prescribed temperature (only in the thermo-fluid mode).
    CodedCellList temperatureList;
    // Resting wall cells for the fluid-age variable (only when ageFlag is set).
    CodedCellList ageWallList;
    // Inlet cells for the fluid-age variable (only when ageFlag is set).
    CodedCellList ageInletList;
};

// Markers of stlNearestTriangle.
inline constexpr int kStlNoTriangle = -100000000;
inline constexpr int kStlInteriorTriangle = -1410065408;

// Allocates a BoundaryData for the case's grid with every array at its initial value and
// points outlines (nz < 2) or surfaces (nz >= 2) at the coordinate copies.
std::unique_ptr<BoundaryData> createBoundaryData(const CaseParameters& cs);

// Keeps of the whole-grid arrays only what a rank that computes cells [begin, end) reads once
// the construction is over: the image points of those cells and, when `classesToo`, their
// classes, solid mask and fraction sum, with the entries of every cell list whose cell (the
// target of a copy entry) lies there (list order kept) and no surfaces or outlines. The
// memory of the rest is returned. The range is clamped to the grid.
void keepCellRange(BoundaryData& data, std::size_t begin, std::size_t end, bool classesToo);

// First construction stage: cell classes from the reviewed bitmaps, fractions, weighting,
// smoothing, outlines or surfaces, fraction sum, and in 3D the STL model read from
// ./input/bc.stl and placed (sets cs.stlLoaded; a bc.stl that exists but cannot be read leaves
// its reason in data.stlProblem). The caller skips it while the review screen
// only asked for a 3D view.
void buildBoundary(CaseParameters& cs, const BoundaryImages& images, BoundaryData& data,
                   BuildProgress& progress = noBuildProgress());

// Second stage in two dimensions: final classes, cell lists, solid mask, reference points;
// releases the fractions.
void classifyCells2D(BoundaryData& data, const CaseParameters& cs,
                     BuildProgress& progress = noBuildProgress());
// Second stage in three dimensions: STL voxelization (when loaded), image points and deep cells
// of the painted colours, cell lists, solid mask, reference points; releases the fractions.
// scanningPixelWidthIBM is the band half-width of the STL voxelization, in cells.
void classifyCells3D(BoundaryData& data, const CaseParameters& cs, int scanningPixelWidthIBM,
                     BuildProgress& progress = noBuildProgress());

// Second stage for either dimension: classifyCells2D when nz = 1, else classifyCells3D.
void classifyCells(BoundaryData& data, const CaseParameters& cs, int scanningPixelWidthIBM,
                   BuildProgress& progress = noBuildProgress());

// The windowless first half of a case's boundary for the project in the working directory:
// createBoundaryData, the review of every bitmap accepted unchanged (reviewAllBitmaps, which
// also reads ./input/bmp.txt), buildBoundary, then writeBmpTxt. The caller then constructs the
// solver and calls classifyCells. images keeps the colour list for the rest of the case.
std::unique_ptr<BoundaryData> buildProjectBoundary(CaseParameters& cs, BoundaryImages& images,
                                                   BuildProgress& progress = noBuildProgress());

// Weighting of the non-preset fraction fractions[9] before smoothing: for r = 1 … mLoopMax − 1,
// a cell whose neighbours at distance r along two axes are mostly inside (sum >= 3) is divided
// by bcFactor, one with few inside (sum <= 2) multiplied by it, three axis pairs per r. Only
// cells with mask 1 (colour with a stretch mode) and inner cells change. Advances the first bar
// once per r.
void weightNonPresetFraction(BoundaryData& data, const CaseParameters& cs,
                             const std::vector<unsigned char>& mask, BuildProgress& progress);

// Separable blended 1-2-1 filter of one fraction field along x, y and (when nz > 1) z.
void smoothFraction(std::vector<float>& fraction, double weight, int nx, int ny, int nz);

// Trilinear value of a float field at (x, y, z); 0 outside the grid.
float interpolateFraction(const CaseParameters& cs, double x, double y, double z,
                          const std::vector<float>& fraction);

// Image points and deep cells (10, or 12 for inflow codes) of code c in three dimensions;
// cells whose fraction exceeds the level receive c.
void computeImagePoints(BoundaryData& data, const CaseParameters& cs, int code);

}  // namespace rv
