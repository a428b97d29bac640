// Geometric multigrid for the pressure equation, the alternative to the SOR sweeps chosen by
// presSolver = 1. It solves the same discrete equation as the sweeps, the central Laplacian
// L p = R at every interior node whatever its cell class, with the outermost layer of p held at
// the values the boundary conditions gave it, by V-cycles of red-black Gauss–Seidel smoothing
// on a hierarchy of coarser grids. A solve stops on the sweeps' test: after every cycle the
// largest change of p since the previous check, scaled by 1/presW, against peps.
// Depends on Field3D, CaseParameters and the team barrier of the step.
#pragma once

#include <memory>
#include <vector>

#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/team_sync.h"

namespace rv {

// The team member that runs a part of a solve: its place in the step's team and the barrier
// the whole team meets at (none for a member working alone).
struct TeamMember {
    TeamBarrier* barrier = nullptr;
    int size = 1;
    int member = 0;
    // Per member: the smoothing phases it has finished (set by the solve; null when alone).
    WaitWord* phases = nullptr;

    void wait() const {
        if (barrier) barrier->arriveAndWait(size);
    }
    bool leader() const { return member == 0; }
    // Finishes one more phase and returns once the members next to this one (m − 1 and m + 1)
    // have finished as many.
    void waitForNeighbours() const;
};

// What a solve did, for the case context and the step's loop state.
struct MultigridResult {
    int cycles = 0;          // V-cycles run
    bool converged = false;  // peps > residual at the last check
    double residual = 0;     // largest change of p over the last cycle, times 1/presW
};

class MultigridPressure {
public:
    // The hierarchy of the case's grid (nx, ny, nz and the spacings) for teams of up to
    // cs.numThreads members. Every array a solve needs is allocated here.
    explicit MultigridPressure(const CaseParameters& cs);
    ~MultigridPressure();
    MultigridPressure(const MultigridPressure&) = delete;
    MultigridPressure& operator=(const MultigridPressure&) = delete;

    // V-cycles on p in place until peps > (largest |p − pSnap| over the interior after a cycle)
    // / presW, or loopmax cycles; pSnap := p at every check. The outermost layer of p is only
    // read. Every member of the team calls it with the same arguments; it returns after a last
    // barrier, with the same result for each. The result does not depend on the team's size.
    MultigridResult solve(const CaseParameters& cs, Field3D& p, const Field3D& rhs,
                          Field3D& pSnap, const TeamMember& team);

    // Grids in the hierarchy, the finest included.
    int levels() const;
    // Interior nodes along x, y, z of level l (z is 1 in a two-dimensional case).
    int interiorNodes(int l, int axis) const;
    // About how many SOR sweeps of the finest grid one cycle costs (for the team sizer).
    int sweepsPerCycle() const;

    struct Level;

private:
    std::vector<std::unique_ptr<Level>> levels_;
    bool is3D_ = false;
    std::vector<double> partialMax_;  // per team member, 8 doubles apart
    std::unique_ptr<WaitWord[]> phases_;  // per team member: smoothing phases finished
    std::vector<double> lines_;       // per team member: a row of the finest grid
    std::size_t lineStride_ = 0;
};

}  // namespace rv
