/*
 * Checks how a row of radio choices is laid out, drawn, selected by the pointer and copied, using
 * a scripted kit. Layout turns label widths into the left and right edges of the hit areas; update
 * then reads the current input frame against them, draws the row and returns the selected index.
 * Tests of pointer input therefore lay out a second, matching group first, to learn where to aim
 * before the frames are scripted.
 */
#include "ui/radio_group.h"

#include <gtest/gtest.h>

#include "kit/kit_scripted.h"

namespace rv {
namespace {

// Font size 16: the scripted kit's narrow characters are 8 pixels wide.
RadioGroup makeGroup(int n) {
    RadioGroup g;
    g.setup(n, 16, 0);
    g.radius = 8;
    g.gap = 10;
    g.firstX = 100;
    g.rowY = 40;
    return g;
}

// Centre of choice i's hit area, on the row.
int middleOf(const RadioGroup& g, int i) { return (g.left[i] + g.right[i]) / 2; }
// This is rowY 40 plus the radius 8.
constexpr int kRowMid = 48;

TEST(RadioGroupLayout, HitAreasFollowLabelWidths) {
    ScriptedKit kit(640, 320);
    RadioGroup g = makeGroup(3);
    g.setLabel(0, "ab");
    g.setLabel(2, "abcd");
    g.layout(kit);
    // Once some label is set, a choice without one shows this text, 7 characters or 56 pixels
    // wide, instead of its number.
    EXPECT_EQ(g.labels[1], "Not set");
    // x[i] = x[i-1] + 2r + size/4 + gap + width(label i-1); end = next x - gap.
    EXPECT_EQ(g.left, (std::vector<int>{100, 100 + 16 + 4 + 10 + 16, 146 + 30 + 56}));
    EXPECT_EQ(g.right, (std::vector<int>{136, 146 + 20 + 56, 232 + 20 + 32}));
    EXPECT_EQ(g.totalWidth, 284 - 100);
}

TEST(RadioGroupLayout, NumericLabelsByDefault) {
    ScriptedKit kit(640, 320);
    RadioGroup g = makeGroup(3);
    g.update(kit);
    EXPECT_EQ(g.labels, (std::vector<std::string>{"0", "1", "2"}));
    ASSERT_EQ(kit.calls().size(), 3u * 4 - 2);  // three circles, outlines and labels, one dot
    EXPECT_EQ(kit.calls()[0].kind, DrawKind::Circle);
    EXPECT_EQ(kit.calls()[0].x0, 108);
    EXPECT_EQ(kit.calls()[0].y0, 48);
    EXPECT_EQ(kit.calls()[0].segments, 16);
    EXPECT_EQ(kit.calls()[2].radius, 5);  // the selected dot, r - 3
    EXPECT_EQ(kit.calls()[2].color, rgb(0, 180, 255));
    EXPECT_EQ(kit.calls()[3].kind, DrawKind::Text);
    // The label starts at 120: past the circle's 16 pixels and a quarter of the font size, 4.
    EXPECT_EQ(kit.calls()[3].x0, 100 + 2.5f * 8);
}

// Here hovered is the value expected after the last frame, -1 for none. A button held down freezes
// it: a drag from 1 onto 2 leaves both results at 1.
struct SelectCase {
    const char* name;
    std::vector<int> xs;       // pointer x per frame (choices by index: -1 = far left)
    std::vector<bool> down;
    int selected;
    int hovered;
};

TEST(RadioGroupBehavior, SelectionOnPressOfTheHoveredChoice) {
    const SelectCase cases[] = {
        {"hover then press", {2, 2}, {false, true}, 2, 2},
        {"press without hovering first", {2}, {true}, 0, -1},
        {"hover one, drag held onto another", {1, 1, 2}, {false, true, true}, 1, 1},
        {"hover one, move to another, press", {1, 2, 2}, {false, false, true}, 2, 2},
        {"hover, leave, press outside", {1, -1, -1}, {false, false, true}, 0, -1},
        {"hover only", {2}, {false}, 0, 2},
    };
    for (const SelectCase& c : cases) {
        ScriptedKit probe(640, 320);
        RadioGroup layoutOnly = makeGroup(3);
        layoutOnly.layout(probe);
        std::vector<InputFrame> frames;
        for (std::size_t k = 0; k < c.xs.size(); ++k) {
            const int x = c.xs[k] < 0 ? 5 : middleOf(layoutOnly, c.xs[k]);
            frames.push_back(InputFrame::mouse(x, kRowMid, c.down[k] ? kLeftButton : 0));
        }
        // The first frame is already current before a pump, and the loop pumps before each update,
        // so this extra one keeps the first scripted position from being skipped.
        frames.insert(frames.begin(), InputFrame::mouse(0, 0));
        ScriptedKit kit(640, 320, frames);
        RadioGroup g = makeGroup(3);
        int result = 0;
        while (kit.pumpMessages() == PumpResult::Running) result = g.update(kit);
        EXPECT_EQ(result, c.selected) << c.name;
        EXPECT_EQ(g.hovered, c.hovered) << c.name;
    }
}

TEST(RadioGroupBehavior, HoverShowsHandAndRespectsRowAndOffsets) {
    ScriptedKit probe(640, 320);
    RadioGroup ref = makeGroup(2);
    ref.layout(probe);
    const int x1 = middleOf(ref, 1);
    ScriptedKit kit(640, 320, {InputFrame::mouse(0, 0), InputFrame::mouse(x1, kRowMid),
                               InputFrame::mouse(x1, 40 + 17), InputFrame::mouse(x1 - 30, kRowMid + 100)});
    RadioGroup g = makeGroup(2);
    kit.pumpMessages();
    g.update(kit);
    EXPECT_EQ(g.hovered, 1);
    EXPECT_EQ(kit.cursor(), CursorShape::Hand);
    kit.pumpMessages();
    g.update(kit);  // one pixel below the circle
    EXPECT_EQ(g.hovered, -1);
    EXPECT_EQ(kit.cursor(), CursorShape::Arrow);
    kit.pumpMessages();
    // Offsets are added to the pointer: x1 - 30 + 30 is x1, and 148 - 100 is 48, the middle of the
    // row.
    g.viewOffsetX = 30;
    g.viewOffsetY = -100;
    g.update(kit);  // a scrolled surface: the offsets bring the pointer back onto choice 1
    EXPECT_EQ(g.hovered, 1);
}

TEST(RadioGroupCopy, TakesChoicesLabelsPositionsAndState) {
    ScriptedKit kit(640, 320);
    RadioGroup a = makeGroup(2);
    a.setLabel(0, "m");
    a.setLabel(1, "cm");
    a.selected = 1;
    a.layout(kit);
    RadioGroup b;
    // Neither setup nor layout is called on b, so its count, edges and laidOut flag can come only
    // from the copy.
    b.copyFrom(a);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.labels, a.labels);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.selected, 1);
    EXPECT_TRUE(b.laidOut);
}

}  // namespace
}  // namespace rv
