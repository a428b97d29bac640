// The scene behind the cycle's drawing calls.
#include "scene_views.h"

#include "app/run_driver.h"
#include "view/scene.h"

namespace rv {

namespace {

SceneFonts sceneFontsOf(const AppFonts& fonts) {
    SceneFonts f;
    f.status = fonts[FontId::Status];
    f.title = fonts[FontId::Title];
    f.message = fonts[FontId::Medium];
    f.axes = fonts[FontId::Axes];
    return f;
}

class SceneViews : public CycleViews {
public:
    // The scene is made once the solver exists (the first set-up), and set up again after
    // each construction of the solver with the fonts of the current window size.
    void createScene(Cycle&) override { scene_.reset(); }
    void setUpScene(Cycle& c) override {
        if (!scene_) scene_ = std::make_unique<Scene>(c.kit, c.ctx, *c.boundary, sceneFontsOf(c.fonts));
        scene_->setUpForCase(c.ctx, sceneFontsOf(c.fonts));
    }
    void drawScene(Cycle& c, int mode) override {
        if (!scene_) return;
        AppContext& ctx = c.ctx;
        if (ctx.cameraResetRequest) {
            scene_->cameraResetRequested = true;
            ctx.cameraResetRequest = false;
        }
        if (mode == kDrawBoundaryPreview) scene_->setImagePlane(c.reviewImage, c.reviewPlaneKind);
        scene_->computeFrameQuantity(ctx, c.fields);
        scene_->drawFrame(ctx, c.fields, mode);
    }
    std::array<double, 3> takeStlMove(Cycle&) override {
        if (!scene_) return {0, 0, 0};
        const StlDisplacement d = scene_->stlDisplacement;
        scene_->stlDisplacement = {};
        return {d.x, d.y, d.z};
    }
    bool keepsStepAverage() const override { return true; }
    bool drawsTerminationQuestion() const override { return true; }
    void destroyScene(Cycle&) override { scene_.reset(); }

private:
    std::unique_ptr<Scene> scene_;
};

}  // namespace

std::unique_ptr<CycleViews> makeSceneViews() { return std::make_unique<SceneViews>(); }

}  // namespace rv
