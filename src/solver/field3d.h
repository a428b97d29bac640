// Field3D: one flow quantity over the grid, an owning array of nx·ny·nz doubles with x fastest,
// then y, then z (element i + j·nx + k·nx·ny). ResizableField3D is the variant that starts empty
// and is sized later (fluid age and its right-hand side). Arrays are 64-byte aligned and asked to
// live on transparent huge pages; a field may be zeroed by the threads that will own its blocks
// so that its pages land near them. A field may also store only a contiguous range of its
// elements (the planes of one rank's slab and halo): its data pointer is then shifted so that
// element n of the whole grid is still data[n] for every stored n, and the whole-array
// operations work on the stored range only. Also sampleTrilinear, the value of a field at a physical
// point. Depends on ThreadBlock and CaseParameters (node coordinates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "case/case_parameters.h"
#include "solver/thread_block.h"

namespace rv {

// Elements [begin, end) of a field in the order of the whole grid; kWholeField stores them all.
struct StoredRange {
    std::size_t begin = 0;
    std::size_t end = SIZE_MAX;
};
inline constexpr StoredRange kWholeField{};

struct Field3D {
    double* data = nullptr;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t nz = 0;
    std::int32_t reserved = 0;
    std::int32_t nxny = 0;

    // An empty field: data null, extents 0.
    Field3D() = default;
    // a·b·c zeros; empty when any extent is <= 0.
    Field3D(int a, int b, int c);
    // The same, with the zeros written block by block by one thread per block (blocks[t] by
    // thread t of an OpenMP team of blocks.size() threads), so each page is first touched by
    // the thread that works on it. The blocks must tile the extents.
    Field3D(int a, int b, int c, std::span<const ThreadBlock> blocks);
    // The same, storing only the elements of `range` (clamped to the grid). Blocks that do not
    // tile the stored elements are zeroed from here.
    Field3D(int a, int b, int c, std::span<const ThreadBlock> blocks, StoredRange range);
    ~Field3D();

    Field3D(const Field3D&) = delete;
    Field3D& operator=(const Field3D&) = delete;

    bool empty() const { return data == nullptr; }
    // First and one-past-last stored element (0 and size() for a whole field).
    std::size_t storedBegin() const { return storedBegin_; }
    std::size_t storedEnd() const { return storedEnd_; }
    // Whether every element of the grid is stored (also true of an empty field).
    bool whole() const { return storedBegin_ == 0 && storedEnd_ == size(); }
    // Whether element n is stored.
    bool stores(std::size_t n) const { return n >= storedBegin_ && n < storedEnd_; }
    // Stores the elements of `range` instead, keeping the values of the elements stored
    // before and after. A newly stored element takes the value of the element at its place in
    // the nearest plane of `plane` elements stored before (range and stored elements made of
    // whole planes), or 0 when plane is 0 or nothing stays stored. Nothing when empty or
    // already so stored.
    void restore(StoredRange range, std::size_t plane = 0);
    std::size_t size() const {
        return static_cast<std::size_t>(nxny) * static_cast<std::size_t>(nz);
    }
    std::size_t index(int i, int j, int k) const {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx +
               static_cast<std::size_t>(k) * static_cast<std::size_t>(nxny);
    }
    double& operator()(int i, int j, int k) { return data[index(i, j, k)]; }
    double operator()(int i, int j, int k) const { return data[index(i, j, k)]; }

    // The operations below work on this field's stored elements, which the other fields must
    // store too.
    // Every element := value (nothing when empty).
    void fill(double value);
    // Element n := other[n] (nothing when empty).
    void copyFrom(const Field3D& other);
    // Element n := a[n]·b[n].
    void assignProduct(const Field3D& a, const Field3D& b);
    // Element n += other[n].
    void addFrom(const Field3D& other);

protected:
    // Allocates the stored part of a·b·c doubles (or stores an empty field) without writing
    // them.
    void allocate(int a, int b, int c, StoredRange range = kWholeField);
    void release();

private:
    double* storage_ = nullptr;  // the allocation: element storedBegin_ of the grid
    std::size_t storedBegin_ = 0, storedEnd_ = 0;
};

// A field that starts empty and is sized on demand.
struct ResizableField3D : Field3D {
    ResizableField3D() = default;
    // Sizes to (a, b, c) with every value 0; releases the array and stores zero extents when
    // any extent is <= 0; does nothing when the extents are already (a, b, c).
    void resize(int a, int b, int c);
    void resize(int a, int b, int c, std::span<const ThreadBlock> blocks,
                StoredRange range = kWholeField);
};

// Allocation helpers shared with other solver arrays: 64-byte aligned doubles asked to sit on
// transparent huge pages. freeFieldArray accepts null.
double* allocateFieldArray(std::size_t count);
void freeFieldArray(double* p);

// Value of `field` at the physical point (x, y, z) by trilinear interpolation in the cell whose
// index the truncated offsets give; 0 when that index lies outside the grid. A point on the
// last node uses the last cell; a point less than a spacing below the first node extrapolates
// from cell 0. z is ignored when nz = 1. Of a field that stores part of the grid, a cell
// whose corners are not all stored gives 0 as well.
double sampleTrilinear(const CaseParameters& cs, double x, double y, double z,
                       const Field3D& field);

}  // namespace rv
