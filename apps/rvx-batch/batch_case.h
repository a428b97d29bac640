// The batch runner's case pipeline: from the project folder's param.txt, viz.txt, bitmaps and
// bc.stl to a classified boundary and a constructed solver, as the desktop program gets there
// with every bitmap accepted unchanged and the domain preview left at once. Also the summary of
// `rvx-batch check`. Depends on the case, boundary, solver, output and run-loop libraries.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/run_driver.h"
#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "case/param_table.h"
#include "output/field_views.h"
#include "solver/solver.h"

namespace rv::batch {

inline constexpr const char* kMissingInputMessage =
    "Input files do not exist. Please check the path or create a new project.";

// Said by `check` and `run` when the project has no boundary bitmap.
inline constexpr const char* kNoBitmapsNote =
    "no boundary bitmap found (input/bcXY0.bmp, and bcYZ0.bmp, bcZX0.bmp in 3D): the whole "
    "domain is fluid with open edges; paint the walls and inflows in input/bcXY0.bmp";

struct BatchCase {
    std::vector<ParameterEntry> rows;
    AppContext ctx;
    BoundaryImages images;
    int bitmapsRead = 0;
    // Warnings about the case: unknown names and values that are not numbers in param.txt,
    // then those of the case setup.
    std::vector<std::string> warnings;
    std::unique_ptr<BoundaryData> boundary;
    std::unique_ptr<solverCommon> solver;
    FieldViews fields;
};

// Loads the case of the working directory up to a classified boundary and a solver in its
// initial state, with the logs prepared. With SettingsFiles::Write it writes bmp.txt and viz.txt
// as the domain preview does (a run); it never writes param.txt. Returns false with the message
// when the case cannot run.
enum class SettingsFiles { Write, Keep };
bool loadCase(BatchCase& bc, std::string& message, SettingsFiles settings);

// The summary of `rvx-batch check`.
void printCaseSummary(const BatchCase& bc, std::ostream& out);

}  // namespace rv::batch
