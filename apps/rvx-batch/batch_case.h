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

// Said by `check` below the thread blocks: whether a run repeats bit for bit.
inline constexpr const char* kThreadsNotReproducibleNote =
    "  not bit-reproducible: with two or more threads the pressure sweep reads the\n"
    "  neighbouring blocks' borders while they are being updated, so runs differ in\n"
    "  the last digits; one thread (parallel 0 or nprocs 1) repeats runs bit for bit";
inline constexpr const char* kOneThreadReproducibleNote =
    "  bit-reproducible: one thread repeats runs bit for bit";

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
    // input/bmp.txt or input/viz.txt that could not be written (SettingsFiles::Write).
    std::vector<WriteFailure> settingsFailures;
};

// Where the run writes the view settings, as the desktop program does.
inline constexpr const char* kVizTxtPath = "./input/viz.txt";

// Loads the case of the working directory up to a classified boundary and a solver in its
// initial state, with the logs prepared. With SettingsFiles::Write it writes bmp.txt and viz.txt
// as the domain preview does (a run), noting those it cannot write in settingsFailures; it never
// writes param.txt. Returns false with the message
// when the case cannot run.
enum class SettingsFiles { Write, Keep };
bool loadCase(BatchCase& bc, std::string& message, SettingsFiles settings);

// The summary of `rvx-batch check`.
void printCaseSummary(const BatchCase& bc, std::ostream& out);

}  // namespace rv::batch
