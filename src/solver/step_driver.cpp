// The time step of both solvers: one OpenMP parallel region of numThreads threads, thread t on
// block t, running the phase list with a barrier after every phase (both steps run phases 1 and
// 2, and 9 and 10, as one pass each, which need none) and single sections for
// the loop state, the reductions (in thread order) and the boundary conditions, which walk
// lists spanning all blocks.
#include <omp.h>

#include "boundary/boundary_data.h"
#include "solver/boundary_conditions.h"
#include "solver/momentum.h"
#include "solver/pressure.h"
#include "solver/solver.h"
#include "solver/thermo_step.h"

namespace rv {

namespace {

// Residual check and convergence test every this many sweeps.
constexpr int kResidualInterval = 20;

// The blocks this team member works on: block t for thread t. Should the run time give fewer
// threads than blocks, member m takes blocks m, m + team, … so that every block is computed.
class MyBlocks {
public:
    explicit MyBlocks(const std::vector<ThreadBlock>& all)
        : all_(all.data()),
          count_(static_cast<int>(all.size())),
          stride_(omp_get_num_threads()),
          first_(omp_get_thread_num()) {}

    struct Iterator {
        const ThreadBlock* all;
        int t, stride;
        const ThreadBlock& operator*() const { return all[t]; }
        Iterator& operator++() {
            t += stride;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return t < o.t; }
    };
    Iterator begin() const { return {all_, first_, stride_}; }
    Iterator end() const { return {all_, count_, stride_}; }

private:
    const ThreadBlock* all_;
    int count_, stride_, first_;
};

bool stressesActive(const CaseParameters& cs) {
    return cs.Cs != kFree && cs.nz > 1;
}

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

// Phases 5 to 8, run by every team member after the right-hand side of the pressure equation
// (work[4]) is complete: SOR sweeps until converged or loopmax, with the residual check every
// 20th sweep, then the optional relaxation towards the pressure of the start of the solve.
void solvePressure(solverCommon& s, const SorCoefficients& sor, const MyBlocks& mine) {
    CaseParameters& cs = *s.caseParams;
    Field3D& p = s.p;
    Field3D& rhs = s.work[4];
    Field3D& pOld = s.work[2];
    Field3D& pSnap = s.work[3];

#pragma omp single
    {
        s.converged = false;
        s.iteration = 0;
    }
    for (const ThreadBlock& b : mine) {
        s.residual[b.thread] = 0.0;
        startPressureSolve(b, p, pOld, pSnap);
    }

    while (s.iteration < cs.loopmax && !s.converged) {
        const bool check = s.iteration % kResidualInterval == 0;
        for (const ThreadBlock& b : mine) {
            const double d =
                sorSweep(sor, b, p, rhs, pSnap, check ? SorResidual::Measure : SorResidual::Skip);
            if (check) s.residual[b.thread] = d;
        }
#pragma omp barrier
#pragma omp single
        {
            cs.lastIterations = cs.loopmax;
            if (check) {
                double r = 0.0;
                for (double d : s.residual)
                    if (d > r) r = d;
                r = r * (1.0 / cs.presW);
                cs.lastResidual = r;
                if (cs.peps > r) {
                    cs.lastIterations = s.iteration;
                    s.converged = true;
                }
            }
            ++s.iteration;
        }
    }

    if (cs.presRelax != 1.0f) {
        for (const ThreadBlock& b : mine) relaxPressure(b, cs.presRelax, pOld, p);
#pragma omp barrier
    }
}

// Phase 12: the mean of p over all nodes (block sums added in thread order, then divided by
// nx, ny and nz in turn) subtracted at every node.
void adjustMeanPressure(solverCommon& s, const MyBlocks& mine) {
    const CaseParameters& cs = *s.caseParams;
    for (const ThreadBlock& b : mine) s.partialSum[b.thread] = blockSum(b, s.p);
#pragma omp barrier
#pragma omp single
    {
        double sum = 0.0;
        for (double part : s.partialSum) sum += part;
        s.meanPressure = sum / cs.nx / cs.ny / cs.nz;
    }
    for (const ThreadBlock& b : mine) subtractMean(b, s.meanPressure, s.p);
#pragma omp barrier
}

// Phase 13: age on the resting walls, then fresh fluid at the inlets starts at age 0.
void applyAge(solverCommon& s) {
#pragma omp single
    applyAgeBoundary(*s.caseParams, *s.boundary, s.age);
#pragma omp single
    applyAgeInlet(*s.boundary, s.age);
}

}  // namespace

void incompSolver::step() {
    CaseParameters& cs = *caseParams;
    const MomentumFields f = momentumFields(*this);
    const SorCoefficients sor = sorCoefficients(cs);
    const bool stresses = stressesActive(cs);
    omp_set_dynamic(0);

#pragma omp parallel num_threads(cs.numThreads)
    {
        const MyBlocks mine(blocks);

        // Phases 1 and 2 in one pass: the face terms read only the velocity.
        for (const ThreadBlock& b : mine) computeInteriorRhsAndFaces(cs, f, b);
#pragma omp barrier
        if (stresses) {
            for (const ThreadBlock& b : mine) computeStressDivergence(cs, f, b);
#pragma omp barrier
        }
        for (const ThreadBlock& b : mine)
            pressureRhs(cs, b, work[0], work[1], work[2], work[3], work[4]);
#pragma omp barrier
        solvePressure(*this, sor, mine);
        // Phases 9 and 10 in one pass: each node needs only itself and p, which neither writes.
        for (const ThreadBlock& b : mine) updateWithPressureGradient(cs, cs.deltat, p, f, b);
#pragma omp barrier
#pragma omp single
        applyFlowBoundaries(cs, *boundary, u, v, w, y, nullptr, p, cs.speciesActive);
        if (cs.presAdjustFlag) adjustMeanPressure(*this, mine);
        if (cs.ageFlag) applyAge(*this);
    }
}

void incompSolverThermo::step() {
    CaseParameters& cs = *caseParams;
    const ThermoFields f = thermoFields(*this);
    const SorCoefficients sor = sorCoefficients(cs);
    const bool stresses = stressesActive(cs);
    omp_set_dynamic(0);

#pragma omp parallel num_threads(cs.numThreads)
    {
        const MyBlocks mine(blocks);

        // Phases 1 and 2 in one pass: the face terms read only the velocity and rho.
        for (const ThreadBlock& b : mine) computeInteriorRhsAndFacesThermo(cs, f, b);
#pragma omp barrier
        if (stresses) {
            for (const ThreadBlock& b : mine) computeStressDivergenceThermo(cs, f, b);
#pragma omp barrier
        }
        for (const ThreadBlock& b : mine)
            pressureRhsThermo(cs, b, rho, u, v, w, work[0], work[1], work[2], work[3], work[4]);
#pragma omp barrier
        solvePressure(*this, sor, mine);
        // Phases 9 and 10 in one pass: each node needs only itself, p and rho.
        for (const ThreadBlock& b : mine) updateWithPressureGradientThermo(cs, cs.deltat, p, f, b);
#pragma omp barrier
#pragma omp single
        applyFlowBoundaries(cs, *boundary, u, v, w, y, &T, p, true);
        if (cs.presAdjustFlag) adjustMeanPressure(*this, mine);
        if (cs.ageFlag) applyAge(*this);
        for (const ThreadBlock& b : mine) updateDensity(cs, T, rho, b);
    }
}

}  // namespace rv
