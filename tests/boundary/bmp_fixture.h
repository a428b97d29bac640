// Test helpers for boundary construction: a 24-bit BMP writer, a fresh working folder per test
// with an input/ subfolder, a case whose grid and per-class tables are derived as case setup
// does it, and class maps painted directly with colour-list indices.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "boundary/bc_colors.h"
#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "support/bmp_writer.h"

namespace rv::test {

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder named after the running test, made the working directory, with input/ inside;
// the previous directory is restored and the folder removed at the end.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("rv_boundary_") + std::to_string(::getpid()) + "_" +
                           info->test_suite_name() + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "input");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path previous_, folder_;
};

// A case with the grid, view scale and per-class tables derived from the given values.
inline CaseParameters makeCase(int nx, int ny, int nz, double lx, double ly, double lz,
                               int domx = 1024) {
    CaseParameters cs;
    cs.nx = nx;
    cs.ny = ny;
    cs.nz = nz;
    cs.lx = lx;
    cs.ly = ly;
    cs.lz = nz < 2 ? 0.0 : lz;
    cs.domx = domx;
    cs.dx = lx / (nx - 1);
    cs.dy = ly / (ny - 1);
    cs.dz = nz < 2 ? 1.0 : lz / (nz - 1);
    cs.xCoord.resize(nx);
    cs.yCoord.resize(ny);
    cs.zCoord.resize(nz);
    for (int i = 0; i < nx; ++i) cs.xCoord[i] = i * cs.dx;
    for (int j = 0; j < ny; ++j) cs.yCoord[j] = j * cs.dy;
    for (int k = 0; k < nz; ++k) cs.zCoord[k] = k * cs.dz;
    cs.cellPixels = domx / nx;
    cs.pixelsPerMetre = cs.cellPixels / cs.dx;
    cs.domainWidthPx = static_cast<int>(cs.pixelsPerMetre * cs.lx);
    cs.domainHeightPx = static_cast<int>(cs.pixelsPerMetre * cs.ly);
    cs.domainDepthPx = static_cast<int>(cs.pixelsPerMetre * cs.lz);
    buildBoundaryTables(cs);
    return cs;
}

// A colour list of the presets (len 9, ranks = index) with empty class maps.
inline BoundaryImages emptyImages(const CaseParameters& cs) {
    BoundaryImages images;
    initColorList(images, cs);
    return images;
}

// Fills a class-map slot with colour-list indices index(h, v) and records their presence as
// resolveClassMaps does.
inline void paint(BoundaryImages& images, int kind, int slot,
                  const std::function<int(int, int)>& index) {
    int* map = images.classMaps.slot(kind, slot);
    const int w = images.classMaps.width(kind), h = images.classMaps.height(kind);
    for (int v = 0; v < h; ++v)
        for (int c = 0; c < w; ++c) {
            const int e = index(c, v);
            map[v * w + c] = e;
            images.presence.at(e, slot, kind) = 1;
        }
}

}  // namespace rv::test
