// Off-screen figures of a batch run.
#include "batch_figures.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "app/fonts.h"
#include "kit/kit.h"
#include "output/dump.h"
#include "view/scene.h"

namespace rv::batch {

namespace {

// The interface fonts the scene draws with, made as the program makes them (face, size and
// thickness of the font table); the others are not needed for a figure.
constexpr FontId kSceneFontIds[] = {FontId::Status, FontId::Title, FontId::Medium, FontId::Axes};

void createSceneFonts(Kit& kit, AppFonts& fonts, int fontSize, bool japanese) {
    fonts.f = fontSize;
    const std::string_view textFace = chooseTextFace(kit, japanese);
    for (FontId id : kSceneFontIds) {
        const FontRow& row = kFontTable[static_cast<int>(id)];
        FontSpec request;
        request.face = std::string(faceName(row.face, textFace));
        request.size = fontSizeFor(id, fontSize);
        request.thickness = row.thickness;
        fonts.handles[static_cast<int>(id)] = kit.createFont(request);
    }
    FontSpec def;
    def.face = std::string(textFace);
    def.size = fontSize;
    kit.setDefaultFont(def);
}

SceneFonts sceneFonts(const AppFonts& fonts) {
    SceneFonts f;
    f.status = fonts[FontId::Status];
    f.title = fonts[FontId::Title];
    f.message = fonts[FontId::Medium];
    f.axes = fonts[FontId::Axes];
    return f;
}

// Everything of the run's context a frame reads, copied for the drawing thread (the heat-flux
// field and the log failures stay with the run).
void copyForDrawing(const AppContext& from, AppContext& to) {
    to.productName = from.productName;
    to.version = from.version;
    to.projectPath = from.projectPath;
    to.caseParams = from.caseParams;
    to.viz = from.viz;
    const LogState& a = from.logs;
    LogState& b = to.logs;
    b.probePosition = a.probePosition;
    b.probeHeaderWritten = a.probeHeaderWritten;
    b.force = a.force, b.moment = a.moment, b.heat = a.heat;
    b.forceBits = a.forceBits, b.heatBits = a.heatBits;
    b.forceHeaderWritten = a.forceHeaderWritten, b.heatHeaderWritten = a.heatHeaderWritten;
    to.analysisMode = from.analysisMode;
    to.dumpStepRequest = from.dumpStepRequest;
    to.currentStep = from.currentStep;
    to.simTime = from.simTime;
    to.avgStepMs = from.avgStepMs;
    to.stepStartMs = from.stepStartMs, to.stepEndMs = from.stepEndMs, to.drawEndMs = from.drawEndMs;
    to.extremes = from.extremes;
    to.maxCfl = from.maxCfl;
    to.terminatePending = from.terminatePending;
    to.terminateConfirmed = from.terminateConfirmed;
    to.userInteracting = from.userInteracting;
    to.panelActive = from.panelActive;
    to.snapshotRequest = from.snapshotRequest;
    to.restartRequested = from.restartRequested;
    to.uiJapanese = from.uiJapanese;
    to.menuJapanese = from.menuJapanese;
    to.input = from.input;
    to.cameraResetRequest = from.cameraResetRequest;
    to.fontSize = from.fontSize;
    to.screenOpenedMs = from.screenOpenedMs;
    to.keyDebounceMs = from.keyDebounceMs;
    to.frameWaitMs = from.frameWaitMs;
}

// The camera a drawn frame writes back into the settings.
void copyCamera(const VizSettings& from, VizSettings& to) {
    to.cameraTheta0 = from.cameraTheta0;
    to.CameraTheta1 = from.CameraTheta1;
    to.cameraRadius = from.cameraRadius;
    to.cameraPosX = from.cameraPosX, to.cameraPosY = from.cameraPosY, to.cameraPosZ = from.cameraPosZ;
    to.cameraTargetX = from.cameraTargetX, to.cameraTargetY = from.cameraTargetY;
    to.cameraTargetZ = from.cameraTargetZ;
}

// The field views a frame reads (density, velocity, pressure, temperature, mass fraction, age)
// and the display field it computes; the solver's scratch fields are not read.
constexpr int kCopiedViews = kViewAge + 1;

}  // namespace

// The drawing thread. It makes the off-screen renderer (its context is current on that thread
// only), the fonts and the scene, then draws and saves one figure at a time from a copy of the
// state taken between solver steps, while the run goes on. The run hands over a figure only when
// the previous one is done, and waits for the last one before it ends.
struct FigureFrontEnd::Renderer {
    // A figure: the frame's state and where its image goes.
    struct Job {
        AppContext ctx;
        std::array<std::unique_ptr<Field3D>, kCopiedViews> fields;
        std::unique_ptr<Field3D> display;
        FieldViews views;
        Particles particles;
        int mode = kDrawRun;
        std::vector<std::pair<std::string, int>> saves;  // path and JPEG quality
    };

    const BoundaryData& bd;
    int width, height, fontSize;
    bool japanese;

    std::mutex lock;
    std::condition_variable changed;
    bool started = false;  // the renderer was made, or could not be
    bool ready = false;    // … and was made
    bool busy = false;     // a handed-over figure is being drawn
    bool stop = false;
    std::string reason;                      // why no renderer could be made
    std::vector<std::string> failedWrites;   // images that could not be saved
    AppContext sceneCtx;                     // the drawing thread's context
    VizSettings drawnViz;                    // the settings as the last drawn frame left them
    bool drawnVizNew = false;

    Job job;                // filled by the run, drawn by the thread while busy
    bool prepared = false;  // job holds the state of the frame being drawn by the run
    std::thread thread;

    // The particles of the run, moved every frame by the run.
    Particles particles;
    SceneMapping map;

    Renderer(const BoundaryData& boundary, const AppContext& ctx)
        : bd(boundary), width(std::max(1, ctx.caseParams.windowWidth)),
          height(std::max(1, ctx.caseParams.windowHeight)), fontSize(ctx.fontSize),
          japanese(ctx.uiJapanese) {
        copyForDrawing(ctx, sceneCtx);
        map = computeMapping(ctx.caseParams, ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
        thread = std::thread([this] { run(); });
    }

    ~Renderer() {
        {
            std::lock_guard<std::mutex> g(lock);
            stop = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

    // Waits until no figure is being drawn (none ever is without a renderer).
    void waitIdle() {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return !busy || (started && !ready); });
    }

    // Hands the prepared figure to the thread (it stays prepared until the frame ends).
    void submit() {
        {
            std::lock_guard<std::mutex> g(lock);
            busy = true;
        }
        changed.notify_all();
    }

    void run() {
        std::string why;
        std::unique_ptr<Kit> kit = createOffscreenKit(width, height, &why);
        AppFonts fonts;
        std::unique_ptr<Scene> scene;
        if (kit) {
            kit->setBackgroundColor(rgb(255, 255, 255));
            kit->clear();
            createSceneFonts(*kit, fonts, fontSize, japanese);
            scene = std::make_unique<Scene>(*kit, sceneCtx, bd, sceneFonts(fonts));
            scene->particlesMovedByDriver = true;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            started = true;
            ready = kit != nullptr;
            if (!kit) reason = why.empty() ? "no off-screen renderer" : why;
        }
        changed.notify_all();
        if (!kit) return;
        for (;;) {
            std::unique_lock<std::mutex> g(lock);
            changed.wait(g, [&] { return stop || busy; });
            if (!busy) break;
            g.unlock();
            draw(*kit, *scene);
            g.lock();
            busy = false;
            g.unlock();
            changed.notify_all();
        }
        scene.reset();
        deleteFonts(*kit, fonts);
    }

    // One figure: the frame drawn from the job's state and saved to each of its paths.
    void draw(Kit& kit, Scene& scene) {
        copyForDrawing(job.ctx, sceneCtx);
        // The drawing thread leaves the run's cores to the solver.
        sceneCtx.caseParams.numThreads = 1;
        scene.marks().particles = job.particles;
        kit.clear();
        scene.computeFrameQuantity(sceneCtx, job.views);
        scene.drawFrame(sceneCtx, job.views, job.mode);
        // The simulation view: the window less the bottom strip under the status texts.
        const int f = sceneCtx.fontSize;
        const int w = kit.drawWidth(), h = std::max(1, kit.drawHeight() - f - f / 3);
        std::vector<std::string> failed;
        for (const auto& [path, quality] : job.saves)
            if (!kit.saveJpeg(path, 0, 0, w, h, quality)) failed.push_back(path);
        std::lock_guard<std::mutex> g(lock);
        failedWrites.insert(failedWrites.end(), failed.begin(), failed.end());
        drawnViz = sceneCtx.viz;
        drawnVizNew = true;
    }

    // The frame's state into the job (the thread is idle).
    void prepare(AppContext& ctx, const FieldViews& fields, int mode) {
        copyForDrawing(ctx, job.ctx);
        for (int k = 0; k < kCopiedViews; ++k) {
            const Field3D* f = fields.has(k) ? fields[k] : nullptr;
            std::unique_ptr<Field3D>& copy = job.fields[k];
            if (!f) {
                copy.reset();
            } else {
                if (!copy || copy->nx != f->nx || copy->ny != f->ny || copy->nz != f->nz)
                    copy = std::make_unique<Field3D>(f->nx, f->ny, f->nz);
                copy->copyFrom(*f);
            }
            job.views.view[k] = copy.get();
        }
        const Field3D* d = fields[kViewDisplay];
        if (d && !d->empty()) {
            if (!job.display || job.display->nx != d->nx || job.display->ny != d->ny || job.display->nz != d->nz)
                job.display = std::make_unique<Field3D>(d->nx, d->ny, d->nz);
        } else {
            job.display.reset();
        }
        job.views.view[kViewDisplay] = job.display.get();
        job.particles = particles;
        job.mode = mode;
        job.saves.clear();
        prepared = true;
    }
};

FigureFrontEnd::FigureFrontEnd(RunFrontEnd& inner, BatchCase& bc, bool figures, bool quiet)
    : inner_(inner), bc_(bc), quiet_(quiet) {
    if (!figures) return;
    // The scene starts the run's step average anew.
    bc.ctx.avgStepMs = 0;
    // The software rasterizer would start a thread for every core and compete with the solver's
    // team; two draw a figure in time for the next one (a user's own setting stays).
    ::setenv("LP_NUM_THREADS", "2", 0);
    renderer_ = std::make_unique<Renderer>(*bc.boundary, bc.ctx);
}

FigureFrontEnd::~FigureFrontEnd() { finish(); }

void FigureFrontEnd::reportFailedWrite(const std::string& path) {
    if (path.empty() || failureShown_ || quiet_) return;
    failureShown_ = true;
    std::fprintf(stderr, "\nrvx-batch: cannot write the figure %s\n", path.c_str());
}

bool FigureFrontEnd::canSaveFigures() const { return renderer_ != nullptr; }

void FigureFrontEnd::collect(AppContext* ctx) {
    if (!renderer_) return;
    Renderer& r = *renderer_;
    std::vector<std::string> failed;
    bool noRenderer = false;
    {
        std::lock_guard<std::mutex> g(r.lock);
        failed.swap(r.failedWrites);
        if (r.drawnVizNew && ctx && bc_.ctx.caseParams.is3D()) copyCamera(r.drawnViz, ctx->viz);
        r.drawnVizNew = false;
        noRenderer = r.started && !r.ready;
        if (noRenderer) reason_ = r.reason;
    }
    for (const std::string& path : failed) reportFailedWrite(path);
    if (noRenderer) {
        if (!quiet_)
            std::fprintf(stderr, "rvx-batch: figure images (figs/%%08d.jpg) are skipped: %s\n",
                         reason_.c_str());
        renderer_.reset();
    }
}

void FigureFrontEnd::finish() {
    if (!renderer_) return;
    renderer_->waitIdle();
    collect(nullptr);
    renderer_.reset();
}

void FigureFrontEnd::draw(AppContext& ctx, int mode) {
    inner_.draw(ctx, mode);
    collect(&ctx);
    if (!renderer_) return;
    Renderer& r = *renderer_;
    if (isFigureStep(ctx.caseParams, ctx.currentStep) || ctx.snapshotRequest) {
        // The previous figure is finished before this frame's state is taken.
        r.waitIdle();
        collect(&ctx);
        if (!renderer_) return;
        // The shown quantity falls back as the drawing will make it fall back.
        if ((ctx.viz.dispQuantFlag == kQuantityDensity && !bc_.fields.has(kViewRho)) ||
            (ctx.viz.dispQuantFlag == kQuantityTemperature && !bc_.fields.has(kViewT)))
            ctx.viz.dispQuantFlag = kQuantitySpeed;
        if (mode == kDrawRun) advanceParticles(r.particles, ctx, *bc_.boundary, bc_.fields, r.map);
        r.prepare(ctx, bc_.fields, mode);
    } else if (mode == kDrawRun) {
        advanceParticles(r.particles, ctx, *bc_.boundary, bc_.fields, r.map);
    }
}

void FigureFrontEnd::clear() {
    inner_.clear();
    // The frame is over: its state is not handed over any more.
    if (renderer_) renderer_->prepared = false;
}

bool FigureFrontEnd::saveFigure(const std::string& path, int quality) {
    if (!renderer_ || !renderer_->prepared) return false;
    Renderer& r = *renderer_;
    // The frame goes to the drawing thread at once, so that it is drawn while the run writes
    // the step's other outputs; a second image of the same frame (a snapshot on a figure step)
    // waits for the first and draws the frame again.
    r.waitIdle();
    r.job.saves.assign(1, {path, quality});
    r.submit();
    return true;
}

void FigureFrontEnd::outputsWritten(const AppContext& ctx, const OutputReport& report) {
    inner_.outputsWritten(ctx, report);
    if (report.figureFailed && renderer_) reportFailedWrite(figurePath(ctx.currentStep));
}
}  // namespace rv::batch
