// Construction of the solver classes: fields, field table, per-thread arrays and the initial
// state with the boundary conditions applied once; getField.
#include "solver/solver.h"

#include <algorithm>
#include <chrono>

#include "boundary/boundary_data.h"
#include "solver/advection_stencils.h"
#include "solver/boundary_conditions.h"
#include "solver/multigrid.h"
#include "solver/thermo_step.h"

namespace rv {

namespace {

// An initial-field value given as a marker ("-", "*" or absent) starts the field at 0.
double initialValue(double v) {
    return v == kFree || v == kFeedback || v == kNotSet ? 0.0 : v;
}

// The initial velocity; w stays 0 in a two-dimensional case.
void fillInitialVelocity(const CaseParameters& cs, Field3D& u, Field3D& v, Field3D& w) {
    u.fill(initialValue(cs.uinW));
    v.fill(initialValue(cs.vinW));
    w.fill(cs.nz > 1 ? initialValue(cs.winW) : 0.0);
}

}  // namespace

// Members are initialised in the order the class declares them, and each step needs the ones
// before: the slab needs the ranks, the blocks and the storage range need the slab, and the fields
// need both blocks and storage. Moving one of these declarations in the class would let a field be
// sized from values not yet set.
solverCommon::solverCommon(CaseParameters& cs, const BoundaryData& bd)
    : caseParams(&cs),
      ranks(&processRanks()),
      slab(makeRankSlab(cs, ranks->rank(), ranks->size())),
      blocks(slabThreadBlocks(cs, slab)),
      storage(slabStorage(slab)),
      u(cs.nx, cs.ny, cs.nz, blocks, storage),
      v(cs.nx, cs.ny, cs.nz, blocks, storage),
      w(cs.nx, cs.ny, cs.nz, blocks, storage),
      y(cs.nx, cs.ny, cs.nz, blocks, storage),
      rhsU(cs.nx, cs.ny, cs.nz, blocks, storage),
      rhsV(cs.nx, cs.ny, cs.nz, blocks, storage),
      rhsW(cs.nx, cs.ny, cs.nz, blocks, storage),
      rhsY(cs.nx, cs.ny, cs.nz, blocks, storage),
      p(cs.nx, cs.ny, cs.nz, blocks, storage),
      work{Field3D(cs.nx, cs.ny, cs.nz, blocks, storage), Field3D(cs.nx, cs.ny, cs.nz, blocks, storage),
           Field3D(cs.nx, cs.ny, cs.nz, blocks, storage), Field3D(cs.nx, cs.ny, cs.nz, blocks, storage),
           Field3D(cs.nx, cs.ny, cs.nz, blocks, storage), Field3D(cs.nx, cs.ny, cs.nz, blocks, storage),
           Field3D(cs.nx, cs.ny, cs.nz, blocks, storage), Field3D(cs.nx, cs.ny, cs.nz, blocks, storage),
           Field3D(cs.nx, cs.ny, cs.nz, blocks, storage), Field3D(cs.nx, cs.ny, cs.nz, blocks, storage)},
      boundary(&bd),
      residual{std::vector<double>(blocks.size(), 0.0), std::vector<double>(blocks.size(), 0.0)},
      partialSum(static_cast<std::size_t>(cs.numThreads), 0.0),
      progress(blocks),
      teamSizer(static_cast<int>(blocks.size()), cs.numThreads) {
    if (cs.ageFlag) {
        age.resize(cs.nx, cs.ny, cs.nz, blocks, storage);
        rhsAge.resize(cs.nx, cs.ny, cs.nz, blocks, storage);
    }
    // These are addresses of members, listed whether or not the age pair was sized. Classes that
    // add fields of their own must append them, or a change of halo depth would leave those fields
    // with the old planes.
    slabFields = {&u, &v, &w, &y, &age, &rhsU, &rhsV, &rhsW, &rhsY, &rhsAge, &p};
    for (Field3D& f : work) slabFields.push_back(&f);
    fieldTable[kFieldU] = &u;
    fieldTable[kFieldV] = &v;
    fieldTable[kFieldW] = &w;
    fieldTable[kFieldP] = &p;
    fieldTable[kFieldY] = &y;
    fieldTable[kFieldAge] = &age;
    // work[0] lands at entry 8 and work[9] at entry 17; the entries from 18 to 99 stay null from
    // the table's initialiser.
    for (int n = 0; n < kNumWork; ++n) fieldTable[kFieldWork0 + n] = &work[n];
    // This writes into the caller's case, so building a solver discards the residual of an earlier
    // run.
    cs.lastResidual = kNoResidualYet;
    if (cs.presSolver == kPresSolverMultigrid) multigrid = std::make_unique<MultigridPressure>(cs);
}

// Defined here, where multigrid.h is included, because the unique_ptr member needs the complete
// MultigridPressure to delete it and the class header only declares that type.
solverCommon::~solverCommon() = default;

// The mask is built from the boundary in force at the first call and then reused, so that call has
// to come after the final classification and after any adoptBoundary.
const std::uint8_t* solverCommon::secondOrderMask() {
    if (caseParams->advScheme != 1) return nullptr;
    if (!secondOrderBuilt_) {
        secondOrder_ = buildSecondOrderMask(*caseParams, *boundary);
        secondOrderBuilt_ = true;
    }
    return secondOrder_.data();
}

// The constant-density solver leaves entries 0 and 5 null, while the age entry is non-null even
// when age was never sized, so callers must also test for an empty field.
Field3D* solverCommon::tableEntry(int index) const {
    if (index < 0 || index >= kFieldTableSize) return nullptr;
    return fieldTable[index];
}

void solverCommon::prepareSlab() {
    if (slab.single() || boundaryKept_) return;
    // The lists are filled by the final classification, after construction: the depth is
    // found again whenever they have changed.
    const BoundaryData& bd = *boundary;
    // The added 1 keeps the count above the initial 0 of preparedLists_, so the first call does
    // its work even with empty lists. Three wall cells and two inflow cells, for example, give 6.
    const std::size_t lists = bd.wallList.size() + bd.inflowList.size() +
                              bd.temperatureList.size() + bd.speciesList.size() +
                              bd.ageWallList.size() + 1;
    if (lists == preparedLists_) return;
    // Runs while storage still holds the old range, so fields made whole by a gather return to the
    // same planes as the others before the range changes.
    releaseOutputFields();
    slab.halo = std::max(kStencilHalo, imagePointReach(*caseParams, bd));
    preparedLists_ = lists;
    // A deeper halo needs more planes stored: the new ones start as copies of the nearest
    // plane stored before.
    storage = slabStorage(slab);
    // On rank 0 after keepOutputFieldsWhole the fields stay whole; otherwise they take the new
    // range.
    for (Field3D* f : slabFields)
        f->restore(leaderWhole_ && ranks->leader() ? kWholeField : storage, slab.planeDoubles);
}

// The halo is passed in because the boundary has already been cut to this rank's cells, and a
// depth found from it could differ between ranks. On one rank only the pointer changes and the
// halo is ignored.
void solverCommon::adoptBoundary(const BoundaryData& bd, int halo) {
    boundary = &bd;
    if (slab.single()) return;
    releaseOutputFields();
    slab.halo = halo;
    storage = slabStorage(slab);
    for (Field3D* f : slabFields)
        f->restore(leaderWhole_ && ranks->leader() ? kWholeField : storage, slab.planeDoubles);
    // From here on prepareSlab returns at once and cannot replace the adopted depth.
    boundaryKept_ = true;
}

int keepRankBoundary(const CaseParameters& cs, BoundaryData& bd, const RankComm& ranks) {
    if (ranks.single()) return 0;
    RankSlab slab = makeRankSlab(cs, ranks.rank(), ranks.size());
    // The depth must be found before keepCellRange cuts the lists, and set before slabStorage,
    // whose range depends on it.
    slab.halo = std::max(kStencilHalo, imagePointReach(cs, bd));
    const StoredRange kept = slabStorage(slab);
    keepCellRange(bd, kept.begin, kept.end, !ranks.leader());
    return slab.halo;
}

// The solver keeps a pointer to this object, so it must live until adoptBoundary has replaced it.
std::unique_ptr<BoundaryData> unclassifiedBoundary(const CaseParameters& cs) {
    auto bd = std::make_unique<BoundaryData>();
    bd->nx = cs.nx;
    bd->ny = cs.ny;
    bd->nz = cs.nz;
    return bd;
}

std::string solverCommon::rankProblem() {
    if (slab.single()) return "";
    if (multigrid)
        return "presSolver 1 (multigrid V-cycles) runs on one rank only; set presSolver to 0 "
               "(SOR) in input/param.txt or run without mpirun";
    // The halo depth has to match the filled lists before the slab's thickness is judged against
    // it.
    prepareSlab();
    return rankSlabProblem(slab);
}

BoundaryPart solverCommon::boundaryPart() const {
    BoundaryPart part;
    if (slab.single()) return part;
    part.axis = slab.axis;
    const IndexRange stored = slab.stored(), own = slab.owned();
    part.applyBegin = stored.begin;
    part.applyEnd = stored.end;
    part.ownBegin = own.begin;
    part.ownEnd = own.end;
    part.ranks = ranks;
    return part;
}

// A depth of 0 or less means the whole halo: with a halo of 3, depth 0 exchanges 3 planes and
// depth 1 only one.
void solverCommon::exchange(std::initializer_list<Field3D*> fields, int depth) {
    if (slab.single()) return;
    const std::span<Field3D* const> list(fields.begin(), fields.size());
    const auto start = std::chrono::steady_clock::now();
    traffic.stepBytes += exchangeHalos(*ranks, slab, list, depth > 0 ? depth : slab.halo);
    traffic.stepSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Field3D*> solverCommon::outputFields() const {
    std::vector<Field3D*> fields;
    // The bound is inclusive, so the loop covers entries 0 to 8, the last being work[0], the
    // display field. Null entries and an unsized age are left out.
    for (int index = 0; index <= kFieldWork0; ++index)
        if (Field3D* f = tableEntry(index); f && !f->empty()) fields.push_back(f);
    return fields;
}

void solverCommon::gatherOutputFields() {
    if (slab.single()) return;
    const std::vector<Field3D*> fields = outputFields();
    if (ranks->leader() && !leaderWhole_) {
        // The other ranks' slabs arrive over zeros: the whole grid is made of owned slabs.
        for (Field3D* f : fields)
            if (!f->whole()) {
                // Only fields not yet whole are grown and recorded, so a second gather before a
                // release records nothing twice.
                f->restore(kWholeField);
                wholeOnLeader_.push_back(f);
            }
    }
    traffic.gatherBytes += gatherSlabs(*ranks, slab, fields, true);
    outputsStale_ = false;
}

void solverCommon::releaseOutputFields() {
    if (slab.single()) return;
    for (Field3D* f : wholeOnLeader_) f->restore(storage);
    wholeOnLeader_.clear();
    if (!leaderWhole_) outputsStale_ = true;
}

void solverCommon::keepOutputFieldsWhole() {
    if (slab.single() || !ranks->leader() || leaderWhole_) return;
    // Without this, the next releaseOutputFields would shrink the recorded fields to the slab
    // again.
    wholeOnLeader_.clear();
    // The elements beyond the slab and halo come with the next gather.
    for (Field3D* f : slabFields) f->restore(kWholeField);
    leaderWhole_ = true;
}

void solverCommon::slabsAdvanced() {
    // Set even when rank 0 stores whole fields, since their planes outside its own slab are out of
    // date until the next gather.
    if (!slab.single()) outputsStale_ = true;
}

incompSolver::incompSolver(CaseParameters& cs, const BoundaryData& bd) : solverCommon(cs, bd) {
    rhsU.fill(0.0);
    rhsV.fill(0.0);
    rhsW.fill(0.0);
    p.fill(0.0);
    fillInitialVelocity(cs, u, v, w);
    if (cs.speciesActive) y.fill(initialValue(cs.massfrW));
    if (cs.ageFlag) age.fill(0.0);
    // Comes after the fills, which would overwrite the boundary values. Called from a constructor,
    // it runs this class's own version, whatever class might derive from it.
    applyBoundaryConditions();
}

void incompSolver::applyBoundaryConditions() {
    // May store the fields again with a deeper halo, so it has to come before the fields and
    // boundaryPart are handed over.
    prepareSlab();
    applyFlowBoundaries(*caseParams, *boundary, u, v, w, y, nullptr, p,
                        caseParams->speciesActive, boundaryPart());
    slabsAdvanced();
}

incompSolver::~incompSolver() = default;

Field3D* incompSolver::getField(int index) {
    return tableEntry(index);
}

incompSolverThermo::incompSolverThermo(CaseParameters& cs, const BoundaryData& bd)
    : solverCommon(cs, bd),
      rho(cs.nx, cs.ny, cs.nz, blocks, storage),
      T(cs.nx, cs.ny, cs.nz, blocks, storage),
      rhsT(cs.nx, cs.ny, cs.nz, blocks) {
    // The base constructor ran before rho and T existed, so they are registered here.
    fieldTable[kFieldRho] = &rho;
    fieldTable[kFieldT] = &T;
    // Must precede applyBoundaryConditions below, whose prepareSlab stores again only the fields
    // in this list.
    slabFields.insert(slabFields.end(), {&rho, &T, &rhsT});
    fillInitialVelocity(cs, u, v, w);
    p.fill(0.0);
    if (cs.speciesActive) y.fill(initialValue(cs.massfrW));
    if (cs.ageFlag) age.fill(0.0);
    T.fill(cs.tempW);
    for (const ThreadBlock& b : blocks) updateDensity(cs, T, rho, b);
    applyBoundaryConditions();
}

void incompSolverThermo::applyBoundaryConditions() {
    prepareSlab();
    // The argument that carries speciesActive in the constant-density solver is fixed to true
    // here, and the temperature is passed where that solver passes null.
    applyFlowBoundaries(*caseParams, *boundary, u, v, w, y, &T, p, true, boundaryPart());
    // So that the boundary temperatures show in the density.
    for (const ThreadBlock& b : blocks) updateDensity(*caseParams, T, rho, b);
    slabsAdvanced();
}

incompSolverThermo::~incompSolverThermo() = default;

Field3D* incompSolverThermo::getField(int index) {
    return tableEntry(index);
}

// The solver keeps pointers to both arguments and applies the boundary conditions while being
// built, so the grid extents and initial values must already be set in cs.
std::unique_ptr<solverCommon> makeSolver(CaseParameters& cs, const BoundaryData& bd) {
    if (cs.cmode == 1) return std::make_unique<incompSolverThermo>(cs, bd);
    return std::make_unique<incompSolver>(cs, bd);
}

}  // namespace rv
