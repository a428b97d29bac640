// The SOR sweep's kernels, included by pressure.cpp only, which compiles them once per
// instruction set. Every node is updated by the same arithmetic whatever kernel reaches it:
//
//   b      = cx·p₊ₓ + cy·(p₋y + p₊y) [+ cz·(p₋z + p₊z)] − cr·R + c0·p      (old p₊, new p₋)
//   p[x+m] = c_{m+1}·p[x−1] + B_m,   B_0 = b_0,  B_m = cx·B_{m−1} + b_m      (m = 0 … 3)
//
// along a row cut into groups of four nodes from the first interior node (c₁ = cx, c₂ = cx²,
// c₃ = c₂·cx, c₄ = c₂²), the nodes after the last whole group one by one as p = cx·p[x−1] + b.
// So the field after a sweep depends only on which neighbours a node sees updated, never on
// the order the kernels visit the nodes in, as long as every node comes after its −x, −y, −z
// neighbours and before its +x, +y, +z neighbours.
//
// Kernels:
//  - sweepRow: one row, the gathering pass over the row then the carried recurrence; the only
//    kernel for rows next to another block (their neighbours' values are read, and their own
//    written, with relaxed atomic access).
//  - sweepBand: four rows at once as a skewed wavefront, row j+l a few groups behind row j+l−1,
//    so that the four vector lanes hold independent groups: each step gathers the terms of four
//    groups (one per row), transposes them so that lane l holds row j+l, runs the four-node
//    recurrence of all four rows in the lanes, and transposes back. Used in 2D only: in 3D its
//    eighteen concurrent row streams (four rows in each of three planes, and R) defeat the
//    prefetchers once the planes leave L2, and the row kernel is faster there.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "solver/field3d.h"
#include "solver/pressure.h"
#include "solver/thread_block.h"

namespace rv::sor_kernel {

// The kernels are always inlined, so that each entry point of pressure.cpp compiles the whole
// sweep for its instruction set.
#define RV_SWEEP_INLINE [[gnu::always_inline]] inline

// Row segment length gathered at once by sweepRow; the segment buffers stay in L1.
constexpr int kChunk = 512;

RV_SWEEP_INLINE double loadRelaxed(double& x) {
    return std::atomic_ref<double>(x).load(std::memory_order_relaxed);
}
RV_SWEEP_INLINE void storeRelaxed(double& x, double value) {
    std::atomic_ref<double>(x).store(value, std::memory_order_relaxed);
}

// Copies n values of a row another thread may be writing.
RV_SWEEP_INLINE void copyForeign(double* src, double* __restrict dst, int n) {
    for (int m = 0; m < n; ++m) dst[m] = loadRelaxed(src[m]);
}

// b[m] := cx·xp[m] + cy·(ym[m] + yp[m]) [+ cz·(zm[m] + zp[m])] − cr·r[m] + c0·own[m].
template <bool k3D>
RV_SWEEP_INLINE void gatherRowTerms(const SorCoefficients& c, const double* __restrict xp,
                                    const double* __restrict own, const double* __restrict ym,
                                    const double* __restrict yp, const double* __restrict zm,
                                    const double* __restrict zp, const double* __restrict r,
                                    double* __restrict out, int n) {
    const double cx = c.cx, cy = c.cy, cz = c.cz, cr = c.cr, c0 = c.c0;
    for (int m = 0; m < n; ++m) {
        double s = cx * xp[m] + cy * (ym[m] + yp[m]);
        if constexpr (k3D) s += cz * (zm[m] + zp[m]);
        out[m] = s - cr * r[m] + c0 * own[m];
    }
}

// p[m] := cx·p[m−1] + b[m] from the carried p[−1], in groups of four as the header says;
// returns the last value. The partial sums B of a group do not wait for the carry, so the chain
// from one group to the next is a single multiply-add.
template <bool kAtomic>
RV_SWEEP_INLINE double recurrence(double cx, double carry, const double* __restrict bterm,
                                  double* p, int n) {
    const double c2 = cx * cx, c3 = c2 * cx, c4 = c2 * c2;
    auto put = [](double& dst, double value) {
        if constexpr (kAtomic)
            storeRelaxed(dst, value);
        else
            dst = value;
    };
    int m = 0;
    for (; m + 4 <= n; m += 4) {
        const double b0 = bterm[m];
        const double b1 = cx * b0 + bterm[m + 1];
        const double b2 = cx * b1 + bterm[m + 2];
        const double b3 = cx * b2 + bterm[m + 3];
        put(p[m], cx * carry + b0);
        put(p[m + 1], c2 * carry + b1);
        put(p[m + 2], c3 * carry + b2);
        carry = c4 * carry + b3;
        put(p[m + 3], carry);
    }
    for (; m < n; ++m) {
        carry = cx * carry + bterm[m];
        put(p[m], carry);
    }
    return carry;
}

// Largest |p − pSnap| over n nodes, with pSnap := p.
RV_SWEEP_INLINE double measureRow(const double* __restrict p, double* __restrict snap, int n,
                                  double largest) {
    for (int m = 0; m < n; ++m) {
        const double d = std::fabs(p[m] - snap[m]);
        snap[m] = p[m];
        largest = d > largest ? d : largest;
    }
    return largest;
}

// What the kernels of one block need: the arrays, strides and the block's interior.
struct SweepSpan {
    double* p;
    const double* r;
    double* snap;
    std::ptrdiff_t sy, sz;
    const ThreadBlock* b;
    int i0, i1;                 // interior x range
    bool foreignXm, foreignXp;  // the x neighbours of the row's ends belong to another block

    SweepSpan(const ThreadBlock& block, Field3D& pf, const Field3D& rf, Field3D& snapf)
        : p(pf.data),
          r(rf.data),
          snap(snapf.data),
          sy(pf.nx),
          sz(pf.nxny),
          b(&block),
          i0(block.ix.begin),
          i1(block.ix.end),
          foreignXm(block.ix.begin - 1 < block.x.begin),
          foreignXp(block.ix.end >= block.x.end) {}

    std::ptrdiff_t row(int j, int k) const { return std::ptrdiff_t(k) * sz + std::ptrdiff_t(j) * sy; }
    // Whether the nodes of plane k next to plane k ± 1 read another block's nodes.
    bool foreignPlane(int k, bool k3D) const {
        return foreignXm || foreignXp || (k3D && (k - 1 < b->z.begin || k + 1 >= b->z.end));
    }
    // Row j of plane k reads or is read by another block's thread.
    bool foreignRow(int j, int k, bool k3D) const {
        return foreignPlane(k, k3D) || j - 1 < b->y.begin || j + 1 >= b->y.end;
    }
};

// One row of the block's interior: the gathering pass, then the recurrence, segment by segment.
template <bool k3D>
RV_SWEEP_INLINE double sweepRow(const SorCoefficients& c, const SweepSpan& g, int j, int k,
                                bool measure, double largest) {
    const int i0 = g.i0, i1 = g.i1;
    const std::ptrdiff_t sy = g.sy, sz = g.sz;
    const ThreadBlock& b = *g.b;
    const bool foreignZm = k3D && k - 1 < b.z.begin;
    const bool foreignZp = k3D && k + 1 >= b.z.end;
    const bool foreignYm = j - 1 < b.y.begin;
    const bool foreignYp = j + 1 >= b.y.end;
    // A row next to another block is read by that block's thread while we write it.
    const bool atomicRow =
        foreignYm || foreignYp || foreignZm || foreignZp || g.foreignXm || g.foreignXp;
    double* row = g.p + g.row(j, k);
    const double* rrow = g.r + g.row(j, k);
    double* snap = g.snap + g.row(j, k);

    alignas(64) double bterm[kChunk];
    alignas(64) double rowYm[kChunk], rowYp[kChunk], rowZm[kChunk], rowZp[kChunk];

    double carry = g.foreignXm ? loadRelaxed(row[i0 - 1]) : row[i0 - 1];
    for (int s = i0; s < i1; s += kChunk) {
        const int n = std::min(kChunk, i1 - s);
        double* own = row + s;
        const double* ym = own - sy;
        const double* yp = own + sy;
        const double* zm = k3D ? own - sz : nullptr;
        const double* zp = k3D ? own + sz : nullptr;
        // Rows of other blocks are read once, atomically, into local copies.
        if (foreignYm) {
            copyForeign(own - sy, rowYm, n);
            ym = rowYm;
        }
        if (foreignYp) {
            copyForeign(own + sy, rowYp, n);
            yp = rowYp;
        }
        if constexpr (k3D) {
            if (foreignZm) {
                copyForeign(own - sz, rowZm, n);
                zm = rowZm;
            }
            if (foreignZp) {
                copyForeign(own + sz, rowZp, n);
                zp = rowZp;
            }
        }
        // All but the last node read their +x neighbour inside the segment or row.
        gatherRowTerms<k3D>(c, own + 1, own, ym, yp, zm, zp, rrow + s, bterm, n - 1);
        {
            const int m = n - 1;
            const bool lastOfRow = s + n == i1;
            const double xp = lastOfRow && g.foreignXp ? loadRelaxed(own[n]) : own[n];
            gatherRowTerms<k3D>(c, &xp, own + m, ym + m, yp + m, k3D ? zm + m : nullptr,
                                k3D ? zp + m : nullptr, rrow + s + m, bterm + m, 1);
        }
        carry = atomicRow ? recurrence<true>(c.cx, carry, bterm, own, n)
                          : recurrence<false>(c.cx, carry, bterm, own, n);
        if (measure) largest = measureRow(own, snap + s, n, largest);
    }
    return largest;
}

// ---------------------------------------------------------------------------------------------
// Four rows as a skewed wavefront.

typedef double V4 __attribute__((vector_size(32)));
typedef long long I4 __attribute__((vector_size(32)));

RV_SWEEP_INLINE V4 load4(const double* x) {
    V4 v;
    __builtin_memcpy(&v, x, sizeof v);
    return v;
}
RV_SWEEP_INLINE void store4(double* x, V4 v) {
    __builtin_memcpy(x, &v, sizeof v);
}

// Rows of a 4×4 tile become its columns.
RV_SWEEP_INLINE void transpose(V4& a, V4& b, V4& c, V4& d) {
    const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    const V4 t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const V4 t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
    const V4 t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The gathered term b of the node at q (its R at rq), one node or four at a time.
template <bool k3D, class T>
RV_SWEEP_INLINE T nodeTerm(const SorCoefficients& c, T own, T xp, T ym, T yp, T zm, T zp, T r) {
    T s = c.cx * xp + c.cy * (ym + yp);
    if constexpr (k3D) s += c.cz * (zm + zp);
    return s - c.cr * r + c.c0 * own;
}

template <bool k3D>
RV_SWEEP_INLINE double scalarTerm(const SorCoefficients& c, const double* q, const double* rq,
                                  std::ptrdiff_t sy, std::ptrdiff_t sz) {
    return nodeTerm<k3D>(c, q[0], q[1], q[-sy], q[sy], k3D ? q[-sz] : 0.0, k3D ? q[sz] : 0.0,
                         rq[0]);
}

template <bool k3D>
RV_SWEEP_INLINE V4 vectorTerm(const SorCoefficients& c, const double* q, const double* rq,
                              std::ptrdiff_t sy, std::ptrdiff_t sz) {
    const V4 zero = {0, 0, 0, 0};
    return nodeTerm<k3D>(c, load4(q), load4(q + 1), load4(q - sy), load4(q + sy),
                         k3D ? load4(q - sz) : zero, k3D ? load4(q + sz) : zero, load4(rq));
}

// Groups a row of the band trails the row before it by. Row j+l+1 reads row j+l's new values
// kSkew steps after they were made, so the step that makes them (its terms, transposes and
// recurrence, some fifty cycles of latency) overlaps the next steps instead of stalling them.
constexpr int kSkew = 3;

// Rows j … j+3 of plane k, none next to another block, with at least one whole group each.
// Step G updates group G − kSkew·l of row j+l: its −y neighbours (row j+l−1, same group) were
// updated kSkew steps before, its +y neighbours (row j+l+1) come kSkew steps later, and its +x
// neighbour (the first node of the next group) later in the same row, so no lane reads what
// another writes in the step. A lane whose row has not started or has finished computes on the
// row's first or last group and stores nothing. A row's last nodes after its whole groups follow
// its last group in the same step.
template <bool k3D>
RV_SWEEP_INLINE void sweepBand(const SorCoefficients& c, const SweepSpan& g, int j, int k) {
    const std::ptrdiff_t sy = g.sy, sz = g.sz;
    const int n = g.i1 - g.i0, groups = n / 4, tail = n % 4;
    const SorCoefficients k1 = c;  // local copy: the stores below cannot alias it
    const double cx = k1.cx, c2 = cx * cx, c3 = c2 * cx, c4 = c2 * c2;
    const std::ptrdiff_t o = g.row(j, k) + g.i0;
    double* const p0 = g.p + o;
    const double* const r0 = g.r + o;

    // The nodes of row j+l after its last whole group, from the carried value.
    auto rowTail = [&](int l, double carry) {
        double* x = p0 + l * sy + 4 * groups;
        const double* rx = r0 + l * sy + 4 * groups;
        for (int m = 0; m < tail; ++m) {
            carry = cx * carry + scalarTerm<k3D>(k1, x + m, rx + m, sy, sz);
            x[m] = carry;
        }
    };

    // The terms of the groups at p0 + at[l], transposed: t_m holds node m of the four groups.
    struct Terms {
        V4 t0, t1, t2, t3;
    };
    auto termsAt = [&](const std::ptrdiff_t* at) {
        Terms t{vectorTerm<k3D>(k1, p0 + at[0], r0 + at[0], sy, sz),
                vectorTerm<k3D>(k1, p0 + at[1], r0 + at[1], sy, sz),
                vectorTerm<k3D>(k1, p0 + at[2], r0 + at[2], sy, sz),
                vectorTerm<k3D>(k1, p0 + at[3], r0 + at[3], sy, sz)};
        transpose(t.t0, t.t1, t.t2, t.t3);
        return t;
    };
    // The recurrence of the four groups from their terms: their new values (q_l the group of
    // row j+l) and the carries after them.
    auto recur = [&](const Terms& t, V4 carry, V4& q0, V4& q1, V4& q2, V4& q3) {
        const V4 b1 = cx * t.t0 + t.t1;
        const V4 b2 = cx * b1 + t.t2;
        const V4 b3 = cx * b2 + t.t3;
        q0 = cx * carry + t.t0;
        q1 = c2 * carry + b1;
        q2 = c3 * carry + b2;
        const V4 next = c4 * carry + b3;
        q3 = next;
        transpose(q0, q1, q2, q3);
        return next;
    };
    auto groupStep = [&](const std::ptrdiff_t* at, V4 carry, V4& q0, V4& q1, V4& q2, V4& q3) {
        return recur(termsAt(at), carry, q0, q1, q2, q3);
    };

    V4 carry = {p0[-1], p0[sy - 1], p0[2 * sy - 1], p0[3 * sy - 1]};
    const int steps = groups + 3 * kSkew;
    // Steps with all four lanes live and no row ending: [3·kSkew, groups − 1).
    const int steadyBegin = 3 * kSkew, steadyEnd = groups - 1;
    for (int step = 0; step < steps;) {
        if (step == steadyBegin && steadyBegin < steadyEnd) {
            std::ptrdiff_t at[4] = {4 * std::ptrdiff_t(step), sy + 4 * std::ptrdiff_t(step - kSkew),
                                    2 * sy + 4 * std::ptrdiff_t(step - 2 * kSkew),
                                    3 * sy + 4 * std::ptrdiff_t(step - 3 * kSkew)};
            // Software-pipelined: the terms of the next step are gathered before this step's
            // recurrence, so that the two overlap. They read nothing this step writes: with a
            // skew of two or more, the −y neighbours they need were stored steps before.
            static_assert(kSkew >= 2);
            Terms t = termsAt(at);
            for (; step < steadyEnd; ++step) {
                const std::ptrdiff_t nextAt[4] = {at[0] + 4, at[1] + 4, at[2] + 4, at[3] + 4};
                const Terms tn = termsAt(nextAt);
                V4 q0, q1, q2, q3;
                carry = recur(t, carry, q0, q1, q2, q3);
                store4(p0 + at[0], q0);
                store4(p0 + at[1], q1);
                store4(p0 + at[2], q2);
                store4(p0 + at[3], q3);
                for (int l = 0; l < 4; ++l) at[l] = nextAt[l];
                t = tn;
            }
            continue;
        }
        std::ptrdiff_t at[4];
        I4 live;
        for (int l = 0; l < 4; ++l) {
            const int gi = step - kSkew * l;
            live[l] = gi >= 0 && gi < groups ? -1 : 0;
            at[l] = l * sy + 4 * std::ptrdiff_t(std::clamp(gi, 0, groups - 1));
        }
        V4 q0, q1, q2, q3;
        const V4 next = groupStep(at, carry, q0, q1, q2, q3);
        if (live[0]) store4(p0 + at[0], q0);
        if (live[1]) store4(p0 + at[1], q1);
        if (live[2]) store4(p0 + at[2], q2);
        if (live[3]) store4(p0 + at[3], q3);
        carry = live != 0 ? next : carry;
        // The row whose last group this step did gets its last nodes.
        const int done = step - (groups - 1);
        if (tail > 0 && done >= 0 && done % kSkew == 0 && done / kSkew < 4)
            rowTail(done / kSkew, carry[done / kSkew]);
        ++step;
    }
}

// Rows [ja, jb) of plane k: in 2D four at a time where none of them borders another block, one
// at a time otherwise (and always in 3D). With `measure`, each row's change is measured right after it is swept.
template <bool k3D>
RV_SWEEP_INLINE double sweepRows(const SorCoefficients& c, const SweepSpan& g, int k, int ja,
                                 int jb, bool measure, double largest) {
    const ThreadBlock& b = *g.b;
    const bool bandsPossible = !k3D && !g.foreignPlane(k, k3D) && g.i1 - g.i0 >= 4;
    const int n = g.i1 - g.i0;
    int j = ja;
    while (j < jb) {
        if (bandsPossible && j + 4 <= jb && j - 1 >= b.y.begin && j + 4 < b.y.end) {
            sweepBand<k3D>(c, g, j, k);
            if (measure)
                for (int l = 0; l < 4; ++l) {
                    const std::ptrdiff_t o = g.row(j + l, k) + g.i0;
                    largest = measureRow(g.p + o, g.snap + o, n, largest);
                }
            j += 4;
        } else {
            largest = sweepRow<k3D>(c, g, j, k, measure, largest);
            ++j;
        }
    }
    return largest;
}

// `count` sweeps of the block in one pass through memory (count ≥ 1), measuring the change of
// the last one when asked. Sweep s+1 trails sweep s: the interior is cut into columns of
// `tileRows` rows along y, each column taken through all its planes with sweep s+1 one plane
// behind sweep s and its rows shifted down by four, so that every node of sweep s+1 comes after
// sweep s has updated its +x, +y and +z neighbours and before sweep s reads it again. Columns
// meet where their shifted rows meet, so the columns of one sweep tile the interior.
template <bool k3D>
RV_SWEEP_INLINE double sweepPass(const SorCoefficients& c, const ThreadBlock& b, Field3D& p,
                                 const Field3D& r, Field3D& snap, int count, bool measureLast,
                                 int tileRows) {
    if (b.ix.empty() || b.iy.empty() || b.iz.empty()) return 0.0;
    const SweepSpan g(b, p, r, snap);
    double largest = 0.0;
    const int y0 = b.iy.begin, y1 = b.iy.end, z0 = b.iz.begin, planes = b.iz.size();
    if (count <= 1) {
        for (int k = b.iz.begin; k < b.iz.end; ++k)
            largest = sweepRows<k3D>(c, g, k, y0, y1, measureLast, largest);
        return largest;
    }
    constexpr int kShift = 4;
    const int lag = kShift * (count - 1);
    for (int yc = y0; yc - lag < y1; yc += tileRows)
        for (int step = 0; step < planes + count - 1; ++step)
            for (int s = 0; s < count; ++s) {
                const int kz = step - s;
                if (kz < 0 || kz >= planes) continue;
                const int ja = std::max(y0, yc - kShift * s);
                const int jb = std::min(y1, yc + tileRows - kShift * s);
                if (ja >= jb) continue;
                largest = sweepRows<k3D>(c, g, z0 + kz, ja, jb, measureLast && s == count - 1,
                                         largest);
            }
    return largest;
}

}  // namespace rv::sor_kernel
