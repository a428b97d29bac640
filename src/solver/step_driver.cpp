// The time step of both solvers: one OpenMP parallel region, thread t on block t (a team
// smaller than the case's thread count when other work takes the cores, team_size.h), running
// the phase list with a team barrier after every phase (both steps run phases 1 and 2, and 9
// and 10, as one pass each, which need none). The loop state, the reductions (in block order)
// and the boundary conditions, which walk lists spanning all blocks, are done by member 0
// between two barriers. Inside the SOR loop a block waits only for the neighbours whose borders
// it reads; the whole team meets at the residual checks. Every wait spins briefly, then yields
// its core, then sleeps (team_sync.h), so the step holds up on a busy machine. With presSolver
// set to multigrid, V-cycles (multigrid.h) take the place of the SOR loop.
#include <omp.h>

#include <algorithm>
#include <chrono>

#include "boundary/boundary_data.h"
#include "solver/boundary_conditions.h"
#include "solver/momentum.h"
#include "solver/multigrid.h"
#include "solver/pressure.h"
#include "solver/solver.h"
#include "solver/thermo_step.h"

namespace rv {

namespace {

// Residual check and convergence test every this many sweeps.
constexpr int kResidualInterval = 20;

// The blocks this team member works on: block t for thread t. When the team is smaller than
// the block count (the team sizer chose fewer members, or the run time gave fewer), member m
// takes a run of consecutive blocks, neighbours in the grid, so that every block is computed.
class MyBlocks {
public:
    explicit MyBlocks(const std::vector<ThreadBlock>& all) : all_(all.data()) {
        const int count = static_cast<int>(all.size());
        const int team = omp_get_num_threads(), me = omp_get_thread_num();
        first_ = static_cast<int>(std::int64_t(count) * me / team);
        last_ = static_cast<int>(std::int64_t(count) * (me + 1) / team);
    }
    const ThreadBlock* begin() const { return all_ + first_; }
    const ThreadBlock* end() const { return all_ + last_; }

private:
    const ThreadBlock* all_;
    int first_, last_;
};

MomentumFields momentumFields(solverCommon& s) {
    MomentumFields f;
    f.u = &s.u;
    f.v = &s.v;
    f.w = &s.w;
    f.y = &s.y;
    f.rhsU = &s.rhsU;
    f.rhsV = &s.rhsV;
    f.rhsW = &s.rhsW;
    f.rhsY = &s.rhsY;
    if (s.caseParams->ageFlag) {
        f.age = &s.age;
        f.rhsAge = &s.rhsAge;
    }
    f.work = s.work.data();
    f.secondOrder = s.secondOrderMask();
    return f;
}

ThermoFields thermoFields(incompSolverThermo& s) {
    ThermoFields f;
    static_cast<MomentumFields&>(f) = momentumFields(s);
    f.rho = &s.rho;
    f.T = &s.T;
    f.rhsT = &s.rhsT;
    return f;
}

// The team's size and this member's place in it, with the barrier all members meet at.
class Team {
public:
    explicit Team(TeamBarrier& barrier)
        : barrier_(barrier), size_(omp_get_num_threads()), member_(omp_get_thread_num()) {}
    void barrier() const { barrier_.arriveAndWait(size_); }
    // Runs f on member 0 only, then waits for everyone: the others need its result.
    template <class F>
    void single(F f) const {
        if (member_ == 0) f();
        barrier();
    }
    bool leader() const { return member_ == 0; }
    TeamMember member() const { return {&barrier_, size_, member_}; }

private:
    TeamBarrier& barrier_;
    int size_, member_;
};

// Phases 5 to 8, run by every team member after the right-hand side of the pressure equation
// (work[4]) is complete: SOR sweeps until converged or loopmax, with the residual check every
// 20th sweep, then the optional relaxation towards the pressure of the start of the solve.
//
// The sweeps run in passes of up to sorSweepsPerPass fused sweeps (one sweep for a member with
// several blocks), a pass ending at every checked sweep (and at loopmax). A pass of a block that starts at sweep n waits until every
// neighbour has finished n sweeps of this solve, so all the sweeps of the pass read the
// neighbours' borders at least as they stood after the neighbours' previous pass (a neighbour
// may be in the same pass alongside, never further). A residual check needs every block's
// measure: the team meets after such a pass and every member takes the same decision from the
// same values.
void solvePressure(solverCommon& s, const SorCoefficients& sor, const MyBlocks& mine,
                   const Team& team) {
    CaseParameters& cs = *s.caseParams;
    Field3D& p = s.p;
    Field3D& rhs = s.work[4];
    Field3D& pOld = s.work[2];
    Field3D& pSnap = s.work[3];
    BlockProgress& progress = s.progress;
    // A member holding several blocks sweeps them in turn, one sweep at a time, so that a
    // one-thread run of a case cut into several blocks keeps the order of sweeps and blocks.
    // With several ranks every pass ends with the exchange of the slab's border planes, so a
    // rank reads its neighbours' borders at most one pass old, as the blocks of a rank read
    // each other's: one sweep where the slab stays in the caches, a fused pass where it comes
    // from memory on every sweep (which the fused passes are there to spare).
    const bool ranked = !s.slab.single();
    const int fused = ranked ? slabSweepsPerPass(s.slab, s.ranks->ranksPerMachine())
                             : sorSweepsPerPass(cs);
    const int perPass = mine.end() - mine.begin() == 1 ? std::max(1, fused) : 1;

    // Every block has finished the same number of sweeps when a solve starts, and a block's
    // count moves only when its owner sweeps it: read it from a block of one's own.
    std::uint32_t base = 0;
    for (const ThreadBlock& b : mine) {
        base = progress.finished(b.thread);
        startPressureSolve(b, p, pOld, pSnap);
    }

    int iteration = 0, checks = 0;
    bool converged = false;
    while (iteration < cs.loopmax && !converged) {
        // The pass ends at the next checked sweep at the latest.
        const int nextCheck = (iteration + kResidualInterval - 1) / kResidualInterval *
                              kResidualInterval;
        const int count =
            std::min({perPass, nextCheck - iteration + 1, cs.loopmax - iteration});
        const bool check = (iteration + count - 1) % kResidualInterval == 0;
        std::vector<double>& measured = s.residual[checks & 1];
        for (const ThreadBlock& b : mine) {
            progress.waitForNeighbours(b.thread, base + std::uint32_t(iteration));
            const double d = sorSweeps(sor, b, p, rhs, pSnap, count,
                                       check ? SorResidual::Measure : SorResidual::Skip);
            if (check) measured[b.thread] = d;
            progress.finishSweeps(b.thread, std::uint32_t(count));
        }
        iteration += count;
        if (ranked) {
            // The whole team has swept before the leader sends the borders, and waits for the
            // neighbours' borders before the next sweep; a check is one reduction over ranks.
            team.barrier();
            team.single([&] {
                Field3D* const borders[] = {&p};
                const auto start = std::chrono::steady_clock::now();
                s.traffic.sweepBytes += exchangeHalos(*s.ranks, s.slab, borders, 1);
                s.traffic.sweepSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count();
                ++s.traffic.sweeps;
                if (check) {
                    double local = 0.0;
                    for (double d : measured)
                        if (d > local) local = d;
                    s.rankResidual = s.ranks->allreduceMax(local);
                }
            });
            if (!check) continue;
        } else if (!check) {
            continue;
        } else {
            team.barrier();
        }
        double r = 0.0;
        if (ranked) {
            r = s.rankResidual;
        } else {
            for (double d : measured)
                if (d > r) r = d;
        }
        r = r * (1.0 / cs.presW);
        converged = cs.peps > r;
        ++checks;
        if (team.leader()) cs.lastResidual = r;
    }
    // Every block's last sweep is done before anyone reads p again (a check has just made sure).
    const bool lastWasCheck = iteration > 0 && (iteration - 1) % kResidualInterval == 0;
    if (iteration > 0 && !lastWasCheck && !ranked) team.barrier();
    if (team.leader()) {
        s.converged = converged;
        s.iteration = iteration;
        if (iteration > 0) cs.lastIterations = converged ? iteration - 1 : cs.loopmax;
    }

    if (cs.presRelax != 1.0f) {
        for (const ThreadBlock& b : mine) relaxPressure(b, cs.presRelax, pOld, p);
        team.barrier();
        // The neighbours' relaxed borders for the pressure gradient.
        if (ranked) team.single([&] { s.exchange({&p}, 1); });
    }
}

// Phases 5 to 8 with the multigrid solver: the start and the relaxation of the sweeps, and
// V-cycles in between, reported as the sweeps report (a cycle counts as one iteration).
void solvePressureMultigrid(solverCommon& s, const MyBlocks& mine, const Team& team) {
    CaseParameters& cs = *s.caseParams;
    for (const ThreadBlock& b : mine) startPressureSolve(b, s.p, s.work[2], s.work[3]);
    team.barrier();
    const MultigridResult r = s.multigrid->solve(cs, s.p, s.work[4], s.work[3], team.member());
    if (team.leader()) {
        s.converged = r.converged;
        s.iteration = r.cycles;
        if (r.cycles > 0) {
            cs.lastResidual = r.residual;
            cs.lastIterations = r.converged ? r.cycles - 1 : cs.loopmax;
        }
    }
    if (cs.presRelax != 1.0f) {
        for (const ThreadBlock& b : mine) relaxPressure(b, cs.presRelax, s.work[2], s.p);
        team.barrier();
    }
}

// Phases 5 to 8 by the case's pressure solver; the leader adds up the time they take.
void solvePressurePhase(solverCommon& s, const SorCoefficients& sor, const MyBlocks& mine,
                        const Team& team) {
    const auto start = std::chrono::steady_clock::now();
    if (s.multigrid)
        solvePressureMultigrid(s, mine, team);
    else
        solvePressure(s, sor, mine, team);
    if (team.leader())
        s.pressureSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Phase 12: the mean of p over all nodes (block sums added in thread order, then divided by
// nx, ny and nz in turn) subtracted at every node.
void adjustMeanPressure(solverCommon& s, const MyBlocks& mine, const Team& team) {
    const CaseParameters& cs = *s.caseParams;
    for (const ThreadBlock& b : mine) s.partialSum[b.thread] = blockSum(b, s.p);
    team.barrier();
    team.single([&] {
        double sum = 0.0;
        for (double part : s.partialSum) sum += part;
        // The ranks' sums added in rank order (the sum itself on one rank).
        sum = s.ranks->allreduceSum(sum);
        s.meanPressure = sum / cs.nx / cs.ny / cs.nz;
    });
    for (const ThreadBlock& b : mine) subtractMean(b, s.meanPressure, s.p);
    team.barrier();
}

// Phase 13: age on the resting walls, then fresh fluid at the inlets starts at age 0.
void applyAge(solverCommon& s, const BoundaryPart& part, const Team& team) {
    team.single([&] { applyAgeBoundary(*s.caseParams, *s.boundary, s.age, part); });
    team.single([&] { applyAgeInlet(*s.boundary, s.age, part); });
}

// Runs one step's parallel region on the team size the sizer chooses and tells it the cost.
template <class Region>
void runTeam(solverCommon& s, Region region) {
    omp_set_dynamic(0);
    const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(s.teamSizer.teamSize())
    region();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The ranks wait for each other at every exchange, so a smaller team on one rank slows
    // them all: every rank's sizer judges the slowest rank's step, and with the same costs
    // (and the same sweeps) all of them choose the same team sizes at the same steps.
    const double seconds = s.slab.single() ? took.count() : s.ranks->allreduceMax(took.count());
    s.teamSizer.record(seconds,
                       s.multigrid ? s.iteration * s.multigrid->sweepsPerCycle() : s.iteration);
}

}  // namespace

void incompSolver::step() {
    releaseOutputFields();
    CaseParameters& cs = *caseParams;
    const MomentumFields f = momentumFields(*this);
    const SorCoefficients sor = sorCoefficients(cs);
    prepareSlab();
    const BoundaryPart part = boundaryPart();
    const bool ranked = !slab.single();
    Field3D* ageField = cs.ageFlag ? &age : nullptr;

    runTeam(*this, [&] {
        const MyBlocks mine(blocks);
        const Team team(barrier);

        // Phases 1, 2 and 3 in one pass: the face terms and the stresses read only the velocity.
        for (const ThreadBlock& b : mine) computeInteriorRhsAndFaces(cs, f, b);
        team.barrier();
        // The pressure equation reads the advection terms and the divergence beside the slab.
        if (ranked) team.single([&] { exchange({&work[0], &work[1], &work[2], &work[3]}, 1); });
        for (const ThreadBlock& b : mine)
            pressureRhs(cs, b, work[0], work[1], work[2], work[3], work[4]);
        team.barrier();
        solvePressurePhase(*this, sor, mine, team);
        // Phases 9 and 10 in one pass: each node needs only itself and p, which neither writes.
        for (const ThreadBlock& b : mine) updateWithPressureGradient(cs, cs.deltat, p, f, b);
        team.barrier();
        // The boundary values of the slab read the updated fields beside it.
        if (ranked) team.single([&] { exchange({&u, &v, &w, &y, ageField}); });
        team.single([&] {
            applyFlowBoundaries(cs, *boundary, u, v, w, y, nullptr, p, cs.speciesActive, part);
        });
        if (cs.presAdjustFlag) adjustMeanPressure(*this, mine, team);
        if (cs.ageFlag) applyAge(*this, part, team);
    });
    // The next step reads every field beside the slab as its owner ends this one (the boundary
    // values this rank set in its halo may differ from the owner's).
    if (ranked) exchange({&u, &v, &w, &p, &y, ageField});
    slabsAdvanced();
}

void incompSolverThermo::step() {
    releaseOutputFields();
    CaseParameters& cs = *caseParams;
    const ThermoFields f = thermoFields(*this);
    const SorCoefficients sor = sorCoefficients(cs);
    prepareSlab();
    const BoundaryPart part = boundaryPart();
    const bool ranked = !slab.single();
    Field3D* ageField = cs.ageFlag ? &age : nullptr;

    runTeam(*this, [&] {
        const MyBlocks mine(blocks);
        const Team team(barrier);

        // Phases 1, 2 and 3 in one pass: the face terms and the stresses read only the velocity
        // and rho.
        for (const ThreadBlock& b : mine) computeInteriorRhsAndFacesThermo(cs, f, b);
        team.barrier();
        // The pressure equation reads the advection terms and the divergence beside the slab.
        if (ranked) team.single([&] { exchange({&work[0], &work[1], &work[2], &work[3]}, 1); });
        for (const ThreadBlock& b : mine)
            pressureRhsThermo(cs, b, rho, u, v, w, work[0], work[1], work[2], work[3], work[4]);
        team.barrier();
        solvePressurePhase(*this, sor, mine, team);
        // Phases 9 and 10 in one pass: each node needs only itself, p and rho.
        for (const ThreadBlock& b : mine) updateWithPressureGradientThermo(cs, cs.deltat, p, f, b);
        team.barrier();
        // The boundary values of the slab read the updated fields beside it.
        if (ranked) team.single([&] { exchange({&u, &v, &w, &y, &T, ageField}); });
        team.single([&] { applyFlowBoundaries(cs, *boundary, u, v, w, y, &T, p, true, part); });
        if (cs.presAdjustFlag) adjustMeanPressure(*this, mine, team);
        if (cs.ageFlag) applyAge(*this, part, team);
        for (const ThreadBlock& b : mine) updateDensity(cs, T, rho, b);
        // Meet here rather than in the run time's barrier at the end of the region, which spins.
        team.barrier();
    });
    // The next step reads every field beside the slab as its owner ends this one (the boundary
    // values this rank set in its halo may differ from the owner's; the density is updated in
    // the owned slab only).
    if (ranked) exchange({&u, &v, &w, &p, &y, &T, &rho, ageField});
    slabsAdvanced();
}

}  // namespace rv
