// The window's front end of runFrames.
#include "app/desktop_front_end.h"

#include "app/menu_bar.h"
#include "app/ui_text.h"
#include "base/files.h"

namespace rv {

SidePanelResources sidePanelResources(const Cycle& c) {
    SidePanelResources r;
    r.icons = c.images.icons;
    r.arrows = c.images.arrows;
    r.labelFont = c.fonts[FontId::MonoSmall];
    r.labelFontSize = c.fonts.size(FontId::MonoSmall);
    r.dialogFont = c.fonts[FontId::Text];
    r.fontSize = c.ctx.fontSize;
    r.buttonSize = c.buttonSize();
    r.japanese = c.ctx.uiJapanese;
    // The menu bar is drawn over the top of the view.
    r.topInset = MenuBar::barHeight(16);
    return r;
}

void setUpTerminationQuestion(DialogBox& box, Kit& kit, const Cycle& c) {
    box.create(kit, c.ctx.fontSize, c.fonts[FontId::Text]);
    box.setButtons(5);
}

DesktopFrontEnd::DesktopFrontEnd(Cycle& cycle, CycleViews& views) : c_(cycle), views_(views) {
    panel_.create(c_.kit, sidePanelResources(c_));
    setUpTerminationQuestion(question_, c_.kit, c_);
}

int DesktopFrontEnd::readInput(AppContext& ctx) { return rv::readInput(c_.kit, ctx, input_); }

void DesktopFrontEnd::draw(AppContext& ctx, int mode) {
    views_.drawScene(c_, mode);
    if (ctx.terminatePending) {
        const int answer =
            question_.run(c_.kit, uiText(43, ctx.uiJapanese ? 1 : 0), 1, 0);
        if (answer == 1) ctx.terminateConfirmed = true;
        if (answer == -1) ctx.terminatePending = false;
    }
    ctx.drawEndMs = c_.kit.nowMs();
}

void DesktopFrontEnd::sidePanel(AppContext& ctx) { panel_.run(c_.kit, ctx); }

void DesktopFrontEnd::present(AppContext& ctx) {
    (void)ctx;
    ++presented_;
    c_.kit.present();
}

void DesktopFrontEnd::clear() { c_.kit.clear(); }
void DesktopFrontEnd::wait(int ms) { c_.kit.waitMs(ms); }
bool DesktopFrontEnd::pumpMessages() { return c_.kit.pumpMessages() == PumpResult::Running; }

bool DesktopFrontEnd::saveFigure(const std::string& path, int quality) {
    const int f = c_.ctx.fontSize;
    Kit& kit = c_.kit;
    const int slash = static_cast<int>(path.rfind('/'));
    if (slash > 0) makeDirectories(path.substr(0, slash));
    return kit.saveJpeg(path, 0, 0, kit.drawWidth(), kit.drawHeight() - f - f / 3, quality);
}

void DesktopFrontEnd::stepDone(AppContext& ctx) {
    if (views_.keepsStepAverage()) return;
    // Without a status line: milliseconds per frame (step and drawing) over windows of at
    // least kAverageWindowMs, so that steps shorter than the clock's millisecond still count
    // and the presentation rule keeps about 30 frames per second.
    constexpr std::int64_t kAverageWindowMs = 100;
    const std::int64_t now = c_.kit.nowMs();
    if (windowStartMs_ < 0) windowStartMs_ = now;
    ++windowSteps_;
    if (now - windowStartMs_ >= kAverageWindowMs) {
        ctx.avgStepMs = static_cast<double>(now - windowStartMs_) / windowSteps_;
        windowStartMs_ = now;
        windowSteps_ = 0;
    }
}

}  // namespace rv
