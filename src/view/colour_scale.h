// The colour scale of the view: the five colour maps as tables of kColourCount entries (opaque and
// with the boundary opacity), the range every coloured mark shares (automatic or manual ends) and
// colourIndex, the one mapping from a value to a table entry. Depends on kit.h (Color) and
// VizSettings.
#pragma once

#include <vector>

#include "case/viz_settings.h"
#include "kit/kit.h"

namespace rv {

inline constexpr int kColourCount = 32;
inline constexpr int kColourMapCount = 5;

// Colour l of map `type` (0 rainbow, 1 blue-white-red, 2 black-red-yellow-white, 3 grey black to
// white, 4 grey white to black; any other value as 0) among n colours.
Color colourMapEntry(int type, int l, int n);

struct ColourScale {
    int count = kColourCount;
    std::vector<Color> opaque;       // count entries
    std::vector<Color> transparent;  // the same colours with opacity bcAlphaUser
    // The range in use this frame: manual ends where set, else the automatic ones.
    double lo = 0, hi = 1;

    // trunc((value - lo) / (hi - lo) * (count - 1)) limited to 0 … count - 1; 0 when the ends
    // are equal or the value is not a number.
    int index(double value) const {
        if (hi == lo) return 0;
        const double t = (value - lo) / (hi - lo) * (count - 1);
        if (!(t >= 0)) return 0;
        if (t >= count - 1) return count - 1;
        return static_cast<int>(t);
    }
    Color colour(double value) const { return opaque[index(value)]; }
    Color transparentColour(double value) const { return transparent[index(value)]; }
};

// Fills both tables of the scale for map `type`.
void buildColourMap(ColourScale& scale, int type, int alpha, int count = kColourCount);

// Sets the range from the automatic ends and the manual settings.
void applyRange(ColourScale& scale, const VizSettings& viz, double autoMin, double autoMax);

}  // namespace rv
