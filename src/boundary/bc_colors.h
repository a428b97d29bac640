// Boundary colour classes and bitmap sampling: the BcColor codes, the colour list of preset and
// found colours, the per-bitmap class maps and presence table, and the two passes that sample a
// painted bitmap onto the grid (counting with the noise filter, then class mapping).
// Depends on CaseParameters (grid and view scale) and the RGB image decoder of base/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "case/case_parameters.h"
#include "base/bmp_file.h"
#include "base/image_file.h"

namespace rv {

// Cell class codes. 0 … 9 index the per-class tables of CaseParameters.
enum BcColor : int {
    kBcFree = 0,              // White: fluid, initial field
    kBcBlack = 1,             // preset wall
    kBcBlue = 2,              // inflow boundaries 2 … 7
    kBcRed = 3,
    kBcGreen = 4,
    kBcYellow = 5,
    kBcCyan = 6,
    kBcMagenta = 7,           // also the averaging region of feedback values
    kBcStl = 8,               // the STL model
    kBcNonPreset = 9,         // any other colour: wall
    kBcSolidInterior = 10,    // too deep inside a wall for an image point, or inside the STL model
    kBcStlFilling = 11,       // inside of the STL model while it is being filled (transient)
    kBcInflowInterior = 12,   // deep interior of a body painted in an inflow colour
};

inline constexpr int kFirstInflowCode = 2;
inline constexpr int kLastInflowCode = 7;
inline bool isInflowCode(int code) { return code >= kFirstInflowCode && code <= kLastInflowCode; }

// Colour list capacity and the number of presets (entries 0 … 8).
inline constexpr int kMaxBcColors = 51;
inline constexpr int kNumPresetColors = 9;

// Plane kinds of the boundary bitmaps.
enum PlaneKind : int { kPlaneXY = 0, kPlaneYZ = 1, kPlaneZX = 2 };
inline constexpr int kNumPlaneKinds = 3;
inline constexpr int kSlotsPerKind = 10;

// Stretch modes (stretchPlane) and subtract settings (subtractFlag).
enum StretchMode : int { kStretchXY = 0, kStretchYZ = 1, kStretchZX = 2, kStretchOff = 3 };
inline constexpr int kSubtractOn = 0;
inline constexpr int kSubtractOff = 1;

// The opaque colour code of the drawing layer: 0xFF000000 + r*65536 + g*256 + b.
inline std::uint32_t opaqueColorCode(int r, int g, int b) {
    return 0xFF000000u + static_cast<std::uint32_t>(r) * 65536u +
           static_cast<std::uint32_t>(g) * 256u + static_cast<std::uint32_t>(b);
}

// One entry of the colour list.
struct BcColorEntry {
    int r = 255, g = 255, b = 255;
    std::uint32_t colorCode = 0;   // opaqueColorCode(r, g, b); 1 for STL; 0 when unused
    int pixelCount = 0;            // grid samples of this colour over all bitmaps so far
    int orderRank = 0;             // place in the construction order
    int stretchPlane = kStretchOff;
    int subtractFlag = kSubtractOff;
    // The review screen's two selectors of this entry and whether the user has touched them.
    int stretchSelector = kStretchOff;
    int subtractSelector = kSubtractOff;
    bool stretchTouched = false;
    bool subtractTouched = false;
};

// Settings read from input/bmp.txt, by file row, until applied to entries by colour code.
struct LoadedBmpSettings {
    std::array<std::uint32_t, kMaxBcColors> colorCode{};
    std::array<int, kMaxBcColors> stretchPlane{};
    std::array<int, kMaxBcColors> subtractFlag{};
    LoadedBmpSettings() { stretchPlane.fill(kStretchOff); subtractFlag.fill(kSubtractOff); }
};

// The colour list: entries 0 … 8 the presets in code order, 9 … len − 1 the non-preset colours
// in the order first met. A new list has ranks equal to the index, stretch "OFF", subtract
// "OFF", and unused entries coloured white at even and black at odd indices.
struct BcColorList {
    std::array<BcColorEntry, kMaxBcColors> entries;
    int len = 0;
    LoadedBmpSettings loaded;

    BcColorList();
};

// Per plane kind, 10 slots of row-major int grids: XY nx × ny (index j*nx + i), YZ nz × ny
// (index j*nz + k), ZX nx × nz (index k*nx + i). Holds colour codes after sampleClassMap and
// colour-list indices after resolveClassMaps.
struct PlaneClassMap {
    int nx = 0, ny = 0, nz = 0;
    std::array<std::vector<int>, kNumPlaneKinds> slots;  // slot s at s * width * height

    void allocate(int gnx, int gny, int gnz);
    int width(int kind) const { return kind == kPlaneYZ ? nz : nx; }
    int height(int kind) const { return kind == kPlaneZX ? nz : ny; }
    std::size_t planeSize(int kind) const {
        return static_cast<std::size_t>(width(kind)) * height(kind);
    }
    int* slot(int kind, int s) { return slots[kind].data() + s * planeSize(kind); }
    const int* slot(int kind, int s) const { return slots[kind].data() + s * planeSize(kind); }
};

// Presence flags [entry 0..50][slot 0..9][kind 0..2] at entry*30 + slot*3 + kind.
struct ColorPresenceTable {
    std::vector<int> flags = std::vector<int>(kMaxBcColors * kSlotsPerKind * kNumPlaneKinds, 0);

    int& at(int entry, int slot, int kind) { return flags[entry * 30 + slot * 3 + kind]; }
    int at(int entry, int slot, int kind) const { return flags[entry * 30 + slot * 3 + kind]; }
};

// What the review of a case's bitmaps produces and the 3D construction reads.
struct BoundaryImages {
    BcColorList colors;
    PlaneClassMap classMaps;
    ColorPresenceTable presence;
};

// Builds the presets, sets len to 9, clears entries 9 … 50 (code 0, count 0; their colours,
// ranks and settings stay), and creates the class maps and presence table all 0.
void initColorList(BoundaryImages& images, const CaseParameters& cs);

// "bcXY%1d.bmp", "bcYZ%1d.bmp" or "bcZX%1d.bmp"; with withFolder the path "./input/<name>".
std::string bitmapFileName(int kind, int slot, bool withFolder = false);

// A boundary bitmap as loaded: absent (no file of that name), loaded, or unreadable with the
// message that names the file and why (a folder, no permission, not a BMP, truncated, too
// large …), for `rvx-batch` and the review screen alike.
struct BoundaryBitmap {
    enum class State { Absent, Loaded, Unreadable };
    State state = State::Absent;
    RgbImage image;
    std::string message;
};

// Largest bitmap accepted for a plane of `gridPoints` grid points: 16384 pixels a side, and
// no more pixels than 64 per grid point (at least 4096 x 4096, so a finely painted bitmap of a
// coarse grid still loads).
BmpLimits boundaryBitmapLimits(std::uint64_t gridPoints);

// Loads a boundary bitmap: only BMP files are decoded, their headers checked in full first.
BoundaryBitmap loadBoundaryBitmap(const std::string& path, const BmpLimits& limits = {});

// The colour (0xFFrrggbb) of every grid point of a plane read from the bitmap stretched over the
// review screen's raster, row-major as the class maps (row v outer, column h inner).
std::vector<std::uint32_t> samplePlane(const CaseParameters& cs, const RgbImage& image, int kind);

// Counting pass over one sampled plane: counts, appends new colours, then drops rare ones.
void countColors(BcColorList& list, const std::vector<std::uint32_t>& samples,
                 const CaseParameters& cs, int kind);
// Class-map pass: slot elements receive the colour code of a listed colour, else 0.
void sampleClassMap(const BcColorList& list, PlaneClassMap& maps,
                    const std::vector<std::uint32_t>& samples, int kind, int slot);
// After all bitmaps: codes become list indices, and the presence table is filled.
void resolveClassMaps(BoundaryImages& images);
// Sets colorPresent from the pixel counts.
void updatePresence(const BcColorList& list, std::array<int, kNumBcClasses>& colorPresent);

}  // namespace rv
