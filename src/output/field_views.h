// The run's non-owning views of the solver's fields, taken once after construction: index k as
// in the solver's field table for k = 0 … 11 (density, u, v, w, p, temperature, mass fraction,
// age, then the first four scratch arrays). View 8 is also the output buffer of the boundary
// fraction sum. Depends on the solver interface.
#pragma once

#include <array>

#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/solver.h"

namespace rv {

inline constexpr int kNumFieldViews = 12;
// The view indices are the solver's field-table indices.
inline constexpr int kViewRho = kFieldRho;
inline constexpr int kViewU = kFieldU;
inline constexpr int kViewV = kFieldV;
inline constexpr int kViewW = kFieldW;
inline constexpr int kViewP = kFieldP;
inline constexpr int kViewT = kFieldT;
inline constexpr int kViewY = kFieldY;
inline constexpr int kViewAge = kFieldAge;
inline constexpr int kViewDisplay = kFieldWork0;  // display field, and the fraction sum before output

struct FieldViews {
    std::array<Field3D*, kNumFieldViews> view{};

    Field3D* operator[](int k) const { return k >= 0 && k < kNumFieldViews ? view[k] : nullptr; }
    // True when view k exists and holds values.
    bool has(int k) const { return (*this)[k] != nullptr && !(*this)[k]->empty(); }
};

// Views of the fields the case uses: density and temperature only in the thermo-fluid mode,
// age only with ageFlag; the others always.
FieldViews takeFieldViews(solverCommon& solver, const CaseParameters& cs);

}  // namespace rv
