// The pulsing marker: a filled round dot that fades from red to white and back once a second.
// Depends on kit/kit.h.
#pragma once

#include <cstdint>

#include "kit/kit.h"

namespace rv {

// (255, d, d) with d = 127.5 · cos(2π · t / 1000) + 127.5 for the millisecond clock t.
Color pulseMarkerColor(std::int64_t nowMs);

// Draws the marker of radius r at (x, y) (anti-aliased, 16 segments) in the colour of now.
void pulseMarker(Kit& kit, float x, float y, float r);

}  // namespace rv
