// Word wrapping of message texts for the dialog box: one line at a time, by drawn width, never
// inside a UTF-8 character; a bracketed item such as "[1]" always begins a new line. The width of
// a character comes from an injected function, so the rules are testable without a font.
// Depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// The drawn width of one character (its UTF-8 bytes).
using CharWidthFn = std::function<int(std::string_view character)>;

// Byte count of the line that starts at byte `start` for a maximum width: characters are added
// until their widths exceed the width; the line then ends before the overflowing character when it
// is a multi-byte one or no blank has been met, else after the last blank. A '[' other than the
// first character ends the line before it; a '\n' ends the line and belongs to it. A line holds
// at least one character, so a too-narrow width never stalls.
std::size_t wrapLine(std::string_view text, std::size_t start, int maxWidth,
                     const CharWidthFn& charWidth);

// The lines of a whole text (each without its ending '\n').
std::vector<std::string_view> wrapText(std::string_view text, int maxWidth,
                                       const CharWidthFn& charWidth);

}  // namespace rv
