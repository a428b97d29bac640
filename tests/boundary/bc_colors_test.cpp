// Colour list, bitmap sampling, noise filter, class maps and presence flags.
#include "boundary/bc_colors.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "bmp_fixture.h"

namespace rv {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x0000FF;

std::uint32_t code(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// A 12 x 8 grid with 10 display pixels per cell (dx = dy = 1).
CaseParameters channelCase(int domx = 120) { return test::makeCase(12, 8, 1, 11.0, 7.0, 0.0, domx); }

// Every pixel of a 12 x 8 image has its own colour, made of its column and row.
std::uint32_t positionColor(int x, int y) { return static_cast<std::uint32_t>(0x100000 + 16 * x + y); }

RgbImage imageOf(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(c >> 16);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c);
        }
    return image;
}

TEST(BitmapFileName, NamesPerKindAndSlot) {
    EXPECT_EQ(bitmapFileName(kPlaneXY, 0), "bcXY0.bmp");
    EXPECT_EQ(bitmapFileName(kPlaneYZ, 3), "bcYZ3.bmp");
    EXPECT_EQ(bitmapFileName(kPlaneZX, 9, true), "./input/bcZX9.bmp");
}

TEST(ColorList, InitBuildsPresetsAndKeepsRanksAndSettings) {
    BoundaryImages images;
    images.colors.entries[12].orderRank = 3;
    images.colors.entries[12].stretchPlane = kStretchXY;
    images.colors.entries[20].colorCode = 0xFF123456u;
    images.colors.entries[20].pixelCount = 7;
    initColorList(images, channelCase());

    const BcColorList& list = images.colors;
    EXPECT_EQ(list.len, 9);
    const std::uint32_t presets[9] = {0xFFFFFFFFu, 0xFF000000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u,
                                      0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu, 1u};
    for (int e = 0; e < 9; ++e) EXPECT_EQ(list.entries[e].colorCode, presets[e]) << e;
    EXPECT_EQ(list.entries[20].colorCode, 0u);
    EXPECT_EQ(list.entries[20].pixelCount, 0);
    EXPECT_EQ(list.entries[12].orderRank, 3);
    EXPECT_EQ(list.entries[12].stretchPlane, kStretchXY);
    EXPECT_EQ(list.entries[13].orderRank, 13);
    // Unused slots of a new list are white at even and black at odd indices.
    EXPECT_EQ(list.entries[10].r, 255);
    EXPECT_EQ(list.entries[11].r, 0);
    EXPECT_EQ(images.classMaps.slots[kPlaneXY].size(), 10u * 12 * 8);
}

// The image covers the grid with its bottom row at y = 0 and its left column at x = 0.
TEST(SamplePlane, PixelPerCellImageMapsOneToOneBottomRowIsYZero) {
    for (const int domx : {120, 1024}) {  // 10 and 85 pixels per cell
        SCOPED_TRACE(domx);
        const CaseParameters cs = channelCase(domx);
        const std::vector<std::uint32_t> s = samplePlane(cs, imageOf(12, 8, positionColor), kPlaneXY);
        ASSERT_EQ(s.size(), 96u);
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(s[j * 12 + i], code(positionColor(i, 7 - j))) << i << "," << j;
    }
}

// With fewer display pixels than cells the view has no size; sampling then uses one pixel per
// cell, so the grid follows the image instead of taking a single colour.
TEST(SamplePlane, FewerDisplayPixelsThanCellsSamplesOnePixelPerCell) {
    const RgbImage image = imageOf(12, 8, positionColor);
    const std::vector<std::uint32_t> tiny = samplePlane(channelCase(5), image, kPlaneXY);
    const std::vector<std::uint32_t> onePixel = samplePlane(channelCase(12), image, kPlaneXY);
    EXPECT_EQ(tiny, onePixel);
    EXPECT_GE(std::set<std::uint32_t>(tiny.begin(), tiny.end()).size(), 60u);
    EXPECT_EQ(tiny[0], code(positionColor(1, 6)));  // the raster's edge overlap, as at one pixel
}

TEST(SamplePlane, SmallImageIsStretchedNotTiled) {
    // 3 x 2 image on the 12 x 8 grid: columns 0, 1, 2 each cover a third of the width.
    const std::vector<std::uint32_t> s =
        samplePlane(channelCase(), imageOf(3, 2, positionColor), kPlaneXY);
    for (int j = 0; j < 8; ++j) {
        int previous = 0;
        for (int i = 0; i < 12; ++i) {
            const int column = static_cast<int>((s[j * 12 + i] & 0xFF0) >> 4);
            EXPECT_GE(column, previous) << "columns repeat: tiled";
            previous = column;
        }
        EXPECT_EQ((s[j * 12 + 0] & 0xFF0) >> 4, 0u);
        EXPECT_EQ((s[j * 12 + 11] & 0xFF0) >> 4, 2u);
        EXPECT_EQ((s[j * 12 + 5] & 0xFF0) >> 4, 1u);
        // Bottom grid rows show the image's bottom row (y = 1), top rows its top row.
        EXPECT_EQ(s[j * 12] & 0xF, j < 4 ? 1u : 0u) << j;
    }
}

TEST(SamplePlane, YzAndZxPlanesUseTheirAxes) {
    const CaseParameters cs = test::makeCase(5, 4, 6, 4.0, 3.0, 5.0, 50);
    // YZ: columns are z (left edge z = 0), rows y (top edge y = ly).
    const std::vector<std::uint32_t> yz = samplePlane(cs, imageOf(6, 4, positionColor), kPlaneYZ);
    ASSERT_EQ(yz.size(), 24u);
    EXPECT_EQ(yz[0 * 6 + 0], code(positionColor(0, 3)));
    EXPECT_EQ(yz[3 * 6 + 5], code(positionColor(5, 0)));
    // ZX: columns are x, rows z (top edge z = lz).
    const std::vector<std::uint32_t> zx = samplePlane(cs, imageOf(5, 6, positionColor), kPlaneZX);
    ASSERT_EQ(zx.size(), 30u);
    EXPECT_EQ(zx[0 * 5 + 4], code(positionColor(4, 5)));
    EXPECT_EQ(zx[5 * 5 + 0], code(positionColor(0, 0)));
}

// Channel: white, a blue inlet column at x = 0, a black block, a non-preset (0, 0, 1) bottom wall
// of 10 points and one rare pixel of (10, 20, 30) in it.
std::uint32_t channelPixel(int x, int y) {
    if (x == 0) return kBlue;
    if (x >= 5 && x <= 6 && y >= 3 && y <= 5) return kBlack;
    if (y == 7 && x >= 1) return x == 7 ? 0x0A141E : 0x000001;
    return kWhite;
}

// A domain of no or negative length, or one far longer than wide, gives a view scale without a
// usable raster; sampling still reads only pixels of the bitmap.
TEST(SamplePlane, DegenerateDomainScaleReadsOnlyPixelsOfTheBitmap) {
    RgbImage image;
    image.width = 3;
    image.height = 3;
    image.pixels.assign(3 * 3 * 3, 0);
    for (int p = 0; p < 9; ++p) image.pixels[3 * p + 2] = static_cast<std::uint8_t>(10 + p);
    struct Domain {
        double lx, ly;
    };
    const Domain domains[] = {{0.0, 1.0}, {-3.0, 2.0}, {3.0, -2.0}, {3.0, -0.2}, {3.0, -0.25}, {1.0, 1.0e12}, {1.0e-12, 1.0}};
    for (const Domain& dom : domains) {
        SCOPED_TRACE(::testing::Message() << dom.lx << " x " << dom.ly);
        CaseParameters cs = test::makeCase(4, 3, 1, 3.0, 2.0, 0.0, 64);
        cs.lx = dom.lx;
        cs.ly = dom.ly;
        cs.dx = dom.lx / 3;
        cs.dy = dom.ly / 2;
        for (int i = 0; i < 4; ++i) cs.xCoord[i] = i * cs.dx;
        for (int j = 0; j < 3; ++j) cs.yCoord[j] = j * cs.dy;
        const std::vector<std::uint32_t> samples = samplePlane(cs, image, kPlaneXY);
        ASSERT_EQ(samples.size(), 12u);
        for (const std::uint32_t s : samples) {
            EXPECT_GE(s & 0xFF, 10u);
            EXPECT_LE(s & 0xFF, 18u);
            EXPECT_EQ(s & 0xFFFFFF00u, 0xFF000000u);
        }
    }
}

TEST(CountColors, CountsPresetsAndDropsRareColours) {
    const CaseParameters cs = channelCase();
    BoundaryImages images;
    initColorList(images, cs);
    const std::vector<std::uint32_t> s = samplePlane(cs, imageOf(12, 8, channelPixel), kPlaneXY);
    countColors(images.colors, s, cs, kPlaneXY);
    const BcColorList& list = images.colors;
    EXPECT_EQ(list.len, 10);
    EXPECT_EQ(list.entries[0].pixelCount, 96 - 8 - 6 - 11);
    EXPECT_EQ(list.entries[1].pixelCount, 6);
    EXPECT_EQ(list.entries[2].pixelCount, 8);
    // (0, 0, 1) is a colour of its own, not Black; the rare colour was removed behind it.
    EXPECT_EQ(list.entries[9].colorCode, 0xFF000001u);
    EXPECT_EQ(list.entries[9].pixelCount, 10);
    EXPECT_EQ(list.entries[10].colorCode, 0u);
    EXPECT_EQ(list.entries[10].pixelCount, 0);

    std::array<int, kNumBcClasses> present{};
    updatePresence(list, present);
    EXPECT_EQ(present, (std::array<int, kNumBcClasses>{1, 1, 1, 0, 0, 0, 0, 0, 0, 1}));

    // Its grid point belongs to no colour.
    sampleClassMap(list, images.classMaps, s, kPlaneXY, 0);
    const int* map = images.classMaps.slot(kPlaneXY, 0);
    EXPECT_EQ(map[7], 0);  // the rare pixel at (7, bottom row)
    EXPECT_EQ(map[1], static_cast<int>(0xFF000001u));
    EXPECT_EQ(map[12 * 4 + 5], static_cast<int>(0xFF000000u));
}

TEST(CountColors, OnlyPresetsLeaveNoNonPresetPresence) {
    const CaseParameters cs = channelCase();
    BoundaryImages images;
    initColorList(images, cs);
    countColors(images.colors,
                samplePlane(cs, imageOf(12, 8, [](int x, int) { return x < 6 ? kWhite : kBlack; }), kPlaneXY),
                cs, kPlaneXY);
    std::array<int, kNumBcClasses> present{};
    updatePresence(images.colors, present);
    EXPECT_EQ(images.colors.len, 9);
    EXPECT_EQ(present[9], 0);
    EXPECT_EQ(present[1], 1);
}

TEST(CountColors, CountsAccumulateOverBitmaps) {
    const CaseParameters cs = channelCase();
    BoundaryImages images;
    initColorList(images, cs);
    // First bitmap: 12 points of colour A; second: 5 points of A and 5 of B.
    auto first = [](int, int y) { return y == 7 ? 0x112233u : kWhite; };
    auto second = [](int x, int y) { return y == 7 ? (x < 5 ? 0x112233u : x < 10 ? 0x445566u : kWhite) : kWhite; };
    countColors(images.colors, samplePlane(cs, imageOf(12, 8, first), kPlaneXY), cs, kPlaneXY);
    countColors(images.colors, samplePlane(cs, imageOf(12, 8, second), kPlaneXY), cs, kPlaneXY);
    EXPECT_EQ(images.colors.len, 10);
    EXPECT_EQ(images.colors.entries[9].colorCode, 0xFF112233u);
    EXPECT_EQ(images.colors.entries[9].pixelCount, 17);
}

TEST(CountColors, RemovalShiftsLaterColoursDownWithTheirSelectors) {
    const CaseParameters cs = channelCase();
    BoundaryImages images;
    initColorList(images, cs);
    // Colours met in order: A (3 points, rare), B (12 points), C (12 points).
    auto pixel = [](int x, int y) -> std::uint32_t {
        if (y == 7) return x < 3 ? 0xA00000u : 0xB00000u;      // bottom row: 3 A, 9 B
        if (y == 6) return x < 3 ? 0xB00000u : 0xC00000u;      // 3 B, 9 C
        if (y == 5 && x < 3) return 0xC00000u;                 // 3 C
        return kWhite;
    };
    images.colors.entries[10].stretchSelector = kStretchZX;  // travels with colour B
    images.colors.entries[10].stretchTouched = true;
    images.colors.entries[10].orderRank = 42;                // stays with the index
    countColors(images.colors, samplePlane(cs, imageOf(12, 8, pixel), kPlaneXY), cs, kPlaneXY);
    const BcColorList& list = images.colors;
    ASSERT_EQ(list.len, 11);
    EXPECT_EQ(list.entries[9].colorCode, 0xFFB00000u);
    EXPECT_EQ(list.entries[9].pixelCount, 12);
    EXPECT_EQ(list.entries[10].colorCode, 0xFFC00000u);
    EXPECT_EQ(list.entries[10].pixelCount, 12);
    EXPECT_EQ(list.entries[11].pixelCount, 0);
    EXPECT_EQ(list.entries[11].colorCode, 0u);
    EXPECT_EQ(list.entries[9].stretchSelector, kStretchZX);
    EXPECT_TRUE(list.entries[9].stretchTouched);
    EXPECT_EQ(list.entries[10].orderRank, 42);
}

TEST(CountColors, ThresholdScalesWithPlaneSize) {
    // 200 x 100 points: T = max(10, 2 * 10) = 20.
    const CaseParameters cs = test::makeCase(200, 100, 1, 199.0, 99.0, 0.0, 2000);
    auto pixel = [](int x, int y) -> std::uint32_t {
        if (y == 99 && x < 19) return 0x010203u;   // 19 points: dropped
        if (y == 98 && x < 20) return 0x040506u;   // 20 points: kept
        return kWhite;
    };
    BoundaryImages images;
    initColorList(images, cs);
    countColors(images.colors, samplePlane(cs, imageOf(200, 100, pixel), kPlaneXY), cs, kPlaneXY);
    ASSERT_EQ(images.colors.len, 10);
    EXPECT_EQ(images.colors.entries[9].colorCode, 0xFF040506u);
}

// A huge threshold factor from the parameters drops every non-preset colour; the product of
// plane size and factor must not wrap around to a small threshold.
TEST(CountColors, HugeThresholdFactorDropsEveryNonPresetColour) {
    CaseParameters cs = test::makeCase(200, 100, 1, 199.0, 99.0, 0.0, 2000);
    auto pixel = [](int, int y) -> std::uint32_t { return y < 50 ? 0x808080u : kWhite; };
    const std::vector<std::uint32_t> samples = samplePlane(cs, imageOf(200, 100, pixel), kPlaneXY);
    for (const int factor : {std::numeric_limits<int>::max(), 1 << 30}) {
        cs.inumColorsThresMax = factor;
        BoundaryImages images;
        initColorList(images, cs);
        countColors(images.colors, samples, cs, kPlaneXY);
        EXPECT_EQ(images.colors.len, kNumPresetColors) << factor;
    }
}

TEST(CountColors, FullListIgnoresFurtherColours) {
    // 30 x 20 grid, 60 colours of 10 points each: the first 42 fill entries 9 … 50.
    const CaseParameters cs = test::makeCase(30, 20, 1, 29.0, 19.0, 0.0, 300);
    const std::vector<std::uint32_t> s = samplePlane(
        cs, imageOf(30, 20, [](int x, int y) { return 0x200000u + static_cast<std::uint32_t>((x + 30 * (19 - y)) / 10); }),
        kPlaneXY);
    BoundaryImages images;
    initColorList(images, cs);
    countColors(images.colors, s, cs, kPlaneXY);
    const BcColorList& list = images.colors;
    ASSERT_EQ(list.len, 51);
    for (int e = 9; e < 51; ++e) {
        EXPECT_EQ(list.entries[e].colorCode, code(0x200000u + static_cast<std::uint32_t>(e - 9))) << e;
        EXPECT_EQ(list.entries[e].pixelCount, 10) << e;
    }
    for (int e = 0; e < 51; ++e) EXPECT_NE(list.entries[e].colorCode, code(0x200000u + 42));

    // Points of the ignored colours resolve to White (entry 0), as the list is full.
    sampleClassMap(list, images.classMaps, s, kPlaneXY, 0);
    resolveClassMaps(images);
    const int* map = images.classMaps.slot(kPlaneXY, 0);
    EXPECT_EQ(map[0], 9);
    EXPECT_EQ(map[599], 0);
    EXPECT_EQ(images.presence.at(50, 0, kPlaneXY), 1);
}

TEST(ResolveClassMaps, CodesBecomeIndicesAndPresenceIsRecorded) {
    const CaseParameters cs = channelCase();
    BoundaryImages images;
    initColorList(images, cs);
    const std::vector<std::uint32_t> s = samplePlane(cs, imageOf(12, 8, channelPixel), kPlaneXY);
    countColors(images.colors, s, cs, kPlaneXY);
    sampleClassMap(images.colors, images.classMaps, s, kPlaneXY, 2);
    resolveClassMaps(images);
    const int* map = images.classMaps.slot(kPlaneXY, 2);
    EXPECT_EQ(map[0], 2);            // blue column
    EXPECT_EQ(map[1], 9);            // (0, 0, 1)
    EXPECT_EQ(map[7], 10);           // rare colour: no entry, resolves to index len
    EXPECT_EQ(map[4 * 12 + 5], 1);   // black block
    EXPECT_EQ(map[7 * 12 + 3], 0);   // white
    for (int e : {0, 1, 2, 9, 10}) EXPECT_EQ(images.presence.at(e, 2, kPlaneXY), 1) << e;
    EXPECT_EQ(images.presence.at(3, 2, kPlaneXY), 0);
    // Slots without a bitmap resolve to index len as well.
    EXPECT_EQ(images.presence.at(10, 0, kPlaneXY), 1);
    EXPECT_EQ(images.presence.at(9, 0, kPlaneXY), 0);
    EXPECT_EQ(images.classMaps.slot(kPlaneXY, 0)[5], 10);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A bitmap may have 64 pixels per grid point of its plane, never fewer than 4096 × 4096 in all
// and never more than 16384 a side.
TEST(BoundaryBitmapLimits, FollowTheGridWithinFixedBounds) {
    EXPECT_EQ(boundaryBitmapLimits(10 * 10).maxPixels, std::uint64_t(4096) * 4096);
    EXPECT_EQ(boundaryBitmapLimits(1000 * 1000).maxPixels, std::uint64_t(64) * 1000 * 1000);
    EXPECT_EQ(boundaryBitmapLimits(std::uint64_t(1) << 40).maxPixels, std::uint64_t(16384) * 16384);
    EXPECT_EQ(boundaryBitmapLimits(std::uint64_t(1) << 62).maxPixels, std::uint64_t(16384) * 16384);
    EXPECT_EQ(boundaryBitmapLimits(100).maxSide, 16384);
}

}  // namespace
}  // namespace rv
