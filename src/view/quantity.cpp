// The shown quantity and its automatic range.
//
// Q criterion (second invariant of the velocity gradient, positive part):
//   Q = max(0, ½ (u_x v_y + u_x w_z + v_y w_z − u_z w_x − v_z w_y − u_y v_x)),
// divergence scaled by the time step: (u_x + v_y + w_z) Δt, or for the ideal gas
// ((ρu)_x + (ρv)_y + (ρw)_z) Δt / ρ_W. Both are computed node by node in one pass over the
// velocity, each derivative by the gradient operator.
#include "view/quantity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <omp.h>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define RV_FMA_KERNEL 1
#endif

namespace rv {

namespace {

// Kernels built twice, for the baseline instruction set and for 256-bit vectors, the better
// one chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define RV_WIDE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define RV_WIDE_KERNEL
#endif

// Offsets and factor of the derivative at index n of a line of `count` nodes with stride
// `stride`: derivative = (f[idx + plus] - f[idx - minus]) * factor.
struct Stencil {
    std::ptrdiff_t plus = 0, minus = 0;
    double factor = 0;
};
Stencil stencilAt(int n, int count, std::ptrdiff_t stride, double h) {
    Stencil s;
    if (count < 2) return s;
    if (n == 0) {
        s.plus = stride;
        s.factor = 1.0 / h;
    } else if (n == count - 1) {
        s.minus = stride;
        s.factor = 1.0 / h;
    } else {
        s.plus = s.minus = stride;
        s.factor = 0.5 / h;
    }
    return s;
}

inline double diff(const double* f, std::size_t idx, const Stencil& s) {
    return (f[idx + s.plus] - f[idx - s.minus]) * s.factor;
}

// Fields this large are computed by a team of the case's thread count (the solver's team size,
// so that the view never asks for more threads than the run uses); smaller ones serially.
constexpr long kParallelNodes = 1L << 18;

int teamSize(const CaseParameters& cs) {
    return std::max(1, cs.numThreads);
}

// Extremes of the output taken row by row right after the row is written (nodes whose mask
// entry is not 0 are left out when a mask is given).
struct NodeRange {
    const double* out = nullptr;
    const int* mask = nullptr;
    double lo = 1.0e10, hi = -1.0e10;
};

RV_WIDE_KERNEL void rangeOf(const double* d, const int* mask, std::size_t n, double& lo, double& hi) {
    double mx = -1.0e10, mn = 1.0e10;
    if (!mask) {
#pragma omp simd reduction(max : mx) reduction(min : mn)
        for (std::size_t i = 0; i < n; ++i) {
            mx = d[i] > mx ? d[i] : mx;
            mn = d[i] < mn ? d[i] : mn;
        }
    } else {
#pragma omp simd reduction(max : mx) reduction(min : mn)
        for (std::size_t i = 0; i < n; ++i) {
            const bool fluid = mask[i] == 0;
            mx = fluid && d[i] > mx ? d[i] : mx;
            mn = fluid && d[i] < mn ? d[i] : mn;
        }
    }
    lo = mn, hi = mx;
}

// Equal ends widened: minimum 0 when the maximum is not 0, else maximum - 1.
void widen(double& lo, double& hi) {
    if (hi == lo) lo = hi != 0 ? 0 : hi - 1;
}

// Rows of one slab of j at a time: a thread walks its planes k for these rows before the next
// slab, so the three planes a z derivative reads stay in the core's cache while they are used.
constexpr int kSlabRows = 16;

// Runs node(idx, sx, sy, sz) for every node with the stencils of its place; the x stencil of
// interior nodes is the same constant, and the interior of a row goes to rowKernel when given.
// The team splits the planes k (or the rows j of a single plane) into one block a thread. With
// `range`, each row's extremes are taken right after it is written.
template <class Node, class Row = std::nullptr_t>
void forEachNode(int threads, int nx, int ny, int nz, double dx, double dy, double dz, Node node,
                 NodeRange* range = nullptr, Row rowKernel = nullptr) {
    const std::ptrdiff_t sxStride = 1, syStride = nx,
                         szStride = static_cast<std::ptrdiff_t>(nx) * ny;
    const int team = static_cast<long>(nx) * ny * nz >= kParallelNodes ? std::max(1, threads) : 1;
    const bool byPlanes = nz >= team;
    double lo = 1.0e10, hi = -1.0e10;
    auto doRow = [&](int j, int k, const Stencil& sz, double& rlo, double& rhi) {
        const Stencil sy = stencilAt(j, ny, syStride, dy);
        const std::size_t row = static_cast<std::size_t>(k) * szStride + static_cast<std::size_t>(j) * syStride;
        if (nx < 3) {
            for (int i = 0; i < nx; ++i) node(row + i, stencilAt(i, nx, sxStride, dx), sy, sz);
        } else {
            node(row, stencilAt(0, nx, sxStride, dx), sy, sz);
            const Stencil inner = stencilAt(1, nx, sxStride, dx);
            if constexpr (std::is_same_v<Row, std::nullptr_t>) {
                for (int i = 1; i < nx - 1; ++i) node(row + i, inner, sy, sz);
            } else {
                // Interior nodes of the row by a kernel written for the compiler to vectorise.
                rowKernel(row + 1, row + nx - 1, inner.factor, sy, sz);
            }
            node(row + nx - 1, stencilAt(nx - 1, nx, sxStride, dx), sy, sz);
        }
        if (range) {
            double a, b;
            rangeOf(range->out + row, range->mask ? range->mask + row : nullptr, static_cast<std::size_t>(nx), a, b);
            rlo = std::min(rlo, a), rhi = std::max(rhi, b);
        }
    };
#pragma omp parallel num_threads(team) reduction(min : lo) reduction(max : hi) if (team > 1)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        const int count = byPlanes ? nz : ny;
        const int first = static_cast<int>(static_cast<long>(count) * t / n);
        const int last = static_cast<int>(static_cast<long>(count) * (t + 1) / n);
        const int k0 = byPlanes ? first : 0, k1 = byPlanes ? last : nz;
        const int j0 = byPlanes ? 0 : first, j1 = byPlanes ? ny : last;
        for (int js = j0; js < j1; js += kSlabRows)
            for (int k = k0; k < k1; ++k) {
                const Stencil sz = stencilAt(k, nz, szStride, dz);
                for (int j = js; j < std::min(j1, js + kSlabRows); ++j) doRow(j, k, sz, lo, hi);
            }
    }
    if (range) range->lo = lo, range->hi = hi;
}

// The extremes of a NodeRange, equal ends widened.
void mergeRange(const NodeRange& r, double& lo, double& hi) {
    lo = r.lo, hi = r.hi;
    widen(lo, hi);
}

// Q over the interior nodes [begin, end) of a row, where the x stencil is central with factor
// fx. The nine differences are taken raw and the factors applied once per product pair
// (fx fy, fx fz, fy fz).
RV_WIDE_KERNEL void qRow3D(const double* __restrict a, const double* __restrict b, const double* __restrict c,
            double* __restrict o, std::size_t begin, std::size_t end, double fx, const Stencil& sy,
            const Stencil& sz) {
    const std::ptrdiff_t yp = sy.plus, ym = sy.minus, zp = sz.plus, zm = sz.minus;
    const double fxy = 0.5 * fx * sy.factor, fxz = 0.5 * fx * sz.factor, fyz = 0.5 * sy.factor * sz.factor;
    const std::ptrdiff_t n0 = static_cast<std::ptrdiff_t>(begin), n1 = static_cast<std::ptrdiff_t>(end);
#pragma omp simd
    for (std::ptrdiff_t n = n0; n < n1; ++n) {
        const double ux = a[n + 1] - a[n - 1], uy = a[n + yp] - a[n - ym], uz = a[n + zp] - a[n - zm];
        const double vx = b[n + 1] - b[n - 1], vy = b[n + yp] - b[n - ym], vz = b[n + zp] - b[n - zm];
        const double wx = c[n + 1] - c[n - 1], wy = c[n + yp] - c[n - ym], wz = c[n + zp] - c[n - zm];
        const double h = fxy * (ux * vy - uy * vx) + fxz * (ux * wz - uz * wx) + fyz * (vy * wz - vz * wy);
        o[n] = h > 0.0 ? h : 0.0;
    }
}

#ifdef RV_FMA_KERNEL
#define RV_FMA_TARGET __attribute__((target("avx2,fma")))
#define RV_FMA_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Q of four nodes from the nine raw differences and the factor products.
RV_FMA_INLINE __m256d qOf(__m256d ux, __m256d uy, __m256d uz, __m256d vx, __m256d vy, __m256d vz,
                          __m256d wx, __m256d wy, __m256d wz, __m256d fxy, __m256d fxz, __m256d fyz) {
    const __m256d xy = _mm256_fnmadd_pd(uy, vx, _mm256_mul_pd(ux, vy));
    const __m256d xz = _mm256_fnmadd_pd(uz, wx, _mm256_mul_pd(ux, wz));
    const __m256d yz = _mm256_fnmadd_pd(vz, wy, _mm256_mul_pd(vy, wz));
    const __m256d h = _mm256_fmadd_pd(fyz, yz, _mm256_fmadd_pd(fxz, xz, _mm256_mul_pd(fxy, xy)));
    return _mm256_max_pd(h, _mm256_setzero_pd());  // not a number gives 0, as h > 0 ? h : 0 does
}

// f[plus] − f[minus] for four nodes from p, all lanes or the lanes of `mask`.
RV_FMA_INLINE __m256d differenceOf(const double* p, std::ptrdiff_t plus, std::ptrdiff_t minus) {
    return _mm256_sub_pd(_mm256_loadu_pd(p + plus), _mm256_loadu_pd(p + minus));
}
RV_FMA_INLINE __m256d differenceOf(const double* p, std::ptrdiff_t plus, std::ptrdiff_t minus, __m256i mask) {
    return _mm256_sub_pd(_mm256_maskload_pd(p + plus, mask), _mm256_maskload_pd(p + minus, mask));
}

// Lanes l of the four nodes from `at` with begin <= at + l < end.
RV_FMA_INLINE __m256i lanesWithin(std::ptrdiff_t at, std::ptrdiff_t begin, std::ptrdiff_t end) {
    const __m256i n = _mm256_add_epi64(_mm256_set1_epi64x(at), _mm256_setr_epi64x(0, 1, 2, 3));
    return _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(begin), n),
                               _mm256_cmpgt_epi64(_mm256_set1_epi64x(end), n));
}

// Q of the nodes at + l (l = 0 … 3) that lie in [begin, end), the others neither read nor written.
RV_FMA_INLINE void qStepMasked(const double* a, const double* b, const double* c, double* o, std::ptrdiff_t at,
                               std::ptrdiff_t begin, std::ptrdiff_t end, std::ptrdiff_t yp, std::ptrdiff_t ym,
                               std::ptrdiff_t zp, std::ptrdiff_t zm, __m256d fxy, __m256d fxz, __m256d fyz) {
    const __m256i m = lanesWithin(at, begin, end);
    const double *pa = a + at, *pb = b + at, *pc = c + at;
    _mm256_maskstore_pd(o + at, m,
                        qOf(differenceOf(pa, 1, -1, m), differenceOf(pa, yp, ym, m), differenceOf(pa, zp, zm, m),
                            differenceOf(pb, 1, -1, m), differenceOf(pb, yp, ym, m), differenceOf(pb, zp, zm, m),
                            differenceOf(pc, 1, -1, m), differenceOf(pc, yp, ym, m), differenceOf(pc, zp, zm, m),
                            fxy, fxz, fyz));
}

// qRow3D with fused multiply-adds, four nodes a step: one pointer a field moved along the row and
// the y and z offsets as index registers, so that the eighteen loads need no spilled addresses.
// When the arrays are 32-byte aligned the steps start at a multiple of four nodes, so that the
// y and z loads never straddle two cache lines; the steps at the ends take the nodes of the
// range only (masked loads and stores, by the same arithmetic). Products are fused with the
// following subtraction or sum, so the last bits may differ from qRow3D's.
RV_FMA_TARGET void qRow3DFma(const double* __restrict a, const double* __restrict b, const double* __restrict c,
                             double* __restrict o, std::size_t begin, std::size_t end, double fx, const Stencil& sy,
                             const Stencil& sz) {
    const std::ptrdiff_t yp = sy.plus, ym = -sy.minus, zp = sz.plus, zm = -sz.minus;
    const __m256d fxy = _mm256_set1_pd(0.5 * fx * sy.factor), fxz = _mm256_set1_pd(0.5 * fx * sz.factor),
                  fyz = _mm256_set1_pd(0.5 * sy.factor * sz.factor);
    const std::ptrdiff_t n0 = static_cast<std::ptrdiff_t>(begin), n1 = static_cast<std::ptrdiff_t>(end);
    if (n1 <= n0) return;
    const bool aligned = ((reinterpret_cast<std::uintptr_t>(a) | reinterpret_cast<std::uintptr_t>(b) |
                           reinterpret_cast<std::uintptr_t>(c) | reinterpret_cast<std::uintptr_t>(o)) & 31) == 0;
    std::ptrdiff_t n = aligned ? n0 & ~std::ptrdiff_t(3) : n0;
    if (n < n0) {
        qStepMasked(a, b, c, o, n, n0, n1, yp, ym, zp, zm, fxy, fxz, fyz);
        n += 4;
    }
    const double *pa = a + n, *pb = b + n, *pc = c + n;
    double* po = o + n;
    for (; n + 4 <= n1; n += 4, pa += 4, pb += 4, pc += 4, po += 4)
        _mm256_storeu_pd(po, qOf(differenceOf(pa, 1, -1), differenceOf(pa, yp, ym), differenceOf(pa, zp, zm),
                                 differenceOf(pb, 1, -1), differenceOf(pb, yp, ym), differenceOf(pb, zp, zm),
                                 differenceOf(pc, 1, -1), differenceOf(pc, yp, ym), differenceOf(pc, zp, zm),
                                 fxy, fxz, fyz));
    if (n < n1) qStepMasked(a, b, c, o, n, n0, n1, yp, ym, zp, zm, fxy, fxz, fyz);
}

bool cpuHasFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

using QRow3D = void (*)(const double*, const double*, const double*, double*, std::size_t, std::size_t, double,
                        const Stencil&, const Stencil&);
// The 3D Q row kernel of this processor, chosen when the program loads.
#ifdef RV_FMA_KERNEL
const QRow3D qRow3DBest = cpuHasFma() ? qRow3DFma : qRow3D;
#else
const QRow3D qRow3DBest = qRow3D;
#endif

RV_WIDE_KERNEL void qRow2D(const double* __restrict a, const double* __restrict b, double* __restrict o,
            std::size_t begin, std::size_t end, double fx, const Stencil& sy) {
    const std::ptrdiff_t yp = sy.plus, ym = sy.minus;
    const double fxy = 0.5 * fx * sy.factor;
    const std::ptrdiff_t n0 = static_cast<std::ptrdiff_t>(begin), n1 = static_cast<std::ptrdiff_t>(end);
#pragma omp simd
    for (std::ptrdiff_t n = n0; n < n1; ++n) {
        const double ux = a[n + 1] - a[n - 1], uy = a[n + yp] - a[n - ym];
        const double vx = b[n + 1] - b[n - 1], vy = b[n + yp] - b[n - ym];
        const double h = fxy * (ux * vy - uy * vx);
        o[n] = h > 0.0 ? h : 0.0;
    }
}

void computeQ(const CaseParameters& cs, const Field3D& u, const Field3D& v, const Field3D& w,
              Field3D& out, NodeRange* range) {
    const double *pu = u.data, *pv = v.data, *pw = w.data;
    double* q = out.data;
    const bool threeD = u.nz > 1;
    forEachNode(teamSize(cs), u.nx, u.ny, u.nz, cs.dx, cs.dy, cs.dz,
                [=](std::size_t n, const Stencil& sx, const Stencil& sy, const Stencil& sz) {
                    const double ux = diff(pu, n, sx), uy = diff(pu, n, sy);
                    const double vx = diff(pv, n, sx), vy = diff(pv, n, sy);
                    double sum = -uy * vx + ux * vy;
                    if (threeD) {
                        const double uz = diff(pu, n, sz), vz = diff(pv, n, sz);
                        const double wx = diff(pw, n, sx), wy = diff(pw, n, sy),
                                     wz = diff(pw, n, sz);
                        sum += ux * wz + vy * wz - uz * wx - vz * wy;
                    }
                    q[n] = std::max(0.0, 0.5 * sum);
                }, range,
                [=](std::size_t begin, std::size_t end, double fx, const Stencil& sy, const Stencil& sz) {
                    if (threeD) qRow3DBest(pu, pv, pw, q, begin, end, fx, sy, sz);
                    else qRow2D(pu, pv, q, begin, end, fx, sy);
                });
}

void computeDivergence(const CaseParameters& cs, const Field3D& u, const Field3D& v,
                       const Field3D& w, const Field3D* rho, Field3D& out, NodeRange* range) {
    const double *pu = u.data, *pv = v.data, *pw = w.data;
    double* d = out.data;
    const bool threeD = u.nz > 1;
    if (!rho) {
        const double dt = cs.deltat;
        forEachNode(teamSize(cs), u.nx, u.ny, u.nz, cs.dx, cs.dy, cs.dz,
                    [=](std::size_t n, const Stencil& sx, const Stencil& sy, const Stencil& sz) {
                        double s = diff(pu, n, sx) + diff(pv, n, sy);
                        if (threeD) s += diff(pw, n, sz);
                        d[n] = s * dt;
                    }, range);
        return;
    }
    const double* r = rho->data;
    const double scale = cs.deltat / cs.rhoW;
    auto flux = [](const double* a, const double* b, std::size_t n, const Stencil& s) {
        return (a[n + s.plus] * b[n + s.plus] - a[n - s.minus] * b[n - s.minus]) * s.factor;
    };
    forEachNode(teamSize(cs), u.nx, u.ny, u.nz, cs.dx, cs.dy, cs.dz,
                [=](std::size_t n, const Stencil& sx, const Stencil& sy, const Stencil& sz) {
                    double s = flux(r, pu, n, sx) + flux(r, pv, n, sy);
                    if (threeD) s += flux(r, pw, n, sz);
                    d[n] = s * scale;
                }, range);
}

// The speed into out, with its extremes taken in the same pass (over the fluid nodes when the
// range has a mask).
void computeSpeed(int threads, const Field3D& u, const Field3D& v, const Field3D& w, Field3D& out,
                  NodeRange& range) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(out.size());
    const double *pu = u.data, *pv = v.data, *pw = w.data;
    double* o = out.data;
    double mx = -1.0e10, mn = 1.0e10;
    if (!range.mask) {
#pragma omp parallel for simd schedule(static) reduction(max : mx) reduction(min : mn) num_threads(threads) if (n >= kParallelNodes)
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double s = std::sqrt(pu[i] * pu[i] + pv[i] * pv[i] + pw[i] * pw[i]);
            o[i] = s;
            mx = s > mx ? s : mx;
            mn = s < mn ? s : mn;
        }
    } else {
        const int* m = range.mask;
#pragma omp parallel for simd schedule(static) reduction(max : mx) reduction(min : mn) num_threads(threads) if (n >= kParallelNodes)
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double s = std::sqrt(pu[i] * pu[i] + pv[i] * pv[i] + pw[i] * pw[i]);
            o[i] = s;
            const bool fluid = m[i] == 0;
            mx = fluid && s > mx ? s : mx;
            mn = fluid && s < mn ? s : mn;
        }
    }
    range.lo = mn, range.hi = mx;
}

}  // namespace

const char* quantityLabel(int q) {
    switch (q) {
    case kQuantityDensity: return "RHO (kg/m^3)";
    case kQuantityU: return "U (m/s)";
    case kQuantityV: return "V (m/s)";
    case kQuantityW: return "W (m/s)";
    case kQuantitySpeed: return "|U| (m/s)";
    case kQuantityTemperature: return "T (K)";
    case kQuantityMassFraction: return "MASSFR";
    case kQuantityPressure: return "P - P0 (Pa)";
    case kQuantityQ: return "Q (1/s)";
    case kQuantityDivergence: return "div(U) x dt";
    case kQuantityAge: return "AGE VAR (s)";
    default: return " ";
    }
}

double gradientAt(const Field3D& f, int axis, double h, int i, int j, int k) {
    const int count = axis == 0 ? f.nx : axis == 1 ? f.ny : f.nz;
    const int at = axis == 0 ? i : axis == 1 ? j : k;
    const std::ptrdiff_t stride = axis == 0 ? 1 : axis == 1 ? f.nx : f.nxny;
    return diff(f.data, f.index(i, j, k), stencilAt(at, count, stride, h));
}

void automaticRange(const Field3D& f, const std::vector<int>* solidMask, double& lo, double& hi,
                    int threads) {
    double mx = -1.0e10, mn = 1.0e10;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(f.size());
    const double* d = f.data;
    if (!solidMask || solidMask->size() < f.size()) {
#pragma omp parallel for simd reduction(max : mx) reduction(min : mn) num_threads(threads) if (n >= kParallelNodes)
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            mx = d[i] > mx ? d[i] : mx;
            mn = d[i] < mn ? d[i] : mn;
        }
    } else {
        const int* m = solidMask->data();
#pragma omp parallel for simd reduction(max : mx) reduction(min : mn) num_threads(threads) if (n >= kParallelNodes)
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const bool fluid = m[i] == 0;
            mx = fluid && d[i] > mx ? d[i] : mx;
            mn = fluid && d[i] < mn ? d[i] : mn;
        }
    }
    widen(mn, mx);
    lo = mn;
    hi = mx;
}

void computeQuantity(const CaseParameters& cs, VizSettings& viz, const FieldViews& fields,
                     const std::vector<int>& solidMask, QuantityFrame& frame) {
    Field3D* out = fields[kViewDisplay];
    const Field3D* u = fields[kViewU];
    const Field3D* v = fields[kViewV];
    const Field3D* w = fields[kViewW];
    if (!out || out->empty() || !u || !v || !w) return;
    int q = viz.dispQuantFlag;
    if ((q == kQuantityDensity && !fields.has(kViewRho)) ||
        (q == kQuantityTemperature && !fields.has(kViewT))) {
        viz.dispQuantFlag = kQuantitySpeed;
        return;
    }
    if (q < 0 || q > kQuantityAge) q = kQuantityNone;
    auto copy = [&](int view) {
        if (fields.has(view)) out->copyFrom(*fields[view]);
        else out->fill(0.0);
    };
    switch (q) {
    case kQuantityDensity: copy(kViewRho); break;
    case kQuantityU: copy(kViewU); break;
    case kQuantityV: copy(kViewV); break;
    case kQuantityW: copy(kViewW); break;
    case kQuantitySpeed: {
        NodeRange range;
        range.mask = !viz.minMaxFlag && solidMask.size() >= out->size() ? solidMask.data() : nullptr;
        computeSpeed(teamSize(cs), *u, *v, *w, *out, range);
        frame.label = quantityLabel(q);
        mergeRange(range, frame.autoMin, frame.autoMax);
        return;
    }
    case kQuantityTemperature: copy(kViewT); break;
    case kQuantityMassFraction: copy(kViewY); break;
    case kQuantityPressure: copy(kViewP); break;
    case kQuantityQ:
    case kQuantityDivergence: {
        // The derived quantities take their range plane by plane as they are computed.
        NodeRange range;
        range.out = out->data;
        range.mask = !viz.minMaxFlag && solidMask.size() >= out->size() ? solidMask.data() : nullptr;
        if (q == kQuantityQ)
            computeQ(cs, *u, *v, *w, *out, &range);
        else
            computeDivergence(cs, *u, *v, *w,
                              cs.cmode == 1 && fields.has(kViewRho) ? fields[kViewRho] : nullptr, *out,
                              &range);
        frame.label = quantityLabel(q);
        mergeRange(range, frame.autoMin, frame.autoMax);
        return;
    }
    case kQuantityAge: copy(kViewAge); break;
    default: out->fill(0.0); break;
    }
    frame.label = quantityLabel(q);
    automaticRange(*out, viz.minMaxFlag ? nullptr : &solidMask, frame.autoMin, frame.autoMax,
                   teamSize(cs));
}

}  // namespace rv
