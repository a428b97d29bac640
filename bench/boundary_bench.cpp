// Boundary construction of a 256 x 128 x 128 case on one core: three painted bitmaps per plane
// and a 50,000-triangle STL sphere, written at start-up into a temporary project folder that is
// removed at exit. Times the whole construction and each stage (bitmap review, buildBoundary,
// classifyCells3D), some pieces of them (buildCellClasses, the non-preset weighting, one
// smoothing pass, voxelizeStl, buildCellLists), and reports the
// process's peak resident memory (getrusage ru_maxrss) during each benchmark, set-up included, as
// the counter peak_rss_MiB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "boundary/cell_lists.h"
#include "boundary/domain_3d.h"
#include "boundary/stl_placement.h"
#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "support/bmp_writer.h"

namespace {

constexpr int kNx = 256, kNy = 128, kNz = 128;
constexpr double kLx = 2.0, kLy = 1.0, kLz = 1.0;
constexpr int kBandHalfWidth = 5;  // the default scanningPixelWidthIBM
constexpr int kSphereSegments = 250, kSphereRings = 100;  // 2 * 250 * 100 = 50,000 triangles

double peakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

using rv::test::writeBmp;

// Binary STL of a UV sphere (centre c, radius r) with outward normals.
void writeSphereStl(const std::string& path, const float c[3], float r) {
    const std::uint32_t count = 2u * kSphereSegments * kSphereRings;
    std::vector<char> out(84 + 50 * static_cast<std::size_t>(count), 0);
    std::memcpy(&out[80], &count, 4);
    std::size_t at = 84;
    auto point = [&](int a, int b, float* p) {
        const double th = M_PI * b / kSphereRings, ph = 2 * M_PI * a / kSphereSegments;
        p[0] = static_cast<float>(c[0] + r * std::sin(th) * std::cos(ph));
        p[1] = static_cast<float>(c[1] + r * std::sin(th) * std::sin(ph));
        p[2] = static_cast<float>(c[2] + r * std::cos(th));
    };
    auto facet = [&](const float* a, const float* b, const float* d) {
        float n[3];
        for (int m = 0; m < 3; ++m) n[m] = (a[m] + b[m] + d[m]) / 3 - c[m];
        std::memcpy(&out[at], n, 12);
        std::memcpy(&out[at + 12], a, 12);
        std::memcpy(&out[at + 24], b, 12);
        std::memcpy(&out[at + 36], d, 12);
        at += 50;
    };
    for (int a = 0; a < kSphereSegments; ++a) {
        for (int b = 0; b < kSphereRings; ++b) {
            float p0[3], p1[3], p2[3], p3[3];
            point(a, b, p0);
            point(a + 1, b, p1);
            point(a + 1, b + 1, p2);
            point(a, b + 1, p3);
            facet(p0, p1, p2);
            facet(p0, p2, p3);
        }
    }
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The temporary project (working directory while the benchmarks run) and its case.
struct Project {
    std::filesystem::path previous, folder;
    rv::CaseParameters cs;

    Project() {
        previous = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("rv_boundary_bench_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "input");
        std::filesystem::current_path(folder);

        cs.nx = kNx;
        cs.ny = kNy;
        cs.nz = kNz;
        cs.lx = kLx;
        cs.ly = kLy;
        cs.lz = kLz;
        cs.domx = 1024;
        cs.dx = kLx / (kNx - 1);
        cs.dy = kLy / (kNy - 1);
        cs.dz = kLz / (kNz - 1);
        cs.xCoord.resize(kNx);
        cs.yCoord.resize(kNy);
        cs.zCoord.resize(kNz);
        for (int i = 0; i < kNx; ++i) cs.xCoord[i] = i * cs.dx;
        for (int j = 0; j < kNy; ++j) cs.yCoord[j] = j * cs.dy;
        for (int k = 0; k < kNz; ++k) cs.zCoord[k] = k * cs.dz;
        cs.cellPixels = cs.domx / kNx;
        cs.pixelsPerMetre = cs.cellPixels / cs.dx;
        cs.domainWidthPx = static_cast<int>(cs.pixelsPerMetre * cs.lx);
        cs.domainHeightPx = static_cast<int>(cs.pixelsPerMetre * cs.ly);
        cs.domainDepthPx = static_cast<int>(cs.pixelsPerMetre * cs.lz);
        cs.xoffstSTL = 0;
        cs.coordSTL = 1;  // the file is already in the stored frame: no mirror
        rv::buildBoundaryTables(cs);

        // Per plane: a black disc, a blue strip with a red block, a grey (non-preset) wall.
        for (int kind = 0; kind < rv::kNumPlaneKinds; ++kind) {
            for (int slot = 0; slot < 3; ++slot) {
                const int w = 400, h = 300;
                writeBmp(rv::bitmapFileName(kind, slot, true), w, h,
                         [&](int x, int y) -> std::uint32_t {
                             const double u = x / double(w), v = y / double(h);
                             if (slot == 0)
                                 return (u - 0.3) * (u - 0.3) + (v - 0.5) * (v - 0.5) < 0.04
                                            ? 0x000000 : 0xFFFFFF;
                             if (slot == 1)
                                 return u < 0.05 ? 0x0000FF
                                        : (u > 0.6 && u < 0.7 && v > 0.2 && v < 0.4) ? 0xFF0000
                                                                                     : 0xFFFFFF;
                             return v > 0.95 ? 0x808080 : 0xFFFFFF;
                         });
            }
        }
        const float centre[3] = {1.3f, 0.5f, 0.5f};
        writeSphereStl("input/bc.stl", centre, 0.2f);
    }
    ~Project() {
        std::error_code ec;
        std::filesystem::current_path(previous, ec);
        std::filesystem::remove_all(folder, ec);
    }
};

Project& project() {
    static Project p;
    return p;
}

// Data after the first stage, ready for classification.
std::unique_ptr<rv::BoundaryData> firstStage(rv::CaseParameters& cs, rv::BoundaryImages& images) {
    std::unique_ptr<rv::BoundaryData> d = rv::createBoundaryData(cs);
    rv::reviewAllBitmaps(cs, images, d->colorPresent);
    rv::buildBoundary(cs, images, *d);
    return d;
}

// Starts a new peak-memory window where the kernel allows it (writing 5 to clear_refs resets
// the resident high-water mark that getrusage reports for a single-threaded process); elsewhere
// the counters keep the peak of the whole run so far.
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void finish(benchmark::State& state) {
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

void BM_WholeConstruction(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    std::size_t walls = 0;
    for (auto _ : state) {
        rv::BoundaryImages images;
        std::unique_ptr<rv::BoundaryData> d = rv::buildProjectBoundary(cs, images);
        rv::classifyCells(*d, cs, kBandHalfWidth);
        walls = d->wallList.size();
        benchmark::DoNotOptimize(d->cells.data());
    }
    state.counters["stl_loaded"] = cs.stlLoaded ? 1 : 0;
    state.counters["wall_cells"] = static_cast<double>(walls);
    finish(state);
}

void BM_ReviewAllBitmaps(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    std::unique_ptr<rv::BoundaryData> d = rv::createBoundaryData(cs);
    int read = 0;
    for (auto _ : state) {
        rv::BoundaryImages images;
        read = rv::reviewAllBitmaps(cs, images, d->colorPresent);
        benchmark::DoNotOptimize(images.colors.len);
    }
    state.counters["bitmaps"] = read;
    finish(state);
}

void BM_BuildBoundary(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    std::unique_ptr<rv::BoundaryData> d = rv::createBoundaryData(cs);
    rv::BoundaryImages images;
    rv::reviewAllBitmaps(cs, images, d->colorPresent);
    for (auto _ : state) {
        rv::buildBoundary(cs, images, *d);
        benchmark::DoNotOptimize(d->fractionSum.data());
    }
    state.counters["stl_triangles"] = d->surfaces[rv::kBcStl].count();
    int colourTriangles = 0;
    for (int c = 1; c <= rv::kBcNonPreset; ++c) {
        if (c != rv::kBcStl) colourTriangles += d->surfaces[c].count();
    }
    state.counters["colour_triangles"] = colourTriangles;
    finish(state);
}

// Inside buildBoundary: the cell classes from the class maps.
void BM_BuildCellClasses(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    std::unique_ptr<rv::BoundaryData> d = rv::createBoundaryData(cs);
    rv::BoundaryImages images;
    rv::reviewAllBitmaps(cs, images, d->colorPresent);
    for (auto _ : state) {
        rv::buildCellClasses(cs, images, d->cells);
        benchmark::DoNotOptimize(d->cells.data());
    }
    finish(state);
}

// Inside buildBoundary: the weighting of the non-preset fraction (mLoopMax - 1 passes) with every
// cell masked, the worst case (the painted grey here has no stretch mode, so buildBoundary
// skips every cell).
void BM_WeightNonPresetFraction(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    rv::BoundaryImages images;
    std::unique_ptr<rv::BoundaryData> d = firstStage(cs, images);
    const std::vector<unsigned char> mask(d->cellCount(), 1);
    for (auto _ : state) {
        rv::weightNonPresetFraction(*d, cs, mask, rv::noBuildProgress());
        benchmark::DoNotOptimize(d->fractions[rv::kBcNonPreset].data());
    }
    finish(state);
}

// Inside buildBoundary: one smoothing pass of one fraction field (buildBoundary runs two passes
// per present colour).
void BM_SmoothFraction(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    rv::BoundaryImages images;
    std::unique_ptr<rv::BoundaryData> d = firstStage(cs, images);
    for (auto _ : state) {
        rv::smoothFraction(d->fractions[rv::kBcBlack], 0.01, kNx, kNy, kNz);
        benchmark::DoNotOptimize(d->fractions[rv::kBcBlack].data());
    }
    finish(state);
}

void BM_ClassifyCells3D(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    for (auto _ : state) {
        state.PauseTiming();
        rv::BoundaryImages images;
        std::unique_ptr<rv::BoundaryData> d = firstStage(cs, images);
        state.ResumeTiming();
        rv::classifyCells3D(*d, cs, kBandHalfWidth);
        benchmark::DoNotOptimize(d->cells.data());
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
    finish(state);
}

void BM_VoxelizeStl(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    rv::BoundaryImages images;
    std::unique_ptr<rv::BoundaryData> d = firstStage(cs, images);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(d->cells.begin(), d->cells.end(), 0);
        state.ResumeTiming();
        rv::voxelizeStl(*d, cs, kBandHalfWidth);
        benchmark::DoNotOptimize(d->cells.data());
    }
    finish(state);
}

void BM_BuildCellLists(benchmark::State& state) {
    resetPeakRss();
    rv::CaseParameters cs = project().cs;
    rv::BoundaryImages images;
    std::unique_ptr<rv::BoundaryData> d = firstStage(cs, images);
    rv::classifyCells3D(*d, cs, kBandHalfWidth);
    for (auto _ : state) {
        rv::buildCellLists(*d, cs);
        benchmark::DoNotOptimize(d->wallList.i.data());
    }
    state.counters["wall_cells"] = static_cast<double>(d->wallList.size());
    finish(state);
}

BENCHMARK(BM_WholeConstruction)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReviewAllBitmaps)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildBoundary)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BuildCellClasses)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WeightNonPresetFraction)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SmoothFraction)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClassifyCells3D)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VoxelizeStl)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BuildCellLists)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
