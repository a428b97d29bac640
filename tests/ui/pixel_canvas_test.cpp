#include "ui/pixel_canvas.h"

#include <gtest/gtest.h>

#include "ui/dialog_icons.h"
#include "ui/stroke_font.h"

namespace rv {
namespace {

TEST(PixelCanvas, ShapesCoverTheirInsideWithSmoothEdges) {
    RgbaImage img(40, 40);
    PixelCanvas c(img);
    c.fillCircle(20, 20, 10, rgb(255, 0, 0));
    EXPECT_EQ(img.at(20, 20), rgb(255, 0, 0));
    EXPECT_EQ(img.at(20, 5).a, 0);
    // A pixel the edge runs through is partly covered.
    const Color edge = img.at(29, 20);
    EXPECT_GT(edge.a, 0);
    EXPECT_LT(edge.a, 255);
    c.line(0, 35, 40, 35, 2, rgb(0, 0, 255));
    EXPECT_EQ(img.at(10, 35), rgb(0, 0, 255));
    EXPECT_EQ(img.at(10, 32).a, 0);
}

TEST(PixelCanvas, BlendingOverTransparentKeepsColour) {
    RgbaImage img(4, 4);
    PixelCanvas c(img);
    c.blend(1, 1, rgb(200, 100, 50), 0.5f);
    const Color p = img.at(1, 1);
    EXPECT_EQ(p.r, 200);  // no darkening towards the transparent black below
    EXPECT_EQ(p.g, 100);
    EXPECT_NEAR(p.a, 128, 1);
    c.blend(1, 1, rgb(0, 0, 0), 1.0f);
    EXPECT_EQ(img.at(1, 1), rgb(0, 0, 0));
}

TEST(PixelCanvas, SoftBoxFadesOutOverItsFeather) {
    RgbaImage img(40, 40);
    PixelCanvas c(img);
    c.fillRoundRectSoft(10, 10, 30, 30, 4, 6, rgb(20, 20, 20));
    EXPECT_EQ(img.at(20, 20), rgb(20, 20, 20));
    EXPECT_EQ(img.at(13, 20).a, 255);  // 3.5 pixels inside: past the band
    EXPECT_EQ(img.at(6, 20).a, 0);     // 3.5 pixels outside
    // Across the edge the alpha falls step by step, with no hard jump.
    int previous = 255;
    for (int x = 12; x >= 7; --x) {
        const int a = img.at(x, 20).a;
        EXPECT_LE(a, previous) << x;
        EXPECT_LT(previous - a, 110) << x;
        previous = a;
    }
    EXPECT_EQ(img.at(20, 20).r, 20);  // colour kept under partial alpha
    EXPECT_EQ(img.at(9, 20).r, 20);
}

TEST(PixelCanvas, BleedingColoursTransparentNeighboursOnly) {
    RgbaImage img(12, 12);
    PixelCanvas c(img);
    c.fillRect(4, 4, 8, 8, rgb(250, 240, 230));
    c.bleedColourIntoTransparent();
    EXPECT_EQ(img.at(3, 5), rgba(250, 240, 230, 0));  // next to the box: its colour, still clear
    EXPECT_EQ(img.at(3, 3), rgba(250, 240, 230, 0));
    EXPECT_EQ(img.at(5, 5), rgb(250, 240, 230));     // painted pixels untouched
    EXPECT_EQ(img.at(0, 0), rgba(0, 0, 0, 0));       // far away: nothing
}

TEST(PixelCanvas, PolygonFillUsesEvenOdd) {
    RgbaImage img(20, 20);
    PixelCanvas c(img);
    c.fillPolygon({{2, 2}, {18, 2}, {18, 18}, {2, 18}}, rgb(0, 255, 0));
    EXPECT_EQ(img.at(10, 10), rgb(0, 255, 0));
    EXPECT_EQ(img.at(0, 0).a, 0);
}

TEST(StrokeFont, WidthGrowsWithTextAndGlyphsPaint) {
    EXPECT_GT(strokeTextWidth("Max", 10), strokeTextWidth("Ma", 10));
    EXPECT_FLOAT_EQ(strokeTextWidth("T", 20), 2 * strokeTextWidth("T", 10));
    RgbaImage img(40, 20);
    PixelCanvas c(img);
    paintStrokeText(c, "T", 20, 4, 12, 2, rgb(0, 0, 0));
    EXPECT_EQ(img.at(20, 10).a, 255);  // the stem
    EXPECT_EQ(img.at(2, 10).a, 0);
}

TEST(DialogIcons, StripLayout) {
    const RgbaImage strip = paintDialogIconStrip();
    ASSERT_EQ(strip.width, 640);
    ASSERT_EQ(strip.height, 64);
    for (int i = 0; i < 10; ++i) {
        const Color centre = strip.at(i * 64 + 32, 32);
        const bool empty = i >= 5 && i <= 7;
        EXPECT_EQ(centre.a == 0, empty) << i;
    }
    // The shadow and the dark square are dark and opaque.
    for (int i : {8, 9}) {
        const Color p = strip.at(i * 64 + 32, 32);
        EXPECT_EQ(p.a, 255);
        EXPECT_LT(p.r + p.g + p.b, 120);
    }
    // The rounded shadow leaves its corners clear and fades out at its border; the dark square
    // is hard-edged.
    EXPECT_EQ(strip.at(8 * 64, 0).a, 0);
    const int rim = strip.at(8 * 64 + 2, 32).a;
    EXPECT_GT(rim, 0);
    EXPECT_LT(rim, 200);
    EXPECT_EQ(strip.at(9 * 64, 0).a, 255);
}

}  // namespace
}  // namespace rv
