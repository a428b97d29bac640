// The desktop program's side of the run loop: input from the window (menu bar in front), the
// scene of the cycle's views with the termination question, the side panel, presentation,
// message pumping, figures and snapshots saved from the view. Depends on the run loop, the input
// reader, the widgets and the side panel.
#pragma once

#include "app/desktop.h"
#include "app/input_reader.h"
#include "app/run_driver.h"
#include "ui/dialog_box.h"
#include "view/side_panel.h"

namespace rv {

// The side panel's images and fonts from the cycle.
SidePanelResources sidePanelResources(const Cycle& c);

// The termination question as the run shows it (single-frame box, OK and Cancel).
void setUpTerminationQuestion(DialogBox& box, Kit& kit, const Cycle& c);

class DesktopFrontEnd : public RunFrontEnd {
public:
    DesktopFrontEnd(Cycle& cycle, CycleViews& views);

    int readInput(AppContext& ctx) override;
    void draw(AppContext& ctx, int mode) override;
    void sidePanel(AppContext& ctx) override;
    void present(AppContext& ctx) override;
    void clear() override;
    void wait(int ms) override;
    bool pumpMessages() override;
    bool canSaveFigures() const override { return true; }
    bool saveFigure(const std::string& path, int quality) override;
    void stepDone(AppContext& ctx) override;

    int presentedFrames() const { return presented_; }
    // Frames the presentation rule allowed but the window's own cost held back.
    int skippedPresents() const { return skipped_; }
    // Average milliseconds one presentation takes.
    double presentCostMs() const { return presentCostMs_; }

    // Presentation may take at most this share of the run's time: with a slow window (the
    // software rasterizer on a large window) frames are presented less often than the rule's
    // 30 per second, so that the steps are not slowed by drawing to the screen.
    static constexpr double kPresentShare = 0.05;

private:
    Cycle& c_;
    CycleViews& views_;
    InputState input_;
    SidePanel ownPanel_;  // when the cycle made none
    SidePanel* panel_ = nullptr;
    DialogBox question_;
    std::int64_t drawStartUs_ = 0, drawUs_ = 0, clearedUs_ = -1, lastPresentUs_ = -1;
    double presentCostMs_ = 0;
    int presented_ = 0, skipped_ = 0;
};

}  // namespace rv
