// Glyphs in em units: x from 0 to the glyph's width, y from 0 (cap top) to 1 (baseline), the
// x-height at 0.4 and descenders to 1.3.
#include "ui/stroke_font.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "kit/kit_utf8.h"

namespace rv {

namespace {

using Stroke = std::vector<PointF>;

// One character: its width and its polylines, both in em units that are multiplied by the cap
// height. glyphFor builds it from arc and join, and measuring and painting both take their widths
// from it, so the centring agrees with what is drawn.
struct Glyph {
    float width = 0.3f;
    std::vector<Stroke> strokes;
};

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSpacing = 0.16f;

// Points of an elliptic arc from angle a0 to a1 (radians; y down, so +π/2 is the bottom).
Stroke arc(float cx, float cy, float rx, float ry, float a0, float a1) {
    Stroke s;
    const int n = 24;
    // k runs up to n itself, so both ends are included and an arc has 25 points. With a1 below a0
    // the arc runs the other way round.
    for (int k = 0; k <= n; ++k) {
        const float a = a0 + (a1 - a0) * k / n;
        s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return s;
}

Stroke join(Stroke a, const Stroke& b) {
    // The last point of a and the first of b become neighbours in one polyline, so a straight line
    // closes the distance between them.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Glyph glyphFor(char32_t c) {
    // Spans x from 0 to 0.5 and y from 0.4 to 1: the round part shared by a, d, o, p and ρ.
    const Stroke bowl = arc(0.25f, 0.7f, 0.25f, 0.3f, 0, 2 * kPi);
    switch (c) {
    case 'A': return {0.7f, {{{0, 1}, {0.35f, 0}, {0.7f, 1}}, {{0.13f, 0.64f}, {0.57f, 0.64f}}}};
    case 'B':
        return {0.62f,
                {join(join({{0, 0.5f}, {0, 0}, {0.36f, 0}}, arc(0.36f, 0.25f, 0.24f, 0.25f, -kPi / 2, kPi / 2)),
                      join({{0.36f, 0.5f}, {0, 0.5f}, {0, 1}, {0.38f, 1}},
                           arc(0.38f, 0.75f, 0.24f, 0.25f, kPi / 2, -kPi / 2))),
                 {{0.36f, 0.5f}, {0.38f, 0.5f}}}};
    case 'M': return {0.82f, {{{0, 1}, {0, 0}, {0.41f, 0.62f}, {0.82f, 0}, {0.82f, 1}}}};
    case 'P':
        return {0.6f, {join({{0, 1}, {0, 0}, {0.34f, 0}}, join(arc(0.34f, 0.27f, 0.26f, 0.27f, -kPi / 2, kPi / 2),
                                                               {{0.34f, 0.54f}, {0, 0.54f}}))}};
    case 'S':
        // The upper arc runs from the right over the top and the left to its bottom at y = 0.5;
        // the lower one starts at its top, y = 0.49, and turns the other way, so the join is
        // hardly visible.
        return {0.6f, {join(arc(0.3f, 0.255f, 0.27f, 0.245f, -kPi / 6, -3 * kPi / 2),
                            arc(0.3f, 0.745f, 0.3f, 0.255f, -kPi / 2, 5 * kPi / 6))}};
    case 'T': return {0.62f, {{{0, 0}, {0.62f, 0}}, {{0.31f, 0}, {0.31f, 1}}}};
    case 'X': return {0.62f, {{{0, 0}, {0.62f, 1}}, {{0.62f, 0}, {0, 1}}}};
    case 'Y': return {0.64f, {{{0, 0}, {0.32f, 0.5f}, {0.64f, 0}}, {{0.32f, 0.5f}, {0.32f, 1}}}};
    case 'Z': return {0.6f, {{{0, 0}, {0.6f, 0}, {0, 1}, {0.6f, 1}}}};
    case 'a': return {0.5f, {bowl, {{0.5f, 0.4f}, {0.5f, 1}}}};
    // Stopping 0.75 short of the full turn at both ends leaves the opening on the right, 1.5
    // radians wide.
    case 'c': return {0.46f, {arc(0.25f, 0.7f, 0.25f, 0.3f, -0.75f, -2 * kPi + 0.75f)}};
    case 'd': return {0.5f, {bowl, {{0.5f, 0}, {0.5f, 1}}}};
    case 'e':
        // The bar ends at (0.5, 0.7), exactly where the arc starts at angle 0, so bar and curve
        // are one stroke.
        return {0.5f, {join({{0, 0.7f}, {0.5f, 0.7f}}, arc(0.25f, 0.7f, 0.25f, 0.3f, 0, -2 * kPi + 0.8f))}};
    // The dot is a stroke only 0.01 long that gets its round shape from the line caps.
    case 'i': return {0.12f, {{{0.06f, 0.4f}, {0.06f, 1}}, {{0.06f, 0.16f}, {0.06f, 0.17f}}}};
    case 'l': return {0.12f, {{{0.06f, 0}, {0.06f, 1}}}};
    case 'n':
        return {0.5f, {{{0, 0.4f}, {0, 1}}, join(arc(0.25f, 0.66f, 0.25f, 0.26f, -kPi, 0), {{0.5f, 1}})}};
    case 'o': return {0.5f, {bowl}};
    case 'p': return {0.5f, {bowl, {{0, 0.4f}, {0, 1.3f}}}};
    case 't': return {0.4f, {{{0.14f, 0.12f}, {0.14f, 0.9f}, {0.22f, 1}, {0.4f, 1}}, {{0, 0.4f}, {0.38f, 0.4f}}}};
    case 'u':
        return {0.5f, {join({{0, 0.4f}}, arc(0.25f, 0.74f, 0.25f, 0.26f, kPi, 0)), {{0.5f, 0.4f}, {0.5f, 1}}}};
    case 'v': return {0.52f, {{{0, 0.4f}, {0.26f, 1}, {0.52f, 0.4f}}}};
    case 'w': return {0.74f, {{{0, 0.4f}, {0.17f, 1}, {0.37f, 0.5f}, {0.57f, 1}, {0.74f, 0.4f}}}};
    case 'x': return {0.5f, {{{0, 0.4f}, {0.5f, 1}}, {{0.5f, 0.4f}, {0, 1}}}};
    case U'\u03C1': return {0.5f, {bowl, {{0, 0.7f}, {0, 1.3f}}}};                          // ρ
    case U'\u0394': return {0.72f, {{{0.36f, 0}, {0.72f, 1}, {0, 1}, {0.36f, 0}}}};       // Δ
    case '|': return {0.08f, {{{0.04f, -0.05f}, {0.04f, 1.2f}}}};
    case '/': return {0.42f, {{{0.42f, 0}, {0, 1}}}};
    case '+': return {0.6f, {{{0, 0.55f}, {0.6f, 0.55f}}, {{0.3f, 0.25f}, {0.3f, 0.85f}}}};
    case '-': return {0.4f, {{{0, 0.6f}, {0.4f, 0.6f}}}};
    // No strokes but a width: the blank and unknown characters still move the pen.
    default: return {0.3f, {}};
    }
}

}  // namespace

float strokeTextWidth(std::string_view text, float capHeight) {
    float w = 0;
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) w += glyphFor(utf8::next(text, i)).width;
    // Spacing lies between characters, not after the last: "AT" at cap height 20 is (0.7 + 0.62 +
    // 0.16) · 20 = 29.6 wide.
    if (n > 1) w += kSpacing * (n - 1);
    return w * capHeight;
}

void paintStrokeText(PixelCanvas& canvas, std::string_view text, float cx, float y,
                     float capHeight, float thickness, Color c) {
    float x = cx - strokeTextWidth(text, capHeight) / 2;
    for (std::size_t i = 0; i < text.size();) {
        const Glyph g = glyphFor(utf8::next(text, i));
        for (const Stroke& s : g.strokes) {
            Stroke p;
            for (const PointF& q : s) p.push_back({x + q.x * capHeight, y + q.y * capHeight});
            canvas.polyline(p, thickness, c);
        }
        // This must add up as in strokeTextWidth, or the text would drift off cx.
        x += (g.width + kSpacing) * capHeight;
    }
}

}  // namespace rv
