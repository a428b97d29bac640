// Boundary data, first construction stage (fractions, weighting, smoothing, outlines/surfaces,
// STL model) and second stage (classification, image points, cell lists).
#include "boundary/boundary_data.h"

#include <algorithm>
#include <cmath>

#include "boundary/cell_lists.h"
#include "boundary/domain_3d.h"
#include "boundary/stl_placement.h"

namespace rv {

namespace {

// Pointers of an outline or surface into the data's coordinate copies and one fraction field.
void attachGeometry(BoundaryData& d, int code) {
    // The plane grid uses outlines and the 3D grid surfaces. What is stored are addresses of
    // members of d, so d must stay at its place in memory; refilling or emptying a fraction vector
    // later keeps them valid, as the vector object itself does not move. The STL surface gets no
    // fraction, since its triangles are read from a file.
    if (d.nz < 2) {
        Outline& o = d.outlines[code];
        o.gridX = &d.gridX;
        o.gridY = &d.gridY;
        o.fraction = &d.fractions[code];
    } else if (code != kBcStl) {
        TriangleSet& s = d.surfaces[code];
        s.gridX = &d.gridX;
        s.gridY = &d.gridY;
        s.gridZ = &d.gridZ;
        s.fraction = &d.fractions[code];
    }
}

// Swaps planes k and nz − 1 − k of a full-grid field.
void mirrorZ(std::vector<float>& f, int nx, int ny, int nz) {
    const std::size_t plane = static_cast<std::size_t>(nx) * ny;
    // Stops at the middle: with nz = 5 planes 0 and 4 and planes 1 and 3 change places and plane 2
    // stays. A second call restores the field.
    for (int k = 0; k < nz / 2; ++k) {
        std::swap_ranges(f.begin() + plane * k, f.begin() + plane * (k + 1),
                         f.begin() + plane * (nz - 1 - k));
    }
}

void releaseFractions(BoundaryData& d) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    for (std::vector<float>& f : d.fractions) std::vector<float>().swap(f);
}

// Filters one line of n values spaced by stride, reading from a copy of the line.
void smoothLine(float* f, std::size_t stride, int n, double w, std::vector<float>& line) {
    // Without the copy, cell m would read its neighbour m − 1 already filtered. The scratch line
    // needs room for n values, and n must be at least 2 because both ends read a second value.
    for (int m = 0; m < n; ++m) line[m] = f[m * stride];
    const float wf = static_cast<float>(w);
    // The weights 1.5 and 1 over 2.5 add up to 1, as do 1, 2, 1 over 4 inside, so a constant line
    // stays constant. With w = 1 an end value 1 beside a 0 becomes 0.6.
    f[0] = wf * (1.5f * line[0] + line[1]) / 2.5f + (1.0f - wf) * line[0];
    for (int m = 1; m <= n - 2; ++m) {
        // With w = 0.01 a lone 1 between two zeros becomes 0.005 + 0.99 = 0.995, and each zero
        // beside it gains 0.0025.
        f[m * stride] = static_cast<float>(
            w * (static_cast<double>(line[m - 1]) + 2.0 * line[m] + line[m + 1]) * 0.25 +
            (1.0 - w) * line[m]);
    }
    f[(n - 1) * stride] =
        wf * (1.5f * line[n - 1] + line[n - 2]) / 2.5f + (1.0f - wf) * line[n - 1];
}

}  // namespace

std::unique_ptr<BoundaryData> createBoundaryData(const CaseParameters& cs) {
    auto data = std::make_unique<BoundaryData>();
    BoundaryData& d = *data;
    d.nx = cs.nx;
    d.ny = cs.ny;
    d.nz = cs.nz;
    // The sizes must be set before this, because the cell count depends on them.
    const std::size_t n = d.cellCount();
    d.imagePointX.assign(n, 0.0f);
    d.imagePointY.assign(n, 0.0f);
    d.imagePointZ.assign(n, 0.0f);
    d.cells.assign(n, 0);
    d.solidMask.assign(n, 0);
    d.fractionSum.assign(n, 0.0);
    d.gridX.resize(d.nx);
    d.gridY.resize(d.ny);
    d.gridZ.resize(d.nz);
    for (int i = 0; i < d.nx; ++i) d.gridX[i] = static_cast<float>(cs.xCoord[i]);
    for (int j = 0; j < d.ny; ++j) d.gridY[j] = static_cast<float>(cs.yCoord[j]);
    for (int k = 0; k < d.nz; ++k) d.gridZ[k] = static_cast<float>(cs.zCoord[k]);
    // The fractions hold no cell values yet; the pointers are set for each class and see whatever
    // is filled in later.
    for (int c = 0; c < kNumBcClasses; ++c) attachGeometry(d, c);
    return data;
}

void weightNonPresetFraction(BoundaryData& d, const CaseParameters& cs,
                             const std::vector<unsigned char>& mask, BuildProgress& progress) {
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    const std::vector<float>& f = d.fractions[kBcNonPreset];
    // Neighbours are read from the untouched f and results collect in q, so the outcome does not
    // depend on the order in which cells are visited.
    std::vector<float> q = f;
    const float factor = cs.bcFactor;
    const std::size_t sx = 1, sy = static_cast<std::size_t>(nx),
                      sz = static_cast<std::size_t>(nx) * ny;
    // Each radius r looks at the neighbours r cells away, and its factors multiply onto those of
    // the smaller radii.
    for (int r = 1; r <= cs.mLoopMax - 1; ++r) {
        progress.advance(kBarPolygon);
        const std::size_t rx = r * sx, ry = r * sy, rz = r * sz;
        // The bounds keep all neighbours at distance r inside the grid. With nz = 1 the range is
        // empty and the fractions stay as they were.
        for (int k = r; k < nz - r; ++k) {
            for (int j = r; j < ny - r; ++j) {
                for (int i = r; i < nx - r; ++i) {
                    const std::size_t n = d.index(i, j, k);
                    if (!mask[n]) continue;
                    // Three passes, each over a pair of axes; only this cell's q changes.
                    const float pairs[3] = {
                        f[n - rx] + f[n + rx] + f[n - ry] + f[n + ry],
                        f[n - ry] + f[n + ry] + f[n - rz] + f[n + rz],
                        f[n - rx] + f[n + rx] + f[n - rz] + f[n + rz],
                    };
                    // At this stage f is 0 or 1, so s counts the wall neighbours of the pair. On a
                    // flat wall face normal to x the sums are 3, 4 and 3 and q is divided three
                    // times; on an outer edge along z they are 2, 3 and 3, one multiplication and
                    // two divisions, which leaves 1/factor.
                    for (const float s : pairs) {
                        // Cells outside the wall hold 0 and are left at 0.
                        if (!(q[n] > 0)) break;
                        if (s >= 3) {
                            q[n] = q[n] / factor;
                        } else if (s <= 2) {
                            q[n] = q[n] * factor;
                        }
                    }
                }
            }
        }
    }
    // The same vector as f, which is why it is written after the last radius has been read. The
    // outer layer is left out, as r starts at 1 and never weights it.
    std::vector<float>& out = d.fractions[kBcNonPreset];
    const int kLo = nz > 1 ? 1 : 0;
    const int kHi = nz > 1 ? nz - 2 : nz - 1;
    for (int k = kLo; k <= kHi; ++k)
        for (int j = 1; j <= ny - 2; ++j)
            for (int i = 1; i <= nx - 2; ++i) {
                const std::size_t n = d.index(i, j, k);
                out[n] = q[n];
            }
}

void smoothFraction(std::vector<float>& f, double weight, int nx, int ny, int nz) {
    const std::size_t plane = static_cast<std::size_t>(nx) * ny;
    // One scratch line serves all three directions, so it is sized for the longest axis.
    std::vector<float> line(static_cast<std::size_t>(std::max({nx, ny, nz})));
    // The directions follow one another, each filtering the result of the one before. An axis with
    // a single cell is skipped, because smoothLine needs two values.
    if (nx > 1) {
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j) smoothLine(&f[plane * k + static_cast<std::size_t>(nx) * j], 1, nx, weight, line);
    }
    if (ny > 1) {
        for (int k = 0; k < nz; ++k)
            for (int i = 0; i < nx; ++i) smoothLine(&f[plane * k + i], nx, ny, weight, line);
    }
    if (nz > 1) {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                smoothLine(&f[static_cast<std::size_t>(nx) * j + i], plane, nz, weight, line);
    }
}

// Turns the reviewed bitmaps into fractions, contours and the fraction sum. The order is binding:
// the fractions are weighted while they are still 0 or 1, then smoothed, and contoured and summed
// last. Until classifyCells runs, d.cells holds colour-list indices in bitmap plane order, not
// class codes.
void buildBoundary(CaseParameters& cs, const BoundaryImages& images, BoundaryData& d,
                   BuildProgress& progress) {
    const BcColorList& list = images.colors;
    const bool threeD = d.nz >= 2;
    const std::size_t n = d.cellCount();

    // 1. The first bar.
    progress.setTotal(kBarPolygon, threeD ? 3 * list.len + cs.mLoopMax + 8 : 3 * list.len - 2);

    // 2. Cell classes from the bitmaps (colour-list indices, bitmap plane order).
    buildCellClasses(cs, images, d.cells, progress);

    // 3. Which codes occur; fractions of present codes are allocated and zeroed.
    std::array<bool, kNumBcClasses> occurs{};
    // List indices from 9 upwards are separate non-preset colours that share one class, so index
    // 14 counts as class 9.
    for (const int h : d.cells) occurs[std::min(h, static_cast<int>(kBcNonPreset))] = true;
    for (int c = d.firstCode; c < d.endCode; ++c) {
        // From here the flag says whether the class reached a cell of the grid, whatever it held
        // before.
        d.colorPresent[c] = occurs[c] ? 1 : 0;
        if (d.colorPresent[c]) {
            d.fractions[c].assign(n, 0.0f);
        } else {
            // A class that does not occur gets an empty fraction, which later steps take as the
            // sign to skip it.
            std::vector<float>().swap(d.fractions[c]);
        }
        attachGeometry(d, c);
    }

    // 4. Fractions 1 inside each colour; weighting mask from the colour's stretch mode.
    std::vector<unsigned char> mask;
    if (d.colorPresent[kBcNonPreset]) mask.assign(n, 0);
    for (std::size_t p = 0; p < n; ++p) {
        const int h = d.cells[p];
        const int c = std::min(h, static_cast<int>(kBcNonPreset));
        // A cell has one list index, so it gets a 1 in one class at most. Free cells, index 0,
        // stay 0 in all of them.
        if (h != 0) d.fractions[c][p] = 1.0f;
        if (!mask.empty()) mask[p] = list.entries[c].stretchPlane == kStretchOff ? 0 : 1;
    }

    // 5. Weighting of the non-preset walls.
    if (d.colorPresent[kBcNonPreset]) weightNonPresetFraction(d, cs, mask, progress);
    std::vector<unsigned char>().swap(mask);

    // 6. Smoothing, twice.
    for (int pass = 0; pass < 2; ++pass) {
        // The small weight only softens the 0 to 1 step slightly. The non-preset walls take their
        // weight from the case, but never below 0.01, so the filter also acts on them when
        // wfilWallBC is 0.
        if (d.colorPresent[kBcBlack]) smoothFraction(d.fractions[kBcBlack], 0.01, d.nx, d.ny, d.nz);
        if (d.colorPresent[kBcNonPreset]) {
            smoothFraction(d.fractions[kBcNonPreset], std::max(cs.wfilWallBC, 0.01), d.nx, d.ny,
                           d.nz);
        }
        for (int c = kBcBlue; c <= kBcMagenta; ++c) {
            if (d.colorPresent[c]) smoothFraction(d.fractions[c], 0.01, d.nx, d.ny, d.nz);
        }
    }

    // 7. Outlines or surfaces at the fraction level.
    for (int c = d.firstCode; c < d.endCode; ++c) {
        // Advanced before the test, so that classes that are skipped still count towards the bar.
        progress.advance(kBarPolygon);
        if (!d.colorPresent[c] || c == kBcStl) continue;
        if (threeD) {
            buildSurface(d.surfaces[c], d.fractionLevel);
        } else {
            traceOutline(d.outlines[c], d.fractionLevel);
        }
    }

    // 8. Sum of the fractions, in the solver's plane order.
    std::fill(d.fractionSum.begin(), d.fractionSum.end(), 0.0);
    for (int k = 0; k < d.nz; ++k)
        for (int j = 0; j < d.ny; ++j)
            for (int i = 0; i < d.nx; ++i) {
                double& sum = d.fractionSum[d.index(i, j, k)];
                // The fractions are in bitmap plane order and the sum is in the solver's, which
                // runs the other way in z: with nz = 5 solver plane 0 takes its values from plane
                // 4.
                const std::size_t src = d.index(i, j, d.nz - 1 - k);
                for (int c = d.firstCode; c < d.endCode; ++c) {
                    // Smoothing lets neighbouring classes overlap at their borders, so several of
                    // them can add to one cell.
                    if (d.colorPresent[c] && !d.fractions[c].empty()) sum += d.fractions[c][src];
                }
            }

    // 9. The STL model.
    if (threeD) {
        // The result is kept in cs.stlLoaded, which classifyCells3D reads later to decide whether
        // to voxelize. The presence flag is set here because step 3 goes by the painted cells
        // alone.
        cs.stlLoaded = readStl(d.surfaces[kBcStl], "./input/", cs.normVecDirSTL, &d.stlProblem);
        if (cs.stlLoaded) {
            d.colorPresent[kBcStl] = 1;
            placeStl(cs, d.surfaces[kBcStl]);
        }
    }

    // 10.
    progress.advance(kBarPolygon);
}

float interpolateFraction(const CaseParameters& cs, double x, double y, double z,
                          const std::vector<float>& f) {
    const int nx = cs.nx, ny = cs.ny, nz = cs.nz;
    auto cellIndex = [](double t) -> long long {
        // Converting a NaN or a value too large for the integer type is undefined, so such
        // coordinates become −1 and are turned away by the range test below.
        if (!(t > -1e18 && t < 1e18)) return -1;
        return static_cast<long long>(t);
    };
    long long i = cellIndex((x - cs.xCoord[0]) / cs.dx);
    long long j = cellIndex((y - cs.yCoord[0]) / cs.dy);
    long long k = nz == 1 ? 0 : cellIndex((z - cs.zCoord[0]) / cs.dz);
    // Points off the grid count as having no wall.
    if (i < 0 || i > nx - 1 || j < 0 || j > ny - 1 || k < 0 || k > nz - 1) return 0.0f;
    // The last grid point has no cell behind it, so it is read from the one before with weight 1:
    // with nx = 10, i = 9 becomes 8, tx is 1, and point 9 gives the value. This keeps the i + 1
    // reads in range.
    if (i == nx - 1) i = nx - 2;
    if (j == ny - 1) j = ny - 2;
    if (nz > 1 && k == nz - 1) k = nz - 2;
    const double tx = (x - cs.xCoord[i]) / (cs.xCoord[i + 1] - cs.xCoord[i]);
    const double ty = (y - cs.yCoord[j]) / (cs.yCoord[j + 1] - cs.yCoord[j]);
    const double tz = nz == 1 ? 0.0 : (z - cs.zCoord[k]) / (cs.zCoord[k + 1] - cs.zCoord[k]);
    const std::size_t sy = static_cast<std::size_t>(nx);
    const std::size_t sz = static_cast<std::size_t>(nx) * ny;
    const std::size_t n = static_cast<std::size_t>(i) + sy * j + sz * k;
    // On a plane grid the offset is 0 and tz is 0, so both layers are the same plane and the
    // result is bilinear.
    const std::size_t dz = nz == 1 ? 0 : sz;
    // The first digit is the step in y, the second the step in z. The values are blended along x,
    // then y, then z.
    const double c00 = f[n] * (1 - tx) + f[n + 1] * tx;
    const double c10 = f[n + sy] * (1 - tx) + f[n + sy + 1] * tx;
    const double c01 = f[n + dz] * (1 - tx) + f[n + dz + 1] * tx;
    const double c11 = f[n + dz + sy] * (1 - tx) + f[n + dz + sy + 1] * tx;
    const double c0 = c00 * (1 - ty) + c10 * ty;
    const double c1 = c01 * (1 - ty) + c11 * ty;
    return static_cast<float>(c0 * (1 - tz) + c1 * tz);
}

// Finds for each cell of one class above the fraction level the point in the fluid mirrored across
// the wall, by probing along the outward normal. Writes the class into d.cells and the point into
// the imagePoint arrays; cells at or below the level are left alone.
void computeImagePoints(BoundaryData& d, const CaseParameters& cs, int code) {
    std::vector<float>& f = d.fractions[code];
    if (f.empty()) return;
    const int nx = d.nx, ny = d.ny, nz = d.nz;
    const float level = d.fractionLevel;
    // Brings the fraction into the solver's plane order, so that its index matches d.cells and its
    // planes match the z coordinates. It is turned back at the end.
    mirrorZ(f, nx, ny, nz);

    const float dxf = static_cast<float>(cs.dx), dyf = static_cast<float>(cs.dy),
                dzf = static_cast<float>(cs.dz);
    // The probe reach is 1.1 cell diagonals: for a spacing of 1 in each direction 1.1 · 1.732 =
    // 1.905.
    const float g = 1.1f * std::sqrt(dxf * dxf + dyf * dyf + dzf * dzf);
    const float x0 = d.gridX[0], x1 = d.gridX[nx - 1];
    const float y0 = d.gridY[0], y1 = d.gridY[ny - 1];
    const float z0 = d.gridZ[0], z1 = d.gridZ[nz - 1];
    const float deepX = static_cast<float>(2 * cs.lx), deepY = static_cast<float>(2 * cs.ly),
                deepZ = static_cast<float>(2 * cs.lz);
    const std::size_t sy = static_cast<std::size_t>(nx), sz = static_cast<std::size_t>(nx) * ny;

    // Derivative along one axis: central inside, one-sided at the ends, 0 on a single cell.
    auto derivative = [&](std::size_t n, int m, int count, std::size_t stride, double h) {
        // A single cell has no neighbour to compare with. At the two ends a central difference
        // would read outside the grid, so the step is one cell instead of two.
        if (count < 2) return 0.0;
        if (m == 0) return (static_cast<double>(f[n + stride]) - f[n]) / h;
        if (m == count - 1) return (static_cast<double>(f[n]) - f[n - stride]) / h;
        return (static_cast<double>(f[n + stride]) - f[n - stride]) / (2 * h);
    };

    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const std::size_t n = d.index(i, j, k);
                if (!(f[n] > level)) continue;
                // Outward normal from the fraction gradient.
                const double gx = derivative(n, i, nx, 1, cs.dx);
                const double gy = derivative(n, j, ny, sy, cs.dy);
                const double gz = derivative(n, k, nz, sz, cs.dz);
                const double norm = std::sqrt(gx * gx + gy * gy + gz * gz);
                float ux = 0, uy = 0, uz = 0;
                // A uniform fraction has no direction. The normal then stays 0, so that each probe
                // falls on the cell centre, and the cell is taken as deep by the first one.
                if (norm != 0) {
                    ux = static_cast<float>(-gx / norm);
                    uy = static_cast<float>(-gy / norm);
                    uz = static_cast<float>(-gz / norm);
                }
                const float cx = d.gridX[i], cy = d.gridY[j], cz = d.gridZ[k];
                float ddx = 0, ddy = 0, ddz = 0;
                // The probes run from the far end inwards: m = 0 lies at distance g, m = 10 on the
                // cell centre.
                for (int m = 0; m <= 10; ++m) {
                    const float t = static_cast<float>(10 - m);
                    const float px = std::clamp(cx + ux * g * t / 10.0f, x0, x1);
                    const float py = std::clamp(cy + uy * g * t / 10.0f, y0, y1);
                    const float pz = std::clamp(cz + uz * g * t / 10.0f, z0, z1);
                    const float v = interpolateFraction(cs, px, py, pz, f);
                    if (m == 0 && v > level) {
                        // The far probe is still inside: a deep cell without an image point.
                        if (isInflowCode(code)) {
                            // The image point arrays are not written for inflow bodies; the other
                            // classes store a marker point of twice lx, ly and lz instead.
                            d.cells[n] = kBcInflowInterior;
                        } else {
                            d.cells[n] = kBcSolidInterior;
                            d.imagePointX[n] = deepX;
                            d.imagePointY[n] = deepY;
                            d.imagePointZ[n] = deepZ;
                        }
                        break;
                    }
                    if (!(v > level)) {
                        // Remembers the latest probe that lies outside, so that when the next one
                        // falls inside, this offset is the closest one found beyond the surface.
                        ddx = px - cx;
                        ddy = py - cy;
                        ddz = pz - cz;
                        // Even the centre reads as outside; the cell then keeps the class it had.
                        if (m >= 10) break;
                        continue;
                    }
                    // First probe back inside: mirror the cell centre across the surface.
                    d.imagePointX[n] = std::clamp(cx + 2 * ddx, x0, x1);
                    d.imagePointY[n] = std::clamp(cy + 2 * ddy, y0, y1);
                    d.imagePointZ[n] = std::clamp(cz + 2 * ddz, z0, z1);
                    d.cells[n] = code;
                    break;
                }
            }
        }
    }
    mirrorZ(f, nx, ny, nz);
}

void classifyCells2D(BoundaryData& d, const CaseParameters& cs, BuildProgress& progress) {
    // The list indices left by buildBoundary are cleared, since from here on the array holds class
    // codes.
    std::fill(d.cells.begin(), d.cells.end(), 0);
    progress.setTotal(kBarStl, 9);
    for (int c = d.firstCode; c < d.endCode; ++c) {
        progress.advance(kBarStl);
        if (c == kBcStl || !d.colorPresent[c] || d.fractions[c].empty()) continue;
        const std::vector<float>& f = d.fractions[c];
        for (std::size_t p = 0; p < f.size(); ++p) {
            // Codes are visited in ascending order, so where two classes both exceed the level the
            // higher code wins. With a single plane, bitmap order and solver order are the same
            // and no mirroring is needed.
            if (f[p] > d.fractionLevel) d.cells[p] = c;
        }
    }
    buildCellLists(d, cs);
    // The fractions go last. After this interpolateFraction has no field to read for these
    // classes, so a new classification needs buildBoundary again.
    releaseFractions(d);
}

void classifyCells3D(BoundaryData& d, const CaseParameters& cs, int scanningPixelWidthIBM,
                     BuildProgress& progress) {
    std::fill(d.cells.begin(), d.cells.end(), 0);
    std::fill(d.solidMask.begin(), d.solidMask.end(), 0);
    progress.setTotal(kBarStl, 9);
    // The model is entered first, so a painted colour that covers the same cell overwrites it
    // below.
    if (cs.stlLoaded) {
        // voxelizeStl fills stlNearestTriangle (none), keeps its distance scratch to itself and
        // releases both.
        voxelizeStl(d, cs, scanningPixelWidthIBM, progress);
        std::vector<int>().swap(d.stlNearestTriangle);
        // The filling code is transient and must be gone before the cell lists are built; the
        // inside of the model becomes ordinary solid interior.
        for (int& c : d.cells) {
            if (c == kBcStlFilling) c = kBcSolidInterior;
        }
    }
    for (int c = d.firstCode; c < d.endCode; ++c) {
        progress.advance(kBarBitmap);
        // Classes run in ascending order here too, so the later one decides the class and image
        // point of a shared cell.
        if (c != kBcStl && d.colorPresent[c]) computeImagePoints(d, cs, c);
    }
    buildCellLists(d, cs);
    releaseFractions(d);
}

void classifyCells(BoundaryData& d, const CaseParameters& cs, int scanningPixelWidthIBM,
                   BuildProgress& progress) {
    if (cs.nz == 1) {
        classifyCells2D(d, cs, progress);
    } else {
        classifyCells3D(d, cs, scanningPixelWidthIBM, progress);
    }
}

std::unique_ptr<BoundaryData> buildProjectBoundary(CaseParameters& cs, BoundaryImages& images,
                                                   BuildProgress& progress) {
    // The review fills the colour list and class maps that buildBoundary reads, so it has to come
    // first. Only the first stage is done here; the caller still has to run classifyCells to get
    // class codes.
    std::unique_ptr<BoundaryData> data = createBoundaryData(cs);
    reviewAllBitmaps(cs, images, data->colorPresent);
    buildBoundary(cs, images, *data, progress);
    writeBmpTxt(images.colors);
    return data;
}

}  // namespace rv

namespace rv {

namespace {

// Entries [begin, end) of a whole-grid array, the rest released.
template <class T>
void keepEntries(std::vector<T>& a, std::size_t begin, std::size_t end) {
    // An array that holds nothing stays that way, so optional data needs no test by the caller.
    if (a.empty()) return;
    // The end is cut to the size first and the start to that end, so the range can become empty
    // but never reversed.
    const std::size_t e = std::min(end, a.size()), b = std::min(begin, e);
    // A new vector of just the kept size takes the place of the old one, whose memory is freed at
    // the end of the statement; erase() would keep the capacity.
    std::vector<T>(a.begin() + static_cast<std::ptrdiff_t>(b),
                   a.begin() + static_cast<std::ptrdiff_t>(e))
        .swap(a);
}

// The entries of a list whose cell `keep` accepts, in list order; the memory of the others
// returned.
template <class V>
void keepWhere(V& column, const std::vector<char>& keep) {
    V kept;
    // Counting first lets the column be allocated once at its final size.
    kept.reserve(std::count(keep.begin(), keep.end(), char(1)));
    for (std::size_t e = 0; e < keep.size(); ++e)
        if (keep[e]) kept.push_back(column[e]);
    column.swap(kept);
}

template <class Column, class Test>
std::vector<char> entriesKept(const Column& i, const Column& j, const Column& k, Test inside) {
    // One flag per list entry, worked out before any column is cut, so that the same entries leave
    // each column and the rows stay matched.
    std::vector<char> keep(i.size());
    for (std::size_t e = 0; e < i.size(); ++e) keep[e] = inside(i[e], j[e], k[e]) ? 1 : 0;
    return keep;
}

}  // namespace

// Reduces the data to the cells with linear index from begin up to, but not including, end. The
// arrays must still cover the whole grid, because both values are used as positions in them. With
// classesToo false just the image points are cut and the classes and lists stay whole.
void keepCellRange(BoundaryData& data, std::size_t begin, std::size_t end, bool classesToo) {
    const std::size_t cells = data.cellCount();
    end = std::min(end, cells);
    begin = std::min(begin, end);
    keepEntries(data.imagePointX, begin, end);
    keepEntries(data.imagePointY, begin, end);
    keepEntries(data.imagePointZ, begin, end);
    // The start is needed to find a cell afterwards: with the range 400 to 700, cell 450 is at
    // position 50 of the cut arrays.
    data.imageBegin = begin;
    data.imageEnd = end;
    if (!classesToo) return;
    keepEntries(data.cells, begin, end);
    keepEntries(data.solidMask, begin, end);
    keepEntries(data.fractionSum, begin, end);
    data.classBegin = begin;
    data.classEnd = end;
    // List entries name their cell by i, j, k of the whole grid, so they are tested by that cell's
    // linear index. The kept entries are not renumbered.
    auto inside = [&](int i, int j, int k) {
        const std::size_t n = data.index(i, j, k);
        return n >= begin && n < end;
    };
    auto cut = [&](auto& l) {
        // The flags are taken from the coordinates before these are cut themselves.
        const std::vector<char> keep = entriesKept(l.i, l.j, l.k, inside);
        keepWhere(l.i, keep);
        keepWhere(l.j, keep);
        keepWhere(l.k, keep);
        // Lists that have a code column must lose the same rows there; for the others this part is
        // dropped at compile time.
        if constexpr (requires { l.code; }) keepWhere(l.code, keep);
    };
    cut(data.wallList);
    cut(data.faceWallList);
    cut(data.openList);
    cut(data.inflowList);
    cut(data.averagingList);
    cut(data.speciesList);
    cut(data.temperatureList);
    cut(data.ageWallList);
    cut(data.ageInletList);
    CopyCellList& copy = data.copyList;
    // A copy entry belongs to the range that holds its target. The source is not tested, so it may
    // name a cell outside the range.
    const std::vector<char> keep = entriesKept(copy.targetI, copy.targetJ, copy.targetK, inside);
    for (std::vector<int>* column : {&copy.targetI, &copy.targetJ, &copy.targetK, &copy.sourceI,
                                     &copy.sourceJ, &copy.sourceK})
        keepWhere(*column, keep);
    // The surfaces and outlines serve the figures and the force and heat readouts of rank 0.
    for (TriangleSet& s : data.surfaces) std::vector<SurfaceTriangle>().swap(s.triangles);
    for (Outline& o : data.outlines) {
        std::vector<float>().swap(o.pointX);
        std::vector<float>().swap(o.pointY);
    }
}

}  // namespace rv
