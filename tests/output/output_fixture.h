// Shared by the results-output tests: a fresh working folder per test, and small cases derived
// from parameter text the way a project's param.txt is.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "case/viz_settings.h"
#include "output/field_views.h"
#include "base/files.h"
#include "solver/field3d.h"

namespace rv::test {

// Makes a fresh folder the working directory for the test and removes it afterwards.
class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("rv_out_") + info->test_suite_name() + "_" + info->name() +
                           "_" + std::to_string(::getpid());
        for (char& c : name)
            if (c == '/') c = '_';
        previous_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "input");
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path previous_, dir_;
};

// A case from parameter lines ("nx 10" …), derived as case setup does.
inline CaseParameters deriveTestCase(const std::string& text, VizSettings* vizOut = nullptr) {
    std::vector<ParameterEntry> rows = parseParamText(text, false);
    CaseParameters cs;
    VizSettings viz;
    std::string message;
    CaseSetupOptions options;
    options.maxThreads = 1;
    EXPECT_EQ(deriveCase(rows, cs, viz, options, &message), 1) << message;
    if (vizOut) *vizOut = viz;
    return cs;
}

// Owned fields standing in for a solver's, with the views the run takes of them.
struct TestFields {
    explicit TestFields(const CaseParameters& cs) {
        for (int k = 0; k < kNumFieldViews; ++k) {
            const bool thermoOnly = k == kViewRho || k == kViewT;
            if (thermoOnly && cs.cmode != 1) continue;
            if (k == kViewAge && !cs.ageFlag) continue;
            owned[k] = std::make_unique<Field3D>(cs.nx, cs.ny, cs.nz);
            views.view[k] = owned[k].get();
        }
    }
    // Every node of view k := f(i, j, k) for a recognisable pattern per view.
    void fillPattern(int salt) {
        for (int k = 0; k < kNumFieldViews; ++k) {
            Field3D* f = views[k];
            if (!f) continue;
            for (std::size_t n = 0; n < f->size(); ++n) f->data[n] = salt * 1000.0 + k * 100.0 + n;
        }
    }
    Field3D& operator[](int k) { return *owned[k]; }
    std::array<std::unique_ptr<Field3D>, kNumFieldViews> owned;
    FieldViews views;
};

}  // namespace rv::test
