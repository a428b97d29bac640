// Boundary routines on the fields. With s(f, n) the trilinear value of f at the image point of
// node n and b a prescribed value, the immersed boundary sets
//
//   reflect(b, s) = 0.5·(2b − s) + 0.5·b
//
// so that the mean of the node and its image point is b on the surface between them. The
// conventional treatment sets b directly, or for b = 0 copies the last fluid neighbour in the
// order +x, −x, +y, −y, +z, −z (a zero-gradient condition). Lists are walked in list order.
#include "solver/boundary_conditions.h"

#include <cstddef>
#include <span>

namespace rv {

namespace {

inline double reflect(double b, double s) {
    return 0.5 * (2.0 * b - s) + 0.5 * b;
}

// Trilinear value of f at the image point of node (i, j, k).
inline double imageValue(const CaseParameters& cs, const BoundaryData& bd, const Field3D& f, int i,
                         int j, int k) {
    const std::size_t n = bd.index(i, j, k);
    return sampleTrilinear(cs, bd.imageX(n), bd.imageY(n), bd.imageZ(n), f);
}

// f[target] := f[source] for every entry of the copy list.
void copyFaces(const BoundaryData& bd, Field3D& f, const BoundaryPart& part) {
    const CopyCellList& l = bd.copyList;
    for (std::size_t e = 0; e < l.size(); ++e)
        if (part.applies(l.targetJ[e], l.targetK[e]))
            f(l.targetI[e], l.targetJ[e], l.targetK[e]) =
                f(l.sourceI[e], l.sourceJ[e], l.sourceK[e]);
}

// f at (i, j, k) := f at its last fluid neighbour in the order +x, −x, +y, −y, +z, −z, each
// index clamped to the grid; unchanged without a fluid neighbour.
void copyFromFluidNeighbour(const BoundaryData& bd, Field3D& f, int i, int j, int k) {
    const int nx = bd.nx, ny = bd.ny, nz = bd.nz;
    const int ip = i + 1 < nx ? i + 1 : nx - 1, im = i - 1 > 0 ? i - 1 : 0;
    const int jp = j + 1 < ny ? j + 1 : ny - 1, jm = j - 1 > 0 ? j - 1 : 0;
    const int kp = k + 1 < nz ? k + 1 : nz - 1, km = k - 1 > 0 ? k - 1 : 0;
    const int neighbours[6][3] = {{ip, j, k}, {im, j, k}, {i, jp, k},
                                  {i, jm, k}, {i, j, kp}, {i, j, km}};
    double& target = f(i, j, k);
    for (const auto& q : neighbours)
        if (bd.cellClass(bd.index(q[0], q[1], q[2])) == 0) target = f(q[0], q[1], q[2]);
}

}  // namespace

void applyVelocityBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& u, Field3D& v,
                           Field3D& w, const BoundaryPart& part) {
    copyFaces(bd, u, part);
    copyFaces(bd, v, part);
    copyFaces(bd, w, part);
    const CellList& walls = bd.wallList;
    const CodedCellList& inflow = bd.inflowList;
    if (cs.ibm != 1) {
        for (std::size_t e = 0; e < walls.size(); ++e) {
            const int i = walls.i[e], j = walls.j[e], k = walls.k[e];
            if (!part.applies(j, k)) continue;
            u(i, j, k) = 0.0;
            v(i, j, k) = 0.0;
            w(i, j, k) = 0.0;
        }
        for (std::size_t e = 0; e < inflow.size(); ++e) {
            const int i = inflow.i[e], j = inflow.j[e], k = inflow.k[e], c = inflow.code[e];
            if (!part.applies(j, k)) continue;
            const double wu = cs.bcUSet[c], wv = cs.bcVSet[c], ww = cs.bcWSet[c];
            double& un = u(i, j, k);
            double& vn = v(i, j, k);
            double& wn = w(i, j, k);
            un = wu * cs.bcU[c] + (1.0 - wu) * un;
            vn = wv * cs.bcV[c] + (1.0 - wv) * vn;
            wn = ww * cs.bcW[c] + (1.0 - ww) * wn;
        }
        return;
    }
    for (std::size_t e = 0; e < walls.size(); ++e) {
        const int i = walls.i[e], j = walls.j[e], k = walls.k[e];
        if (!part.applies(j, k)) continue;
        u(i, j, k) = reflect(0.0, imageValue(cs, bd, u, i, j, k));
        v(i, j, k) = reflect(0.0, imageValue(cs, bd, v, i, j, k));
        w(i, j, k) = reflect(0.0, imageValue(cs, bd, w, i, j, k));
    }
    const CellList& faceWalls = bd.faceWallList;
    for (std::size_t e = 0; e < faceWalls.size(); ++e) {
        const int i = faceWalls.i[e], j = faceWalls.j[e], k = faceWalls.k[e];
        if (!part.applies(j, k)) continue;
        u(i, j, k) = 0.0;
        v(i, j, k) = 0.0;
        w(i, j, k) = 0.0;
    }
    for (std::size_t e = 0; e < inflow.size(); ++e) {
        const int i = inflow.i[e], j = inflow.j[e], k = inflow.k[e], c = inflow.code[e];
        if (!part.applies(j, k)) continue;
        const double wu = cs.bcUSet[c], wv = cs.bcVSet[c], ww = cs.bcWSet[c];
        const double su = imageValue(cs, bd, u, i, j, k);
        u(i, j, k) = wu * reflect(cs.bcU[c], su) + (1.0 - wu) * u(i, j, k);
        const double sv = imageValue(cs, bd, v, i, j, k);
        v(i, j, k) = wv * reflect(cs.bcV[c], sv) + (1.0 - wv) * v(i, j, k);
        const double sw = imageValue(cs, bd, w, i, j, k);
        w(i, j, k) = ww * reflect(cs.bcW[c], sw) + (1.0 - ww) * w(i, j, k);
    }
}

void applyScalarBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& f,
                         const ColourTable& values, const CodedCellList& list,
                         const BoundaryPart& part) {
    copyFaces(bd, f, part);
    if (cs.ibm == 1) {
        for (std::size_t e = 0; e < list.size(); ++e) {
            const int i = list.i[e], j = list.j[e], k = list.k[e];
            if (!part.applies(j, k)) continue;
            const double b = values[list.code[e]];
            const double t = imageValue(cs, bd, f, i, j, k);
            f(i, j, k) = b != 0.0 ? reflect(b, t) : t;
        }
        return;
    }
    for (std::size_t e = 0; e < list.size(); ++e) {
        const int i = list.i[e], j = list.j[e], k = list.k[e];
        if (!part.applies(j, k)) continue;
        const double b = values[list.code[e]];
        if (b != 0.0)
            f(i, j, k) = b;
        else
            copyFromFluidNeighbour(bd, f, i, j, k);
    }
}

void applyPressureBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& p,
                           const BoundaryPart& part) {
    copyFaces(bd, p, part);
    if (cs.openPresFlag == 1) {
        const CellList& open = bd.openList;
        for (std::size_t e = 0; e < open.size(); ++e)
            if (part.applies(open.j[e], open.k[e])) p(open.i[e], open.j[e], open.k[e]) = 0.0;
    }
    const CellList& walls = bd.wallList;
    for (std::size_t e = 0; e < walls.size(); ++e) {
        const int i = walls.i[e], j = walls.j[e], k = walls.k[e];
        if (!part.applies(j, k)) continue;
        if (cs.ibm == 1)
            p(i, j, k) = imageValue(cs, bd, p, i, j, k);
        else
            copyFromFluidNeighbour(bd, p, i, j, k);
    }
}

void averageOutletValue(const BoundaryData& bd, const Field3D& f, ColourTable& values,
                        const std::array<bool, kNumBcClasses>& averagedBits,
                        const BoundaryPart& part) {
    const CodedCellList& l = bd.averagingList;
    double mean = 0.0;
    // The sum and the count of this rank's Magenta nodes, then of all ranks (added in rank
    // order); on one rank the list order's sum over the whole list.
    double totals[2] = {0.0, 0.0};
    for (std::size_t e = 0; e < l.size(); ++e) {
        if (!part.owns(l.j[e], l.k[e])) continue;
        totals[0] += f(l.i[e], l.j[e], l.k[e]);
        totals[1] += 1.0;
    }
    if (part.ranks) part.ranks->allreduceSum(std::span<double>(totals, 2));
    if (totals[1] > 0) mean = totals[0] / totals[1];
    // Every inflow colour given as '*' takes the mean, Cyan and Magenta too: left out, they
    // would impose the marker value itself as a temperature or mass fraction.
    for (int c = 2; c <= 7; ++c)
        if (averagedBits[c]) values[c] = mean;
}

void applyAgeBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& age,
                      const BoundaryPart& part) {
    applyScalarBoundary(cs, bd, age, kAgeTable, bd.ageWallList, part);
}

void applyAgeInlet(const BoundaryData& bd, Field3D& age, const BoundaryPart& part) {
    const CodedCellList& l = bd.ageInletList;
    for (std::size_t e = 0; e < l.size(); ++e)
        if (part.applies(l.j[e], l.k[e])) age(l.i[e], l.j[e], l.k[e]) = kAgeTable[l.code[e]];
}

void applyFlowBoundaries(CaseParameters& cs, const BoundaryData& bd, Field3D& u, Field3D& v,
                         Field3D& w, Field3D& y, Field3D* T, Field3D& p, bool withSpecies,
                         const BoundaryPart& part) {
    applyVelocityBoundary(cs, bd, u, v, w, part);
    if (T) {
        averageOutletValue(bd, *T, cs.bcTemp, cs.bcTempFeedback, part);
        applyScalarBoundary(cs, bd, *T, cs.bcTemp, bd.temperatureList, part);
    }
    if (withSpecies) {
        averageOutletValue(bd, y, cs.bcMassFr, cs.bcMassFrFeedback, part);
        applyScalarBoundary(cs, bd, y, cs.bcMassFr, bd.speciesList, part);
    }
    applyPressureBoundary(cs, bd, p, part);
}

}  // namespace rv
