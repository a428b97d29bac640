// The pulsing marker.
#include "ui/pulse_marker.h"

#include <cmath>
#include <numbers>

namespace rv {

// Turns the millisecond clock into a red-to-white pulse and draws it as a dot; at 250 ms d is 127,
// about halfway.
Color pulseMarkerColor(std::int64_t nowMs) {
    const double phase = 2 * std::numbers::pi * double(nowMs % 1000) / 1000.0;
    const int d = int(127.5 * std::cos(phase) + 127.5);
    return rgb(255, d, d);
}

void pulseMarker(Kit& kit, float x, float y, float r) {
    kit.drawCircle(x, y, r, pulseMarkerColor(kit.nowMs()), Fill::Solid, 1.0f, 16, Aa::On);
}

}  // namespace rv
