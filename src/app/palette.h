// The interface palette: 21 fixed colours in their fixed order, named by role, and the colours
// set at every cycle start (message bar, button shade, text-input boxes). Depends on
// kit/kit.h (Color).
#pragma once

#include <array>

#include "kit/kit.h"

namespace rv {

inline constexpr int kPaletteSize = 21;

// The palette in its order (index 0 … 20).
inline constexpr std::array<Color, kPaletteSize> kPalette = {
    rgb(0, 0, 0),       rgb(255, 255, 255), rgb(250, 250, 250), rgb(235, 235, 235),
    rgb(200, 200, 200), rgb(160, 160, 160), rgb(100, 100, 100), rgb(50, 50, 50),
    rgb(255, 0, 0),     rgb(230, 0, 82),    rgb(240, 245, 253), rgb(0, 255, 0),
    rgb(34, 177, 76),   rgb(0, 0, 200),     rgb(255, 51, 51),   rgb(0, 0, 255),
    rgb(163, 73, 164),  rgb(0, 180, 255),   rgb(40, 60, 155),   rgb(255, 0, 255),
    rgb(0, 180, 255),
};

// Colours by role.
namespace palette {
// Status text, frames, two-dimensional arrows and particles.
inline constexpr Color kStatusText = kPalette[0];
inline constexpr Color kFrame = kPalette[0];
inline constexpr Color kArrow2D = kPalette[0];
inline constexpr Color kParticle2D = kPalette[0];
// Splash text, message text, label edges, half-transparent boxes.
inline constexpr Color kSplashText = kPalette[1];
inline constexpr Color kMessageText = kPalette[1];
inline constexpr Color kLabelEdge = kPalette[1];
inline constexpr Color kTranslucentBox = kPalette[1];
// Cells of class 9 (non-preset wall) and class 1 (black) in two dimensions; the image-plane outline.
inline constexpr Color kNonPresetCell2D = kPalette[4];
inline constexpr Color kBlackCell2D = kPalette[5];
inline constexpr Color kImagePlaneOutline = kPalette[5];
// Mesh lattice, class 10 markers.
inline constexpr Color kMeshLattice = kPalette[6];
inline constexpr Color kSolidMarker = kPalette[6];
// Legend frame, triangle edges.
inline constexpr Color kLegendFrame = kPalette[7];
inline constexpr Color kTriangleEdge = kPalette[7];
// x axis, streamline seed markers, inverted-range legend labels.
inline constexpr Color kAxisX = kPalette[8];
inline constexpr Color kSeedMarker = kPalette[8];
inline constexpr Color kInvertedLegendLabel = kPalette[8];
// y axis, recorded walls, current setting on the settings bar.
inline constexpr Color kAxisY = kPalette[11];
inline constexpr Color kRecordedWall = kPalette[11];
inline constexpr Color kCurrentSetting = kPalette[11];
// z axis and z handle; x handle.
inline constexpr Color kAxisZ = kPalette[13];
inline constexpr Color kHandleZ = kPalette[13];
inline constexpr Color kHandleX = kPalette[14];
// Camera-target marker.
inline constexpr Color kCameraTarget = kPalette[17];
// Highlights, hovered legend, probes, hovered walls.
inline constexpr Color kHighlight = kPalette[19];
inline constexpr Color kHoveredLegend = kPalette[19];
inline constexpr Color kProbe = kPalette[19];
inline constexpr Color kHoveredWall = kPalette[19];
}  // namespace palette

// Colours set at every cycle start.
struct CycleColors {
    Color messageBar = rgb(41, 57, 85);
    Color buttonShade = rgb(80, 80, 80);
};
CycleColors cycleColors();

// The colours of the kit's text-input boxes, taken from the palette.
TextInputColors textInputColorsFromPalette();

}  // namespace rv
