// The solver family: rv::solverCommon (fields, work arrays, field table, per-thread reduction
// arrays) with rv::incompSolver (constant density) and rv::incompSolverThermo (ideal gas with
// variable density). Construction sets the initial state and applies the boundary conditions;
// step() advances one time step on the case's thread team (step_driver.cpp).
// makeSolver picks the class by cmode.
// Depends on CaseParameters, BoundaryData, Field3D and ThreadBlock.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <memory>
#include <vector>

#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/rank_slab.h"
#include "solver/team_size.h"
#include "solver/team_sync.h"
#include "solver/thread_block.h"

namespace rv {

struct BoundaryData;
struct BoundaryPart;
class MultigridPressure;

// Entries of the field table (getField index).
inline constexpr int kFieldRho = 0;
inline constexpr int kFieldU = 1;
inline constexpr int kFieldV = 2;
inline constexpr int kFieldW = 3;
inline constexpr int kFieldP = 4;
inline constexpr int kFieldT = 5;
inline constexpr int kFieldY = 6;
inline constexpr int kFieldAge = 7;
inline constexpr int kFieldWork0 = 8;  // work[0..9] at 8 … 17
inline constexpr int kFieldTableSize = 100;
inline constexpr int kNumWork = 10;

// Relative residual the case shows before the first convergence check of a run.
inline constexpr double kNoResidualYet = -1e10;

class solverCommon {
public:
    virtual ~solverCommon();

    // Entry `index` of the field table; null for entries without a field or out of range.
    virtual Field3D* getField(int index) = 0;
    // Advances every field by one time step.
    virtual void step() = 0;
    // The boundary conditions of the current cell lists on the fields (and, for the ideal gas,
    // the density that follows from the temperature). Construction applies them once, but the
    // final classification fills the cell lists later: a run starting from its initial field
    // applies them again before its first output, so the step-0 dump and step 1 see them.
    virtual void applyBoundaryConditions() = 0;

    solverCommon(const solverCommon&) = delete;
    solverCommon& operator=(const solverCommon&) = delete;

    // Why the case cannot run on the ranks of this process ("" when it can): a slab thinner
    // than the halo the case's stencils and image points read, or a pressure solver that
    // works on one rank only. Known once the final classification has filled the cell lists.
    std::string rankProblem();

    // The halo depth from the cell lists (once they are filled), before the first use.
    void prepareSlab();
    // Of several ranks: the boundary `bd` that keepRankBoundary cut (classified, lists
    // filled) in place of the one the solver was built on, with the halo keepRankBoundary
    // found; the fields store the slab with that halo. The halo stays so from now on.
    void adoptBoundary(const BoundaryData& bd, int halo);
    // The part of the grid this rank sets boundary values in.
    BoundaryPart boundaryPart() const;
    // Halo planes of these fields from the neighbouring ranks (depth planes; the whole halo
    // when depth is 0), counted as step traffic.
    void exchange(std::initializer_list<Field3D*> fields, int depth = 0);
    // Every rank's slab of the fields the outputs read (table entries 0 … 7 and the display
    // field), to rank 0, which writes the outputs: rank 0 stores those fields whole until
    // releaseOutputFields. A step leaves every rank with its slab and halo only (the time-step
    // control reduces the extremes of the slabs instead of reading whole fields): the frames
    // whose outputs read whole fields call this first. The other ranks keep their own slab and
    // halo, which is all they read. A no-op on one rank.
    void gatherOutputFields();
    // Rank 0 stores its slab and halo of the fields again (nothing changed them since the
    // gather), unless keepOutputFieldsWhole asked otherwise. The steps call it first: every
    // field of a step stores the same elements. A no-op on one rank.
    void releaseOutputFields();
    // For runs whose every frame reads whole fields (probes, force or heat readouts): rank 0
    // stores every field whole from now on, as one process does, instead of gathering into
    // whole storage and releasing it at every step. A no-op on one rank and on the others.
    void keepOutputFieldsWhole();
    // Whether rank 0 holds only its slab and halo of the outputs' fields (several ranks, after
    // a step or a release); the same answer on every rank.
    bool outputFieldsStale() const { return outputsStale_; }

    // Case context (not owned). The step writes the last relative residual and the
    // convergence iteration into it; the boundary routines update its '*' table entries.
    CaseParameters* caseParams;
    // The ranks of the process and the slab of the grid this one computes (the whole grid on
    // one rank).
    RankComm* ranks;
    RankSlab slab;
    // The thread blocks of the slab, made once (declared first: the fields are zeroed by them).
    std::vector<ThreadBlock> blocks;
    // The elements this rank stores of every field (declared before the fields, which it
    // sizes): the whole grid on rank 0, the slab with its halo and margin on the others.
    StoredRange storage;
    // Bytes sent to the other ranks so far.
    HaloTraffic traffic;

    Field3D u, v, w;       // velocity (m/s)
    Field3D y;             // species mass fraction
    ResizableField3D age;  // fluid age (s); sized only when ageFlag is on
    Field3D rhsU, rhsV, rhsW, rhsY;
    ResizableField3D rhsAge;
    Field3D p;  // gauge pressure relative to presW (Pa)
    // Scratch arrays, roles per phase: 0..2 advection terms (2 then the pressure before the
    // solve), 3 divergence (then the pressure at the last residual check), 4..9 subgrid
    // stresses (4 then the right-hand side of the pressure equation).
    std::array<Field3D, kNumWork> work;

    const BoundaryData* boundary;  // not owned

    // The mask of the second-order advection scheme (advScheme 1) from the boundary's final
    // classes, made at the first call (the final classification may follow construction);
    // null when the case advects at first order. Called between steps only.
    const std::uint8_t* secondOrderMask();

    std::array<Field3D*, kFieldTableSize> fieldTable{};

    bool converged = false;          // the Poisson iteration met its tolerance in this step
    // Per block: largest pressure change at the last two residual checks (even and odd checks
    // alternate, so a member still reading one check's values never meets the next one's).
    std::array<std::vector<double>, 2> residual;
    std::vector<double> partialSum;  // per thread: sum of p over its block

    // Poisson iteration counter and mean pressure of the current step (shared by the team).
    int iteration = 0;
    double meanPressure = 0;
    // Largest pressure change over all ranks at the last check (several ranks only).
    double rankResidual = 0;

    // The team's waits: a barrier for the phases, and the sweep counts of the blocks.
    TeamBarrier barrier;
    BlockProgress progress;
    // The team size of each step (the case's thread count unless other work takes the cores).
    TeamSizer teamSizer;
    // The multigrid hierarchy when presSolver chooses it; null for the SOR sweeps.
    std::unique_ptr<MultigridPressure> multigrid;
    // Seconds the steps have spent solving the pressure equation (phases 5 to 8), in all.
    double pressureSeconds = 0;

protected:
    std::vector<std::uint8_t> secondOrder_;
    bool secondOrderBuilt_ = false;

    // Common part of construction: the fields (zero, first touched by the block owners), the
    // age pair when ageFlag is on, the field table and the per-thread arrays.
    solverCommon(CaseParameters& cs, const BoundaryData& bd);

    Field3D* tableEntry(int index) const;
    // The fields that store this rank's part of the grid (every field of the solver, the
    // derived classes' too), stored again when the halo depth changes.
    std::vector<Field3D*> slabFields;


private:
    std::size_t preparedLists_ = 0;  // list sizes the halo depth was found for
    bool leaderWhole_ = false;       // keepOutputFieldsWhole: rank 0 stores every field whole
    // The fields rank 0 stores whole since the last gather.
    std::vector<Field3D*> wholeOnLeader_;
    // The fields of the outputs (table entries 0 … 7 and the display field), not empty.
    std::vector<Field3D*> outputFields() const;
    bool boundaryKept_ = false;      // adoptBoundary took a boundary cut to the slab
    bool outputsStale_ = false;

protected:
    // After a step: on several ranks the fields are whole again only after gatherOutputFields.
    void slabsAdvanced();
};

class incompSolver : public solverCommon {
public:
    // Builds the solver with its initial state; the case and boundary data must outlive it.
    incompSolver(CaseParameters& cs, const BoundaryData& bd);
    ~incompSolver() override;

    Field3D* getField(int index) override;
    void step() override;
    void applyBoundaryConditions() override;
};

class incompSolverThermo : public solverCommon {
public:
    incompSolverThermo(CaseParameters& cs, const BoundaryData& bd);
    ~incompSolverThermo() override;

    Field3D* getField(int index) override;
    void step() override;
    void applyBoundaryConditions() override;

    Field3D rho;   // density (kg/m³)
    Field3D T;     // temperature (K)
    Field3D rhsT;  // time derivative of T
};

// Of several ranks, after the final classification and before the solver is built (whose
// fields then take the memory the whole-grid arrays leave): finds the halo the image points
// ask for (the same on every rank: the lists are still whole) and releases the boundary data
// this rank never reads, keeping that of the elements it will store (keepCellRange): the
// image points on every rank, and on the ranks other than 0 also the classes, lists and
// fraction sum (rank 0 draws the figures and integrates the forces from them). Returns the
// halo for adoptBoundary; 0 on one rank, where nothing is cut.
int keepRankBoundary(const CaseParameters& cs, BoundaryData& bd, const RankComm& ranks);

// A boundary of the grid's extents with no classes, lists or image points: what the solver
// of several ranks is built on before adoptBoundary gives it the cut one (the construction
// then sees what it sees before the final classification, empty lists).
std::unique_ptr<BoundaryData> unclassifiedBoundary(const CaseParameters& cs);

// The solver of the case's mode: rv::incompSolver for cmode 0, rv::incompSolverThermo for
// cmode 1 (any other value is treated as 0).
std::unique_ptr<solverCommon> makeSolver(CaseParameters& cs, const BoundaryData& bd);

}  // namespace rv
