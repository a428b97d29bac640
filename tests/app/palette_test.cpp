/*
 * These tests pin the palette's exact values, first by index, then by the named roles, and last
 * through the functions that return colour sets. A changed or reordered entry therefore fails
 * here.
 */
#include "app/palette.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

// The order matters because other code may index kPalette directly, as the last test does. Entries
// 17 and 20 are the same colour, so swapping those two would go unnoticed.
TEST(Palette, TwentyOneColoursInOrder) {
    const Color expected[kPaletteSize] = {
        rgb(0, 0, 0),     rgb(255, 255, 255), rgb(250, 250, 250), rgb(235, 235, 235), rgb(200, 200, 200),
        rgb(160, 160, 160), rgb(100, 100, 100), rgb(50, 50, 50),  rgb(255, 0, 0),     rgb(230, 0, 82),
        rgb(240, 245, 253), rgb(0, 255, 0),   rgb(34, 177, 76),   rgb(0, 0, 200),     rgb(255, 51, 51),
        rgb(0, 0, 255),   rgb(163, 73, 164),  rgb(0, 180, 255),   rgb(40, 60, 155),   rgb(255, 0, 255),
        rgb(0, 180, 255)};
    for (int i = 0; i < kPaletteSize; ++i) EXPECT_EQ(kPalette[i], expected[i]) << i;
}

TEST(Palette, Roles) {
    EXPECT_EQ(palette::kStatusText, rgb(0, 0, 0));
    EXPECT_EQ(palette::kSplashText, rgb(255, 255, 255));
    EXPECT_EQ(palette::kNonPresetCell2D, rgb(200, 200, 200));
    EXPECT_EQ(palette::kBlackCell2D, rgb(160, 160, 160));
    EXPECT_EQ(palette::kMeshLattice, rgb(100, 100, 100));
    EXPECT_EQ(palette::kLegendFrame, rgb(50, 50, 50));
    EXPECT_EQ(palette::kAxisX, rgb(255, 0, 0));
    EXPECT_EQ(palette::kAxisY, rgb(0, 255, 0));
    EXPECT_EQ(palette::kAxisZ, rgb(0, 0, 200));
    EXPECT_EQ(palette::kHandleX, rgb(255, 51, 51));
    EXPECT_EQ(palette::kCameraTarget, rgb(0, 180, 255));
    EXPECT_EQ(palette::kHighlight, rgb(255, 0, 255));
}

// The message bar and button shade match none of the 21 entries, so they are compared with literal
// values; the text input colours must equal entries 0 and 1.
TEST(Palette, PerCycleColours) {
    const CycleColors c = cycleColors();
    EXPECT_EQ(c.messageBar, rgb(41, 57, 85));
    EXPECT_EQ(c.buttonShade, rgb(80, 80, 80));
    const TextInputColors t = textInputColorsFromPalette();
    EXPECT_EQ(t.text, kPalette[0]);
    EXPECT_EQ(t.background, kPalette[1]);
}

}  // namespace
}  // namespace rv
