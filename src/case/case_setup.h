// Case setup: turns the rows of the parameter list into CaseParameters (values, boundary
// tables, grid, view geometry, first time step, viz.txt settings, threads and their blocks).
// Depends on the parameter catalogue, CaseParameters and the viz.txt reader.
#pragma once

#include <array>
#include <cstdint>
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
    std::uint64_t memoryBytes = 0;  // memory this machine offers; 0 asks the machine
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

// Current value of the field of parameter `number` (0 … kNumParameters − 1) as a double.
double parameterValue(const CaseParameters& cp, int number);

// Estimated bytes of the arrays a case allocates per grid node: the solver's fields of its mode
// (with the age fields when ageFlag is on) and the boundary construction's arrays.
double bytesPerGridNode(const CaseParameters& cp);

// Why a grid of cp.nx x cp.ny x cp.nz nodes cannot be set up: its arrays would need more than
// `memoryBytes` (the machine's physical memory when 0). Empty when it fits.
std::string gridMemoryProblem(const CaseParameters& cp, std::uint64_t memoryBytes = 0);

// Derives the case from the rows. Returns 1, or -1 when the case cannot run: fewer than two
// nodes in x or y (no message), a value no case can run with (see checkParameterValues; its
// message goes into *message), a grid whose arrays would not fit in memory (gridMemoryProblem),
// or adaptive stepping with cfl <= 0 (kInvalidCflMessage is put
// into *message for the caller to show). Reads "./input/viz.txt" through vizFile.
// Fields without a row keep the value they have, so `cp` starts as a fresh CaseParameters.
// cp.setupWarnings receives what the derivation changed: bcFactor, mLoopMax and the viz setting
// scanningPixelWidthIBM limited to their useful ranges, a thread split changed to keep every
// block thick enough.
int deriveCase(std::span<const ParameterEntry> rows, CaseParameters& cp, VizSettings& viz,
               const CaseSetupOptions& options = {}, std::string* message = nullptr);

// The first value of the rows that no case can run with, as an "[ERROR] ..." message naming
// the parameter and its value; empty when there is none. `values` are the converted rows of
// convertRowValues, `cp` the case after the transfer (before the grid is derived). Refused:
// '*' on any parameter but the temperature and mass fraction of an inflow colour (only they
// can take the mean over the Magenta region); mu < 0; rhoW <= 0 in the fluid mode, presW or
// tempW <= 0 in the thermo-fluid mode (the density follows from them); lx or ly <= 0, lz <= 0
// in 3D; Pr <= 0 in the thermo-fluid mode; Sc <= 0 when a species or the age is transported;
// deltat < 0 (0 asks for the adaptive step); negative temperatures in the thermo-fluid mode
// (0 means adiabatic for the inflow and wall temperatures).
std::string checkParameterValues(const std::array<double, kMaxParameterRows>& values,
                                 const CaseParameters& cp);

// Interior rows (or columns, planes) a thread block must keep along a direction that is split:
// the over-relaxed pressure sweep of thinner blocks reads borders their neighbours are changing
// and diverges.
inline constexpr int kMinBlockInterior = 4;

// The tolerance of the pressure iteration against the pressures that drive the flow: when
// peps·presW is above 1 % of the larger of the dynamic pressure ½·rhoW·U² of the fastest inflow
// colour and, in the thermo-fluid mode with gravity, the buoyancy pressure
// rhoW·|g|·(ΔT/tempW)·L (ΔT the spread of the given temperatures, L the domain's extent along
// g), the sweeps stop before the flow can settle. Returns the warning naming a peps that meets
// the bound (a power of ten), or empty. `present` (indexed by class, as
// BoundaryData::colorPresent) leaves out the colours the bitmaps do not hold; without it every
// colour counts. Not part of deriveCase, which knows no bitmap: the caller asks once the
// bitmaps are read.
std::string pressureToleranceWarning(const CaseParameters& cp,
                                     const std::array<int, kNumBcClasses>* present = nullptr);
// The pressure scale of that test (Pa) and the largest peps meeting it; 0 when nothing drives
// the flow.
double drivingPressure(const CaseParameters& cp,
                       const std::array<int, kNumBcClasses>* present = nullptr);
double sufficientPeps(const CaseParameters& cp,
                      const std::array<int, kNumBcClasses>* present = nullptr);

// Fills the per-class tables bcU … bcMassFr, their bits, showBoundary and speciesActive from
// the colour parameters of `cp`.
void buildBoundaryTables(CaseParameters& cp);

// Thread count and blocks per direction. The count comes from parallel, nprocs or
// npx·npy·npz, never above maxThreads. Given block counts are used when all three are at
// least 1 (npz is 1 in a 2D case) and their product is within maxThreads; otherwise the count
// is split into prime factors automatically. Every block is then kept at least
// kMinBlockInterior interior nodes thick along a split direction (see ThreadSplit).
// Blocks never get thinner than kMinBlockInterior interior nodes along a split direction:
// a split that would is replaced by the split of as many threads as possible that keeps every
// block thick enough (preferring z, then y, then x blocks), and `change` says what was done.
struct ThreadSplit {
    int numThreads = 1;
    int npx = 1, npy = 1, npz = 1;
    int requested = 1;   // the threads parallel, nprocs or the block counts asked for
    std::string change;  // empty unless the split asked for was changed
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

// The largest diffusivity (m²/s) the explicit step integrates, at density `rho` (rhoW in the
// fluid mode, the smallest density of the field in the thermo-fluid mode) and the largest
// strain rate `strainRate` = max √S2 of the subgrid model (0 when unknown or when the model is
// off):
//   momentum           μ/ρ + νt,                 νt = |Cc|·√S2 (3D, Cs set)
//   temperature        μ/(ρ·Pr) + κt             (thermo-fluid mode)
//   species and age    μ/(ρ·Sc) + κt             (species transported, or ageFlag)
// with the turbulent scalar part κt (3D, Cs and Sct set) = 0.5·|Cc|·√S2/Sct in the fluid mode
// and Cc²·√S2/Sct in the thermo-fluid mode (its K·Gx term for a smooth density), and
// Cc = −2√2·Cs²·(dx² + dy² + dz²).
double largestDiffusivity(const CaseParameters& cp, double rho, double strainRate = 0.0);

// The explicit diffusion limit of the time step: 1 / (2·D·(1/dx² + 1/dy² [+ 1/dz²])) with D
// the largest diffusivity, so that every diffusion number summed over the directions stays at
// most 1/2 (the stability bound of the explicit update) for cfl <= 1. Infinite when D is 0.
double diffusiveTimeLimit(const CaseParameters& cp, double rho, double strainRate = 0.0);

// Courant number, summed over the directions, up to which the second-order advection scheme
// (advScheme 1: MUSCL with the van Leer limiter) under the explicit Euler step keeps its bounds:
// Δt·(|u|/dx + |v|/dy + |w|/dz) ≤ 0.5. The adaptive and the initial time step keep to it when
// the scheme is on.
inline constexpr double kMusclCourantLimit = 0.5;

// First time step when deltat is not given: half the smaller of cfl times the diffusive limit
// (at rhoW, before any strain) and cfl·h/Umax, h the smallest spacing, Umax the fastest class
// velocity (at least 1 m/s; components given as markers count as 0).
double initialTimeStep(const CaseParameters& cp);

}  // namespace rv
