// The window test's screens and view: the stand-ins, with a view that draws the speed as a
// colour map and a status bar, so the picture shows what the cycle presented.
#include "wiring_for_tests.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/palette.h"
#include "app/ui_text.h"
#include "desktop_stand_ins.h"
#include "output/field_views.h"

namespace rv::test {

namespace {

class ColourMapView : public StandInViews {
public:
    void drawScene(Cycle& c, int mode) override {
        StandInViews::drawScene(c, mode);
        const CaseParameters& cs = c.ctx.caseParams;
        Field3D* u = c.fields[kViewU];
        Field3D* v = c.fields[kViewV];
        if (!u || !v) return;
        std::vector<Color> colours(static_cast<std::size_t>(cs.nx) * cs.ny);
        double top = 1e-9;
        for (std::size_t n = 0; n < colours.size(); ++n)
            top = std::max(top, std::hypot(u->data[n], v->data[n]));
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                const std::size_t n = i + static_cast<std::size_t>(cs.nx) * j;
                const double t = std::hypot(u->data[n], v->data[n]) / top;
                colours[i + static_cast<std::size_t>(cs.nx) * (cs.ny - 1 - j)] =
                    rgb(static_cast<int>(255 * t), 40, static_cast<int>(255 * (1 - t)));
            }
        const int w = c.kit.drawWidth(), h = c.kit.drawHeight();
        const int bar = uiSizes(c.ctx.fontSize).messageBarHeight;
        const float cell = std::min(float(w) / cs.nx, float(h - 2 * bar) / cs.ny);
        c.kit.drawCellGrid(0, bar * 1.5f, cell, cell, cs.nx, cs.ny, colours.data());
        c.kit.drawBox(0, h - bar, w, h, cycleColors().messageBar, Fill::Solid);
        c.kit.drawText(8, h - bar, "step " + std::to_string(c.ctx.currentStep),
                       rgb(255, 255, 255), c.fonts[FontId::Text]);
    }
};

}  // namespace

std::unique_ptr<CycleScreens> makeScreensForTests(Kit&) { return std::make_unique<StandInScreens>(); }
std::unique_ptr<CycleViews> makeViewsForTests(Kit&) { return std::make_unique<ColourMapView>(); }

void checkRunPicture(const RgbImage& shot, int menuBarHeight) {
    // The status bar along the bottom in the message-bar colour.
    EXPECT_EQ(shot.rgb(shot.width - 3, shot.height - 3), 0x293955u);
    // The colour map: mostly blue (slow) below the menu bar, reddish near the moving lid.
    const std::uint32_t slow = shot.rgb(shot.width / 4, shot.height / 2);
    EXPECT_GT(slow & 0xFF, 150u);
    (void)menuBarHeight;
}

}  // namespace rv::test
