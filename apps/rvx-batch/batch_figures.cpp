// Off-screen figures of a batch run.
#include "batch_figures.h"

#include <algorithm>
#include <cstdio>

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

}  // namespace

struct FigureFrontEnd::Renderer {
    std::unique_ptr<Kit> kit;
    AppFonts fonts;
    std::unique_ptr<Scene> scene;
    bool drawn = false;

    ~Renderer() {
        scene.reset();
        if (kit) deleteFonts(*kit, fonts);
    }
};

FigureFrontEnd::FigureFrontEnd(RunFrontEnd& inner, BatchCase& bc, bool figures, bool quiet)
    : inner_(inner), bc_(bc), quiet_(quiet) {
    if (!figures) return;
    const CaseParameters& cs = bc.ctx.caseParams;
    const int w = std::max(1, cs.windowWidth), h = std::max(1, cs.windowHeight);
    std::unique_ptr<Kit> kit = createOffscreenKit(w, h, &reason_);
    if (!kit) {
        if (reason_.empty()) reason_ = "no off-screen renderer";
        if (!quiet_)
            std::fprintf(stderr, "rvx-batch: figure images (figs/%%08d.jpg) are skipped: %s\n",
                         reason_.c_str());
        return;
    }
    renderer_ = std::make_unique<Renderer>();
    Renderer& r = *renderer_;
    r.kit = std::move(kit);
    r.kit->setBackgroundColor(rgb(255, 255, 255));
    r.kit->clear();
    createSceneFonts(*r.kit, r.fonts, bc.ctx.fontSize, bc.ctx.uiJapanese);
    r.scene = std::make_unique<Scene>(*r.kit, bc.ctx, *bc.boundary, sceneFonts(r.fonts));
}

FigureFrontEnd::~FigureFrontEnd() = default;

void FigureFrontEnd::reportFailedWrite(const std::string& path) {
    if (path.empty() || failureShown_ || quiet_) return;
    failureShown_ = true;
    std::fprintf(stderr, "\nrvx-batch: cannot write the figure %s\n", path.c_str());
}

bool FigureFrontEnd::canSaveFigures() const { return renderer_ != nullptr; }

void FigureFrontEnd::draw(AppContext& ctx, int mode) {
    inner_.draw(ctx, mode);
    if (!renderer_) return;
    Renderer& r = *renderer_;
    r.drawn = false;
    if (isFigureStep(ctx.caseParams, ctx.currentStep) || ctx.snapshotRequest) {
        r.scene->computeFrameQuantity(ctx, bc_.fields);
        r.scene->drawFrame(ctx, bc_.fields, mode);
        r.drawn = true;
    } else {
        r.scene->advanceMarks(ctx, bc_.fields);
    }
}

void FigureFrontEnd::clear() {
    inner_.clear();
    if (renderer_ && renderer_->drawn) renderer_->kit->clear();
    if (renderer_) renderer_->drawn = false;
}

bool FigureFrontEnd::saveFigure(const std::string& path, int quality) {
    if (!renderer_ || !renderer_->drawn) return false;
    Kit& kit = *renderer_->kit;
    // The simulation view: the window less the bottom strip under the status texts.
    const int f = bc_.ctx.fontSize;
    const int w = kit.drawWidth(), h = std::max(1, kit.drawHeight() - f - f / 3);
    return kit.saveJpeg(path, 0, 0, w, h, quality);
}

void FigureFrontEnd::outputsWritten(const AppContext& ctx, const OutputReport& report) {
    inner_.outputsWritten(ctx, report);
    if (report.figureFailed) reportFailedWrite(figurePath(ctx.currentStep));
}
}  // namespace rv::batch
