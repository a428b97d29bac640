// Signed-distance painting: coverage of a pixel is 0.5 − d clamped to [0, 1], d the distance of
// its centre to the shape's edge (negative inside).
#include "ui/pixel_canvas.h"

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

// Projects the point onto the segment and limits the foot to its ends, which is what makes line
// caps round. From (0, 0) to (10, 0), the point (13, 4) has t = 1.3, cut to 1, and distance 5. A
// segment of zero length takes t = 0 and acts as a point.
float segmentDistance(float px, float py, PointF a, PointF b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - (a.x + t * dx), ey = py - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Distance to a box of half sizes (hx, hy) with corner radius r, centred at the origin.
float roundBoxDistance(float px, float py, float hx, float hy, float r) {
    // A radius above the smaller half size would turn the corners inside out, so it is limited to
    // that.
    r = std::min({r, hx, hy});
    const float qx = std::fabs(px) - hx + r, qy = std::fabs(py) - hy + r;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    // The root measures points beyond the inner box, the min term those within it. With half sizes
    // 10 and radius 4, (13, 0) gives 7 − 4 = 3 and the centre −6 − 4 = −10.
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

std::uint8_t lerpByte(std::uint8_t a, std::uint8_t b, float t) {
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

}  // namespace

// Composites source over destination with colours not premultiplied by alpha. Black at coverage
// 0.5 over opaque white gives grey 128 with alpha 255; over a transparent pixel it gives pure
// black with alpha 128, whatever colour was stored there.
void PixelCanvas::blend(int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    const float as = std::clamp(coverage, 0.0f, 1.0f) * (c.a / 255.0f);
    // Leaving here also ensures that ao is above zero for the division in mix.
    if (as <= 0) return;
    const Color d = image_.at(x, y);
    const float ad = d.a / 255.0f;
    const float ao = as + ad * (1 - as);
    auto mix = [&](std::uint8_t s, std::uint8_t t) {
        return static_cast<std::uint8_t>(std::lround((s * as + t * ad * (1 - as)) / ao));
    };
    image_.set(x, y, {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b),
                      static_cast<std::uint8_t>(std::lround(ao * 255))});
}

// Shared by the shapes of a single colour: `dist` returns the signed distance at a pixel centre,
// and blend discards pixels with no coverage. The box must enclose the whole shape, stroke width
// included, because pixels outside it aren't visited; one more pixel on each side leaves room for
// the smooth edge.
template <class Dist>
void PixelCanvas::cover(float x0, float y0, float x1, float y1, Color c, Dist dist) {
    const int i0 = std::max(0, int(std::floor(x0)) - 1), i1 = std::min(image_.width, int(std::ceil(x1)) + 1);
    const int j0 = std::max(0, int(std::floor(y0)) - 1), j1 = std::min(image_.height, int(std::ceil(y1)) + 1);
    for (int j = j0; j < j1; ++j) {
        for (int i = i0; i < i1; ++i) {
            const float d = dist(i + 0.5f, j + 0.5f);
            blend(i, j, c, 0.5f - d);
        }
    }
}

void PixelCanvas::fillCircle(float cx, float cy, float r, Color c) {
    cover(cx - r, cy - r, cx + r, cy + r, c, [&](float px, float py) {
        return std::hypot(px - cx, py - cy) - r;
    });
}

void PixelCanvas::strokeCircle(float cx, float cy, float r, float thickness, Color c) {
    const float h = thickness / 2;
    cover(cx - r - h, cy - r - h, cx + r + h, cy + r + h, c, [&](float px, float py) {
        // The absolute value turns the disc's edge into the middle of a ring reaching half the
        // thickness to either side.
        return std::fabs(std::hypot(px - cx, py - cy) - r) - h;
    });
}

void PixelCanvas::strokeArc(float cx, float cy, float r, float a0, float a1, float thickness,
                            Color c) {
    // Pieces are about 2 pixels long, with at least 8 of them: half a turn at radius 20 gives 31.
    // They go to polyline as one shape, so a translucent colour stays even along the arc.
    const int n = std::max(8, int(std::fabs(a1 - a0) * r / 2));
    std::vector<PointF> pts;
    for (int k = 0; k <= n; ++k) {
        const float a = a0 + (a1 - a0) * k / n;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    polyline(pts, thickness, c);
}

void PixelCanvas::fillRect(float x0, float y0, float x1, float y1, Color c) {
    // With whole-number edges the sides stay sharp: for x0 = 10, pixel 10 has d = −0.5 and full
    // coverage, pixel 9 has d = 0.5 and none.
    fillRoundRect(x0, y0, x1, y1, 0, c);
}

void PixelCanvas::fillRoundRect(float x0, float y0, float x1, float y1, float radius, Color c) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    cover(x0, y0, x1, y1, c, [&](float px, float py) {
        return roundBoxDistance(px - cx, py - cy, hx, hy, radius);
    });
}

void PixelCanvas::strokeRoundRect(float x0, float y0, float x1, float y1, float radius,
                                  float thickness, Color c) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    const float h = thickness / 2;
    // The stroke is centred on the box's edge: an edge at 3.5 with thickness 1.5 covers 2.75 to
    // 4.25, hence the box grown by half the thickness.
    cover(x0 - h, y0 - h, x1 + h, y1 + h, c, [&](float px, float py) {
        return std::fabs(roundBoxDistance(px - cx, py - cy, hx, hy, radius)) - h;
    });
}

void PixelCanvas::fillRoundRectGradient(float x0, float y0, float x1, float y1, float radius,
                                        Color top, Color bottom) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    const int j0 = std::max(0, int(std::floor(y0)) - 1), j1 = std::min(image_.height, int(std::ceil(y1)) + 1);
    const int i0 = std::max(0, int(std::floor(x0)) - 1), i1 = std::min(image_.width, int(std::ceil(x1)) + 1);
    // Has its own loop because cover takes one colour for the whole shape, while here the colour
    // changes with each row.
    for (int j = j0; j < j1; ++j) {
        // The lower limit of 1 keeps the division defined for a box of no height.
        const float t = std::clamp((j + 0.5f - y0) / std::max(1.0f, y1 - y0), 0.0f, 1.0f);
        const Color c = {lerpByte(top.r, bottom.r, t), lerpByte(top.g, bottom.g, t),
                         lerpByte(top.b, bottom.b, t), lerpByte(top.a, bottom.a, t)};
        for (int i = i0; i < i1; ++i) {
            blend(i, j, c, 0.5f - roundBoxDistance(i + 0.5f - cx, j + 0.5f - cy, hx, hy, radius));
        }
    }
}

void PixelCanvas::fillRoundRectSoft(float x0, float y0, float x1, float y1, float radius,
                                    float feather, Color c) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    // A band under one pixel wide would be a hard edge, so 1 is the least.
    const float f = std::max(feather, 1.0f);
    cover(x0 - f / 2, y0 - f / 2, x1 + f / 2, y1 + f / 2, c, [&](float px, float py) {
        // Smoothstep over the band, expressed as the distance `cover` turns into 0.5 − d.
        const float d = roundBoxDistance(px - cx, py - cy, hx, hy, radius);
        const float t = std::clamp(0.5f - d / f, 0.0f, 1.0f);
        // Undoes the 0.5 − d in cover, leaving the smoothstep value as coverage. With a feather of
        // 6, d = −3 gives 1, d = 0 gives 0.5 and d = 3 gives 0.
        return 0.5f - t * t * (3 - 2 * t);
    });
}

void PixelCanvas::bleedColourIntoTransparent() {
    const int w = image_.width, h = image_.height;
    // Reads from a copy, so colours filled in here don't spread further; the fill reaches exactly
    // one pixel out. Call it after the painting is finished.
    const RgbaImage source = image_;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (source.at(x, y).a != 0) continue;
            float r = 0, g = 0, b = 0, weight = 0;
            for (int j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j) {
                for (int i = std::max(0, x - 1); i <= std::min(w - 1, x + 1); ++i) {
                    const Color n = source.at(i, j);
                    // Weighting by alpha lets solid neighbours count more than faint ones, and
                    // transparent ones, the pixel itself included, not at all.
                    r += n.r * float(n.a);
                    g += n.g * float(n.a);
                    b += n.b * float(n.a);
                    weight += n.a;
                }
            }
            // With no painted neighbour there is no colour to take, and the pixel is left as it
            // is.
            if (weight <= 0) continue;
            image_.set(x, y, {static_cast<std::uint8_t>(std::lround(r / weight)),
                              static_cast<std::uint8_t>(std::lround(g / weight)),
                              static_cast<std::uint8_t>(std::lround(b / weight)), 0});
        }
    }
}

void PixelCanvas::line(float x0, float y0, float x1, float y1, float thickness, Color c) {
    polyline({{x0, y0}, {x1, y1}}, thickness, c);
}

void PixelCanvas::polyline(const std::vector<PointF>& points, float thickness, Color c) {
    if (points.empty()) return;
    const float h = thickness / 2;
    float bx0 = points[0].x, by0 = points[0].y, bx1 = bx0, by1 = by0;
    for (const PointF& p : points) {
        bx0 = std::min(bx0, p.x);
        by0 = std::min(by0, p.y);
        bx1 = std::max(bx1, p.x);
        by1 = std::max(by1, p.y);
    }
    // One pass over the union, so that overlapping segments do not blend twice at the joins.
    cover(bx0 - h, by0 - h, bx1 + h, by1 + h, c, [&](float px, float py) {
        // Starting from the first point as a segment of zero length makes a single point draw a
        // round dot.
        float d = segmentDistance(px, py, points[0], points[0]);
        for (std::size_t k = 1; k < points.size(); ++k) {
            d = std::min(d, segmentDistance(px, py, points[k - 1], points[k]));
        }
        return d - h;
    });
}

void PixelCanvas::fillPolygon(const std::vector<PointF>& points, Color c) {
    if (points.size() < 3) return;
    float bx0 = points[0].x, by0 = points[0].y, bx1 = bx0, by1 = by0;
    for (const PointF& p : points) {
        bx0 = std::min(bx0, p.x);
        by0 = std::min(by0, p.y);
        bx1 = std::max(bx1, p.x);
        by1 = std::max(by1, p.y);
    }
    cover(bx0, by0, bx1, by1, c, [&](float px, float py) {
        float d = 1e30f;
        bool inside = false;
        // m trails k and starts at the last point, so the closing edge is included without
        // repeating the first point.
        for (std::size_t k = 0, m = points.size() - 1; k < points.size(); m = k++) {
            const PointF a = points[m], b = points[k];
            d = std::min(d, segmentDistance(px, py, a, b));
            // Counts the edges crossed by a ray towards +x; an odd count means inside. The first
            // test passes only if the ends lie on different sides of py, so b.y − a.y isn't zero
            // in the division, and a corner shared by two edges isn't counted twice.
            if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) {
                inside = !inside;
            }
        }
        return inside ? -d : d;
    });
}

}  // namespace rv
