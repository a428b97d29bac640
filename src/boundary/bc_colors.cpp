// Colour list, bitmap sampling onto the grid and class maps.
#include "boundary/bc_colors.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include "base/files.h"

namespace rv {

namespace {

struct PresetColor {
    int r, g, b;
};

// Colours of codes 0 … 7 (8, STL, has no colour and the code 1).
constexpr std::array<PresetColor, 8> kPresetColors = {{
    {255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {255, 0, 0},
    {0, 255, 0}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
}};

// Index of the first entry holding code, or -1.
int findColor(const BcColorList& list, std::uint32_t code) {
    for (int e = 0; e < kMaxBcColors; ++e) {
        if (list.entries[e].colorCode == code) return e;
    }
    return -1;
}

// The review screen's scale of the domain: pixels per cell, pixels per metre and the domain's
// size in pixels. With fewer display pixels than cells (domx < nx) the view has no size; the
// sampling then uses one pixel per cell so the grid still follows the image.
struct SamplingScale {
    double pixelsPerMetre = 0;
    int widthPx = 0, heightPx = 0, depthPx = 0;
};

// A domain of no or negative length (or an infinite scale) has no raster: such extents count as
// 0 pixels, and extents are capped where the raster arithmetic stays within int range.
int pixelExtent(double v) {
    constexpr double kLimit = 1 << 24;
    if (!(v > 0)) return 0;
    return static_cast<int>(std::min(v, kLimit));
}

SamplingScale samplingScale(const CaseParameters& cs) {
    int cellPixels = cs.nx > 0 ? cs.domx / cs.nx : 0;
    if (cellPixels <= 0) cellPixels = 1;
    SamplingScale sc;
    sc.pixelsPerMetre = cellPixels / cs.dx;
    sc.widthPx = pixelExtent(sc.pixelsPerMetre * cs.lx);
    sc.heightPx = pixelExtent(sc.pixelsPerMetre * cs.ly);
    sc.depthPx = pixelExtent(sc.pixelsPerMetre * cs.lz);
    return sc;
}

// floor(v) as an int; values beyond the raster range (and NaN, as 0) are clamped first, which
// nearestSource clamps to the raster anyway.
int floorPixel(float v) {
    constexpr float kLimit = 1 << 30;
    if (!(v == v)) return 0;
    return static_cast<int>(std::floor(std::clamp(v, -kLimit, kLimit)));
}

// Raster pixel position of a coordinate along a horizontal or vertical axis (single precision).
int horizontalPixel(double h, double h0, float s) {
    return floorPixel((static_cast<float>(h) - static_cast<float>(h0)) * s + 0.5f);
}
int verticalPixel(double v, double v0, double length, float s) {
    const float lv = static_cast<float>(length);
    return floorPixel(lv * s - (static_cast<float>(v) - static_cast<float>(v0)) * s + 0.5f);
}

// Nearest bitmap pixel of raster pixel r when n bitmap pixels are stretched over m raster pixels.
int nearestSource(int r, int m, int n) {
    r = std::clamp(r, 0, m - 1);
    const long long s = (2LL * r + 1) * n / (2LL * m);
    return static_cast<int>(std::min<long long>(s, n - 1));
}

}  // namespace

BmpLimits boundaryBitmapLimits(std::uint64_t gridPoints) {
    BmpLimits limits;
    constexpr std::uint64_t kFloor = std::uint64_t(4096) * 4096;
    const std::uint64_t perGrid = gridPoints > (std::uint64_t(1) << 56) ? ~std::uint64_t(0) : 64 * gridPoints;
    limits.maxPixels = std::min(limits.maxPixels, std::max(kFloor, perGrid));
    return limits;
}

BoundaryBitmap loadBoundaryBitmap(const std::string& path, const BmpLimits& limits) {
    BoundaryBitmap result;
    auto unreadable = [&](const std::string& why) {
        result.state = BoundaryBitmap::State::Unreadable;
        result.message = "cannot read the boundary bitmap " + path + ": " + why;
        return result;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A name that leads nowhere is a slot without a bitmap.
        if (errno == ENOENT || errno == ENOTDIR) return result;
        return unreadable(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return unreadable("it is a folder, not a file");
    if (!S_ISREG(info.st_mode)) return unreadable("it is not a regular file");
    const std::uint64_t largest = limits.maxPixels * 4 + (1 << 20);
    if (static_cast<std::uint64_t>(info.st_size) > largest)
        return unreadable(std::to_string(info.st_size) +
                          " bytes is larger than any bitmap of the accepted size");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return unreadable(std::strerror(errno));
    // Header and rows are checked against the file's real size, so a huge declared size costs
    // nothing; the file itself may be read whole (a boundary bitmap is small).
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    const int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (readError != 0) return unreadable(std::strerror(readError));
    BmpDecodeResult decoded =
        decodeBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), limits);
    if (!decoded.ok()) return unreadable(decoded.error);
    result.state = BoundaryBitmap::State::Loaded;
    result.image = std::move(decoded.image);
    return result;
}

BcColorList::BcColorList() {
    for (int e = 0; e < kMaxBcColors; ++e) {
        BcColorEntry& entry = entries[e];
        const int level = (e % 2 == 0) ? 255 : 0;
        entry.r = entry.g = entry.b = level;
        entry.orderRank = e;
    }
}

void PlaneClassMap::allocate(int gnx, int gny, int gnz) {
    nx = gnx;
    ny = gny;
    nz = gnz;
    for (int kind = 0; kind < kNumPlaneKinds; ++kind) {
        slots[kind].assign(kSlotsPerKind * planeSize(kind), 0);
    }
}

void initColorList(BoundaryImages& images, const CaseParameters& cs) {
    BcColorList& list = images.colors;
    for (int e = 0; e < kMaxBcColors; ++e) {
        BcColorEntry& entry = list.entries[e];
        if (e < static_cast<int>(kPresetColors.size())) {
            entry.r = kPresetColors[e].r;
            entry.g = kPresetColors[e].g;
            entry.b = kPresetColors[e].b;
            entry.colorCode = opaqueColorCode(entry.r, entry.g, entry.b);
        } else if (e == kBcStl) {
            entry.colorCode = 1;
        } else {
            entry.colorCode = 0;
        }
        entry.pixelCount = 0;
        // The review screen's selectors start untouched at the defaults.
        entry.stretchSelector = kStretchOff;
        entry.subtractSelector = kSubtractOff;
        entry.stretchTouched = false;
        entry.subtractTouched = false;
    }
    list.len = kNumPresetColors;
    list.loaded = LoadedBmpSettings();
    images.classMaps.allocate(cs.nx, cs.ny, cs.nz);
    images.presence = ColorPresenceTable();
}

std::string bitmapFileName(int kind, int slot, bool withFolder) {
    static const char* const kFormats[kNumPlaneKinds] = {"bcXY%1d.bmp", "bcYZ%1d.bmp",
                                                         "bcZX%1d.bmp"};
    char name[32];
    std::snprintf(name, sizeof name, kFormats[std::clamp(kind, 0, 2)], slot);
    return withFolder ? std::string("./input/") + name : std::string(name);
}

std::vector<std::uint32_t> samplePlane(const CaseParameters& cs, const RgbImage& image, int kind) {
    const SamplingScale sc = samplingScale(cs);
    const float s = static_cast<float>(sc.pixelsPerMetre);
    // Raster extent and the grid axes along its horizontal and vertical directions.
    int rasterW = 0, rasterH = 0;
    const std::vector<double>* hAxis = nullptr;
    const std::vector<double>* vAxis = nullptr;
    double vLength = 0;
    switch (kind) {
        case kPlaneYZ:
            rasterW = sc.depthPx + 3;
            rasterH = sc.heightPx + 3;
            hAxis = &cs.zCoord;
            vAxis = &cs.yCoord;
            vLength = cs.ly;
            break;
        case kPlaneZX:
            rasterW = sc.widthPx + 3;
            rasterH = sc.depthPx + 3;
            hAxis = &cs.xCoord;
            vAxis = &cs.zCoord;
            vLength = cs.lz;
            break;
        default:
            rasterW = sc.widthPx + 3;
            rasterH = sc.heightPx + 3;
            hAxis = &cs.xCoord;
            vAxis = &cs.yCoord;
            vLength = cs.ly;
            break;
    }
    const int width = static_cast<int>(hAxis->size());
    const int height = static_cast<int>(vAxis->size());
    std::vector<std::uint32_t> samples(static_cast<std::size_t>(width) * height, 0);
    if (image.empty() || width == 0 || height == 0) return samples;

    std::vector<int> column(width);
    for (int h = 0; h < width; ++h) {
        const int px = horizontalPixel((*hAxis)[h], (*hAxis)[0], s);
        column[h] = nearestSource(px + 1, rasterW, image.width);
    }
    for (int v = 0; v < height; ++v) {
        const int py = verticalPixel((*vAxis)[v], (*vAxis)[0], vLength, s);
        const int row = nearestSource(py + 1, rasterH, image.height);
        for (int h = 0; h < width; ++h) {
            samples[static_cast<std::size_t>(v) * width + h] = 0xFF000000u | image.rgb(column[h], row);
        }
    }
    return samples;
}

void countColors(BcColorList& list, const std::vector<std::uint32_t>& samples,
                 const CaseParameters& cs, int kind) {
    for (const std::uint32_t code : samples) {
        const int e = findColor(list, code);
        if (e >= 0) {
            ++list.entries[e].pixelCount;
        } else if (list.len < kMaxBcColors) {
            BcColorEntry& entry = list.entries[list.len];
            entry.r = static_cast<int>((code >> 16) & 0xFF);
            entry.g = static_cast<int>((code >> 8) & 0xFF);
            entry.b = static_cast<int>(code & 0xFF);
            entry.colorCode = code;
            entry.pixelCount = 1;
            ++list.len;
        }
    }

    // Noise filter: drop non-preset colours seen on fewer than T grid points so far.
    PlaneClassMap dims;
    dims.nx = cs.nx;
    dims.ny = cs.ny;
    dims.nz = cs.nz;
    // In 64 bits: a large threshold factor must not wrap around to a small threshold.
    const long long points = static_cast<long long>(dims.width(kind)) * dims.height(kind);
    const long long threshold = std::max(10LL, (points / 10000) * cs.inumColorsThresMax);
    for (int e = list.len - 1; e >= kNumPresetColors; --e) {
        if (list.entries[e].pixelCount >= threshold) continue;
        if (e == kMaxBcColors - 1) {
            BcColorEntry& last = list.entries[e];
            last.r = last.g = last.b = 255;
            last.colorCode = 0;
            last.pixelCount = 0;
        } else {
            // Colour, code, count and the two selectors move down; rank and settings stay.
            for (int q = e; q < kMaxBcColors - 1; ++q) {
                BcColorEntry& to = list.entries[q];
                const BcColorEntry& from = list.entries[q + 1];
                to.r = from.r;
                to.g = from.g;
                to.b = from.b;
                to.colorCode = from.colorCode;
                to.pixelCount = from.pixelCount;
                to.stretchSelector = from.stretchSelector;
                to.subtractSelector = from.subtractSelector;
                to.stretchTouched = from.stretchTouched;
                to.subtractTouched = from.subtractTouched;
            }
            list.entries[list.len - 1].pixelCount = 0;
        }
        --list.len;
    }
}

void sampleClassMap(const BcColorList& list, PlaneClassMap& maps,
                    const std::vector<std::uint32_t>& samples, int kind, int slot) {
    int* out = maps.slot(kind, slot);
    const std::size_t n = std::min(samples.size(), maps.planeSize(kind));
    std::uint32_t lastCode = 0;
    int lastResult = 0;
    bool haveLast = false;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t code = samples[p];
        if (!haveLast || code != lastCode) {
            lastCode = code;
            lastResult = findColor(list, code) >= 0 ? static_cast<int>(code) : 0;
            haveLast = true;
        }
        out[p] = lastResult;
    }
}

void resolveClassMaps(BoundaryImages& images) {
    PlaneClassMap& maps = images.classMaps;
    for (int kind = 0; kind < kNumPlaneKinds; ++kind) {
        const std::size_t size = maps.planeSize(kind);
        for (int s = 0; s < kSlotsPerKind; ++s) {
            int* element = maps.slot(kind, s);
            int lastCode = 0;
            int lastIndex = -1;
            for (std::size_t p = 0; p < size; ++p) {
                if (lastIndex < 0 || element[p] != lastCode) {
                    lastCode = element[p];
                    lastIndex = std::max(0, findColor(images.colors, static_cast<std::uint32_t>(lastCode)));
                }
                element[p] = lastIndex;
                images.presence.at(lastIndex, s, kind) = 1;
            }
        }
    }
}

void updatePresence(const BcColorList& list, std::array<int, kNumBcClasses>& colorPresent) {
    for (int c = 0; c <= kBcStl; ++c) colorPresent[c] = list.entries[c].pixelCount != 0 ? 1 : 0;
    colorPresent[kBcNonPreset] =
        (list.entries[kBcNonPreset].pixelCount != 0 || list.len > kNumPresetColors) ? 1 : 0;
}

}  // namespace rv
