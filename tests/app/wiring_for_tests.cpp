// The window test's screens and views: the program's own (apps/rvx/wiring.h).
#include "wiring_for_tests.h"

#include <gtest/gtest.h>

#include "wiring.h"

namespace rv::test {

std::unique_ptr<CycleScreens> makeScreensForTests(Kit& kit) { return makeCycleScreens(kit); }
std::unique_ptr<CycleViews> makeViewsForTests(Kit& kit) { return makeCycleViews(kit); }

void checkRunPicture(const RgbImage& shot, int) {
    // The message bar along the bottom.
    EXPECT_EQ(shot.rgb(shot.width - 3, shot.height - 3), 0x293955u);
    // The colour map of the speed: the slow middle of the cavity blue, the moving lid (the
    // top row of cells) red or yellow.
    const std::uint32_t middle = shot.rgb(shot.width / 2, shot.height / 2);
    EXPECT_GT(middle & 0xFF, 150u) << std::hex << middle;
    EXPECT_LT(middle >> 16, 100u) << std::hex << middle;
    // Down the middle column from the top: the lid's row, red (fast, rightwards).
    bool lid = false;
    for (int y = 0; y < shot.height / 4 && !lid; ++y) {
        const std::uint32_t c = shot.rgb(shot.width / 2, y);
        lid = (c >> 16) > 200 && (c & 0xFF) < 80;
    }
    EXPECT_TRUE(lid) << "no fast lid row at the top of the map";
}

}  // namespace rv::test
