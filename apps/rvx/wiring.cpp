// The real screens of the cycle (start, source and confirmation screens, file dialogs,
// parameter editor with its bitmap list, boundary review) behind CycleScreens, and the views of
// the run behind CycleViews.
#include "wiring.h"

#include "boundary/bc_colors.h"
#include "boundary/bitmap_list_screen.h"
#include "boundary/review_screen.h"
#include "case/parameter_editor.h"
#include "case/project_screen.h"
#include "case/shared_screen.h"
#include "ui/file_dialog.h"
#include "scene_views.h"

namespace rv {

namespace {

// Holds the state the screens share during one cycle. beginCycle must come first, because the
// other calls dereference what it makes, and createParameterEditor must precede parameterEditor
// and runBoundaryReview.
class DesktopScreens : public CycleScreens {
public:
    void beginCycle(Cycle& c) override {
        dialogs_ = createFileDialogs(c.fonts[FontId::Text], c.ctx.fontSize);
        // The environment keeps a plain pointer to the dialogs, so they are made before it and
        // released after it.
        env_ = std::make_unique<ScreenEnv>(ScreenEnv{c.kit, c.ctx, c.settings, c.fonts, c.images,
                                                     c.process.startDirectory, dialogs_.get()});
        project_ = std::make_unique<ProjectScreens>();
    }
    int startScreen(Cycle& c) override {
        // A file picked with the menu's dialogs makes the start screen proceed at once.
        if (!c.process.chosenInputFile.empty()) project_->setChosenFile(c.process.chosenInputFile);
        // The rv:: is needed: inside the class the plain name finds the member, which hides the
        // free function.
        return rv::startScreen(*env_, *project_);
    }
    int saveNewProjectDialog(Cycle& c) override { return dialog(c, 2); }
    int openInputFileDialog(Cycle& c) override { return dialog(c, 3); }
    int sourceScreen(Cycle& c) override {
        // The project screens keep their own copy of the flag, refreshed from the cycle before
        // they read it.
        project_->newProject = c.newProject;
        return rv::sourceScreen(*env_, *project_);
    }
    int confirmScreen(Cycle& c) override {
        project_->newProject = c.newProject;
        const int r = rv::confirmScreen(*env_, *project_);
        // Only result 1 hands the folder and the copied flag to the cycle; other results leave
        // both as they were.
        if (r == 1) {
            c.ctx.projectPath = project_->paths.projectFolder;
            c.inputFilesCopied = project_->sourceChosen;
        }
        return r;
    }
    void createParameterEditor(Cycle&) override {
        editor_ = std::make_unique<ParameterEditor>();
        // The callback reads env_ through this when it is called, so it may run only between
        // beginCycle and endCycle.
        editor_->bitmapList = [this] { return runBitmapList(*env_, bitmapList_); };
        review_ = std::make_unique<BoundaryReview>();
    }
    int parameterEditor(Cycle& c) override {
        const int r = rv::parameterEditor(*env_, *editor_);
        // The edited rows reach the cycle only on result 1.
        if (r == 1) c.rows = editor_->rows;
        return r;
    }
    int runBoundaryReview(Cycle& c) override {
        // The boundary data must exist by now, as c.boundary is dereferenced unchecked.
        const int r = rv::runBoundaryReview(*env_, *review_, c.ctx.caseParams, c.bitmaps,
                                            c.boundary->colorPresent);
        if (r == 0) {
            c.preview3d = true;
            c.reviewBitmapName = bitmapFileName(review_->kind, review_->slot);
            c.reviewPlaneKind = review_->kind;
            // The previous preview is deleted before its handle is overwritten, so repeated
            // reviews do not pile up images. Handle 0 means no image.
            if (previewImage_ != 0) c.kit.deleteImage(previewImage_);
            previewImage_ = review_->previewTexture.empty() ? 0
                                                            : c.kit.createImage(review_->previewTexture);
            c.reviewImage = previewImage_;
        }
        return r;
    }
    void endCycle(Cycle& c) override {
        // The cycle's reviewImage is a copy of this handle, so both are cleared once the image is
        // gone; a second call then deletes nothing.
        if (previewImage_ != 0) c.kit.deleteImage(previewImage_);
        previewImage_ = 0;
        c.reviewImage = 0;
        // Users go before what they use: the editor's callback reaches env_, and env_ points to
        // the dialogs.
        review_.reset();
        editor_.reset();
        project_.reset();
        env_.reset();
        dialogs_.reset();
    }

private:
    // Returns 0 once a file is picked and -1 otherwise, with cycle and project unchanged. The path
    // is also stored in c.process, where startScreen finds it; only startResult 2 marks a new
    // project.
    int dialog(Cycle& c, int startResult) {
        std::string chosen;
        const int r = dialogs_->show(c.kit, projectDialogRequest(*env_, startResult), chosen);
        if (r != kFileChosen) return -1;
        c.process.chosenInputFile = chosen;
        project_->setChosenFile(chosen);
        project_->newProject = startResult == 2;
        return 0;
    }

    std::unique_ptr<FileDialogs> dialogs_;
    std::unique_ptr<ScreenEnv> env_;
    std::unique_ptr<ProjectScreens> project_;
    std::unique_ptr<ParameterEditor> editor_;
    std::unique_ptr<BoundaryReview> review_;
    // Not reset by endCycle, so the list lasts as long as this object, across cycles.
    BitmapList bitmapList_;
    ImageHandle previewImage_ = 0;
};

}  // namespace

// The kit goes unused here because the screens take it from the Cycle passed to them.
std::unique_ptr<CycleScreens> makeCycleScreens(Kit&) { return std::make_unique<DesktopScreens>(); }

std::unique_ptr<CycleViews> makeCycleViews(Kit&) { return makeSceneViews(); }

}  // namespace rv
