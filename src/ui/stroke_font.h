// A small stroke font for labels painted into the artwork drawn in code (icon sheets, button
// tiles): capitals A B M P S T X Y Z, lowercase a c d e i l n o p t u v w x, ρ, Δ, '|', '/',
// '+', '-' and the blank, drawn as round-capped lines so that they stay clean when scaled.
// Depends on ui/pixel_canvas.h.
#pragma once

#include <string_view>

#include "ui/pixel_canvas.h"

namespace rv {

// Width of the text in pixels for the cap height (characters without a glyph count as blanks).
float strokeTextWidth(std::string_view utf8, float capHeight);

// Paints the text with its cap top at y, horizontally centred on cx.
void paintStrokeText(PixelCanvas& canvas, std::string_view utf8, float cx, float y,
                     float capHeight, float thickness, Color c);

}  // namespace rv
