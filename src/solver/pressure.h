// Pressure solution: the right-hand side of the pressure equation (constant density and ideal
// gas), the in-place SOR sweep of one thread block (alone or several fused into one pass) with
// its residual measurement, the pressure relaxation, and the block sums and subtraction of the
// mean-pressure adjustment.
// Each function works on one ThreadBlock; the step driver puts the barriers between them.
// Depends on Field3D, ThreadBlock and CaseParameters.
#pragma once

#include <cstddef>

#include "case/case_parameters.h"
#include "solver/field3d.h"
#include "solver/thread_block.h"

namespace rv {

// R := ρ0·(Dx Au + Dy Av + Dz Aw) + (ρ0/Δt)·D + 2μ·(Lx D + Ly D + Lz D) at the block's interior
// nodes, from the advection terms and divergence of the face-complete work arrays (z terms
// only in 3D; aw is not read in 2D).
void pressureRhs(const CaseParameters& cs, const ThreadBlock& b, const Field3D& au,
                 const Field3D& av, const Field3D& aw, const Field3D& div, Field3D& rhs);

// Ideal-gas form: R := (1/Δt)·(Dx(ρu) + Dy(ρv) + Dz(ρw)) + Dx(ρAu) + Dy(ρAv) + Dz(ρAw)
//                       + 2μ·(Lx D + Ly D + Lz D),
// with rhoAu … the density-weighted advection terms (work[0..2]).
void pressureRhsThermo(const CaseParameters& cs, const ThreadBlock& b, const Field3D& rho,
                       const Field3D& u, const Field3D& v, const Field3D& w, const Field3D& rhoAu,
                       const Field3D& rhoAv, const Field3D& rhoAw, const Field3D& div,
                       Field3D& rhs);

// pOld := p and pSnap := p over the whole block (start of the solve); three distinct arrays.
void startPressureSolve(const ThreadBlock& b, const Field3D& p, Field3D& pOld, Field3D& pSnap);

// The constant factors of one sweep:
//   p := ω·(Σ (p₊ + p₋)/h² − R)/(Σ 2/h²) + (1 − ω)·p  =  Σ c·(p₊ + p₋) − cr·R + c0·p.
struct SorCoefficients {
    double cx = 0, cy = 0, cz = 0;  // ω/(h²·Σ 2/h²) per direction (cz = 0 in 2D)
    double cr = 0;                  // ω/(Σ 2/h²)
    double c0 = 0;                  // 1 − ω
    bool is3D = false;
};
SorCoefficients sorCoefficients(const CaseParameters& cs);

// Residual option of a sweep.
enum class SorResidual { Skip, Measure };

// One Gauss–Seidel SOR sweep of the block's interior in place, in an order equivalent to z
// outermost, y, then x innermost (every node after its −x, −y, −z neighbours and before its
// +x, +y, +z ones, so the result is that of the row-by-row order bit for bit). Neighbours in
// other blocks are read, and this block's border nodes written, with relaxed atomic access, so
// that threads sweeping their blocks at the same time never race. With SorResidual::Measure,
// for every interior node d := |p − pSnap|, pSnap := p, and the largest d is returned (0 for an
// empty interior); otherwise returns 0.
double sorSweep(const SorCoefficients& c, const ThreadBlock& b, Field3D& p, const Field3D& rhs,
                Field3D& pSnap, SorResidual residual);

// The instruction sets the sweep is compiled for: the best the processor has (AVX2 where it has
// it), or the baseline every x86-64 processor has. Both give the same bits.
enum class SorInstructions { Best, Baseline };

// `count` sweeps (count ≥ 1) of the block in one pass through memory: the same field as
// `count` calls of sorSweep, the residual option applying to the last sweep only.
double sorSweeps(const SorCoefficients& c, const ThreadBlock& b, Field3D& p, const Field3D& rhs,
                 Field3D& pSnap, int count, SorResidual residual,
                 SorInstructions instructions = SorInstructions::Best);

// The sweep row after row, one row's recurrence at a time: the reference order the others
// are checked against.
double sorSweepByRows(const SorCoefficients& c, const ThreadBlock& b, Field3D& p,
                      const Field3D& rhs, Field3D& pSnap, SorResidual residual);

// How many sweeps the solve fuses into one pass (the same for every block of the case).
int sorSweepsPerPass(const CaseParameters& cs);
// The same for one of several ranks, whose neighbours read its border planes after every pass:
// passes of several sweeps only where the `nodes` one machine sweeps come from memory on every
// sweep, as for a case of several blocks. Every rank must pass the same count, or the ranks
// would exchange their borders a different number of times.
int sorSweepsPerPassOfRank(std::size_t nodes);

// Rows of a column of the block's fused pass.
int sorTileRows(const ThreadBlock& b);

// p := (1 − a)·pOld + a·p at the interior nodes.
void relaxPressure(const ThreadBlock& b, double a, const Field3D& pOld, Field3D& p);

// Sum of p over the whole block, x innermost.
double blockSum(const ThreadBlock& b, const Field3D& p);

// p −= mean over the whole block.
void subtractMean(const ThreadBlock& b, double mean, Field3D& p);

}  // namespace rv
