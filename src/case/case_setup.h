// Case setup: turns the rows of the parameter list into CaseParameters (values, boundary
// tables, grid, view geometry, first time step, viz.txt settings, threads and their blocks).
// Depends on the parameter catalogue, CaseParameters and the viz.txt reader.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "case/case_parameters.h"
#include "case/param_table.h"
#include "case/viz_settings.h"

namespace rv {

// Inputs of the derivation that are not parameters.
struct CaseSetupOptions {
    int fontSize = 16;   // interface font size; sets the margins of the view
    int maxThreads = 0;  // threads this machine offers; 0 asks the machine
};

// The message shown when adaptive time stepping is asked for with cfl <= 0.
inline constexpr const char* kInvalidCflMessage =
    "[ERROR] Invalid \"cfl\" is specified. A valid \"cfl\" value should be between 0.0 and 1.0, "
    "but usually around 0.3.";

// Processors this process may run on (at least 1): the machine's threads unless an affinity
// mask (taskset, a container) allows fewer.
int machineThreads();

// One value per parameter number: kNotSet, kFree for "-", kFeedback for "*", the current
// choice of a choice row, otherwise the value text as a number. Later rows overwrite earlier
// ones; a value that is not a number leaves the entry as it was.
std::array<double, kMaxParameterRows> convertRowValues(std::span<const ParameterEntry> rows);

// Current value of the field of parameter `number` (0 … 92) as a double.
double parameterValue(const CaseParameters& cp, int number);

// Derives the case from the rows. Returns 1, or -1 when the case cannot run: fewer than two
// nodes in x or y (no message), or adaptive stepping with cfl <= 0 (kInvalidCflMessage is put
// into *message for the caller to show). Reads "./input/viz.txt" through vizFile.
// Fields without a row keep the value they have, so `cp` starts as a fresh CaseParameters.
int deriveCase(std::span<const ParameterEntry> rows, CaseParameters& cp, VizSettings& viz,
               const CaseSetupOptions& options = {}, std::string* message = nullptr);

// Fills the per-class tables bcU … bcMassFr, their bits, showBoundary and speciesActive from
// the colour parameters of `cp`.
void buildBoundaryTables(CaseParameters& cp);

// Thread count and blocks per direction. The count comes from parallel, nprocs or
// npx·npy·npz, never above maxThreads. Given block counts are used when all three are at
// least 1 (npz is 1 in a 2D case) and their product is within maxThreads; otherwise the count
// is split into prime factors automatically. A direction may get more blocks than nodes: the
// surplus blocks are empty.
struct ThreadSplit {
    int numThreads = 1;
    int npx = 1, npy = 1, npz = 1;
    int requested = 1;  // the threads parallel, nprocs or the block counts asked for
};
ThreadSplit decomposeThreads(int parallel, int nprocs, int npx, int npy, int npz, int nx, int ny,
                             int nz, int maxThreads);

// Stores a split in the case: thread count (also as nprocs), block counts, every thread's block
// coordinates and its node ranges along x, y and z.
void storeThreadBlocks(CaseParameters& cp, const ThreadSplit& split);

// Automatic split of `numThreads` over the directions: prime factors from 53 down, largest
// first, to z, z, y, x, z, y, x … (3D) or y, y, x, y, x … (2D). When a prime factor is above
// 53 the count is lowered until every factor is at most 53. The grid sizes do not change the
// split.
ThreadSplit splitThreadCount(int numThreads, bool is3D, int nx, int ny, int nz);

// Block coordinates of threads 0 … numThreads-1: x fastest, then y, then z.
struct ThreadBlocks {
    std::vector<int> bx, by, bz;
};
ThreadBlocks assignThreadBlocks(int numThreads, int npx, int npy);

// Node ranges [start, end) along one direction of `numPoints` nodes cut into `numBlocks`
// blocks, for threads with block coordinates `coords`. The last block takes the remainder.
struct BlockRanges {
    std::vector<int> start, end;
};
BlockRanges blockRanges(int numBlocks, int numPoints, const std::vector<int>& coords);

// First time step when deltat is not given: half the smaller of the diffusive and the
// advective limit for cfl, from the smallest spacing, mu / rhoW and the fastest class velocity
// (at least 1 m/s; components given as markers count as 0).
double initialTimeStep(const CaseParameters& cp);

}  // namespace rv
