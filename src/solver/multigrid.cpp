// Multigrid V-cycles for the pressure equation.
//
// The equation at every interior node of level 0 (the solver's grid), p on the outermost layer
// given:
//   L p = Σ_d (p₊ + p₋ − 2p)/h_d² = R.
// A cycle on level l with unknown u and right-hand side f:
//   ν₁ red-black Gauss–Seidel sweeps (slightly over-relaxed);  r := f − L u;
//   f' := restriction of r;  u' := 0;  a cycle on level l + 1 for L' u' = f';
//   u += prolongation of u';  ν₂ sweeps.
// A sweep is one pass through memory (the black nodes trail the red ones by a plane), and
// carries the residual of the last pre-smoothing sweep and the change check of the last sweep
// of level 0 along with it.
// Coarser levels keep every second interior node along each halved direction, counted from the
// first: n interior nodes become ⌊n/2⌋, so a direction with an even count ends on a shorter
// interval next to its last boundary node, and the coarse operator is the three-point
// Laplacian of unequal spacings there,
//   ∂²u ≈ 2/(h₋ + h₊)·((u₊ − u)/h₊ − (u − u₋)/h₋).
// The outermost layer of every coarser level holds 0: the boundary values of p are part of the
// fine equation (walls, inflows, open faces all reach the pressure through them), so the
// corrections vanish there. Prolongation interpolates linearly between the coarse nodes;
// restriction is its transpose weighted by the nodes' spans (full weighting on equal spacings).
// A direction whose spacing has grown to more than 1.5 times the finest of the others waits
// while they catch up, so that point smoothing stays effective on stretched cells.
//
// Every pass is shared out by planes (rows in 2D) among the team: a smoothing sweep waits for
// the members next to it, the grid transfers for the whole team. A red-black pass updates one
// colour from the other only, so the result does not depend on how the planes are shared out.
// Levels too small to share are run by the leader alone.
#include "solver/multigrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <omp.h>

namespace rv {

namespace {

// The kernels are always inlined into the cycle, which is compiled once for AVX2 and once for
// the baseline; the arithmetic is the same in both (no fused multiply-adds), so the results are.
#define RV_MG_INLINE [[gnu::always_inline]] inline
#define RV_MG_LAMBDA __attribute__((always_inline))

// Smoothing sweeps before and after the coarse-grid correction, and on the coarsest grid
// (at most two interior nodes along any direction, where they solve the equation outright).
// The sweeps over-relax a little, which halves the cycles a time step needs in 2D.
constexpr double kSmoothingOmega = 1.15;
constexpr int kPreSmooth = 2;
constexpr int kPostSmooth = 2;
constexpr int kCoarsestSweeps = 16;
static_assert(kPreSmooth >= 1 && kPostSmooth >= 1, "the residual and the check ride on sweeps");
// A level with fewer nodes is run by the leader alone, and so are all coarser ones.
constexpr std::size_t kSerialNodes = 1024;
// Directions longer than this many times the finest spacing wait to be halved.
constexpr double kStretchLimit = 1.5;
// Doubles between the partial maxima of two team members (one cache line).
constexpr int kMaxStride = 8;

// [begin, end) share of member `m` of `size` in [lo, hi).
IndexRange share(int lo, int hi, int m, int size) {
    const std::int64_t n = hi - lo;
    return {lo + static_cast<int>(n * m / size), lo + static_cast<int>(n * (m + 1) / size)};
}

}  // namespace

// One direction of one level: nodes 0 … m + 1, the first and last on the boundary.
struct MultigridAxis {
    int m = 0;
    double unit = 1;                 // spacing of level 0 (m)
    std::vector<std::int64_t> pos;   // node positions in units of level 0's spacing
    std::vector<double> lo, hi, dg;  // weights of u₋ and u₊ in L, and their sum, nodes 1 … m

    void setWeights(bool finest) {
        lo.assign(m + 2, 0.0);
        hi.assign(m + 2, 0.0);
        dg.assign(m + 2, 0.0);
        for (int i = 1; i <= m; ++i) {
            if (finest) {
                // Exactly the coefficients the SOR sweep uses.
                lo[i] = hi[i] = 1.0 / (unit * unit);
            } else {
                const double a = double(pos[i] - pos[i - 1]) * unit;
                const double b = double(pos[i + 1] - pos[i]) * unit;
                lo[i] = 2.0 / (a * (a + b));
                hi[i] = 2.0 / (b * (a + b));
            }
            dg[i] = lo[i] + hi[i];
        }
    }
    bool uniform() const {
        for (int i = 1; i <= m; ++i)
            if (lo[i] != lo[1] || hi[i] != lo[1]) return false;
        return true;
    }
    double meanSpacing() const { return double(pos[m + 1] - pos[0]) / (m + 1); }
};

// How one direction of a level maps onto the next finer level's.
struct MultigridTransfer {
    // Restriction: coarse node I gathers the fine nodes centre[I] − 1, centre[I], centre[I] + 1.
    std::vector<int> centre;
    std::vector<std::array<double, 3>> gather;
    // Prolongation: fine node f takes w0·u'[c0] + w1·u'[c1].
    std::vector<int> c0, c1;
    std::vector<double> w0, w1;
};

struct MultigridPressure::Level {
    std::array<MultigridAxis, 3> axis;
    std::array<MultigridTransfer, 3> fromFiner;  // unused on level 0
    int nx = 0, ny = 0, nz = 0;         // array extents, boundary layers included
    bool uniform = false;
    bool serial = false;
    ResizableField3D ownU, ownF, r;
    Field3D* u = nullptr;
    const Field3D* f = nullptr;
};

namespace {

using Level = MultigridPressure::Level;

// The coarser version of axis `a`: halved, or the same nodes when `halve` is false.
MultigridAxis coarserAxis(const MultigridAxis& a, bool halve, MultigridTransfer& t) {
    MultigridAxis c;
    c.unit = a.unit;
    c.m = halve ? a.m / 2 : a.m;
    c.pos.resize(c.m + 2);
    for (int I = 0; I <= c.m; ++I) c.pos[I] = a.pos[halve ? 2 * I : I];
    c.pos[c.m + 1] = a.pos[a.m + 1];
    c.setWeights(false);

    t.c0.assign(a.m + 2, 0);
    t.c1.assign(a.m + 2, 0);
    t.w0.assign(a.m + 2, 0.0);
    t.w1.assign(a.m + 2, 0.0);
    for (int f = 1; f <= a.m; ++f) {
        if (!halve || f % 2 == 0) {
            t.c0[f] = t.c1[f] = halve ? f / 2 : f;
            t.w0[f] = 1.0;
        } else {
            const int l = (f - 1) / 2, r = (f + 1) / 2;
            const double span = double(c.pos[r] - c.pos[l]);
            t.c0[f] = l;
            t.c1[f] = r;
            t.w0[f] = double(c.pos[r] - a.pos[f]) / span;
            t.w1[f] = double(a.pos[f] - c.pos[l]) / span;
        }
    }
    t.centre.assign(c.m + 2, 0);
    t.gather.assign(c.m + 2, {0.0, 0.0, 0.0});
    for (int I = 1; I <= c.m; ++I) {
        const int f = halve ? 2 * I : I;
        t.centre[I] = f;
        if (!halve) {
            t.gather[I] = {0.0, 1.0, 0.0};
            continue;
        }
        // The prolongation weight of coarse I at each fine neighbour times the span it stands
        // for, normalised; boundary nodes carry no residual.
        std::array<double, 3> w{};
        for (int s = 0; s < 3; ++s) {
            const int g = f - 1 + s;
            if (g < 1 || g > a.m) continue;
            const double p = t.c0[g] == I ? t.w0[g] : 0.0;
            const double q = t.c1[g] == I && t.c1[g] != t.c0[g] ? t.w1[g] : 0.0;
            w[s] = (p + q) * double(a.pos[g + 1] - a.pos[g - 1]);
        }
        const double sum = w[0] + w[1] + w[2];
        for (double& x : w) x /= sum;
        t.gather[I] = w;
    }
    return c;
}

void finishLevel(Level& L, bool is3D) {
    L.nx = L.axis[0].m + 2;
    L.ny = L.axis[1].m + 2;
    L.nz = is3D ? L.axis[2].m + 2 : 1;
    L.uniform = L.axis[0].uniform() && L.axis[1].uniform() && (!is3D || L.axis[2].uniform());
    L.serial = std::size_t(L.nx) * L.ny * L.nz < kSerialNodes;
    L.r.resize(L.nx, L.ny, L.nz);
}

// Planes of a level along its outermost direction that carry unknowns: z interior in 3D, y
// interior in 2D.
template <bool k3D>
int outerCount(const Level& L) {
    return k3D ? L.axis[2].m : L.axis[1].m;
}

// Calls row(j, k) for the interior rows of planes [b, e) of the outermost direction.
template <bool k3D, class Row>
RV_MG_INLINE void forRows(const Level& L, IndexRange planes, Row row) {
    if constexpr (k3D) {
        for (int k = planes.begin + 1; k < planes.end + 1; ++k)
            for (int j = 1; j <= L.axis[1].m; ++j) row(j, k);
    } else {
        for (int j = planes.begin + 1; j < planes.end + 1; ++j) row(j, 0);
    }
}

// The y and z parts of L at row (j, k): weights and the rows they apply to.
template <bool k3D>
struct Cross {
    double yl, yh, zl, zh, d;
    const double *ym, *yp, *zm, *zp;

    RV_MG_INLINE Cross(const Level& L, const Field3D& u, int j, int k) {
        const std::size_t o = u.index(0, j, k);
        yl = L.axis[1].lo[j];
        yh = L.axis[1].hi[j];
        d = L.axis[1].dg[j];
        ym = u.data + o - u.nx;
        yp = u.data + o + u.nx;
        zl = zh = 0;
        zm = zp = nullptr;
        if constexpr (k3D) {
            zl = L.axis[2].lo[k];
            zh = L.axis[2].hi[k];
            d += L.axis[2].dg[k];
            zm = u.data + o - u.nxny;
            zp = u.data + o + u.nxny;
        }
    }
    RV_MG_INLINE double at(int i) const {
        double s = yl * ym[i] + yh * yp[i];
        if constexpr (k3D) s += zl * zm[i] + zh * zp[i];
        return s;
    }
};

// One colour of a red-black Gauss–Seidel sweep on row (j, k): the nodes with (i + j + k) mod 2
// = colour take u := ω·(Σ weights·neighbours − f)/(Σ weights) + (1 − ω)·u, from neighbours of
// the other colour only. The new values are formed into `line`, packed (a pass that only reads
// the row, so it vectorises), and then stored at every second node.
template <bool k3D>
RV_MG_INLINE void smoothRow(const Level& L, Field3D& u, const Field3D& f, int colour, int j, int k,
                      double* __restrict line) {
    const MultigridAxis& ax = L.axis[0];
    const int m = ax.m;
    const Cross<k3D> c(L, u, j, k);
    double* row = &u(0, j, k);
    const double* __restrict in = row;
    const double* __restrict rhs = f.data + f.index(0, j, k);
    const int i0 = 1 + ((1 + j + k + colour) & 1);
    const int count = i0 <= m ? (m - i0) / 2 + 1 : 0;
    const double w = kSmoothingOmega, keep = 1.0 - kSmoothingOmega;
    if (L.uniform) {
        const double cx = ax.lo[1], scale = w / (2.0 * cx + c.d);
        for (int n = 0; n < count; ++n) {
            const int i = i0 + 2 * n;
            line[n] = (cx * (in[i - 1] + in[i + 1]) + c.at(i) - rhs[i]) * scale + keep * in[i];
        }
    } else {
        for (int n = 0; n < count; ++n) {
            const int i = i0 + 2 * n;
            line[n] = w * (ax.lo[i] * in[i - 1] + ax.hi[i] * in[i + 1] + c.at(i) - rhs[i]) /
                          (ax.dg[i] + c.d) +
                      keep * in[i];
        }
    }
    for (int n = 0; n < count; ++n) row[i0 + 2 * n] = line[n];
}

// r := f − L u on row (j, k).
template <bool k3D>
RV_MG_INLINE void residualRow(const Level& L, const Field3D& u, const Field3D& f, Field3D& r, int j,
                        int k) {
    const MultigridAxis& ax = L.axis[0];
    const int m = ax.m;
    const Cross<k3D> c(L, u, j, k);
    const std::size_t o = u.index(0, j, k);
    const double* __restrict row = u.data + o;
    const double* __restrict rhs = f.data + o;
    double* __restrict out = r.data + o;
    if (L.uniform) {
        const double cx = ax.lo[1], d = 2.0 * cx + c.d;
        for (int i = 1; i <= m; ++i)
            out[i] = rhs[i] - (cx * (row[i - 1] + row[i + 1]) + c.at(i) - d * row[i]);
    } else {
        for (int i = 1; i <= m; ++i)
            out[i] = rhs[i] - (ax.lo[i] * row[i - 1] + ax.hi[i] * row[i + 1] + c.at(i) -
                               (ax.dg[i] + c.d) * row[i]);
    }
}

// Largest |p − pSnap| on row (j, k) and `largest`, with pSnap := p there.
RV_MG_INLINE double measureRow(const Level& L, const Field3D& p, Field3D& snap, int j, int k,
                         double largest) {
    const int m = L.axis[0].m;
    const std::size_t o = p.index(0, j, k);
    const double* __restrict q = p.data + o;
    double* __restrict s = snap.data + o;
    for (int i = 1; i <= m; ++i) {
        const double d = std::fabs(q[i] - s[i]);
        s[i] = q[i];
        largest = d > largest ? d : largest;
    }
    return largest;
}

// What a sweep does besides smoothing, on each row once the values it needs are final: nothing,
// the residual r := f − L u (needs the row and its neighbours), or the change since the last
// check (needs the row).
enum class AfterSweep { Nothing, Residual, Measure };

struct SweepArrays {
    Field3D* u;
    const Field3D* f;
    Field3D* r;     // AfterSweep::Residual
    Field3D* snap;  // AfterSweep::Measure
};

// One red-black sweep over this member's planes (rows in 2D) in a single pass through memory:
// the black nodes of plane q − 1 follow the red ones of plane q (row by row in 3D), as soon as
// all their red neighbours are new. That gives exactly the values of a red pass followed by a
// black one. The black nodes of the first and last plane wait for the neighbouring members' red
// passes (and must not change under them): they follow a wait. The residual of plane q − 2,
// or the change of plane q − 1, follows in the same pass; those of the planes next to the
// member's edges follow the last wait. Returns the largest change measured (0 otherwise).
// A member reads no planes but its own and the edge planes of the members next to it, so when
// every member has planes on this level, the waits are for those two alone; the caller meets
// the whole team before anything reads farther.
template <bool k3D, AfterSweep kAfter>
RV_MG_INLINE double smoothSweep(const Level& L, const SweepArrays& a, IndexRange mine, const TeamMember& team,
                   double* line) {
    Field3D& u = *a.u;
    const Field3D& f = *a.f;
    const int first = mine.begin + 1, last = mine.end;
    const int rows = k3D ? L.axis[1].m : 1;
    const bool neighboursOnly = team.phases && outerCount<k3D>(L) >= team.size;
    auto meet = [&]() RV_MG_LAMBDA {
        if (neighboursOnly)
            team.waitForNeighbours();
        else
            team.wait();
    };
    double largest = 0.0;
    for (int q = first; q <= last; ++q) {
        const bool blackBehind = q - 1 > first;
        for (int j = 1; j <= rows; ++j) {
            smoothRow<k3D>(L, u, f, 0, k3D ? j : q, k3D ? q : 0, line);
            if (!blackBehind) continue;
            smoothRow<k3D>(L, u, f, 1, k3D ? j : q - 1, k3D ? q - 1 : 0, line);
            if constexpr (kAfter == AfterSweep::Measure)
                largest = measureRow(L, u, *a.snap, k3D ? j : q - 1, k3D ? q - 1 : 0, largest);
            if constexpr (kAfter == AfterSweep::Residual)
                if (q - 2 >= first + 2)
                    residualRow<k3D>(L, u, f, *a.r, k3D ? j : q - 2, k3D ? q - 2 : 0);
        }
    }
    meet();
    // The deferred black planes: the first, and the last when it is another.
    const int deferred[2] = {first, last};
    for (int n = 0; n < (first < last ? 2 : first == last ? 1 : 0); ++n) {
        const int q = deferred[n];
        for (int j = 1; j <= rows; ++j) {
            smoothRow<k3D>(L, u, f, 1, k3D ? j : q, k3D ? q : 0, line);
            if constexpr (kAfter == AfterSweep::Measure)
                largest = measureRow(L, u, *a.snap, k3D ? j : q, k3D ? q : 0, largest);
        }
    }
    meet();
    if constexpr (kAfter == AfterSweep::Residual)
        for (int q = first; q <= last; ++q)
            if (q < first + 2 || q > last - 2)
                for (int j = 1; j <= rows; ++j)
                    residualRow<k3D>(L, u, f, *a.r, k3D ? j : q, k3D ? q : 0);
    return largest;
}

// Coarse f := restriction of the fine residual, coarse u := 0, on the coarse planes given. Each
// coarse row first sums its (up to nine) fine rows across y and z into `line`, then gathers
// along x. `line` holds a fine row.
template <bool k3D>
RV_MG_INLINE void restrictResidual(const Level& fine, Level& coarse, IndexRange planes, double* line) {
    const Field3D& r = fine.r;
    Field3D& f = coarse.ownF;
    Field3D& u = coarse.ownU;
    const MultigridTransfer& tx = coarse.fromFiner[0];
    const MultigridTransfer& ty = coarse.fromFiner[1];
    const MultigridTransfer& tz = coarse.fromFiner[2];
    const int m = coarse.axis[0].m, mf = fine.axis[0].m;
    const int* __restrict centre = tx.centre.data();
    const std::array<double, 3>* __restrict gather = tx.gather.data();
    forRows<k3D>(coarse, planes, [&](int J, int K) RV_MG_LAMBDA {
        const double* rows[9];
        double w[9];
        int n = 0;
        const int cy = ty.centre[J];
        const int cz = k3D ? tz.centre[K] : 0;
        for (int c = 0; c < (k3D ? 3 : 1); ++c) {
            const double wz = k3D ? tz.gather[K][c] : 1.0;
            if (wz == 0.0) continue;
            for (int b = 0; b < 3; ++b) {
                const double wy = ty.gather[J][b];
                if (wy == 0.0) continue;
                rows[n] = r.data + r.index(0, cy - 1 + b, k3D ? cz - 1 + c : 0);
                w[n++] = wz * wy;
            }
        }
        double* __restrict sum = line;
        for (int i = 0; i <= mf + 1; ++i) sum[i] = w[0] * rows[0][i];
        for (int q = 1; q < n; ++q) {
            const double* __restrict src = rows[q];
            const double wq = w[q];
            for (int i = 0; i <= mf + 1; ++i) sum[i] += wq * src[i];
        }
        double* __restrict out = &f(0, J, K);
        double* __restrict zero = &u(0, J, K);
        for (int I = 1; I <= m; ++I) {
            const int c = centre[I];
            out[I] = gather[I][0] * sum[c - 1] + gather[I][1] * sum[c] + gather[I][2] * sum[c + 1];
            zero[I] = 0.0;
        }
    });
}

// Fine u += prolongation of the coarse u at the fine interior nodes of the planes given. Each
// fine row first interpolates its (up to four) coarse rows across y and z into `line`, then
// along x. `line` holds a coarse row.
template <bool k3D>
RV_MG_INLINE void prolongAdd(const Level& coarse, const Level& fine, Field3D& u, IndexRange planes,
                double* line) {
    const Field3D& e = coarse.ownU;
    const MultigridTransfer& tx = coarse.fromFiner[0];
    const MultigridTransfer& ty = coarse.fromFiner[1];
    const MultigridTransfer& tz = coarse.fromFiner[2];
    const int m = fine.axis[0].m, mc = coarse.axis[0].m;
    const int* __restrict c0 = tx.c0.data();
    const int* __restrict c1 = tx.c1.data();
    const double* __restrict w0 = tx.w0.data();
    const double* __restrict w1 = tx.w1.data();
    forRows<k3D>(fine, planes, [&](int j, int k) RV_MG_LAMBDA {
        const double* rows[4];
        double w[4];
        int n = 0;
        const int ys[2] = {ty.c0[j], ty.c1[j]};
        const double wys[2] = {ty.w0[j], ty.w1[j]};
        const int zs[2] = {k3D ? tz.c0[k] : 0, k3D ? tz.c1[k] : 0};
        const double wzs[2] = {k3D ? tz.w0[k] : 1.0, k3D ? tz.w1[k] : 0.0};
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 2; ++b) {
                const double wt = wzs[c] * wys[b];
                if (wt == 0.0) continue;
                rows[n] = e.data + e.index(0, ys[b], zs[c]);
                w[n++] = wt;
            }
        double* __restrict sum = line;
        for (int I = 0; I <= mc + 1; ++I) sum[I] = w[0] * rows[0][I];
        for (int q = 1; q < n; ++q) {
            const double* __restrict src = rows[q];
            const double wq = w[q];
            for (int I = 0; I <= mc + 1; ++I) sum[I] += wq * src[I];
        }
        double* __restrict row = &u(0, j, k);
        for (int i = 1; i <= m; ++i) row[i] += w0[i] * sum[c0[i]] + w1[i] * sum[c1[i]];
    });
}

using Levels = std::vector<std::unique_ptr<Level>>;
using CycleFunction = double (*)(Levels&, int, const TeamMember&, double*, std::size_t,
                                 Field3D*);

// The V-cycle from level l down, on the whole team; `lines` holds a row of level 0 for each
// team member. On level 0 the last sweep measures the change since the last check: returns
// this member's largest (0 elsewhere). `recurse` is the cycle itself, for the coarser levels.
template <bool k3D, CycleFunction recurse>
RV_MG_INLINE double vCycleBody(Levels& levels, int l, const TeamMember& team, double* lines,
                               std::size_t lineStride, Field3D* snap) {
    Level& L = *levels[l];
    if (L.serial && team.size > 1) {
        // Too small to share out: the leader runs this level and every coarser one alone.
        double largest = 0.0;
        if (team.leader())
            largest = recurse(levels, l, TeamMember{nullptr, 1, 0}, lines, lineStride, snap);
        team.wait();
        return largest;
    }
    double* line = lines + std::size_t(team.member) * lineStride;
    const IndexRange mine = share(0, outerCount<k3D>(L), team.member, team.size);
    const SweepArrays a{L.u, L.f, &L.r, snap};
    const bool coarsest = l + 1 == int(levels.size());
    const int before = coarsest ? kCoarsestSweeps : kPreSmooth;
    // On the coarsest level the sweeps are the whole cycle.
    for (int s = 0; s < before - (coarsest && snap ? 1 : 0) - (coarsest ? 0 : 1); ++s)
        smoothSweep<k3D, AfterSweep::Nothing>(L, a, mine, team, line);
    if (coarsest) {
        const double largest =
            snap ? smoothSweep<k3D, AfterSweep::Measure>(L, a, mine, team, line) : 0.0;
        team.wait();
        return largest;
    }
    Level& C = *levels[l + 1];
    smoothSweep<k3D, AfterSweep::Residual>(L, a, mine, team, line);
    team.wait();
    const IndexRange coarseMine =
        C.serial && team.size > 1
            ? (team.leader() ? IndexRange{0, outerCount<k3D>(C)} : IndexRange{0, 0})
            : share(0, outerCount<k3D>(C), team.member, team.size);
    restrictResidual<k3D>(L, C, coarseMine, line);
    team.wait();
    recurse(levels, l + 1, team, lines, lineStride, nullptr);
    prolongAdd<k3D>(C, L, *L.u, mine, line);
    team.wait();
    for (int s = 0; s < kPostSmooth - (snap ? 1 : 0); ++s)
        smoothSweep<k3D, AfterSweep::Nothing>(L, a, mine, team, line);
    const double largest =
        snap ? smoothSweep<k3D, AfterSweep::Measure>(L, a, mine, team, line) : 0.0;
    // The finer level (or the check) reads every plane of this one.
    team.wait();
    return largest;
}

template <bool k3D>
double vCycleGeneric(Levels& levels, int l, const TeamMember& team, double* lines,
                     std::size_t lineStride, Field3D* snap) {
    return vCycleBody<k3D, vCycleGeneric<k3D>>(levels, l, team, lines, lineStride, snap);
}

template <bool k3D>
[[gnu::target("avx2")]] double vCycleAvx2(Levels& levels, int l, const TeamMember& team,
                                          double* lines, std::size_t lineStride, Field3D* snap) {
    return vCycleBody<k3D, vCycleAvx2<k3D>>(levels, l, team, lines, lineStride, snap);
}

// The cycle compiled for this processor.
CycleFunction cycleFor(bool is3D) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return is3D ? vCycleAvx2<true> : vCycleAvx2<false>;
    return is3D ? vCycleGeneric<true> : vCycleGeneric<false>;
}

}  // namespace

void TeamMember::waitForNeighbours() const {
    WaitWord& mine = phases[member];
    const std::uint32_t done = mine.value.load(std::memory_order_relaxed) + 1;
    mine.publish(done);
    auto reached = [done](std::uint32_t v) { return std::int32_t(v - done) >= 0; };
    if (member > 0) phases[member - 1].waitUntil(reached);
    if (member + 1 < size) phases[member + 1].waitUntil(reached);
}

MultigridPressure::MultigridPressure(const CaseParameters& cs) : is3D_(cs.nz > 1) {
    auto finest = std::make_unique<Level>();
    const int n[3] = {cs.nx, cs.ny, is3D_ ? cs.nz : 3};
    const double h[3] = {cs.dx, cs.dy, is3D_ ? cs.dz : 1.0};
    const int axes = is3D_ ? 3 : 2;
    for (int d = 0; d < 3; ++d) {
        MultigridAxis& a = finest->axis[d];
        a.m = std::max(0, n[d] - 2);
        a.unit = h[d];
        a.pos.resize(a.m + 2);
        for (int i = 0; i < a.m + 2; ++i) a.pos[i] = i;
        a.setWeights(true);
    }
    finishLevel(*finest, is3D_);
    levels_.push_back(std::move(finest));

    for (;;) {
        const Level& F = *levels_.back();
        // Directions with at least three interior nodes can be halved; of those, the ones
        // whose spacing is within the stretch limit of the finest are.
        double finestSpacing = 0;
        bool any = false;
        for (int d = 0; d < axes; ++d) {
            if (F.axis[d].m < 3) continue;
            const double s = F.axis[d].meanSpacing() * F.axis[d].unit;
            finestSpacing = any ? std::min(finestSpacing, s) : s;
            any = true;
        }
        if (!any) break;
        auto C = std::make_unique<Level>();
        for (int d = 0; d < 3; ++d) {
            const bool halve = d < axes && F.axis[d].m >= 3 &&
                               F.axis[d].meanSpacing() * F.axis[d].unit <=
                                   kStretchLimit * finestSpacing;
            C->axis[d] = coarserAxis(F.axis[d], halve, C->fromFiner[d]);
        }
        finishLevel(*C, is3D_);
        C->ownU.resize(C->nx, C->ny, C->nz);
        C->ownF.resize(C->nx, C->ny, C->nz);
        C->u = &C->ownU;
        C->f = &C->ownF;
        levels_.push_back(std::move(C));
    }
    // Room for the largest team a step may run (at most the case's thread count).
    const int members = std::max({1, cs.numThreads, omp_get_max_threads()});
    partialMax_.assign(std::size_t(members) * kMaxStride, 0.0);
    phases_ = std::make_unique<WaitWord[]>(std::size_t(members));
    lineStride_ = (std::size_t(levels_[0]->nx) + 7) / 8 * 8;
    lines_.assign(std::size_t(members) * lineStride_, 0.0);
}

MultigridPressure::~MultigridPressure() = default;

int MultigridPressure::levels() const {
    return int(levels_.size());
}

int MultigridPressure::interiorNodes(int l, int axis) const {
    if (axis == 2 && !is3D_) return 1;
    return levels_.at(l)->axis[axis].m;
}

int MultigridPressure::sweepsPerCycle() const {
    // Per level: the smoothing sweeps, the residual, the transfers; then the check.
    const double fine = double(levels_[0]->nx) * levels_[0]->ny * levels_[0]->nz;
    double work = 1.0;
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        const Level& L = *levels_[l];
        const double share = double(L.nx) * L.ny * L.nz / fine;
        const bool coarsest = l + 1 == levels_.size();
        work += share * (coarsest ? kCoarsestSweeps : kPreSmooth + kPostSmooth + 2);
    }
    return std::max(1, int(std::lround(work)));
}

MultigridResult MultigridPressure::solve(const CaseParameters& cs, Field3D& p, const Field3D& rhs,
                                         Field3D& pSnap, const TeamMember& team) {
    Level& top = *levels_[0];
    top.u = &p;
    top.f = &rhs;
    MultigridResult result;
    double* partial = partialMax_.data();
    const CycleFunction cycle = cycleFor(is3D_);
    TeamMember member = team;
    if (team.size > 1) {
        // The counts start equal: the team may differ from the last solve's.
        member.phases = phases_.get();
        phases_[team.member].publish(0);
        team.wait();
    }
    while (result.cycles < cs.loopmax && !result.converged) {
        partial[team.member * kMaxStride] =
            cycle(levels_, 0, member, lines_.data(), lineStride_, &pSnap);
        team.wait();
        // Every member takes the same decision from the same values.
        double r = 0.0;
        for (int m = 0; m < team.size; ++m) r = std::max(r, partial[m * kMaxStride]);
        result.residual = r * (1.0 / cs.presW);
        result.converged = cs.peps > result.residual;
        ++result.cycles;
    }
    return result;
}

}  // namespace rv
