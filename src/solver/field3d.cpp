// Field3D storage: aligned allocation on transparent huge pages, zeroing (optionally by the
// threads that own the blocks), and the whole-array operations.
#include "solver/field3d.h"

#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace rv {

namespace {

// Holds a 3D grid of doubles of which just one contiguous index range need be in memory, and
// samples it by trilinear interpolation. storage_ owns the memory, while data is shifted so that
// grid indices apply to it directly, so access must stay between storedBegin_ and storedEnd_.
// allocate sets the shape and range but leaves the values undefined; the constructors and resize
// therefore zero them straight after. restore changes the range of an existing shape and carries
// over the part common to both.
constexpr std::size_t kAlignment = 64;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Zeros the rows of each block, block t by thread t, so that first touch places the pages.
// Should the run time give a smaller team (a nested region, a thread limit), member m takes
// blocks m, m + team, … so that every block is zeroed.
void zeroByBlocks(Field3D& f, std::span<const ThreadBlock> blocks) {
    std::size_t covered = 0;
    for (const ThreadBlock& b : blocks)
        covered += static_cast<std::size_t>(b.x.size()) * b.y.size() * b.z.size();
    // The test compares element counts alone, so the blocks must not overlap.
    if (!f.whole() || covered != f.size()) {
        // Blocks that do not tile the stored elements: zero them all from here.
        std::memset(f.data + f.storedBegin(), 0,
                    (f.storedEnd() - f.storedBegin()) * sizeof(double));
        return;
    }
    const int n = static_cast<int>(blocks.size());
#pragma omp parallel num_threads(n)
    {
        // With 5 blocks and a team of 2, member 0 zeros blocks 0, 2 and 4, member 1 blocks 1 and
        // 3.
        for (int t = omp_get_thread_num(); t < n; t += omp_get_num_threads()) {
            const ThreadBlock& b = blocks[t];
            if (!b.empty()) {
                const std::size_t len = static_cast<std::size_t>(b.x.size());
                for (int k = b.z.begin; k < b.z.end; ++k)
                    for (int j = b.y.begin; j < b.y.end; ++j)
                        std::memset(&f(b.x.begin, j, k), 0, len * sizeof(double));
            }
        }
    }
}

}  // namespace

double* allocateFieldArray(std::size_t count) {
    if (count == 0) return nullptr;
    std::size_t bytes = count * sizeof(double);
    // Large arrays start on a huge-page boundary so the kernel can back them with 2 MiB pages.
    const std::size_t align = bytes >= kHugePage ? kHugePage : kAlignment;
    // aligned_alloc wants a size that is a multiple of the alignment: 100 doubles, 800 bytes,
    // become 832.
    bytes = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, bytes);
    if (p == nullptr) throw std::bad_alloc();
    // The result is ignored because this is a hint: the array works on ordinary pages too.
    if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<double*>(p);
}

void freeFieldArray(double* p) {
    std::free(p);
}

Field3D::Field3D(int a, int b, int c) {
    allocate(a, b, c);
    if (data) std::memset(data, 0, size() * sizeof(double));
}

Field3D::Field3D(int a, int b, int c, std::span<const ThreadBlock> blocks) {
    allocate(a, b, c);
    if (!data) return;
    if (blocks.empty())
        std::memset(data, 0, size() * sizeof(double));
    else
        zeroByBlocks(*this, blocks);
}

// The blocks steer page placement just when the whole grid is stored; for a partial range
// zeroByBlocks clears everything from the calling thread.
Field3D::Field3D(int a, int b, int c, std::span<const ThreadBlock> blocks, StoredRange range) {
    allocate(a, b, c, range);
    if (!data) return;
    if (blocks.empty())
        std::memset(data + storedBegin_, 0, (storedEnd_ - storedBegin_) * sizeof(double));
    else
        zeroByBlocks(*this, blocks);
}

Field3D::~Field3D() {
    release();
}

void Field3D::allocate(int a, int b, int c, StoredRange range) {
    release();
    if (a <= 0 || b <= 0 || c <= 0) return;
    const std::size_t all = static_cast<std::size_t>(a) * b * c;
    // The range is clamped to the grid, and a begin past the end gives an empty range. For a 4 x 3
    // x 2 grid, 8 to 100 becomes 8 to 24: 16 doubles, with data[8] at storage_[0].
    const std::size_t end = std::min(range.end, all), begin = std::min(range.begin, end);
    if (begin == end) return;
    nx = a;
    ny = b;
    nz = c;
    nxny = a * b;
    storedBegin_ = begin;
    storedEnd_ = end;
    storage_ = allocateFieldArray(end - begin);
    // data[n] is element n of the grid for every stored n.
    data = storage_ - begin;
}

void Field3D::release() {
    // Free storage_, not data, which is offset from the allocated address when the range starts
    // above 0.
    freeFieldArray(storage_);
    storage_ = data = nullptr;
    storedBegin_ = storedEnd_ = 0;
    nx = ny = nz = nxny = 0;
}

// Elements stored before and after keep their values. New ones copy the nearest kept plane, or
// become zero if plane is 0 or fewer than plane elements are kept.
void Field3D::restore(StoredRange range, std::size_t plane) {
    if (!data) return;
    const std::size_t end = std::min(range.end, size()), begin = std::min(range.begin, end);
    if (begin == storedBegin_ && end == storedEnd_) return;
    if (begin == end) {
        release();
        return;
    }
    // Allocating before the old array is touched leaves the field intact if this throws.
    double* fresh = allocateFieldArray(end - begin) - begin;
    const std::size_t keepBegin = std::max(begin, storedBegin_);
    const std::size_t keepEnd = std::min(end, storedEnd_);
    if (keepBegin < keepEnd) {
        std::memcpy(fresh + keepBegin, data + keepBegin, (keepEnd - keepBegin) * sizeof(double));
        if (plane == 0 || plane > keepEnd - keepBegin) {
            std::memset(fresh + begin, 0, (keepBegin - begin) * sizeof(double));
            std::memset(fresh + keepEnd, 0, (end - keepEnd) * sizeof(double));
        } else {
            // Works downwards from the kept part, a plane at a time. With plane 100, 200 to 400
            // kept and a new begin of 50, it fills 100 to 200 from 200 to 300, then 50 to 100 from
            // 250 to 300, so positions within the plane still match.
            for (std::size_t n = keepBegin; n > begin; n -= std::min(plane, n - begin)) {
                const std::size_t len = std::min(plane, n - begin);
                std::memcpy(fresh + n - len, data + keepBegin + plane - len, len * sizeof(double));
            }
            for (std::size_t n = keepEnd; n < end; n += std::min(plane, end - n))
                std::memcpy(fresh + n, data + keepEnd - plane, std::min(plane, end - n) *
                                                                   sizeof(double));
        }
    } else {
        std::memset(fresh + begin, 0, (end - begin) * sizeof(double));
    }
    freeFieldArray(storage_);
    storage_ = fresh + begin;
    data = fresh;
    storedBegin_ = begin;
    storedEnd_ = end;
}

void Field3D::fill(double value) {
    if (!data) return;
    for (std::size_t i = storedBegin_; i < storedEnd_; ++i) data[i] = value;
}

// The other field must have the same shape and store at least this field's range.
void Field3D::copyFrom(const Field3D& other) {
    if (!data) return;
    std::memcpy(data + storedBegin_, other.data + storedBegin_,
                (storedEnd_ - storedBegin_) * sizeof(double));
}

void Field3D::assignProduct(const Field3D& a, const Field3D& b) {
    for (std::size_t i = storedBegin_; i < storedEnd_; ++i) data[i] = a.data[i] * b.data[i];
}

void Field3D::addFrom(const Field3D& other) {
    for (std::size_t i = storedBegin_; i < storedEnd_; ++i) data[i] += other.data[i];
}

double sampleTrilinear(const CaseParameters& cs, double x, double y, double z,
                       const Field3D& field) {
    if (field.empty()) return 0.0;
    const int nx = cs.nx, ny = cs.ny, nz = cs.nz;
    const std::vector<double>& xc = cs.xCoord;
    const std::vector<double>& yc = cs.yCoord;
    const std::vector<double>& zc = cs.zCoord;
    // Cell index by truncation toward zero. The range test is made on the doubles, so that a
    // far-away or NaN point cannot overflow the conversion.
    const double fi = (x - xc[0]) / cs.dx, fj = (y - yc[0]) / cs.dy, fk = (z - zc[0]) / cs.dz;
    // Truncation maps (−1, n) onto the indices 0 … n−1; everything else lies outside.
    if (!(fi > -1.0 && fi < nx) || !(fj > -1.0 && fj < ny) || !(fk > -1.0 && fk < nz)) return 0.0;
    int i = static_cast<int>(fi), j = static_cast<int>(fj), k = static_cast<int>(fk);
    // The last node has no right neighbour, so it uses the cell before it: with nx = 5, fi = 4
    // gives i = 3 and weight 1. This needs at least two nodes in x and y; nz may be 1.
    if (i == nx - 1) i = nx - 2;
    if (j == ny - 1) j = ny - 2;
    if (nz == 1)
        k = 0;
    else if (k == nz - 1)
        k = nz - 2;
    const double wx = (x - xc[i]) / (xc[i + 1] - xc[i]);
    const double wy = (y - yc[j]) / (yc[j + 1] - yc[j]);
    const double wz = nz < 2 ? 0.0 : (z - zc[k]) / (zc[k + 1] - zc[k]);
    const int k1 = nz < 2 ? k : k + 1;
    // These corners have the lowest and highest index of the cell, and the stored range is
    // contiguous, so testing both covers all eight.
    if (!field.whole() && (!field.stores(field.index(i, j, k)) ||
                           !field.stores(field.index(i + 1, j + 1, k1))))
        return 0.0;
    auto plane = [&](int kk) {
        return ((1 - wx) * field(i, j, kk) + wx * field(i + 1, j, kk)) * (1 - wy) +
               ((1 - wx) * field(i, j + 1, kk) + wx * field(i + 1, j + 1, kk)) * wy;
    };
    const double a = plane(k);
    const double b = plane(k1);
    return a * (1 - wz) + b * wz;
}

void ResizableField3D::resize(int a, int b, int c) {
    resize(a, b, c, {});
}

// With an unchanged shape, values inside the new range survive and the blocks are not used; a new
// shape starts from zeros.
void ResizableField3D::resize(int a, int b, int c, std::span<const ThreadBlock> blocks,
                              StoredRange range) {
    if (a <= 0 || b <= 0 || c <= 0) {
        release();
        return;
    }
    if (data && nx == a && ny == b && nz == c) {
        restore(range);
        return;
    }
    allocate(a, b, c, range);
    if (!data) return;
    if (blocks.empty())
        std::memset(data + storedBegin(), 0, (storedEnd() - storedBegin()) * sizeof(double));
    else
        zeroByBlocks(*this, blocks);
}

}  // namespace rv
