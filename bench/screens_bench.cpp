// Frame costs of the screens before the run, off-screen at their default sizes with every frame
// rasterized (a one-pixel read-back at each present): start, source, confirmation, parameter
// editor with 100 rows, in-window file dialog, boundary review, bitmap list. The baseline is a
// frame of one window-sized box and one line of text, measured in the same run at both window
// sizes (the start screens' 864 × 448 and the review's simulation window), so that the figures
// compare as ratios on a shared machine. The software rasterizer runs with 2 threads
// unless LP_NUM_THREADS is set.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "boundary/bitmap_list_screen.h"
#include "boundary/review_screen.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "case/parameter_editor.h"
#include "case/project_screen.h"
#include "support/bmp_writer.h"
#include "support/scripted_input_kit.h"
#include "ui/dialog_box.h"
#include "ui/file_dialog.h"

namespace rv {
namespace {

constexpr int kF = 16;
constexpr int kW = 54 * kF, kH = 28 * kF;
constexpr int kFramesPerRun = 40;

// Scripted input whose presents are rasterized (the off-screen back end draws nothing nobody
// reads back).
class RasterizingKit : public test::ScriptedInputKit {
public:
    RasterizingKit(Kit& inner, std::vector<InputFrame> frames)
        : ScriptedInputKit(inner, std::move(frames)), inner_(inner) {}
    void present() override {
        const RgbImage px = inner_.readPixels(0, 0, 1, 1);
        benchmark::DoNotOptimize(px.pixels.data());
    }

private:
    Kit& inner_;
};

// Wall-clock milliseconds per frame since `start` (GL work runs on the rasterizer's threads).
void setFrameCounter(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_frame"] = ms / (double(state.iterations()) * kFramesPerRun);
}

struct Fixture {
    std::unique_ptr<Kit> kit;
    AppContext ctx;
    AppSettings settings;
    AppFonts fonts;
    ImageResources images;
    std::filesystem::path dir;

    explicit Fixture(benchmark::State& state) {
        setenv("LP_NUM_THREADS", "2", 0);
        setWindowClosedAction([] {});
        std::string why;
        kit = createOffscreenKit(kW, kH, &why);
        if (!kit) {
            state.SkipWithError(why.c_str());
            return;
        }
        kit->setBackgroundColor(rgb(255, 255, 255));
        ctx.fontSize = kF;
        settings.absProjPath = "/home/user/projects/cavity flow/";
        createFonts(*kit, fonts, kF, false);
        createImageResources(*kit, images);
        dir = std::filesystem::temp_directory_path() /
              ("rv_screens_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "input");
        std::filesystem::current_path(dir);
    }
    ~Fixture() {
        if (kit) {
            deleteImageResources(*kit, images);
            deleteFonts(*kit, fonts);
        }
        std::filesystem::current_path("/");
        std::filesystem::remove_all(dir);
    }
    // Runs `screen` for kFramesPerRun frames of the pointer resting at (x, y) per iteration.
    template <typename Screen>
    void run(benchmark::State& state, int x, int y, Screen screen) {
        if (!kit) return;
        const std::vector<InputFrame> frames(kFramesPerRun, InputFrame::mouse(x, y));
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            RasterizingKit k(*kit, frames);
            ScreenEnv env{k, ctx, settings, fonts, images, dir.string()};
            screen(env);
        }
        setFrameCounter(state, start);
    }
};

// The baseline frame at the start screens' size (argument 0) or at the review's window size
// for the default case (argument 1).
void BM_BaselineFrame(benchmark::State& state) {
    Fixture fx(state);
    if (!fx.kit) return;
    int w = kW, h = kH;
    if (state.range(0) == 1) {
        CaseParameters cs;
        VizSettings viz;
        deriveCase(newProjectRows(0, false), cs, viz);
        w = cs.windowWidth + legendLayout(kF).width;
        h = cs.windowHeight;
    }
    fx.kit->setDrawSize(w, h);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerRun; ++i) {
            fx.kit->clear();
            fx.kit->drawBox(0, 0, w, h, rgb(240, 245, 255), Fill::Solid);
            fx.kit->drawText(20, 20, "Rheovantic+ frame baseline", rgb(0, 0, 0),
                             fx.fonts[FontId::Text]);
            const RgbImage px = fx.kit->readPixels(0, 0, 1, 1);
            benchmark::DoNotOptimize(px.pixels.data());
        }
    }
    setFrameCounter(state, start);
    state.counters["pixels"] = double(w) * h;
    fx.kit->setDrawSize(kW, kH);
}
BENCHMARK(BM_BaselineFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartScreen(benchmark::State& state) {
    Fixture fx(state);
    fx.run(state, 560, 150, [](ScreenEnv& env) {
        ProjectScreens ps;
        startScreen(env, ps);
    });
}
BENCHMARK(BM_StartScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SourceScreen(benchmark::State& state) {
    Fixture fx(state);
    fx.run(state, 300, 150, [](ScreenEnv& env) {
        ProjectScreens ps;
        ps.chosenInputFile = "/home/user/projects/new case";
        sourceScreen(env, ps);
    });
}
BENCHMARK(BM_SourceScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfirmScreen(benchmark::State& state) {
    Fixture fx(state);
    fx.run(state, 1, 1, [](ScreenEnv& env) {
        ProjectScreens ps;
        ps.newProject = ps.sourceChosen = true;
        ps.sourceFolder = "/home/user/projects/cavity flow/input/";
        projectPaths("/home/user/projects/new case", true, ps.paths);
        confirmScreen(env, ps);
    });
}
BENCHMARK(BM_ConfirmScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParameterEditor100Rows(benchmark::State& state) {
    Fixture fx(state);
    if (!fx.kit) return;
    std::vector<ParameterEntry> rows = newProjectRows(0, false);
    while (rows.size() < std::size_t(kMaxParameterRows))
        rows.push_back(makeParameterRow("nx", "60", false));
    writeParamFile(rows, false);
    // The pointer over a row (hover, and the tooltip after 500 ms).
    fx.run(state, 300, 200, [](ScreenEnv& env) {
        ParameterEditor ed;
        parameterEditor(env, ed);
    });
}
BENCHMARK(BM_ParameterEditor100Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileDialog(benchmark::State& state) {
    Fixture fx(state);
    if (!fx.kit) return;
    for (int i = 0; i < 30; ++i)
        std::filesystem::create_directories(fx.dir / ("case " + std::to_string(i)));
    const FontHandle font = fx.fonts[FontId::Text];
    fx.run(state, 300, 200, [font](ScreenEnv& env) {
        auto dialogs = createInWindowFileDialogs(font, kF);
        FileDialogRequest r = projectDialogRequest(env, 3);
        std::string chosen;
        dialogs->show(env.kit, r, chosen);
    });
}
BENCHMARK(BM_FileDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoundaryReview(benchmark::State& state) {
    Fixture fx(state);
    if (!fx.kit) return;
    CaseParameters cs;
    VizSettings viz;
    deriveCase(newProjectRows(0, false), cs, viz);
    std::ofstream("input/bcXY0.bmp", std::ios::binary)
        << test::encodeBmp(600, 300, [](int x, int y) {
               return x < 20 || y < 10 ? 0x000000u : (x > 500 ? 0x0000FFu : 0xFFFFFFu);
           });
    fx.run(state, 50, 50, [&cs](ScreenEnv& env) {
        BoundaryReview review;
        BoundaryImages images;
        std::array<int, kNumBcClasses> present{};
        runBoundaryReview(env, review, cs, images, present);
        env.kit.setDrawSize(kW, kH);
    });
}
BENCHMARK(BM_BoundaryReview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BitmapList(benchmark::State& state) {
    Fixture fx(state);
    if (!fx.kit) return;
    for (int s = 0; s < 10; ++s) {
        std::ofstream("input/bcXY" + std::to_string(s) + ".bmp", std::ios::binary)
            << test::encodeBmp(8, 8, [](int, int) { return 0u; });
    }
    fx.run(state, 400, 365, [](ScreenEnv& env) {
        BitmapList list;
        runBitmapList(env, list);
    });
}
BENCHMARK(BM_BitmapList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
