// rvx-field-hash [--steps N] [--threads T] [--division] [--dump DIR | --compare DIR]
//                [EXAMPLE_FOLDER ...]
//
// Runs N steps (default 5) of each example project given and of a built-in table of small cases
// (the kinds the solver tests use: closed boxes in 2D and 3D, both modes, species and fluid age,
// the subgrid model with and without turbulent scalars, buoyancy along x and y, heated walls,
// an inflow and an open outlet, blocks cut along every direction), on T threads (default 1),
// and prints one line per case and field: the case, the thread count, the field name and the
// FNV-1a hash of the field's bytes. Two builds give identical output exactly when every field
// of every case is bit-identical. With several threads the results may vary from run to run;
// compare one-thread outputs for identity. With --division the explicit phases divide by the
// spacings and densities instead of multiplying by reciprocals (the form of older builds).
// With --dump DIR each field is also written to DIR/<case>.<field>.raw (the doubles as stored);
// with --compare DIR each field is compared with the one dumped there and the line ends with the
// largest difference relative to the field's largest magnitude (for changes that move results in
// their last bits only: two builds, or two quotient forms, run back to back).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver/momentum.h"
#include "solver/phase_fixture.h"
#include "solver/solver.h"
#include "solver/solver_test_case.h"
#include "solver/thread_block.h"
#include "support/example_case.h"

namespace {

using namespace rv;

std::uint64_t fnv1a(const Field3D& f) {
    std::uint64_t h = 1469598103934665603ull;
    const auto* p = reinterpret_cast<const unsigned char*>(f.data);
    const std::size_t n = f.size() * sizeof(double);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// --dump or --compare and its folder (empty: neither).
std::string gDumpDir, gCompareDir;

std::string rawPath(const std::string& dir, const std::string& name, const char* field) {
    return (std::filesystem::path(dir) / (name + "." + field + ".raw")).string();
}

// The largest |a − b| over the field and the dumped one, relative to the largest |b|; a
// negative value when the dump is missing or of another size.
double relativeDifference(const Field3D& f, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<double> ref(f.size());
    in.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * sizeof(double)));
    if (!in || in.peek() != std::char_traits<char>::eof()) return -1;
    double scale = 0, diff = 0;
    for (std::size_t n = 0; n < ref.size(); ++n) {
        scale = std::max(scale, std::fabs(ref[n]));
        diff = std::max(diff, std::fabs(f.data[n] - ref[n]));
    }
    return scale > 0 ? diff / scale : diff;
}

void printHashes(const std::string& name, int threads, solverCommon& s) {
    struct Named {
        const char* name;
        const Field3D* field;
    };
    std::vector<Named> fields = {{"u", &s.u},       {"v", &s.v},          {"w", &s.w},
                                 {"y", &s.y},       {"age", &s.age},      {"p", &s.p},
                                 {"rhsU", &s.rhsU}, {"rhsV", &s.rhsV},    {"rhsW", &s.rhsW},
                                 {"rhsY", &s.rhsY}, {"rhsAge", &s.rhsAge}};
    static const char* const workNames[kNumWork] = {"work0", "work1", "work2", "work3", "work4",
                                                    "work5", "work6", "work7", "work8", "work9"};
    for (int n = 0; n < kNumWork; ++n) fields.push_back({workNames[n], &s.work[n]});
    if (auto* t = dynamic_cast<incompSolverThermo*>(&s)) {
        fields.push_back({"rho", &t->rho});
        fields.push_back({"T", &t->T});
        fields.push_back({"rhsT", &t->rhsT});
    }
    for (const Named& f : fields) {
        if (f.field->empty()) continue;
        std::printf("%-28s %2d %-7s %016llx", name.c_str(), threads, f.name,
                    static_cast<unsigned long long>(fnv1a(*f.field)));
        if (!gCompareDir.empty())
            std::printf(" %10.3e", relativeDifference(*f.field, rawPath(gCompareDir, name, f.name)));
        std::printf("\n");
        if (!gDumpDir.empty()) {
            std::ofstream out(rawPath(gDumpDir, name, f.name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.field->data),
                      std::streamsize(f.field->size() * sizeof(double)));
            if (!out) throw std::runtime_error("cannot write " + rawPath(gDumpDir, name, f.name));
        }
    }
    std::fflush(stdout);
}

// One built-in case: a closed box (Black faces) with a moving initial field.
struct BoxCase {
    const char* name;
    int nx, ny, nz;
    int cmode;
    bool species, age;
    double Cs, Sct;  // kFree: off
    double gfx, gfy;
    bool heatedWalls;  // Red left face, Cyan right face (thermo), warm blob inside
    bool inflow;       // Blue inflow on the left face, Green open outlet on the right
    bool cutX;         // thread blocks cut along x as well (one node wide blocks included)
};

const BoxCase kBoxCases[] = {
    {"box2d", 14, 12, 1, 0, false, false, kFree, kFree, 0, 0, false, false, false},
    {"box2d_species_age_inflow", 16, 12, 1, 0, true, true, kFree, kFree, 0, 0, false, true, false},
    {"box3d", 14, 12, 10, 0, false, false, kFree, kFree, 0, 0, false, false, false},
    {"box3d_cs", 14, 12, 10, 0, false, false, 0.17, kFree, 0, 0, false, false, false},
    {"box3d_cs_sct_species_age", 14, 12, 10, 0, true, true, 0.17, 0.7, 0, 0, false, true, false},
    {"box3d_cs_cutx", 17, 12, 10, 0, true, true, 0.17, 0.7, 0, 0, false, false, true},
    {"thermo2d", 14, 12, 1, 1, false, false, kFree, kFree, 0, -9.8, true, false, false},
    {"thermo2d_species_age_inflow", 16, 12, 1, 1, true, true, kFree, kFree, 2.0, -9.8, true, true,
     false},
    {"thermo2d_cutx", 19, 12, 1, 1, true, true, kFree, kFree, 0, -9.8, true, false, true},
    {"thermo3d", 14, 12, 10, 1, false, false, kFree, kFree, 0, -9.8, true, false, false},
    {"thermo3d_cs", 14, 12, 10, 1, false, false, 0.17, kFree, 1.0, -9.8, true, false, false},
    {"thermo3d_cs_sct_species_age", 14, 12, 10, 1, true, true, 0.17, 0.7, 1.0, -9.8, true, true,
     false},
    {"thermo3d_cs_sct_cutx", 17, 12, 10, 1, true, true, 0.17, 0.6, 0, -9.8, true, true, true},
};

void runBoxCase(const BoxCase& c, int threads, int steps) {
    CaseParameters cs;
    cs.nx = c.nx;
    cs.ny = c.ny;
    cs.nz = c.nz;
    cs.lx = 0.01 * c.nx;
    cs.ly = 0.01 * c.ny;
    cs.lz = c.nz > 1 ? 0.1 : 0.0;
    cs.ibm = 0;
    cs.cmode = c.cmode;
    cs.uinW = 0.4;
    cs.vinW = 0.2;
    cs.winW = 0.1;
    cs.mu = c.cmode == 1 ? 1.8e-3 : 1e-3;
    cs.rhoW = 1.0;
    cs.deltat = 1e-3;
    cs.loopmax = 60;
    cs.Cs = c.Cs;
    cs.Sct = c.Sct;
    cs.gfx = c.gfx;
    cs.gfy = c.gfy;
    cs.ageFlag = c.age;
    cs.massfrW = c.species ? 0.2 : 0.0;
    cs.tempW = 300;
    cs.tempR = 330;
    cs.tempC = 280;
    cs.uinB = 0.5;
    cs.massfrB = c.species ? 0.8 : 0.0;
    cs.tempB = 310;
    testing::finishCase(cs, threads);
    if (c.cutX) {
        // x cut at 1 (a one node wide block) and at an odd offset, y and z halved.
        const std::vector<int> zc =
            c.nz > 1 ? std::vector<int>{0, c.nz / 2, c.nz} : std::vector<int>{0, 1};
        testing::setBlockCuts(cs, {0, 1, 7, c.nx}, {0, c.ny / 2, c.ny}, zc);
    }
    testing::TestBoundary bd(cs);
    if (c.heatedWalls)
        for (int k = 0; k < cs.nz; ++k)
            for (int j = 1; j < cs.ny - 1; ++j) {
                bd.paint(0, j, k, kBcRed);
                bd.paint(cs.nx - 1, j, k, kBcCyan);
            }
    if (c.inflow)
        for (int k = c.nz > 1 ? 1 : 0; k < (c.nz > 1 ? cs.nz - 1 : 1); ++k)
            for (int j = 2; j < cs.ny - 2; ++j) {
                bd.paint(0, j, k, kBcBlue);
                bd.paint(cs.nx - 1, j, k, kBcGreen);
            }
    bd.classify(cs);
    std::unique_ptr<solverCommon> s = makeSolver(cs, *bd);
    if (auto* t = dynamic_cast<incompSolverThermo*>(s.get())) {
        // A warm blob, with the density following it.
        for (int k = 0; k < cs.nz; ++k)
            for (int j = cs.ny / 3; j < cs.ny / 2; ++j)
                for (int i = cs.nx / 3; i < cs.nx / 2; ++i) t->T(i, j, k) = 340;
        for (std::size_t n = 0; n < t->T.size(); ++n)
            t->rho.data[n] = cs.molarMass * cs.presW / (cs.gasConstant * t->T.data[n]);
    }
    if (c.cutX && threads == 1) {
        // More blocks than threads: with no active parallel region allowed the step's team is
        // this one thread, which computes every block in turn, so the result is deterministic.
        const int levels = omp_get_max_active_levels();
        omp_set_max_active_levels(0);
        for (int n = 0; n < steps; ++n) s->step();
        omp_set_max_active_levels(levels);
    } else {
        for (int n = 0; n < steps; ++n) s->step();
    }
    printHashes(c.name, c.cutX && threads == 1 ? 1 : cs.numThreads, *s);
}

}  // namespace

int main(int argc, char** argv) {
    int steps = 5, threads = 1;
    std::vector<std::string> folders;
    for (int n = 1; n < argc; ++n) {
        if (!std::strcmp(argv[n], "--steps") && n + 1 < argc)
            steps = std::atoi(argv[++n]);
        else if (!std::strcmp(argv[n], "--threads") && n + 1 < argc)
            threads = std::atoi(argv[++n]);
        else if (!std::strcmp(argv[n], "--division"))
            rv::setQuotients(rv::Quotients::kDivision);
        else if (!std::strcmp(argv[n], "--dump") && n + 1 < argc)
            gDumpDir = argv[++n];
        else if (!std::strcmp(argv[n], "--compare") && n + 1 < argc)
            gCompareDir = argv[++n];
        else
            folders.push_back(argv[n]);
    }
    if (steps < 1 || threads < 1) {
        std::fprintf(stderr,
                     "usage: rvx-field-hash [--steps N] [--threads T] [--division] "
                     "[--dump DIR | --compare DIR] [FOLDER ...]\n");
        return 2;
    }
    try {
        for (const std::string& folder : folders) {
            auto ex = testing::loadExampleCase(folder, threads);
            for (int n = 0; n < steps; ++n) ex->solver->step();
            printHashes(std::filesystem::path(folder).filename().string(), ex->cs.numThreads,
                        *ex->solver);
        }
        for (const BoxCase& c : kBoxCases) runBoxCase(c, threads, steps);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rvx-field-hash: %s\n", e.what());
        return 1;
    }
    return 0;
}
