// Small cases for the view tests: a solver test case with the view geometry of the case set-up
// (font size 16), field views over test-owned fields, and an AppContext holding the case.
#pragma once

#include <array>
#include <memory>

#include "app/app_context.h"
#include "output/field_views.h"
#include "solver/field3d.h"
#include "solver/solver_test_case.h"

namespace rv::testing {

// The view layout the case set-up derives for font size f.
inline void setViewGeometry(CaseParameters& cs, int f = 16) {
    cs.cellPixels = cs.domx / cs.nx;
    cs.pixelsPerMetre = cs.cellPixels / cs.dx;
    cs.domainWidthPx = static_cast<int>(cs.pixelsPerMetre * cs.lx);
    cs.domainHeightPx = static_cast<int>(cs.pixelsPerMetre * cs.ly);
    cs.domainDepthPx = static_cast<int>(cs.pixelsPerMetre * cs.lz);
    cs.leftMargin = cs.rightMargin = cs.topMargin = f / 2;
    cs.upperBand = f + (f / 3) / 4;
    cs.lowerBand = 3 * f + (f / 3) / 2;
    if (!cs.is3D()) cs.topMargin *= 3;
    cs.windowWidth = cs.leftMargin + cs.rightMargin + cs.domainWidthPx;
    cs.windowHeight = cs.topMargin + cs.upperBand + cs.lowerBand + cs.domainHeightPx;
    cs.xScreen.assign(cs.nx, 0.0f);
    cs.yScreen.assign(cs.ny, 0.0f);
    cs.zScreen.assign(cs.nz, 0.0f);
    for (int i = 0; i < cs.nx; ++i)
        cs.xScreen[i] = float(cs.xCoord[i] * cs.pixelsPerMetre) + cs.leftMargin + 0.5f;
    for (int j = 0; j < cs.ny; ++j)
        cs.yScreen[j] = float(cs.pixelsPerMetre * cs.ly - cs.yCoord[j] * cs.pixelsPerMetre) +
                        cs.topMargin + 0.5f;
    cs.ndivY = std::max(1, int(float(cs.ndiv) * cs.dx / cs.dy + 0.5));
    cs.ndivZ = std::max(1, int(float(cs.ndiv) * cs.dx / cs.dz + 0.5));
}

// Twelve fields of the case's grid owned by the test, with their views.
struct TestFields {
    std::array<std::unique_ptr<Field3D>, kNumFieldViews> owned;
    FieldViews views;

    explicit TestFields(const CaseParameters& cs, bool thermo = false) {
        for (int k = 0; k < kNumFieldViews; ++k) {
            if (!thermo && (k == kViewRho || k == kViewT)) continue;
            owned[k] = std::make_unique<Field3D>(cs.nx, cs.ny, cs.nz);
            views.view[k] = owned[k].get();
        }
    }
    Field3D& operator[](int k) { return *owned[k]; }

    // f(x, y, z) at every node of view k.
    template <class F>
    void set(const CaseParameters& cs, int k, F f) {
        Field3D& field = *owned[k];
        for (int kk = 0; kk < cs.nz; ++kk)
            for (int j = 0; j < cs.ny; ++j)
                for (int i = 0; i < cs.nx; ++i)
                    field(i, j, kk) = f(cs.xCoord[i], cs.yCoord[j], cs.zCoord[kk]);
    }
};

}  // namespace rv::testing
