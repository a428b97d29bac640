// Cell classes from bitmap silhouettes (stretch modes, order, subtraction) and bmp.txt.
#include "boundary/domain_3d.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "bmp_fixture.h"

namespace rv {
namespace {

// Counts the calls of advance per bar so that a test can check how often the builder reports. The
// braces start all four counters at zero, and the bar number indexes the array unchecked.
struct CountingProgress : BuildProgress {
    std::array<int, 4> advances{};
    void advance(int bar) override { ++advances[bar]; }
};

using test::emptyImages;
using test::paint;

// Both ends belong to the range: in(i, 1, 2) holds for 1 and 2. The silhouettes and expected
// values below rely on this.
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Cells are stored with i running fastest, then j, then k. On a 6 x 5 x 4 grid, cell (1, 2, 3) is
// at 1 + 6 * (2 + 5 * 3) = 103. Indices are not range-checked.
int at(const CaseParameters& cs, const std::vector<int>& cells, int i, int j, int k) {
    return cells[i + cs.nx * (j + cs.ny * k)];
}

// With neither a ZX nor a YZ bitmap for the colour, nothing limits it in z, so the same 2 x 3
// block of cells is expected in all four planes.
TEST(BuildCellClasses, ColourOnlyInXyFillsEveryZAboveItsPixels) {
    const CaseParameters cs = test::makeCase(6, 5, 4, 5.0, 4.0, 3.0, 60);
    BoundaryImages images = emptyImages(cs);
    paint(images, kPlaneXY, 0, [](int i, int j) { return in(i, 1, 2) && in(j, 1, 3) ? 1 : 0; });
    std::vector<int> cells;
    buildCellClasses(cs, images, cells);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(at(cs, cells, i, j, k), in(i, 1, 2) && in(j, 1, 3) ? 1 : 0) << i << j << k;
}

// XY allows i 1 to 3 and j 0 to 2, ZX allows i 2 to 4 and k 1 to 2, so only i 2 to 3 may survive
// in x.
TEST(BuildCellClasses, OffModeIntersectsXyAndZxSilhouettes) {
    const CaseParameters cs = test::makeCase(6, 5, 4, 5.0, 4.0, 3.0, 60);
    BoundaryImages images = emptyImages(cs);
    paint(images, kPlaneXY, 0, [](int i, int j) { return in(i, 1, 3) && in(j, 0, 2) ? 1 : 0; });
    // The colour's first ZX bitmap is slot 1; slot 4 also holds it but is not used.
    paint(images, kPlaneZX, 1, [](int i, int k) { return in(i, 2, 4) && in(k, 1, 2) ? 1 : 0; });
    // This slot is painted completely on purpose: if it were used instead of slot 1, or merged
    // with it, i = 1 and the planes k = 0 and 3 would fill up and the comparison would fail.
    paint(images, kPlaneZX, 4, [](int, int) { return 1; });
    std::vector<int> cells;
    buildCellClasses(cs, images, cells);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(at(cs, cells, i, j, k), in(i, 2, 3) && in(j, 0, 2) && in(k, 1, 2) ? 1 : 0)
                    << i << j << k;
}

// An XY disc lofted along z within ZX and YZ triangles (wide at k = 0, narrow at the top)
// becomes a cone: each slice is the disc scaled to the triangles' width there.
TEST(BuildCellClasses, XyModeLoftsDiscIntoCone) {
    const CaseParameters cs = test::makeCase(21, 21, 11, 20.0, 20.0, 10.0, 210);
    // Integer division makes the width fall in steps: 8 at k = 0 and 1, 7 at k = 2, 4 at k = 5 and
    // 0 at k = 10, where a single cell remains at the tip.
    auto halfWidth = [](int k) { return 8 - (k * 8) / 10; };
    for (const int mode : {kStretchXY, kStretchOff}) {
        SCOPED_TRACE(mode);
        BoundaryImages images = emptyImages(cs);
        images.colors.entries[1].stretchPlane = mode;
        // A disc of radius 8 around (10, 10), as wide as the triangles are at k = 0, so the lowest
        // slice needs no scaling.
        paint(images, kPlaneXY, 0, [](int i, int j) {
            return (i - 10) * (i - 10) + (j - 10) * (j - 10) <= 64 ? 1 : 0;
        });
        paint(images, kPlaneZX, 0, [&](int i, int k) { return std::abs(i - 10) <= halfWidth(k) ? 1 : 0; });
        // The YZ painter receives k before j, while the ZX painter receives i before k. Swapping
        // the two arguments would turn the triangle on its side.
        paint(images, kPlaneYZ, 0, [&](int k, int j) { return std::abs(j - 10) <= halfWidth(k) ? 1 : 0; });
        std::vector<int> cells;
        buildCellClasses(cs, images, cells);
        for (int k = 0; k < 11; ++k) {
            const int w = halfWidth(k);
            // Row j = 10 runs through the disc's centre, where the scaled disc and the square
            // slice are equally wide. The same expectation therefore serves both modes; they
            // differ only away from the axes.
            for (int i = 0; i < 21; ++i)
                EXPECT_EQ(at(cs, cells, i, 10, k), std::abs(i - 10) <= w ? 1 : 0) << i << " " << k;
        }
        // Slice k = 5 (half-width 4): the lofted disc leaves out the corner (14, 14) that the
        // plain intersection (a square slice) keeps.
        EXPECT_EQ(at(cs, cells, 14, 14, 5), mode == kStretchXY ? 0 : 1);
        // The offset (2, 3) gives 4 + 9 = 13, within the scaled radius 4 squared = 16, so both
        // modes keep this cell. The corner (14, 14) gives 16 + 16 = 32, which is outside that disc
        // but still inside the original one, where the limit is 64.
        EXPECT_EQ(at(cs, cells, 12, 13, 5), 1);
    }
}

// YZ (or ZX) mode without the third bitmap: the lofted silhouette is only rescaled to the XY
// column's (or row's) extent and extruded along the missing axis.
TEST(BuildCellClasses, YzAndZxModesWithoutThirdBitmapStretchAlongOneAxis) {
    const CaseParameters cs = test::makeCase(8, 8, 8, 7.0, 7.0, 7.0, 80);
    // Pairs a stretch mode with the one side silhouette painted for it. The remaining side plane
    // stays empty, which is the situation under test.
    struct Case {
        int mode;
        int loftKind;
    };
    for (const Case c : {Case{kStretchYZ, kPlaneYZ}, Case{kStretchZX, kPlaneZX}}) {
        SCOPED_TRACE(c.mode);
        BoundaryImages images = emptyImages(cs);
        images.colors.entries[1].stretchPlane = c.mode;
        // XY: a triangle, j <= i for YZ mode (column i has height i + 1), i <= j for ZX mode.
        paint(images, kPlaneXY, 0, [&](int i, int j) { return (c.mode == kStretchYZ ? j <= i : i <= j) ? 1 : 0; });
        // The lofted silhouette: the other index 0 … 3, z 2 … 5.
        if (c.loftKind == kPlaneYZ) {
            // The silhouette spans only j 0 to 3 although XY columns are up to 8 cells high, so a
            // plain intersection would leave j 4 to 7 empty and be told apart from stretching.
            paint(images, kPlaneYZ, 0, [](int k, int j) { return in(k, 2, 5) && in(j, 0, 3) ? 1 : 0; });
        } else {
            paint(images, kPlaneZX, 0, [](int i, int k) { return in(k, 2, 5) && in(i, 0, 3) ? 1 : 0; });
        }
        std::vector<int> cells;
        buildCellClasses(cs, images, cells);
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    // The silhouette's 0 to 3 is stretched to the XY extent. In YZ mode, column i
                    // = 7 is filled for j 0 to 7 and column i = 0 only at j = 0. In ZX mode the
                    // same happens to i along each row. Only the z range 2 to 5 is taken over
                    // unchanged.
                    const bool xy = c.mode == kStretchYZ ? j <= i : i <= j;
                    EXPECT_EQ(at(cs, cells, i, j, k), xy && in(k, 2, 5) ? 1 : 0) << i << j << k;
                }
    }
}

TEST(BuildCellClasses, TwoDimensionsIgnoreTheStretchMode) {
    const CaseParameters cs = test::makeCase(8, 6, 1, 7.0, 5.0, 0.0, 80);
    // The loop includes 7, which lies beyond the other modes tried, to show that with nz = 1 the
    // value has no influence at all and the XY pixels are copied as they are.
    for (const int mode : {0, 1, 2, 3, 7}) {
        BoundaryImages images = emptyImages(cs);
        images.colors.entries[2].stretchPlane = mode;
        paint(images, kPlaneXY, 0, [](int i, int j) { return i == 0 || j == 5 ? 2 : 0; });
        std::vector<int> cells;
        buildCellClasses(cs, images, cells);
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 8; ++i) EXPECT_EQ(at(cs, cells, i, j, 0), i == 0 || j == 5 ? 2 : 0) << mode;
    }
}

// Black block, then Blue (subtracting) across it, then Red over part of Blue.
TEST(BuildCellClasses, SubtractionClearsWhatTheColourTookAndSparesLaterColours) {
    // The default ranks build Black, Blue and Red in that order. Cell (4, 2) is covered by all
    // three: Black fills it, Blue takes and clears it, and Red then fills it again.
    const CaseParameters cs = test::makeCase(8, 6, 1, 7.0, 5.0, 0.0, 80);
    BoundaryImages images = emptyImages(cs);
    images.colors.entries[2].subtractFlag = kSubtractOn;
    // A pixel holds one colour, so the first matching test wins and Red is asked before Blue, and
    // Blue before Black. Black therefore misses the pixels under the other two in this bitmap.
    paint(images, kPlaneXY, 0, [](int i, int j) {
        if (in(i, 4, 5) && j == 2) return 3;
        if (in(i, 3, 6) && in(j, 2, 3)) return 2;
        if (in(i, 1, 4) && in(j, 1, 4)) return 1;
        return 0;
    });
    // Black is painted under Blue and Red in a bitmap of its own.
    paint(images, kPlaneXY, 1, [](int i, int j) { return in(i, 1, 4) && in(j, 1, 4) ? 1 : 0; });
    // Without this line Black would be built from slot 0, where (3, 2) is already Blue. The cell
    // would then end as 0 without Blue having removed anything, and the drilling check would prove
    // nothing.
    images.presence.at(1, 0, kPlaneXY) = 0;  // Black's first bitmap is slot 1
    std::vector<int> cells;
    buildCellClasses(cs, images, cells);
    EXPECT_EQ(at(cs, cells, 1, 1, 0), 1);
    EXPECT_EQ(at(cs, cells, 3, 2, 0), 0);  // Blue drilled through Black
    EXPECT_EQ(at(cs, cells, 6, 3, 0), 0);  // Blue alone leaves nothing
    EXPECT_EQ(at(cs, cells, 4, 2, 0), 3);  // Red took these cells from Blue later
    EXPECT_EQ(at(cs, cells, 5, 2, 0), 3);
    // Row 4 lies above Blue's rows 2 to 3, so Black keeps this cell.
    EXPECT_EQ(at(cs, cells, 2, 4, 0), 1);
}

TEST(BuildCellClasses, LaterRankOwnsTheOverlap) {
    const CaseParameters cs = test::makeCase(6, 4, 1, 5.0, 3.0, 0.0, 60);
    for (const bool swapped : {false, true}) {
        BoundaryImages images = emptyImages(cs);
        // Black covers i 0 to 2 and Blue i 2 to 5, so they share only column 2. Two slots are
        // needed because one bitmap cannot hold both colours in the same pixel.
        paint(images, kPlaneXY, 0, [](int i, int) { return i < 3 ? 1 : 0; });
        paint(images, kPlaneXY, 1, [](int i, int) { return i > 1 ? 2 : 0; });
        // Exchanging the ranks builds Blue first and Black second, so column 2 changes from 2 to
        // 1. The cells outside the overlap must not change.
        if (swapped) std::swap(images.colors.entries[1].orderRank, images.colors.entries[2].orderRank);
        // Created anew in each pass, so the count checked below covers one build only.
        CountingProgress progress;
        std::vector<int> cells;
        buildCellClasses(cs, images, cells, progress);
        EXPECT_EQ(at(cs, cells, 2, 1, 0), swapped ? 1 : 2);
        EXPECT_EQ(at(cs, cells, 0, 1, 0), 1);
        EXPECT_EQ(at(cs, cells, 5, 1, 0), 2);
        EXPECT_EQ(progress.advances[kBarPolygon], 2);  // one per colour built
    }
}

TEST(BuildCellClasses, EntryRankedBeyondTheListStaysOut) {
    const CaseParameters cs = test::makeCase(6, 4, 1, 5.0, 3.0, 0.0, 60);
    BoundaryImages images = emptyImages(cs);
    images.colors.len = 10;
    images.colors.entries[9].colorCode = 0xFF000001u;
    // Entry 9 was dragged below the last used row: rank 9 now names the unused entry 20.
    images.colors.entries[9].orderRank = 20;
    // The second half of the exchange: each rank still belongs to exactly one entry, as after a
    // real reordering.
    images.colors.entries[20].orderRank = 9;
    paint(images, kPlaneXY, 0, [](int i, int) { return i < 3 ? 9 : 1; });
    std::vector<int> cells;
    buildCellClasses(cs, images, cells);
    // With len = 10 the build goes through ranks 0 to 9 and never reaches rank 20. Pixels of entry
    // 9 thus end as fluid, while Black from the same bitmap is built normally.
    EXPECT_EQ(at(cs, cells, 0, 0, 0), 0);
    EXPECT_EQ(at(cs, cells, 4, 0, 0), 1);
}

// --- bmp.txt ---

BcColorList sampleList() {
    // These images serve only to obtain a default colour list; the list is copied out and no
    // bitmap is involved.
    BoundaryImages images;
    initColorList(images, test::makeCase(4, 4, 1, 3.0, 3.0, 0.0));
    BcColorList list = images.colors;
    list.len = 10;
    BcColorEntry& e = list.entries[9];
    e.r = 0;
    e.g = 0;
    e.b = 1;
    // The code holds 0xFF in the top byte and the blue component 1 in the lowest. In the text file
    // it appears in decimal, as 4278190081.
    e.colorCode = 0xFF000001u;
    e.stretchPlane = kStretchXY;
    e.subtractFlag = kSubtractOn;
    // Moves two ranks away from their index, so that a writer or reader ignoring the order section
    // would be noticed.
    std::swap(list.entries[2].orderRank, list.entries[9].orderRank);
    return list;
}

// Splits strictly at CR LF. A remainder without it is marked, so "a\r\nb" gives "a" and "b<no CR
// LF>" and fails a comparison with the expected line. A final CR LF adds no empty line, and a lone
// LF stays inside its line.
std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(BmpTxt, WritesTheFixedColumnsWithCrLf) {
    const std::string text = formatBmpTxt(sampleList());
    const std::vector<std::string> lines = splitCrLf(text);
    // One heading and 51 colour rows, one heading and 51 order rows, and the closing line make
    // 105. Entry e is therefore on line e + 1 and its rank on line e + 53. The test must stop here
    // on a mismatch, since the lines are indexed up to 104 below.
    ASSERT_EQ(lines.size(), 105u);
    EXPECT_EQ(lines[0], "iNumBcColor  ColorsCodes[]  StretchPlane[]  SubtractFlag[]  R[]   G[]   B[]");
    EXPECT_EQ(lines[1], "  0           4294967295     3               1              255   255   255");
    EXPECT_EQ(lines[2], "  1           4278190080     3               1                0     0     0");
    EXPECT_EQ(lines[9], "  8                    1     3               1              255   255   255");
    EXPECT_EQ(lines[10], "  9           4278190081     0               0                0     0     1");
    // Rows past len are written too, with code 0 and the default settings 3 and 1, so the table
    // has a fixed length.
    EXPECT_EQ(lines[11], " 10                    0     3               1              255   255   255");
    EXPECT_EQ(lines[12], " 11                    0     3               1                0     0     0");
    EXPECT_EQ(lines[51], " 50                    0     3               1              255   255   255");
    EXPECT_EQ(lines[52], "iNumBcColor  numColorsOrder");
    EXPECT_EQ(lines[53], "  0          0");
    EXPECT_EQ(lines[55], "  2          9");
    // Entries 2 and 9 show each other's rank because sampleList exchanged them; the others shown
    // keep their own index.
    EXPECT_EQ(lines[62], "  9          2");
    EXPECT_EQ(lines[103], " 50         50");
    EXPECT_EQ(lines[104], "/*------------------*/");
    // The marker has 22 characters and CR LF adds two, so the file must end right after it.
    EXPECT_EQ(text.size(), text.find("/*------------------*/") + 24);
}

class BmpTxtFile : public test::WorkFolderTest {};

TEST_F(BmpTxtFile, RoundTripRestoresRanksAndSettingsByColour) {
    const BcColorList written = sampleList();
    ASSERT_TRUE(writeBmpTxt(written));
    EXPECT_EQ(test::readBytes(kBmpTxtPath), formatBmpTxt(written));

    // A later run meets the colour (0, 0, 1) at another index.
    BoundaryImages images;
    initColorList(images, test::makeCase(4, 4, 1, 3.0, 3.0, 0.0));
    BcColorList& list = images.colors;
    // Reading sets the ranks at once, by entry index, but only stores the settings. These reach an
    // entry when applyLoadedSettings finds its colour code among the stored rows.
    ASSERT_TRUE(readBmpTxt(list));
    EXPECT_EQ(list.entries[2].orderRank, 9);
    EXPECT_EQ(list.entries[9].orderRank, 2);
    list.len = 12;
    list.entries[11].colorCode = 0xFF000001u;
    // Entry 9 now has another colour than row 9 of the file. If settings were matched by index, it
    // would wrongly receive XY and subtraction instead of the defaults.
    list.entries[9].colorCode = 0xFF777777u;
    applyLoadedSettings(list, 11);
    applyLoadedSettings(list, 9);
    EXPECT_EQ(list.entries[11].stretchPlane, kStretchXY);
    EXPECT_EQ(list.entries[11].subtractFlag, kSubtractOn);
    EXPECT_EQ(list.entries[9].stretchPlane, kStretchOff);  // colour not in the file
    EXPECT_EQ(list.entries[9].subtractFlag, kSubtractOff);
}

std::string bmpTxtWithRows(const std::string& header, const std::vector<std::string>& rows,
                           bool withOrder) {
    std::string t = header + "\r\n";
    for (const std::string& r : rows) t += r + "\r\n";
    if (withOrder) {
        t += "iNumBcColor  numColorsOrder\r\n";
        // Reversed ranks make a loaded order easy to recognise: entry 7 gets 50 - 7 = 43 instead
        // of its default 7.
        for (int e = 0; e < 51; ++e) t += std::to_string(e) + "  " + std::to_string(50 - e) + "\r\n";
    }
    return t;
}

TEST_F(BmpTxtFile, ReaderQuirks) {
    const std::string header = "iNumBcColor  ColorsCodes[]  StretchPlane[]  SubtractFlag[]  R[] G[] B[]";
    // Filler rows have code 0 and default settings. The coloured rows replace 3 to 5, whereas Blue
    // and Red are entries 2 and 3 of the list, so they can only be found by colour code.
    std::vector<std::string> rows(51, "0 0 3 1 255 255 255");
    // The stretch value 9 is brought down to 3 and the subtract value -4 up to 0, the nearest ends
    // of their ranges. For -4 this differs from the default, which is 1.
    rows[3] = "3 4278190335 9 -4 0 0 255";     // Blue, out-of-range settings
    rows[4] = "4 4278190335 0 0 0 0 255";      // the same code again: not used
    rows[5] = "5 4294901760 2.7 0 255 0 0";    // Red: integer part of 2.7
    struct Case {
        const char* name;
        std::string text;
        int blueStretch, blueSubtract, redStretch, rank7;
    };
    // Columns are found by their heading: with the stretch column renamed, Red falls back to 3
    // while Blue's subtract value is still read. Without an order section rank 7 stays as it was,
    // and six rows suffice because Blue and Red are among them.
    const Case cases[] = {
        {"complete", bmpTxtWithRows(header, rows, true), 3, 0, 2, 43},
        {"stretch column renamed",
         bmpTxtWithRows("iNumBcColor  ColorsCodes[]  Stretch[]  SubtractFlag[]", rows, true), 3, 0, 3, 43},
        {"no order section", bmpTxtWithRows(header, rows, false), 3, 0, 2, 7},
        {"only six rows", bmpTxtWithRows(header, {rows.begin(), rows.begin() + 6}, false), 3, 0, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. Opening it also discards the previous case's text, and binary mode keeps CR
        // LF unchanged.
        std::ofstream(kBmpTxtPath, std::ios::binary) << c.text;
        BoundaryImages images;
        initColorList(images, test::makeCase(4, 4, 1, 3.0, 3.0, 0.0));
        BcColorList& list = images.colors;
        ASSERT_TRUE(readBmpTxt(list));
        for (const int e : {2, 3}) applyLoadedSettings(list, e);
        EXPECT_EQ(list.entries[2].stretchPlane, c.blueStretch);
        EXPECT_EQ(list.entries[2].subtractFlag, c.blueSubtract);
        EXPECT_EQ(list.entries[3].stretchPlane, c.redStretch);
        EXPECT_EQ(list.entries[7].orderRank, c.rank7);
    }
}

TEST_F(BmpTxtFile, TouchedSelectorsKeepTheUsersChoice) {
    ASSERT_TRUE(writeBmpTxt(sampleList()));
    BoundaryImages images;
    initColorList(images, test::makeCase(4, 4, 1, 3.0, 3.0, 0.0));
    BcColorList& list = images.colors;
    ASSERT_TRUE(readBmpTxt(list));
    list.len = 10;
    list.entries[9].colorCode = 0xFF000001u;
    list.entries[9].stretchSelector = kStretchZX;
    // The file asks for XY, but a touched selector takes precedence, so ZX is expected. The
    // subtract selector is left untouched and therefore still follows the file.
    list.entries[9].stretchTouched = true;
    applyLoadedSettings(list, 9);
    EXPECT_EQ(list.entries[9].stretchPlane, kStretchZX);
    EXPECT_EQ(list.entries[9].subtractFlag, kSubtractOn);
}

TEST_F(BmpTxtFile, MissingFileChangesNothing) {
    BoundaryImages images;
    initColorList(images, test::makeCase(4, 4, 1, 3.0, 3.0, 0.0));
    // A rank different from the default 4, so that a failed read which reset the list would show
    // up.
    images.colors.entries[4].orderRank = 17;
    EXPECT_FALSE(readBmpTxt(images.colors));
    EXPECT_EQ(images.colors.entries[4].orderRank, 17);
    EXPECT_EQ(images.colors.loaded.stretchPlane[0], kStretchOff);
}

// --- the windowless review of a project's bitmaps ---

class ReviewAllBitmaps : public test::WorkFolderTest {};

TEST_F(ReviewAllBitmaps, ReadsExistingBitmapsAndAppliesBmpTxt) {
    const CaseParameters cs = test::makeCase(12, 8, 4, 11.0, 7.0, 3.0, 120);
    // XY slot 2: a Black block and a (0, 0, 1) wall; ZX slot 0: Black in the lower half only.
    test::writeBmp("input/bcXY2.bmp", 12, 8, [](int x, int y) -> std::uint32_t {
        // Image rows count from the top while j counts from the bottom: y = 7 is j = 0, and y 2 to
        // 5 is j 5 to 2.
        if (x >= 5 && x <= 7 && y >= 2 && y <= 5) return 0x000000;
        if (y == 7) return 0x000001;
        return 0xFFFFFF;
    });
    test::writeBmp("input/bcZX0.bmp", 12, 4, [](int, int y) -> std::uint32_t {
        // Of the four image rows, y = 3 is k = 0 and y = 2 is k = 1, so Black is limited to the
        // two lowest planes.
        return y >= 2 ? 0x000000 : 0xFFFFFF;
    });
    // bmp.txt asks for the non-preset colour to subtract.
    BcColorList saved = sampleList();
    // The STL row is drawn with every other legend row, so its stored settings are applied too.
    saved.entries[kBcStl].stretchPlane = kStretchZX;
    saved.entries[kBcStl].subtractFlag = kSubtractOn;
    // The settings must be on disk before the review starts, because it reads bmp.txt itself.
    ASSERT_TRUE(writeBmpTxt(saved));

    BoundaryImages images;
    std::array<int, kNumBcClasses> present{};
    EXPECT_EQ(reviewAllBitmaps(cs, images, present), 2);
    // The colour (0, 0, 1) matches no preset and is appended as entry 9, raising the length to 10.
    // The flags below mark white, Black and this new colour; the STL row gets its settings without
    // being present.
    EXPECT_EQ(images.colors.len, 10);
    EXPECT_EQ(present, (std::array<int, kNumBcClasses>{1, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(images.colors.entries[9].subtractFlag, kSubtractOn);
    EXPECT_EQ(images.colors.entries[9].stretchPlane, kStretchXY);
    EXPECT_EQ(images.colors.entries[2].orderRank, 9);
    EXPECT_EQ(images.colors.entries[kBcStl].stretchPlane, kStretchZX);
    EXPECT_EQ(images.colors.entries[kBcStl].subtractFlag, kSubtractOn);

    std::vector<int> cells;
    buildCellClasses(cs, images, cells);
    for (int k = 0; k < 4; ++k) {
        // Black: the XY block in the planes k = 0, 1 of the ZX bitmap's lower half.
        EXPECT_EQ(at(cs, cells, 6, 4, k), k <= 1 ? 1 : 0) << k;
        EXPECT_EQ(at(cs, cells, 2, 4, k), 0);
        // The subtracted colour leaves fluid.
        EXPECT_EQ(at(cs, cells, 3, 0, k), 0);
    }
}

// A bitmap that exists but cannot be decoded stops the review with a message naming the file
// and the reason; it is never taken for a missing one (which would make the domain all fluid).
TEST_F(ReviewAllBitmaps, StopsAtABitmapThatExistsButCannotBeRead) {
    const CaseParameters cs = test::makeCase(12, 8, 1, 11.0, 7.0, 0.0, 120);
    const std::string whole = test::encodeBmp(12, 8, [](int, int) { return 0xFFFFFFu; });
    std::string random(300, '\0');
    // The bytes look random but are the same in each run. They begin with 0 and 138, so the "BM"
    // signature of a bitmap file is missing.
    for (std::size_t n = 0; n < random.size(); ++n) random[n] = static_cast<char>(n * 7919 % 251);
    struct Case {
        const char* what;
        // Creates the unreadable item at the path shared by all cases; the loop clears that path
        // first.
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"truncated", [&] { std::ofstream("input/bcXY0.bmp", std::ios::binary) << whole.substr(0, 70); },
         "truncated"},
        {"empty", [] { std::ofstream("input/bcXY0.bmp", std::ios::binary); }, "empty"},
        {"random bytes", [&] { std::ofstream("input/bcXY0.bmp", std::ios::binary) << random; },
         "not a BMP file"},
        {"a PNG named .bmp",
         [] { std::ofstream("input/bcXY0.bmp", std::ios::binary) << "\x89PNG\r\n\x1a\n0000"; },
         "looks like a PNG image"},
        {"a folder", [] { std::filesystem::create_directory("input/bcXY0.bmp"); }, "folder"},
        {"no read permission",
         [&] {
             // The content has to be written before the permissions are removed, since afterwards
             // the file could not be opened for writing.
             std::ofstream("input/bcXY0.bmp", std::ios::binary) << whole;
             std::filesystem::permissions("input/bcXY0.bmp", std::filesystem::perms::none);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        // The previous case may have left a folder or a file without permissions, which would stop
        // the next one from being written. Unlike a plain remove, remove_all also deletes a folder
        // that has contents.
        std::filesystem::remove_all("input/bcXY0.bmp");
        c.make();
        // root reads any file whatever its permissions.
        if (std::string(c.what) == "no read permission" && std::ifstream("input/bcXY0.bmp")) continue;
        BoundaryImages images;
        std::array<int, kNumBcClasses> present{};
        std::string problem;
        // The result -1 keeps a failure apart from 0, which means that no bitmap was found.
        EXPECT_EQ(reviewAllBitmaps(cs, images, present, &problem), -1) << c.what;
        EXPECT_NE(problem.find("./input/bcXY0.bmp"), std::string::npos) << c.what << ": " << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    }
    std::filesystem::remove_all("input/bcXY0.bmp");
}

TEST_F(ReviewAllBitmaps, NoBitmapGivesAnAllWhiteDomain) {
    const CaseParameters cs = test::makeCase(6, 4, 1, 5.0, 3.0, 0.0, 60);
    BoundaryImages images;
    std::array<int, kNumBcClasses> present{};
    EXPECT_EQ(reviewAllBitmaps(cs, images, present), 0);
    std::vector<int> cells;
    buildCellClasses(cs, images, cells);
    // All 6 * 4 * 1 = 24 cells exist and are fluid, even though no image supplied them.
    EXPECT_EQ(cells, std::vector<int>(24, 0));
    // Not even white is flagged here, since flags come from pixels that were read; the review with
    // two bitmaps above does set it.
    EXPECT_EQ(present, (std::array<int, kNumBcClasses>{}));
}

}  // namespace
}  // namespace rv
