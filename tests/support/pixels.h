// Reading pixels of a drawn picture in tests: the colour at a point and a tolerant comparison,
// so that pictures are judged by sampled pixels rather than by their exact bytes.
#pragma once

#include <cstdlib>

#include "base/image_file.h"

namespace rv::testing {

struct Rgb {
    int r, g, b;
};

inline Rgb pixelAt(const RgbImage& img, int x, int y) {
    const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// True when every channel of a and b differs by at most tol.
inline bool nearRgb(Rgb a, Rgb b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

}  // namespace rv::testing
