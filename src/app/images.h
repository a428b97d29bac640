// The program's built-in images, painted in code at start-up: the interface button tiles (sheet
// 777), the side-panel icon sheet (555), the Prev/Next arrows (550), the side panel's banner
// (999), the dialog icons (888) and the window icon; and the logo and start splash. The tile
// layouts below are what the screens index. Depends on kit/kit.h, app/fonts.h and the
// painting of ui/ (pixel canvas, stroke font, dialog icons).
#pragma once

#include <array>
#include <string_view>

#include "app/fonts.h"
#include "kit/kit.h"

namespace rv {

inline constexpr int kTileSize = 64;

// Sheet 777: 640 x 128, 10 x 2 tiles of 64 x 64 (index = row * 10 + column).
enum ButtonTile : int {
    kTileUp = 0,
    kTileDown = 1,
    kTileCancel = 2,
    kTileProceed = 3,
    kTileAdd = 4,
    kTileRemove = 5,
    kTileSwapHorizontal = 6,
    kTileSwapVertical = 7,
    kTileBmp = 8,
    kTileProjectDir = 9,
    kTileRotateX = 10,
    kTileRotateY = 11,
    kTileRotateZ = 12,
    kTileCentering = 13,
    kTileShadow = 14,  // dark rounded square, the shadow of the tiles
    kButtonTileCount = 20,
};

// The interface buttons made at every cycle start and the tiles they show (size b, the button
// size of the interface; "Rot STL" appears once per axis).
struct InterfaceButtonFace {
    const char* label;
    int tile;
};
inline constexpr InterfaceButtonFace kInterfaceButtonFaces[14] = {
    {"Up", kTileUp},           {"Down", kTileDown},          {"Cancel", kTileCancel},
    {"Proceed", kTileProceed}, {"Add", kTileAdd},            {"Remove", kTileRemove},
    {"Swap", kTileSwapHorizontal}, {"Swap", kTileSwapVertical}, {"BMP", kTileBmp},
    {"Proj dir", kTileProjectDir}, {"Rot STL", kTileRotateX}, {"Rot STL", kTileRotateY},
    {"Rot STL", kTileRotateZ}, {"Centering", kTileCentering},
};
// The settings bar's half-size text buttons.
inline constexpr const char* kSettingsBarLabels[7] = {"-", "+", "AT", "EN", "JP", "DX11", "DX9"};

// Sheet 555: 640 x 640, 10 x 10 icons of 64 x 64 (index = row * 10 + column).
namespace icon {
inline constexpr int kParticleDots = 0, kVelocityArrows = 1, kStreamlines = 2, kTracerParticles = 3,
                     kXyAxes = 4, kYzAxes = 5, kXzAxes = 6, kThreeAxes = 7, kColorObject = 8,
                     kColorBoundary = 9;
inline constexpr int kStl = 10, kNonPreset = 11, kBlack = 12, kBlue = 13, kRed = 14, kGreen = 15,
                     kYellow = 16, kCyan = 17, kMagenta = 18, kResetCamera = 19;
inline constexpr int kOutlineBox = 20, kPause = 21, kUncorrelatedVectors = 22, kScaleWithSolid = 23,
                     kImmersedBoundary = 24, kCameraTarget = 25, kSnapshotCamera = 27,
                     kLighting = 28, kPolygonFrames = 29;
inline constexpr int kPanel = 30, kShadow = 31, kMinScale = 32, kMaxScale = 33, kAutoScale = 34;
inline constexpr int kDensity = 40, kU = 41, kV = 42, kW = 43, kSpeed = 44, kTemperature = 45,
                     kMassFraction = 46, kPressure = 47, kForce = 48, kHeatLoss = 49;
inline constexpr int kAge = 50;
inline constexpr int kCount = 100;
}  // namespace icon

// Sheet 550: 192 x 192, three cells of 64 x 192.
enum ArrowCell : int { kArrowLeft = 0, kArrowRight = 1, kArrowShadow = 2 };
inline constexpr int kArrowWidth = 64, kArrowHeight = 192;

inline constexpr int kBannerWidth = 1024, kBannerHeight = 256;

// The sheets as pixels (transparent where nothing is painted).
RgbaImage paintButtonTiles();
RgbaImage paintIconSheet();
RgbaImage paintArrowSheet();
RgbaImage paintBanner();
RgbaImage paintWindowIcon(int size = 64);

// The sheets as kit images, with one sub-image per tile.
struct ImageResources {
    ImageHandle buttonSheet = 0;
    std::array<ImageHandle, kButtonTileCount> buttonTiles{};
    ImageHandle iconSheet = 0;
    std::array<ImageHandle, icon::kCount> icons{};
    ImageHandle arrowSheet = 0;
    std::array<ImageHandle, 3> arrows{};
    ImageHandle banner = 0;
    ImageHandle dialogIconSheet = 0;
    std::array<ImageHandle, 10> dialogIcons{};
    RgbaImage windowIcon;
};

void createImageResources(Kit& kit, ImageResources& images);
void deleteImageResources(Kit& kit, ImageResources& images);

// The product name in the logo font and the version in the version font, placed around (x, y)
// for the logo size L = 2.5 F: the name at (x − L/4 − Wn/2, y − 3L/4), the version right-aligned
// with the name's right end at y + L/4.
void drawLogo(Kit& kit, const AppFonts& fonts, int x, int y, Color c, std::string_view name,
              std::string_view version);

// The start splash of the first cycle: fonts for F = 22, the logo in white centred at
// (320, 160) on the window's background colour (the sky blue (0, 176, 240) the program sets at
// start), presented, then 800 ms of waiting.
void showSplash(Kit& kit, AppFonts& fonts, std::string_view name, std::string_view version);

}  // namespace rv
