// Line wrapping by drawn width.
#include "ui/text_wrap.h"

#include "kit/kit_utf8.h"

namespace rv {

// Splits text into lines by adding up character widths, handing back byte counts and views instead
// of copies. wrapText calls wrapLine again from the end of the previous line until the text is
// used up, so an empty text gives no lines. The views point into the text, which must outlive
// them.
std::size_t wrapLine(std::string_view text, std::size_t start, int maxWidth,
                     const CharWidthFn& charWidth) {
    std::size_t i = start;
    std::size_t afterBlank = 0;  // byte offset just past the last blank of this line, 0: none
    long sum = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        utf8::next(text, i);
        const std::string_view ch = text.substr(begin, i - begin);
        if (ch == "\n") return i - start;
        if (ch == "[" && begin != start) return begin - start;
        sum += charWidth(ch);
        // With 10 per character and a limit of 40, "ab cd" overflows at d and ends after the
        // blank, 3 bytes in.
        if (sum > maxWidth && begin != start) {
            const bool multiByte = ch.size() > 1;
            if (multiByte || afterBlank == 0) return begin - start;
            return afterBlank - start;
        }
        if (ch == " ") afterBlank = i;
    }
    return text.size() - start;
}

std::vector<std::string_view> wrapText(std::string_view text, int maxWidth,
                                       const CharWidthFn& charWidth) {
    std::vector<std::string_view> lines;
    for (std::size_t s = 0; s < text.size();) {
        const std::size_t n = wrapLine(text, s, maxWidth, charWidth);
        std::string_view line = text.substr(s, n);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        lines.push_back(line);
        s += n;
    }
    return lines;
}

}  // namespace rv
