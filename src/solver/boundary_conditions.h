// Boundary conditions on the fields: the values that walls, inflows, open faces, averaged ('*')
// inlets and fluid-age inlets impose after every explicit update and once at construction.
// Conventional walls take fixed or neighbour-copied values; with the immersed boundary (ibm = 1)
// a listed node takes the value reflected through its image point so that the prescribed value
// holds on the surface. Each routine walks the cell lists of BoundaryData in list order (a node
// listed twice keeps the last value) and touches only listed nodes. Every routine here works on
// the whole grid: the step driver calls it from one thread (an OpenMP single section, or one
// routine per thread for different fields), followed by a barrier.
// Depends on BoundaryData (lists, cell classes, image points), CaseParameters (colour tables,
// ibm, openPresFlag), Field3D and sampleTrilinear.
//
// What each kind of listed node gets, after the face copies (every outer-face node := its inward
// neighbour, for every field). "conventional | immersed boundary"; s = value at the image point,
// reflect(b, s) = 1.5·b − 0.5·s, "fluid nbr" = the last fluid neighbour in +x −x +y −y +z −z.
//
//   list              velocity                     scalar with colour value b      pressure
//   wall              0 | reflect(0, s)            b ≠ 0: b | reflect(b, s)        fluid nbr | s
//   face wall         -  | 0                       b = 0: fluid nbr | s            -
//   inflow            set components: U | reflect  (temperature, species and age   -
//                     free components: kept         lists)
//   open              -                            -                               0 (openPresFlag)
//   age inlet         -                            age := 0                        -
//
// Walls have b = 0 for mass fraction and age (zero gradient); a wall temperature given as 0 makes
// the wall adiabatic. A '*' inlet colour takes b = the mean over the Magenta nodes beforehand.
#pragma once

#include <array>
#include <climits>

#include "base/ranks.h"
#include "boundary/boundary_data.h"
#include "case/case_parameters.h"
#include "solver/field3d.h"

namespace rv {

// Per-colour table of a scalar: entry c is the value prescribed for class c (0 … 9).
using ColourTable = std::array<double, kNumBcClasses>;

// The fluid-age table: 0 for every colour, so walls are zero-gradient for age.
inline constexpr ColourTable kAgeTable{};

// The part of the grid a rank sets boundary values in, as planes along `axis` (2: z, 1: y):
// listed nodes of the applied planes (its slab and halo) are set, in list order as always; the
// Magenta mean counts the nodes of the owned planes and adds the sums over the ranks. The
// default is the whole grid on one rank.
struct BoundaryPart {
    int axis = 2;
    int applyBegin = 0, applyEnd = INT_MAX;
    int ownBegin = 0, ownEnd = INT_MAX;
    RankComm* ranks = nullptr;  // null: one rank

    bool applies(int j, int k) const {
        const int q = axis == 2 ? k : j;
        return q >= applyBegin && q < applyEnd;
    }
    bool owns(int j, int k) const {
        const int q = axis == 2 ? k : j;
        return q >= ownBegin && q < ownEnd;
    }
};

// Velocity: copy list, then walls (zero, or reflected through the image point), then inflows
// with their set components (unset components keep their values).
void applyVelocityBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& u, Field3D& v,
                           Field3D& w, const BoundaryPart& part = {});

// Scalar f with its per-colour table (bcTemp, bcMassFr or kAgeTable) on one list (temperature,
// species or age wall list): copy list, then each entry. A prescribed 0 means zero gradient.
void applyScalarBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& f,
                         const ColourTable& values, const CodedCellList& list,
                         const BoundaryPart& part = {});

// Pressure: copy list (zero normal gradient), open faces to 0 when openPresFlag = 1, then walls
// (image-point value, or the last fluid neighbour).
void applyPressureBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& p,
                           const BoundaryPart& part = {});

// Mean of f over the Magenta (averaging list) nodes, 0 when there are none, written into the
// entries 2 … 7 of values whose bit is set. values is the case's bcTemp or bcMassFr.
void averageOutletValue(const BoundaryData& bd, const Field3D& f, ColourTable& values,
                        const std::array<bool, kNumBcClasses>& averagedBits,
                        const BoundaryPart& part = {});

// Fluid entering the domain starts with age 0: age := kAgeTable[c] on the age inlet list.
// Runs after applyAgeBoundary and a barrier.
void applyAgeInlet(const BoundaryData& bd, Field3D& age, const BoundaryPart& part = {});

// The age wall list with the age table (step phase 13, before the barrier and applyAgeInlet).
void applyAgeBoundary(const CaseParameters& cs, const BoundaryData& bd, Field3D& age,
                      const BoundaryPart& part = {});

// The whole end-of-step sequence but the mean-pressure adjustment and the age, also used at
// construction on the initial fields: velocity; with T given (thermo-fluid mode) the averaged
// temperatures and the temperature list; when withSpecies the averaged mass fractions and the
// species list; pressure. Updates the '*' entries of cs.bcTemp and cs.bcMassFr.
// The constant-density solver passes T = nullptr and withSpecies = speciesActive; the
// thermo-fluid solver passes its T and withSpecies = true.
void applyFlowBoundaries(CaseParameters& cs, const BoundaryData& bd, Field3D& u, Field3D& v,
                         Field3D& w, Field3D& y, Field3D* T, Field3D& p, bool withSpecies,
                         const BoundaryPart& part = {});

}  // namespace rv
