/*
 * Turns the input files of the working directory into a BatchCase that can be run, and prints a
 * text report of such a case. loadCase fills the case in the order of its dependencies: parameter
 * rows, derived case parameters, boundary data, bitmaps, then the solver and the views of its
 * fields. Problems that stop the case come back as false with a message; lesser ones collect in
 * bc.warnings or bc.settingsFailures. printCaseSummary dereferences bc.boundary unchecked, so it
 * has to follow a loadCase that returned true.
 */
#include "batch_case.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "boundary/domain_3d.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "case/viz_settings.h"
#include "base/files.h"
#include "base/ranks.h"
#include "output/logs.h"

namespace rv::batch {

namespace {

// The position in the table is the cell class code, 0 to 12, so the order of the names must follow
// the codes. Any other code gives "unknown" instead of an index past the table.
const char* className(int code) {
    static const char* const names[] = {"White (fluid)", "Black (wall)", "Blue", "Red",
                                        "Green", "Yellow", "Cyan", "Magenta",
                                        "STL", "non-preset wall", "solid interior",
                                        "STL filling", "inflow-colour interior"};
    return code >= 0 && code <= 12 ? names[code] : "unknown";
}

// Text beyond 511 characters is cut by snprintf. The arguments pass through C varargs, so strings
// must be given as c_str() and the types must match the format.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

}  // namespace

bool loadCase(BatchCase& bc, std::string& message, SettingsFiles settings) {
    if (readParamFile(bc.rows, false) < 0) {
        message = kMissingInputMessage;
        return false;
    }
    bc.warnings.clear();
    // The file is read again as raw text because these checks work on the text, not on the parsed
    // rows. If this read fails the checks are skipped and loading goes on.
    if (const std::optional<std::string> text = readFile(kParamFilePath)) {
        for (const UnknownParameterName& unknown : findUnknownParameterNames(*text))
            bc.warnings.push_back(unknownParameterWarning(unknown));
        for (std::string& unreadable : findUnreadableValues(*text))
            bc.warnings.push_back("input/param.txt " + std::move(unreadable));
    }
    CaseParameters& cs = bc.ctx.caseParams;
    std::string caseMessage;
    // Only a result of 1 counts as success. The setup's own message comes first; without one the
    // failure is put down to the grid size.
    if (deriveCase(bc.rows, cs, bc.ctx.viz, {}, &caseMessage) != 1) {
        message = !caseMessage.empty()
                      ? caseMessage
                      : format("[ERROR] The grid needs at least two nodes in x and in y "
                               "(nx = %d, ny = %d).",
                               cs.nx, cs.ny);
        return false;
    }
    bc.warnings.insert(bc.warnings.end(), cs.setupWarnings.begin(), cs.setupWarnings.end());
    // The boundary data must exist before the bitmaps are reviewed, since reviewAllBitmaps is
    // handed its colorPresent.
    bc.boundary = createBoundaryData(cs);
    prepareLogs(cs, bc.ctx.viz, bc.ctx.logs);
    // A negative count is a failure, with message passed along to explain it. Zero is accepted:
    // the case goes on and the summary prints kNoBitmapsNote.
    bc.bitmapsRead = reviewAllBitmaps(cs, bc.images, bc.boundary->colorPresent, &message);
    if (bc.bitmapsRead < 0) return false;
    // The colours the bitmaps hold drive the flow.
    if (std::string loose = pressureToleranceWarning(cs, &bc.boundary->colorPresent);
        !loose.empty())
        bc.warnings.push_back(std::move(loose));
    buildBoundary(cs, bc.images, *bc.boundary);
    if (!bc.boundary->stlProblem.empty()) {
        message = bc.boundary->stlProblem;
        return false;
    }
    // Of several ranks, each keeps the boundary data of its part of the grid only, cut before
    // the solver's fields take their memory: the solver is built on a boundary without
    // classes, as one process builds it before the final classification, and then takes the
    // cut one.
    const RankComm& ranks = processRanks();
    if (!ranks.single()) {
        // Here the classification comes before the cut, so it covers the whole grid; a single rank
        // classifies only after its solver is constructed, at the end of this function.
        classifyCells(*bc.boundary, cs, bc.ctx.viz);
        const int halo = keepRankBoundary(cs, *bc.boundary, ranks);
        // This temporary boundary is destroyed at the end of the block, after adoptBoundary has
        // given the solver the cut one, which stays owned by bc.
        const std::unique_ptr<BoundaryData> unclassified = unclassifiedBoundary(cs);
        bc.solver = constructSolver(cs, *unclassified);
        bc.solver->adoptBoundary(*bc.boundary, halo);
    } else {
        bc.solver = constructSolver(cs, *bc.boundary);
    }
    // The views are taken from this solver, so they must be taken again if bc.solver is ever
    // replaced.
    bc.fields = takeFieldViews(*bc.solver, cs);
    // Both files are written after the last check that can return false, so a rejected case does
    // not reach these writes.
    if (settings == SettingsFiles::Write) {
        // As the domain preview does; a file that cannot be written is reported, not fatal.
        WriteFailure failure;
        if (!writeFileAtomic(kBmpTxtPath, formatBmpTxt(bc.images.colors), &failure))
            bc.settingsFailures.push_back(failure);
        // Reset so that a failure of viz.txt does not carry details left by bmp.txt.
        failure = {};
        if (!writeVizFile(kVizTxtPath, cs, bc.ctx.viz, &failure))
            bc.settingsFailures.push_back(failure);
    }
    if (ranks.single()) classifyCells(*bc.boundary, cs, bc.ctx.viz);
    return true;
}

void printCaseSummary(const BatchCase& bc, std::ostream& out) {
    const CaseParameters& cs = bc.ctx.caseParams;
    const BoundaryData& bd = *bc.boundary;
    out << format("mode:        %s\n", cs.cmode == 1 ? "thermo-fluid (cmode 1)"
                                                     : "fluid, constant density (cmode 0)");
    out << format("grid:        %d x %d x %d nodes, %s\n", cs.nx, cs.ny, cs.nz,
                  cs.is3D() ? "3D" : "2D");
    out << format("domain:      lx %g m, ly %g m, lz %g m\n", cs.lx, cs.ly, cs.lz);
    out << format("spacings:    dx %g m, dy %g m, dz %g m\n", cs.dx, cs.dy, cs.dz);
    out << format("time step:   deltat %g s (%s), cfl %g\n", cs.deltat,
                  cs.fixedTimeStep ? "fixed" : "adaptive from step 10", cs.cfl);
    out << format("steps:       sts %d, latts %d, dumps every %d, figures every %d\n", cs.sts,
                  cs.latts, cs.nfile, cs.nfig);
    // The block count per direction is the highest block index plus one: indices 0, 1, 2, 3 give 4
    // blocks. An empty list counts as one block, which also keeps max_element from being
    // dereferenced at end().
    out << format("threads:     %d of %d (blocks %d x %d x %d)\n", cs.numThreads,
                  cs.maxThreads, cs.blockX.empty() ? 1 : 1 + *std::max_element(cs.blockX.begin(), cs.blockX.end()),
                  cs.blockY.empty() ? 1 : 1 + *std::max_element(cs.blockY.begin(), cs.blockY.end()),
                  cs.blockZ.empty() ? 1 : 1 + *std::max_element(cs.blockZ.begin(), cs.blockZ.end()));
    if (cs.requestedThreads > cs.maxThreads)
        out << format("  %d threads asked for, lowered to the %d cores this process may use\n",
                      cs.requestedThreads, cs.maxThreads);
    // The second bound stops the loop when there are fewer ranges than threads. Only xStart is
    // measured, so the other five arrays must be at least as long. The ranges are half-open: [0,
    // 50) and [50, 100) share no node.
    for (int t = 0; t < cs.numThreads && t < static_cast<int>(cs.xStart.size()); ++t)
        out << format("  thread %2d: x [%d, %d)  y [%d, %d)  z [%d, %d)\n", t, cs.xStart[t],
                      cs.xEnd[t], cs.yStart[t], cs.yEnd[t], cs.zStart[t], cs.zEnd[t]);
    out << (cs.numThreads >= 2 ? kThreadsNotReproducibleNote : kOneThreadReproducibleNote)
        << "\n";
    if (bc.solver) {
        const RankSlab& slab = bc.solver->slab;
        if (slab.single())
            out << "ranks:       1 (one process holds the whole grid)\n";
        else
            out << format("ranks:       %d, slabs along %s with a halo of %d planes\n",
                          slab.ranks, slab.axis == 2 ? "z" : "y", slab.halo)
                << describeRankSlabs(slab);
    }

    out << format("bitmaps:     %d read\n", bc.bitmapsRead);
    if (bc.bitmapsRead == 0) out << "  " << kNoBitmapsNote << "\n";
    out << "colours found:\n";
    for (int e = 0; e < bc.images.colors.len; ++e) {
        const BcColorEntry& c = bc.images.colors.entries[e];
        if (c.pixelCount <= 0) continue;
        out << format("  (%3d, %3d, %3d) %-16s %d samples\n", c.r, c.g, c.b,
                      e < kNumPresetColors ? className(e) : "non-preset wall", c.pixelCount);
    }
    // One counter per class code, 0 to 12. Cells with a code outside that range are left out, so
    // the printed counts can add up to less than the grid.
    std::array<long long, 13> counts{};
    for (int code : bd.cells)
        if (code >= 0 && code <= 12) ++counts[code];
    out << "cells per class:\n";
    for (int code = 0; code <= 12; ++code)
        if (counts[code] > 0) out << format("  %2d %-24s %lld\n", code, className(code), counts[code]);
    out << "cell lists:\n";
    const std::pair<const char*, std::size_t> lists[] = {
        {"wall", bd.wallList.size()},         {"face wall", bd.faceWallList.size()},
        {"copy", bd.copyList.size()},         {"open", bd.openList.size()},
        {"inflow", bd.inflowList.size()},     {"averaging", bd.averagingList.size()},
        {"species", bd.speciesList.size()},   {"temperature", bd.temperatureList.size()},
        {"age wall", bd.ageWallList.size()},  {"age inlet", bd.ageInletList.size()}};
    for (const auto& [name, size] : lists) out << format("  %-12s %zu\n", name, size);

    if (cs.is3D()) {
        const TriangleSet& stl = bd.surfaces[kBcStl];
        if (!cs.stlLoaded) {
            out << "STL model:   none (input/bc.stl not read)\n";
        } else {
            // One vertex outside is enough to clear the flag. The box is closed: a vertex at
            // exactly x = lx is inside, one at x = -0.001 is not.
            bool inside = true;
            for (const SurfaceTriangle& t : stl.triangles)
                for (const auto& v : t.vertex)
                    inside = inside && v[0] >= 0 && v[0] <= cs.lx && v[1] >= 0 &&
                             v[1] <= cs.ly && v[2] >= 0 && v[2] <= cs.lz;
            out << format("STL model:   %d triangles, %s\n", stl.count(),
                          inside ? "inside the domain"
                                 : "NOT inside the domain (check xoffstSTL, yoffstSTL, "
                                   "zoffstSTL and unitSTL)");
        }
    }

    out << format("warnings:    %zu\n", bc.warnings.size());
    for (const std::string& w : bc.warnings) out << "  " << w << "\n";

    // updateApplicability works on a copy because bc is const here.
    std::vector<ParameterEntry> rows = bc.rows;
    updateApplicability(rows);
    out << "parameters differing from their defaults:\n";
    for (const ParameterEntry& row : rows) {
        // The range check on row.number must come before the parameter table is asked for that
        // number.
        if (row.isHeading || !row.applies || row.number < 0 || row.number >= kNumParameters)
            continue;
        const ParameterInfo& info = ParameterTable::info(row.number);
        const double value = parameterValue(cs, row.number);
        // The comparison is exact and uses the value held by cs, while the text printed is that of
        // the row. A parameter written out with its default value is therefore not listed.
        if (value == info.valueWhenAbsent) continue;
        out << format("  %-22s %-14s (default %g)\n", info.name, row.value.c_str(),
                      info.valueWhenAbsent);
    }
}

}  // namespace rv::batch
