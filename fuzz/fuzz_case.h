// Small cases and owned fields for the fuzz targets of the results readers.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "case/case_setup.h"
#include "case/param_file.h"
#include "output/field_views.h"
#include "solver/field3d.h"

namespace rv::fuzz {

inline CaseParameters deriveSmallCase(const std::string& text) {
    CaseParameters cs;
    VizSettings viz;
    CaseSetupOptions options;
    options.maxThreads = 1;
    deriveCase(parseParamText(text, false), cs, viz, options);
    return cs;
}

// Fields of the case's mode standing in for a solver's.
struct OwnedFields {
    explicit OwnedFields(const CaseParameters& cs) {
        for (int k = 0; k < kNumFieldViews; ++k) {
            if ((k == kViewRho || k == kViewT) && cs.cmode != 1) continue;
            if (k == kViewAge && !cs.ageFlag) continue;
            owned[k] = std::make_unique<Field3D>(cs.nx, cs.ny, cs.nz);
            views.view[k] = owned[k].get();
        }
    }
    void fill(double v) {
        for (auto& f : owned)
            if (f) f->fill(v);
    }
    std::array<std::unique_ptr<Field3D>, kNumFieldViews> owned;
    FieldViews views;
};

}  // namespace rv::fuzz
