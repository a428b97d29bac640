// Cell lists, solid mask and reference points.
#include "boundary/cell_lists.h"

#include <algorithm>
#include <limits>

namespace rv {

namespace {

// Stands in the scratch copy of the cell classes for a cell reached by the flood fill. It has to
// differ from each class code, because the fill and the centroid tell marked cells from coloured
// ones by value alone.
constexpr int kFloodMark = -1;

bool isInflowWithoutWall(int code, const CaseParameters& cs) {
    return isInflowCode(code) && !cs.bcIsWall[code];
}

// A face cell is open when it is fluid or an inflow whose component normal to the face is free.
bool isOpen(int code, const std::array<double, kNumBcClasses>& normalComponent) {
    // The inflow test has to come first: the component array has entries for codes 0 to 9 only,
    // while a cell may also hold 10 or 12.
    return code == kBcFree || (isInflowCode(code) && normalComponent[code] == kFree);
}

// Makes one full grid pass per wall code, so both lists come out grouped by ascending code and,
// within a code of wallList, in k, j, i order. Codes whose colour is absent cost no pass.
void buildWallLists(BoundaryData& d, const CaseParameters& cs) {
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    const std::vector<int>& cell = d.cells;
    for (int a = kBcBlack; a <= kBcSolidInterior; ++a) {
        if (!isWallCode(a, cs)) continue;
        // colorPresent ends at code 9, so the range test keeps code 10 from indexing past it; deep
        // cells are therefore searched for without a presence check.
        if (a <= kBcNonPreset && !d.colorPresent[a]) continue;
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                    if (cell[d.index(i, j, k)] == a) d.wallList.push(i, j, k);
    }
    for (int a = kBcBlack; a <= kBcSolidInterior; ++a) {
        if (!isWallCode(a, cs)) continue;
        if (a <= kBcNonPreset && !d.colorPresent[a]) continue;
        auto add = [&](int i, int j, int k) {
            if (cell[d.index(i, j, k)] == a) d.faceWallList.push(i, j, k);
        };
        // With a single plane, k = 0 and k = nz - 1 are the same cells, so treating them as z
        // faces would list the whole plane twice as face cells. A corner cell is listed twice in
        // two dimensions and three times in three, once for each face it lies on.
        if (nz != 1) {
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    add(i, j, 0);
                    add(i, j, nz - 1);
                }
        }
        for (int k = 0; k < nz; ++k)
            for (int i = 0; i < nx; ++i) {
                add(i, 0, k);
                add(i, ny - 1, k);
            }
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j) {
                add(0, j, k);
                add(nx - 1, j, k);
            }
    }
}

// Pairs each face cell with its neighbour one step inwards along the face normal, whatever its
// class. On edges the source is itself a face cell: (0, 0, k) appears with source (1, 0, k) from
// the x face and again with (0, 1, k) from the y face, so the x, y, z order of the entries matters
// to a reader that applies them in sequence.
void buildCopyList(BoundaryData& d) {
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    CopyCellList& c = d.copyList;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j) {
            // The clamps keep the source inside a grid one cell wide: for nx = 1 both min(1, 0)
            // and max(-1, 0) give 0, and the cell copies from itself. For nx = 5 the sources are 1
            // and 3.
            c.push(0, j, k, std::min(1, nx - 1), j, k);
            c.push(nx - 1, j, k, std::max(nx - 2, 0), j, k);
        }
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i) {
            c.push(i, 0, k, i, std::min(1, ny - 1), k);
            c.push(i, ny - 1, k, i, std::max(ny - 2, 0), k);
        }
    if (nz != 1) {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                c.push(i, j, 0, i, j, std::min(1, nz - 1));
                c.push(i, j, nz - 1, i, j, std::max(nz - 2, 0));
            }
    }
}

// Each face is tested against the velocity component normal to it: U on x faces, V on y faces, W
// on z faces. An edge cell is judged separately per face, so an inflow with free U and prescribed
// V is listed for its x face only, while a fluid edge cell is listed for both.
void buildOpenList(BoundaryData& d, const CaseParameters& cs) {
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    auto add = [&](int i, int j, int k, const std::array<double, kNumBcClasses>& component) {
        if (isOpen(d.cells[d.index(i, j, k)], component)) d.openList.push(i, j, k);
    };
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j) {
            add(0, j, k, cs.bcU);
            add(nx - 1, j, k, cs.bcU);
        }
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i) {
            add(i, 0, k, cs.bcV);
            add(i, ny - 1, k, cs.bcV);
        }
    if (nz != 1) {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                add(i, j, 0, cs.bcW);
                add(i, j, nz - 1, cs.bcW);
            }
    }
}

// Appends every cell (k, j, i order) whose code satisfies the predicate, with its code.
template <class Pred>
void collect(const BoundaryData& d, CodedCellList& list, Pred pred) {
    // Reads the classes by whole-grid index, as the other builders here do, so cells must still
    // hold the entire grid and not just a kept range.
    for (int k = 0; k < d.nz; ++k)
        for (int j = 0; j < d.ny; ++j)
            for (int i = 0; i < d.nx; ++i) {
                const int c = d.cells[d.index(i, j, k)];
                if (pred(c)) list.push(i, j, k, c);
            }
}

// Gathers two disjoint groups: the first accepts cells on a domain face only, the second skips the
// outermost layer, so no cell is listed twice.
void buildAgeInletList(BoundaryData& d, const CaseParameters& cs) {
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    // Part one: faces through which a fully prescribed inflow enters the domain.
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const int c = d.cells[d.index(i, j, k)];
                if (!isInflowWithoutWall(c, cs)) continue;
                if (cs.bcUSet[c] != 1 || cs.bcVSet[c] != 1 || cs.bcWSet[c] != 1) continue;
                const double u = cs.bcU[c], v = cs.bcV[c], w = cs.bcW[c];
                // A velocity enters when it points away from the face into the grid, such as u > 0
                // at i = 0 or u < 0 at i = nx - 1. The tests are joined into one condition, so a
                // corner cell with several entering components is pushed once. The z faces count
                // only from two planes on, since a single plane would be both of them.
                const bool entering = (i == 0 && u > 0) || (i == nx - 1 && u < 0) ||
                                      (j == 0 && v > 0) || (j == ny - 1 && v < 0) ||
                                      (nz >= 2 && ((k == 0 && w > 0) || (k == nz - 1 && w < 0)));
                if (entering) d.ageInletList.push(i, j, k, c);
            }
    // Part two: inner inflow cells whose velocity is entirely free.
    const int kBegin = nz >= 2 ? 1 : 0;
    // In two dimensions this leaves the single plane k = 0; in three it drops the first and last
    // planes, so nz = 2 yields no cells at all.
    const int kEnd = nz >= 2 ? nz - 1 : 1;
    for (int k = kBegin; k < kEnd; ++k)
        for (int j = 1; j <= ny - 2; ++j)
            for (int i = 1; i <= nx - 2; ++i) {
                const int c = d.cells[d.index(i, j, k)];
                if (!isInflowCode(c)) continue;
                const bool free = cs.bcU[c] == kFree && cs.bcV[c] == kFree &&
                                  (nz < 2 || cs.bcW[c] == kFree);
                if (free) d.ageInletList.push(i, j, k, c);
            }
}

// Marks -1 the region reachable from the seeds already marked, inside the code's cell box.
void floodFill(std::vector<int>& work, const BoundaryData& d, int code) {
    // Sweeps the box repeatedly, spreading marks to the six face neighbours until a sweep changes
    // nothing. Cells of the code act as the barrier, and diagonal gaps do not leak because only
    // face neighbours are visited. Any other class is overwritten, which is why this works on a
    // scratch copy.
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    int lo[3] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                 std::numeric_limits<int>::max()};
    int hi[3] = {-1, -1, -1};
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                if (work[d.index(i, j, k)] == code) {
                    lo[0] = std::min(lo[0], i); hi[0] = std::max(hi[0], i);
                    lo[1] = std::min(lo[1], j); hi[1] = std::max(hi[1], j);
                    lo[2] = std::min(lo[2], k); hi[2] = std::max(hi[2], k);
                }
    // The box runs from the smallest index up to, but not including, the largest.
    for (int a = 0; a < 3; ++a)
        if (hi[a] < 0 || lo[a] >= hi[a]) return;

    bool changed = true;
    // Marks are set in place, so one sweep can carry them far towards larger indices, while
    // spreading towards smaller ones may need a sweep per cell. The loop ends because each further
    // sweep requires a newly marked cell and marks are never removed.
    while (changed) {
        changed = false;
        for (int k = lo[2]; k < hi[2]; ++k)
            for (int j = lo[1]; j < hi[1]; ++j)
                for (int i = lo[0]; i < hi[0]; ++i) {
                    if (work[d.index(i, j, k)] != kFloodMark) continue;
                    auto mark = [&](int a, int b, int c) {
                        // The box limits only the cells that spread, not those they mark, so a
                        // neighbour may lie one step outside the box and has to be checked against
                        // the grid.
                        if (a < 0 || b < 0 || c < 0 || a >= nx || b >= ny || c >= nz) return;
                        int& w = work[d.index(a, b, c)];
                        if (w != code && w != kFloodMark) {
                            w = kFloodMark;
                            changed = true;
                        }
                    };
                    mark(i - 1, j, k);
                    mark(i + 1, j, k);
                    mark(i, j - 1, k);
                    mark(i, j + 1, k);
                    mark(i, j, k - 1);
                    mark(i, j, k + 1);
                }
    }
}

// Seeds the flood fill at the first deep cell (10 or 12) that ends a run of the code along x.
void fillInterior(std::vector<int>& work, const BoundaryData& d, int code) {
    for (int k = 0; k < d.nz; ++k)
        for (int j = 0; j < d.ny; ++j) {
            // Reset for each row, so a run that reaches the end of one row cannot pair with a deep
            // cell at the start of the next.
            bool inRun = false;
            for (int i = 0; i < d.nx; ++i) {
                int& w = work[d.index(i, j, k)];
                if (w == code) {
                    inRun = true;
                    continue;
                }
                if (!inRun) continue;
                // A run ended by any other class is dropped and the search goes on behind it; in a
                // row 0 3 3 0 3 12 with code 3, the seed is the last cell.
                inRun = false;
                if (w == kBcSolidInterior || w == kBcInflowInterior) {
                    w = kFloodMark;
                    floodFill(work, d, code);
                    return;
                }
            }
        }
}

// Centroid of the cells holding the code (or reached by the flood fill), single precision.
std::array<float, 3> centroid(const BoundaryData& d, int code) {
    // Filling a copy leaves the real classes untouched. Each counted cell has equal weight
    // whatever the grid spacing, and in two dimensions only cells holding the code itself count.
    std::vector<int> work = d.cells;
    if (d.nz > 1) fillInterior(work, d, code);
    float sx = 0, sy = 0, sz = 0;
    int count = 0;
    for (int k = 0; k < d.nz; ++k)
        for (int j = 0; j < d.ny; ++j)
            for (int i = 0; i < d.nx; ++i) {
                const int w = work[d.index(i, j, k)];
                if (w != code && w != kFloodMark) continue;
                sx += d.gridX[i];
                sy += d.gridY[j];
                sz += d.gridZ[k];
                ++count;
            }
    if (count == 0) return {0.0f, 0.0f, 0.0f};
    return {sx / count, sy / count, sz / count};
}

void setReferencePoint(TriangleSet& surface, float x, float y, float z) {
    surface.referencePoint = {x, y, z};
}
void setReferencePoint(Outline& outline, float x, float y) { outline.referencePoint = {x, y}; }

// Midpoint of the bounding box of the outline's segment end points; (0, 0) without segments.
std::array<float, 2> boundingBoxCentre(const Outline& outline) {
    // minmax_element returns the end iterator for an empty range, which must not be dereferenced.
    if (outline.pointX.empty()) return {0.0f, 0.0f};
    const auto [xMin, xMax] = std::minmax_element(outline.pointX.begin(), outline.pointX.end());
    const auto [yMin, yMax] = std::minmax_element(outline.pointY.begin(), outline.pointY.end());
    return {(*xMin + *xMax) / 2.0f, (*yMin + *yMax) / 2.0f};
}

// Midpoint of the bounding box of the triangles' vertices; (0, 0, 0) without triangles.
std::array<float, 3> boundingBoxCentre(const TriangleSet& surface) {
    if (surface.triangles.empty()) return {0.0f, 0.0f, 0.0f};
    // Starting both corners at a real vertex avoids artificial limits and gives the right box even
    // when all coordinates are negative.
    std::array<float, 3> lo = surface.triangles[0].vertex[0], hi = lo;
    for (const SurfaceTriangle& t : surface.triangles)
        for (const auto& v : t.vertex)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
    return {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f};
}

}  // namespace

bool isWallCode(int code, const CaseParameters& cs) {
    if (code == kBcBlack || code == kBcStl || code == kBcNonPreset || code == kBcSolidInterior)
        return true;
    return isInflowCode(code) && cs.bcIsWall[code];
}

// Needs the final classes of the whole grid and colorPresent. Clearing first makes a repeated call
// rebuild the lists instead of appending duplicates, and lists whose feature is switched off end
// up empty.
void buildCellLists(BoundaryData& d, const CaseParameters& cs) {
    d.wallList.clear();
    d.faceWallList.clear();
    d.copyList.clear();
    d.openList.clear();
    d.inflowList.clear();
    d.averagingList.clear();
    d.speciesList.clear();
    d.temperatureList.clear();
    d.ageWallList.clear();
    d.ageInletList.clear();

    buildWallLists(d, cs);
    buildCopyList(d);
    buildOpenList(d, cs);
    collect(d, d.inflowList, [&](int c) { return isInflowWithoutWall(c, cs); });
    collect(d, d.averagingList, [](int c) { return c == kBcMagenta; });
    if (cs.speciesActive) {
        collect(d, d.speciesList,
                [&](int c) { return c >= 1 && c <= kBcNonPreset && cs.bcMassFrSet[c]; });
    }
    if (cs.cmode == 1) {
        collect(d, d.temperatureList,
                [&](int c) { return c >= 1 && c <= kBcNonPreset && cs.bcTempSet[c]; });
    }
    if (cs.ageFlag) {
        // Differs from wallList in leaving out the deep cells of code 10: only codes 1, 8, 9 and
        // wall-coloured inflows are taken.
        collect(d, d.ageWallList, [&](int c) {
            return (isInflowCode(c) && cs.bcIsWall[c]) ||
                   (c >= 1 && c <= kBcNonPreset && !isInflowCode(c));
        });
        buildAgeInletList(d, cs);
    }
    buildSolidMask(d, cs);
    computeReferencePoints(d, cs);
}

void buildSolidMask(BoundaryData& d, const CaseParameters& cs) {
    d.solidMask = d.cells;
    for (int& m : d.solidMask) {
        // One non-zero component is enough to clear the cell: code 3 with velocity (0.5, 0, 0)
        // becomes 0, while code 3 at rest keeps its 3. The inflow test guards the velocity lookups
        // against codes above 9.
        if (isInflowCode(m) && (cs.bcU[m] != 0.0 || cs.bcV[m] != 0.0 || cs.bcW[m] != 0.0)) m = 0;
    }
}

// Sets the point for present colours only; a refMoment other than 0 or 1 leaves the stored points
// as they are.
void computeReferencePoints(BoundaryData& d, const CaseParameters& cs) {
    const bool threeD = d.nz > 1;
    for (int c = 1; c <= kBcNonPreset; ++c) {
        if (!d.colorPresent[c]) continue;
        if (cs.refMoment == 0) {
            const std::array<float, 3> m = centroid(d, c);
            if (threeD) {
                // The centroid is summed in solver planes, whereas the fraction planes run the
                // opposite way, so z is mirrored: with a last node at 9, a centroid at 2 becomes
                // 7. The bounding box centre below needs no such step because it comes from the
                // surface's own vertices.
                setReferencePoint(d.surfaces[c], m[0], m[1], d.gridZ[d.nz - 1] - m[2]);
            } else {
                setReferencePoint(d.outlines[c], m[0], m[1]);
            }
        } else if (cs.refMoment == 1) {
            if (threeD) {
                const std::array<float, 3> centre = boundingBoxCentre(d.surfaces[c]);
                setReferencePoint(d.surfaces[c], centre[0], centre[1], centre[2]);
            } else {
                const std::array<float, 2> centre = boundingBoxCentre(d.outlines[c]);
                setReferencePoint(d.outlines[c], centre[0], centre[1]);
            }
        }
    }
}

}  // namespace rv
