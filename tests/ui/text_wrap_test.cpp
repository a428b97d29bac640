/*
 * Checks how text is cut into lines of limited width, with a callback supplying each character's
 * width. The table compares all the pieces wrapText yields for a text, while the second test walks
 * a mixed text with wrapLine, adding each returned byte count to find the next start.
 */
#include "ui/text_wrap.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

// One-byte characters are 1 wide, multi-byte ones 2.
int width(std::string_view ch) { return ch.size() > 1 ? 2 : 1; }

struct WrapCase {
    const char* name;
    const char* text;
    // In units of width(), not bytes: at 9, "abc def g" just fits, so the h overflows and the cut
    // falls back to after the blank.
    int maxWidth;
    // Expected pieces keep their trailing blank but lose the newline that ended them.
    std::vector<std::string> lines;
};

TEST(TextWrap, Table) {
    const WrapCase cases[] = {
        {"fits on one line", "abc def", 20, {"abc def"}},
        {"wraps after the last blank", "abc def ghi", 9, {"abc def ", "ghi"}},
        {"a word without blanks breaks at the overflow", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"bracketed items begin new lines although they fit", "Check: [0] first [1] second", 80,
         {"Check: ", "[0] first ", "[1] second"}},
        {"a bracket first on its line stays", "[0] a", 80, {"[0] a"}},
        {"multi-byte text wraps before the overflowing character",
         "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88",  // あいうえ
         5, {"\xE3\x81\x82\xE3\x81\x84", "\xE3\x81\x86\xE3\x81\x88"}},
        {"a multi-byte overflow ends the line there even after a blank",
         "ab \xE3\x81\x82\xE3\x81\x84", 6, {"ab \xE3\x81\x82", "\xE3\x81\x84"}},
        {"too narrow for one character still advances", "ab", 0, {"a", "b"}},
        {"a newline ends the line", "ab\ncd", 80, {"ab", "cd"}},
        {"empty text has no lines", "", 10, {}},
    };
    for (const WrapCase& c : cases) {
        std::vector<std::string> got;
        for (std::string_view l : wrapText(c.text, c.maxWidth, width)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

TEST(TextWrap, NeverSplitsAMultiByteCharacter) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += i % 3 ? "\xE6\xBC\xA2" : "a";  // 漢 and a
    // Width 1 is narrower than the two-wide character, so it covers the forced advance too.
    for (int w = 1; w < 12; ++w) {
        std::size_t s = 0;
        while (s < text.size()) {
            const std::size_t n = wrapLine(text, s, w, width);
            // Must abort, since a zero count would repeat this loop forever.
            ASSERT_GT(n, 0u);
            s += n;
            // A line boundary is never a continuation byte.
            if (s < text.size()) {
                // Continuation bytes have the top bits 10: 0xBC & 0xC0 is 0x80, while the lead
                // byte 0xE6 gives 0xC0.
                EXPECT_NE(static_cast<unsigned char>(text[s]) & 0xC0, 0x80u) << w;
            }
        }
    }
}

}  // namespace
}  // namespace rv
