// The artwork: every icon sits on a light rounded tile so that it reads on the light screens and
// on the dark side panel alike; glyphs are round-capped lines in a few strong colours.
#include "app/images.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/dialog_icons.h"
#include "ui/pixel_canvas.h"
#include "ui/stroke_font.h"

namespace rv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

constexpr Color kNavy = rgb(40, 60, 155);
constexpr Color kBlue = rgb(0, 150, 225);
constexpr Color kSky = rgb(0, 180, 255);
constexpr Color kRed = rgb(230, 0, 82);
constexpr Color kGreen = rgb(34, 177, 76);
constexpr Color kDark = rgb(50, 50, 50);
constexpr Color kGrey = rgb(110, 110, 110);
constexpr Color kShadowColor = rgb(20, 20, 20);

// A colour ramp from blue through green to red (t in 0 … 1).
Color ramp(float t) {
    // Each channel is a trapezoid centred on t = 0.25 (blue), 0.5 (green) and 0.75 (red). At t =
    // 0.5 green is full and the other two are at half, giving rgb(147, 240, 157). The clamp lets
    // callers pass values slightly outside the range, as the particle dots do.
    t = std::clamp(t, 0.0f, 1.0f);
    const float r = std::clamp(1.5f - std::fabs(4 * t - 3), 0.0f, 1.0f);
    const float g = std::clamp(1.5f - std::fabs(4 * t - 2), 0.0f, 1.0f);
    const float b = std::clamp(1.5f - std::fabs(4 * t - 1), 0.0f, 1.0f);
    return rgb(int(40 + 215 * r), int(40 + 200 * g), int(60 + 195 * b));
}

// The light face every tile and icon stands on.
void tile(PixelCanvas& c, float ox, float oy, float w = 64, float h = 64) {
    c.fillRoundRectGradient(ox + 3, oy + 3, ox + w - 3, oy + h - 3, 11, rgb(253, 254, 255),
                            rgb(226, 233, 243));
    c.strokeRoundRect(ox + 3.5f, oy + 3.5f, ox + w - 3.5f, oy + h - 3.5f, 11, 1.5f, rgb(178, 190, 208));
}

// The shadow drawn at half alpha under a tile: a dark rounded square, fully dark from 6 pixels
// inside the cell and fading out towards the cell's border, so that under a button it reads as
// a soft shade rather than a hard dark rim.
void shadowTile(PixelCanvas& c, float ox, float oy, float w = 64, float h = 64) {
    c.fillRoundRectSoft(ox + 3, oy + 3, ox + w - 3, oy + h - 3, 11, 6, kShadowColor);
}

// A line ending in an arrow head at (x1, y1).
void arrow(PixelCanvas& c, float x0, float y0, float x1, float y1, float thickness, float head, Color col) {
    const float dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    // A zero length has no direction and would divide by zero below, so nothing is drawn.
    if (len <= 0) return;
    const float ux = dx / len, uy = dy / len;
    // The shaft stops half a head length before the tip, because its round cap would otherwise
    // show beyond the point. With a head of 20 it ends 10 pixels short.
    c.line(x0, y0, x1 - ux * head * 0.5f, y1 - uy * head * 0.5f, thickness, col);
    // The base corners lie one head length behind the tip and 0.6 of it to either side, so a head
    // of 20 is a triangle 20 long and 24 wide.
    c.fillPolygon({{x1, y1},
                   {x1 - ux * head - uy * head * 0.6f, y1 - uy * head + ux * head * 0.6f},
                   {x1 - ux * head + uy * head * 0.6f, y1 - uy * head - ux * head * 0.6f}},
                  col);
}

// A circular arrow (about 300 degrees) around (cx, cy).
void circularArrow(PixelCanvas& c, float cx, float cy, float r, float thickness, Color col) {
    // With y pointing down, -kPi / 2 is the top of the circle and growing angles run clockwise.
    // The arc starts 0.5 rad after the top and ends 0.6 rad before it, which leaves a gap for the
    // head.
    const float a0 = -kPi / 2 + 0.5f, a1 = a0 + 2 * kPi - 1.1f;
    c.strokeArc(cx, cy, r, a0, a1, thickness, col);
    const float ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
    const float tx = -std::sin(a1), ty = std::cos(a1);  // direction of travel
    // The head reaches h beyond the arc's end along the tangent. For radius 18 and thickness 5 it
    // is 11 pixels long and fits the gap of about 20 pixels.
    const float h = thickness * 2.2f;
    c.fillPolygon({{ex + tx * h, ey + ty * h},
                   {ex - ty * h * 0.8f, ey + tx * h * 0.8f},
                   {ex + ty * h * 0.8f, ey - tx * h * 0.8f}},
                  col);
}

void camera(PixelCanvas& c, float ox, float oy, Color body) {
    c.fillRoundRect(ox + 12, oy + 22, ox + 52, oy + 48, 5, body);
    c.fillRoundRect(ox + 24, oy + 16, ox + 40, oy + 24, 2, body);
    c.fillCircle(ox + 32, oy + 35, 9, rgb(240, 244, 250));
    c.fillCircle(ox + 32, oy + 35, 5.5f, kSky);
    c.fillCircle(ox + 46, oy + 27, 1.8f, rgb(255, 220, 80));
}

// Stream function of the flow around a cylinder: contour lines drawn by their distance
// |ψ − nearest level| / |∇ψ|, masked by `mask` (coverage 0 … 1 for a pixel centre).
template <class Mask>
void flowLines(PixelCanvas& c, int x0, int y0, int w, int h, float cx, float cy, float radius,
               float spacing, float thickness, Color col, Mask mask) {
    // ψ = y·(1 − R²/r²), with y measured from the centre, is 0 on the cylinder's surface and on
    // the centre line, so both belong to level 0. The lower bound on r² prevents a division by
    // zero at the centre.
    const float rr = radius * radius;
    const auto psi = [cx, cy, rr](float x, float y) -> float {
        const float r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return (y - cy) * (1 - rr / std::max(r2, 1e-6f));
    };
    for (int j = y0; j < y0 + h; ++j) {
        for (int i = x0; i < x0 + w; ++i) {
            const float px = i + 0.5f, py = j + 0.5f;
            const float r = std::hypot(px - cx, py - cy);
            // Pixels more than one pixel inside the cylinder are skipped; the callers paint a disc
            // over that area afterwards, which also hides the line ends at the rim.
            if (r < radius - 1) continue;
            const float p = psi(px, py);
            // Differences across exactly one pixel give the gradient per pixel without a division.
            // It vanishes at the two stagnation points, front and rear, where the lower bound on g
            // keeps the distance finite.
            const float gx = (psi(px + 0.5f, py) - psi(px - 0.5f, py));
            const float gy = (psi(px, py + 0.5f) - psi(px, py - 0.5f));
            const float g = std::max(std::hypot(gx, gy), 1e-4f);
            // Dividing the difference in ψ by the gradient turns it into pixels, which keeps the
            // lines equally thick where the flow is squeezed. With spacing 16, thickness 2.2 and a
            // gradient of 1, ψ = 33 lies 1 pixel from level 32, so d = −0.1 and the coverage is
            // 0.6; ψ = 37 is 5 pixels away and gets none.
            const float level = std::round(p / spacing) * spacing;
            const float d = std::fabs(p - level) / g - thickness / 2;
            const float cov = std::clamp(0.5f - d, 0.0f, 1.0f) * mask(px, py);
            c.blend(i, j, col, cov);
        }
    }
}

// --- Sheet 777 ---------------------------------------------------------------------------------

void paintButtonTile(PixelCanvas& c, int index, float ox, float oy) {
    if (index == kTileShadow) {
        shadowTile(c, ox, oy);
        return;
    }
    // Cells numbered above the shadow stay transparent, so a new glyph needs an index below
    // kTileShadow as well as a case in the switch.
    if (index > kTileShadow) return;
    tile(c, ox, oy);
    // The glyphs are laid out around the centre (m, n) of a 64 pixel cell; y grows downwards, so n
    // - 17 is above the centre.
    const float m = ox + 32, n = oy + 32;
    switch (index) {
    case kTileUp:
        arrow(c, m, n + 17, m, n - 17, 7, 20, kNavy);
        break;
    case kTileDown:
        arrow(c, m, n - 17, m, n + 17, 7, 20, kNavy);
        break;
    case kTileCancel:
        c.line(m - 13, n - 13, m + 13, n + 13, 7, kRed);
        c.line(m + 13, n - 13, m - 13, n + 13, 7, kRed);
        break;
    case kTileProceed:
        arrow(c, m - 18, n, m + 18, n, 7, 20, kGreen);
        break;
    case kTileAdd:
        c.line(m - 15, n, m + 15, n, 7, kNavy);
        c.line(m, n - 15, m, n + 15, 7, kNavy);
        break;
    case kTileRemove:
        c.line(m - 15, n, m + 15, n, 7, kRed);
        break;
    case kTileSwapHorizontal:
        arrow(c, m - 17, n - 8, m + 17, n - 8, 5, 14, kNavy);
        arrow(c, m + 17, n + 9, m - 17, n + 9, 5, 14, kBlue);
        break;
    case kTileSwapVertical:
        arrow(c, m - 8, n + 17, m - 8, n - 17, 5, 14, kNavy);
        arrow(c, m + 9, n - 17, m + 9, n + 17, 5, 14, kBlue);
        break;
    case kTileBmp:
        c.fillRoundRect(m - 19, n - 20, m + 19, n + 6, 3, rgb(255, 255, 255));
        c.fillPolygon({{m - 17, n + 4}, {m - 6, n - 9}, {m + 2, n}, {m + 7, n - 5}, {m + 17, n + 4}}, kGreen);
        c.fillCircle(m + 9, n - 12, 3.5f, rgb(250, 180, 40));
        // The frame comes after the hill and the sun so that it covers the edges of the white
        // sheet and the hill's foot.
        c.strokeRoundRect(m - 19, n - 20, m + 19, n + 6, 3, 2.5f, kNavy);
        paintStrokeText(c, "BMP", m, n + 11, 10, 2.4f, kNavy);
        break;
    case kTileProjectDir:
        c.fillRoundRect(m - 20, n - 15, m - 2, n - 5, 3, rgb(214, 150, 30));
        c.fillRoundRect(m - 20, n - 10, m + 20, n + 16, 4, rgb(246, 190, 60));
        c.line(m - 17, n - 6, m + 17, n - 6, 1.5f, rgb(255, 226, 150));
        break;
    case kTileRotateX:
    case kTileRotateY:
    case kTileRotateZ: {
        // X is red, Y green and Z blue, the same assignment as the arrows of the three-axes icon.
        const Color axis = index == kTileRotateX ? rgb(220, 30, 30) : index == kTileRotateY ? kGreen : rgb(0, 0, 200);
        circularArrow(c, m, n, 18, 5, kNavy);
        paintStrokeText(c, index == kTileRotateX ? "X" : index == kTileRotateY ? "Y" : "Z", m, n - 7, 14, 3.2f, axis);
        break;
    }
    case kTileCentering:
        c.strokeCircle(m, n, 14, 4, kNavy);
        for (int k = 0; k < 4; ++k) {
            // k runs through right, left, down and up. Each bar reaches from 8 to 23 pixels,
            // crossing the ring of radius 14 and leaving room for the red dot in the middle.
            const float ax = k == 0 ? 1.f : k == 1 ? -1.f : 0.f, ay = k == 2 ? 1.f : k == 3 ? -1.f : 0.f;
            c.line(m + ax * 8, n + ay * 8, m + ax * 23, n + ay * 23, 3.5f, kNavy);
        }
        c.fillCircle(m, n, 4, kRed);
        break;
    default:
        break;
    }
}

// --- Sheet 555 ---------------------------------------------------------------------------------

void classSwatch(PixelCanvas& c, float m, float n, Color col) {
    c.fillRoundRect(m - 16, n - 16, m + 16, n + 16, 6, col);
    c.strokeRoundRect(m - 16, n - 16, m + 16, n + 16, 6, 2, kDark);
}

void twoLineLabel(PixelCanvas& c, float m, float oy, std::string_view top, float topCap,
                  std::string_view bottom, float bottomCap) {
    paintStrokeText(c, top, m, oy + 12, topCap, 2.6f, kNavy);
    paintStrokeText(c, bottom, m, oy + 33, bottomCap, 2.2f, kDark);
    // Eight touching squares of 5 pixels span m - 20 to m + 20; dividing by 7 makes the first one
    // t = 0 and the last one t = 1.
    for (int k = 0; k < 8; ++k) {
        c.fillRect(m - 20 + k * 5, oy + 50, m - 15 + k * 5, oy + 55, ramp(k / 7.0f));
    }
}

void quantityLabel(PixelCanvas& c, float m, float oy, std::string_view text) {
    const float cap = 24;
    const float w = strokeTextWidth(text, cap);
    // A label wider than 44 pixels is shrunk to stay inside the tile, while shorter ones keep the
    // full height. A width of 66 gives a scale of 2/3, so the capitals become 16 high and move
    // down by about 2.7 pixels to stay roughly centred above the colour bar. The stroke thickness
    // is not scaled.
    const float scale = w > 44 ? 44 / w : 1.0f;
    paintStrokeText(c, text, m, oy + 12 + (1 - scale) * 8, cap * scale, 3.6f, kNavy);
    for (int k = 0; k < 8; ++k) {
        c.fillRect(m - 20 + k * 5, oy + 49, m - 15 + k * 5, oy + 54, ramp(k / 7.0f));
    }
}

void paintIcon(PixelCanvas& c, int index, float ox, float oy) {
    // These indices have no artwork and their cells stay fully transparent, without even a tile.
    // Giving one of them an icon means changing this condition too, and an icon numbered above
    // kAge would never reach the switch.
    const bool empty = index == 26 || (index >= 35 && index < 40) || index > icon::kAge;
    if (empty) return;
    if (index == icon::kShadow) {
        shadowTile(c, ox, oy);
        return;
    }
    tile(c, ox, oy);
    const float m = ox + 32, n = oy + 32;
    switch (index) {
    case icon::kParticleDots:
        for (int j = 0; j < 5; ++j) {
            for (int i = 0; i < 5; ++i) {
                const float px = m - 18 + 9 * i, py = n - 18 + 9 * j;
                // The colour falls off with the distance from a point 6 left of and 4 above the
                // centre. The dot at (m - 9, n) is 5 away and gets t = 0.83; the lower right
                // corner dot comes out slightly negative, which ramp clamps to blue.
                const float t = 1 - std::hypot(px - m + 6, py - n + 4) / 30;
                c.fillCircle(px, py, 3, ramp(t));
            }
        }
        break;
    case icon::kVelocityArrows:
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const float px = m - 16 + 14 * i, py = n - 12 + 14 * j;
                arrow(c, px - 5, py + 3, px + 6, py - 3, 2.5f, 7, kBlue);
            }
        }
        break;
    case icon::kStreamlines:
    case icon::kTracerParticles: {
        for (int k = 0; k < 3; ++k) {
            std::vector<PointF> pts;
            for (int s = 0; s <= 24; ++s) {
                const float px = m - 22 + 44.0f * s / 24;
                // Adding k to the phase shifts each of the three waves by one radian, so they do
                // not run as exact copies of each other.
                pts.push_back({px, n - 14 + 14 * k + 5 * std::sin((px - m) / 7.0f + k)});
            }
            const bool tracer = index == icon::kTracerParticles;
            c.polyline(pts, tracer ? 1.5f : 3.5f, tracer ? rgb(150, 170, 200) : kBlue);
            if (tracer) {
                // Marks points 2, 9, 16 and 23 of the 25 on each line; taking them from pts keeps
                // the dots exactly on the curve.
                for (int s = 2; s <= 24; s += 7) c.fillCircle(pts[s].x, pts[s].y, 3.2f, kRed);
            }
        }
        break;
    }
    case icon::kXyAxes:
        c.fillRect(m - 15, n - 19, m + 15, n + 7, rgb(190, 225, 255));
        c.strokeRoundRect(m - 15, n - 19, m + 15, n + 7, 1, 2, kBlue);
        paintStrokeText(c, "XY", m, n + 11, 11, 2.6f, kNavy);
        break;
    case icon::kYzAxes:
        c.fillPolygon({{m - 8, n - 22}, {m + 8, n - 14}, {m + 8, n + 10}, {m - 8, n + 2}}, rgb(190, 255, 205));
        // polyline draws only the segments between the given points, so the first corner is
        // repeated to close the outline.
        c.polyline({{m - 8, n - 22}, {m + 8, n - 14}, {m + 8, n + 10}, {m - 8, n + 2}, {m - 8, n - 22}}, 2, kGreen);
        paintStrokeText(c, "YZ", m, n + 13, 11, 2.6f, kNavy);
        break;
    case icon::kXzAxes:
        c.fillPolygon({{m - 20, n + 2}, {m - 6, n - 12}, {m + 20, n - 12}, {m + 6, n + 2}}, rgb(255, 210, 210));
        c.polyline({{m - 20, n + 2}, {m - 6, n - 12}, {m + 20, n - 12}, {m + 6, n + 2}, {m - 20, n + 2}}, 2, rgb(220, 40, 40));
        paintStrokeText(c, "XZ", m, n + 9, 11, 2.6f, kNavy);
        break;
    case icon::kThreeAxes:
        // The arrows share one origin, set to the lower left of the centre so that the long x and
        // y arrows fit; the z arrow runs down to the left as in an oblique view.
        arrow(c, m - 10, n + 10, m + 20, n + 10, 3.5f, 9, rgb(230, 20, 20));
        arrow(c, m - 10, n + 10, m - 10, n - 20, 3.5f, 9, rgb(20, 170, 40));
        arrow(c, m - 10, n + 10, m - 22, n + 22, 3.5f, 9, rgb(0, 0, 200));
        break;
    case icon::kColorObject:
    case icon::kColorBoundary: {
        const bool ring = index == icon::kColorBoundary;
        // Both shapes are filled pixel by pixel, since their colour varies over the area. d is the
        // signed distance to the edge, negative inside, and 0.5 - d turns it into coverage with a
        // soft edge one pixel wide.
        for (int j = int(oy); j < int(oy) + 64; ++j) {
            for (int i = int(ox); i < int(ox) + 64; ++i) {
                const float px = i + 0.5f - m, py = j + 0.5f - n;
                float d;
                float t;
                if (ring) {
                    // The larger of the two offsets is constant along a square, so the ring is the
                    // band from 13 to 21 pixels around the centre. Its colour follows the angle,
                    // with the jump from red back to blue at the middle of the left side.
                    const float q = std::max(std::fabs(px), std::fabs(py));
                    d = std::fabs(q - 17) - 4;
                    t = (std::atan2(py, px) + kPi) / (2 * kPi);
                } else {
                    d = std::hypot(px, py) - 19;
                    // The top of the ball (py = -19) gets t = 1 and the bottom t = 0, so it shades
                    // from red down to blue.
                    t = 1 - (py + 19) / 38;
                }
                c.blend(i, j, ramp(t), 0.5f - d);
            }
        }
        if (!ring) c.fillCircle(m - 7, n - 8, 5, rgba(255, 255, 255, 110));
        break;
    }
    case icon::kStl: {
        const PointF top{m, n - 20}, left{m - 18, n - 9}, right{m + 18, n - 9}, mid{m, n + 1};
        const PointF bl{m - 18, n + 12}, br{m + 18, n + 12}, bottom{m, n + 22};
        c.fillPolygon({top, right, mid, left}, rgb(200, 205, 215));
        c.fillPolygon({left, mid, bottom, bl}, rgb(150, 158, 172));
        c.fillPolygon({mid, right, br, bottom}, rgb(115, 122, 138));
        // The list holds the nine visible edges of the cube and then one diagonal for each face,
        // which splits the faces into triangles as in an STL mesh. Only the first entry names
        // std::pair; the others take their type from it.
        for (auto [a, b] : {std::pair{top, right}, {right, mid}, {mid, left}, {left, top}, {left, bl},
                            {bl, bottom}, {bottom, br}, {br, right}, {mid, bottom}, {top, mid},
                            {left, bottom}, {mid, br}}) {
            c.line(a.x, a.y, b.x, b.y, 1.3f, kDark);
        }
        break;
    }
    case icon::kNonPreset:
        c.fillRoundRect(m - 16, n - 16, m + 16, n + 16, 6, rgb(200, 200, 200));
        c.fillPolygon({{m - 16, n + 4}, {m + 4, n - 16}, {m + 16, n - 16}, {m - 16, n + 16}}, rgb(230, 140, 40));
        c.fillPolygon({{m - 4, n + 16}, {m + 16, n - 4}, {m + 16, n + 10}, {m + 10, n + 16}}, rgb(150, 80, 170));
        c.strokeRoundRect(m - 16, n - 16, m + 16, n + 16, 6, 2, kDark);
        break;
    // The qualifier matters in these labels: icon::kBlue is a sheet index, while plain kBlue is a
    // palette colour of this file. The swatches use full-strength values instead of the palette's
    // softer ones.
    case icon::kBlack: classSwatch(c, m, n, rgb(0, 0, 0)); break;
    case icon::kBlue: classSwatch(c, m, n, rgb(0, 0, 255)); break;
    case icon::kRed: classSwatch(c, m, n, rgb(255, 0, 0)); break;
    case icon::kGreen: classSwatch(c, m, n, rgb(0, 255, 0)); break;
    case icon::kYellow: classSwatch(c, m, n, rgb(255, 255, 0)); break;
    case icon::kCyan: classSwatch(c, m, n, rgb(0, 255, 255)); break;
    case icon::kMagenta: classSwatch(c, m, n, rgb(255, 0, 255)); break;
    case icon::kResetCamera:
        circularArrow(c, m, n, 21, 3.5f, kBlue);
        c.fillRoundRect(m - 11, n - 6, m + 11, n + 9, 3, kDark);
        c.fillCircle(m, n + 1.5f, 4.5f, rgb(240, 244, 250));
        break;
    case icon::kOutlineBox: {
        // The front square is moved by half the depth to the lower left and the back one lies d
        // further to the upper right, so the pair is centred: together they span m - 18 to m + 18
        // and n - 18 to n + 18.
        const float s = 14, d = 8;
        const PointF f0{m - s - d / 2, n - s + d / 2}, f1{m + s - d / 2, n - s + d / 2};
        const PointF f2{m + s - d / 2, n + s + d / 2}, f3{m - s - d / 2, n + s + d / 2};
        const PointF b0{f0.x + d, f0.y - d}, b1{f1.x + d, f1.y - d}, b2{f2.x + d, f2.y - d}, b3{f3.x + d, f3.y - d};
        // The back square is drawn first and paler, so that the front square and the joining edges
        // lie over it.
        c.polyline({b0, b1, b2, b3, b0}, 2, rgb(150, 160, 180));
        c.polyline({f0, f1, f2, f3, f0}, 2.5f, kDark);
        for (auto [a, b] : {std::pair{f0, b0}, {f1, b1}, {f2, b2}, {f3, b3}}) c.line(a.x, a.y, b.x, b.y, 2, kDark);
        break;
    }
    case icon::kPause:
        c.fillRoundRect(m - 13, n - 16, m - 4, n + 16, 2, kNavy);
        c.fillRoundRect(m + 4, n - 16, m + 13, n + 16, 2, kNavy);
        break;
    case icon::kUncorrelatedVectors: {
        // The directions are fixed numbers rather than random ones, so the icon looks the same
        // each time the sheet is painted.
        const float angles[9] = {0.3f, 2.2f, -1.0f, 4.0f, 1.2f, -2.5f, 2.8f, 0.9f, -0.4f};
        for (int k = 0; k < 9; ++k) {
            const float px = m - 15 + 15 * (k % 3), py = n - 15 + 15 * (k / 3);
            const float a = angles[k];
            // Start and end lie 6 pixels on either side of the grid point, so an arrow turns about
            // its middle and stays in its own 15 pixel square.
            arrow(c, px - 6 * std::cos(a), py - 6 * std::sin(a), px + 6 * std::cos(a), py + 6 * std::sin(a),
                  2.2f, 6, rgb(120, 70, 170));
        }
        break;
    }
    case icon::kScaleWithSolid:
        paintStrokeText(c, "Min/Max", m, oy + 13, 8.5f, 2.0f, kNavy);
        c.fillRoundRect(m - 18, oy + 29, m + 18, oy + 49, 3, rgb(160, 160, 160));
        paintStrokeText(c, "Solid", m, oy + 34, 10, 2.2f, rgb(255, 255, 255));
        break;
    case icon::kImmersedBoundary:
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i < 6; ++i) c.fillCircle(m - 20 + 8 * i, n - 20 + 8 * j, 1.3f, kGrey);
        }
        c.strokeCircle(m + 2, n + 2, 13, 3, kNavy);
        for (int k = 0; k < 6; ++k) {
            // Six points, 60 degrees apart, sit on a circle of radius 8, well inside the ring of
            // radius 13; the 0.3 rad only turns the pattern off the axes.
            const float a = k * kPi / 3 + 0.3f;
            c.fillCircle(m + 2 + 8 * std::cos(a), n + 2 + 8 * std::sin(a), 2.5f, kRed);
        }
        break;
    case icon::kCameraTarget:
        c.strokeCircle(m, n, 12, 3, kSky);
        c.line(m - 22, n, m - 6, n, 3, kSky);
        c.line(m + 6, n, m + 22, n, 3, kSky);
        c.line(m, n - 22, m, n - 6, 3, kSky);
        c.line(m, n + 6, m, n + 22, 3, kSky);
        c.fillCircle(m, n, 3, kSky);
        break;
    case icon::kSnapshotCamera:
        camera(c, ox, oy, kDark);
        break;
    case icon::kLighting:
        for (int k = 0; k < 8; ++k) {
            const float a = k * kPi / 4;
            // The rays run from 15 to 21 pixels around the bulb's centre, which lies 4 above the
            // tile's, and so stay clear of the bulb of radius 11.
            c.line(m + 15 * std::cos(a), n - 4 + 15 * std::sin(a), m + 21 * std::cos(a),
                   n - 4 + 21 * std::sin(a), 2.5f, rgb(240, 170, 20));
        }
        c.fillCircle(m, n - 4, 11, rgb(255, 214, 60));
        c.fillRoundRect(m - 6, n + 8, m + 6, n + 18, 2, kGrey);
        break;
    case icon::kPolygonFrames:
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const float x0 = m - 20 + 13.3f * i, y0 = n - 20 + 13.3f * j, s = 13.3f;
                // One stroke draws the closed square and then runs on from its first corner to the
                // opposite one, which adds the diagonal. Neighbouring cells share their edges
                // because the step equals the side length.
                c.polyline({{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}, {x0 + s, y0 + s}},
                           1.6f, kNavy);
            }
        }
        break;
    case icon::kPanel:
        for (int k = -1; k <= 1; ++k) c.line(m - 15, n + 11 * k, m + 15, n + 11 * k, 5, kNavy);
        break;
    case icon::kMinScale: twoLineLabel(c, m, oy, "Min", 13, "Scale", 10); break;
    case icon::kMaxScale: twoLineLabel(c, m, oy, "Max", 13, "Scale", 10); break;
    case icon::kAutoScale: twoLineLabel(c, m, oy, "Auto", 13, "Scale", 10); break;
    case icon::kDensity: quantityLabel(c, m, oy, "\xCF\x81"); break;
    case icon::kU: quantityLabel(c, m, oy, "u"); break;
    case icon::kV: quantityLabel(c, m, oy, "v"); break;
    case icon::kW: quantityLabel(c, m, oy, "w"); break;
    case icon::kSpeed: quantityLabel(c, m, oy, "|u|"); break;
    case icon::kTemperature: quantityLabel(c, m, oy, "T"); break;
    case icon::kMassFraction: quantityLabel(c, m, oy, "Y"); break;
    case icon::kPressure: quantityLabel(c, m, oy, "\xCE\x94p"); break;
    case icon::kAge: quantityLabel(c, m, oy, "a"); break;
    case icon::kForce:
        c.fillCircle(m - 6, n + 4, 12, rgb(160, 160, 160));
        c.strokeCircle(m - 6, n + 4, 12, 2, kDark);
        // Drawn last because the arrow starts at the centre of the body and has to lie over it.
        arrow(c, m - 6, n + 4, m + 21, n - 17, 4, 11, kRed);
        break;
    case icon::kHeatLoss:
        c.fillRoundRect(m - 18, n + 10, m + 18, n + 20, 3, rgb(160, 160, 160));
        for (int k = -1; k <= 1; ++k) {
            std::vector<PointF> pts;
            for (int s = 0; s <= 16; ++s) {
                const float py = n + 6 - 26.0f * s / 16;
                // The sine takes the sheet's own y rather than the offset from n, so the three
                // plumes wave in step, but moving the icon to another row of the sheet would
                // change their phase.
                pts.push_back({m + 12 * k + 3.5f * std::sin(py / 4.0f), py});
            }
            c.polyline(pts, 3, rgb(240, 90, 30));
        }
        break;
    default:
        break;
    }
}

}  // namespace

RgbaImage paintButtonTiles() {
    RgbaImage img(10 * kTileSize, 2 * kTileSize);
    PixelCanvas c(img);
    for (int i = 0; i < kButtonTileCount; ++i) {
        // The index counts along rows of ten, so tile 13 lands in column 3 of row 1.
        // createImageResources cuts the tiles out with the same arithmetic, and both have to
        // change together. The painters assume cells of 64 pixels, so kTileSize cannot be changed
        // alone.
        paintButtonTile(c, i, float(i % 10 * kTileSize), float(i / 10 * kTileSize));
    }
    c.bleedColourIntoTransparent();
    return img;
}

RgbaImage paintIconSheet() {
    // Ten rows of ten cells hold at most 100 icons; a larger icon::kCount needs a taller sheet.
    RgbaImage img(10 * kTileSize, 10 * kTileSize);
    PixelCanvas c(img);
    for (int i = 0; i < icon::kCount; ++i) {
        paintIcon(c, i, float(i % 10 * kTileSize), float(i / 10 * kTileSize));
    }
    c.bleedColourIntoTransparent();
    return img;
}

RgbaImage paintArrowSheet() {
    RgbaImage img(3 * kArrowWidth, kArrowHeight);
    PixelCanvas c(img);
    // Cell 0 holds the arrow pointing left and cell 1 the one pointing right; the shadow goes into
    // the third cell below.
    for (int k = 0; k < 2; ++k) {
        const float ox = float(k * kArrowWidth);
        tile(c, ox, 0, kArrowWidth, kArrowHeight);
        // The chevron's centre is given in fixed pixels and does not follow kArrowWidth and
        // kArrowHeight, so a new arrow size means changing these numbers as well. dir mirrors the
        // three points, putting the tip at m - 9 for the left arrow.
        const float m = ox + 32, n = 96;
        const float dir = k == 0 ? -1.0f : 1.0f;
        c.polyline({{m - 9 * dir, n - 26}, {m + 9 * dir, n}, {m - 9 * dir, n + 26}}, 8, kNavy);
    }
    shadowTile(c, 2 * kArrowWidth, 0, kArrowWidth, kArrowHeight);
    c.bleedColourIntoTransparent();
    return img;
}

RgbaImage paintBanner() {
    RgbaImage img(kBannerWidth, kBannerHeight);
    PixelCanvas c(img);
    // With a corner radius of 0 the opaque gradient covers the whole image, so the colour bleeding
    // done for the other pictures is not needed here.
    c.fillRoundRectGradient(0, 0, kBannerWidth, kBannerHeight, 0, rgb(24, 40, 92), rgb(41, 57, 85));
    const float cx = 300, cy = 128, radius = 52;
    flowLines(c, 0, 0, kBannerWidth, kBannerHeight, cx, cy, radius, 16, 2.2f, rgba(140, 215, 255, 200),
              [](float, float) { return 1.0f; });
    // Painted after the flow lines, which run up to one pixel into the cylinder, so that the disc
    // and its rim cover their ends.
    c.fillCircle(cx, cy, radius, rgb(235, 240, 248));
    c.strokeCircle(cx, cy, radius, 3, kSky);
    return img;
}

RgbaImage paintWindowIcon(int size) {
    RgbaImage img(size, size);
    PixelCanvas c(img);
    // All measures are given for a 64 pixel icon and scaled by s, so size 32 halves them.
    const float s = size / 64.0f;
    c.fillRoundRectGradient(2 * s, 2 * s, 62 * s, 62 * s, 13 * s, kSky, kNavy);
    const float cx = 26 * s, cy = 32 * s, radius = 9 * s;
    // Coverage of a rounded square from its signed distance. It is one unit smaller on each side
    // than the gradient tile, which keeps the lines off the tile's edge. At size 64 a point 29
    // pixels right of the centre has qx = 12, hence d = 0 and a coverage of 0.5.
    auto inside = [&](float px, float py) {
        const float hx = 29 * s, r = 12 * s;
        const float qx = std::fabs(px - 32 * s) - hx + r, qy = std::fabs(py - 32 * s) - hx + r;
        const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
        return std::clamp(0.5f - d, 0.0f, 1.0f);
    };
    // The lower bounds keep the lines apart in small icons: at size 16 the spacing would shrink to
    // 1.9 pixels and the thickness to 0.65, so 4 and 1 are used instead.
    flowLines(c, 0, 0, size, size, cx, cy, radius, std::max(7.5f * s, 4.0f), std::max(1.0f, 2.6f * s),
              rgb(255, 255, 255), inside);
    c.fillCircle(cx, cy, radius, rgb(255, 255, 255));
    c.bleedColourIntoTransparent();
    return img;
}

void createImageResources(Kit& kit, ImageResources& r) {
    // Releases the previous set first, since the assignments below would overwrite its handles and
    // leave those images without an owner. On a fresh, zeroed set this does nothing.
    deleteImageResources(kit, r);
    r.buttonSheet = kit.createImage(paintButtonTiles());
    for (int i = 0; i < kButtonTileCount; ++i) {
        r.buttonTiles[i] = kit.createSubImage(r.buttonSheet, i % 10 * kTileSize, i / 10 * kTileSize,
                                              kTileSize, kTileSize);
    }
    r.iconSheet = kit.createImage(paintIconSheet());
    for (int i = 0; i < icon::kCount; ++i) {
        r.icons[i] = kit.createSubImage(r.iconSheet, i % 10 * kTileSize, i / 10 * kTileSize,
                                        kTileSize, kTileSize);
    }
    r.arrowSheet = kit.createImage(paintArrowSheet());
    for (int i = 0; i < 3; ++i) {
        r.arrows[i] = kit.createSubImage(r.arrowSheet, i * kArrowWidth, 0, kArrowWidth, kArrowHeight);
    }
    r.banner = kit.createImage(paintBanner());
    r.dialogIconSheet = kit.createImage(paintDialogIconStrip());
    for (int i = 0; i < kDialogIconCount; ++i) {
        r.dialogIcons[i] = kit.createSubImage(r.dialogIconSheet, i * kDialogIconCell, 0,
                                              kDialogIconCell, kDialogIconCell);
    }
    // Kept as pixels and not as a kit image, so it has no handle to delete.
    r.windowIcon = paintWindowIcon(64);
}

void deleteImageResources(Kit& kit, ImageResources& r) {
    // A handle of 0 means "no image"; resetting it allows repeated calls without deleting twice.
    auto drop = [&](ImageHandle& h) {
        if (h != 0) kit.deleteImage(h);
        h = 0;
    };
    // The sub-images go before the sheets they were cut from, so that none of them outlives its
    // sheet.
    for (ImageHandle& h : r.buttonTiles) drop(h);
    for (ImageHandle& h : r.icons) drop(h);
    for (ImageHandle& h : r.arrows) drop(h);
    for (ImageHandle& h : r.dialogIcons) drop(h);
    drop(r.buttonSheet);
    drop(r.iconSheet);
    drop(r.arrowSheet);
    drop(r.banner);
    drop(r.dialogIconSheet);
    r.windowIcon = RgbaImage();
}

void drawLogo(Kit& kit, const AppFonts& fonts, int x, int y, Color c, std::string_view name,
              std::string_view version) {
    // Integer arithmetic that multiplies first: a font size of 22 gives 55, and quarters of it
    // place the two lines at y - 41 and y + 13.
    const int logoSize = fonts.f * 5 / 2;
    const FontHandle nameFont = fonts[FontId::Logo];
    const FontHandle versionFont = fonts[FontId::Version];
    const int nameWidth = kit.textWidth(name, nameFont);
    // Centres the name on a point a quarter of logoSize left of x. For x = 320, size 55 and a name
    // 200 wide it starts at 207.
    const int nameX = x - logoSize / 4 - nameWidth / 2;
    kit.drawText(nameX, y - 3 * logoSize / 4, name, c, nameFont);
    const int versionWidth = kit.textWidth(version, versionFont);
    // The version is right-aligned with the end of the name, whatever the two widths are.
    kit.drawText(nameX + nameWidth - versionWidth, y + logoSize / 4, version, c, versionFont);
}

void showSplash(Kit& kit, AppFonts& fonts, std::string_view name, std::string_view version) {
    // The splash replaces the whole font set with one of size 22 and the English face. The set
    // stays that way on return, so createFonts has to run again before text in the user's size or
    // language is drawn.
    createFonts(kit, fonts, 22, false);
    kit.clear();  // the window's own background, set once at program start
    drawLogo(kit, fonts, 320, 160, rgb(255, 255, 255), name, version);
    // Presenting before the wait is what makes the logo visible during the 800 ms.
    kit.present();
    kit.waitMs(800);
}

}  // namespace rv
