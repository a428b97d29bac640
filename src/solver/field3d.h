// Field3D: one flow quantity over the grid, an owning array of nx·ny·nz doubles with x fastest,
// then y, then z (element i + j·nx + k·nx·ny). ResizableField3D is the variant that starts empty
// and is sized later (fluid age and its right-hand side). Arrays are 64-byte aligned and asked to
// live on transparent huge pages; a field may be zeroed by the threads that will own its blocks
// so that its pages land near them. Also sampleTrilinear, the value of a field at a physical
// point. Depends on ThreadBlock and CaseParameters (node coordinates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "case/case_parameters.h"
#include "solver/thread_block.h"

namespace rv {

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
    ~Field3D();

    Field3D(const Field3D&) = delete;
    Field3D& operator=(const Field3D&) = delete;

    bool empty() const { return data == nullptr; }
    std::size_t size() const {
        return static_cast<std::size_t>(nxny) * static_cast<std::size_t>(nz);
    }
    std::size_t index(int i, int j, int k) const {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx +
               static_cast<std::size_t>(k) * static_cast<std::size_t>(nxny);
    }
    double& operator()(int i, int j, int k) { return data[index(i, j, k)]; }
    double operator()(int i, int j, int k) const { return data[index(i, j, k)]; }

    // Every element := value (nothing when empty).
    void fill(double value);
    // Element n := other[n] (nothing when empty).
    void copyFrom(const Field3D& other);
    // Element n := a[n]·b[n].
    void assignProduct(const Field3D& a, const Field3D& b);
    // Element n += other[n].
    void addFrom(const Field3D& other);

protected:
    // Allocates a·b·c doubles (or stores an empty field) without writing them.
    void allocate(int a, int b, int c);
    void release();
};

// A field that starts empty and is sized on demand.
struct ResizableField3D : Field3D {
    ResizableField3D() = default;
    // Sizes to (a, b, c) with every value 0; releases the array and stores zero extents when
    // any extent is <= 0; does nothing when the extents are already (a, b, c).
    void resize(int a, int b, int c);
    void resize(int a, int b, int c, std::span<const ThreadBlock> blocks);
};

// Allocation helpers shared with other solver arrays: 64-byte aligned doubles asked to sit on
// transparent huge pages. freeFieldArray accepts null.
double* allocateFieldArray(std::size_t count);
void freeFieldArray(double* p);

// Value of `field` at the physical point (x, y, z) by trilinear interpolation in the cell whose
// index the truncated offsets give; 0 when that index lies outside the grid. A point on the
// last node uses the last cell; a point less than a spacing below the first node extrapolates
// from cell 0. z is ignored when nz = 1.
double sampleTrilinear(const CaseParameters& cs, double x, double y, double z,
                       const Field3D& field);

}  // namespace rv
