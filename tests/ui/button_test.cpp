/*
 * Checks when a button counts a click, what it draws and how it shortens its label. The rule is
 * tested directly through buttonBehavior(), whose ButtonFlags carry the press from one call to the
 * next, and through Button::update() on a ScriptedKit that plays input frames and records draw
 * calls. Both need one call per frame in order, starting with the pointer over the button and the
 * mouse button up, or a later press does not arm. Expected positions are computed from the shared
 * constants below.
 */
#include "ui/button.h"

#include <gtest/gtest.h>

#include "kit/kit_scripted.h"

namespace rv {
namespace {

constexpr int kX = 100, kY = 50, kW = 40, kH = 30, kP = 4;  // button at (100, 50), 40 x 30
constexpr int kInX = 120, kInY = 65;                          // its centre
// Left of and above the button, so neither coordinate is over it.
constexpr int kOutX = 10, kOutY = 10;

// The size of 10 set here returns as the literal 10 in the expected label positions, so the two
// have to change together.
Button makeButton() {
    Button b;
    b.width = kW;
    b.height = kH;
    b.pressOffset = kP;
    b.setLabel("Go");
    b.labelFontSize = 10;
    return b;
}

// Plays the frames; the button is shown once per frame with state 0 (one-shot use). Returns the
// number of clicks.
int clicksOf(const std::vector<InputFrame>& frames) {
    ScriptedKit kit(640, 320, frames);
    Button b = makeButton();
    int clicks = 0;
    // Updates before pumping, so frame 0 is seen as well; a plain while loop would skip it and
    // lose the hover that arms the button.
    do {
        // Passing 0 each time instead of the returned state keeps the button from latching, so
        // update() gives 1 in the frame of a click and 0 otherwise, and the sum is the click
        // count.
        clicks += b.update(kit, kX, kY, 7, 0);
    } while (kit.pumpMessages() == PumpResult::Running);
    return clicks;
}

struct ClickCase {
    const char* name;
    std::vector<InputFrame> frames;
    int clicks;
};

// A click needs a frame of hovering with the button up, then a press, then a release at the very
// pixel of the press; leaving that pixel in between cancels it. After a click, one more frame with
// the button up is needed, which is why "two clicks" has a fourth frame before its second press.
// The right and bottom edges are inclusive: (140, 80) is over the button, x = 141 is not.
TEST(ButtonBehavior, ClickRuleTable) {
    using F = InputFrame;
    const ClickCase cases[] = {
        {"press and release in place",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY)}, 1},
        {"held for several frames",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY, kLeftButton),
          F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY)}, 1},
        {"moved one pixel while held",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX + 1, kInY, kLeftButton),
          F::mouse(kInX + 1, kInY)}, 0},
        {"released one pixel away",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY + 1)}, 0},
        {"released away, then back over the press point",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX + 1, kInY),
          F::mouse(kInX, kInY), F::mouse(kInX, kInY)}, 0},
        {"pressed outside, moved in, released",
         {F::mouse(kOutX, kOutY), F::mouse(kOutX, kOutY, kLeftButton), F::mouse(kInX, kInY, kLeftButton),
          F::mouse(kInX, kInY)}, 0},
        {"arrives already pressed",
         {F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY)}, 0},
        {"pressed, left and came back while held",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kOutX, kOutY, kLeftButton),
          F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY)}, 0},
        {"two clicks",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY),
          F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY)}, 2},
        {"a press in the frame right after a click is not armed yet",
         {F::mouse(kInX, kInY), F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY),
          F::mouse(kInX, kInY, kLeftButton), F::mouse(kInX, kInY)}, 1},
        {"edge of the rectangle counts as over it",
         {F::mouse(kX + kW, kY + kH), F::mouse(kX + kW, kY + kH, kLeftButton), F::mouse(kX + kW, kY + kH)}, 1},
        {"one pixel beyond the edge",
         {F::mouse(kX + kW + 1, kInY), F::mouse(kX + kW + 1, kInY, kLeftButton), F::mouse(kX + kW + 1, kInY)}, 0},
    };
    // Each case gets a new kit and button, so no press carries over, and the name tells which case
    // failed.
    for (const ClickCase& c : cases) EXPECT_EQ(clicksOf(c.frames), c.clicks) << c.name;
}

TEST(ButtonBehavior, PressMovesTheButtonAndItsShadow) {
    ButtonFlags f;
    // The result is not needed, but the call is: it records the hover without which the next press
    // would not arm.
    buttonBehavior(f, kX, kY, kW, kH, kP, {kInX, kInY, false}, 0);
    // While held, the face moves by 4 and the shadow by 4 / 4 = 1. The state is still 0, because
    // it changes on release.
    const ButtonFrame held = buttonBehavior(f, kX, kY, kW, kH, kP, {kInX, kInY, true}, 0);
    EXPECT_TRUE(f.pressed);
    EXPECT_EQ(held.drawOffset, kP);
    EXPECT_EQ(held.shadowOffset, kP / 4);
    EXPECT_EQ(held.state, 0);
    // The release flips the state in the same call, so this frame is already drawn with the
    // latched offsets, 3 for the face and 4 for the shadow.
    const ButtonFrame released = buttonBehavior(f, kX, kY, kW, kH, kP, {kInX, kInY, false}, 0);
    EXPECT_TRUE(released.clicked);
    EXPECT_EQ(released.state, 1);
    // Now latched: pushed in by p - 1, shadow by p.
    EXPECT_EQ(released.drawOffset, kP - 1);
    EXPECT_EQ(released.shadowOffset, kP);
}

TEST(ButtonBehavior, LatchedToggleDrawnPushedInAndClearedByOneClick) {
    ScriptedKit kit(640, 320,
                    {InputFrame::mouse(kOutX, kOutY), InputFrame::mouse(kInX, kInY),
                     InputFrame::mouse(kInX, kInY, kLeftButton), InputFrame::mouse(kInX, kInY)});
    Button b = makeButton();
    int state = 1;
    // The pointer is outside, so the offset of 3, giving (103, 53), comes from the latched state
    // alone.
    state = b.update(kit, kX, kY, 7, state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(b.drawX, kX + kP - 1);
    EXPECT_EQ(b.drawY, kY + kP - 1);
    // Stops the test here if nothing was drawn, since back() on an empty list is undefined.
    ASSERT_FALSE(kit.calls().empty());
    const DrawCall& face = kit.calls().back();
    EXPECT_EQ(face.kind, DrawKind::Box);  // the state overlay over the face
    std::vector<int> states;
    while (kit.pumpMessages() == PumpResult::Running) states.push_back(state = b.update(kit, kX, kY, 7, state));
    // One entry each for hover, press and release: the toggle keeps its 1 while held and drops to
    // 0 on release.
    EXPECT_EQ(states, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(b.drawX, kX);  // released: no longer pushed in
}

TEST(ButtonDrawing, ImageButtonWithShadowOverlayAndLabel) {
    ScriptedKit kit(640, 320, {InputFrame::mouse(kInX, kInY)});
    Button b = makeButton();
    // 9 and 7 are merely distinct image handles, so the recorded calls show which image was drawn
    // when.
    b.shadowImage = 9;
    b.shadowDistance = 1;
    b.labelPlacement = 2;
    b.update(kit, kX, kY, 7, 0);
    const auto& calls = kit.calls();
    // Drawn from back to front: shadow, face, hover overlay, label. ASSERT rather than EXPECT,
    // because the lines below index all four.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, DrawKind::ImageStretched);
    EXPECT_EQ(calls[0].image, 9);
    EXPECT_EQ(calls[0].alpha, 128);
    EXPECT_EQ(calls[0].x0, kX + 1);
    EXPECT_EQ(calls[1].image, 7);
    EXPECT_EQ(calls[1].x0, kX);
    EXPECT_EQ(calls[1].x1, kX + kW);
    EXPECT_EQ(calls[2].kind, DrawKind::Box);
    EXPECT_EQ(calls[2].color.a, 16);  // hover overlay
    EXPECT_EQ(calls[3].kind, DrawKind::Text);
    EXPECT_EQ(calls[3].text, "Go");
    EXPECT_EQ(calls[3].color, rgb(50, 50, 50));
    // Asked of the same kit, so the expected position does not depend on a fixed glyph width.
    const int labelWidth = kit.textWidth("Go", 0);
    EXPECT_EQ(calls[3].x0, kX + (kW - labelWidth) / 2);
    // Placement 2 puts the label inside along the bottom edge: 50 + 30 - 10 = 70.
    EXPECT_EQ(calls[3].y0, kY + kH - 10);
    EXPECT_EQ(kit.cursor(), CursorShape::Hand);
}

TEST(ButtonDrawing, LabelUnderTheButtonAndNoneWithoutHover) {
    ScriptedKit kit(640, 320, {InputFrame::mouse(kInX, kInY), InputFrame::mouse(kOutX, kOutY)});
    Button b = makeButton();
    b.update(kit, kX, kY, 7, 0);
    ASSERT_EQ(kit.calls().back().kind, DrawKind::Text);
    EXPECT_EQ(kit.calls().back().x0, kX);
    // Without a chosen placement the label goes below the button, past the press offset: 50 + 30 +
    // 4 = 84.
    EXPECT_EQ(kit.calls().back().y0, kY + kH + kP);
    // The first frame recorded a label, which has to be gone before the loop checks that no text
    // is drawn.
    kit.clear();
    kit.pumpMessages();
    b.update(kit, kX, kY, 7, 0);
    for (const DrawCall& c : kit.calls()) EXPECT_NE(c.kind, DrawKind::Text);
    EXPECT_EQ(kit.cursor(), CursorShape::Arrow);
}

TEST(ButtonDrawing, TextButtonCentredWithHighlight) {
    ScriptedKit kit(640, 320, {InputFrame::mouse(kOutX, kOutY)});
    Button b = makeButton();
    b.highlightColor = rgb(0, 255, 0);
    // Image 0 selects the text button, which shows its label without hover. The pointer is
    // outside, so the fourth call is the highlight and not a hover overlay.
    b.update(kit, kX, kY, 0, 0, ButtonDraw::Shown, Highlight::On);
    const auto& calls = kit.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].fill, Fill::Solid);
    EXPECT_EQ(calls[0].color, rgb(250, 250, 250));
    EXPECT_EQ(calls[1].fill, Fill::Outline);
    EXPECT_EQ(calls[1].color, rgb(200, 200, 200));
    EXPECT_EQ(calls[2].kind, DrawKind::Text);
    EXPECT_EQ(calls[2].x0, kX + (kW - kit.textWidth("Go", 0)) / 2);
    // Centred by font size: 50 + (30 - 10) / 2 = 60.
    EXPECT_EQ(calls[2].y0, kY + (kH - 10) / 2);
    EXPECT_EQ(calls[3].color, rgba(0, 255, 0, 32));
}

TEST(ButtonDrawing, HiddenButtonStillBehaves) {
    ScriptedKit kit(640, 320, {InputFrame::mouse(kInX, kInY), InputFrame::mouse(kInX, kInY, kLeftButton),
                               InputFrame::mouse(kInX, kInY)});
    Button b = makeButton();
    int clicks = 0;
    do {
        clicks += b.update(kit, kX, kY, 7, 0, ButtonDraw::Hidden);
    } while (kit.pumpMessages() == PumpResult::Running);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(kit.calls().empty());
}

// The limit counts characters while size() counts bytes. Each kana takes three bytes in UTF-8, so
// 120 of them are cut to 99 characters, or 297 bytes; a limit of 99 bytes would leave just 33.
TEST(ButtonLabel, CutAt99CharactersWithoutSplittingOne) {
    Button b;
    std::string longAscii(150, 'x');
    b.setLabel(longAscii);
    EXPECT_EQ(b.label.size(), 99u);
    std::string kana;
    for (int i = 0; i < 120; ++i) kana += "\xE3\x81\x82";  // あ
    b.setLabel(kana);
    EXPECT_EQ(b.label.size(), 99u * 3);
}

}  // namespace
}  // namespace rv
