// Colour maps, their band sizes and the colour index at and beyond the range ends.
#include <gtest/gtest.h>

#include "view/colour_scale.h"

namespace rv {
namespace {

TEST(ColourMap, RainbowEntriesAtQuarterPoints) {
    EXPECT_EQ(colourMapEntry(0, 0, 32), rgb(0, 0, 255));
    EXPECT_EQ(colourMapEntry(0, 8, 32), rgb(0, 197, 255));
    EXPECT_EQ(colourMapEntry(0, 16, 32), rgb(139, 255, 116));
    EXPECT_EQ(colourMapEntry(0, 31, 32), rgb(255, 0, 0));
    // Unknown map numbers draw the rainbow.
    EXPECT_EQ(colourMapEntry(7, 8, 32), rgb(0, 197, 255));
}

// Counts entries of map `type` (32 colours) for which `in` holds.
template <class Pred>
int bandSize(int type, Pred in) {
    int n = 0;
    for (int l = 0; l < 32; ++l) n += in(colourMapEntry(type, l, 32)) ? 1 : 0;
    return n;
}

TEST(ColourMap, BandSizesOfEveryMap) {
    // 1: blue to white in the lower half, white to red in the upper half.
    EXPECT_EQ(bandSize(1, [](Color c) { return c.b == 255 && c.r == c.g; }), 16 + 1);
    EXPECT_EQ(colourMapEntry(1, 0, 32), rgb(0, 0, 255));
    EXPECT_EQ(colourMapEntry(1, 15, 32), rgb(255, 255, 255));
    EXPECT_EQ(colourMapEntry(1, 16, 32), rgb(255, 255, 255));
    EXPECT_EQ(colourMapEntry(1, 31, 32), rgb(255, 0, 0));
    // 2: entries 0-9 black to red in steps of 255/9, 10-19 red to yellow, 20-31 yellow to white.
    for (int l = 0; l < 10; ++l) EXPECT_EQ(colourMapEntry(2, l, 32), rgb(l * 255 / 9, 0, 0)) << l;
    for (int l = 10; l < 20; ++l)
        EXPECT_EQ(colourMapEntry(2, l, 32), rgb(255, (l - 10) * 255 / 9, 0)) << l;
    for (int l = 20; l < 32; ++l)
        EXPECT_EQ(colourMapEntry(2, l, 32), rgb(255, 255, (l - 20) * 255 / 11)) << l;
    EXPECT_EQ(colourMapEntry(2, 1, 32), rgb(28, 0, 0));
    EXPECT_EQ(colourMapEntry(2, 9, 32), rgb(255, 0, 0));
    EXPECT_EQ(colourMapEntry(2, 10, 32), rgb(255, 0, 0));
    EXPECT_EQ(colourMapEntry(2, 19, 32), rgb(255, 255, 0));
    EXPECT_EQ(colourMapEntry(2, 20, 32), rgb(255, 255, 0));
    EXPECT_EQ(colourMapEntry(2, 31, 32), rgb(255, 255, 255));
    // 3 and 4: grey ramps in opposite directions, every entry grey.
    for (int l = 0; l < 32; ++l) {
        const Color up = colourMapEntry(3, l, 32), down = colourMapEntry(4, l, 32);
        EXPECT_EQ(up.r, up.g);
        EXPECT_EQ(up.g, up.b);
        EXPECT_EQ(int(up.r) + int(down.r), 255);
    }
    EXPECT_EQ(colourMapEntry(3, 0, 32), rgb(0, 0, 0));
    EXPECT_EQ(colourMapEntry(4, 0, 32), rgb(255, 255, 255));
}

TEST(ColourScale, TablesCarryTheBoundaryOpacity) {
    ColourScale s;
    buildColourMap(s, 2, 77);
    ASSERT_EQ(s.opaque.size(), 32u);
    ASSERT_EQ(s.transparent.size(), 32u);
    for (int l = 0; l < 32; ++l) {
        EXPECT_EQ(s.opaque[l].a, 255);
        EXPECT_EQ(s.transparent[l], withAlpha(s.opaque[l], 77));
    }
}

TEST(ColourScale, IndexAtAndBeyondTheEnds) {
    ColourScale s;
    buildColourMap(s, 0, 255);
    s.lo = -1, s.hi = 3;
    const struct {
        double value;
        int index;
    } cases[] = {{-1, 0}, {-5, 0}, {3, 31}, {1e9, 31}, {1, 15}, {-1 + 4.0 / 31, 1}, {2.9, 30}};
    for (const auto& c : cases) EXPECT_EQ(s.index(c.value), c.index) << c.value;
    // Equal manual ends, and values that are not numbers, map to 0.
    s.lo = s.hi = 2;
    EXPECT_EQ(s.index(2), 0);
    EXPECT_EQ(s.index(100), 0);
    s.lo = 0, s.hi = 1;
    EXPECT_EQ(s.index(std::nan("")), 0);
}

TEST(ColourScale, ManualEndsReplaceTheAutomaticOnes) {
    ColourScale s;
    VizSettings viz;
    applyRange(s, viz, -2, 5);
    EXPECT_EQ(s.lo, -2);
    EXPECT_EQ(s.hi, 5);
    viz.manualMaxFlag = true;
    viz.manualMaxValue = -4;
    applyRange(s, viz, -2, 5);
    EXPECT_EQ(s.lo, -2);
    EXPECT_EQ(s.hi, -4);
}

}  // namespace
}  // namespace rv
