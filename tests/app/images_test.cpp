/*
 * Checks the painted image sheets by sampling pixels, then the kit images cut from them, and
 * finally the logo and splash drawn with the fonts. The sheets are laid out in 64-pixel cells, and
 * the tests find a cell from its index with the same arithmetic throughout. Drawing is judged from
 * the calls and frames the scripted kit records, so these tests need no display.
 */
#include "app/images.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "kit/kit_scripted.h"

namespace rv {
namespace {

// One pixel with any alpha at all makes the cell count as painted. The ranges exclude x0 + w and
// y0 + h, so a neighbouring cell is not read.
bool cellEmpty(const RgbaImage& img, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            if (img.at(x, y).a != 0) return false;
        }
    }
    return true;
}

// Painted pixels of a cell that differ from the light face (the glyph).
int glyphPixels(const RgbaImage& img, int x0, int y0) {
    int n = 0;
    // Skipping 8 pixels on each side of a 64-pixel cell leaves the inner 48 by 48, which keeps the
    // tile's border and rounded corners out of the count.
    for (int y = y0 + 8; y < y0 + 56; ++y) {
        for (int x = x0 + 8; x < x0 + 56; ++x) {
            const Color c = img.at(x, y);
            // Partly transparent pixels are left out, and one channel below 200 is enough, so a
            // saturated colour counts as well as a dark one.
            if (c.a == 255 && (c.r < 200 || c.g < 200 || c.b < 200)) ++n;
        }
    }
    return n;
}

TEST(ImageSheets, SizesAndTileLayout) {
    const RgbaImage tiles = paintButtonTiles();
    EXPECT_EQ(tiles.width, 640);
    EXPECT_EQ(tiles.height, 128);
    for (int i = 0; i < kButtonTileCount; ++i) {
        // Ten cells to a row: index 14 gives column 4, row 1, so x0 = 256 and y0 = 64.
        const int x0 = i % 10 * 64, y0 = i / 10 * 64;
        const bool used = i <= kTileShadow;
        // Works in both directions: a cell up to kTileShadow must have paint, and a later one must
        // be wholly transparent.
        EXPECT_EQ(!cellEmpty(tiles, x0, y0, 64, 64), used) << i;
        // Each tile stays inside its cell: its rounded corners are clear.
        EXPECT_EQ(tiles.at(x0, y0).a, 0) << i;
        if (used && i != kTileShadow) {
            EXPECT_GT(glyphPixels(tiles, x0, y0), 60) << i;
        }
    }
    const RgbaImage icons = paintIconSheet();
    EXPECT_EQ(icons.width, 640);
    EXPECT_EQ(icons.height, 640);
    // Gaps inside the used index range. Painting an icon into one of these cells fails the test
    // until its index is removed here.
    const std::set<int> empty = {26, 35, 36, 37, 38, 39};
    for (int i = 0; i < icon::kCount; ++i) {
        const bool used = (i <= icon::kAge) && !empty.count(i);
        EXPECT_EQ(!cellEmpty(icons, i % 10 * 64, i / 10 * 64, 64, 64), used) << i;
        if (used && i != icon::kShadow) {
            EXPECT_GT(glyphPixels(icons, i % 10 * 64, i / 10 * 64), 40) << i;
        }
    }
    const RgbaImage arrows = paintArrowSheet();
    EXPECT_EQ(arrows.width, 192);
    EXPECT_EQ(arrows.height, 192);
    // The arrow cells are 64 wide but 192 high, so y0 = 64 samples the middle third of the column.
    EXPECT_GT(glyphPixels(arrows, 0, 64), 100);
    EXPECT_GT(glyphPixels(arrows, 64, 64), 100);
    const Color shadow = arrows.at(160, 96);
    EXPECT_EQ(shadow.a, 255);
    EXPECT_LT(shadow.r, 60);
    // The shadows are soft: dark and opaque inside, fading out towards the cell's border.
    for (const auto& [sheet, x, y] : {std::tuple{&arrows, 128, 96},
                                      std::tuple{&tiles, 4 * 64, 64 + 32},
                                      std::tuple{&icons, 64, 3 * 64 + 32}}) {
        EXPECT_EQ(sheet->at(x + 32, y).a, 255);
        // Two pixels in from the left edge the alpha must lie between 1 and 199: 0 would mean the
        // shadow stops short of the rim, and 255 would mean a hard edge.
        const int rim = sheet->at(x + 2, y).a;
        EXPECT_GT(rim, 0);
        EXPECT_LT(rim, 200);
    }
    const RgbaImage banner = paintBanner();
    EXPECT_EQ(banner.width, 1024);
    EXPECT_EQ(banner.height, 256);
    EXPECT_EQ(banner.at(0, 0).a, 255);
}

TEST(ImageSheets, ClassSwatchesShowTheClassColours) {
    const RgbaImage icons = paintIconSheet();
    struct Case { int icon; Color colour; };
    const Case cases[] = {{icon::kBlack, rgb(0, 0, 0)},    {icon::kBlue, rgb(0, 0, 255)},
                          {icon::kRed, rgb(255, 0, 0)},    {icon::kGreen, rgb(0, 255, 0)},
                          {icon::kYellow, rgb(255, 255, 0)}, {icon::kCyan, rgb(0, 255, 255)},
                          {icon::kMagenta, rgb(255, 0, 255)}};
    for (const Case& c : cases) {
        // Adding 32 reaches the centre of the 64-pixel cell. The match is exact, so shading or
        // blending at that point would fail.
        EXPECT_EQ(icons.at(c.icon % 10 * 64 + 32, c.icon / 10 * 64 + 32), c.colour) << c.icon;
    }
}

TEST(WindowIcon, OpaqueBodyClearCornersAtAnySize) {
    for (int size : {16, 32, 64}) {
        const RgbaImage img = paintWindowIcon(size);
        ASSERT_EQ(img.width, size);
        EXPECT_EQ(img.at(size / 2, size / 2).a, 255) << size;
        EXPECT_EQ(img.at(0, 0).a, 0) << size;
        // Both the blue body and the white flow lines show.
        int white = 0, blue = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const Color c = img.at(x, y);
                // Blended edge pixels are skipped, so the two counts cover opaque paint alone. The
                // colour conditions cannot both hold, since one needs red above 230 and the other
                // below 80.
                if (c.a < 255) continue;
                if (c.r > 230 && c.g > 230 && c.b > 230) ++white;
                if (c.b > 120 && c.r < 80) ++blue;
            }
        }
        // The limits scale with the area: at size 16 the 256 pixels need at least 13 white and 65
        // blue ones.
        EXPECT_GT(white, size * size / 20) << size;
        EXPECT_GT(blue, size * size / 4) << size;
    }
}

TEST(ImageResources, SheetsAndTilesBecomeKitImages) {
    ScriptedKit kit(640, 320);
    ImageResources r;
    createImageResources(kit, r);
    int w = 0, h = 0;
    kit.imageSize(r.buttonSheet, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 128);
    kit.imageSize(r.icons[icon::kAge], w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    kit.imageSize(r.arrows[kArrowRight], w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 192);
    kit.imageSize(r.banner, w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(r.windowIcon.width, 64);
    std::set<ImageHandle> handles(r.icons.begin(), r.icons.end());
    // The icon sheet has 10 by 10 cells, so a hundred distinct handles, none of them 0, means the
    // unpainted cells get images of their own too.
    EXPECT_EQ(handles.size(), 100u);
    EXPECT_EQ(handles.count(0), 0u);
    deleteImageResources(kit, r);
    EXPECT_EQ(r.icons[0], 0);
    kit.imageSize(r.buttonSheet, w, h);
    // The width still held 1024 from the banner query, so a 0 here was written by the kit's answer
    // for the released sheet.
    EXPECT_EQ(w, 0);
}

TEST(Logo, NameAndVersionPlacement) {
    ScriptedKit kit(640, 320);
    AppFonts fonts;
    createFonts(kit, fonts, 16, false);
    drawLogo(kit, fonts, 320, 160, rgb(0, 0, 0), "Rheovantic+", "2025R1.0");
    // Creating the fonts must not add to the recorded calls, because the name and version are
    // picked by position 0 and 1.
    ASSERT_EQ(kit.calls().size(), 2u);
    const DrawCall& name = kit.calls()[0];
    const DrawCall& version = kit.calls()[1];
    const int logo = 40;  // L = 2.5 F
    const int nameWidth = kit.textWidth("Rheovantic+", fonts[FontId::Logo]);
    // With a logo size of 40 the name is centred 10 pixels left of x = 320. Its top is at 160 - 30
    // = 130 and the version's at 160 + 10 = 170, exactly one logo size lower.
    EXPECT_EQ(name.x0, 320 - logo / 4 - nameWidth / 2);
    EXPECT_EQ(name.y0, 160 - 3 * logo / 4);
    EXPECT_EQ(name.font, fonts[FontId::Logo]);
    EXPECT_EQ(version.x1, name.x1);  // right-aligned with the name
    EXPECT_EQ(version.y0, 160 + logo / 4);
    EXPECT_EQ(version.font, fonts[FontId::Version]);
}

TEST(Splash, WhiteLogoPresentedThen800Ms) {
    ScriptedKit kit(640, 320);
    kit.setBackgroundColor(rgb(0, 176, 240));  // as the program sets it before the first cycle
    AppFonts fonts;
    showSplash(kit, fonts, "Rheovantic+", "2025R1.0");
    ASSERT_EQ(kit.presentedFrames().size(), 1u);
    const auto& frame = kit.presentedFrames()[0];
    // Stops the test before frame[0] is read from an empty frame.
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0].kind, DrawKind::Clear);
    EXPECT_EQ(frame[0].color, rgb(0, 176, 240));  // drawn on the window's background
    int texts = 0;
    for (const DrawCall& c : frame) {
        if (c.kind != DrawKind::Text) continue;
        ++texts;
        EXPECT_EQ(c.color, rgb(255, 255, 255));
    }
    EXPECT_EQ(texts, 2);
    // The font set was passed in empty, so showSplash itself creates it, at F = 22, and leaves it
    // in the caller's struct.
    EXPECT_EQ(fonts.f, 22);
    // The time is read from the scripted kit, which is why the wait can be compared exactly.
    EXPECT_EQ(kit.nowMs(), 800);
}

}  // namespace
}  // namespace rv
