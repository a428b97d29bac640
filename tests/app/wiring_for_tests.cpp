// The window test's screens and views: the program's own (apps/rvx/wiring.h), the scene of the
// views library among them.
#include "wiring_for_tests.h"

#include <gtest/gtest.h>

#include "wiring.h"

namespace rv::test {

std::unique_ptr<CycleScreens> makeScreensForTests(Kit& kit) { return makeCycleScreens(kit); }
std::unique_ptr<CycleViews> makeViewsForTests(Kit& kit) { return makeCycleViews(kit); }

void checkRunPicture(const RgbImage& shot, int) {
    auto red = [](std::uint32_t c) { return int(c >> 16); };
    auto green = [](std::uint32_t c) { return int((c >> 8) & 0xFF); };
    auto blue = [](std::uint32_t c) { return int(c & 0xFF); };
    const int w = shot.width, h = shot.height;
    // The colour map of the speed: the slow middle of the cavity blue, the moving lid (the top
    // rows of cells) orange or red.
    const std::uint32_t middle = shot.rgb(w / 2, h / 2);
    EXPECT_GT(blue(middle), 150) << std::hex << middle;
    EXPECT_LT(red(middle), 100) << std::hex << middle;
    bool lid = false;
    for (int y = 0; y < h / 4 && !lid; ++y) {
        const std::uint32_t c = shot.rgb(w / 2, y);
        lid = red(c) > 200 && blue(c) < 80;
    }
    EXPECT_TRUE(lid) << "no fast lid row at the top of the map";
    // The title line of the status texts along the top: dark text in its middle half.
    int title = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x) {
            const std::uint32_t c = shot.rgb(x, y);
            if (red(c) < 100 && green(c) < 100 && blue(c) < 100) ++title;
        }
    EXPECT_GT(title, 30) << "no title line";
    // The legend under the map: its blue and red ends, and the status text beside it.
    bool legendBlue = false, legendRed = false;
    int text = 0;
    for (int y = h - 60; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = shot.rgb(x, y);
            legendBlue = legendBlue || (blue(c) > 200 && red(c) < 40 && green(c) < 60);
            legendRed = legendRed || (red(c) > 200 && green(c) < 80 && blue(c) < 60);
            if (red(c) < 60 && green(c) < 60 && blue(c) < 60) ++text;
        }
    EXPECT_TRUE(legendBlue && legendRed) << "no colour legend";
    EXPECT_GT(text, 200) << "no status text under the map";
}

}  // namespace rv::test
