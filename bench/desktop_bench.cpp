// The desktop run loop against the batch's on the cavity example at 256 x 256: the same
// runFrames, once with the batch's front end (no input, nothing drawn) and once with the
// window's front end (input reader, the program's scene drawn every frame, side panel, menu
// bar, presentation at about 30 frames per second). Run under a virtual X server
// (xvfb-run -a bench/desktop_bench) to present to a real window through Mesa's llvmpipe;
// without a display the off-screen renderer stands in. Figures: ms per step of each, and their
// ratio in the counters of the desktop case.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/desktop.h"
#include "app/desktop_front_end.h"
#include "app/run_driver.h"
#include "base/clock.h"
#include "base/files.h"
#include "boundary/domain_3d.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "scene_views.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 150;

// The view of the benchmark: the speed as a colour map over the window, as a 2D scene draws it.
class ColourMap : public CycleViews {
public:
    void createScene(Cycle&) override {}
    void setUpScene(Cycle&) override {}
    void destroyScene(Cycle&) override {}
    bool draws = true;
    void drawScene(Cycle& c, int) override {
        if (!draws) return;
        const CaseParameters& cs = c.ctx.caseParams;
        Field3D* u = c.fields[kViewU];
        Field3D* v = c.fields[kViewV];
        colours_.resize(static_cast<std::size_t>(cs.nx) * cs.ny);
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                const std::size_t n = i + static_cast<std::size_t>(cs.nx) * j;
                const double t = std::min(1.0, std::hypot(u->data[n], v->data[n]));
                colours_[i + static_cast<std::size_t>(cs.nx) * (cs.ny - 1 - j)] =
                    rgb(static_cast<int>(255 * t), 40, static_cast<int>(255 * (1 - t)));
            }
        const float cell = std::min(float(c.kit.drawWidth()) / cs.nx, float(c.kit.drawHeight()) / cs.ny);
        c.kit.drawCellGrid(0, 0, cell, cell, cs.nx, cs.ny, colours_.data());
    }

private:
    std::vector<Color> colours_;
};

struct Project {
    Project() {
        previous = fs::current_path();
        std::string name = "rv_desktop_bench_";
        name += std::to_string(getpid());
        dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        fs::copy(fs::path(RV_SOURCE_DIR) / "examples/cavity2d", dir, fs::copy_options::recursive);
        fs::current_path(dir);
        std::vector<ParameterEntry> rows;
        readParamFile(rows, false);
        for (ParameterEntry& r : rows) {
            if (r.isHeading) continue;
            if (r.name == "nx" || r.name == "ny") r.value = "256";
            if (r.name == "nfig" || r.name == "nfile") r.value.assign(1, '0');
            if (r.name == "latts") r.value = std::to_string(static_cast<long long>(kSteps));
        }
        writeParamFile(rows, false);
        readParamFile(rows, false);
        this->rows = rows;
        makeDirectories("./dump");
    }
    ~Project() {
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    fs::path previous, dir;
    std::vector<ParameterEntry> rows;
};

Project& project() {
    static Project p;
    return p;
}

// The case, its boundary and a fresh solver.
struct RunObjects {
    explicit RunObjects(AppContext& ctx) {
        deriveCase(project().rows, ctx.caseParams, ctx.viz);
        bd = buildProjectBoundary(ctx.caseParams, images);
        prepareLogs(ctx.caseParams, ctx.viz, ctx.logs);
        solver = constructSolver(ctx.caseParams, *bd);
        fields = takeFieldViews(*solver, ctx.caseParams);
        classifyCells(*bd, ctx.caseParams, ctx.viz);
    }
    BoundaryImages images;
    std::unique_ptr<BoundaryData> bd;
    std::unique_ptr<solverCommon> solver;
    FieldViews fields;
};

double batchMsPerStep = 0;

// The window's front end with the time spent in each of its calls.
class TimedFrontEnd : public DesktopFrontEnd {
public:
    using DesktopFrontEnd::DesktopFrontEnd;
    double inputMs = 0, drawMs = 0, panelMs = 0, presentMs = 0, clearMs = 0, pumpMs = 0;
    template <class F>
    auto timed(double& into, F f) {
        const std::int64_t t0 = nowUs();
        auto r = f();
        into += (nowUs() - t0) / 1000.0;
        return r;
    }
    int readInput(AppContext& ctx) override {
        return timed(inputMs, [&] { return DesktopFrontEnd::readInput(ctx); });
    }
    void draw(AppContext& ctx, int mode) override {
        timed(drawMs, [&] { DesktopFrontEnd::draw(ctx, mode); return 0; });
    }
    void sidePanel(AppContext& ctx) override {
        timed(panelMs, [&] { DesktopFrontEnd::sidePanel(ctx); return 0; });
    }
    void present(AppContext& ctx) override {
        timed(presentMs, [&] { DesktopFrontEnd::present(ctx); return 0; });
    }
    void clear() override {
        timed(clearMs, [&] { DesktopFrontEnd::clear(); return 0; });
    }
    bool pumpMessages() override {
        return timed(pumpMs, [&] { return DesktopFrontEnd::pumpMessages(); });
    }
};

void BM_BatchRunLoop(benchmark::State& state) {
    project();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppContext ctx;
        RunObjects run(ctx);
        RunFrontEnd batch;
        state.ResumeTiming();
        const std::int64_t t0 = nowUs();
        runFrames(ctx, *run.bd, *run.solver, run.fields, batch);
        total += (nowUs() - t0) / 1000.0;
    }
    batchMsPerStep = total / state.iterations() / (kSteps + 1);
    state.counters["ms_per_step"] = batchMsPerStep;
}

void BM_DesktopRunLoop(benchmark::State& state) {
    project();
    std::unique_ptr<Kit> base;
    std::string error;
    const bool window = std::getenv("DISPLAY") != nullptr;
    if (window) base = createWindowKit(startWindowOptions(false), &error);
    if (!base) base = createOffscreenKit(1024, 1024, &error);
    if (!base) {
        state.SkipWithError(error.c_str());
        return;
    }
    MenuKit kit(*base);
    ProcessState process;
    ImageResources images;
    createImageResources(kit, images);
    // 2: the program's scene; 1: a colour map; 0: nothing drawn.
    ColourMap map;
    map.draws = state.range(0) == 1;
    std::unique_ptr<CycleViews> scene = makeSceneViews();
    CycleViews& views = state.range(0) == 2 ? *scene : map;
    double total = 0, lastPresentCost = 0;
    int presented = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Cycle c(kit, process, images);
        createFonts(kit, c.fonts, 16, false);
        RunObjects run(c.ctx);
        c.fields = run.fields;
        kit.setDrawSize(c.ctx.caseParams.windowWidth, c.ctx.caseParams.windowHeight);
        createFonts(kit, c.fonts, 16, false);
        // The scene works on the cycle's boundary; the run's is lent to it for the iteration.
        c.boundary.reset(run.bd.release());
        views.createScene(c);
        views.setUpScene(c);
        TimedFrontEnd frontEnd(c, views);
        state.ResumeTiming();
        const std::int64_t t0 = nowUs();
        runFrames(c.ctx, *c.boundary, *run.solver, run.fields, frontEnd);
        total += (nowUs() - t0) / 1000.0;
        presented += frontEnd.presentedFrames();
        lastPresentCost = frontEnd.presentCostMs();
        const double steps = kSteps + 1;
        state.counters["input_ms"] = frontEnd.inputMs / steps;
        state.counters["draw_ms"] = frontEnd.drawMs / steps;
        state.counters["panel_ms"] = frontEnd.panelMs / steps;
        state.counters["present_call_ms"] = frontEnd.presentMs / steps;
        state.counters["clear_ms"] = frontEnd.clearMs / steps;
        state.counters["pump_ms"] = frontEnd.pumpMs / steps;
        state.PauseTiming();
        views.destroyScene(c);
        deleteFonts(kit, c.fonts);
        state.ResumeTiming();
    }
    const double ms = total / state.iterations() / (kSteps + 1);
    state.counters["ms_per_step"] = ms;
    state.counters["presented_per_run"] = double(presented) / state.iterations();
    state.counters["present_ms"] = lastPresentCost;
    state.counters["window"] = window ? 1 : 0;
    if (batchMsPerStep > 0) state.counters["ratio_to_batch"] = ms / batchMsPerStep;
    deleteImageResources(kit, images);
}

BENCHMARK(BM_BatchRunLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
// Argument 2: the program's scene; 1: a plain colour map drawn every frame; 0: nothing drawn
// (the driver's own cost).
BENCHMARK(BM_DesktopRunLoop)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BatchRunLoop)->Name("BM_BatchRunLoop_again")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace rv



namespace rv {
namespace {
// One presentation of a colour-mapped frame at the run's window size, and its parts.
void BM_PresentRunFrame(benchmark::State& state) {
    std::string error;
    std::unique_ptr<Kit> kit = std::getenv("DISPLAY") ? createWindowKit(startWindowOptions(false), &error)
                                                      : createOffscreenKit(1024, 1024, &error);
    if (!kit) { state.SkipWithError(error.c_str()); return; }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    kit->setDrawSize(w, h);
    std::vector<Color> colours(256 * 256, rgb(10, 40, 200));
    for (auto _ : state) {
        kit->drawCellGrid(0, 0, float(w) / 256, float(h) / 256, 256, 256, colours.data());
        kit->present();
        kit->clear();
        kit->pumpMessages();
    }
}
BENCHMARK(BM_PresentRunFrame)->Args({1400, 1450})->Args({700, 725})->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace rv
BENCHMARK_MAIN();
