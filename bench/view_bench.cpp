// Costs of the live views, off-screen at about 1400 x 800 with read-back: a 2D run frame (512 x
// 256 case, colour map, arrows, streamlines from the inflow, 5,000 particles, status line and
// legend) and a 3D run frame (128³ case, three planes, a 50,000-triangle surface, arrows,
// lighting); and the per-frame quantity passes against a probe that reads the three velocity
// fields once and writes one, measured in the same run. Run with LP_NUM_THREADS set (15, 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/image_file.h"
#include "kit/kit.h"
#include "solver/time_step.h"
#include "view/quantity.h"
#include "view/scene.h"
#include "view/view_fixture.h"  // tests/view: small cases built in code

namespace {

using rv::testing::makeCase;
using rv::testing::setViewGeometry;
using rv::testing::TestBoundary;
using rv::testing::TestFields;

// The run's thread count (4, or RV_PASS_THREADS): the quantity passes and the marks use it,
// the probe uses the same.
const int kPassThreads = std::getenv("RV_PASS_THREADS") ? std::atoi(std::getenv("RV_PASS_THREADS")) : 4;

// A case with a flow past a vortex: u = 1 + swirl, Blue inflow on the face x = 0.
struct ViewCase {
    rv::AppContext ctx;
    std::unique_ptr<TestBoundary> boundary;
    std::unique_ptr<TestFields> fields;

    ViewCase(int nx, int ny, int nz, double lx, double ly, double lz, int domx) {
        ctx.caseParams = makeCase(nx, ny, nz, lx, ly, lz);
        ctx.caseParams.domx = domx;
        setViewGeometry(ctx.caseParams);
        boundary = std::make_unique<TestBoundary>(ctx.caseParams, rv::kBcFree, rv::kBcFree);
        rv::BoundaryData& bd = **boundary;
        for (int k = 0; k < bd.nz; ++k)
            for (int j = 0; j < bd.ny; ++j) boundary->paint(0, j, k, rv::kBcBlue);
        boundary->classify(ctx.caseParams);
        fields = std::make_unique<TestFields>(ctx.caseParams);
        const double cx = lx * 0.4, cy = ly * 0.5;
        auto swirl = [&](double x, double y) { return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) * 8); };
        fields->set(ctx.caseParams, rv::kViewU, [&](double x, double y, double) { return 1 - (y - cy) * 3 * swirl(x, y); });
        fields->set(ctx.caseParams, rv::kViewV, [&](double x, double y, double) { return (x - cx) * 3 * swirl(x, y); });
        fields->set(ctx.caseParams, rv::kViewW, [&](double, double, double z) { return 0.1 * std::sin(6 * z); });
        ctx.extremes = rv::velocityExtremes((*fields)[rv::kViewU], (*fields)[rv::kViewV], (*fields)[rv::kViewW]);
        ctx.currentStep = 20;
    }
};

std::unique_ptr<rv::Kit> makeKit(benchmark::State& state, int w, int h) {
    std::string why;
    std::unique_ptr<rv::Kit> k = rv::createOffscreenKit(w, h, &why);
    if (!k) state.SkipWithError(why.c_str());
    else k->setBackgroundColor(rv::rgb(255, 255, 255));
    return k;
}

// One frame, read back. With RV_VIEW_BENCH_PNG set to a folder, the frame is also written there
// as `name`.png (to look at what is measured).
void frame(rv::Kit& kit, rv::Scene& scene, rv::AppContext& ctx, const rv::FieldViews& fields,
           const std::string& name = {}) {
    kit.clear();
    scene.computeFrameQuantity(ctx, fields);
    scene.drawFrame(ctx, fields, 1);
    const rv::RgbImage img = kit.readPixels(0, 0, kit.drawWidth(), kit.drawHeight());
    benchmark::DoNotOptimize(img.pixels.data());
    static const char* folder = std::getenv("RV_VIEW_BENCH_PNG");
    if (folder && !name.empty())
        rv::writePngFile(std::string(folder) + "/" + name + ".png", img.width, img.height, 3, img.pixels.data());
}

void BM_Frame2D_512x256(benchmark::State& state) {
    // 512 x 256 nodes over 2 x 1 m, 2.6 pixels a cell: a window of about 1380 x 750.
    static ViewCase vc(512, 256, 1, 2.0, 1.0, 0.0, 1360);
    vc.ctx.caseParams.numThreads = kPassThreads;
    std::unique_ptr<rv::Kit> kit = makeKit(state, vc.ctx.caseParams.windowWidth, vc.ctx.caseParams.windowHeight);
    if (!kit) return;
    rv::VizSettings& viz = vc.ctx.viz;
    // Argument: marks shown, bits 1 arrows, 2 streamlines, 4 particles (7: the full frame).
    const int marks = static_cast<int>(state.range(0));
    viz.showVectorFlag = marks & 1;
    viz.showStreamlineFlag = (marks & 2) ? 1 : 0;
    viz.showTracerParticleFlag = (marks & 4) ? 1 : 0;
    viz.numTracerParticles = 5000;
    rv::Scene scene(*kit, vc.ctx, **vc.boundary, {});
    // 5,000 moving particles spread over the domain.
    rv::Particles& p = scene.marks().particles;
    p.position.resize(5000);
    p.state.assign(5000, 0);
    for (int n = 0; n < 5000; ++n) p.position[n] = {0.05 + 1.9 * ((n * 37) % 5000) / 5000.0, 0.05 + 0.9 * ((n * 91) % 5000) / 5000.0, 0};
    p.initialised = p.started = true;
    p.lastFeed = 1 << 30;  // no feed during the measurement
    for (auto _ : state) frame(*kit, scene, vc.ctx, vc.fields->views);
    frame(*kit, scene, vc.ctx, vc.fields->views, "frame2d_" + std::to_string(marks));
    state.counters["particles"] = p.moving();
}
BENCHMARK(BM_Frame2D_512x256)->Arg(7)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A sphere of about n triangles (latitude-longitude bands) in the case frame.
void sphereSurface(rv::TriangleSet& set, float cx, float cy, float cz, float r, int bands) {
    set.triangles.clear();
    const int segs = 2 * bands;
    auto point = [&](int i, int j) {
        const float th = 3.14159265f * i / bands, ph = 6.2831853f * j / segs;
        return std::array<float, 3>{cx + r * std::sin(th) * std::cos(ph), cy + r * std::sin(th) * std::sin(ph),
                                    cz + r * std::cos(th)};
    };
    for (int i = 0; i < bands; ++i)
        for (int j = 0; j < segs; ++j) {
            const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            for (const auto& tri : {std::array{a, b, c}, std::array{a, c, d}}) {
                rv::SurfaceTriangle t;
                t.vertex = tri;
                for (int k = 0; k < 3; ++k) t.centre[k] = (tri[0][k] + tri[1][k] + tri[2][k]) / 3;
                const float nx = t.centre[0] - cx, ny = t.centre[1] - cy, nz = t.centre[2] - cz;
                const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
                t.normal = {nx / l, ny / l, nz / l};
                set.triangles.push_back(t);
            }
        }
}


ViewCase& case3D() {
    static ViewCase vc = [] {
        ViewCase c(128, 128, 128, 1.0, 1.0, 1.0, 768);
        c.ctx.caseParams.numThreads = kPassThreads;
        return c;
    }();
    return vc;
}

void BM_Frame3D_128cubed(benchmark::State& state) {
    ViewCase& vc = case3D();
    // The 3D window: the case set-up lays the cube out as 768 x 768 pixels, a window of 784 x 842
    // whose legend would fall below a 1400 x 800 frame. The frame is drawn at 1400 x 800 with the
    // figure area the set-up gives such a window (the window less its margins and bands), so
    // that the status line and the legend lie inside it as they do in the program.
    std::unique_ptr<rv::Kit> kit = makeKit(state, 1400, 800);
    if (!kit) return;
    rv::CaseParameters& cs = vc.ctx.caseParams;
    cs.windowWidth = 1400;
    cs.windowHeight = 800;
    cs.domainWidthPx = cs.windowWidth - cs.leftMargin - cs.rightMargin;
    cs.domainHeightPx = cs.windowHeight - cs.topMargin - cs.upperBand - cs.lowerBand;
    rv::VizSettings& viz = vc.ctx.viz;
    viz.showCrosssectionXYFlag = viz.showCrosssectionYZFlag = viz.showCrosssectionXZFlag = 1;
    viz.showCrosssectionVectorFlag = 0;
    viz.showVectorFlag = static_cast<int>(state.range(0));
    viz.useLightingFlag = true;
    viz.polygonFrames = false;
    vc.ctx.caseParams.xCrosssectionYZ = 0.5, vc.ctx.caseParams.yCrosssectionXZ = 0.5;
    vc.ctx.caseParams.zCrosssectionXY = 0.5;
    sphereSurface((**vc.boundary).surfaces[rv::kBcStl], 0.4f, 0.5f, 0.5f, 0.15f, 112);
    vc.ctx.caseParams.showBoundary[rv::kBcStl] = 1;
    rv::Scene scene(*kit, vc.ctx, **vc.boundary, {});
    for (auto _ : state) frame(*kit, scene, vc.ctx, vc.fields->views);
    frame(*kit, scene, vc.ctx, vc.fields->views, "frame3d_" + std::to_string(state.range(0)));
    state.counters["triangles"] = double((**vc.boundary).surfaces[rv::kBcStl].count());
}
// Argument: arrows on (1) or off (0).
BENCHMARK(BM_Frame3D_128cubed)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The probe: display = u + v + w, one read of the three velocity fields and one write.
void BM_ProbeReadVelocity128cubed(benchmark::State& state) {
    ViewCase& vc = case3D();
    rv::Field3D& d = (*vc.fields)[rv::kViewDisplay];
    const double* u = (*vc.fields)[rv::kViewU].data;
    const double* v = (*vc.fields)[rv::kViewV].data;
    const double* w = (*vc.fields)[rv::kViewW].data;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(d.size());
    for (auto _ : state) {
        double* o = d.data;
#pragma omp parallel for simd schedule(static) num_threads(kPassThreads)
        for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = u[i] + v[i] + w[i];
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_ProbeReadVelocity128cubed)->Unit(benchmark::kMillisecond)->UseRealTime();

void quantity(benchmark::State& state, int q) {
    ViewCase& vc = case3D();
    vc.ctx.viz.dispQuantFlag = q;
    vc.ctx.viz.minMaxFlag = 1;
    rv::QuantityFrame frame;
    for (auto _ : state) {
        rv::computeQuantity(vc.ctx.caseParams, vc.ctx.viz, vc.fields->views, {}, frame);
        benchmark::DoNotOptimize(frame.autoMax);
    }
}
void BM_QuantityQ128cubed(benchmark::State& state) { quantity(state, rv::kQuantityQ); }
BENCHMARK(BM_QuantityQ128cubed)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_QuantitySpeed128cubed(benchmark::State& state) { quantity(state, rv::kQuantitySpeed); }
BENCHMARK(BM_QuantitySpeed128cubed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VelocityExtremes128cubed(benchmark::State& state) {
    ViewCase& vc = case3D();
    for (auto _ : state) {
        const rv::VelocityExtremes e =
            rv::velocityExtremes((*vc.fields)[rv::kViewU], (*vc.fields)[rv::kViewV], (*vc.fields)[rv::kViewW],
                                 nullptr, kPassThreads);
        benchmark::DoNotOptimize(e.speedMax);
    }
}
BENCHMARK(BM_VelocityExtremes128cubed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
