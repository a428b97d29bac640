/*
 * Drives rv::ScriptedKit through prepared lists of InputFrame and checks what its input queries,
 * virtual clock, text boxes and draw records report, then checks the mapping of font names and the
 * font engine. The first frame is current as soon as the kit is built, and pumpMessages() moves to
 * the next one, so a script of n frames allows n - 1 pumps before the window counts as closed. The
 * kit tests expect fixed text metrics, whereas the FontEngine test opens real faces and depends on
 * the families installed on the machine.
 */
#include "kit/kit_scripted.h"

#include <gtest/gtest.h>

#include "kit/kit_fonts.h"

namespace {

using rv::InputFrame;
using rv::Key;
using rv::MouseButton;

// Pressed and released are edges between two neighbouring frames, while down is the state of the
// current one. The left button goes down in frame 1 (down and pressed), is held in frame 2 (down
// alone) and is up in frame 3 (released alone).
TEST(ScriptedKit, PressedThisFrameComparesWithThePreviousSnapshot) {
    std::vector<InputFrame> frames = {
        InputFrame::mouse(5, 5),
        InputFrame::mouse(5, 5, rv::kLeftButton),
        InputFrame::mouse(6, 5, rv::kLeftButton),
        InputFrame::mouse(6, 5),
        InputFrame::pressKeys({Key::Enter}),
        InputFrame::pressKeys({Key::Enter, Key::LeftShift}),
        InputFrame::pressKeys({}),
    };
    // The wheel belongs to a single frame: row 3 expects -2 and row 4 expects 0 again, so movement
    // does not add up across pumps.
    frames[3].wheel = -2;
    rv::ScriptedKit kit(100, 80, frames);
    // Row i describes frame i, so a frame added to the script needs a row here. The key frames
    // expect x = 0: the pointer position comes from the current frame and is not carried over from
    // the mouse frames before it.
    struct Expect {
        bool leftDown, leftPressed, leftReleased, enterDown, enterPressed, enterReleased;
        int x, wheel;
    } expected[] = {
        {false, false, false, false, false, false, 5, 0},
        {true, true, false, false, false, false, 5, 0},
        {true, false, false, false, false, false, 6, 0},
        {false, false, true, false, false, false, 6, -2},
        {false, false, false, true, true, false, 0, 0},
        {false, false, false, true, false, false, 0, 0},
        {false, false, false, false, false, true, 0, 0},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Frame 0 needs no pump. Pumping at i = 0 as well would compare every row with the frame
        // after it and reach the end of the script at the last row.
        if (i > 0) {
            ASSERT_EQ(kit.pumpMessages(), rv::PumpResult::Running);
        }
        const Expect& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(kit.mouseDown(MouseButton::Left), e.leftDown);
        EXPECT_EQ(kit.mousePressed(MouseButton::Left), e.leftPressed);
        EXPECT_EQ(kit.mouseReleased(MouseButton::Left), e.leftReleased);
        EXPECT_EQ(kit.keyDown(Key::Enter), e.enterDown);
        EXPECT_EQ(kit.keyPressed(Key::Enter), e.enterPressed);
        EXPECT_EQ(kit.keyReleased(Key::Enter), e.enterReleased);
        EXPECT_EQ(kit.mouseX(), e.x);
        EXPECT_EQ(kit.wheel(), e.wheel);
    }
    EXPECT_TRUE(kit.keyDown(Key::Enter) == false && !kit.anyKeyDown());
    // The script has run out: the window counts as closed.
    EXPECT_EQ(kit.pumpMessages(), rv::PumpResult::Closed);
    // Seven frames give six moves; the pump that returned Closed is not counted.
    EXPECT_EQ(kit.framesPumped(), 6);
}

// A frame's duration is added when a pump leaves that frame, and waitMs() adds to the same clock
// at once: 7 + 100 = 107 after the first pump, then 107 + 250 = 357.
TEST(ScriptedKit, VirtualClockAdvancesByFramesAndWaits) {
    std::vector<InputFrame> frames(3);
    frames[0].durationMs = 100;
    frames[1].durationMs = 250;
    rv::ScriptedKit kit(10, 10, frames);
    EXPECT_EQ(kit.nowMs(), 0);
    kit.waitMs(7);
    kit.pumpMessages();
    EXPECT_EQ(kit.nowMs(), 107);
    kit.pumpMessages();
    EXPECT_EQ(kit.nowMs(), 357);
}

TEST(ScriptedKit, TypedTextKeysClipboardAndDropsReachTheKit) {
    // Frame 0 stays empty because it is already current before the text box exists. The input
    // starts in frame 1, which the first pump reaches, and five pumps play all of it.
    std::vector<InputFrame> frames(6);
    frames[1].text = "12日";
    // Backspace removes 日 as one character although it takes three bytes in UTF-8, which leaves
    // "12".
    frames[2].keys = {Key::Backspace};
    // Ctrl stays down over this frame and the next while A changes to C, so the box sees select
    // all and then copy, which puts "12" on the clipboard.
    frames[3].keys = {Key::LeftCtrl, Key::A};
    frames[4].keys = {Key::LeftCtrl, Key::C};
    frames[5].droppedFiles = {"/tmp/a/param.txt"};
    // The drop and the Enter key share a frame, and both must arrive. Enter ends the box but keeps
    // its text.
    frames[5].keys = {Key::Enter};
    rv::ScriptedKit kit(10, 10, frames);
    const rv::TextInputHandle box = kit.createTextInput({});
    kit.setActiveTextInput(box);
    kit.setFileDropEnabled(true);
    for (int i = 0; i < 5; ++i) kit.pumpMessages();
    EXPECT_EQ(kit.textInputText(box), "12");
    EXPECT_EQ(kit.clipboardText(), "12");
    EXPECT_EQ(kit.textInputState(box), rv::TextInputState::Entered);
    EXPECT_EQ(kit.takeDroppedFiles(), std::vector<std::string>{"/tmp/a/param.txt"});
    // Taking the dropped files empties the list, so a caller has to keep the result of the first
    // call.
    EXPECT_TRUE(kit.takeDroppedFiles().empty());
}

// A click goes to the nearest boundary between characters, and the exact middle counts for the
// right-hand one: x = 4 gives 0 and x = 5 gives 1. Inside the wide character, 25 is left of its
// middle and gives 2, while 34 gives 3. Positions outside the text are held to 0 and to the
// character count, 4.
TEST(ScriptedKit, ClickPositionsGiveCaretIndices) {
    rv::ScriptedKit kit(10, 10);
    const rv::FontHandle font = kit.createFont({"Consolas", 20, 4, 0});  // 10 px a narrow char
    struct Case {
        int x, index;
    } cases[] = {{-5, 0}, {4, 0}, {5, 1}, {14, 1}, {24, 2}, {25, 2}, {34, 3}, {500, 4}};
    for (const Case& c : cases) {
        // "ab日c": boundaries at 0, 10, 20, 40, 50; the wide character's middle is at 30.
        EXPECT_EQ(kit.caretIndexAt("ab日c", font, c.x), c.index) << c.x;
    }
}

// The next pump sets the shape back to Arrow, so code that wants another cursor has to ask for it
// again in each frame.
TEST(ScriptedKit, CursorRequestLastsOneFrame) {
    rv::ScriptedKit kit(10, 10, std::vector<InputFrame>(3));
    kit.setCursor(rv::CursorShape::Hand);
    EXPECT_EQ(kit.cursor(), rv::CursorShape::Hand);
    kit.pumpMessages();
    EXPECT_EQ(kit.cursor(), rv::CursorShape::Arrow);
}

TEST(ScriptedKit, RecordsDrawingPerFrame) {
    rv::ScriptedKit kit(200, 100, std::vector<InputFrame>(3));
    const rv::FontHandle font = kit.createFont({"Consolas", 20, 4, 0});
    kit.drawBox(1, 2, 30, 40, rv::rgb(255, 0, 0), rv::Fill::Solid);
    kit.drawText(10, 50, "ab日", rv::rgb(0, 0, 0), font);
    kit.drawLine(0, 0, 5, 5, rv::rgba(1, 2, 3, 4), 2.0f, rv::Aa::On);
    ASSERT_EQ(kit.calls().size(), 3u);
    // This reference and the one for the text point into the kit's current record, so their use
    // has to come before present() and clear(), which replace that record.
    const rv::DrawCall& box = kit.calls()[0];
    EXPECT_EQ(box.kind, rv::DrawKind::Box);
    // A box keeps its second corner as it was passed in: x1 is 30, not 1 + 30.
    EXPECT_EQ(box.x1, 30);
    EXPECT_EQ(box.color, rv::rgb(255, 0, 0));
    const rv::DrawCall& text = kit.calls()[1];
    EXPECT_EQ(text.kind, rv::DrawKind::Text);
    EXPECT_EQ(text.text, "ab日");
    // Fixed metrics: 10 for each narrow character, 20 for the wide one.
    EXPECT_EQ(kit.textWidth("ab日", font), 40);
    // For text the far corner is worked out from the metrics: 10 + 40 = 50 across, and 50 + 20 =
    // 70 down with the font size as the height.
    EXPECT_EQ(text.x1, 50);
    EXPECT_EQ(text.y1, 70);
    EXPECT_EQ(kit.calls()[2].aa, rv::Aa::On);
    // present() files the three calls as a finished frame, which stays readable after the next
    // clear().
    kit.present();
    kit.clear();
    ASSERT_EQ(kit.presentedFrames().size(), 1u);
    EXPECT_EQ(kit.presentedFrames()[0].size(), 3u);
    // Clearing the back buffer starts a new record holding only the clear.
    ASSERT_EQ(kit.calls().size(), 1u);
    EXPECT_EQ(kit.calls()[0].kind, rv::DrawKind::Clear);
    // Draws into a surface are marked with it.
    const rv::ImageHandle surface = kit.createSurface(16, 16);
    kit.setDrawTarget(surface);
    kit.drawCircle(4, 4, 3, rv::rgb(0, 0, 255), rv::Fill::Solid, 1, 16);
    // Changing the target adds no record, so the last call is still the circle, marked with the
    // surface that was set when it was drawn.
    kit.setDrawTarget(0);
    EXPECT_EQ(kit.calls().back().target, surface);
    EXPECT_EQ(kit.calls().back().segments, 16);
}

// Bold can come from the face name or from the thickness: "Consolas Bold" is bold at 4, and plain
// Consolas is bold at 6, while a thickness of 5 is still regular. A face that is itself an
// installed family, such as DejaVu Sans, keeps its name.
TEST(FontMapping, ProgramFacesMapToInstalledFamilies) {
    struct Case {
        const char* face;
        int thickness;
        const char* family;
        bool bold;
    } cases[] = {
        {"Consolas", 4, "DejaVu Sans Mono", false},
        {"Consolas", 6, "DejaVu Sans Mono", true},
        {"Consolas Bold", 4, "DejaVu Sans Mono", true},
        {"Times New Roman Bold", 16, "DejaVu Serif", true},
        {"Meiryo UI", 4, "Noto Sans CJK JP", false},
        {"Yu Gothic UI", 5, "Noto Sans CJK JP", false},
        {"DejaVu Sans", 4, "DejaVu Sans", false},
    };
    for (const Case& c : cases) {
        const rv::FaceRequest r = rv::mapFace(c.face, c.thickness);
        EXPECT_EQ(r.family, c.family) << c.face;
        EXPECT_EQ(r.bold, c.bold) << c.face;
    }
}

}  // namespace

namespace {

// Needs the fonts of scripts/install-deps.sh (fonts-dejavu-core, fonts-noto-cjk).
TEST(FontEngine, FacesResolveAndMixedScriptFallsBackPerCharacter) {
    rv::FontEngine fonts;
    struct Case {
        rv::FontSpec request;
        const char* family;
    } cases[] = {
        {{"Consolas", 20, 4, 0}, "DejaVu Sans Mono"},
        {{"Meiryo UI", 20, 4, 0}, "Noto Sans CJK JP"},  // a face inside a .ttc collection
        {{"Times New Roman Bold", 20, 16, 0}, "DejaVu Serif"},
    };
    for (const Case& c : cases) {
        const int f = fonts.open(c.request);
        // open() reports failure with a negative number. The calls below need a valid font, hence
        // ASSERT instead of EXPECT.
        ASSERT_GE(f, 0) << c.request.face;
        EXPECT_EQ(fonts.primaryFamily(f), c.family);
        // The line height is the size: the ascent is most of it.
        EXPECT_GT(fonts.ascent(f), c.request.size / 2);
        EXPECT_LT(fonts.ascent(f), c.request.size);
    }
    const int mono = fonts.open({"Consolas", 20, 4, 0});
    // A GlyphRef names a face and a glyph index within that face. Face 0 is the one requested, and
    // higher numbers are fallbacks, so an index means nothing without its face.
    const rv::GlyphRef latin = fonts.glyph(mono, U'A');
    const rv::GlyphRef han = fonts.glyph(mono, U'日');
    EXPECT_EQ(latin.face, 0);
    EXPECT_GT(han.face, 0) << "the monospace face has no 日: another face must draw it";
    // Index 0 is a font's glyph for missing characters, so another value shows that the fallback
    // face really has 日.
    EXPECT_NE(han.index, 0u);
    const rv::GlyphImage img = fonts.render(mono, han, 0);
    EXPECT_GT(img.width, 8);
    EXPECT_GT(img.height, 8);
    // An edge grows the glyph by its size on every side.
    const rv::GlyphImage edged = fonts.render(mono, latin, 2);
    const rv::GlyphImage plain = fonts.render(mono, latin, 0);
    // An edge of 2 adds 2 pixels on the left and 2 on the right: the width grows by 4 and the left
    // offset moves out by 2.
    EXPECT_EQ(edged.width, plain.width + 4);
    EXPECT_EQ(edged.left, plain.left - 2);
    EXPECT_EQ(fonts.textWidth(mono, "AA"), 2 * latin.advance);
}

}  // namespace
