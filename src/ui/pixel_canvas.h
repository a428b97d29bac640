// Anti-aliased painting into 8-bit RGBA pixel buffers, for the artwork the program draws in code at
// start-up (button tiles, icon sheets, the window icon). Shapes are given by their signed distance,
// so every edge is smooth at any size. Depends on kit/kit.h (RgbaImage, Color) only.
#pragma once

#include <vector>

#include "kit/kit.h"

namespace rv {

struct PointF {
    float x = 0, y = 0;
};

class PixelCanvas {
public:
    explicit PixelCanvas(RgbaImage& image) : image_(image) {}

    // Coordinates are pixels of the image; pixel (i, j) is sampled at its centre (i + 0.5, j + 0.5).
    void fillCircle(float cx, float cy, float r, Color c);
    void strokeCircle(float cx, float cy, float r, float thickness, Color c);
    // An arc of the circle from angle a0 to a1 (radians, clockwise from +x, y down), round ends.
    void strokeArc(float cx, float cy, float r, float a0, float a1, float thickness, Color c);
    void fillRect(float x0, float y0, float x1, float y1, Color c);
    void fillRoundRect(float x0, float y0, float x1, float y1, float radius, Color c);
    void strokeRoundRect(float x0, float y0, float x1, float y1, float radius, float thickness,
                         Color c);
    // The same box with a vertical gradient from `top` to `bottom`.
    void fillRoundRectGradient(float x0, float y0, float x1, float y1, float radius, Color top,
                               Color bottom);
    // A rounded box whose edge fades out over `feather` pixels (full colour `feather` / 2 inside
    // the edge, nothing `feather` / 2 outside it): the soft shadow under a button.
    void fillRoundRectSoft(float x0, float y0, float x1, float y1, float radius, float feather,
                           Color c);
    // A line with round caps.
    void line(float x0, float y0, float x1, float y1, float thickness, Color c);
    // Joined lines with round caps and joins.
    void polyline(const std::vector<PointF>& points, float thickness, Color c);
    // A closed polygon (any winding; even-odd rule).
    void fillPolygon(const std::vector<PointF>& points, Color c);

    // Blends a colour over pixel (x, y) with the given coverage (0 … 1).
    void blend(int x, int y, Color c, float coverage);

    // Gives every fully transparent pixel the colour of its painted neighbours (alpha stays 0),
    // so that smooth scaling of the finished image blends edges towards the shape's own colour
    // rather than towards black.
    void bleedColourIntoTransparent();

private:
    template <class Dist>
    void cover(float x0, float y0, float x1, float y1, Color c, Dist dist);
    RgbaImage& image_;
};

}  // namespace rv
