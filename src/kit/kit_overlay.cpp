// CPU rasterization of smooth line batches into a premultiplied overlay.
#include "kit/kit_overlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace rv {

namespace {

// Rows a band of the overlay holds; bands are what the threads share out.
constexpr int kBandRows = 16;
// Threads that fill a frame with no shapes to draw.
constexpr int kFillThreads = 4;
// Lines a chunk of a batch's sorting into bands takes at least.
constexpr std::size_t kLinesPerBinChunk = 1024;
// Threads that sort a batch: waking more costs more than their share saves.
constexpr int kBinThreads = 4;

// An edge distance as the GL path stores it: whole 1/16 pixels, cut towards zero.
float edgeRounded(float v) {
    return std::trunc(std::clamp(v * kEdgeUnit, -32767.0f, 32767.0f)) / kEdgeUnit;
}

// The interval of x where |o + s x| < h (empty: lo > hi), `inverse` being 1 / s.
void within(float s, float inverse, float o, float h, float& lo, float& hi) {
    if (std::abs(s) > 1e-6f) {
        const float u = (-h - o) * inverse, v = (h - o) * inverse;
        lo = std::max(lo, std::min(u, v));
        hi = std::min(hi, std::max(u, v));
    } else if (std::abs(o) >= h) {
        lo = 1.0f;
        hi = 0.0f;
    }
}

}  // namespace

TaskTeam::TaskTeam(int threads) {
    for (int n = 1; n < threads; ++n) helpers_.emplace_back([this] { work(); });
}

TaskTeam::~TaskTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

// Takes tasks of the current job until none is left (the mutex held on entry and exit).
void TaskTeam::help() {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    while (next_ < count_) {
        const int n = next_++;
        const std::function<void(int)>& task = *task_;
        lock.unlock();
        task(n);
        lock.lock();
        if (++finished_ == count_) done_.notify_all();
    }
    lock.release();
}

void TaskTeam::work() {
    long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || job_ != seen; });
        if (stop_) return;
        seen = job_;
        lock.release();
        help();
        lock = std::unique_lock<std::mutex>(mutex_, std::adopt_lock);
    }
}

void TaskTeam::run(int count, const std::function<void(int)>& task, int threads) {
    if (count <= 0) return;
    if (helpers_.empty() || count == 1 || threads == 1) {
        for (int n = 0; n < count; ++n) task(n);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = finished_ = 0;
    ++job_;
    // Only as many helpers are woken as the job can use: waking a sleeping thread costs more
    // than a small task, and more so on a busy machine.
    const int wanted = std::min(count, threads > 0 ? threads : size()) - 1;
    if (wanted >= int(helpers_.size())) {
        wake_.notify_all();
    } else {
        for (int n = 0; n < wanted; ++n) wake_.notify_one();
    }
    lock.release();
    help();
    lock = std::unique_lock<std::mutex>(mutex_, std::adopt_lock);
    done_.wait(lock, [&] { return finished_ == count_; });
    task_ = nullptr;
    count_ = 0;
}

namespace {
// Coordinates the overlay takes: finite and within a range whose pixel indices fit an int.
bool placeable(Point2 p) {
    return std::abs(p.x) < 1.0e6f && std::abs(p.y) < 1.0e6f;
}
}  // namespace

bool LineOverlay::add(Point2 a, Point2 b, Color c, float thickness) {
    if (!placeable(a) || !placeable(b) || !(std::abs(thickness) < 1.0e4f)) return false;
    if (c.a == 0 || (a.x == b.x && a.y == b.y)) return true;
    sources_.push_back({false, a, b, c, thickness, 0, 0});
    return true;
}

bool LineOverlay::addPolygon(const std::vector<Point2>& polygon, Color c) {
    if (!std::all_of(polygon.begin(), polygon.end(), placeable)) return false;
    if (polygon.size() < 3 || c.a == 0) return true;
    const Source source{true, {0, 0}, {0, 0}, c, 0, std::uint32_t(points_.size()),
                        std::uint32_t(polygon.size())};
    // Corners snapped to 1/256 pixel, as a GL rasterizer places them before it fills.
    for (const Point2& p : polygon) {
        points_.push_back({std::round(p.x * 256.0f) / 256.0f, std::round(p.y * 256.0f) / 256.0f});
    }
    sources_.push_back(source);
    return true;
}

void LineOverlay::derive(const Source& s, Line& l) const {
    l.polygon = s.polygon;
    l.firstPoint = s.firstPoint;
    l.pointCount = s.pointCount;
    const float alpha = s.colour.a / 255.0f;
    l.r = s.colour.r * alpha;
    l.g = s.colour.g * alpha;
    l.b = s.colour.b * alpha;
    l.a = float(s.colour.a);
    if (s.polygon) {
        const Point2* p = &points_[s.firstPoint];
        float x0 = p[0].x, x1 = x0, y0 = p[0].y, y1 = y0;
        for (std::uint32_t n = 1; n < s.pointCount; ++n) {
            x0 = std::min(x0, p[n].x), x1 = std::max(x1, p[n].x);
            y0 = std::min(y0, p[n].y), y1 = std::max(y1, p[n].y);
        }
        l.x0 = int(std::floor(x0 - 0.5f));
        l.x1 = int(std::ceil(x1 - 0.5f)) + 1;
        l.y0 = int(std::floor(y0 - 0.5f));
        l.y1 = int(std::ceil(y1 - 0.5f)) + 1;
        return;
    }
    float dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    dx /= len;
    dy /= len;
    l.mx = (s.a.x + s.b.x) * 0.5f;
    l.my = (s.a.y + s.b.y) * 0.5f;
    l.dx = dx;
    l.dy = dy;
    l.inverseNx = dy != 0 ? -1.0f / dy : 0.0f;
    l.inverseDx = dx != 0 ? 1.0f / dx : 0.0f;
    // As emitLine: a band at least one pixel wide, the quad half a pixel beyond it all round, and
    // the edge distances interpolated from the rounded values at its corners.
    l.across = std::max(s.thickness, 1.0f) * 0.5f + 0.5f;
    l.along = len * 0.5f + 0.5f;
    l.qAcross = edgeRounded(l.across);
    l.kAcross = l.qAcross / l.across;
    l.qAlong = edgeRounded(l.along);
    l.kAlong = l.qAlong / l.along;
    const float ex = std::abs(dx) * l.along + std::abs(dy) * l.across;
    const float ey = std::abs(dy) * l.along + std::abs(dx) * l.across;
    // Pixel centres i + 1/2 strictly inside the quad.
    l.x0 = int(std::floor(l.mx - ex - 0.5f));
    l.x1 = int(std::ceil(l.mx + ex - 0.5f)) + 1;
    l.y0 = int(std::floor(l.my - ey - 0.5f));
    l.y1 = int(std::ceil(l.my + ey - 0.5f)) + 1;
}

void LineOverlay::fillRows(const Line& l, int y0, int y1, const Rect& box) {
    const Point2* pts = &points_[l.firstPoint];
    const std::uint32_t n = l.pointCount;
    const int rowStart = std::max(y0, l.y0), rowEnd = std::min(y1, l.y1);
    const int colStart = std::max(box.x0, l.x0), colEnd = std::min(box.x1, l.x1);
    const float keep = 1.0f - l.a * (1.0f / 255.0f);
    for (int j = rowStart; j < rowEnd; ++j) {
        const float y = float(j) + 0.5f;
        // The row's centre line crosses a convex outline twice: the span between is filled,
        // an edge through a pixel centre filling it on the left and not on the right. Edges
        // are taken top-inclusive, bottom-exclusive.
        float left = 1e30f, right = -1e30f;
        for (std::uint32_t e = 0; e < n; ++e) {
            const Point2 a = pts[e], b = pts[(e + 1) % n];
            const bool down = a.y <= y && y < b.y, up = b.y <= y && y < a.y;
            if (!down && !up) continue;
            const float x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (left >= right) continue;
        const int i0 = std::max(colStart, int(std::ceil(left - 0.5f)));
        const int i1 = std::min(colEnd, int(std::ceil(right - 0.5f)));
        std::uint8_t* p = &into_[(std::size_t(j) * intoWidth_ + std::size_t(std::max(i0, 0))) * 4];
        for (int i = i0; i < i1; ++i, p += 4) {
            p[0] = std::uint8_t(l.r + p[0] * keep + 0.5f);
            p[1] = std::uint8_t(l.g + p[1] * keep + 0.5f);
            p[2] = std::uint8_t(l.b + p[2] * keep + 0.5f);
            p[3] = std::uint8_t(l.a + p[3] * keep + 0.5f);
        }
    }
}

namespace {

// The columns i0 … i1 of row j whose centres may lie inside line l's quad (clipped to
// colStart … colEnd − 1); false when none.
inline bool rowSpan(float mx, float ry, float nx, float ny, float dx, float dy, float inverseNx,
                    float inverseDx, float across, float along, int colStart, int colEnd, int& i0,
                    int& i1) {
    float lo = -1e30f, hi = 1e30f;
    within(nx, inverseNx, ry * ny, across, lo, hi);
    within(dx, inverseDx, ry * dy, along, lo, hi);
    if (lo > hi) return false;
    i0 = std::max(colStart, int(std::floor(mx + lo - 0.5f)));
    i1 = std::min(colEnd - 1, int(std::ceil(mx + hi - 0.5f)));
    return true;
}

#if defined(__SSE2__)
// Source over four pixels at p (premultiplied): colour · cover + held · keep per channel, in that
// order, rounded to nearest; a pixel of no coverage keeps its value exactly. `room` is the
// number of pixels left in the row from p; past it nothing is read or written.
inline void blend4(std::uint8_t* p, __m128 cover, __m128 keep, __m128 colour, float opacity,
                   int room) {
    const __m128i zeroi = _mm_setzero_si128();
    if (room >= 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = _mm_unpacklo_epi8(px, zeroi), hi = _mm_unpackhi_epi8(px, zeroi);
        const __m128 held[4] = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zeroi)),
                                _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zeroi)),
                                _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zeroi)),
                                _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zeroi))};
        const __m128i o0 = _mm_cvtps_epi32(_mm_add_ps(
            _mm_mul_ps(colour, _mm_shuffle_ps(cover, cover, 0x00)),
            _mm_mul_ps(held[0], _mm_shuffle_ps(keep, keep, 0x00))));
        const __m128i o1 = _mm_cvtps_epi32(_mm_add_ps(
            _mm_mul_ps(colour, _mm_shuffle_ps(cover, cover, 0x55)),
            _mm_mul_ps(held[1], _mm_shuffle_ps(keep, keep, 0x55))));
        const __m128i o2 = _mm_cvtps_epi32(_mm_add_ps(
            _mm_mul_ps(colour, _mm_shuffle_ps(cover, cover, 0xAA)),
            _mm_mul_ps(held[2], _mm_shuffle_ps(keep, keep, 0xAA))));
        const __m128i o3 = _mm_cvtps_epi32(_mm_add_ps(
            _mm_mul_ps(colour, _mm_shuffle_ps(cover, cover, 0xFF)),
            _mm_mul_ps(held[3], _mm_shuffle_ps(keep, keep, 0xFF))));
        const __m128i out = _mm_packus_epi16(_mm_packs_epi32(o0, o1), _mm_packs_epi32(o2, o3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
        return;
    }
    alignas(16) float covers[4];
    _mm_store_ps(covers, cover);
    for (int k = 0; k < 4 && k < room; ++k) {
        if (covers[k] <= 0.0f) continue;
        std::uint8_t* q = p + std::size_t(k) * 4;
        std::int32_t bytes;
        std::memcpy(&bytes, q, 4);
        __m128i one4 = _mm_cvtsi32_si128(bytes);
        one4 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(one4, zeroi), zeroi);
        const __m128 blended =
            _mm_add_ps(_mm_mul_ps(colour, _mm_set1_ps(covers[k])),
                       _mm_mul_ps(_mm_cvtepi32_ps(one4), _mm_set1_ps(1.0f - opacity * covers[k])));
        __m128i o = _mm_cvtps_epi32(blended);
        o = _mm_packus_epi16(_mm_packs_epi32(o, o), zeroi);
        bytes = _mm_cvtsi128_si32(o);
        std::memcpy(q, &bytes, 4);
    }
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RV_OVERLAY_AVX2 1
#else
#define RV_OVERLAY_AVX2 0
#endif

LineOverlay::Kernel widestKernel() {
#if RV_OVERLAY_AVX2
    if (__builtin_cpu_supports("avx2")) return LineOverlay::Kernel::Avx2;
#endif
    return LineOverlay::Kernel::Sse2;
}

// The kernel every overlay uses (read once per line and band; set by useKernel).
std::atomic<LineOverlay::Kernel> gKernel{widestKernel()};

}  // namespace

bool LineOverlay::kernelSupported(Kernel k) {
    return k == Kernel::Sse2 || widestKernel() == Kernel::Avx2;
}

bool LineOverlay::useKernel(Kernel k) {
    if (!kernelSupported(k)) return false;
    gKernel.store(k, std::memory_order_relaxed);
    return true;
}

LineOverlay::Kernel LineOverlay::kernel() {
    return gKernel.load(std::memory_order_relaxed);
}

void LineOverlay::rasterizeRows(const Line& l, int y0, int y1, const Rect& box) {
#if RV_OVERLAY_AVX2
    if (gKernel.load(std::memory_order_relaxed) == Kernel::Avx2) {
        rasterizeRowsAvx2(l, y0, y1, box);
        return;
    }
#endif
    rasterizeRowsSse2(l, y0, y1, box);
}

void LineOverlay::rasterizeRowsSse2(const Line& l, int y0, int y1, const Rect& box) {
    const float nx = -l.dy, ny = l.dx;
    const int rowStart = std::max(y0, l.y0), rowEnd = std::min(y1, l.y1);
    const int colStart = std::max(box.x0, l.x0), colEnd = std::min(box.x1, l.x1);
    const float opacity = l.a * (1.0f / 255.0f);
#if defined(__SSE2__)
    // Four pixels' coverage at a time; each covered pixel blended as one vector of its channels.
    const __m128 lane = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 vnx = _mm_set1_ps(nx), vdx = _mm_set1_ps(l.dx);
    const __m128 qAcross = _mm_set1_ps(l.qAcross), kAcross = _mm_set1_ps(l.kAcross);
    const __m128 qAlong = _mm_set1_ps(l.qAlong), kAlong = _mm_set1_ps(l.kAlong);
    const __m128 colour = _mm_setr_ps(l.r, l.g, l.b, l.a);
    const __m128 vOpacity = _mm_set1_ps(opacity);
    const __m128 laneIndex = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
#endif
    for (int j = rowStart; j < rowEnd; ++j) {
        const float ry = float(j) + 0.5f - l.my;
        // Columns whose centres lie inside the quad on this row.
        int i0, i1;
        if (!rowSpan(l.mx, ry, nx, ny, l.dx, l.dy, l.inverseNx, l.inverseDx, l.across, l.along,
                     colStart, colEnd, i0, i1)) {
            continue;
        }
        std::uint8_t* row = &into_[std::size_t(j) * intoWidth_ * 4];
#if defined(__SSE2__)
        const __m128 baseAcross = _mm_set1_ps(ry * ny), baseAlong = _mm_set1_ps(ry * l.dy);
        for (int i = i0; i <= i1; i += 4) {
            const __m128 rx = _mm_add_ps(_mm_set1_ps(float(i) - l.mx), lane);
            const __m128 dA = _mm_and_ps(_mm_add_ps(_mm_mul_ps(rx, vnx), baseAcross), magnitude);
            const __m128 dL = _mm_and_ps(_mm_add_ps(_mm_mul_ps(rx, vdx), baseAlong), magnitude);
            const __m128 ca = _mm_min_ps(_mm_max_ps(_mm_sub_ps(qAcross, _mm_mul_ps(dA, kAcross)), zero), one);
            const __m128 cl = _mm_min_ps(_mm_max_ps(_mm_sub_ps(qAlong, _mm_mul_ps(dL, kAlong)), zero), one);
            // Pixels past the span's end (the clip's, or the band's) take no coverage.
            const __m128 inside = _mm_cmple_ps(_mm_add_ps(_mm_set1_ps(float(i - i1)), laneIndex), zero);
            const __m128 cover = _mm_and_ps(_mm_mul_ps(ca, cl), inside);
            if (_mm_movemask_ps(_mm_cmpgt_ps(cover, zero)) == 0) continue;
            const __m128 keep = _mm_sub_ps(one, _mm_mul_ps(vOpacity, cover));
            blend4(row + std::size_t(i) * 4, cover, keep, colour, opacity, intoWidth_ - i);
        }
#else
        for (int i = i0; i <= i1; ++i) {
            const float rx = float(i) + 0.5f - l.mx;
            const float dAcross = std::abs(rx * nx + ry * ny);
            const float dAlong = std::abs(rx * l.dx + ry * l.dy);
            const float ca = std::clamp(l.qAcross - dAcross * l.kAcross, 0.0f, 1.0f);
            const float cl = std::clamp(l.qAlong - dAlong * l.kAlong, 0.0f, 1.0f);
            const float cover = ca * cl;
            if (cover <= 0.0f) continue;
            // Source over what the overlay holds, premultiplied.
            std::uint8_t* p = row + std::size_t(i) * 4;
            const float keep = 1.0f - opacity * cover;
            p[0] = std::uint8_t(l.r * cover + p[0] * keep + 0.5f);
            p[1] = std::uint8_t(l.g * cover + p[1] * keep + 0.5f);
            p[2] = std::uint8_t(l.b * cover + p[2] * keep + 0.5f);
            p[3] = std::uint8_t(l.a * cover + p[3] * keep + 0.5f);
        }
#endif
    }
}

#if RV_OVERLAY_AVX2
namespace {
// One channel of eight pixels: c · cover + held · keep rounded to nearest, then limited to
// 0 … 255 as packing to 16 and then 8 bits with saturation limits it.
__attribute__((target("avx2"), always_inline)) inline __m256i blendChannel(__m256 c, __m256 held,
                                                                            __m256 cover,
                                                                            __m256 keep) {
    const __m256i v =
        _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(c, cover), _mm256_mul_ps(held, keep)));
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(0xff));
}
// within for eight rows: o holds each row's offset; `none` marks the rows where s is zero and
// |o| ≥ h (no column inside).
__attribute__((target("avx2"), always_inline)) inline void withinRows(float s, float inverse,
                                                                       __m256 o, float h,
                                                                       __m256& lo, __m256& hi,
                                                                       __m256& none) {
    if (std::abs(s) > 1e-6f) {
        const __m256 vi = _mm256_set1_ps(inverse);
        const __m256 u = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(-h), o), vi);
        const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(h), o), vi);
        lo = _mm256_max_ps(lo, _mm256_min_ps(u, v));
        hi = _mm256_min_ps(hi, _mm256_max_ps(u, v));
    } else {
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        none = _mm256_or_ps(none, _mm256_cmp_ps(_mm256_and_ps(o, magnitude), _mm256_set1_ps(h),
                                                _CMP_GE_OQ));
    }
}
}  // namespace

// The four-pixel kernel two groups a step: the four-pixel groups it would visit (each row's
// span from its first column, four columns a group) are taken in pairs, in a row or across two
// rows, so that a steep line's rows of one group each also go two at a time. Each half computes
// its coverage from its own row and first column exactly as the four-pixel kernel does (the same
// operations in the same order, no fused multiply-add), and the blend runs on channel planes
// with the same multiplications, sum, rounding and saturation, so both kernels write the same
// bytes. A half with no coverage is written back unchanged.
__attribute__((target("avx2"))) void LineOverlay::rasterizeRowsAvx2(const Line& l, int y0,
                                                                   int y1, const Rect& box) {
    const float nx = -l.dy, ny = l.dx;
    const int rowStart = std::max(y0, l.y0), rowEnd = std::min(y1, l.y1);
    const int colStart = std::max(box.x0, l.x0), colEnd = std::min(box.x1, l.x1);
    const float opacity = l.a * (1.0f / 255.0f);
    const __m256 lane = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 0.5f, 1.5f, 2.5f, 3.5f);
    const __m256 laneIndex = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 2.0f, 3.0f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 vnx = _mm256_set1_ps(nx), vdx = _mm256_set1_ps(l.dx);
    const __m256 qAcross = _mm256_set1_ps(l.qAcross), kAcross = _mm256_set1_ps(l.kAcross);
    const __m256 qAlong = _mm256_set1_ps(l.qAlong), kAlong = _mm256_set1_ps(l.kAlong);
    const __m256 vOpacity = _mm256_set1_ps(opacity);
    const __m128 colour = _mm_setr_ps(l.r, l.g, l.b, l.a);
    // A four-pixel group: where it starts, its first column less the centre, its row's distance
    // terms, its first column less the span's last, and the pixels left in its row.
    struct Group {
        std::uint8_t* p;
        float start, across, along, past;
        int room;
    };
    const auto pair = [&](const Group& u, const Group& v) __attribute__((target("avx2"))) {
        const __m256 rx = _mm256_add_ps(
            _mm256_setr_m128(_mm_set1_ps(u.start), _mm_set1_ps(v.start)), lane);
        const __m256 baseAcross = _mm256_setr_m128(_mm_set1_ps(u.across), _mm_set1_ps(v.across));
        const __m256 baseAlong = _mm256_setr_m128(_mm_set1_ps(u.along), _mm_set1_ps(v.along));
        const __m256 dA = _mm256_and_ps(_mm256_add_ps(_mm256_mul_ps(rx, vnx), baseAcross), magnitude);
        const __m256 dL = _mm256_and_ps(_mm256_add_ps(_mm256_mul_ps(rx, vdx), baseAlong), magnitude);
        const __m256 ca = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(qAcross, _mm256_mul_ps(dA, kAcross)), zero), one);
        const __m256 cl = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(qAlong, _mm256_mul_ps(dL, kAlong)), zero), one);
        const __m256 past = _mm256_add_ps(
            _mm256_setr_m128(_mm_set1_ps(u.past), _mm_set1_ps(v.past)), laneIndex);
        const __m256 inside = _mm256_cmp_ps(past, zero, _CMP_LE_OQ);
        const __m256 cover = _mm256_and_ps(_mm256_mul_ps(ca, cl), inside);
        const int covered = _mm256_movemask_ps(_mm256_cmp_ps(cover, zero, _CMP_GT_OQ));
        if (covered == 0) return;
        const __m256 keep = _mm256_sub_ps(one, _mm256_mul_ps(vOpacity, cover));
        if (u.room < 4 || v.room < 4) {
            // A row's end (or a group without a partner): each half as the four-pixel kernel
            // blends it.
            if (covered & 0x0f) {
                blend4(u.p, _mm256_castps256_ps128(cover), _mm256_castps256_ps128(keep), colour,
                       opacity, u.room);
            }
            if (covered & 0xf0) {
                blend4(v.p, _mm256_extractf128_ps(cover, 1), _mm256_extractf128_ps(keep, 1), colour,
                       opacity, v.room);
            }
            return;
        }
        // Channel planes of the eight pixels (RGBA bytes, little-endian words).
        const __m256i low8 = _mm256_set1_epi32(0xff);
        const __m256i px = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(v.p),
                                               reinterpret_cast<const __m128i*>(u.p));
        const __m256 hr = _mm256_cvtepi32_ps(_mm256_and_si256(px, low8));
        const __m256 hg = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), low8));
        const __m256 hb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), low8));
        const __m256 ha = _mm256_cvtepi32_ps(_mm256_srli_epi32(px, 24));
        const __m256i out = _mm256_or_si256(
            _mm256_or_si256(blendChannel(_mm256_set1_ps(l.r), hr, cover, keep),
                            _mm256_slli_epi32(blendChannel(_mm256_set1_ps(l.g), hg, cover, keep), 8)),
            _mm256_or_si256(_mm256_slli_epi32(blendChannel(_mm256_set1_ps(l.b), hb, cover, keep), 16),
                            _mm256_slli_epi32(blendChannel(_mm256_set1_ps(l.a), ha, cover, keep), 24)));
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(v.p), reinterpret_cast<__m128i*>(u.p), out);
    };
    Group held{};
    bool holding = false;
    // The rows' spans eight rows at a time, as rowSpan finds them one by one.
    const __m256 rowOffset = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    alignas(32) std::int32_t first[8], last[8];
    alignas(32) float acrossOf[8], alongOf[8];
    for (int j0 = rowStart; j0 < rowEnd; j0 += 8) {
        const __m256 ry = _mm256_sub_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(float(j0)), rowOffset), _mm256_set1_ps(0.5f)),
            _mm256_set1_ps(l.my));
        const __m256 across = _mm256_mul_ps(ry, _mm256_set1_ps(ny));
        const __m256 along = _mm256_mul_ps(ry, _mm256_set1_ps(l.dy));
        __m256 lo = _mm256_set1_ps(-1e30f), hi = _mm256_set1_ps(1e30f);
        __m256 none = _mm256_setzero_ps();  // rows outside a band parallel to the line
        withinRows(nx, l.inverseNx, across, l.across, lo, hi, none);
        withinRows(l.dx, l.inverseDx, along, l.along, lo, hi, none);
        const __m256 mx = _mm256_set1_ps(l.mx), half = _mm256_set1_ps(0.5f);
        const __m256i i0 = _mm256_max_epi32(
            _mm256_set1_epi32(colStart),
            _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_sub_ps(_mm256_add_ps(mx, lo), half))));
        const __m256i i1 = _mm256_min_epi32(
            _mm256_set1_epi32(colEnd - 1),
            _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_sub_ps(_mm256_add_ps(mx, hi), half))));
        const int empty = _mm256_movemask_ps(_mm256_or_ps(none, _mm256_cmp_ps(lo, hi, _CMP_GT_OQ)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(first), i0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), i1);
        _mm256_store_ps(acrossOf, across);
        _mm256_store_ps(alongOf, along);
        const int rows = std::min(8, rowEnd - j0);
        for (int k = 0; k < rows; ++k) {
            if (empty & (1 << k)) continue;
            std::uint8_t* row = &into_[std::size_t(j0 + k) * intoWidth_ * 4];
            const int e = last[k];
            for (int i = first[k]; i <= e; i += 4) {
                const Group g{row + std::size_t(i) * 4, float(i) - l.mx, acrossOf[k], alongOf[k],
                              float(i - e), intoWidth_ - i};
                if (holding) pair(held, g);
                else held = g;
                holding = !holding;
            }
        }
    }
    // The last group alone: its partner covers nothing (past its span) and is not written.
    if (holding) pair(held, {held.p, 0.0f, 0.0f, 0.0f, 1.0f, 0});
}
#else
void LineOverlay::rasterizeRowsAvx2(const Line& l, int y0, int y1, const Rect& box) {
    rasterizeRowsSse2(l, y0, y1, box);
}
#endif

LineOverlay::Rect LineOverlay::prepare(std::size_t first, std::size_t count, Rect clip,
                                       TaskTeam* team) {
    const std::size_t last = std::min(first + count, sources_.size());
    if (last <= first || clip.empty()) return {};
    if (lines_.size() < sources_.size()) lines_.resize(sources_.size());
    // Shapes are measured in chunks over the team, each chunk's reach kept apart and joined.
    constexpr std::size_t kChunk = 512;
    const int chunks = int((last - first + kChunk - 1) / kChunk);
    chunkReach_.assign(std::size_t(chunks), Rect{clip.x1, clip.y1, clip.x0, clip.y0});
    const auto measure = [&](int k) {
        // Gathered here and stored once: the chunks' rectangles share cache lines.
        Rect r = chunkReach_[std::size_t(k)];
        const std::size_t end = std::min(last, first + (std::size_t(k) + 1) * kChunk);
        for (std::size_t n = first + std::size_t(k) * kChunk; n < end; ++n) {
            Line& l = lines_[n];
            derive(sources_[n], l);
            r.x0 = std::min(r.x0, l.x0);
            r.y0 = std::min(r.y0, l.y0);
            r.x1 = std::max(r.x1, l.x1);
            r.y1 = std::max(r.y1, l.y1);
        }
        chunkReach_[std::size_t(k)] = r;
    };
    if (team) {
        team->run(chunks, measure);
    } else {
        for (int k = 0; k < chunks; ++k) measure(k);
    }
    Rect r{clip.x1, clip.y1, clip.x0, clip.y0};
    for (const Rect& c : chunkReach_) {
        r = {std::min(r.x0, c.x0), std::min(r.y0, c.y0), std::max(r.x1, c.x1),
             std::max(r.y1, c.y1)};
    }
    r = {std::max(r.x0, clip.x0), std::max(r.y0, clip.y0), std::min(r.x1, clip.x1),
         std::min(r.y1, clip.y1)};
    return r.empty() ? Rect{} : r;
}

LineOverlay::Rect LineOverlay::rasterize(std::size_t first, std::size_t count, int width,
                                         int height, Rect box, TaskTeam* team) {
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        pixels_.assign(std::size_t(width) * height * 4, 0);
    }
    return composite(first, count, {pixels_.data(), width, height}, box, Start::Cleared, {}, team);
}

LineOverlay::Rect LineOverlay::composite(std::size_t first, std::size_t count, Frame frame,
                                         Rect box, Start start, Color fill, TaskTeam* team) {
    box = {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, frame.width),
           std::min(box.y1, frame.height)};
    const bool filled = start == Start::Filled;
    if (box.empty() && !filled) return {};
    into_ = frame.pixels;
    intoWidth_ = frame.width;
    const std::size_t last = std::min(first + count, std::min(sources_.size(), lines_.size()));

    // Bands run over the box's rows, or over every row of the frame when the frame is filled
    // first. Each band lists its lines in their order, so that a band composites them in that
    // order.
    const int bandY0 = filled ? 0 : box.y0, bandY1 = filled ? frame.height : box.y1;
    const int bandCount = (bandY1 - bandY0 + kBandRows - 1) / kBandRows;
    // Large batches are sorted in chunks over the team, each chunk into bins of its own; a band
    // takes the chunks' bins in the chunks' order, which is the lines' order.
    const std::size_t lineCount = last > first ? last - first : 0;
    const int chunks = team && !box.empty()
                           ? int(std::clamp<std::size_t>(lineCount / kLinesPerBinChunk, 1,
                                                         std::size_t(std::min(team->size(), kBinThreads))))
                           : 1;
    if (int(bins_.size()) < chunks) bins_.resize(std::size_t(chunks));
    const auto sort = [&](int k) {
        std::vector<std::vector<std::uint32_t>>& bins = bins_[std::size_t(k)];
        if (int(bins.size()) < bandCount) bins.resize(std::size_t(bandCount));
        for (int b = 0; b < bandCount; ++b) bins[std::size_t(b)].clear();
        if (box.empty()) return;
        const std::size_t from = first + lineCount * std::size_t(k) / std::size_t(chunks);
        const std::size_t to = first + lineCount * (std::size_t(k) + 1) / std::size_t(chunks);
        for (std::size_t n = from; n < to; ++n) {
            const Line& l = lines_[n];
            if (l.x1 <= box.x0 || l.x0 >= box.x1 || l.y1 <= box.y0 || l.y0 >= box.y1) continue;
            const int b0 = (std::max(l.y0, box.y0) - bandY0) / kBandRows;
            const int b1 = (std::min(l.y1, box.y1) - 1 - bandY0) / kBandRows;
            for (int b = b0; b <= b1; ++b) bins[std::size_t(b)].push_back(std::uint32_t(n));
        }
    };
    if (chunks > 1) {
        team->run(chunks, sort);
    } else {
        sort(0);
    }
    std::uint32_t fillPixel = 0;
    {
        const std::uint8_t bytes[4] = {fill.r, fill.g, fill.b, fill.a};
        std::memcpy(&fillPixel, bytes, 4);
    }
    const std::size_t boxBytes = std::size_t(std::max(box.x1 - box.x0, 0)) * 4;
    const auto band = [&](int b) {
        const int y0 = bandY0 + b * kBandRows, y1 = std::min(y0 + kBandRows, bandY1);
        for (int j = y0; j < y1; ++j) {
            std::uint8_t* row = &into_[std::size_t(j) * std::size_t(intoWidth_) * 4];
            if (filled) {
                std::fill_n(reinterpret_cast<std::uint32_t*>(row), intoWidth_, fillPixel);
            } else if (start == Start::Cleared) {
                std::memset(row + std::size_t(box.x0) * 4, 0, boxBytes);
            }
        }
        // Lines are clipped to the box: a band beyond it holds none.
        const int r0 = std::max(y0, box.y0), r1 = std::min(y1, box.y1);
        if (r0 >= r1) return;
        for (int k = 0; k < chunks; ++k) {
            for (const std::uint32_t n : bins_[std::size_t(k)][std::size_t(b)]) {
                const Line& l = lines_[n];
                if (l.polygon) fillRows(l, r0, r1, box);
                else rasterizeRows(l, r0, r1, box);
            }
        }
    };
    if (team) {
        // Filling alone is bound by memory: a few threads do it as fast as many.
        team->run(bandCount, band, last > first ? 0 : kFillThreads);
    } else {
        for (int b = 0; b < bandCount; ++b) band(b);
    }
    return box;
}

}  // namespace rv
