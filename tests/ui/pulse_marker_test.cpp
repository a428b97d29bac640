/*
 * Checks that the marker's colour swings once per second between white and red, and that it is
 * drawn as a single solid circle.
 */
#include "ui/pulse_marker.h"

#include <gtest/gtest.h>

#include "kit/kit_scripted.h"

namespace rv {
namespace {

TEST(PulseMarker, RedToWhiteOncePerSecond) {
    struct Case { std::int64_t t; int d; };
    // White at 0 and red at 500 ms; halfway, 127.5 comes out as 127.
    const Case cases[] = {{0, 255}, {250, 127}, {500, 0}, {750, 127}, {1000, 255}, {1500, 0}};
    for (const Case& c : cases) EXPECT_EQ(pulseMarkerColor(c.t), rgb(255, c.d, c.d)) << c.t;
}

TEST(PulseMarker, DrawsASmoothDiscOfSixteenSegments) {
    ScriptedKit kit(100, 100);
    pulseMarker(kit, 10, 20, 5);
    ASSERT_EQ(kit.calls().size(), 1u);
    const DrawCall& c = kit.calls()[0];
    EXPECT_EQ(c.kind, DrawKind::Circle);
    EXPECT_EQ(c.fill, Fill::Solid);
    EXPECT_EQ(c.aa, Aa::On);
    EXPECT_EQ(c.segments, 16);
    EXPECT_EQ(c.radius, 5);
    EXPECT_EQ(c.color, rgb(255, 255, 255));
}

}  // namespace
}  // namespace rv
