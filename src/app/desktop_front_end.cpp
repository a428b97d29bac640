// The window's front end of runFrames.
#include "app/desktop_front_end.h"

#include "app/menu_bar.h"
#include "app/ui_text.h"
#include "base/clock.h"
#include "base/files.h"

#include <algorithm>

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
    // Below the menu bar where it is drawn over the view.
    const auto* menuKit = dynamic_cast<const MenuKit*>(&c.kit);
    r.topInset = menuKit ? menuKit->coveredTop() : 0;
    return r;
}

void setUpTerminationQuestion(DialogBox& box, Kit& kit, const Cycle& c) {
    box.create(kit, c.ctx.fontSize, c.fonts[FontId::Text]);
    box.setButtons(5);
}

DesktopFrontEnd::DesktopFrontEnd(Cycle& cycle, CycleViews& views) : c_(cycle), views_(views) {
    if (c_.sidePanel) {
        panel_ = c_.sidePanel.get();
    } else {
        ownPanel_.create(c_.kit, sidePanelResources(c_));
        panel_ = &ownPanel_;
    }
    setUpTerminationQuestion(question_, c_.kit, c_);
}

int DesktopFrontEnd::readInput(AppContext& ctx) { return rv::readInput(c_.kit, ctx, input_); }

void DesktopFrontEnd::draw(AppContext& ctx, int mode) {
    drawStartUs_ = nowUs();
    views_.drawScene(c_, mode);
    if (ctx.terminatePending && !views_.drawsTerminationQuestion()) {
        const int answer =
            question_.run(c_.kit, uiText(43, ctx.uiJapanese ? 1 : 0), 1, 0);
        if (answer == 1) ctx.terminateConfirmed = true;
        if (answer == -1) ctx.terminatePending = false;
    }
    ctx.drawEndMs = c_.kit.nowMs();
    drawUs_ = nowUs() - drawStartUs_;
}

void DesktopFrontEnd::sidePanel(AppContext& ctx) { panel_->run(c_.kit, ctx); }

void DesktopFrontEnd::present(AppContext& ctx) {
    const std::int64_t start = nowUs();
    // A held run (someone is interacting) is always shown; otherwise a presentation waits until
    // the time since the last one is large against what presenting costs.
    if (!ctx.held() && lastPresentUs_ >= 0 &&
        static_cast<double>(start - lastPresentUs_) <
            presentCostMs_ * 1000.0 * (1.0 - kPresentShare) / kPresentShare) {
        ++skipped_;
        return;
    }
    ++presented_;
    c_.kit.present();
    lastPresentUs_ = nowUs();
    const double ms = static_cast<double>(lastPresentUs_ - start) / 1000.0;
    presentCostMs_ = presented_ == 1 ? ms : 0.8 * presentCostMs_ + 0.2 * ms;
}

void DesktopFrontEnd::clear() {
    c_.kit.clear();
    clearedUs_ = nowUs();
}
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
    if (views_.keepsStepAverage() || clearedUs_ < 0) return;
    // Without a status line: the running average of the solver step and the drawing of one
    // frame (microsecond clock, so that short steps count), for the presentation rule.
    const double ms = static_cast<double>(nowUs() - clearedUs_ + drawUs_) / 1000.0;
    ctx.avgStepMs = ctx.avgStepMs > 0 ? 0.9 * ctx.avgStepMs + 0.1 * ms : std::max(ms, 1e-3);
}

}  // namespace rv
