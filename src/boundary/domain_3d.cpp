// Cell classes from silhouettes, subtraction, bmp.txt and the windowless bitmap review.
#include "boundary/domain_3d.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/files.h"
#include "base/image_file.h"

namespace rv {

namespace {

// Extent of a colour along one axis of a map: smallest and largest coordinate and the size
// largest − smallest + one spacing (0 when the colour does not occur).
struct AxisRange {
    // These stay 0 until the first add, so read them only when found is true or size is above 0.
    double min = 0, max = 0, size = 0;
    bool found = false;

    // The first coordinate seeds both ends. Without found, a colour lying at 0.3 to 0.5 would get
    // a range stretched down to the initial 0.
    void add(double c) {
        if (!found) {
            min = max = c;
            found = true;
        } else {
            min = std::min(min, c);
            max = std::max(max, c);
        }
    }
    // Coordinates are one per cell, so the added step counts the last cell's width. Cells at 0.2,
    // 0.3 and 0.4 with step 0.1 give 0.3, and a single cell gives 0.1 rather than 0.
    void finish(double step) { size = found ? max - min + step : 0.0; }
    double centre() const { return (min + max) / 2; }
};

// One plane kind's part of a colour's silhouette.
struct KindSilhouette {
    const int* map = nullptr;  // the slot used, row-major (row v, column h)
    int width = 0;
    bool present = false;
    AxisRange horizontal, vertical;

    // There is no bounds check and map is null while present is false, so test present and the
    // index range before calling.
    int at(int h, int v) const { return map[static_cast<std::size_t>(v) * width + h]; }
};

// The three views of one colour. A view that is not present places no restriction on the colour.
struct ColorSilhouette {
    KindSilhouette xy, yz, zx;
};

// Axis coordinates and spacings of one plane kind.
struct KindAxes {
    const std::vector<double>* h;
    const std::vector<double>* v;
    double hStep, vStep;
};

// Says which coordinates run across (h) and down the rows (v) of a map: z and y for YZ, x and z
// for ZX, x and y otherwise. The pointers refer into cs, which must outlive the result.
KindAxes kindAxes(const CaseParameters& cs, int kind) {
    switch (kind) {
        case kPlaneYZ: return {&cs.zCoord, &cs.yCoord, cs.dz, cs.dy};
        case kPlaneZX: return {&cs.xCoord, &cs.zCoord, cs.dx, cs.dz};
        default: return {&cs.xCoord, &cs.yCoord, cs.dx, cs.dy};
    }
}

// Picks the map that shows colour a for this plane kind and measures the colour's full extent in
// it. constructColor later scales each slice against that extent.
KindSilhouette buildKind(const CaseParameters& cs, const BoundaryImages& images, int a, int kind) {
    KindSilhouette ks;
    const PlaneClassMap& maps = images.classMaps;
    ks.width = maps.width(kind);
    int slot = -1;
    // The lowest slot with a nonzero presence entry wins, and one map per plane kind is used.
    for (int s = 0; s < kSlotsPerKind; ++s) {
        if (images.presence.at(a, s, kind) != 0) {
            slot = s;
            break;
        }
    }
    // Returning with present still false makes this view pass every cell in constructColor.
    if (slot < 0) return ks;
    ks.present = true;
    // Borrowed from images.classMaps, so those maps must stay in place while the silhouette is in
    // use.
    ks.map = maps.slot(kind, slot);
    const KindAxes axes = kindAxes(cs, kind);
    const int height = maps.height(kind);
    for (int v = 0; v < height; ++v) {
        for (int h = 0; h < ks.width; ++h) {
            // Every matching cell counts, so separate patches of one colour share a single range
            // that also spans the gaps between them.
            if (ks.at(h, v) == a) {
                ks.horizontal.add((*axes.h)[h]);
                ks.vertical.add((*axes.v)[v]);
            }
        }
    }
    ks.horizontal.finish(axes.hStep);
    ks.vertical.finish(axes.vStep);
    return ks;
}

// Local range of colour a along a line of a map: the cells map(h, v) for h (alongH) or for v.
AxisRange lineRange(const KindSilhouette& ks, int a, int fixed, int count, bool alongH,
                    const std::vector<double>& coord, double step) {
    AxisRange r;
    // An absent view yields size 0, the same as a line without the colour. constructColor
    // therefore checks present before it judges the size.
    if (!ks.present) return r;
    for (int n = 0; n < count; ++n) {
        // The meaning of fixed depends on the direction: it is the row when walking along h and
        // the column when walking along v.
        const int value = alongH ? ks.at(n, fixed) : ks.at(fixed, n);
        if (value == a) r.add(coord[n]);
    }
    r.finish(step);
    return r;
}

// Index from a re-centred, rescaled coordinate: truncated toward zero after adding 0.5.
// Values beyond int range are reported as out of range.
std::optional<int> loftIndex(double value) {
    // 2.6 becomes 3.1 and gives index 3. Truncation goes toward zero, so values above −1.5 and
    // below 0.5 all give index 0.
    const double t = value + 0.5;
    // Converting a double outside int range is undefined in C++, so this test must come before the
    // cast. Written as a negation, it also rejects NaN.
    if (!(t > -2147483648.0 && t < 2147483647.0)) return std::nullopt;
    return static_cast<int>(t);
}

// Applies the colour's rule to every cell (k outer, j, i inner).
void constructColor(const CaseParameters& cs, const ColorSilhouette& sil, int a, int mode,
                    std::vector<int>& cells, BuildProgress& progress) {
    const int nx = cs.nx, ny = cs.ny, nz = cs.nz;
    const std::vector<double>& x = cs.xCoord;
    const std::vector<double>& y = cs.yCoord;
    const std::vector<double>& z = cs.zCoord;
    const KindSilhouette& XY = sil.xy;
    const KindSilhouette& YZ = sil.yz;
    const KindSilhouette& ZX = sil.zx;
    // A missing view passes, so a colour drawn only in XY is extruded through the whole z
    // direction.
    auto xyTest = [&](int i, int j) { return !XY.present || XY.at(i, j) == a; };
    auto yzTest = [&](int k, int j) { return !YZ.present || YZ.at(k, j) == a; };
    auto zxTest = [&](int i, int k) { return !ZX.present || ZX.at(i, k) == a; };
    // x runs fastest, then y, then z. The casts make the index arithmetic 64-bit on large grids.
    auto cell = [&](int i, int j, int k) -> int& {
        return cells[static_cast<std::size_t>(i) + static_cast<std::size_t>(nx) * (j + static_cast<std::size_t>(ny) * k)];
    };

    // Local ranges per slice of the lofting axis.
    std::vector<AxisRange> rangeA, rangeB;
    // The mode names the plane whose silhouette keeps its shape. Its size and position in each
    // slice along the third axis come from the two other views, measured once here instead of once
    // per cell.
    if (mode == kStretchXY) {
        rangeA.resize(nz);  // x-range of ZX row k
        rangeB.resize(nz);  // y-range of YZ column k
        for (int k = 0; k < nz; ++k) {
            rangeA[k] = lineRange(ZX, a, k, nx, true, x, cs.dx);
            rangeB[k] = lineRange(YZ, a, k, ny, false, y, cs.dy);
        }
    } else if (mode == kStretchYZ) {
        rangeA.resize(nx);  // y-range of XY column i
        rangeB.resize(nx);  // z-range of ZX column i
        for (int i = 0; i < nx; ++i) {
            rangeA[i] = lineRange(XY, a, i, ny, false, y, cs.dy);
            rangeB[i] = lineRange(ZX, a, i, nz, false, z, cs.dz);
        }
    } else if (mode == kStretchZX) {
        rangeA.resize(ny);  // x-range of XY row j
        rangeB.resize(ny);  // z-range of YZ row j
        for (int j = 0; j < ny; ++j) {
            rangeA[j] = lineRange(XY, a, j, nx, true, x, cs.dx);
            rangeB[j] = lineRange(YZ, a, j, nz, true, z, cs.dz);
        }
    }

    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                // Written only when all tests pass, so cells the colour does not claim keep what
                // earlier colours put there.
                int& h = cell(i, j, k);
                if (mode == kStretchXY) {
                    const AxisRange& wk = rangeA[k];
                    const AxisRange& hk = rangeB[k];
                    int jj = j, ii = i;
                    // Without a YZ view there is nothing to scale y by, and jj stays j.
                    if (YZ.present) {
                        // The colour is missing from this slice of YZ, so it gets no cells here.
                        // The check also prevents a division by zero below.
                        if (!(hk.size > 0)) continue;
                        // Maps the cell back into the full-size XY silhouette. With spacing 1 and
                        // y[0] = 0, take a silhouette of size 8 centred at 10 and a slice of size
                        // 4 centred at 6: y = 7 gives (7 − 6) · 2 + 10 = 12, so row 12 is tested.
                        const auto t = loftIndex(((y[j] - hk.centre()) * (XY.vertical.size / hk.size) +
                                                  XY.vertical.centre() - y[0]) / cs.dy);
                        if (!t) continue;
                        jj = *t;
                    }
                    // The same mapping for x, with the slice's width and centre taken from the ZX
                    // view.
                    if (ZX.present) {
                        if (!(wk.size > 0)) continue;
                        const auto t = loftIndex(((x[i] - wk.centre()) * (XY.horizontal.size / wk.size) +
                                                  XY.horizontal.centre() - x[0]) / cs.dx);
                        if (!t) continue;
                        ii = *t;
                    }
                    // The mapped cell can lie outside the grid, and the map lookup has no bounds
                    // check, so this must come before xyTest.
                    if (ii < 0 || jj < 0 || ii > nx - 1 || jj > ny - 1) continue;
                    // XY is tested at the mapped cell, the other two views at the cell itself.
                    // Holes inside a slice's range in ZX or YZ therefore stay open, although the
                    // range spans them.
                    if (xyTest(ii, jj) && zxTest(i, k) && yzTest(k, j)) h = a;
                } else if (mode == kStretchYZ) {
                    // YZ is the shape here and i the slice: XY gives the height of each slice and
                    // ZX its depth.
                    const AxisRange& hi = rangeA[i];
                    const AxisRange& di = rangeB[i];
                    int kk = k, jj = j;
                    if (ZX.present) {
                        if (!(di.size > 0)) continue;
                        const auto t = loftIndex(((z[k] - di.centre()) * (YZ.horizontal.size / di.size) +
                                                  YZ.horizontal.centre() - z[0]) / cs.dz);
                        if (!t) continue;
                        kk = *t;
                    }
                    if (XY.present) {
                        if (!(hi.size > 0)) continue;
                        const auto t = loftIndex(((y[j] - hi.centre()) * (YZ.vertical.size / hi.size) +
                                                  YZ.vertical.centre() - y[0]) / cs.dy);
                        if (!t) continue;
                        jj = *t;
                    }
                    if (jj < 0 || kk < 0 || jj > ny - 1 || kk > nz - 1) continue;
                    // Only the YZ lookup uses the mapped indices kk and jj.
                    if (xyTest(i, j) && zxTest(i, k) && yzTest(kk, jj)) h = a;
                } else if (mode == kStretchZX) {
                    // ZX is the shape here and j the slice: XY gives the x-range and YZ the
                    // z-range.
                    const AxisRange& wj = rangeA[j];
                    const AxisRange& dj = rangeB[j];
                    int kk = k, ii = i;
                    if (YZ.present) {
                        if (!(dj.size > 0)) continue;
                        const auto t = loftIndex(((z[k] - dj.centre()) * (ZX.vertical.size / dj.size) +
                                                  ZX.vertical.centre() - z[0]) / cs.dz);
                        if (!t) continue;
                        kk = *t;
                    }
                    if (XY.present) {
                        if (!(wj.size > 0)) continue;
                        const auto t = loftIndex(((x[i] - wj.centre()) * (ZX.horizontal.size / wj.size) +
                                                  ZX.horizontal.centre() - x[0]) / cs.dx);
                        if (!t) continue;
                        ii = *t;
                    }
                    if (ii < 0 || kk < 0 || ii > nx - 1 || kk > nz - 1) continue;
                    if (xyTest(i, j) && yzTest(k, j) && zxTest(ii, kk)) h = a;
                } else {
                    // Plain intersection: a cell belongs to the colour when each present view
                    // shows the colour at its projection.
                    if (xyTest(i, j) && yzTest(k, j) && zxTest(i, k)) h = a;
                }
            }
            // Called once per row of nx cells, not per cell, which keeps its cost low on large
            // grids.
            progress.keepResponsive();
        }
    }
}

// Reader of whitespace-separated words over a file's bytes.
class WordReader {
public:
    // Keeps a reference and no copy, so the string must outlive the reader.
    explicit WordReader(const std::string& text) : text_(text) {}

    // Up to maxLength non-space characters after skipping spaces and line ends; nullopt at the end.
    std::optional<std::string> word(std::size_t maxLength = 49) {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
        // The position stays at the end, so every later call returns nullopt too.
        if (pos_ >= text_.size()) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isSpace(text_[pos_]) && pos_ - start < maxLength) ++pos_;
        // A word longer than maxLength is cut here, and its remainder comes back as the next word.
        return text_.substr(start, pos_ - start);
    }
    // Discards everything up to and including the next line end.
    void skipLine() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        if (pos_ < text_.size()) ++pos_;
    }

private:
    // A fixed set of characters, independent of the locale that std::isspace would consult.
    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    const std::string& text_;
    std::size_t pos_ = 0;
};

// Leading integer of a word, 0 when it has none (values beyond int range are clamped).
int integerPart(const std::string& w) {
    // strtol saturates at the limits of long. The clamp then matters where long is wider than int.
    const long v = std::strtol(w.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
}

// Colour codes are unsigned 32-bit values, so they cannot go through integerPart, which would
// clamp anything above 2147483647. A word without digits gives 0.
std::uint32_t decimalCode(const std::string& w) {
    return static_cast<std::uint32_t>(std::strtoul(w.c_str(), nullptr, 10));
}

void appendLine(std::string& out, const char* text) {
    out += text;
    out += "\r\n";
}

}  // namespace

void buildCellClasses(const CaseParameters& cs, const BoundaryImages& images,
                      std::vector<int>& cells, BuildProgress& progress) {
    const BcColorList& list = images.colors;
    cells.assign(static_cast<std::size_t>(cs.nx) * cs.ny * cs.nz, 0);
    // Declared outside the loop, so a rank that no entry holds leaves a at the previous colour.
    int a = 0;
    // Later ranks overwrite earlier ones. Where entry 3 with rank 1 overlaps entry 2 with rank 2,
    // the shared cells end as 2.
    for (int rank = 1; rank <= list.len - 1; ++rank) {
        for (int e = 0; e < kMaxBcColors; ++e) {
            // If two entries share a rank, the one with the lower number is taken.
            if (list.entries[e].orderRank == rank) {
                a = e;
                break;
            }
        }
        // All kMaxBcColors rows carry ranks, including those past len that hold no colour of this
        // case.
        if (a >= list.len) continue;
        ColorSilhouette sil;
        sil.xy = buildKind(cs, images, a, kPlaneXY);
        sil.yz = buildKind(cs, images, a, kPlaneYZ);
        sil.zx = buildKind(cs, images, a, kPlaneZX);
        // With no view present every test would pass, and the colour would fill the whole domain.
        if (!sil.xy.present && !sil.yz.present && !sil.zx.present) continue;
        int mode = list.entries[a].stretchPlane;
        // An unknown setting falls back to plain intersection.
        if (mode < kStretchXY || mode > kStretchZX) mode = kStretchOff;
        constructColor(cs, sil, a, mode, cells, progress);
        progress.advance(kBarPolygon);
    }

    // Subtraction after all colours.
    for (int e = 1; e <= list.len - 1; ++e) {
        // Clearing waits until every colour is built, so a subtracting colour cuts into whatever
        // it overwrote: those cells become 0 and do not return to the earlier colour.
        if (list.entries[e].subtractFlag != kSubtractOn) continue;
        for (int& c : cells) {
            if (c == e) c = 0;
        }
    }
}

bool readBmpTxt(BcColorList& list, const std::string& path) {
    const std::optional<std::string> text = readFile(path);
    if (!text) return false;
    // The reader refers to this text, which therefore has to stay alive until the function
    // returns.
    WordReader in(*text);

    std::array<std::string, 4> header;
    for (std::string& w : header) {
        if (auto word = in.word()) w = *word;
    }
    in.skipLine();
    // A column is used only if its header word matches exactly; otherwise that setting keeps its
    // current values.
    const bool haveCodes = header[1] == "ColorsCodes[]";
    const bool haveStretch = header[2] == "StretchPlane[]";
    const bool haveSubtract = header[3] == "SubtractFlag[]";

    for (int r = 0; r < kMaxBcColors; ++r) {
        std::array<std::optional<std::string>, 4> w;
        // Words are read across line ends, so each row needs at least four of them to stay aligned
        // with the next.
        for (auto& word : w) word = in.word();
        if (!w[3]) {
            // The file ended inside this row: keep what the complete words give.
            if (w[1] && haveCodes) list.loaded.colorCode[r] = decimalCode(*w[1]);
            if (w[2] && haveStretch) list.loaded.stretchPlane[r] = integerPart(*w[2]);
            return true;
        }
        // Drops the rest of the row, such as the R, G and B columns that formatBmpTxt writes.
        in.skipLine();
        if (haveCodes) list.loaded.colorCode[r] = decimalCode(*w[1]);
        if (haveStretch) list.loaded.stretchPlane[r] = integerPart(*w[2]);
        if (haveSubtract) list.loaded.subtractFlag[r] = integerPart(*w[3]);
    }

    in.word();
    const std::optional<std::string> orderWord = in.word();
    in.skipLine();
    // Without the second table the ranks stay as they were, while the settings read above still
    // count.
    if (!orderWord || *orderWord != "numColorsOrder") return true;
    for (int e = 0; e < kMaxBcColors; ++e) {
        // The entry number in the file is ignored: the position of the row decides which entry
        // gets the rank.
        in.word();
        const std::optional<std::string> rank = in.word();
        if (!rank) break;
        in.skipLine();
        list.entries[e].orderRank = integerPart(*rank);
    }
    return true;
}

std::string formatBmpTxt(const BcColorList& list) {
    std::string out;
    char line[256];
    // readBmpTxt compares words two to four of this header, so their spelling and order must match
    // there.
    std::snprintf(line, sizeof line, "%s  %s  %s  %s  %s   %s   %s", "iNumBcColor", "ColorsCodes[]",
                  "StretchPlane[]", "SubtractFlag[]", "R[]", "G[]", "B[]");
    appendLine(out, line);
    for (int e = 0; e < kMaxBcColors; ++e) {
        const BcColorEntry& entry = list.entries[e];
        std::snprintf(line, sizeof line,
                      "%3d      %15lu     %1d               %1d              %3d   %3d   %3d", e,
                      static_cast<unsigned long>(entry.colorCode), entry.stretchPlane,
                      entry.subtractFlag, entry.r, entry.g, entry.b);
        appendLine(out, line);
    }
    std::snprintf(line, sizeof line, "%s  %s", "iNumBcColor", "numColorsOrder");
    appendLine(out, line);
    for (int e = 0; e < kMaxBcColors; ++e) {
        std::snprintf(line, sizeof line, "%3d        %3d", e, list.entries[e].orderRank);
        appendLine(out, line);
    }
    // Follows the last rank row, where readBmpTxt has already stopped reading.
    appendLine(out, "/*------------------*/");
    return out;
}

bool writeBmpTxt(const BcColorList& list, const std::string& path) {
    return writeFileAtomic(path, formatBmpTxt(list));
}

void applyLoadedSettings(BcColorList& list, int entry) {
    if (entry < 0 || entry >= kMaxBcColors) return;
    BcColorEntry& en = list.entries[entry];
    int row = -1;
    for (int r = 0; r < kMaxBcColors; ++r) {
        // Matching goes by colour and not by row number, so settings follow a colour that sits at
        // another index in this case.
        if (list.loaded.colorCode[r] == en.colorCode) {
            row = r;
            break;
        }
    }
    if (row >= 0) {
        // A selector the user has touched keeps the user's choice. A stored value outside the
        // options is clamped, for example 7 to 3.
        if (!en.stretchTouched) en.stretchSelector = std::clamp(list.loaded.stretchPlane[row], 0, 3);
        if (!en.subtractTouched) en.subtractSelector = std::clamp(list.loaded.subtractFlag[row], 0, 1);
    }
    // Done even when no row matched, so the selectors' current values take effect.
    en.stretchPlane = en.stretchSelector;
    en.subtractFlag = en.subtractSelector;
}

int reviewAllBitmaps(const CaseParameters& cs, BoundaryImages& images,
                     std::array<int, kNumBcClasses>& colorPresent, std::string* problem) {
    initColorList(images, cs);
    // The result is ignored on purpose: without the file the fresh list's own order and settings
    // apply.
    readBmpTxt(images.colors);
    const int kinds = cs.nz == 1 ? 1 : kNumPlaneKinds;
    int read = 0;
    for (int kind = 0; kind < kinds; ++kind) {
        for (int slot = 0; slot < kSlotsPerKind; ++slot) {
            const PlaneClassMap& maps = images.classMaps;
            const BoundaryBitmap bitmap = loadBoundaryBitmap(
                bitmapFileName(kind, slot, true), boundaryBitmapLimits(maps.planeSize(kind)));
            // Slots may have gaps, so a missing bitmap does not end the search.
            if (bitmap.state == BoundaryBitmap::State::Absent) continue;
            if (bitmap.state == BoundaryBitmap::State::Unreadable) {
                if (problem) *problem = bitmap.message;
                // Leaves before resolveClassMaps, so after −1 the contents of images are
                // incomplete and should not be built from.
                return -1;
            }
            const RgbImage& image = bitmap.image;
            const std::vector<std::uint32_t> samples = samplePlane(cs, image, kind);
            countColors(images.colors, samples, cs, kind);
            // The screen draws the legend rows 1 … 50 (the STL row too, without selectors), and
            // with each row the loaded settings, while it shows the bitmap; the list does not
            // change again before the next bitmap is counted.
            for (int e = 1; e < kMaxBcColors; ++e) applyLoadedSettings(images.colors, e);
            sampleClassMap(images.colors, images.classMaps, samples, kind, slot);
            updatePresence(images.colors, colorPresent);
            ++read;
        }
    }
    // Runs once, after the last bitmap has been sampled.
    resolveClassMaps(images);
    return read;
}

}  // namespace rv
