// A project folder (such as one of examples/) loaded up to a solver in its initial state, as
// the batch runner gets there, but on a chosen number of threads and without logs or written
// settings. The folder is copied into a fresh temporary folder first and read from there, so the
// source folder stays untouched. Used by the benchmarks and the field-hash tool.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary/boundary_data.h"
#include "boundary/domain_3d.h"
#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "case/viz_settings.h"
#include "solver/solver.h"

namespace rv::testing {

struct ExampleCase {
    CaseParameters cs;
    VizSettings viz;
    BoundaryImages images;
    std::unique_ptr<BoundaryData> boundary;
    std::unique_ptr<solverCommon> solver;
    std::filesystem::path copy;  // the temporary copy, removed with the case

    ExampleCase() = default;
    ExampleCase(const ExampleCase&) = delete;
    ExampleCase& operator=(const ExampleCase&) = delete;
    ~ExampleCase() {
        std::error_code ec;
        if (!copy.empty()) std::filesystem::remove_all(copy, ec);
    }
};

// Loads the project in `folder` (its input/ subfolder is what is read) with `threads` threads
// (0: the thread count its parameters ask for). Throws std::runtime_error when it cannot.
// Changes the working directory for the duration of the call only.
inline std::unique_ptr<ExampleCase> loadExampleCase(const std::filesystem::path& folder,
                                                    int threads) {
    namespace fs = std::filesystem;
    auto ec = std::make_unique<ExampleCase>();
    std::string pattern = (fs::temp_directory_path() / "rv-example-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    ec->copy = pattern;
    fs::copy(folder / "input", ec->copy / "input", fs::copy_options::recursive);
    const fs::path previous = fs::current_path();
    fs::current_path(ec->copy);
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{previous};

    std::vector<ParameterEntry> rows;
    if (readParamFile(rows, false) < 0) throw std::runtime_error("no input/param.txt");
    CaseParameters& cs = ec->cs;
    if (deriveCase(rows, cs, ec->viz) != 1) throw std::runtime_error("the case cannot run");
    if (threads > 0)
        storeThreadBlocks(cs, splitThreadCount(threads, cs.nz > 1, cs.nx, cs.ny, cs.nz));
    ec->boundary = createBoundaryData(cs);
    reviewAllBitmaps(cs, ec->images, ec->boundary->colorPresent);
    buildBoundary(cs, ec->images, *ec->boundary);
    ec->solver = makeSolver(cs, *ec->boundary);
    classifyCells(*ec->boundary, cs, ec->viz.scanningPixelWidthIBM);
    return ec;
}

}  // namespace rv::testing
