// Colour maps and the range of the colour scale.
#include "view/colour_scale.h"

namespace rv {

namespace {

int channel(double v) {
    return static_cast<int>(v);
}

}  // namespace

Color colourMapEntry(int type, int l, int n) {
    switch (type) {
    case 1: {
        // Blue to white over the lower half, white to red over the upper half.
        const int half = n / 2;
        if (l < half) {
            const int v = channel(double(l) / (half - 1) * 255.0);
            return rgb(v, v, 255);
        }
        const int m = l - half;
        const int v = channel((1.0 - double(m) / (n - half - 1)) * 255.0);
        return rgb(255, v, v);
    }
    case 2: {
        // Black to red, red to yellow, yellow to white.
        const int t = n / 3;
        const double e = 1.0 / (t - 1);
        if (l < t) return rgb(channel(l * e * 255.0), 0, 0);
        if (l < 2 * t) return rgb(255, channel((l - t) * e * 255.0), 0);
        return rgb(255, 255, channel(double(l - 2 * t) / (n - 2 * t - 1) * 255.0));
    }
    case 3: {
        const int v = channel(double(l) / (n - 1) * 255.0);
        return rgb(v, v, v);
    }
    case 4: {
        const int v = 255 - channel(double(l) / (n - 1) * 255.0);
        return rgb(v, v, v);
    }
    default: {
        // Rainbow: blue, cyan, green, yellow, red.
        const int g = channel(double(l) / (n - 1) * 765.0);
        if (g <= 255) return rgb(0, g, 255);
        if (g <= 510) return rgb(g - 255, 255, 510 - g);
        return rgb(255, 765 - g, 0);
    }
    }
}

void buildColourMap(ColourScale& scale, int type, int alpha, int count) {
    scale.count = count;
    scale.opaque.resize(count);
    scale.transparent.resize(count);
    for (int l = 0; l < count; ++l) {
        scale.opaque[l] = colourMapEntry(type, l, count);
        scale.transparent[l] = withAlpha(scale.opaque[l], alpha);
    }
}

void applyRange(ColourScale& scale, const VizSettings& viz, double autoMin, double autoMax) {
    scale.lo = viz.manualMinFlag ? viz.manualMinValue : autoMin;
    scale.hi = viz.manualMaxFlag ? viz.manualMaxValue : autoMax;
}

}  // namespace rv
