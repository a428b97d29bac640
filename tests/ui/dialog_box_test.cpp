/*
 * Checks a dialog box's measured geometry, drawing, input handling and return values against a
 * scripted kit, with no real window. A typical test builds a kit from a size and a list of input
 * frames, creates the box on it, sets fields such as style, then calls either measure for layout
 * alone or run for a whole showing. A third argument of 1 makes run draw once and return; with 0
 * it loops over the scripted frames until something ends it. Running out of frames fires the
 * closed action, so closedCount tells an answer from an exhausted script.
 */
#include "ui/dialog_box.h"

#include <gtest/gtest.h>

#include "kit/kit_scripted.h"

namespace rv {
namespace {

// Font size 16 on the scripted kit: "a" is 8 wide, so the box is 400 wide; gap 4, margin 16.
class DialogBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        setWindowClosedAction([this] { ++closedCount; });
    }
    // The action installed in SetUp captures the fixture, which is destroyed after each test, so
    // an empty one replaces it before that pointer goes stale.
    void TearDown() override { setWindowClosedAction([] {}); }

    // Frames of waiting long enough for the ENTER guard to pass (16 ms each).
    static std::vector<InputFrame> idle(int n, int x = 0, int y = 0) {
        return std::vector<InputFrame>(n, InputFrame::mouse(x, y));
    }
    static void add(std::vector<InputFrame>& to, const std::vector<InputFrame>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
    // Hover, press, release at (x, y).
    static std::vector<InputFrame> clickAt(int x, int y) {
        return {InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton), InputFrame::mouse(x, y)};
    }

    int closedCount = 0;
};

TEST_F(DialogBoxTest, CreateLaysOutCentred) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    EXPECT_EQ(box.width, 400);
    EXPECT_EQ(box.height, 320 / 3);
    EXPECT_EQ(box.x, 120);
    EXPECT_EQ(box.y, (320 - 106) / 2);
    EXPECT_EQ(box.lineGap, 4);
    EXPECT_EQ(box.innerMargin, 16);
    EXPECT_EQ(box.buttons[kDialogNext].label, "Next");
    EXPECT_EQ(box.buttons[kDialogBin].label, "Bin");
    EXPECT_EQ(box.buttons[kDialogYes].shadowImage, box.icons[8]);
}

TEST_F(DialogBoxTest, SetButtonsKinds) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    struct Case { int kind, set; int button; const char* label; };
    // One box runs through the rows in order, so a row also shows that labels are rewritten: kind
    // 6 leaves the Yes button reading OK, and kind 0 after it must bring back Yes. The same holds
    // for Return in kind 8 and Prev in kind 7.
    const Case cases[] = {{5, 4, kDialogYes, "OK"}, {5, 4, kDialogNo, "Cancel"}, {8, 2, kDialogPrev, "Return"},
                          {6, 5, kDialogYes, "OK"}, {0, 0, kDialogYes, "Yes"}, {7, 0, kDialogPrev, "Prev"}};
    for (const Case& c : cases) {
        box.setButtons(c.kind);
        EXPECT_EQ(box.buttonSet, c.set) << c.kind;
        EXPECT_EQ(box.buttons[c.button].label, c.label) << c.kind;
    }
}

TEST_F(DialogBoxTest, MeasuresHeightInputAreaAndButtonRow) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    box.setButtons(5);
    box.measure(kit, "Hello world");
    EXPECT_EQ(box.lines.size(), 1u);
    // One 20 pixel line, two 16 pixel margins, then a 6 pixel gap and a 64 pixel button row: 122,
    // which centres the box at y = 99.
    EXPECT_EQ(box.height, 20 + 32 + 6 + 64);
    EXPECT_EQ(box.y, (320 - box.height) / 2);
    EXPECT_EQ(box.inputWidth, 400 * 2 / 3);
    EXPECT_EQ(box.inputHeight, 6 + 16);
    EXPECT_EQ(box.inputY, box.y + 6 + 20 + 16);
    EXPECT_EQ(box.buttonRowY, box.inputY);

    box.hasTextInput = true;
    box.title = "Title";
    box.measure(kit, "Hello world");
    // The extra 54 is the 20 pixel title line plus the 22 pixel input and the 12 pixels that
    // separate it from the buttons, giving 176.
    EXPECT_EQ(box.height, 20 + 32 + 6 + 64 + 20 + 16 + 18);
    EXPECT_EQ(box.inputY, box.y + 6 + 20 + 16 + 20);  // below the title's line too
    EXPECT_EQ(box.buttonRowY, box.inputY + box.inputHeight + 12);
}

TEST_F(DialogBoxTest, BracketedItemsWrapOntoTheirOwnLines) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    box.measure(kit, "Check the input: [0] cfl [1] latts");
    // The whole text is 34 characters, 272 pixels, well within the 368 between the margins, so
    // these breaks come from the brackets and not from the width.
    EXPECT_EQ(box.lines, (std::vector<std::string>{"Check the input: ", "[0] cfl ", "[1] latts"}));
    EXPECT_EQ(box.height, 3 * 20 + 32);
}

TEST_F(DialogBoxTest, JapaneseTextWrapsBetweenCharacters) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    std::string text;
    for (int i = 0; i < 30; ++i) text += "\xE3\x81\x82";  // あ, 16 wide: 23 fit in 368
    box.measure(kit, text);
    ASSERT_EQ(box.lines.size(), 2u);
    // Sizes are in bytes and each of these characters takes three in UTF-8, so 23 * 3 also shows
    // that no character was split; a 24th would need 384 pixels.
    EXPECT_EQ(box.lines[0].size(), 23u * 3);
    EXPECT_EQ(box.lines[1].size(), 7u * 3);
}

TEST_F(DialogBoxTest, FixedHeightBoxContinuesInColumns) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    box.fixedHeight = true;
    box.height = 100;  // (100 - 2 margins) / 20 = 3 lines per column
    box.run(kit, "[1] a [2] b [3] c [4] d [5] e [6] f [7] g", 1, 0);
    EXPECT_EQ(box.height, 100);
    std::vector<std::pair<float, float>> at;
    for (const DrawCall& c : kit.calls()) {
        if (c.kind == DrawKind::Text) at.push_back({c.x0 - box.x, c.y0 - box.y});
    }
    ASSERT_EQ(at.size(), 7u);
    // Integer division gives 133, so the columns start 16, 149 and 282 pixels into the box. Items
    // 0 to 2 fill the first, 3 to 5 the second, and item 6 opens the third.
    const float column = 400 / 3;
    EXPECT_EQ(at[2], (std::pair<float, float>{16, 56}));
    EXPECT_EQ(at[3], (std::pair<float, float>{16 + column, 16}));
    EXPECT_EQ(at[6], (std::pair<float, float>{16 + 2 * column, 16}));
}

TEST_F(DialogBoxTest, TitleIsCutAt400Characters) {
    DialogBox box;
    std::string title;
    for (int i = 0; i < 450; ++i) title += "\xE3\x81\x82";
    box.setTitle(title);
    // The limit counts characters, not bytes: 450 go in and 400 three-byte ones remain.
    EXPECT_EQ(box.title.size(), 400u * 3);
}

TEST_F(DialogBoxTest, FloatingBoxFlipsAtTheWindowEdge) {
    ScriptedKit kit(640, 320, {InputFrame::mouse(600, 300), InputFrame::mouse(20, 30)});
    DialogBox box;
    box.create(kit, 16, 0);
    box.floating = true;
    box.anchorMode = 1;
    box.measure(kit, "tip");
    // Opening right of the pointer would end at 605 + 400 = 1005, past the 640 wide window, so the
    // box goes to its left at 195. Vertically 305 + 52 passes 320 as well, which puts it above the
    // pointer at 243.
    EXPECT_EQ(box.x, 600 - 5 - 400);
    EXPECT_EQ(box.y, 300 - 5 - box.height);
    // The first frame is current before any pump; this moves the pointer to (20, 30), where the
    // box fits to the right and below.
    kit.pumpMessages();
    box.measure(kit, "tip");
    EXPECT_EQ(box.x, 25);
    EXPECT_EQ(box.y, 35);
    box.anchorMode = 0;
    box.measure(kit, "tip");
    EXPECT_EQ(box.x, 20);
    EXPECT_EQ(box.y, 30 - box.height);
}

TEST_F(DialogBoxTest, FloatingModalBoxStaysWhereItOpened) {
    // Opened beside the pointer at (100, 100); the pointer then goes to the OK button and clicks.
    ScriptedKit probe(640, 320, {InputFrame::mouse(100, 100)});
    // Measuring a second box of the same setup gives the button position before the script is
    // written, since the frames must exist when the real kit is built.
    DialogBox layout;
    layout.create(probe, 16, 0);
    layout.floating = true;
    layout.anchorMode = 1;
    layout.setButtons(6);
    layout.measure(probe, "Question");
    ASSERT_EQ(layout.x, 105);
    const int okX = layout.x + (400 - 64) / 2 + 32, okY = layout.buttonRowY + 32;
    std::vector<InputFrame> frames = idle(3, 100, 100);
    add(frames, clickAt(okX, okY));
    add(frames, idle(3, okX, okY));
    ScriptedKit kit(640, 320, frames);
    DialogBox box;
    box.create(kit, 16, 0);
    box.floating = true;
    box.anchorMode = 1;
    box.setButtons(6);
    EXPECT_EQ(box.run(kit, "Question", 0, 0), 1);
    // A box that followed the pointer to the button would have moved away from x = 105 and taken
    // the button with it.
    EXPECT_EQ(box.x, 105);
    EXPECT_EQ(closedCount, 0);
}

TEST_F(DialogBoxTest, SingleFrameBoxShownAgainActivatesItsInputAgain) {
    ScriptedKit kit(640, 320, idle(5));
    const TextInputHandle caller = kit.createTextInput({});
    DialogBox box;
    box.create(kit, 16, 0);
    box.hasTextInput = true;
    EXPECT_EQ(box.run(kit, "value?", 1, caller), 0);
    EXPECT_EQ(kit.activeTextInput(), box.input);
    // The caller takes its box back while the tip is not shown; a later showing takes it again.
    kit.setActiveTextInput(caller);
    kit.waitMs(1000);
    EXPECT_EQ(box.run(kit, "value?", 1, caller), 0);
    EXPECT_EQ(kit.activeTextInput(), box.input);
}

TEST_F(DialogBoxTest, SingleFrameBoxReturnsAtOnceAfterDrawing) {
    ScriptedKit kit(640, 320, idle(5));
    DialogBox box;
    box.create(kit, 16, 0);
    box.style = 1;
    EXPECT_EQ(box.run(kit, "A tooltip", 1, 0), 0);
    EXPECT_EQ(kit.framesPumped(), 0);
    ASSERT_GE(kit.calls().size(), 3u);
    EXPECT_EQ(kit.calls()[0].kind, DrawKind::Box);
    EXPECT_EQ(kit.calls()[0].color, rgb(0, 180, 255));
    const DrawCall& text = kit.calls().back();
    EXPECT_EQ(text.kind, DrawKind::Text);
    EXPECT_EQ(text.text, "A tooltip");
    EXPECT_EQ(text.color, rgb(255, 255, 255));
    EXPECT_EQ(text.x0, box.x + 16);
}

TEST_F(DialogBoxTest, TextOnlyStyleDrawsNoBox) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    box.style = 6;
    box.run(kit, "status", 1, 0);
    ASSERT_EQ(kit.calls().size(), 1u);
    EXPECT_EQ(kit.calls()[0].color, rgb(250, 250, 250));
}

TEST_F(DialogBoxTest, EnterReturnsOneForButtonSetFour) {
    // Thirty frames of 16 ms put the key at 480 ms, past the 400 ms guard.
    std::vector<InputFrame> frames = idle(30);
    frames.push_back(InputFrame::pressKeys({Key::Enter}));
    add(frames, idle(5));
    ScriptedKit kit(640, 320, frames);
    DialogBox box;
    box.create(kit, 16, 0);
    box.setButtons(5);
    EXPECT_EQ(box.run(kit, "Terminate?", 0, 0), 1);
    // With the first frame current before pumping, 30 pumps reach index 30, the ENTER frame, so
    // the box ended on that very press.
    EXPECT_EQ(kit.framesPumped(), 30);
    EXPECT_EQ(closedCount, 0);
}

TEST_F(DialogBoxTest, EnterIgnoredFor400MsAfterOpening) {
    std::vector<InputFrame> frames = idle(1);
    frames.push_back(InputFrame::pressKeys({Key::Enter}));  // at 16 ms
    add(frames, idle(20));
    frames.push_back(InputFrame::pressKeys({Key::Enter}));  // at 352 ms
    add(frames, idle(10));
    ScriptedKit kit(640, 320, frames);
    DialogBox box;
    box.create(kit, 16, 0);
    box.setButtons(5);
    EXPECT_EQ(box.run(kit, "Terminate?", 0, 0), 0);
    EXPECT_EQ(closedCount, 1);  // ran until the window closed
}

TEST_F(DialogBoxTest, ButtonClicksGiveTheirResults) {
    struct Case { int kind; int which; int result; };  // which: 0 left/single, 1 right
    const Case cases[] = {{5, 0, 1}, {5, 1, -1}, {6, 0, 1}, {8, 0, -1}};
    for (const Case& c : cases) {
        ScriptedKit probe(640, 320);
        DialogBox layout;
        layout.create(probe, 16, 0);
        layout.setButtons(c.kind);
        layout.measure(probe, "Question");
        const bool pair = layout.buttonSet == 4 || layout.buttonSet == 1;
        // A pair spans 2 * 64 + 6 = 134 pixels, so its left button starts 133 into the box and the
        // right one 70 further; a single button starts at 168.
        const int bx = pair ? layout.x + (400 - 2 * 64 - 6) / 2 + c.which * 70 : layout.x + (400 - 64) / 2;
        std::vector<InputFrame> frames = idle(2);
        add(frames, clickAt(bx + 32, layout.buttonRowY + 32));
        add(frames, idle(3));
        ScriptedKit kit(640, 320, frames);
        DialogBox box;
        box.create(kit, 16, 0);
        box.setButtons(c.kind);
        EXPECT_EQ(box.run(kit, "Question", 0, 0), c.result) << c.kind << " " << c.which;
        EXPECT_EQ(closedCount, 0);
    }
}

TEST_F(DialogBoxTest, ClickOutsideClosesOnlyWhenArmedOutside) {
    std::vector<InputFrame> frames = idle(2, 320, 160);              // inside the box
    frames.push_back(InputFrame::mouse(320, 160, kLeftButton));     // press inside
    // The button stays down outside for two frames; a press that began inside must not close the
    // box.
    frames.push_back(InputFrame::mouse(10, 10, kLeftButton));       // dragged out, held
    frames.push_back(InputFrame::mouse(10, 10, kLeftButton));
    // Five frames are in the list here, so this is 6: the index of the outside press, and the
    // number of pumps that reaches it.
    const int closeAt = static_cast<int>(frames.size()) + 1;
    frames.push_back(InputFrame::mouse(10, 10));                    // released outside: armed
    frames.push_back(InputFrame::mouse(10, 10, kLeftButton));       // press outside: closes
    add(frames, idle(5));
    ScriptedKit kit(640, 320, frames);
    DialogBox box;
    box.create(kit, 16, 0);
    box.closeOnClickOutside = true;
    EXPECT_EQ(box.run(kit, "Click elsewhere to close", 0, 0), 0);
    EXPECT_EQ(closedCount, 0);
    EXPECT_EQ(kit.framesPumped(), closeAt);

    // Without the flag the same clicks leave the box open.
    ScriptedKit kit2(640, 320, frames);
    DialogBox box2;
    box2.create(kit2, 16, 0);
    EXPECT_EQ(box2.run(kit2, "Click elsewhere to close", 0, 0), 0);
    // Both runs return 0, so only the count shows that this one lasted to the end of the script.
    EXPECT_EQ(closedCount, 1);
}

TEST_F(DialogBoxTest, TextInputEndsWithEnterAndHandsBackTheCallersBox) {
    std::vector<InputFrame> frames = idle(30);
    frames.push_back(InputFrame::typing("1.5e3"));
    frames.push_back(InputFrame::pressKeys({Key::Enter}));
    add(frames, idle(3));
    ScriptedKit kit(640, 320, frames);
    const TextInputHandle caller = kit.createTextInput({});
    kit.setActiveTextInput(caller);
    DialogBox box;
    box.create(kit, 16, 0);
    box.setButtons(5);
    box.hasTextInput = true;
    EXPECT_EQ(box.run(kit, "Enter a min color scale value.", 0, caller), 1);
    EXPECT_EQ(kit.activeTextInput(), caller);
    // Taking the text also empties the input, which the next check confirms, so a second take
    // would find nothing.
    EXPECT_EQ(box.takeInputText(kit), "1.5e3");
    EXPECT_EQ(kit.textInputText(box.input), "");
    bool drewInput = false;
    for (const auto& frame : kit.presentedFrames()) {
        for (const DrawCall& c : frame) drewInput = drewInput || c.kind == DrawKind::TextInput;
    }
    EXPECT_TRUE(drewInput);
}

TEST_F(DialogBoxTest, PulsingFrameColour) {
    ScriptedKit kit(640, 320);
    DialogBox box;
    box.create(kit, 16, 0);
    box.style = 0;
    box.run(kit, "x", 1, 0);  // t = 0: cos = 1, e = 0
    const DrawCall* frame = nullptr;
    for (const DrawCall& c : kit.calls()) {
        if (c.kind == DrawKind::Box && c.fill == Fill::Outline) frame = &c;
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->color, rgb(255, 0, 0));
    EXPECT_EQ(frame->thickness, 6);
}

}  // namespace
}  // namespace rv
