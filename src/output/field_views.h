// The run's non-owning views of the solver's fields, taken once after construction: index k as
// in the solver's field table for k = 0 … 11 (density, u, v, w, p, temperature, mass fraction,
// age, then the first four scratch arrays). View 8 is also the output buffer of the boundary
// fraction sum. Depends on the solver interface.
#pragma once

#include <array>

#include "case/case_parameters.h"
#include "solver/field3d.h"

namespace rv {

class solverCommon;

inline constexpr int kNumFieldViews = 12;
inline constexpr int kViewRho = 0;
inline constexpr int kViewU = 1;
inline constexpr int kViewV = 2;
inline constexpr int kViewW = 3;
inline constexpr int kViewP = 4;
inline constexpr int kViewT = 5;
inline constexpr int kViewY = 6;
inline constexpr int kViewAge = 7;
inline constexpr int kViewDisplay = 8;  // display field, and the fraction sum before output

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
