/*
 * Checks text editing in TextInputBox by itself, then the TextInputTable that passes input to its
 * active box. Characters go in through typeText() and editing keys through pressKey(), which
 * receives the clipboard as a getter and a setter function, so a plain string is enough for it
 * here. Lengths, limits and caret positions count characters, while text() returns UTF-8 bytes.
 */
#include "kit/kit_text_input.h"

#include <gtest/gtest.h>

namespace {

using rv::Key;
using rv::TextInputBox;

struct Clipboard {
    std::string text;
    // The functions returned here and by set() capture this, so they must not outlive the
    // Clipboard, and the object must stay where it is while they are in use.
    std::function<std::string()> get() {
        return [this] { return text; };
    }
    std::function<void(const std::string&)> set() {
        return [this](const std::string& t) { text = t; };
    }
};

void press(TextInputBox& box, Clipboard& clip, Key k, bool shift = false, bool ctrl = false) {
    box.pressKey(k, shift, ctrl, clip.get(), clip.set());
}

// Text over the limit is cut, not refused: of eight letters the first five stay. The filters drop
// single characters and keep the rest, so "a日b" becomes "ab". The caret ends behind the last
// character that was accepted.
TEST(TextInputBox, TypedTextRespectsLimitsAndFilters) {
    struct Case {
        rv::TextInputSpec options;
        const char* typed;
        const char* expected;
    } cases[] = {
        {{5, false, false, false}, "abcdefgh", "abcde"},
        {{3, false, false, false}, "日本語テキスト", "日本語"},  // characters, not bytes
        {{10, true, false, false}, "a日b", "ab"},                // single-byte box drops wide
        {{10, false, true, false}, "-1.5e3x", "-1.5e3"},         // numeric box
        {{10, false, false, false}, "a\tb\nc", "abc"},           // control characters dropped
    };
    for (const Case& c : cases) {
        TextInputBox box(c.options);
        box.typeText(c.typed);
        EXPECT_EQ(box.text(), c.expected) << c.typed;
        EXPECT_EQ(box.caret(), box.length());
    }
}

TEST(TextInputBox, EditingAtTheCaretCountsMultiByteCharactersAsOne) {
    Clipboard clip;
    TextInputBox box;
    // setText() leaves the caret at the end, position 4. Left moves it to 3, and Backspace removes
    // the character before it, so the caret ends at 2.
    box.setText("a日本c");
    EXPECT_EQ(box.length(), 4);
    press(box, clip, Key::Left);
    press(box, clip, Key::Backspace);  // removes 本 whole
    EXPECT_EQ(box.text(), "a日c");
    EXPECT_EQ(box.caret(), 2);
    box.typeText("X");
    EXPECT_EQ(box.text(), "a日Xc");
    press(box, clip, Key::Home);
    press(box, clip, Key::Delete);
    EXPECT_EQ(box.text(), "日Xc");
    press(box, clip, Key::End);
    EXPECT_EQ(box.caret(), 3);
}

TEST(TextInputBox, SelectionCopyCutPasteAndReplace) {
    Clipboard clip;
    TextInputBox box;
    box.setText("hello world");
    // Shift keeps the selection's fixed end at 11 while the caret moves from 11 to 9, which
    // selects "ld".
    press(box, clip, Key::Left, true);
    press(box, clip, Key::Left, true);
    EXPECT_EQ(box.selectedText(), "ld");
    press(box, clip, Key::C, false, true);
    EXPECT_EQ(clip.text, "ld");
    box.typeText("LD!");  // replaces the selection
    EXPECT_EQ(box.text(), "hello worLD!");
    press(box, clip, Key::A, false, true);
    press(box, clip, Key::X, false, true);
    EXPECT_EQ(box.text(), "");
    EXPECT_EQ(clip.text, "hello worLD!");
    press(box, clip, Key::V, false, true);
    // Pasting leaves the clipboard as it was, so a second paste doubles the text.
    press(box, clip, Key::V, false, true);
    EXPECT_EQ(box.text(), "hello worLD!hello worLD!");
    // Left without Shift collapses a selection to its start.
    box.setSelection(2, 5);
    press(box, clip, Key::Left);
    EXPECT_EQ(box.caret(), 2);
    EXPECT_FALSE(box.hasSelection());
}

TEST(TextInputBox, EnterEndsAndEscCancelsOnlyWhenAllowed) {
    Clipboard clip;
    TextInputBox plain;
    press(plain, clip, Key::Escape);
    EXPECT_EQ(plain.state(), rv::TextInputState::Editing);
    press(plain, clip, Key::Enter);
    EXPECT_EQ(plain.state(), rv::TextInputState::Entered);
    // An ended box returns to Editing through activate().
    plain.activate();
    EXPECT_EQ(plain.state(), rv::TextInputState::Editing);

    rv::TextInputSpec options;
    options.escCancels = true;
    TextInputBox cancellable(options);
    press(cancellable, clip, Key::Escape);
    EXPECT_EQ(cancellable.state(), rv::TextInputState::Cancelled);
}

// The table passes text and keys to the active box while that box is still editing. Enter ends it
// without removing it, so its text can still be read.
TEST(TextInputTable, OnlyTheActiveBoxReceivesInputUntilItEnds) {
    rv::TextInputTable table;
    const rv::TextInputHandle a = table.create({});
    const rv::TextInputHandle b = table.create({});
    table.setActive(a);
    table.text("one");
    // Enter needs no clipboard, so empty functions will do; a copy or paste key would need real
    // ones.
    table.keyDown(Key::Enter, false, false, {}, {});
    table.text("lost");  // a has ended: typing goes nowhere
    table.setActive(b);
    table.text("two");
    EXPECT_EQ(table.find(a)->text(), "one");
    EXPECT_EQ(table.find(a)->state(), rv::TextInputState::Entered);
    EXPECT_EQ(table.find(b)->text(), "two");
    table.remove(b);
    // Removing the active box also clears the active handle; 0 means that no box is active.
    EXPECT_EQ(table.active(), 0);
    EXPECT_EQ(table.find(b), nullptr);
}

}  // namespace
